// The goods link context read from a list row just before its popup opens:
// the main list (status in column 1, title in column 2) and the publish
// window's list (title in column 1, status in column 2).
#pragma once

#include "runtime/forms.h"

namespace lark {

// Column order 0: title 1, status 2; any other: status 1, title 2. Without a
// current row only the commit id is emptied.
void read_goods_link_context(const rt::Window& window, const rt::ListView& list, int column_order);

}  // namespace lark
