/*
 * Reads a 1688 offer from its mobile page into the item working set. mobile_page fetches the page,
 * turns a UTF-8 page to ANSI and evens out links and attribute labels. parse_1688_page then cuts
 * out the embedded view data, unescapes it and parses it as JSON with dots written as "。", so tree
 * paths stay whole. Title, images, prices, SKUs and features are all read from that tree by path.
 * An empty title ends early through finish_site_item.
 */
#include "collect/alibaba_pages.h"

#include "collect/collector_text.h"
#include "collect/site_branch_support.h"
#include "foundation/codings.h"
#include "foundation/json_xml_tree.h"

namespace lark {

namespace {

// A value counts as absent when reads_missing says so or it is the literal JSON "null".
bool price_absent(const std::string& value) { return reads_missing(value) || value == "null"; }

std::string mobile_page(ItemPageContext& context) {
  // Every "detail" in the address becomes "m", and the context keeps the rewritten address.
  context.url = replace_all(context.url, "detail", "m");
  SiteReply reply = context.fetch({.url = context.url, .headers = context.request_headers});
  // The offer lives on this page alone: one that did not come is no missing item.
  if (!reply.failure.empty()) {
    context.fetch_failure = std::move(reply.failure);
    return {};
  }
  std::string page = std::move(reply.body);
  // Only a result of exactly 1 converts; any other result leaves the bytes as they came.
  if (page_charset_is_utf8(page) == 1) utf8_to_ansi_in_place(page);
  // Protocol-relative links get https, and the size and colour labels are folded into 尺码 and 颜色 so
  // that later reads meet one name.
  for (auto [from, to] : {std::pair{"\"//", "\"https://"},
                          {"background:url(//", "background:url(https://"},
                          {"尺寸", "尺码"},
                          {"主要颜色", "颜色"},
                          {"颜色分类", "颜色"},
                          {"- 阿里巴巴</title>", "</title>"}}) {
    page = replace_all(page, from, to);
  }
  return page;
}

// Dots inside values would split the tree's paths, so the offer is read with
// them as "。", which the tree reads back as "."; names used in paths go back too.
std::string path_name(const std::string& name) { return replace_all(name, ".", "。"); }

// Takes the document by value because it rewrites it. For each extension, runs from "\"http" to
// that extension are appended to detail_images, with prefix and suffix set to those markers.
void read_detail_images(std::string document, ItemWorkingSet& item) {
  document = replace_all(document, "\"//", "\"https://");
  for (const char* extension : {".jpg", ".gif", ".png", ".jpeg"}) {
    extract_all_between(document, "\"http", extension, item.detail_images,
                        {.append = true, .suffix = extension, .prefix = "http"});
  }
}

}  // namespace

void parse_1688_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string page = mobile_page(context);
  std::string offer = text_between_v2(page, "window.wingxViewData[0]=", "</script>");
  json_unescape_text(offer);
  JsonXmlTree tree;
  tree.parse_json(replace_all(offer, ".", "。"));

  item.title = tree_text(tree, "subject");
  if (reads_no_text(item.title)) {
    finish_site_item(item);
    return;
  }
  item.item_id = tree_text(tree, "offerId");
  TextArray images;
  tree.member_names("imageList", images);
  for (std::size_t i = 0; i < images.size(); ++i) {
    item.main_images.push_back(tree_text(tree, "imageList[" + std::to_string(i) + "].originalImageURI"));
  }

  std::string price, stock;
  // When skuPrice is missing, the first range's second entry is the price. With no ranges at all,
  // the plain price is used and stock is set to "100"; in every other case stock stays empty.
  const bool per_sku_prices = !price_absent(tree_text(tree, "skuPrice"));
  if (!per_sku_prices) {
    item.range_price = "0";
    TextArray ranges;
    tree.member_names("skuPriceRanges", ranges);
    if (price_absent(tree_text(tree, "skuPriceRanges")) || ranges.empty()) {
      price = tree_text(tree, "price");
      stock = "100";
    } else {
      price = tree_text(tree, "skuPriceRanges[0][1]");
    }
  } else {
    item.range_price = "1";
    price = tree_text(tree, "skuPrice");
  }

  TextArray properties;
  tree.member_names("skuProps", properties);
  // With no properties, a single "图片色" SKU without an image carries the whole offer.
  if (properties.empty()) {
    item.colours = {"图片色"};
    item.sku_images = {"0"};
    item.sku_entries.push_back(make_sku_entry("0", "图片色", "0", "0", price, price, stock));
  } else {
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const std::string property = "skuProps[" + std::to_string(i) + "].value";
      TextArray values;
      tree.member_names(property, values);
      for (std::size_t j = 0; j < values.size(); ++j) {
        const std::string at = property + "[" + std::to_string(j) + "].";
        const std::string name = tree_text(tree, at + "name");
        // The first property supplies the colours and their images, with a missing image stored as
        // "0"; every later property adds to sizes.
        if (i == 0) {
          std::string image = tree_text(tree, at + "imageUrl");
          if (price_absent(image)) image = "0";
          item.colours.push_back(name);
          item.sku_images.push_back(image);
        } else {
          item.sizes.push_back(name);
        }
      }
    }
    // Padding keeps sku_images[c] valid for each colour index below.
    item.sku_images.resize(item.colours.size(), "0");
    const TextArray no_size = {"0"};
    // Without sizes, each colour gets one pass with size "0" and its key is the colour alone. With
    // sizes, the key is "colour&gt;size", so 红色 and XL read from "skuMap.红色&gt;XL.".
    const TextArray& sizes = item.sizes.empty() ? no_size : item.sizes;
    for (std::size_t c = 0; c < item.colours.size(); ++c) {
      for (const std::string& size : sizes) {
        std::string key = item.colours[c];
        if (!item.sizes.empty()) key += "&gt;" + size;
        const std::string at = "skuMap." + path_name(key) + ".";
        std::string sku_price = price, sku_list_price = price;
        // Per-SKU figures: "price" is the list price and "discountPrice" is the price charged.
        if (per_sku_prices) {
          sku_list_price = tree_text(tree, at + "price");
          sku_price = tree_text(tree, at + "discountPrice");
        }
        item.sku_entries.push_back(make_sku_entry("0", item.colours[c], size, item.sku_images[c], sku_price,
                                                  sku_list_price, tree_text(tree, at + "canBookCount")));
      }
    }
  }
  item.price = price;
  item.list_price = price;

  std::string description_url = complete_protocol_relative(tree_text(tree, "detailUrl"));
  if (is_web_address(description_url)) read_detail_images(context.fetch({.url = description_url}).body, item);

  TextArray features;
  tree.member_names("productFeatureList", features);
  for (std::size_t i = 0; i < features.size(); ++i) {
    const std::string at = "productFeatureList[" + std::to_string(i) + "].";
    const std::string name = tree_text(tree, at + "name");
    const std::string value = tree_text(tree, at + "value");
    item.attributes.push_back(name + ":" + value);
    // A later 货号 or 型号 overwrites an earlier item_code.
    if (name == "货号" || name == "型号") item.item_code = value;
  }
  finish_site_item(item);
}

}  // namespace lark
