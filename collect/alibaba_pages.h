// The 1688 branch of the item-page parser: the item is fetched again from
// the mobile host, whose page carries the whole offer as JSON; the detail
// pictures come from the offer's description document.
#pragma once

#include "collect/item_page_parser.h"

namespace lark {

void parse_1688_page(ItemPageContext& context);

}  // namespace lark
