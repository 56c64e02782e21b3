/*
 * Reads the main window's shelf-life box and both date pickers into a snapshot, and fills the rest
 * from a settings filler kept in a named hook, the current shop and the production-date category
 * list. The hook is read at each fill, so a filler installed later counts from the next snapshot
 * on, and with none installed those fields stay untouched.
 */
#include "publish/publish_snapshot_readers.h"

#include <cstdio>
#include <string>

#include "foundation/vendor_service.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "store/shop_store.h"

namespace lark {
namespace {

rt::Hook<PublishSettingsFiller> g_settings_filler{"set_publish_settings_filler"};

// "YYYY-MM-DD HH:MM:SS" as a date picker gives it; 0 when it is not one.
DateTime picked_date(const rt::DatePicker& picker) {
  const std::string text = picker.date_time();
  DateParts parts;
  char tail = 0;
  // The trailing %c must match nothing: a text with anything after the seconds matches seven
  // fields and one cut short fewer than six, and both give 0 instead of a partly read date.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parts.year, &parts.month, &parts.day,
                  &parts.hour, &parts.minute, &parts.second, &tail) != 6)
    return 0;
  return datetime_from_parts(parts);
}

}  // namespace

const std::vector<rt::UnitSpec>& production_date_units() {
  static const std::vector<rt::UnitSpec> units = {
      {"编辑框_发布设置_保质期", rt::UnitKind::EditBox},
      {"日期框z", rt::UnitKind::DatePicker},
      {"日期框y", rt::UnitKind::DatePicker},
  };
  return units;
}

ProductionDateControls read_production_date_controls(const rt::Window& main_window) {
  ProductionDateControls controls;
  controls.shelf_life_text = main_window.edit_box("编辑框_发布设置_保质期").text();
  controls.start_date = picked_date(main_window.date_picker("日期框z"));
  controls.end_date = picked_date(main_window.date_picker("日期框y"));
  return controls;
}

void start_production_date_boxes(const rt::Window& main_window) {
  const std::string today = time_to_text(std::nullopt, 1, 1);
  main_window.date_picker("日期框z").set_date_time(today);
  main_window.date_picker("日期框y").set_date_time(today);
}

void read_publish_controls(const rt::Window& main_window, PublishSnapshot& snapshot) {
  snapshot.production_dates = read_production_date_controls(main_window);
}

void set_publish_settings_filler(PublishSettingsFiller filler) { g_settings_filler.set(std::move(filler)); }

void fill_publish_snapshot(PublishSnapshot& snapshot) {
  // The filler runs first, so the shop id and the category words always come from here, whatever
  // it put in them.
  if (const PublishSettingsFiller filler = g_settings_filler.get()) filler(snapshot);
  snapshot.shop_id = current_shop().shop_id;
  snapshot.production_date_categories = production_date_categories();
}

}  // namespace lark
