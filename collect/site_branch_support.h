// Steps shared by the branches of the source sites other than Taobao and
// Tmall: number texts, SKU entries under the price and stock rules, address
// hygiene for picture lists, and the closing rule that a found item has a title.
#pragma once

#include <string>
#include <string_view>

#include "collect/item_page_parser.h"

namespace lark {

class JsonXmlTree;

bool has_text(std::string_view text, std::string_view sought);

// The tree's text at the path without the blanks a reply may leave around a
// number; a null reads "{null}" like a missing member.
std::string tree_text(const JsonXmlTree& tree, const std::string& path);

// Empty or the tree's "{null}".
bool reads_missing(std::string_view value);
// Missing, or the tree's words for a container ("{object}", "[array]",
// "?unknown?"): no text where text was due, as in an answer of another shape.
bool reads_no_text(std::string_view value);

// The leading number of the text written back in its shortest decimal form ("12.50" gives "12.5").
std::string number_text(std::string_view text);
// The leading number with two decimals; with `cents` divided by 100 first.
std::string two_decimals(std::string_view text, bool cents = false);

// "//host/…" completed as "https://host/…"; an address that names its scheme keeps it.
std::string complete_protocol_relative(std::string_view text);

// An absolute http or https address.
bool is_web_address(std::string_view text);
// The address, or "0" when it is none (SKU pictures stay parallel to their colours).
std::string web_address_or_zero(std::string_view text);

// A value from a page made safe for a path segment or query value.
std::string encoded_value(std::string_view text);
// 1 to `max_digits` decimal digits and nothing else.
bool is_numeric_id(std::string_view text, std::size_t max_digits = 20);

// A SkuEntry of nine parts: a price or stock not above 0.0000001 is "0", a
// price of "0" takes the list price, and the amounts are cleaned.
std::string make_sku_entry(std::string_view id, std::string_view colour, std::string_view size,
                           std::string_view image, std::string price, std::string list_price,
                           std::string stock);

// One SKU of a site's SKU list: its picture ("0" when it has none), colour and
// size join their lists and its entry the entries; with `sets_item_price` the
// item's prices become this SKU's, so the last SKU's stand for the item.
void add_listed_sku(ItemWorkingSet& item, const std::string& id, const std::string& colour,
                    const std::string& size, std::string image, const std::string& price,
                    const std::string& list_price, const std::string& stock, bool sets_item_price);

// The branch's last step: picture lists keep only web addresses, and an item
// without a title is no item: the working set is left holding the not-found
// record with `missing_site_number`.
void finish_site_item(ItemWorkingSet& item, int missing_site_number = 0);

// The item as not found: nothing from the branch survives but the item URL.
void mark_item_missing(ItemWorkingSet& item, int site_number = 0);

// A branch request within the item's time (ItemPageContext::deadline): it
// gets what is left of it, and none goes out once it has run out (no body,
// told as a time-out).
SiteReply fetch_in_item_time(ItemPageContext& context, SiteRequest request);

// The item as not found because its goods reply did not come: the seller is
// told why (ItemPageContext::fetch_failure) instead of that it does not exist.
void mark_item_unread(ItemPageContext& context, const std::string& failure, int site_number = 0);

}  // namespace lark
