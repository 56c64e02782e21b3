// The JD, Juanpi and Suning branches of the item-page parser: the item page
// read as HTML, with the price, SKU and picture services of each site asked
// for what the page does not carry. They give colours and sizes; the join
// makes the SKU entries.
#pragma once

#include "collect/item_page_parser.h"

namespace lark {

void parse_jd_page(ItemPageContext& context);
void parse_juanpi_page(ItemPageContext& context);
void parse_suning_page(ItemPageContext& context);

}  // namespace lark
