/*
 * Lists the goods of a Pinduoduo shop by paging the mobile API with http_request, using headers
 * and page URLs built from the configured API and mobile hosts. list_mall_goods_urls appends each
 * accepted page to one text and cuts goods ids from it only after the loop, turning each into a
 * mobile goods-page URL. Loading ends at a failed or non-list page, a repeated page, the API error
 * text, the last page asked for, an empty list, or a stop request from ShopLoadingStopFlag or the
 * running job.
 */
#include "collect/mall_goods_lister.h"

#include "collect/item_page_parser.h"
#include "collect/site_requests.h"
#include "collect/source_hosts.h"
#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "runtime/jobs.h"

namespace lark {

namespace {

std::string api_host() { return source_host(SourceHost::PinduoduoApiHost); }
std::string mobile_host() { return source_host(SourceHost::PinduoduoMobileHost); }

void show(const ProgressLabel& label, std::string_view text) {
  if (label) label(text);
}

// Both stop sources are checked, so either the window's button or a job stop ends the paging.
bool stop_asked() { return ShopLoadingStopFlag.load() == 1 || rt::job_stop_requested(); }

}  // namespace

std::string mall_goods_request_headers() {
  const std::string mobile = "https://" + mobile_host();
  return "Host: " + api_host() +
         "\r\n"
         "Connection: keep-alive\r\n"
         "Accept: application/json, text/javascript, */*; q=0.01\r\n"
         "Origin: " +
         mobile +
         "\r\n"
         "AccessToken: null\r\n"
         "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/45.0.2454.101 Safari/537.36\r\n"
         "Content-Type: application/x-www-form-urlencoded;charset=UTF-8\r\n"
         "Referer: " +
         mobile + "/\r\n";
}

std::string mall_goods_page_url(std::string_view shop_id, int page) {
  return "https://" + api_host() + "/v2/mall/" + url_encode(shop_id, true) +
         "/goods?page=" + std::to_string(page) + "&size=50&sort_type=PRIORITY";
}

std::string mobile_goods_page_prefix() { return "https://" + mobile_host() + "/goods.html?goods_id="; }

std::string list_mall_goods_urls(std::string_view shop_id, TextArray& urls, const ProgressLabel& label,
                                 int first_page, int last_page, std::string& last_page_text) {
  show(label, "正在加载商品，请等待...");
  urls.clear();
  // Page numbers below 1 start at page 1.
  int page = first_page > 0 ? first_page : 1;
  std::string collected;
  std::string page_text;
  std::string previous;
  bool first = true;
  std::string stopped_by;
  for (;;) {
    show(label, "正在加载第" + std::to_string(page) + "页，请等待...");
    const HttpResult fetched =
        http_request(mall_goods_page_url(shop_id, page), {.headers = mall_goods_request_headers()});
    page_text = fetched.body;
    // A page that did not come is no end of the shop's goods: the seller is told
    // where the list stops. The API's own error text is its answer.
    if (const std::string cause = page_fetch_failure(fetched);
        !cause.empty() && page_text.find(kMallApiErrorText) == std::string::npos) {
      // When a stop was asked the failed page is not reported, so the result stays empty.
      if (!stop_asked()) stopped_by = "第" + std::to_string(page) + "页获取失败（" + cause + "）";
      break;
    }
    // A page that came but holds no goods list and is not the API's error is reported as not an
    // item page.
    if (page_text.find(kMallApiErrorText) == std::string::npos && holds_no_goods_list(page_text)) {
      stopped_by = "第" + std::to_string(page) + "页获取失败（" + std::string(kNotAnItemPage) + "）";
      break;
    }
    // A server that ignores the page number would otherwise be read forever.
    if (!first && page_text == previous) break;
    first = false;
    collected += page_text;
    previous = page_text;
    // The error page is still collected before the loop ends, so its text reaches the id
    // extraction.
    if (page_text.find(kMallApiErrorText) != std::string::npos) break;
    if (last_page > 0 && page >= last_page) break;
    if (stop_asked()) break;
    ++page;
    // The page number is raised first, but this test is about the page just read: an empty
    // goods_list or no goods_id at all ends the list.
    if (page_text.find("\"goods_list\":[]") != std::string::npos ||
        page_text.find("goods_id") == std::string::npos)
      break;
  }
  // This is whichever page was fetched last, even one that failed, carried no list or repeated the
  // one before.
  last_page_text = page_text;
  show(label, "正在获取商品ID，请等待...");
  TextArray found;
  // Each id between "goods_id": and the next comma is prefixed, e.g. "goods_id":123, gives the
  // goods-page prefix followed by 123.
  extract_all_between(collected, "\"goods_id\":", ",", found, {.prefix = mobile_goods_page_prefix()});
  urls = std::move(found);
  show(label,
       (stopped_by.empty() ? "" : stopped_by + "，") + "共采集到" + std::to_string(urls.size()) + "个商品");
  return stopped_by;
}

}  // namespace lark
