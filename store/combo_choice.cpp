/*
 * Selects an item of a named combo box by index, or by a stored line whose trailing "|"-part,
 * found by text_after_last, is a 1-based item number.
 */
#include "store/combo_choice.h"

#include <string>

#include "foundation/text_helpers.h"
#include "store/local_store.h"

namespace lark {

std::string text_after_last(std::string_view text, std::string_view separator, bool case_sensitive) {
  if (separator.empty()) return {};
  const int at = find_text_backwards(text, separator, std::nullopt, !case_sensitive);
  // find_text_backwards gives a 1-based position, 0 when absent: for "a|b|3" it gives 4, so the
  // text from index 4 is "3".
  return at > 0 ? std::string(text.substr(std::size_t(at - 1) + separator.size())) : std::string();
}

void select_combo_item_by_value(const rt::Window& window, std::string_view unit, bool by_value, int index,
                                std::string_view value) {
  rt::Combo combo = window.combo(unit);
  const int count = combo.count();
  if (!by_value) {
    if (index >= 0 && index < count) combo.set_current(index);
    return;
  }
  const long long n = text_to_int64(text_after_last(value, "|"));
  // A nonzero number outside the box selects nothing and skips the text search; only a part
  // reading as 0 falls through to it.
  if (n != 0) {
    if (n >= 1 && n - 1 < count) combo.set_current(int(n - 1));
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (combo.item_text(i).find(value) != std::string::npos) {
      combo.set_current(i);
      return;
    }
  }
}

}  // namespace lark
