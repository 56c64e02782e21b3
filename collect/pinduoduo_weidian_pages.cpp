/*
 * Reads a Pinduoduo or Weidian item into the working set from the site's JSON interfaces. The item
 * id comes from the page URL, and the goods reply is fetched within the item's time, parsed into a
 * JsonXmlTree and walked by path for the title, prices, pictures and SKUs. SKU names come from
 * spec pairs on Pinduoduo and from a split SKU title on Weidian, and each SKU goes through
 * add_listed_sku. Weidian asks a second interface for the description and detail pictures. Both
 * branches end in finish_site_item; a bad id or an empty title leaves the not-found record
 * instead.
 */
#include "collect/pinduoduo_weidian_pages.h"

#include <algorithm>

#include "collect/collector_text.h"
#include "collect/site_branch_support.h"
#include "collect/source_hosts.h"
#include "foundation/codings.h"
#include "foundation/json_xml_tree.h"

namespace lark {

namespace {

// Stored as the site number of a Pinduoduo item that is not found, and passed to finish_site_item
// for the same case; the Weidian branch passes none and keeps 0.
constexpr int kPinduoduoSiteNumber = 15;
// Each attempt may fetch twice when the body is blank, so at most six requests go out.
constexpr int kGoodsAttempts = 3;

// The value of `key=` in the URL: up to the next "&" when the URL has one, else to its end.
std::string url_parameter(const std::string& url, const std::string& key) {
  // When the URL holds any "&", the value ends at the next one after the key.
  if (has_text(url, "&")) return text_between_v2(url, key, "&");
  // Without "&", the last occurrence of the key is found, and the rest of the URL, trimmed, is the
  // value: "…?goods_id=123" gives "123". The position counts from 1, hence the -1; a URL lacking
  // the key gives "".
  const int last = find_text_backwards(url, key);
  return last == -1 ? "" : trim_blanks(url.substr(static_cast<std::size_t>(last - 1) + key.size()));
}

// The goods reply, in program text; when none came, its failure says why.
// The attempts share the item's time, so a host that stalls or drips is asked
// no longer.
SiteReply pinduoduo_goods(ItemPageContext& context, const std::string& goods_id) {
  const std::string api = source_host(SourceHost::PinduoduoApiHost);
  const std::string mobile = source_host(SourceHost::PinduoduoMobileHost);
  // context.url now holds the interface address rather than the page's.
  context.url = "https://" + api + "/v3/goods/" + goods_id + "?";
  // The Origin and Referer name the mobile site's goods page for this id.
  const std::string headers =
      "Host: " + api + "\r\nAccept: application/json, text/javascript, */*; q=0.01\r\nOrigin: https://" +
      mobile +
      "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/50.0.2661.102 Safari/537.36\r\nContent-Type: "
      "application/x-www-form-urlencoded;charset=UTF-8\r\n"
      "Referer: https://" +
      mobile + "/goods.html?goods_id=" + goods_id + "\r\n";
  const SiteRequest request{.url = context.url, .headers = headers};
  SiteReply reply;
  // The loop stops early when the pause returns false or the reply mentions "gallery" or "sku";
  // otherwise the reply of the last of kGoodsAttempts attempts is returned, whatever it holds.
  for (int attempt = 0; attempt < kGoodsAttempts; ++attempt) {
    reply = fetch_in_item_time(context, request);
    // A blank body is asked for once more right away, before any conversion.
    if (trim_blanks(reply.body).empty()) reply = fetch_in_item_time(context, request);
    // Converted before unescaping: a \u escape decoded first would be read again as UTF-8.
    reply.body = utf8_to_ansi(reply.body);
    json_unescape_text(reply.body);
    if (!context.pause(500000) || has_text(reply.body, "gallery") || has_text(reply.body, "sku")) break;
  }
  return reply;
}

void pinduoduo_colour_and_size(const JsonXmlTree& tree, const std::string& at, std::string& colour,
                               std::string& size) {
  TextArray specs;
  tree.member_names(at + "specs", specs);
  // These defaults stand when a SKU has no specs or more than two: "图片色" as colour and "0" as
  // size.
  colour = "图片色";
  size = "0";
  if (specs.size() == 2) {
    // With two specs, the first is the colour and the second the size, unless the second's key is
    // "颜色"; then the roles swap.
    const bool swapped = tree_text(tree, at + "specs[1].spec_key") == "颜色";
    colour = tree_text(tree, at + (swapped ? "specs[1].spec_value" : "specs[0].spec_value"));
    size = tree_text(tree, at + (swapped ? "specs[0].spec_value" : "specs[1].spec_value"));
  } else if (specs.size() == 1) {
    colour = tree_text(tree, at + "specs[0].spec_value");
  }
  // A JSON null colour, which tree_text gives as "{null}", falls back to the default.
  if (colour == "{null}") colour = "图片色";
}

std::string weidian_image(std::string image) {
  // A missing picture is "0", the same marker that add_listed_sku and web_address_or_zero use.
  if (reads_missing(image)) return "0";
  if (!has_text(image, "https3a2f2f")) return image;
  image = replace_all(replace_all(image, "https3a2f2f", "https://"), "2f", "/");
  return "https://" + text_between_v2(image, "https://", ".jpg") + ".jpg";
}

void weidian_names(const std::string& title, std::string& colour, std::string& size) {
  TextArray parts;
  // The title is split on ";" when it has one, else on ","; a title with neither is a single part.
  if (!reads_missing(title)) {
    if (has_text(title, ";")) {
      split_text_to_list(title, "", ";", parts);
    } else if (has_text(title, ",")) {
      split_text_to_list(title, "", ",", parts);
    } else {
      parts = {title};
    }
  }
  colour = "图片色";
  size = "0";
  // Two parts give colour and size, and one part gives a colour only; no parts, or three and more,
  // keep the defaults.
  if (parts.size() == 2) {
    colour = parts[0];
    size = parts[1];
  } else if (parts.size() == 1) {
    colour = parts[0];
  }
  if (colour == "{null}") colour = "图片色";
}

}  // namespace

void parse_pinduoduo_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string goods_id = url_parameter(context.url, "goods_id=");
  // A missing or non-digit id ends the branch before any request, with Pinduoduo's site number in
  // the not-found record.
  if (!is_numeric_id(goods_id)) {
    mark_item_missing(item, kPinduoduoSiteNumber);
    return;
  }
  const SiteReply goods = pinduoduo_goods(context, goods_id);
  JsonXmlTree tree;
  tree.parse_json(goods.body);
  item.title = tree_text(tree, "goods_name");
  // No usable title means the reply did not hold the goods. The fetch failure, if any, is passed
  // on so the seller is told why.
  if (reads_no_text(item.title)) {
    mark_item_unread(context, goods.failure, kPinduoduoSiteNumber);
    return;
  }
  item.item_id = goods_id;
  item.description = tree_text(tree, "goods_desc");
  item.category = tree_text(tree, "cat_id");
  // Pinduoduo amounts are in cents: "1990" becomes "19.90".
  item.market_price = two_decimals(tree_text(tree, "market_price"), true);
  item.main_images = {tree_text(tree, "image_url")};
  item.worn_images = {tree_text(tree, "thumb_url")};
  item.overall_images = {tree_text(tree, "hd_thumb_url")};

  TextArray gallery;
  tree.member_names("gallery", gallery);
  for (std::size_t i = 0; i < gallery.size(); ++i) {
    const std::string at = "gallery[" + std::to_string(i) + "].";
    // Gallery entries of type "2" are detail pictures; all others are introduction pictures.
    TextArray& target = tree_text(tree, at + "type") == "2" ? item.detail_images : item.intro_images;
    target.push_back(tree_text(tree, at + "url"));
  }
  std::reverse(item.detail_images.begin(), item.detail_images.end());
  std::reverse(item.intro_images.begin(), item.intro_images.end());

  TextArray skus;
  tree.member_names("sku", skus);
  for (std::size_t i = 0; i < skus.size(); ++i) {
    const std::string at = "sku[" + std::to_string(i) + "].";
    std::string colour, size;
    pinduoduo_colour_and_size(tree, at, colour, size);
    // With sets_item_price true, every SKU overwrites the item prices. The last SKU's group price
    // therefore becomes the item price, or its normal price when the group price is not above
    // zero.
    add_listed_sku(item, tree_text(tree, at + "sku_id"), colour, size, tree_text(tree, at + "thumb_url"),
                   two_decimals(tree_text(tree, at + "group_price"), true),
                   two_decimals(tree_text(tree, at + "normal_price"), true), tree_text(tree, at + "quantity"),
                   true);
  }
  // Colours and sizes were pushed once per SKU and lose their duplicates here, while sku_images
  // and sku_entries keep one element per SKU.
  remove_duplicate_items(item.colours);
  remove_duplicate_items(item.sizes);
  finish_site_item(item, kPinduoduoSiteNumber);
}

void parse_weidian_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  // Unlike Pinduoduo, a bad id leaves site number 0 in the not-found record.
  const std::string item_id = url_parameter(context.url, "itemID=");
  if (!is_numeric_id(item_id)) {
    mark_item_missing(item);
    return;
  }
  const std::string api = "https://" + source_host(SourceHost::WeidianApiHost);
  const std::string site = source_host(SourceHost::WeidianSiteHost);
  const std::string headers =
      "Host: " + source_host(SourceHost::WeidianApiHost) +
      "\r\nAccept: application/json, text/plain, */*\r\nOrigin: https://" + site +
      "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, "
      "like Gecko) Chrome/55.0.2883.87 Safari/537.36\r\nReferer: https://" +
      site + "/item.html?itemID=" + item_id + "\r\n";
  // The param is a percent-encoded JSON object naming the item by vitemId.
  const SiteReply reply = fetch_in_item_time(
      context, {.url = api + "/detail/getItemInfo/1.0?param=%7B%22vitemId%22:%22" + item_id + "%22%7D",
                .headers = headers});
  const std::string information = utf8_to_ansi(reply.body);
  // This error text marks a reply from a failing service, so the item counts as unread, not as
  // absent.
  if (has_text(information, "系统开小差，请稍后重试")) {
    mark_item_unread(context, reply.failure);
    return;
  }
  JsonXmlTree tree;
  tree.parse_json(information);
  const std::string info = "result.default_model.item_info.";
  item.title = tree_text(tree, info + "item_name");
  if (reads_no_text(item.title)) {
    mark_item_unread(context, reply.failure);
    return;
  }
  item.item_id = item_id;
  TextArray images;
  tree.member_names(info + "imgs", images);
  for (std::size_t i = 0; i < images.size(); ++i) {
    item.main_images.push_back(tree_text(tree, info + "imgs[" + std::to_string(i) + "]"));
  }

  const std::string skus = "result.default_model.sku_properties.sku";
  TextArray keys;
  tree.member_names(skus, keys);
  // Without SKU properties, the item becomes a single SKU: id "0", colour "图片色", size "0", no
  // picture, the origin price as both prices, and the stock's leading integer.
  if (keys.empty()) {
    item.price = two_decimals(tree_text(tree, info + "origin_price"));
    item.list_price = item.price;
    item.colours = {"图片色"};
    item.sizes = {"0"};
    item.sku_entries.push_back(
        make_sku_entry("0", "图片色", "0", "0", item.price, item.list_price,
                       std::to_string(leading_integer(tree_text(tree, info + "stock")))));
  }
  // Weidian prices are already whole amounts, not cents. sets_item_price is false, so the item
  // price is set only by the no-SKU step above.
  for (const std::string& key : keys) {
    const std::string at = skus + "." + key + ".";
    std::string colour, size;
    weidian_names(tree_text(tree, at + "title"), colour, size);
    add_listed_sku(item, tree_text(tree, at + "id"), colour, size, weidian_image(tree_text(tree, at + "img")),
                   two_decimals(tree_text(tree, at + "price")),
                   two_decimals(tree_text(tree, at + "origin_price")), tree_text(tree, at + "stock"), false);
  }
  remove_duplicate_items(item.colours);
  remove_duplicate_items(item.sizes);

  JsonXmlTree description;
  // The item stands without its description: one that does not come leaves it empty.
  description.parse_json(utf8_to_ansi(
      fetch_in_item_time(
          context, {.url = api + "/detail/getDetailDesc/1.0?param=%7B%22vItemId%22:%22" + item_id + "%22%7D",
                    .headers = headers})
          .body));
  // Type "2" entries add detail pictures, and type "1" entries set the description, so the last
  // text entry wins.
  TextArray contents;
  description.member_names("result.item_detail.desc_content", contents);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string at = "result.item_detail.desc_content[" + std::to_string(i) + "].";
    const std::string type = tree_text(description, at + "type");
    if (type == "2") item.detail_images.push_back(tree_text(description, at + "url"));
    if (type == "1") item.description = tree_text(description, at + "text");
  }
  // The last "ISBN编号:" in the description starts an attribute that runs to the end of the
  // description text.
  const int isbn = find_text_backwards(item.description, "ISBN编号:");
  if (isbn != -1) item.attributes.push_back(item.description.substr(static_cast<std::size_t>(isbn - 1) + 9));
  finish_site_item(item);
}

}  // namespace lark
