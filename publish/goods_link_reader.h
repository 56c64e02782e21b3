// Reads a list row's publish result back into the goods link context
// (store/goods_link.h) just before a goods popup opens, with the readers of
// the result text's own module, so writer and reader never drift.
#pragma once

#include "runtime/forms.h"

namespace lark {

// From the current row of `list`: column order 0 reads the title from column
// 1 and the status from column 2 (the publish window's list), any other the
// status from column 1 and the title from column 2 (the main list). Without a
// current row the whole context is emptied.
void read_goods_link_context(const rt::Window& window, const rt::ListView& list, int column_order);

}  // namespace lark
