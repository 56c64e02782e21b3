#include "collect/item_page_parser.h"

#include <charconv>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <vector>

#include "collect/alibaba_pages.h"
#include "collect/collector_text.h"
#include "collect/jd_juanpi_suning_pages.h"
#include "collect/mogujie_pages.h"
#include "collect/pinduoduo_weidian_pages.h"
#include "collect/site_branch_support.h"
#include "collect/sku_rows.h"
#include "collect/source_hosts.h"
#include "collect/taobao_pages.h"
#include "collect/wholesale_pages.h"
#include "foundation/codings.h"
#include "foundation/json_document.h"
#include "foundation/json_document_node.h"
#include "images/image_pipeline.h"
#include "platform/platform_answers.h"
#include "runtime/http.h"
#include "store/sku_map.h"

namespace lark {

namespace {

struct SiteRow {
  std::vector<SourceHost> domains;     // the URL contains one of them
  std::vector<const char*> not_found;  // one of them in the page: no such item
  int site_number;
  SiteBranch branch;  // null while the site has no collector
  // The record comes from the site's goods API, not from the page: an empty
  // page says nothing about the item, the branch's own replies do.
  bool fed_by_api = false;
};

// Tested in this order; the first row whose domain the URL contains is the only one that runs.
const std::vector<SiteRow>& dispatch_table() {
  using H = SourceHost;
  static const std::vector<SiteRow> rows = {
      {{H::TaobaoDomain}, {"302 Found"}, 1, parse_taobao_page},
      {{H::MogujieDomain, H::MeilishuoDomain}, {"商品不存在"}, 2, parse_mogujie_page},
      {{H::Alibaba1688Domain}, {"302 Found"}, 3, parse_1688_page},
      {{H::TmallDomain, H::TmallPharmacyDomain, H::TmallHongKongDomain},
       {"您查看的商品找不到了"},
       4,
       parse_tmall_page},
      {{H::Go2Domain, H::TwoMmDomain}, {"<title>404", "common/404_z.png"}, 5, parse_go2_page},
      {{H::SooxieDomain}, {"您浏览的页面不存在"}, 6, parse_sooxie_page},
      {{H::Bao66Domain, H::XingfujieDomain, H::TwoTongDomain, H::K3Domain, H::Juyi5Domain},
       {"该商品不存在或已删除", "<title>错误 404"},
       7,
       parse_bao66_page},
      {{H::MmggDomain}, {"<title>页面找不到"}, 8, parse_mmgg_page},
      {{H::HznzcnDomain}, {"你访问的页面不存在"}, 9, parse_hznzcn_page},
      {{H::JdDomain}, {"<title>302 Found"}, 10, parse_jd_page},
      {{H::JuanpiDomain}, {"<title>302 Found"}, 11, parse_juanpi_page},
      {{H::SuningDomain}, {"您浏览的商品暂时无法显示"}, 12, parse_suning_page},
      {{H::WbssfsDomain}, {"<title>_我本时尚"}, 13, parse_wbssfs_page},
      {{H::Zhe800Domain}, {"您访问的页面不在地球"}, 14, parse_zhe800_page},
      {{H::PinduoduoMobileDomain}, {"您访问的页面不在地球"}, 15, parse_pinduoduo_page, true},
      {{H::ThreeE3eDomain}, {"<title>404-", "404_z.png"}, 16, parse_3e3e_page},
      {{H::WeidianDomain}, {}, 0, parse_weidian_page, true},
  };
  return rows;
}

bool contains(std::string_view text, std::string_view sought) {
  return !sought.empty() && find_text(text, sought) != -1;
}

const SiteRow* row_for(const std::string& url) {
  for (const SiteRow& row : dispatch_table()) {
    for (SourceHost domain : row.domains) {
      if (contains(url, source_host(domain))) return &row;
    }
  }
  return nullptr;
}

const char* const kPageUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.102 Safari/537.36\r\n";

// Fetch, encoding and escapes: the page as program text.
std::string fetch_page(const std::string& url, const std::string& headers, int use_cookies,
                       SiteCookieStore& cookies, HttpResult& result) {
  result = request_with_site_cookies(url, {.headers = headers}, use_cookies == 1 ? &cookies : nullptr);
  std::string page = result.body;
  if (page_charset_is_utf8(page) == 1) utf8_to_ansi_in_place(page);
  json_unescape_text(page);
  return page;
}

void write_field(TextArray& fields, const char* name, std::string value) {
  fields.push_back(std::string(name) + level_separator(1) + clean_cell_value(value));
}

void write_list(TextArray& fields, const char* name, const TextArray& list) {
  write_field(fields, name, join_list_to_text(list, level_separator(2)));
}

}  // namespace

double leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c < '0' || c > '9') {
      break;
    }
    number += c;
  }
  // from_chars reads the decimal point whatever the process locale says.
  if (!number.empty() && number.front() == '+') number.erase(0, 1);
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return value;
}

int leading_integer(std::string_view text) {
  const double value = leading_number(text);
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

std::string positive_amount_or_zero(const std::string& text) {
  return leading_number(text) <= 0.0000001 ? "0" : text;
}

int page_charset_is_utf8(const std::string& page) {
  const std::string head = text_between(page, "<head>", "</head>", {}, {}, true);
  for (const char* gb :
       {"<meta charset=\"gbk\"", "charset=gbk", "charset=gb2312", "<meta charset=\"gb2312\""}) {
    if (find_text(head, gb) != -1) return 0;
  }
  return 1;
}

namespace {

// Collected entries carry every part, the on-sale flag included; one that
// does not is no SKU to read.
bool complete_collected_entry(const TextArray& parts) {
  return parts.size() == static_cast<std::size_t>(kSkuPartOnSale);
}

// A verification or login page asks for a password.
bool asks_for_password(const std::string& page) {
  return contains(page, "type=\"password\"") || contains(page, "name=\"password\"") ||
         contains(page, "name=\"pwd\"");
}

}  // namespace

bool holds_no_item(const ItemWorkingSet& item, const std::string& page) {
  if (reads_no_text(item.title)) return true;
  // Sites that name the item after the page's <title> read a title from any
  // page, a login form's too: an item has a price or pictures, a login page
  // neither.
  bool priced = leading_number(item.price) > 0.0000001;
  const std::string fg3 = level_separator(3);
  for (const std::string& entry : item.sku_entries) {
    TextArray parts;
    split_text_to_list(entry, "", fg3, parts);
    priced = priced || (complete_collected_entry(parts) &&
                        (leading_number(parts[kSkuPartGroupPrice - 1]) > 0.0000001 ||
                         leading_number(parts[kSkuPartSinglePrice - 1]) > 0.0000001));
  }
  bool pictured = false;
  for (const TextArray* list : {&item.main_images, &item.detail_images, &item.sku_images}) {
    for (const std::string& picture : *list) pictured = pictured || !reads_missing(picture);
  }
  if (!priced && !pictured) return true;
  // A verification or login page asks for a password and offers nothing to
  // buy; an item page's own login box comes with a price and pictures.
  return asks_for_password(page) && !priced;
}

bool holds_no_goods_list(const std::string& page) {
  // Read by its shape: a key of that name holding anything but a list, or
  // quoted in some other page, is no list of goods.
  JsonDocument doc;
  return !is_json_answer(page, doc) || doc.node_kind("goods_list") != kJsonArray || asks_for_password(page);
}

std::string parse_item_page(std::string& url, std::string& record, int use_cookies, SiteCookieStore& cookies,
                            int skip_zero_stock, int id_as_item_code, int image_per_size,
                            std::chrono::steady_clock::time_point deadline) {
  ItemWorkingSet item;
  std::string fetch_failure;
  url = trim_blanks(url);
  item.item_url = url;
  item.detail_image_kind = "0";

  // An item fed by a goods API may ask it several times: all of it shares
  // the time of one page, so a host that drips or stalls holds it no longer.
  if (deadline == std::chrono::steady_clock::time_point{}) deadline = item_deadline_from_now();
  // The branches ask the site again with these lines, the first address as their Referer.
  std::string headers = with_usual_headers(kPageUserAgent, url);
  HttpResult fetched;
  std::string page = fetch_page(url, headers, use_cookies, cookies, fetched);

  const std::string item_host = source_host(SourceHost::TaobaoItemHost);
  if (contains(page, "-" + source_host(SourceHost::TmallDomain) + "天猫</title>") &&
      contains(url, item_host)) {
    url = replace_all(url, item_host, source_host(SourceHost::TmallDetailHost));
    item.item_url = url;
    page = fetch_page(url, headers, use_cookies, cookies, fetched);
  }

  const SiteRow* row = row_for(url);
  if (row && !row->fed_by_api && (page.empty() || !fetched.ok())) {
    // No page, no item; but a page that could not be fetched says nothing of
    // the item, so the seller is told why instead. A site that says it has
    // no such page has answered.
    item.found = "0";
    fetch_failure = page_fetch_failure(fetched);
  } else if (row && row->branch) {
    bool missing = false;
    for (const char* marker : row->not_found) missing = missing || contains(page, marker);
    if (missing) {
      item.found = "0";
    } else {
      item.site_number = row->site_number;
      item.found = "1";
      ItemPageContext context{url, page, headers, cookies, item};
      context.deadline = deadline;
      row->branch(context);
      fetch_failure = std::move(context.fetch_failure);
      // A login or verification page, or JSON of another shape, answers
      // with success but holds no item: failed with its cause, never a
      // blank product.
      if (item.found == "1" && fetch_failure.empty() && holds_no_item(item, page)) {
        item.found = "0";
        fetch_failure = std::string(kNotAnItemPage);
      }
    }
  }
  record = join_item_record(item, skip_zero_stock, id_as_item_code, image_per_size);
  return fetch_failure;
}

std::string join_item_record(ItemWorkingSet& item, int skip_zero_stock, int id_as_item_code,
                             int image_per_size) {
  const std::string fg3 = level_separator(3);
  if (item.sku_entries.empty()) {
    if (item.colours.empty()) item.colours.push_back("图片色");
    const std::string price = clean_cell_value(item.price);
    const std::string list_price = clean_cell_value(item.list_price);
    build_default_sku_rows(item.sku_entries, item.colours, item.sizes, item.sku_images, price, list_price);
  } else if (skip_zero_stock == 1) {
    TextArray kept;
    item.colours.clear();
    item.sizes.clear();
    item.sku_images.clear();
    for (const std::string& entry : item.sku_entries) {
      TextArray parts;
      split_text_to_list(entry, "", fg3, parts);
      if (!complete_collected_entry(parts) || leading_integer(parts[kSkuPartStock - 1]) == 0) continue;
      kept.push_back(entry);
      item.colours.push_back(parts[kSkuPartSpec1 - 1]);
      item.sizes.push_back(parts[kSkuPartSpec2 - 1]);
      item.sku_images.push_back(parts[kSkuPartImage - 1]);
    }
    item.sku_entries = kept;
  }

  if (image_per_size == 0) {
    item.colours.clear();
    item.sku_images.clear();
    for (const std::string& entry : item.sku_entries) {
      TextArray parts;
      split_text_to_list(entry, "", fg3, parts);
      if (!complete_collected_entry(parts) || find_text_in_array(item.colours, parts[kSkuPartSpec1 - 1]))
        continue;
      item.colours.push_back(parts[kSkuPartSpec1 - 1]);
      item.sku_images.push_back(parts[kSkuPartImage - 1]);
    }
  }

  if (id_as_item_code == 1 && !item.item_id.empty()) item.item_code = item.item_id;

  TextArray fields;
  write_field(fields, "商品网址", item.item_url);
  write_field(fields, "商品存在", item.found);
  write_field(fields, "商品标题", item.title);
  write_field(fields, "商品描述", item.description);
  write_field(fields, "商品货号", item.item_code);
  write_field(fields, "商品价格", item.price);
  write_field(fields, "商品原价", item.list_price);
  write_list(fields, "商品颜色", item.colours);
  write_list(fields, "商品尺码", item.sizes);
  write_list(fields, "商品skuMap", item.sku_entries);
  write_list(fields, "商品属性", item.attributes);
  write_list(fields, "商品主图", item.main_images);
  write_list(fields, "商品SKU图", item.sku_images);
  write_field(fields, "详情图类型", item.detail_image_kind);
  write_list(fields, "商品详情图", item.detail_images);
  write_list(fields, "商品介绍图", item.intro_images);
  write_list(fields, "商品穿着图", item.worn_images);
  write_list(fields, "商品整体图", item.overall_images);
  write_field(fields, "商品细节图", {});
  write_field(fields, "商品尺码图", {});
  write_field(fields, "商品尺码说明", item.size_note);
  write_field(fields, "商品尺码表", item.size_table);
  write_field(fields, "商品市场价", item.market_price);
  write_field(fields, "商品分类", item.category);
  write_field(fields, "有无区间价", item.range_price);
  write_field(fields, "平台编号", std::to_string(item.site_number));
  std::string record;
  for (const std::string& field : fields) record += (record.empty() ? "" : level_separator(0)) + field;
  return record;
}

}  // namespace lark
