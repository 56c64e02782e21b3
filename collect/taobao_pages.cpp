/*
 * Fills an ItemWorkingSet from a Taobao or Tmall item page in a fixed order: title, SKU property
 * lists, keyed rows built from them, item id, prices and stock, main images, detail images and
 * attributes. The item id must be read before read_prices_and_stock, which fetches by item.item_id
 * with the context's cookie store; the description document goes through a plain http_request.
 * Site picks the differences in the shared helpers.
 */
#include "collect/taobao_pages.h"

#include <vector>

#include "collect/collector_text.h"
#include "collect/site_branch_support.h"
#include "collect/sku_rows.h"
#include "foundation/http_requests.h"
#include "foundation/json_xml_tree.h"

namespace lark {

namespace {

enum class Site { Taobao, Tmall };

bool contains(std::string_view text, std::string_view sought) { return find_text(text, sought) != -1; }

// The property lists of the SKU area as colour and size entries.
void read_property_lists(Site site, const std::string& page, ItemWorkingSet& item, TextArray& colour_entries,
                         TextArray& size_entries) {
  // Only the SKU area between the "tb-sk" div and the amount block is searched, so lists elsewhere
  // on the page are not read.
  const std::string area = text_between_v2(page, "<div class=\"tb-sk", "<dl class=\"tb-amount");
  TextArray lists;
  extract_all_between_nearest(area, "<ul data-property=", "</ul>", lists, {.prefix = "<ul data-property="});
  // Tmall always marks colour lists by image; Taobao does so only when the area holds "tb-img".
  // Otherwise the first list is colour and the second size, and later lists are ignored.
  const bool image_lists = site == Site::Tmall || contains(area, "tb-img");
  const bool large_thumbnails = site == Site::Tmall;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::string list = replace_all(lists[i], "background:url(//", "background:url(https://");
    bool colour;
    if (image_lists) {
      colour = contains(list, "tb-img");
      // A Tmall list without images that holds "-1:-1" is skipped.
      if (!colour && site == Site::Tmall && contains(list, "\"-1:-1\"")) continue;
    } else {
      if (i >= 2) break;
      colour = i == 0;
    }
    TextArray images;
    if (colour) {
      // parse_sku_property_list clears its outputs, so a later colour list replaces the colours,
      // images and entries of an earlier one; size lists behave the same way.
      parse_sku_property_list(list, large_thumbnails, item.colours, images, colour_entries);
      item.sku_images = images;
    } else {
      parse_sku_property_list(list, large_thumbnails, item.sizes, images, size_entries);
    }
  }
}

// Item prices and one SkuEntry per key row, from the dynamic data.
void read_prices_and_stock(Site site, ItemPageContext& context, const TextArray& rows) {
  ItemWorkingSet& item = context.item;
  std::string data = fetch_taobao_dynamic_data(item.item_id, context.cookies);
  // Each ";-1:-1" is removed from the Tmall data before parsing.
  if (site == Site::Tmall) data = replace_all(data, ";-1:-1", "");
  strip_crlf(data);
  JsonXmlTree tree;
  tree.parse_json(data);

  std::string list_price = tree.get_text("data.def.price");
  if (reads_missing(list_price)) list_price = tree.get_text("data.price");
  // Any data lacking the exact text "\"promoData\":{}" counts as a promotion, even when no
  // promotion block is present at all.
  const bool promotion = !contains(data, "\"promoData\":{}");
  const std::string price = promotion ? tree.get_text("data.promotion.promoData.def[0].price")
                                      : tree.get_text("data.originalPrice.def.price");

  const std::string fg3 = level_separator(3);
  std::vector<TextArray> split_rows;
  TextArray first_keys;
  for (const std::string& row : rows) {
    TextArray parts;
    if (split_text_to_list(row, "", fg3, parts) == 0) continue;
    parts.resize(5);
    first_keys.push_back(parts[0]);
    split_rows.push_back(std::move(parts));
  }
  // One pass over the data for every key, not one per SKU.
  const std::vector<bool> first_key_in_data = find_each_text(data, first_keys);
  for (std::size_t r = 0; r < split_rows.size(); ++r) {
    const TextArray& parts = split_rows[r];
    // The sites write a key's ids in either order: when the first key occurs nowhere in the data,
    // the other key is looked up. Example: ";s2;c1;" absent and ";c1;s2;" present uses ";c1;s2;".
    // The entry still carries the first key.
    const std::string& key = first_key_in_data[r] ? parts[0] : parts[4];
    std::string sku_list_price = tree.get_text("data.originalPrice." + key + ".price");
    std::string sku_price = promotion ? tree.get_text("data.promotion.promoData." + key + "[0].price") : "";
    std::string stock =
        positive_amount_or_zero(tree.get_text("data.dynStock.sku." + key + ".sellableQuantity"));
    // A SKU price that is not a positive amount becomes "0" and then takes the SKU's list price.
    sku_price = positive_amount_or_zero(sku_price);
    if (sku_price == "0") sku_price = sku_list_price;
    // On Tmall a price reading "{null}" takes the item price, or the list price when that too
    // reads "{null}".
    if (site == Site::Tmall && sku_price == "{null}") sku_price = price == "{null}" ? list_price : price;
    TextArray entry;
    std::string joined;
    // Nine parts: key, colour, size and image from the row, then price, list price, stock, "0" and
    // "1", with only the last flagged final.
    for (int i = 0; i < 4; ++i) append_level_part(entry, parts[i], false, 3, joined);
    append_level_part(entry, clean_cell_value(sku_price), false, 3, joined);
    append_level_part(entry, clean_cell_value(sku_list_price), false, 3, joined);
    append_level_part(entry, clean_cell_value(stock), false, 3, joined);
    append_level_part(entry, "0", false, 3, joined);
    append_level_part(entry, "1", true, 3, joined);
    item.sku_entries.push_back(joined);
  }
  item.list_price = list_price;
  item.price = price;
  // A list price such as "59-89" marks a range with "1".
  item.range_price = contains(list_price, "-") ? "1" : "0";
}

// Detail images of the description document, cut before their query. A
// protocol-relative location is completed as https, so nobody on the path can
// swap a picture that is later published; one that names http keeps it.
void read_detail_images(std::string document, bool images_only, ItemWorkingSet& item) {
  document = replace_all(document, "\"//", "\"https://");
  TextArray found;
  // Each match gets back its "http" prefix and is cut at "?", dropping the query.
  extract_all_between(
      document, "\"http", "\"", found,
      {.prefix = "http", .cut_at_stop_marker = true, .stop_marker = "?", .images_only = images_only});
  for (std::string& url : found) {
    if (url.starts_with("http://") || url.starts_with("https://"))
      item.detail_images.push_back(std::move(url));
  }
}

// "//host/…" as "https://host/…"; any other location as it stands.
std::string completed_location(std::string url) {
  if (url.starts_with("//")) url.insert(0, "https:");
  return url;
}

// The first http(s) location in `text` opened by `quote`, "//" completed as https.
std::string first_location(std::string text, const std::string& quote) {
  text = replace_all(text, quote + "//", quote + "https://");
  for (std::size_t at = text.find(quote); at != std::string::npos; at = text.find(quote, at + 1)) {
    const std::string_view rest = std::string_view(text).substr(at + quote.size());
    if (rest.starts_with("http://") || rest.starts_with("https://"))
      return std::string(rest.substr(0, rest.find(quote)));
  }
  return {};
}

std::string taobao_description_url(const std::string& page) {
  // The three page forms are tried in order; the first one present decides, even when it yields no
  // location.
  if (contains(page, "config.dynamicScript(\"")) {
    return first_location("\"" + text_between_v2(page, "config.dynamicScript(\"", "\")") + "\"", "\"");
  }
  if (contains(page, "apiItemDesc\":\""))
    return completed_location(text_between_v2(page, "apiItemDesc\":\"", "\""));
  if (contains(page, "location.protocol==='http:'")) {
    // A closing "'" is added because the cut stops before the "'," that ends the location.
    return first_location(text_between_v2(page, "location.protocol==='http:'", "',") + "'", "'");
  }
  return {};
}

}  // namespace

void parse_taobao_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  item.title = text_between_v2(page, "<title>", "-淘宝网</title>");

  TextArray colour_entries, size_entries, rows;
  read_property_lists(Site::Taobao, page, item, colour_entries, size_entries);
  build_sku_rows_from_properties(colour_entries, size_entries, rows, true);
  item.item_id = extract_taobao_item_id(page, 0);
  read_prices_and_stock(Site::Taobao, context, rows);

  std::string images = replace_all(text_between_v2(page, "auctionImages", "]"), "\"//", "https://");
  extract_all_between(images, "https://", "\"", item.main_images, {.prefix = "https://"});

  const std::string description_url = taobao_description_url(page);
  if (!description_url.empty()) read_detail_images(http_request(description_url).body, true, item);

  std::string attributes = text_between_v2(page, "attributes-list", "</ul>");
  // An attribute with an empty value reads "其他", and non-breaking spaces are dropped before the
  // item code and the list are read.
  attributes = replace_all(replace_all(attributes, ":</li>", ":其他</li>"), "&nbsp;", "");
  item.item_code = text_between_v2(attributes, "货号:", "</li>");
  extract_all_between(attributes, "\">", "</li>", item.attributes);
}

void parse_tmall_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  item.title = text_between_v2(page, "<title>", "-tmall.");
  if (item.title.empty()) item.title = text_between_v2(page, "name=\"title\" value=\"", "\"");

  TextArray colour_entries, size_entries, rows;
  read_property_lists(Site::Tmall, page, item, colour_entries, size_entries);
  build_sku_rows_from_properties(colour_entries, size_entries, rows, true);
  item.item_id = extract_taobao_item_id(page, 1);
  read_prices_and_stock(Site::Tmall, context, rows);

  std::string pictures = text_between_v2(page, "\"default\":[", "\"]");
  if (!pictures.empty()) {
    pictures = replace_all(replace_all(pictures, "\"//", "https://"), "\"", "");
    split_text_to_list(pictures, "", ",", item.main_images);
  } else {
    const std::string thumbnails = text_between_v2(page, "<li class=\"tb-selected\">\r", "</ul>");
    extract_all_between_nearest(thumbnails, "<img src=\"", "_60x60", item.main_images);
  }

  std::string description_url = text_between_v2(page, "\"descUrl\":\"", "\"");
  description_url = completed_location(description_url);
  if (!description_url.empty()) read_detail_images(http_request(description_url).body, false, item);

  const std::string parameters = text_between_v2(page, ">产品参数：<", "</ul>");
  TextArray entries;
  extract_all_between_nearest(parameters, "<li", "</li>", entries, {.suffix = "</li>"});
  for (const std::string& entry : entries) {
    std::string text = text_between_v2(entry, "\">", "</li>");
    // The full-width colon is made plain so one search finds both forms; an entry without any
    // colon is skipped.
    text = replace_all(replace_all(text, "&nbsp;", ""), "：", ":");
    const int first = find_text(text, ":");
    if (first == -1) continue;
    const std::string name = trim_blanks(text.substr(0, static_cast<std::size_t>(first - 1)));
    // The name comes from the part before the first colon and the value from the last colon on;
    // numeric entities in the value are decoded, and only entries with both are kept.
    std::string value = trim_blanks(text.substr(static_cast<std::size_t>(find_text_backwards(text, ":"))));
    decode_numeric_entities(value);
    if (!name.empty() && !value.empty()) item.attributes.push_back(name + ":" + value);
    if (name == "货号") item.item_code = value;
  }
}

}  // namespace lark
