// The Mogujie/Meilishuo branch of the item-page parser: title, SKUs and main
// pictures from the page's script data, then description, grouped detail
// pictures, attributes and the size table from the site's detail service.
#pragma once

#include <string>

#include "collect/item_page_parser.h"

namespace lark {

void parse_mogujie_page(ItemPageContext& context);

// The size table of a quote-free detail reply: one "\"<size>\":{…}" entry per
// row, keyed by the header's column names; "" when a row does not fit.
std::string mogujie_size_table(const std::string& reply);

}  // namespace lark
