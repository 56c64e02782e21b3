// The branches of the wholesale and discount sites, which read everything
// from the item page's HTML and send no request of their own: Go2/2mm,
// Sooxie, the Bao66 group (Bao66, Xingfujie, 2tong, K3, Juyi5), Mmgg, Hznzcn,
// Wbssfs, Zhe800 and 3e3e.
#pragma once

#include "collect/item_page_parser.h"

namespace lark {

void parse_go2_page(ItemPageContext& context);
void parse_sooxie_page(ItemPageContext& context);
void parse_bao66_page(ItemPageContext& context);
void parse_mmgg_page(ItemPageContext& context);
void parse_hznzcn_page(ItemPageContext& context);
void parse_wbssfs_page(ItemPageContext& context);
void parse_zhe800_page(ItemPageContext& context);
void parse_3e3e_page(ItemPageContext& context);

}  // namespace lark
