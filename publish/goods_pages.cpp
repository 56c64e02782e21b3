/*
 * Reads the shop's goods from the router's goods list call, 100 a page, and appends each page's
 * ids, names and image addresses to three parallel arrays that stay aligned by index. Pages run
 * from the first page until the last page, an empty page, a failing answer, the job's stop request
 * or a failed pause. After the walk the keyword filter and then the reversal act on all three
 * arrays together. GoodsLoadingFlag is 1 from entry until the single exit, because every ending of
 * the loop is a break.
 */
#include "publish/goods_pages.h"
#include "publish/publish_result_text.h"

#include <algorithm>

#include "foundation/json_document.h"
#include "platform/router_api.h"
#include "publish/publish_job.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

// Given to rt::job_pause between two page requests; a false result from the pause ends the walk
// like a stop.
constexpr long long kPagePauseUs = 100000;

// Filters all three arrays by the same index so they stay parallel, for example names {"red
// cup","blue pen"} with keyword "cup" keep only entry 0 in each array; arrays of unequal length
// are logged and left untouched.
void keep_matching(TextArray& ids, TextArray& names, TextArray& images, const LogBox& log,
                   std::string_view keyword) {
  if (ids.size() != names.size() || ids.size() != images.size()) {
    append_log_line(log, "商品加载出错...");
    return;
  }
  TextArray kept_ids, kept_names, kept_images;
  const std::size_t n = ids.size();
  for (std::size_t i = 0; i < n; ++i) {
    append_log_line(log,
                    "按关键词过滤:" + std::to_string(i + 1) + "/" + std::to_string(n) + "商品，请等待...");
    // A plain byte substring test, so an empty keyword matches at position 0 and keeps every item.
    if (names[i].find(keyword) == std::string::npos) continue;
    kept_ids.push_back(std::move(ids[i]));
    kept_names.push_back(std::move(names[i]));
    kept_images.push_back(std::move(images[i]));
  }
  ids = std::move(kept_ids);
  names = std::move(kept_names);
  images = std::move(kept_images);
}

}  // namespace

std::string fetch_shop_goods_pages(std::string_view state, TextArray& ids, TextArray& names,
                                   TextArray& images, const LogBox& log, int first_page, int last_page,
                                   int filter, std::string_view keyword, std::string& error_message) {
  GoodsLoadingFlag = 1;
  std::string code;
  // Below 1 the start becomes 1, and since the end checks come after the fetch, at least one page
  // is always requested even when last_page is below the start.
  for (int page = std::max(first_page, 1);; ++page) {
    append_log_line(log, "正在加载第" + std::to_string(page) + "页商品，请等待...");
    const CallAnswer answer =
        call_open_api("pdd.goods.list.get",
                      "is_onsale=" + std::string(state) + "&page_size=100&page=" + std::to_string(page));
    JsonDocument reply;
    // A page that is no list (none came, a refusal, JSON of another shape) ends
    // the reading with its cause; the seller keeps what the earlier pages gave.
    const std::string why = router_answer_failure(answer, "goods_list_get_response", reply);
    // Taken before the failure check, so a refused page's error code is the one returned; each
    // later successful page resets it to "0".
    code = is_refusal_answer(reply) ? std::to_string(reply.get_int64("error_response.error_code")) : "0";
    if (!why.empty()) {
      error_message = why;
      break;
    }
    // The page's goods are appended before any end check, so a page that arrives together with a
    // stop request is still kept.
    const int n = reply.member_count("goods_list_get_response.goods_list");
    for (int j = 0; j < n; ++j) {
      const std::string item = "goods_list_get_response.goods_list[" + std::to_string(j) + "]";
      ids.push_back(std::to_string(reply.get_int64(item + ".goods_id")));
      names.push_back(reply.get_string(item + ".goods_name"));
      images.push_back(reply.get_string(item + ".image_url"));
    }
    // For pages 1 to 3 with full answers, the walk breaks after page 3; a page with zero goods
    // ends it earlier.
    if (rt::job_stop_requested() || page >= last_page || n <= 0) break;
    if (!rt::job_pause(kPagePauseUs)) break;
  }
  // Filtering happens before the reversal, and all three arrays are reversed, so index i still
  // names one goods item in each array.
  if (filter == 1) keep_matching(ids, names, images, log, keyword);
  reverse_text_array(ids);
  reverse_text_array(names);
  reverse_text_array(images);
  GoodsLoadingFlag = 0;
  return code;
}

void reverse_text_array(TextArray& items) { std::reverse(items.begin(), items.end()); }

}  // namespace lark
