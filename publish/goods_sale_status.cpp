/*
 * Puts one goods item on sale, takes it off sale, or deletes it. The mode is checked first: "3"
 * goes to a back-office delete post, and "1" or "2" go to the router's sale-status call. Each path
 * returns a code as text. The helper failed stores the reason in message and returns "0".
 */
#include "publish/goods_sale_status.h"
#include "publish/publish_result_text.h"

#include "foundation/json_document.h"
#include "platform/router_api.h"
#include "platform/shop_session_globals.h"
#include "publish/back_office_requests.h"
#include "publish/publish_job.h"
#include "store/shop_store.h"

namespace lark {
namespace {

constexpr std::string_view kDeletePath = "/plutus/api/plutus/bin/goods/delete";
std::string failed(std::string& message, std::string_view why) {
  message = why;
  return "0";
}

std::string change_sale_status(const std::string& goods_id, bool on_sale, std::string& message) {
  // goods_id has already passed valid_platform_id in the caller, so it is placed into the
  // parameters as it stands.
  const std::string params = "goods_id=" + goods_id + (on_sale ? "&is_onsale=1" : "&is_onsale=0");
  const CallAnswer answer = call_open_api("pdd.goods.sale.status.set", params);
  JsonDocument reply;
  const std::string why = router_answer_failure(answer, "goods_sale_status_set_response", reply);
  if (why.empty() && reply.get_bool("goods_sale_status_set_response.is_success"))
    return std::string(kBackOfficeSuccess);
  // If there is no refusal but no success either, the result is "0". The reason is the router's
  // failure text, or the generic refusal words when that text is empty.
  if (!is_refusal_answer(reply)) return failed(message, why.empty() ? refusal_words({}, {}) : why);
  message = why;
  // A refusal returns the platform's error_response.error_code as text.
  return std::to_string(reply.get_int64("error_response.error_code"));
}

std::string delete_goods(const std::string& goods_id, std::string& message) {
  const std::string shop_id = WorkingShopId.get();
  if (!valid_platform_id(shop_id)) return failed(message, "店铺ID错误");
  const std::string body = JsonBody()
                               .number("goods_id", goods_id)
                               .number("mall_id", shop_id)
                               .text("creator", current_shop().login_name)
                               .text("creator_id", BackOfficeUserId.get())
                               .str();
  const CallAnswer answer = back_office_post(kDeletePath, back_office_headers_a(), body);
  JsonDocument reply;
  const AnswerBody read = back_office_code_body(answer, reply);
  // Only a refusal or the expected shape carries an error_code to read. Any other answer gives "0"
  // with the transfer's failure reason.
  if (read.shape != AnswerBody::Shape::Refusal && read.shape != AnswerBody::Shape::Expected)
    return failed(message, answer_failure(answer, read));
  message = read.refusal;
  return std::to_string(reply.get_int64("error_code"));
}

}  // namespace

std::string set_goods_sale_status_or_delete(const std::string& goods_id, const std::string& mode,
                                            std::string& message) {
  // An unknown mode returns "0" and leaves message untouched.
  if (mode != "1" && mode != "2" && mode != "3") return "0";
  if (!valid_platform_id(goods_id)) return failed(message, "商品ID错误");
  if (mode == "3") return delete_goods(goods_id, message);
  return change_sale_status(goods_id, mode == "1", message);
}

}  // namespace lark
