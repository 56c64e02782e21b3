// Picking a remembered item of a category or freight-template combo box,
// either by its position or by a stored line.
#pragma once

#include <string>
#include <string_view>

#include "runtime/forms.h"

namespace lark {

// What follows the last `separator` in `text`; "" when it does not occur.
std::string text_after_last(std::string_view text, std::string_view separator, bool case_sensitive = true);

// By index: selects item `index` when the box has it. By value: the stored
// line's last "|"-part is its 1-based number in the box; a line without one
// selects the first item containing the whole line. Nothing happens when no
// item fits.
void select_combo_item_by_value(const rt::Window& window, std::string_view unit, bool by_value, int index,
                                std::string_view value);

}  // namespace lark
