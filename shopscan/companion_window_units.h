// The units Tallyfold's window code addresses in "companion_window".
#pragma once

#include <vector>

#include "runtime/forms.h"

namespace lark {

const std::vector<rt::UnitSpec>& companion_window_units();

}  // namespace lark
