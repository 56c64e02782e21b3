/*
 * Parses the item pages of several wholesale and discount sites into the context's item, reading
 * only the page text the context already holds. Most sites are described by a constant
 * WholesaleSite table of marker pairs. run_site reads the title and prices, cuts one block per
 * list cell and extracts that cell's items, then runs the table's optional particular step, sets
 * the item code and calls finish_site_item. The detail-images block is cut once and shared with
 * cells flagged within_detail_block and with the particular step. Layouts a table cannot describe
 * are read by hand, either as a particular step or, in parse_go2_page, in place of run_site.
 */
#include "collect/wholesale_pages.h"

#include <vector>

#include "collect/collector_text.h"
#include "collect/site_branch_support.h"
#include "collect/source_hosts.h"

namespace lark {

namespace {

// A start and an end marker; no start marker means the whole page.
struct Markers {
  // A null start marks an absent field: between then yields an empty text, while block_of takes
  // the whole page in place of a block.
  const char* start = nullptr;
  const char* end = nullptr;
};

// One replace_all pair: every occurrence of from becomes to.
struct Edit {
  const char* from;
  const char* to;
};

// A list taken from a block of the page: every item between the item markers
// inside the block between the block markers.
struct ListCell {
  Markers block;
  Markers items;
  bool near = false;  // nearest-start extraction, else plain
  std::vector<Edit> block_edits{};
  // A null from means no per-item replacement; take_list then passes replace off, with empty
  // sought and replacement texts.
  Edit item_edit{nullptr, nullptr};
  const char* prefix = "";
  bool prefix_after_site_host = false;  // "http://" + the site host + prefix
  const char* suffix = "";
  bool within_detail_block = false;  // the block is cut from the detail block, not the page
};

using ParticularStep = void (*)(ItemPageContext& context, const std::string& detail_block);

// One site's description. A marker pair or cell whose start is null is skipped, so a table names
// only the fields its pages carry.
struct WholesaleSite {
  Markers title;
  Markers price;
  Markers list_price;
  ListCell main_images, detail_images, colours, sizes, attributes;
  Markers item_code;
  // When set, the item code is a copy of the title as it stands after the particular step.
  bool item_code_is_title = false;
  // Removed from the title wherever it occurs, right after the title is read.
  const char* title_deletes = nullptr;
  ParticularStep particular = nullptr;  // runs after the table's cells
};

std::string between(const std::string& text, Markers markers) {
  if (!markers.start) return {};
  return text_between_v2(text, markers.start, markers.end);
}

// Block edits run in table order after the cut, so a later edit sees the text left by earlier
// ones. With no block start, the edits run over the whole page.
std::string block_of(const std::string& page, const std::string& detail_block, const ListCell& cell) {
  std::string block =
      cell.block.start ? between(cell.within_detail_block ? detail_block : page, cell.block) : page;
  for (const Edit& edit : cell.block_edits) block = replace_all(block, edit.from, edit.to);
  return block;
}

// A cell without an item start marker adds nothing; this is how a table leaves a list to its
// particular step.
void take_list(const std::string& block, const ListCell& cell, TextArray& items) {
  if (!cell.items.start) return;
  std::string prefix = cell.prefix;
  if (cell.prefix_after_site_host) prefix = "http://" + source_host(SourceHost::WbssfsSiteHost) + prefix;
  const bool replace = cell.item_edit.from != nullptr;
  // near selects nearest-start extraction; both branches pass identical options.
  if (cell.near) {
    extract_all_between_nearest(block, cell.items.start, cell.items.end, items,
                                {.suffix = cell.suffix,
                                 .prefix = prefix,
                                 .replace = replace,
                                 .sought = replace ? cell.item_edit.from : "",
                                 .replacement = replace ? cell.item_edit.to : ""});
  } else {
    extract_all_between(block, cell.items.start, cell.items.end, items,
                        {.suffix = cell.suffix,
                         .prefix = prefix,
                         .replace = replace,
                         .sought = replace ? cell.item_edit.from : "",
                         .replacement = replace ? cell.item_edit.to : ""});
  }
}

void read_list(const std::string& page, const std::string& detail_block, const ListCell& cell,
               TextArray& items) {
  take_list(block_of(page, detail_block, cell), cell, items);
}

void run_site(ItemPageContext& context, const WholesaleSite& site) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  item.title = between(page, site.title);
  if (site.title_deletes) item.title = replace_all(item.title, site.title_deletes, "");
  if (site.price.start) item.price = number_text(between(page, site.price));
  if (site.list_price.start) item.list_price = number_text(between(page, site.list_price));

  // Cut before the lists because cells flagged within_detail_block and the particular step read
  // from it. When the detail cell has no block start, this is the whole page.
  const std::string detail_block = block_of(page, {}, site.detail_images);
  // An empty detail block is passed here, so main images are always cut from the page.
  read_list(page, {}, site.main_images, item.main_images);
  take_list(detail_block, site.detail_images, item.detail_images);
  read_list(page, detail_block, site.colours, item.colours);
  read_list(page, detail_block, site.sizes, item.sizes);
  read_list(page, detail_block, site.attributes, item.attributes);
  // Runs after the cells, so it can add to or overwrite what they found, as sooxie_title does with
  // the title.
  if (site.particular) site.particular(context, detail_block);
  // Read after the particular step, so a title rewritten there is the one copied.
  item.item_code = site.item_code_is_title ? item.title : between(page, site.item_code);
  finish_site_item(item);
}

// Finds the tag after the product-price meta name, takes its content attribute value and reduces
// that to number text.
std::string go2_price(const std::string& page) {
  return number_text(text_between_v2(text_between_v2(page, "og:product:price", ">"), "content=\"", "\""));
}

// Drops both ASCII spaces and the full-width ideographic space.
std::string without_spaces(std::string text) { return replace_all(replace_all(text, " ", ""), "　", ""); }

// Cleans the title the table read: line breaks, tabs and one fixed label go, and the rest is made
// file-name safe.
void sooxie_title(ItemPageContext& context, const std::string&) {
  std::string title = context.item.title;
  strip_crlf(title);
  title = replace_all(replace_all(title, "\t", ""), "-详细信息", "");
  context.item.title = make_file_name_safe(title);
}

// Lists the parts of text separated by ";" into items; callers turn other separators into ";"
// first.
void split_into(std::string text, TextArray& items) { split_text_to_list(text, "", ";", items); }

// The five sites of the group share their markers but not their page layouts.
void bao66_blocks(ItemPageContext& context, const std::string&) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  const std::string& url = context.url;
  // The URL picks the layout: the bao66 domain, the xingfujie domain (tested only when not bao66),
  // or the layout shared by the rest of the group.
  const bool bao66 = has_text(url, source_host(SourceHost::Bao66Domain));
  const bool xingfujie = !bao66 && has_text(url, source_host(SourceHost::XingfujieDomain));

  std::string main;
  if (bao66) {
    main = text_between_v2(page, "\"img_slide", "下载记录</a>");
    // Falls back to a block ending at the next div when the first end marker is missing.
    if (main.empty()) main = text_between_v2(page, "\"img_slide", "<div class=");
  } else if (xingfujie) {
    main = text_between_v2(page, "<!-- img list -->", "下载记录</a>");
  } else {
    main = text_between_v2(page, "tb-selected", "下载记录</a>");
  }
  // Picture addresses are rewritten to one host form and to the 750 size, so each ends in
  // "_750x750.jpg" and the single marker pair below finds them.
  main = replace_all(replace_all(main, "http://img.", "http://img03."), "550x550", "750x750");
  // The options carry the same texts as the markers, so the items can again be whole picture
  // addresses.
  const ExtractOptions pictures{.suffix = "_750x750.jpg", .prefix = "http://"};
  extract_all_between(main, "http://", "_750x750.jpg", item.main_images, pictures);

  std::string detail;
  if (bao66) {
    detail = text_between_v2(page, "id=\"productmemo", "下载列表</div>");
    if (detail.empty()) detail = text_between_v2(page, "id=\"productmemo", "<script");
  } else {
    // The block normally ends at the download anchor. A page that carries the end-of-pictures
    // comment is cut there instead. A block without any picture address is cut again, this time
    // only up to the first closing div.
    detail = text_between_v2(page, "\"productmemo", "id=\"downl");
    if (has_text(page, "<!-- / 图片详情 -->")) {
      detail = text_between_v2(page, "\"productmemo", "<!-- / 图片详情 -->");
    } else if (!has_text(detail, "http://img")) {
      detail = text_between_v2(page, "\"productmemo", "</div>");
    }
  }
  detail = replace_all(detail, "http://img.", "http://img03.");
  extract_all_between(detail, "http://", "_750x750.jpg", item.detail_images, pictures);

  if (bao66) {
    // Commas become ";" so split_into can separate the colours.
    split_into(replace_all(text_between_v2(page, "颜色分类：", "</p>"), ",", ";"), item.colours);
  } else if (xingfujie) {
    split_into(text_between_v2(page, "颜色分类：<b>", "</b>"), item.colours);
    const std::string sizes = text_between_v2(page, "<li>尺码信息：", "</span>", {}, "</span>");
    split_into(text_between_v2(sizes, ">", "</span>"), item.sizes);
  } else {
    const std::string colours = text_between_v2(page, "<p class=\"bot\">颜色", "</p>");
    split_into(replace_all(text_between_v2(colours, ">", "</span>"), " ", ""), item.colours);
    const std::string sizes = text_between_v2(page, "<p class=\"bot b_size\">", "</p>");
    const int last = find_text_backwards(sizes, "尺码：");
    // Sizes are the text after the last size label; when the label is absent, nothing is added.
    if (last != -1) split_into(sizes.substr(static_cast<std::size_t>(last - 1) + 6), item.sizes);
  }

  std::string attributes;
  if (bao66) {
    attributes = text_between_v2(page, "\"propshowbox", "下载列表</div>");
  } else {
    attributes = text_between_v2(page, "\"propshowbox", "id=\"downl");
    // Same fallback as the detail block: with no picture address inside, the block is cut again up
    // to the first closing div.
    if (!has_text(attributes, "http://img")) attributes = text_between_v2(page, "\"propshowbox", "</div>");
  }
  // A fixed search label and every space are removed before the title attributes are taken.
  attributes = replace_all(replace_all(attributes, "点击搜索：", ""), " ", "");
  extract_all_between_nearest(attributes, "title=\"", "\"", item.attributes);
}

// The table has no title markers, so the title is set here: the page title is cut at whichever of
// the two site suffixes it contains. The colour swatches' original addresses become the SKU
// images.
void hznzcn_title_and_pictures(ItemPageContext& context, const std::string&) {
  ItemWorkingSet& item = context.item;
  const std::string title = text_between_v2(context.page, "<title>", "</title>", "<title>");
  item.title = has_text(title, "-货捕头") ? text_between_v2(title, "<title>", "-货捕头")
                                          : text_between_v2(title, "<title>", "-杭州女装网");
  const std::string colours = text_between_v2(context.page, ">选择颜色", ">选择尺码");
  extract_all_between_nearest(colours, "originaladdress='", "'>", item.sku_images);
}

// Colour swatch backgrounds become the SKU images. The 33x33 size is swapped for 750x and
// protocol-relative addresses are completed. Then each url(...) value is taken.
void zhe800_pictures(ItemPageContext& context, const std::string&) {
  std::string colours = text_between_v2(context.page, "<dl class=\"color clear\">", "</ul>");
  colours = complete_protocol_relative(replace_all(colours, "33x33.", "750x."));
  extract_all_between(colours, "url(", ")", context.item.sku_images);
}

// Main and detail images use nearest-start extraction. Attributes are cut from the detail block,
// and sooxie_title cleans the title afterwards.
const WholesaleSite kSooxie{
    .title = {"<title>", "</title>"},
    .price = {"￥</font><em>", "</em>"},
    .main_images = {.block = {"--缩图开始-->", "--缩图结束-->"}, .items = {"bimg='", "'"}, .near = true},
    .detail_images = {.block = {"商品详情</li>", "class=\"foot"},
                      .items = {"data-url=\"", "\""},
                      .near = true},
    .colours = {.block = {"<ul id=\"color\"", "</ul>"}, .items = {"\">", "</a>"}},
    .sizes = {.block = {"<ul id=\"size\"", "</ul>"}, .items = {"\">", "</a>"}},
    .attributes = {.block = {"id=\"attributes", "</ul>"},
                   .items = {"'>", "</li>"},
                   .within_detail_block = true},
    .item_code = {"货 号：</b><strong>", "</strong>"},
    .particular = sooxie_title,
};

// Only the title and price come from markers. bao66_blocks fills every list, and the item code
// copies the title.
const WholesaleSite kBao66{
    .title = {"title\" content=\"", "\""},
    .price = {"product:price\" content=\"", "\""},
    .item_code_is_title = true,
    .particular = bao66_blocks,
};

// The item code copies the title, and spaces are removed from the attribute block before its items
// are cut.
const WholesaleSite kMmgg{
    .title = {"<h1>", "</h1>"},
    .price = {"r_piceData\">￥", "\""},
    .main_images = {.block = {"class=\"box_input_img\"", "</ul>"}, .items = {"src=\"", "\""}, .near = true},
    .detail_images = {.block = {"\"prdouct_info prdouct_select", "down_info down_select"},
                      .items = {"data-url=\"", "\""},
                      .near = true},
    .colours = {.block = {"颜色分类：</div>", "</div>"}, .items = {"<span>", "</span>"}, .near = true},
    .sizes = {.block = {"尺码：</div>", "</div>"}, .items = {"<span>", "</span>"}, .near = true},
    .attributes = {.block = {"\"propsul", "</div>"},
                   .items = {"<li>", "</li>"},
                   .near = true,
                   .block_edits = {{" ", ""}}},
    .item_code_is_title = true,
};

// There are no title markers; hznzcn_title_and_pictures sets the title. Colour and size items lose
// their apostrophes through item_edit.
const WholesaleSite kHznzcn{
    .price = {"productShopPrice\">", "</label>"},
    .list_price = {"遭到厂家投诉\"><span>", "</span>"},
    .main_images = {.block = {"<div class=\"smallImg\">", "</div>"}, .items = {"id='", "'>"}, .near = true},
    .detail_images = {.block = {"detail rrng1_detail", "detail rrng2_detail"},
                      .items = {"original=\"", "\""},
                      .near = true},
    .colours = {.block = {">选择颜色", ">选择尺码"}, .items = {"this,", "')"}, .item_edit = {"'", ""}},
    .sizes = {.block = {">选择尺码", "件</li>"}, .items = {"this,", "')"}, .item_edit = {"'", ""}},
    .attributes = {.block = {"<div id='props'>", "</div>"},
                   .items = {"<span>", "</li>"},
                   .near = true,
                   .block_edits = {{"</span>", ""}},
                   .within_detail_block = true},
    .item_code = {"productCoodsNo\">", "</label>"},
    .particular = hznzcn_title_and_pictures,
};

const WholesaleSite kWbssfs{
    .title = {"<title>", "_我本时尚"},
    .price = {"<span class='jiage_font_1'>", "</span>"},
    .list_price = {"￥<span style=\"font-size:16px;\">", "</span>"},
    .main_images = {.block = {"左图开始-->", "左图结束-->"},
                    .items = {"<img src=\"upfile", "\""},
                    .prefix = "/upfile",
                    .prefix_after_site_host = true},
    .detail_images = {.block = {"proc_about_font_1", "</table>"},
                      .items = {"src=\"../", "\""},
                      .prefix = "/",
                      .prefix_after_site_host = true},
    .colours = {.items = {"name='yanse' value='", "'"}},
    .sizes = {.items = {"<td width=\"20%\" style=\"font-size:16px;\">", "</td>"}},
    .item_code = {"商品编号：&nbsp;", "<input"},
};

// Main-image addresses have "400x." turned into "750x." before extraction; zhe800_pictures adds
// the SKU images.
const WholesaleSite kZhe800{
    .title = {"<h1>", "</h1>"},
    .price = {"minprice=\"", "\""},
    .list_price = {"js_org_price\">&yen;<i>", "</i>"},
    .main_images = {.block = {"<li class='cur'>", "</ul>"},
                    .items = {"bigimage-data=\"", "\""},
                    .block_edits = {{"400x.", "750x."}}},
    .detail_images = {.block = {"js_detail_div\">", "shouhoubaoz red_tit"},
                      .items = {"data-original=\"", "\""}},
    .colours = {.block = {"<dl class=\"color clear\">", "</ul>"}, .items = {"title=\"", "\""}},
    .sizes = {.block = {"<dl class=\"size clear\">", "</ul>"}, .items = {"title=\"", "\""}},
    .attributes = {.block = {"商品参数</span>", "</ul>"}, .items = {"title=\"", "\""}},
    .particular = zhe800_pictures,
};

// There are no price markers, so parse_3e3e_page may set the price afterwards. Every "\">" is
// removed from the attribute block before items ending at an apostrophe are taken.
const WholesaleSite k3e3e{
    .title = {"<title>", "_生意网</title>"},
    .main_images = {.block = {"<ul class=\"small-img-list", "</ul>"},
                    .items = {"src=\"", "\""},
                    .near = true,
                    .block_edits = {{"_220", "_750"}}},
    .detail_images = {.block = {"<div class=\"product-details-content\">", "</div>"},
                      .items = {"src=\"", "\""},
                      .near = true},
    .colours = {.block = {"<span>颜色</span>", "</ul>"}, .items = {"<li>", "</li>"}, .near = true},
    .sizes = {.block = {"<span>身高</span>", "</ul>"}, .items = {"<li>", "</li>"}, .near = true},
    .attributes = {.block = {"<div class=\"details-item\">", "</div>"},
                   .items = {"title=\"", "'"},
                   .near = true,
                   .block_edits = {{"\">", ""}}},
    .title_deletes = "&amp;",
};

}  // namespace

// Reads the page by hand rather than through a table. The title is the page title up to its first
// "-", and it also serves as the item code.
void parse_go2_page(ItemPageContext& context) {
  ItemWorkingSet& item = context.item;
  const std::string& page = context.page;
  item.title = text_between_v2(page, "<title>", "-");
  item.item_code = item.title;

  // Thumbnail markers "_220" become "_750" before the sources are taken.
  const std::string main = replace_all(text_between_v2(page, "\"small-img-list", "</div>"), "_220", "_750");
  extract_all_between_nearest(main, "src=\"", "\"", item.main_images);

  TextArray entries;
  extract_all_between_nearest(text_between_v2(page, "<div class=\"details-item\">", "</div>"),
                              "<li class=", "</li>", entries);
  // Each entry yields its name followed by its value, both without spaces; an entry missing either
  // is skipped.
  for (const std::string& entry : entries) {
    const std::string name = without_spaces(text_between_v2(entry, "\">", "<a c"));
    const std::string value = without_spaces(text_between_v2(entry, "title=\"", "\""));
    if (!name.empty() && !value.empty()) item.attributes.push_back(name + value);
  }

  extract_all_between_nearest(text_between_v2(page, "\"properties-box", "</ul>"), "<li>", "</li>",
                              item.sizes);
  extract_all_between_nearest(text_between_v2(page, "\"properties-box-c", "</ul>"), "<li>", "</li>",
                              item.colours);
  item.price = go2_price(page);

  // Plain img sources are renamed to data-url, so pictures written either way are caught by one
  // marker.
  const std::string detail = replace_all(text_between_v2(page, "product-details-content", "\"download-box\""),
                                         "<img src=\"", "data-url=\"");
  extract_all_between_nearest(detail, "data-url=\"", "\"", item.detail_images);
  finish_site_item(item);
}

// Each parser is run_site over its own constant site table.
void parse_sooxie_page(ItemPageContext& context) { run_site(context, kSooxie); }
void parse_bao66_page(ItemPageContext& context) { run_site(context, kBao66); }
void parse_mmgg_page(ItemPageContext& context) { run_site(context, kMmgg); }
void parse_hznzcn_page(ItemPageContext& context) { run_site(context, kHznzcn); }
void parse_wbssfs_page(ItemPageContext& context) { run_site(context, kWbssfs); }
void parse_zhe800_page(ItemPageContext& context) { run_site(context, kZhe800); }

void parse_3e3e_page(ItemPageContext& context) {
  run_site(context, k3e3e);
  // When the item's found field reads "1" after run_site, the price is taken by go2_price from the
  // product-price meta tag.
  if (context.item.found == "1") context.item.price = go2_price(context.page);
}

}  // namespace lark
