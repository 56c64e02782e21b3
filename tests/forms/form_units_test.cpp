// Every form compiled in, checked against every list of units that window
// code declares for it: a renamed or retyped unit fails here, not in a
// seller's hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "images/auto_retouch_window.h"
#include "images/image_group_window.h"
#include "images/image_panel.h"
#include "platform/open_platform_settings_window.h"
#include "platform/platform_login_window.h"
#include "platform/shop_manager_window.h"
#include "publish/goods_manager_window.h"
#include "publish/one_click_window.h"
#include "publish/publish_snapshot_readers.h"
#include "publish/publish_window.h"
#include "runtime/forms.h"
#include "shell/main_window_units.h"
#include "shopscan/companion_window_units.h"
#include "store/batch_edit_window.h"

namespace {

// Each window module's own list; a window with several modules working on it
// has several entries.
std::multimap<std::string, const std::vector<rt::UnitSpec>*> declared_units() {
  // A multimap, because one form can take several lists: main_window has four entries here. Keys
  // must match the names that rt::available_forms reports.
  return {
      {"main_window", &lark::main_window_units()},
      {"main_window", &lark::production_date_units()},
      {"main_window", &lark::image_panel_units()},
      {"image_group_window", &lark::image_group_window_units()},
      {"auto_retouch_window", &lark::auto_retouch_window_units()},
      {"start_window", &lark::start_window_units()},
      {"publish_window", &lark::publish_window_units()},
      {"updater_window", &lark::updater_window_units()},
      {"download_page_window", &lark::download_page_window_units()},
      {"goods_manager_window", &lark::goods_manager_units()},
      {"one_click_window", &lark::one_click_window_units()},
      {"companion_window", &lark::companion_window_units()},
      {"main_window", &lark::shop_button_units()},
      {"platform_login_window", &lark::platform_login_window_units()},
      {"shop_manager_window", &lark::shop_manager_window_units()},
      {"open_platform_settings_window", &lark::open_platform_settings_window_units()},
      {"batch_edit_window", &lark::batch_edit_window_units()},
  };
}

TEST(FormUnits, EveryFormHoldsEveryUnitItsCodeDeclares) {
  const auto declared = declared_units();
  const auto forms = rt::available_forms();
  // An empty list of forms would let every check below pass without looking at anything, so the
  // test stops here.
  ASSERT_FALSE(forms.empty());
  for (const auto& form : forms) {
    std::vector<rt::UnitSpec> units;
    // A form with no declared list is still checked, against an empty list of units.
    auto [from, to] = declared.equal_range(form);
    for (auto it = from; it != to; ++it) units.insert(units.end(), it->second->begin(), it->second->end());
    // Every list for the form is concatenated first, so a unit declared by any of the modules
    // working on it must be in the form; the test expects no messages back.
    EXPECT_EQ(rt::check_form_units(form, units), std::vector<std::string>{}) << form;
  }
  // The reverse check: the first loop walks forms, not lists, so a list whose name matches no
  // compiled form would otherwise never be looked at.
  for (const auto& [form, units] : declared)
    EXPECT_NE(std::find(forms.begin(), forms.end(), form), forms.end())
        << form << " has a unit list but no form";
}

}  // namespace
