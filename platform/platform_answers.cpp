#include "platform/platform_answers.h"

#include "foundation/json_document.h"
#include "foundation/json_document_node.h"
#include "foundation/text_helpers.h"

namespace lark {

bool starts_as_json_object(std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && answer[first] == '{';
}

bool is_json_answer(std::string_view answer, JsonDocument& reply) {
  return starts_as_json_object(answer) && reply.parse(answer);
}

std::string no_answer_text(const rt::HttpOutcome& transfer) {
  // The platform that answered with a redirect did answer: what failed was the hop after it.
  if (const int redirect = transfer.redirect_status; redirect != 0) {
    const std::string& why = transfer.cause;
    return "平台应答跳转（" + std::to_string(redirect) + "）" +
           (why.empty() ? "，未跟随" : "，未能跟随：" + why);
  }
  return "平台无应答（" + (transfer.telling ? transfer.cause : std::string("网络错误或超时")) + "）";
}

std::string answer_failure(const CallAnswer& answer, const AnswerBody& body) {
  if (!answer.unsent_why.empty()) return answer.unsent_why;
  switch (body.shape) {
    case AnswerBody::Shape::Expected:
      return {};
    case AnswerBody::Shape::Refusal:
      return body.refusal.empty() ? refusal_words({}, {}) : body.refusal;
    case AnswerBody::Shape::NotRead:
    case AnswerBody::Shape::Other:
      break;
  }
  const HttpResult& result = answer.result;
  const rt::HttpOutcome& transfer = result.transfer;
  if (transfer.redirect_status != 0) return no_answer_text(transfer);
  // Told by what the transfer itself saw: a request the platform took and
  // redirected to a place that cannot be reached ends like one that found
  // no connection, and a proxy that refused the tunnel is no answer of the
  // platform's.
  const bool answered = result.status != 0 || !answer.text.empty();
  if (!answered && transfer.request_unsent) return "连接平台失败（" + transfer.cause + "）";
  if (!answered) return no_answer_text(transfer);
  // A gateway's error page or empty body says nothing the status does not.
  if (result.status >= 400) return "平台应答出错（" + http_status_cause(result.status) + "）";
  return std::string(kUnreadableAnswer);
}

std::string unusable_answer_text(const CallAnswer& answer) { return answer_failure(answer, {}); }

std::string refusal_words(std::string_view error_msg, std::string_view sub_msg) {
  const std::string kind = trim_blanks(error_msg), detail = trim_blanks(sub_msg);
  // error_msg often names only a kind of failure ("业务服务错误"); sub_msg
  // names what failed ("模板服务不可用"), which the seller needs as well.
  // When one already says the other ("参数错误" and "参数错误：商品标题过长"),
  // the longer says both, and once.
  // Found by characters: GB18030 bytes could match across two characters.
  if (!kind.empty() && !detail.empty()) {
    if (find_text(kind, detail) > 0) return std::string(error_msg);
    if (find_text(detail, kind) > 0) return std::string(sub_msg);
    return std::string(error_msg) + "（" + std::string(sub_msg) + "）";
  }
  if (!kind.empty()) return std::string(error_msg);
  if (!detail.empty()) return std::string(sub_msg);
  return "平台拒绝，未说明原因";
}

bool is_refusal_answer(JsonDocument& reply) { return reply.node_kind("error_response") == kJsonObject; }

std::optional<std::int64_t> answer_code(JsonDocument& reply, std::string_view code) {
  if (reply.node_kind(code) != kJsonInt64) return std::nullopt;
  return reply.get_int64(code);
}

AnswerBody router_answer_body(JsonDocument& reply, std::string_view response,
                              const std::function<bool(JsonDocument&)>& has) {
  if (is_refusal_answer(reply))
    return {AnswerBody::Shape::Refusal, refusal_words(reply.get_string("error_response.error_msg"),
                                                      reply.get_string("error_response.sub_msg"))};
  if (reply.node_kind(response) != kJsonObject || (has && !has(reply))) return {AnswerBody::Shape::Other, {}};
  return {AnswerBody::Shape::Expected, {}};
}

std::string router_answer_failure(const CallAnswer& answer, std::string_view response, JsonDocument& reply) {
  if (!is_json_answer(answer.text, reply)) return unusable_answer_text(answer);
  return answer_failure(answer, router_answer_body(reply, response));
}

}  // namespace lark
