#include "publish/goods_sale_status.h"

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "platform/open_platform_settings.h"
#include "platform/router_api.h"
#include "platform/shop_session_globals.h"
#include "publish/publish_job.h"
#include "store/shop_store.h"

namespace lark {
namespace {

constexpr std::string_view kDeletePath = "/plutus/api/plutus/bin/goods/delete";
constexpr std::string_view kNoAnswer = "平台无应答（网络错误或超时）";
constexpr std::string_view kUnreadable = "平台应答无法识别";

// Ids go into a request as bare numbers, so only plain decimal ids of the
// platform's length are ever sent.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 20) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string failed(std::string& message, std::string_view why) {
  message = why;
  return "0";
}

std::string change_sale_status(const std::string& goods_id, bool on_sale, std::string& message) {
  const std::string params = "goods_id=" + goods_id + (on_sale ? "&is_onsale=1" : "&is_onsale=0");
  const std::string answer = call_open_api("pdd.goods.sale.status.set", params);
  if (answer.empty()) return failed(message, kNoAnswer);
  JsonDocument reply;
  if (!is_json_answer(answer, reply)) return failed(message, kUnreadable);
  if (reply.get_bool("goods_sale_status_set_response.is_success")) return std::string(kBackOfficeSuccess);
  message = reply.get_string("error_response.error_msg");
  return std::to_string(reply.get_int64("error_response.error_code"));
}

std::string quoted(std::string_view text) { return JsonDocument::new_string(text).to_text(); }

std::string delete_goods(const std::string& goods_id, std::string& message) {
  const std::string shop_id = WorkingShopId.get();
  if (!valid_id(shop_id)) return failed(message, "店铺ID错误");
  const CurrentShop shop = current_shop();
  // The two ids are checked digits and stand bare, as numbers; the texts are
  // escaped by the writer, and the whole body goes out as the UTF-8 it declares.
  const std::string body = "{\"goods_id\":" + goods_id + ",\"mall_id\":" + shop_id +
                           ",\"creator\":" + quoted(shop.login_name) +
                           ",\"creator_id\":" + quoted(BackOfficeUserId.get()) + "}";
  std::string headers = back_office_json_headers();
  std::string cookie = shop.cookie;
  // No redirects: the cookie is meant for the back office and nobody else.
  const std::string answer = web_request(back_office_origin() + std::string(kDeletePath), 1, {}, &headers,
                                         gbk_to_utf8(body), &cookie, 0, nullptr, 0, nullptr, true);
  if (answer.empty()) return failed(message, kNoAnswer);
  JsonDocument reply;
  if (!is_json_answer(utf8_to_ansi(answer), reply)) return failed(message, kUnreadable);
  message = reply.get_string("error_msg");
  return std::to_string(reply.get_int64("error_code"));
}

}  // namespace

std::string back_office_json_headers() {
  const std::string origin = back_office_origin();
  return "Host:" + back_office_host() +
         "\r\n"
         "Accept: application/json, text/javascript, */*; q=0.01\r\n"
         "Origin:" +
         origin +
         "\r\n"
         "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/55.0.2883.87 Safari/537.36\r\n"
         "Content-Type: application/json; charset=UTF-8\r\n"
         "Referer:" +
         origin + "/Pdd.html\r\n";
}

std::string set_goods_sale_status_or_delete(const std::string& goods_id, const std::string& mode,
                                            std::string& message) {
  if (mode != "1" && mode != "2" && mode != "3") return "0";
  if (!valid_id(goods_id)) return failed(message, "商品ID错误");
  if (mode == "3") return delete_goods(goods_id, message);
  return change_sale_status(goods_id, mode == "1", message);
}

}  // namespace lark
