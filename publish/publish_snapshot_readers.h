// The main window's part of the publish snapshot: the shelf-life box and the
// two production-date boxes, read before a product is published. The settings
// in the snapshot come from the settings, not from here.
//
// Safe from the publish worker: the forms runtime carries each read to the
// window thread.
#pragma once

#include <vector>

#include "publish/publish_checks.h"
#include "runtime/forms.h"

namespace lark {

// The units read here, for the form check.
const std::vector<rt::UnitSpec>& production_date_units();

// 编辑框_发布设置_保质期 as typed, 日期框z and 日期框y as picked (0 when a box
// holds no readable date).
ProductionDateControls read_production_date_controls(const rt::Window& main_window);

// Fills the main window's part of `snapshot`; the settings fields stay as they are.
void read_publish_controls(const rt::Window& main_window, PublishSnapshot& snapshot);

}  // namespace lark
