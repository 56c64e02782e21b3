/*
 * Parses JD, Juanpi and Suning item pages into the shared ItemWorkingSet held by ItemPageContext,
 * using text cut between markers in the page. Each parser reads the title first and, when it reads
 * as no text, calls finish_site_item at once and skips everything else. Otherwise each one fills
 * price, images, colours, sizes and attributes, fetching extra replies through context.fetch from
 * hosts given by source_host: JD's price service and description document, Juanpi's SKU service,
 * and Suning's price and SKU picture services. Every path ends in finish_site_item.
 */
#include "collect/jd_juanpi_suning_pages.h"

#include "collect/collector_text.h"
#include "collect/site_branch_support.h"
#include "collect/source_hosts.h"
#include "foundation/codings.h"

namespace lark {

namespace {

// Upper bound on price requests; jd_price waits 1000 between requests and stops early when
// context.pause returns false.
constexpr int kJdPriceTries = 1000;
// Any fixed visitor id of this form serves the price service.
constexpr const char* kJdVisitorId = "15388742161471862925932";

// Deletes the thumbnail size segment that follows `marker` ("com/n5/s54x54_jfs" → "com/n5/jfs").
std::string without_size_segment(const std::string& block, const std::string& marker) {
  // Only the first segment between marker and "_jfs" is read, but every copy of it plus "_" is
  // removed; with no segment the block comes back unchanged.
  const std::string segment = text_between_v2(block, marker, "_jfs");
  return segment.empty() ? block : replace_all(block, segment + "_", "");
}

// Returns only the digits of the "p" field of the price reply, or an empty text when no reply in
// the retry loop carried that field.
std::string jd_price(ItemPageContext& context, const std::string& item_id) {
  const std::string url = "https://" + source_host(SourceHost::JdPriceHost) +
                          "/prices/mgets?type=1&area=3_51036_2984_0.544160403&pdtk=&pduid=" + kJdVisitorId +
                          "&pdpin=&pin=null&pdbp=0&skuIds=J_" + encoded_value(item_id) +
                          "&ext=11000000&source=item-pc";
  std::string reply;
  for (int attempt = 1; attempt <= kJdPriceTries; ++attempt) {
    reply = context.fetch({.url = url, .headers = context.request_headers}).body;
    // The loop ends on the first reply that has a price field, or as soon as the pause before
    // another try is refused.
    if (has_text(reply, "\"p\":\"") || !context.pause(1000)) break;
  }
  if (!has_text(reply, "\"p\":\"")) return {};
  return number_text(text_between_v2(reply, "\"p\":\"", "\""));
}

// Fills detail images from the description document whose address follows "desc: '" in the page;
// it adds nothing when that address is not a web address.
void jd_detail_images(ItemPageContext& context, const std::string& page) {
  ItemWorkingSet& item = context.item;
  // The leading quote lets the "\"// replacement give a protocol-relative address https; all
  // quotes are then removed again.
  std::string url = "\"" + text_between_v2(page, "desc: '", "'");
  url = replace_all(replace_all(url, "\"//", "\"https://"), "\"", "");
  if (!is_web_address(url)) return;
  std::string document = context.fetch({.url = url, .headers = context.request_headers}).body;
  // One more request is made when the first reply is blank.
  if (trim_blanks(document).empty())
    document = context.fetch({.url = url, .headers = context.request_headers}).body;
  document = replace_all(document, "\"//", "\"https://");
  // The document carries its markup escaped, so the lazy-load attribute is matched with
  // backslash-quote delimiters; background-image URLs serve only when no such attribute was found.
  extract_all_between_nearest(document, "data-lazyload=\\\"", "\\\"", item.detail_images);
  if (item.detail_images.empty()) {
    document = replace_all(document, "background-image:url(//", "background-image:url(https://");
    extract_all_between(document, "background-image:url(", ")", item.detail_images);
  }
}

}  // namespace

void parse_jd_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  // Protocol-relative addresses after a quote or apostrophe become https, so every image URL cut
  // from the page below is absolute.
  const std::string page = replace_all(replace_all(context.page, "'//", "'https://"), "\"//", "\"https://");

  // The title comes from the p-name block, then from the page title before the site suffix,
  // written with and without a space.
  const std::string title_block = text_between_v2(page, "<div class=\"p-info lh\">", "</div>", {}, "</div>");
  item.title = text_between_v2(title_block, "<div class=\"p-name\">", "</div>");
  if (item.title.empty()) item.title = text_between_v2(page, "<title>", "-京东");
  if (item.title.empty()) item.title = text_between_v2(page, "<title>", "- 京东");
  if (reads_no_text(item.title)) {
    finish_site_item(item);
    return;
  }

  // The SKU id is read from the page script, else from the URL path between the JD domain and
  // ".html"; without an id no price request is made.
  item.item_id = text_between_v2(page, "skuid:", ",");
  if (item.item_id.empty()) {
    item.item_id = text_between_v2(context.url, source_host(SourceHost::JdDomain) + "/", ".html");
  }
  if (!item.item_id.empty()) item.price = jd_price(context, item.item_id);

  // Thumbnail addresses lose their size segment and move to the popWaterMark path, e.g.
  // "com/n5/s54x54_jfs" becomes "com/popWaterMark/jfs".
  std::string main = without_size_segment(text_between_v2(page, "spec-items", "</ul>"), "com/n5/");
  main = replace_all(main, "com/n5/", "com/popWaterMark/");
  // Apostrophe-quoted src attributes are rewritten with double quotes so a single extraction on
  // src=" catches both forms.
  main = replace_all(replace_all(main, "src='", "src=\""), "' data-url", "\" data-url");
  extract_all_between(main, "src=\"", "\"", item.main_images);

  // The colour block runs from choose-attr-1 to choose-amount, or from the colour label to
  // choose-count when the first markers are absent; SKU pictures come from this whole block before
  // it is narrowed.
  std::string colours = text_between_v2(page, "choose-attr-1", "choose-amount", "choose-attr-1");
  if (colours.empty()) colours = text_between_v2(page, "选择颜色</div>", "choose-count");
  std::string pictures = without_size_segment(colours, "com/n9/");
  pictures = replace_all(replace_all(pictures, "com/n9/", "com/popWaterMark/"), "src='", "src=\"");
  extract_all_between(pictures, "src=\"", "\"", item.sku_images);
  // When a second attribute group follows, colours are cut to the first group only.
  if (has_text(colours, "choose-attr-2"))
    colours = text_between_v2(colours, "choose-attr-1", "choose-attr-2");
  // Colour names come from <i> tags when any exist, otherwise from data-value attributes.
  if (has_text(colours, "<i>")) {
    extract_all_between(colours, "<i>", "</i>", item.colours);
  } else {
    extract_all_between(colours, "data-value=\"", "\"", item.colours);
  }
  remove_duplicate_items(item.colours);

  std::string sizes = text_between_v2(page, "colorSize:", "warestatus:");
  // Deleting the colour key keeps colour values out of the extraction: {"颜色":"红","尺码":"L"} becomes
  // {红","尺码":"L"}, and only L lies between ":" and a quote.
  sizes = replace_all(replace_all(sizes, " ", ""), "\"颜色\":\"", "");
  extract_all_between(sizes, "\":\"", "\"", item.sizes);

  jd_detail_images(context, page);

  const std::string parameters = text_between_v2(page, "parameter2 p-parameter-list", "</ul>");
  item.item_code = text_between_v2(parameters, "'>货号：", "</li>");
  extract_all_between(parameters, "'>", "</li>", item.attributes);
  // With at least three parameter entries the first three are dropped; fewer are kept as they are.
  if (item.attributes.size() > 2) item.attributes.erase(item.attributes.begin(), item.attributes.begin() + 3);
  finish_site_item(item);
}

void parse_juanpi_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  // Half-width and full-width spaces are both removed from the title.
  item.title = replace_all(replace_all(text_between_v2(page, "<h1>", "</h1>"), " ", ""), "　", "");
  if (reads_no_text(item.title)) {
    finish_site_item(item);
    return;
  }
  item.price = number_text(text_between_v2(page, "\"js-cprice\">", "<"));

  // Image URLs are cut before "800x800" and the suffix adds back "800x800.jpg", so every main and
  // SKU image ends in that size.
  const std::string main = complete_protocol_relative(text_between_v2(page, "<li class=\"cur\">\r", "</ul>"));
  extract_all_between(main, "src=\"", "800x800", item.main_images, {.suffix = "800x800.jpg"});
  const std::string detail =
      complete_protocol_relative(text_between_v2(page, "class=\"tb-param tb-nb\">\r", "\"buy-guidelines"));
  extract_all_between(detail, "goods_desc_img lazy\" d-src=\"", ".jpg", item.detail_images,
                      {.suffix = ".jpg"});

  // The goods id from the page is sent in the request body to the SKU service; the reply is
  // converted from UTF-8, unescaped and given absolute addresses before sizes, colours and SKU
  // pictures are cut from it.
  const std::string goods_id = text_between_v2(page, "data-gid=\"", "\"");
  std::string reply =
      utf8_to_ansi(context
                       .fetch({.url = "http://" + source_host(SourceHost::JuanpiMobileHost) + "/shop/getSku",
                               .method = 1,
                               .headers = context.request_headers,
                               .body = "gid=" + encoded_value(goods_id)})
                       .body);
  json_unescape_text(reply);
  reply = complete_protocol_relative(reply);
  extract_all_between_nearest(reply, "\"ss_av_fvalue\":\"", "\"", item.sizes);
  extract_all_between_nearest(reply, "\"ss_av_zvalue\":\"", "\"", item.colours);
  extract_all_between_nearest(reply, "\"ss_av_zpic\":\"", "800x800", item.sku_images,
                              {.suffix = "800x800.jpg"});

  // Read from the item page: the SKU reply carries no parameter table.
  const std::string table = text_between_v2(page, ">参数规格</span>", "</table>", {}, "</table>");
  // Parameter cells are read from the first row onward, up to the end of the table.
  extract_all_between_nearest(text_between_v2(table, "<tr>", "</table>"), ">", "</td>", item.attributes);
  finish_site_item(item);
}

void parse_suning_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  item.title = text_between_v2(page, "\"itemDisplayName\":\"", "\"");
  if (reads_no_text(item.title)) {
    finish_site_item(item);
    return;
  }
  // The part number, vendor code and commodity type are URL-encoded and placed in the price URL,
  // part number and type twice each.
  const std::string part = encoded_value(text_between_v2(page, "\"partNumber\":\"", "\""));
  const std::string vendor = encoded_value(text_between_v2(page, "\"vendorCode\":\"", "\""));
  const std::string type = encoded_value(text_between_v2(page, "\"cmmdtyType\":\"", "\""));

  const std::string prices =
      context
          .fetch({.url = "https://" + source_host(SourceHost::SuningPriceHost) + "/nspcsale_2_" + part + "_" +
                         part + "_" + vendor + "_30_022_0220101_361003_1000289_9281_12250_" + type + "___" +
                         type + "_0.35_1_.html?callback=pcData"})
          .body;
  // The list price comes from netPrice and the selling price from promotionPrice.
  item.list_price = number_text(text_between_v2(prices, "\"netPrice\":\"", "\""));
  item.price = number_text(text_between_v2(prices, "\"promotionPrice\":\"", "\""));

  const std::string main =
      complete_protocol_relative(text_between_v2(page, "class=\"imgzoom-thumb-main\"", "</ul>"));
  // Large image URLs are cut at their first "?" and only image addresses are kept.
  extract_all_between(main, "src-large=\"", "\"", item.main_images,
                      {.cut_at_stop_marker = true, .stop_marker = "?", .images_only = true});
  const std::string detail =
      complete_protocol_relative(text_between_v2(page, "\"pro-detail-pics", "\"J-procon-param"));
  extract_all_between(detail, "src2=\"", "\"", item.detail_images);

  // One spec block gives colours only; two give colours, sizes and SKU pictures from the first
  // block at 800x800 instead of 60x60; three or more give none of these.
  TextArray specs;
  extract_all_between(page, "tip-infor", "</li> </ul> <input", specs);
  if (specs.size() == 1) extract_all_between(specs[0], "title=\"", "\"", item.colours);
  if (specs.size() == 2) {
    extract_all_between(specs[0], "title=\"", "\"", item.colours);
    extract_all_between(specs[1], "title=\"", "\"", item.sizes);
    const std::string pictures = complete_protocol_relative(replace_all(specs[0], "60x60", "800x800"));
    extract_all_between(pictures, "\"pictureUrl\":\"", "\"", item.sku_images);
  }

  // Each imgPartNumber code is paired with the shop segment of the URL after "com/" and joined by
  // "_", e.g. shop s1 with codes a, b gives "s1-a_s1-b"; the returned picture paths are prefixed
  // with the image host and appended to any SKU images above.
  TextArray codes;
  extract_all_between(page, "imgPartNumber=\"", "\"", codes);
  if (!codes.empty()) {
    const std::string shop = encoded_value(text_between_v2(context.url, "com/", "/"));
    std::string list;
    for (const std::string& code : codes)
      list += (list.empty() ? "" : "_") + shop + "-" + encoded_value(code);
    std::string reply = context
                            .fetch({.url = "https://" + source_host(SourceHost::SuningProductHost) +
                                           "/pds-web/ajax/batchMainPicutures/" + list +
                                           "/getMainPictureCallBack.html?callback=getMainPictureCallBack"})
                            .body;
    json_unescape_text(reply);
    TextArray pictures;
    extract_all_between(reply, "\"pictureUrl\":\"", "\"", pictures);
    for (const std::string& picture : pictures) {
      item.sku_images.push_back("http://" + source_host(SourceHost::SuningImageHost) + picture);
    }
  }

  // Names and values are paired by position, e.g. [A,B] and [x,y] give "A:x" and "B:y"; when the
  // counts differ no attributes are added.
  const std::string table = text_between_v2(page, "\"procon-param", "</table>", {}, "</table>");
  TextArray names, values;
  extract_all_between(table, "<span>", "</span>", names);
  extract_all_between(table, "\">", "<", values);
  if (names.size() == values.size()) {
    for (std::size_t k = 0; k < names.size(); ++k) item.attributes.push_back(names[k] + ":" + values[k]);
  }
  finish_site_item(item);
}

}  // namespace lark
