// The goods of any Pinduoduo shop, read page by page from the mobile API, as
// goods-page URLs the collector takes like a URL list.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

// 1 = stop loading shop pages (the collect window's stop button); the lister
// also stops when its job is asked to stop.
inline std::atomic<int> ShopLoadingStopFlag{0};

// The API's error text for a wrong address or method, as it arrives escaped.
inline constexpr std::string_view kMallApiErrorText =
    "\\u9519\\u8bef\\u7684\\u8bf7\\u6c42\\u5730\\u5740\\u6216\\u65b9\\u6cd5";

// The request header block every page goes out with (CR LF ended lines).
std::string mall_goods_request_headers();
// The URL of one page of a shop's goods list.
std::string mall_goods_page_url(std::string_view shop_id, int page);
// The mobile goods page of one goods id.
std::string mobile_goods_page_prefix();

using ProgressLabel = std::function<void(std::string_view text)>;

// Reads pages from `first_page` (1 when not above 0) up to `last_page` (no
// limit when not above 0) until a page is empty, repeats the one before, or
// carries the API's error; `urls` gets one goods-page URL per goods id found
// (duplicates kept, in order) and `last_page_text` the last page read. A page
// that did not come ends the list too: the result then says which page and
// why; "" when every page came.
std::string list_mall_goods_urls(std::string_view shop_id, TextArray& urls, const ProgressLabel& label,
                                 int first_page, int last_page, std::string& last_page_text);

}  // namespace lark
