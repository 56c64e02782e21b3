/*
 * Parses a Mogujie item page into the shared ItemWorkingSet. The page is fetched again until it
 * shows its sales figure, then the title, id, category and main images are cut from it and from
 * its detailInfo script. SKUs come from the script's attribute array parsed as JSON. Once a title
 * is found, a second detail-info request fills the description, grouped detail images, attributes,
 * size note and a size table built by mogujie_size_table.
 */
#include "collect/mogujie_pages.h"

#include "collect/collector_text.h"
#include "collect/site_branch_support.h"
#include "collect/source_hosts.h"
#include "foundation/codings.h"
#include "foundation/json_xml_tree.h"

namespace lark {

namespace {

// Re-fetches of a page that does not yet show its sales figure before the branch goes on without it.
constexpr int kSalesMarkerRefetches = 10;

// Pages declared as UTF-8 are converted before JSON escapes are undone.
std::string as_program_text(std::string page) {
  if (page_charset_is_utf8(page) == 1) utf8_to_ansi_in_place(page);
  json_unescape_text(page);
  return page;
}

std::string delete_escaped_newlines(const std::string& text) { return replace_all(text, "\\n", ""); }

void read_skus(const std::string& script, ItemWorkingSet& item) {
  // The cut text ends in a comma, so appending "}" gives ",}", which is removed before the closing
  // brace: "[a]," becomes {"skus":[a]}.
  std::string data = "{\"skus\":" + text_between_v2(script, "attribute:", "listBanner:") + "}";
  data = replace_all(data, ",}", "") + "}";
  JsonXmlTree tree;
  tree.parse_json(data);
  TextArray skus;
  tree.member_names("skus", skus);
  for (std::size_t i = 0; i < skus.size(); ++i) {
    const std::string at = "skus[" + std::to_string(i) + "].";
    // The xdSkuId is used when present, else stockId; a missing style becomes a default colour
    // text and a missing size becomes "0".
    std::string id = tree_text(tree, at + "xdSkuId");
    if (reads_missing(id)) id = tree_text(tree, at + "stockId");
    std::string colour = tree_text(tree, at + "style");
    if (colour == "{null}") colour = "图片色";
    std::string size = tree_text(tree, at + "size");
    if (size == "{null}") size = "0";
    add_listed_sku(item, id, colour, size, tree_text(tree, at + "img"),
                   two_decimals(tree_text(tree, at + "nowprice"), true),
                   two_decimals(tree_text(tree, at + "price"), true), tree_text(tree, at + "stock"), true);
  }
  remove_duplicate_items(item.colours);
  remove_duplicate_items(item.sizes);
}

// Maps a detail group anchor to its image list; any anchor not listed goes to the overall images.
TextArray& group_of(ItemWorkingSet& item, const std::string& anchor) {
  for (const char* a : {"model_img", "effect_img", "beauty_info", "car_show"}) {
    if (anchor == a) return item.detail_images;
  }
  for (const char* a : {"baipai_img3", "baipai_img2", "function_info"}) {
    if (anchor == a) return item.intro_images;
  }
  for (const char* a :
       {"detail_img", "product_specifics", "product_detail", "car_realshot", "details", "car_details"}) {
    if (anchor == a) return item.worn_images;
  }
  return item.overall_images;
}

// The reply is used twice: unescaped with escaped newlines deleted for the JSON tree, and raw but
// decoded and without CR LF for the size table search.
void read_detail_information(const std::string& raw_reply, ItemWorkingSet& item) {
  std::string reply = raw_reply;
  json_unescape_text(reply);
  JsonXmlTree tree;
  tree.parse_json(delete_escaped_newlines(reply));
  std::string quote_free = raw_reply;
  decode_json_fragment(quote_free);
  strip_crlf(quote_free);
  item.detail_image_kind = "1";

  item.description = tree_text(tree, "data.detailInfos.desc");
  TextArray groups;
  tree.member_names("data.detailInfos.detailImage", groups);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::string group = "data.detailInfos.detailImage[" + std::to_string(i) + "]";
    TextArray& target = group_of(item, tree_text(tree, group + ".anchor"));
    TextArray images;
    tree.member_names(group + ".list", images);
    for (std::size_t j = 0; j < images.size(); ++j) {
      target.push_back(tree_text(tree, group + ".list[" + std::to_string(j) + "]"));
    }
  }

  TextArray parameters;
  tree.member_names("data.itemParams.info.set", parameters);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string at = "data.itemParams.info.set[" + std::to_string(i) + "].";
    const std::string key = tree_text(tree, at + "key");
    // Parameters without a key are skipped; a missing value becomes "1".
    if (reads_missing(key)) continue;
    std::string value = tree_text(tree, at + "value");
    if (reads_missing(value)) value = "1";
    item.attributes.push_back(key + ":" + value);
  }

  const std::string note = tree_text(tree, "data.itemParams.rule.desc");
  item.size_note = note == "{null}" ? "" : replace_all(note, "<br />n", "");
  item.size_table = mogujie_size_table(quote_free);
}

}  // namespace

// Builds size-table entries in the form "S":{"胸围":"88"} from the header row starting at 尺码 and the
// data rows after it; the result is empty when the reply has no tables or any row fails the column
// check.
std::string mogujie_size_table(const std::string& reply) {
  if (!has_text(reply, "tables:[")) return {};
  TextArray names;
  // Header names come from the row starting with 尺码, and their count fixes the column count for
  // every row.
  split_text_to_list("尺码," + text_between_v2(reply, "[尺码,", "],"), "", ",", names);
  const std::size_t columns = names.size();
  TextArray rows;
  extract_all_between_nearest(text_between_v2(reply, "tables:[[", "]],"), "[", "]", rows, {.prefix = "["});
  TextArray entries;
  for (const std::string& row : rows) {
    if (has_text(row, "[尺码,")) continue;
    TextArray cells;
    split_text_to_list(replace_all(row, "[", ""), "", ",", cells);
    // Short rows are padded with "-" and long rows are cut to the header's width.
    cells.resize(columns, "-");
    // An empty cell at the cut splits away, leaving the row out of step with the header.
    TextArray fitted;
    if (split_text_to_list(join_list_to_text(cells, ","), "", ",", fitted) != static_cast<int>(columns))
      return {};
    std::string entry = "\"" + fitted[0] + "\":{";
    for (std::size_t k = 1; k < columns; ++k) {
      entry += (k > 1 ? "," : "") + ("\"" + names[k] + "\":\"" + fitted[k] + "\"");
    }
    entries.push_back(entry + "}");
  }
  // Every "|" in the joined entries becomes "-".
  return replace_all(join_list_to_text(entries, ","), "|", "-");
}

void parse_mogujie_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  std::string page = context.page;
  // The page is fetched again at most ten times while the sales marker is missing; a refused pause
  // stops the retries early.
  for (int n = 0; n < kSalesMarkerRefetches && !has_text(page, "累计销量"); ++n) {
    page = as_program_text(context.fetch({.url = context.url, .headers = context.request_headers}).body);
    if (!context.pause(100000)) break;
  }

  item.title = text_between_v2(page, "goods-title\"><span itemprop=\"name\">", "</span>");
  std::string script = text_between_v2(page, "var detailInfo =", "</script>");
  strip_crlf(script);
  item.item_id = text_between_v2(script, "itemId: '", "'");
  if (item.item_id.empty()) item.item_id = text_between_v2(page, "J_ItemId\" value=\"", "\"");

  const std::string categories = text_between_v2(script, "\"cids\":\"", "#\"");
  // The category is the text from the last "#" on, including it: "1#2#3" gives "#3"; with no "#"
  // it is empty.
  const int last = find_text_backwards(categories, "#");
  item.category = last == -1 ? "" : categories.substr(static_cast<std::size_t>(last));

  // The top-image array is decoded, escaped newlines are removed, the outer brackets and quotes
  // are cut away and the list is split at commas.
  std::string images = text_between_v2(script, "topImages:", "attribute");
  decode_json_fragment(images, true);
  images = text_between_v2(delete_escaped_newlines(images), "[\"", "\"]");
  split_text_to_list(replace_all(images, "\",\"", ","), "", ",", item.main_images);

  // SKUs are read before the title check, so an untitled page can still carry SKU data into
  // finish_site_item.
  read_skus(script, item);

  if (reads_no_text(item.title)) {
    finish_site_item(item);
    return;
  }
  // context.url is replaced by the detail-info address, which is also sent as its own Referer.
  context.url = "http://" + source_host(SourceHost::MogujieShopHost) +
                "/ajax/mgj.pc.detailinfo/v1?_ajax=1&itemId=" + encoded_value(item.item_id);
  read_detail_information(
      context.fetch({.url = context.url, .headers = "Referer: " + context.url + "\r\n"}).body, item);
  finish_site_item(item);
}

}  // namespace lark
