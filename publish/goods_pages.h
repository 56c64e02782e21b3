// The shop's goods read page by page from the router for the goods manager:
// ids, names and thumbnail addresses in three parallel arrays.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

// 1 while goods pages are being fetched.
inline std::atomic<int> GoodsLoadingFlag{0};

// Reads the goods of `state` ("1" on sale, "0" off sale) from `first_page`
// (below 1: 1) until `last_page`, an empty page or the running job's stop,
// appending to the three arrays and logging each page. With `filter` only
// goods whose name holds `keyword` stay. The arrays end reversed, the last
// goods item received first. Returns the last error code as text ("" before
// the first answer); a refused page ends the walk with what was read so far.
std::string fetch_shop_goods_pages(std::string_view state, TextArray& ids, TextArray& names,
                                   TextArray& images, const LogBox& log, int first_page, int last_page,
                                   int filter, std::string_view keyword, std::string& error_message);

// Element i swaps with element n + 1 − i.
void reverse_text_array(TextArray& items);

}  // namespace lark
