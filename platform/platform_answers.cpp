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
    const std::string& why = transfer.text;
    return "平台应答跳转（" + std::to_string(redirect) + "）" +
           (why.empty() ? "，未跟随" : "，未能跟随：" + why);
  }
  const std::string& cause = transfer.cause;
  return "平台无应答（" + (cause.empty() ? std::string("网络错误或超时") : cause) + "）";
}

std::string unusable_answer_text(const CallAnswer& answer) {
  if (!answer.unsent_why.empty()) return answer.unsent_why;
  return answer.text.empty() ? no_answer_text(answer.result.transfer) : std::string(kUnreadableAnswer);
}

std::string refusal_words(std::string_view error_msg, std::string_view sub_msg) {
  if (!trim_blanks(error_msg).empty()) return std::string(error_msg);
  if (!trim_blanks(sub_msg).empty()) return std::string(sub_msg);
  return "平台拒绝，未说明原因";
}

std::string router_answer_failure(const CallAnswer& answer, std::string_view response, JsonDocument& reply) {
  if (!is_json_answer(answer.text, reply)) return unusable_answer_text(answer);
  // Asked first: reading a path that is not there adds it.
  if (reply.exists("error_response"))
    return refusal_words(reply.get_string("error_response.error_msg"),
                         reply.get_string("error_response.sub_msg"));
  if (reply.node_kind(response) != kJsonObject) return std::string(kUnreadableAnswer);
  return {};
}

}  // namespace lark
