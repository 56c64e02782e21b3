// The Pinduoduo and Weidian branches of the item-page parser: everything
// comes from the site's JSON goods interface, SKU entries included.
#pragma once

#include "collect/item_page_parser.h"

namespace lark {

void parse_pinduoduo_page(ItemPageContext& context);
void parse_weidian_page(ItemPageContext& context);

}  // namespace lark
