// The main window's part of the publish snapshot: the shelf-life box and the
// two production-date boxes, read before a product is published. The settings
// in the snapshot come from the settings, not from here.
//
// Safe from the publish worker: the forms runtime carries each read to the
// window thread.
#pragma once

#include <functional>
#include <vector>

#include "publish/publish_checks.h"
#include "runtime/forms.h"

namespace lark {

// The units read here, for the form check.
const std::vector<rt::UnitSpec>& production_date_units();

// 编辑框_发布设置_保质期 as typed, 日期框z and 日期框y as picked (0 when a box
// holds no readable date).
ProductionDateControls read_production_date_controls(const rt::Window& main_window);

// Puts today's date into both production-date boxes, so a box the seller
// never touched reads as today (a range the publisher then moves to two days
// ago) rather than as a date decades back. Run once when the window opens.
void start_production_date_boxes(const rt::Window& main_window);

// Fills the main window's part of `snapshot`; the settings fields stay as they are.
void read_publish_controls(const rt::Window& main_window, PublishSnapshot& snapshot);

// The settings the program keeps above this module (AppSettings): shell
// installs the filler once; without one those fields keep their defaults.
using PublishSettingsFiller = std::function<void(PublishSnapshot&)>;
void set_publish_settings_filler(PublishSettingsFiller filler);

// Everything but the publish window's own settings and the main window's
// controls: the installed filler's settings, the current shop's id and the
// food-category words.
void fill_publish_snapshot(PublishSnapshot& snapshot);

}  // namespace lark
