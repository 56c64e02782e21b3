/*
 * Helpers that the non-Taobao branches share: reading tree texts with their null and container
 * markers, formatting amounts, tidying addresses, building SKU entries, and closing or voiding the
 * working set. Every text written into the item record passes through without_separators before it
 * is joined, either in make_sku_entry or in finish_site_item. Requests go through
 * fetch_in_item_time, which spends only the remaining part of the item's deadline.
 * mark_item_missing and mark_item_unread replace the working set with a record that keeps only the
 * item URL.
 */
#include "collect/site_branch_support.h"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "collect/collector_text.h"
#include "foundation/codings.h"
#include "foundation/json_xml_tree.h"

namespace lark {

namespace {

// A page's text that held the record's own level separators would split
// fields and entries where the record has none. One pass; what a removal
// joins up is removed too.
std::string without_separators(std::string_view text) {
  // For example, "a*M*-*FGb" gives "ab", and "*M*-*M*-*FG*FG" gives "", because the first removal
  // leaves "*M*-" for the later "*FG" to complete.
  constexpr std::string_view kSeparator = "*M*-*FG";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (out.ends_with(kSeparator)) out.resize(out.size() - kSeparator.size());
  }
  return out;
}

}  // namespace

bool has_text(std::string_view text, std::string_view sought) {
  // An empty sought text is never found, so has_text(x, "") is false.
  return !sought.empty() && find_text(text, sought) != -1;
}

std::string tree_text(const JsonXmlTree& tree, const std::string& path) {
  std::string text = trim_blanks(tree.get_text(path));
  // The lenient reader keeps a JSON null as its bare word.
  return text == "null" ? "{null}" : text;
}

bool reads_missing(std::string_view value) {
  const std::string trimmed = trim_blanks(value);
  return trimmed.empty() || trimmed == "{null}";
}

bool reads_no_text(std::string_view value) {
  const std::string trimmed = trim_blanks(value);
  // These markers mean the path led to a container, or to nothing the tree can show as text.
  return reads_missing(trimmed) || trimmed == "{object}" || trimmed == "[array]" || trimmed == "?unknown?";
}

std::string number_text(std::string_view text) {
  // For example, "12.50 yuan" reads 12.5 and is written "12.5"; std::to_chars picks the shortest
  // form that reads back as the same double.
  const double value = leading_number(text);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string two_decimals(std::string_view text, bool cents) {
  double value = leading_number(text);
  // With cents, "1990" gives 19.90; the division comes before the bound check.
  if (cents) value /= 100;
  char buffer[64];
  // Far beyond any price; keeps the text bounded whatever a page claims.
  if (value > 1e15 || value < -1e15) value = 0;
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string complete_protocol_relative(std::string_view text) {
  std::string out = replace_all(text, "//", "https://");
  out = replace_all(out, "https:https://", "https://");
  out = replace_all(out, "http:https://", "http://");
  return out;
}

bool is_web_address(std::string_view text) {
  const std::string t = trim_blanks(text);
  const auto starts = [&t](std::string_view scheme) {
    return t.size() > scheme.size() && find_text(t, scheme, 1, true) == 1;
  };
  return starts("http://") || starts("https://");
}

std::string web_address_or_zero(std::string_view text) {
  return is_web_address(text) ? trim_blanks(text) : "0";
}

std::string encoded_value(std::string_view text) { return url_encode(trim_blanks(text), true); }

bool is_numeric_id(std::string_view text, std::size_t max_digits) {
  // Blanks, signs and any other characters fail, and so does an empty text.
  if (text.empty() || text.size() > max_digits) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string make_sku_entry(std::string_view id, std::string_view colour, std::string_view size,
                           std::string_view image, std::string price, std::string list_price,
                           std::string stock) {
  price = positive_amount_or_zero(without_separators(price));
  list_price = without_separators(list_price);
  // A price of zero or below falls back to the list price: price "0" with list price "59.00"
  // writes "59.00".
  if (price == "0") price = list_price;
  stock = positive_amount_or_zero(without_separators(stock));
  TextArray parts;
  std::string entry;
  // Parts are appended at level 3 in a fixed order; only the last call passes true.
  append_level_part(parts, without_separators(id), false, 3, entry);
  append_level_part(parts, without_separators(colour), false, 3, entry);
  append_level_part(parts, without_separators(size), false, 3, entry);
  append_level_part(parts, web_address_or_zero(without_separators(image)), false, 3, entry);
  append_level_part(parts, clean_cell_value(price), false, 3, entry);
  append_level_part(parts, clean_cell_value(list_price), false, 3, entry);
  append_level_part(parts, clean_cell_value(stock), false, 3, entry);
  append_level_part(parts, "0", false, 3, entry);
  append_level_part(parts, "1", true, 3, entry);
  return entry;
}

void add_listed_sku(ItemWorkingSet& item, const std::string& id, const std::string& colour,
                    const std::string& size, std::string image, const std::string& price,
                    const std::string& list_price, const std::string& stock, bool sets_item_price) {
  // A missing picture is still pushed as "0", so sku_images keeps one element per entry in
  // sku_entries.
  if (reads_missing(image)) image = "0";
  item.sku_images.push_back(image);
  item.colours.push_back(colour);
  item.sizes.push_back(size);
  item.sku_entries.push_back(make_sku_entry(id, colour, size, image, price, list_price, stock));
  if (sets_item_price) {
    item.price = positive_amount_or_zero(price) == "0" ? list_price : price;
    item.list_price = list_price;
  }
}

void mark_item_missing(ItemWorkingSet& item, int site_number) {
  // The record is built from a fresh working set, so titles, pictures and SKUs from a partly read
  // page are all dropped.
  ItemWorkingSet missing;
  missing.item_url = item.item_url;
  missing.found = "0";
  missing.site_number = site_number;
  item = std::move(missing);
}

SiteReply fetch_in_item_time(ItemPageContext& context, SiteRequest request) {
  // A default-constructed deadline means the item has no time limit, and the request keeps its
  // own.
  if (context.deadline != std::chrono::steady_clock::time_point{}) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(context.deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) return {.failure = "等待应答超时"};
    // The request gets only what remains: a deadline 1200 ms away sets total_ms to 1200.
    request.total_ms = static_cast<long>(left.count());
  }
  return context.fetch(request);
}

void mark_item_unread(ItemPageContext& context, const std::string& failure, int site_number) {
  mark_item_missing(context.item, site_number);
  // An answer that came but holds no item is no item the site denied.
  context.fetch_failure = failure.empty() ? std::string(kNotAnItemPage) : failure;
}

void finish_site_item(ItemWorkingSet& item, int missing_site_number) {
  // An item already marked not found is left as it is.
  if (item.found != "1") return;
  if (reads_no_text(item.title)) {
    mark_item_missing(item, missing_site_number);
    return;
  }
  for (std::string* value :
       {&item.title, &item.description, &item.item_code, &item.item_id, &item.price, &item.list_price,
        &item.market_price, &item.category, &item.range_price, &item.size_note, &item.size_table}) {
    *value = without_separators(*value);
  }
  for (TextArray* list : {&item.colours, &item.sizes, &item.attributes, &item.main_images, &item.sku_images,
                          &item.detail_images, &item.intro_images, &item.worn_images, &item.overall_images}) {
    for (std::string& value : *list) value = without_separators(value);
  }
  // The picture pipeline reads any other location as a local file.
  for (TextArray* list : {&item.main_images, &item.detail_images, &item.intro_images, &item.worn_images,
                          &item.overall_images}) {
    std::erase_if(*list, [](const std::string& address) { return !is_web_address(address); });
  }
  // SKU pictures are replaced by "0" rather than removed, keeping one per SKU.
  for (std::string& address : item.sku_images) address = web_address_or_zero(address);
}

}  // namespace lark
