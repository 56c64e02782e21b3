#include "store/combo_choice.h"

#include <string>

#include "store/local_store.h"

namespace lark {

void select_combo_item_by_value(const rt::Window& window, std::string_view unit, bool by_value, int index,
                                std::string_view value) {
  rt::Combo combo = window.combo(unit);
  const int count = combo.count();
  if (!by_value) {
    if (index >= 0 && index < count) combo.set_current(index);
    return;
  }
  const std::size_t bar = value.rfind('|');
  const long long n = bar == std::string_view::npos ? 0 : text_to_int64(value.substr(bar + 1));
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
