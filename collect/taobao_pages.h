// The Taobao and Tmall branches of the item-page parser: SKU keys from the
// page's property lists, prices and stock from the dynamic-data service, the
// description document for the detail images, and the item's attributes.
#pragma once

#include "collect/item_page_parser.h"

namespace lark {

void parse_taobao_page(ItemPageContext& context);
void parse_tmall_page(ItemPageContext& context);

}  // namespace lark
