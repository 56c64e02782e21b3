// One item URL of a supported source site becomes one CollectedItemRecord:
// the page is fetched and brought into program text, the site is told by the
// URL, that site's branch fills the working set, and the join turns the
// working set into the 26-field record.
//
// Sites plug in through the dispatch table in item_page_parser.cpp: a row
// names the domains it answers to, the page texts that mean "no such item",
// the site number and the branch that fills the working set.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "collect/site_cookies.h"
#include "collect/site_requests.h"
#include "foundation/text_helpers.h"

namespace lark {

// The values a site branch fills; every text starts empty.
struct ItemWorkingSet {
  std::string item_url;
  std::string found;  // "1" recognised, "0" not found
  std::string title, description, item_code, item_id;
  std::string price, list_price, market_price, category, range_price;
  std::string detail_image_kind = "0";
  std::string size_note, size_table;
  int site_number = 0;
  TextArray colours, sizes, sku_entries, attributes;
  TextArray main_images, sku_images, detail_images, intro_images, worn_images, overall_images;
};

// What a branch works with. `url` is the caller's variable (branches may
// leave another URL in it); `request_headers` is the header text of the page
// fetch as the request routine completed it, for branches whose own requests
// go out with the item page as Referer. A branch's own requests and waits go
// through `fetch` and `pause`.
struct ItemPageContext {
  std::string& url;
  const std::string& page;
  std::string& request_headers;
  SiteCookieStore& cookies;
  ItemWorkingSet& item;
  SiteFetch fetch = fetch_without_cookies;
  SitePause pause = pause_unless_stopped;
  // Set by a branch: why a page the item is read from did not come (a branch
  // that fetches the item again elsewhere); the item is then not found.
  std::string fetch_failure;
  // The time by which the whole item must have come, page fetch included;
  // none when left at its default.
  std::chrono::steady_clock::time_point deadline{};
};

using SiteBranch = void (*)(ItemPageContext& context);

// The cause given for an answer that came but holds no item (no title found:
// a login or verification page, JSON of another shape).
inline constexpr std::string_view kNotAnItemPage = "返回的不是商品页面（可能需要登录）";

// True when a page that answered holds no item: no title, neither a price nor
// a picture, or a login/verification form without a price. Every site's item
// is judged by this one rule.
bool holds_no_item(const ItemWorkingSet& item, const std::string& page);
// The same rule for a page of a shop's goods list: an answer without the
// list (a login page, JSON of another shape) holds no goods, and is told with
// the same cause, never read as a shop that has none.
bool holds_no_goods_list(const std::string& page);

// Fetches and parses the item at `url` (trimmed in place) into `record`.
// With `use_cookies` 1 the page request carries the store's cookies for its
// host and the answer's cookies go back into the store. The three settings
// are 1 for on: drop SKUs without stock, use the item id as item code, keep
// a SKU image per size. When the page could not be fetched (no connection,
// time-out, cut at its cap, an error status other than "not found") the record
// says no item and the result is the cause in the seller's words; "" when the
// page came. Every request of the item ends by `deadline` (by default the
// whole time of one page from now).
std::string parse_item_page(std::string& url, std::string& record, int use_cookies, SiteCookieStore& cookies,
                            int skip_zero_stock, int id_as_item_code, int image_per_size,
                            std::chrono::steady_clock::time_point deadline = {});

// 1 unless the page's head declares a GBK or GB2312 charset.
int page_charset_is_utf8(const std::string& page);

// The join and the record of a filled working set (the parser's last steps).
std::string join_item_record(ItemWorkingSet& item, int skip_zero_stock, int id_as_item_code,
                             int image_per_size);

// A SKU price or stock as stored: "0" when it reads as a number not above
// 0.0000001 (text that is no number reads as 0), else the text itself.
std::string positive_amount_or_zero(const std::string& text);

// The leading number of a text as the sites' values are read: blanks, a sign,
// digits and one decimal point; 0 when there is none.
double leading_number(std::string_view text);
// leading_number without its fraction, held to the range of an int (a stock
// beyond it is still plenty, never a wrapped-around number).
int leading_integer(std::string_view text);

}  // namespace lark
