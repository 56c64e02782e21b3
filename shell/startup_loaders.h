// What the main window's start-up fills in once it is up.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/forms.h"
#include "store/main_window_readers.h"

namespace lark {

// The platform's parent specs offered in the spec combos, as "<name>|<id>" lines.
extern const std::string_view kSpecNameList;

// `kSpecNameList` read into specs, in its order.
std::vector<PlatformSpec> platform_specs();

// Fills 组合框_规格1 and 组合框_规格2 with "请选择" and the platform specs, then
// selects the choice stored in "Config.ini".
void load_spec_names(const rt::Window& main_window);

}  // namespace lark
