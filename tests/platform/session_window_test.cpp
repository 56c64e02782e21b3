/*
 * Drives the main window's session units through the shared fixture: SetUp loads the window with
 * its relogin and login-window timers replaced by counters, and has the loopback platform serve
 * two categories. Each test clicks a refresh button, picks a menu item or fires the category
 * timer, pumps until the work settles, then reads back captions, the progress box, the category
 * combo and the dialogs shown. The authorisation flag decides whether a refresh button loads
 * categories or only arms the relogin timer. The category timer re-reads the combo from the
 * categories file when the shop differs or the box is empty.
 */
#include <gtest/gtest.h>

#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/platform/session_fixture.h"

using namespace lark;
using sessiontest::kShopId;

namespace {

// Every test here starts with the main window open, so the fixture's hooks count relogins,
// shop-manager openings and disabled buttons.
class SessionWindowTest : public sessiontest::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    open_main_window();
    platform.set_categories({{1, "服装", 0}, {2, "食品", 0}});
  }
  // Pumps at most 200 rounds (about 10 s at 50 ms each) while the category job runs or no dialog
  // has appeared yet, then one round more so work queued behind the dialog lands; it gives up
  // quietly and leaves the expectations to report what is missing.
  void wait_until_idle() {
    for (int i = 0; i < 200 && (CategoryJobRunning != 0 || rt::testing::shown_dialogs().empty()); ++i) pump();
    pump();
  }
};

// Expects check_form_units to report nothing for the six named units of the main window form, each
// with the kind listed.
TEST(SessionUnits, MainWindowFormHasThem) {
  using rt::UnitKind;
  EXPECT_EQ(rt::check_form_units("main_window", {{std::string(kFastRefreshButton), UnitKind::Button},
                                                 {std::string(kNormalRefreshButton), UnitKind::Button},
                                                 {std::string(kRefreshProgressBox), UnitKind::EditBox},
                                                 {std::string(kCategoryCombo), UnitKind::Combo},
                                                 {std::string(kFreightCombo), UnitKind::Combo},
                                                 {std::string(kShopLabel), UnitKind::Label}}),
            std::vector<std::string>{});
}

TEST_F(SessionWindowTest, NormalRefreshButtonShowsProgressThenSuccess) {
  give_shop(86400, 86400 * 20);
  ShopAuthorisedFlag = 1;
  std::string caption_during, progress_visible;
  // The hook runs on every router request but records only the first, so the caption and
  // visibility are those seen while the refresh is under way.
  platform.on_router_request([&] {
    if (!caption_during.empty()) return;
    caption_during = window.button(kNormalRefreshButton).text();
    progress_visible = window.edit_box(kRefreshProgressBox).visible() ? "shown" : "hidden";
  });
  rt::testing::click(window.button(kNormalRefreshButton));
  wait_until_idle();

  EXPECT_EQ(caption_during, "正在更新");
  EXPECT_EQ(progress_visible, "shown");
  const std::string progress = window.edit_box(kRefreshProgressBox).text();
  EXPECT_NE(progress.find("正在加载主营分类，大约需要1-3分钟，请等待..."), std::string::npos);
  EXPECT_NE(progress.find("服装|服装|1|1"), std::string::npos);
  const auto boxes = rt::testing::shown_dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "更新成功！");
  EXPECT_EQ(boxes[0].owner, "main_window");
  EXPECT_EQ(window.button(kNormalRefreshButton).text(), "正常更新分类");
  EXPECT_FALSE(window.edit_box(kRefreshProgressBox).visible());
  // The hook adds one only for a true argument, so 1 means the main buttons were disabled once for
  // this refresh.
  EXPECT_EQ(buttons_disabled.load(), 1);
  EXPECT_EQ(window.combo(kCategoryCombo).count(), 2);
  expect_no_secrets();
}

TEST_F(SessionWindowTest, RefreshButtonsOfAnUnauthorisedShopAskForLogin) {
  give_shop(86400, 86400 * 20);
  // With flag 2 each button must only arm the relogin timer: no router request goes out and no
  // dialog is shown.
  ShopAuthorisedFlag = 2;
  for (const std::string_view button : {kNormalRefreshButton, kFastRefreshButton}) {
    relogins = 0;
    rt::testing::click(window.button(button));
    // Up to 20 pumps (about 1 s) for the relogin timer, which the fixture's handler stops after
    // counting it.
    for (int i = 0; i < 20 && relogins == 0; ++i) pump();
    EXPECT_EQ(relogins.load(), 1);
  }
  EXPECT_EQ(platform.router_requests(), 0);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

TEST_F(SessionWindowTest, CategoryMenuRefreshesWithoutTheAuthorisationTest) {
  give_shop(86400, 86400 * 20);
  // The flag is left at 0, yet the menu item still loads both categories.
  ShopAuthorisedFlag = 0;
  rt::testing::choose_menu_item(window.menu_bar_menu(kCategoryMenu), "正常更新");
  wait_until_idle();
  EXPECT_EQ(window.combo(kCategoryCombo).count(), 2);
}

TEST_F(SessionWindowTest, CategoryTimerReloadsOnlyForANewShopOrAnEmptyBox) {
  struct Case {
    const char* name;
    std::string category_shop;
    bool box_filled;
    bool reloaded;
  };
  const Case cases[] = {
      {"empty box", kShopId, false, true},
      {"another shop's list", "999", true, true},
      {"this shop's list", kShopId, true, false},
  };
  give_shop(86400, 86400 * 20);  // the probe succeeds
  int freight_loads = 0;
  // These hooks replace the fixture's, dropping the button counter, and count freight-template
  // loads so each case can expect exactly one.
  SessionWindowHooks hooks;
  hooks.main_window = [this] { return window; };
  hooks.start_freight_templates = [&] { ++freight_loads; };
  set_session_window_hooks(hooks);
  rt::ensure_dir(rt::join_path(rt::program_folder(), "categories"));
  WorkingShopId.set(kShopId);
  // The file's single line differs from the "旧" item, so the combo's first item shows whether the
  // timer re-read the file.
  EXPECT_TRUE(rt::write_file(categories_file_path(), "文件|分类|7|1\r\n"));
  EXPECT_TRUE(rt::ini_write(rt::join_path(rt::program_folder(), "Config.ini"), "设置", kCategoriesUpdatedKey,
                            "1000"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freight_loads = 0;
    rt::Combo box = window.combo(kCategoryCombo);
    // Each case starts from a cleared combo; an empty box must be reloaded even though
    // CategoryShopId already matches the shop.
    box.clear();
    if (c.box_filled) box.add_item("旧|旧|1|1");
    CategoryShopId.set(c.category_shop);
    rt::testing::fire(window.timer(kCategoryTimer));
    EXPECT_EQ(ShopAuthorisedFlag.load(), 1);
    EXPECT_EQ(freight_loads, 1);
    // Whatever it held before, CategoryShopId ends as the current shop.
    EXPECT_EQ(CategoryShopId.get(), kShopId);
    EXPECT_EQ(box.item_text(0), c.reloaded ? "文件|分类|7|1" : "旧|旧|1|1");
    EXPECT_TRUE(window.enabled());
    EXPECT_EQ(window.label(kShopLabel).text(), "测试店");
  }
}

TEST_F(SessionWindowTest, CategoryTimerEndsWhenTheCheckAsksForRelogin) {
  give_shop(100, 300);  // nothing to refresh with, and no back-office session
  // A cookie the back office does not know, so the back-office fallback fails as well.
  office.set_session_cookie("PASS_ID=other");
  rt::testing::fire(window.timer(kCategoryTimer));
  for (int i = 0; i < 20 && relogins == 0; ++i) pump();
  EXPECT_EQ(relogins.load(), 1);
  EXPECT_EQ(ShopAuthorisedFlag.load(), 0);
  // Waiting for the flag alone would keep the window locked; it is enabled again.
  EXPECT_TRUE(window.enabled());
  expect_no_secrets();
}

// The freight template the seller picks is a setting as much as a check box
// of 设置: one that cannot be saved is told once, with what it means.
TEST_F(SessionWindowTest, AFreightTemplatePickNotSavedIsToldOnceWithTheAdvice) {
  const std::string config = lark::config_path();
  // An unclosed section header leaves the settings file unreadable; ini_unreadable's reason is
  // what the single dialog must carry.
  ASSERT_TRUE(rt::write_file(config, "[设置\r\n"));
  const std::string why = rt::ini_unreadable(config);
  ASSERT_FALSE(why.empty());
  rt::Combo combo = window.combo(kFreightCombo);
  combo.add_item("包邮");
  combo.add_item("到付");
  // Three picks alternate between the two items, and every save fails, yet only one dialog may
  // appear.
  for (int pick = 0; pick < 3; ++pick) rt::testing::choose(combo, pick % 2);
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, lark::with_unreadable_settings_advice(why));
}

}  // namespace
