// What the platform or its back office answers reaches the readers as any
// bytes with any status, or with no answer at all. Each reader tells every
// answer it cannot use with words, never with nothing, and an answer that
// is no JSON object reads the same in every reader. The first byte picks
// the status and how the transfer ended, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json_document.h"
#include "foundation/json_document_node.h"
#include "platform/platform_answers.h"
#include "publish/back_office_requests.h"
#include "publish/goods_image_upload.h"
#include "publish/publish_result_text.h"

using namespace lark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr int kStatuses[] = {200, 201, 204, 302, 400, 403, 404, 429, 500, 502, 503, 504};
  CallAnswer answer;
  answer.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  rt::HttpOutcome& transfer = answer.result.transfer;
  switch (data[0] >> 4) {
    case 0:
      transfer = {rt::HttpFailure::CouldNotConnect, "无法连接服务器", true, true, 0};
      answer.text.clear();
      break;
    case 1:
      transfer = {rt::HttpFailure::NoAnswerInTime, "等待应答超时", true, false, 0};
      answer.text.clear();
      break;
    case 2:
      transfer = {rt::HttpFailure::Broken, "连接中断", false, false, 0};
      answer.text.clear();
      break;
    case 3:
      transfer = {rt::HttpFailure::None, "", false, false, 302};
      answer.result.status = 302;
      break;
    default:
      answer.result.status = kStatuses[(data[0] & 15) % std::size(kStatuses)];
      break;
  }

  std::string told[5];
  JsonDocument router_reply;
  told[0] = router_answer_failure(answer, "goods_cats_get_response", router_reply);
  std::string url;
  told[1] = read_image_upload_answer(answer, url);
  if (told[1].empty() == url.empty()) __builtin_trap();
  const GoodsSendReply goods = read_goods_send_reply(answer, data[0] & 1);
  told[2] = goods.succeeded() ? std::string() : goods.error_message;
  const std::string row = goods.succeeded() ? std::string() : publish_failure_text(goods);
  if (!goods.succeeded() && (row.empty() || !row.starts_with(told[2]))) __builtin_trap();
  JsonDocument goods_list;
  const AnswerBody list_body = back_office_goods_body(answer, goods_list);
  told[3] = answer_failure(answer, list_body);
  JsonDocument coded;
  const AnswerBody draft_body = back_office_code_body(answer, coded);
  told[4] = answer_failure(answer, draft_body);

  // Only the shape a reader asked for is told with nothing.
  if (told[0].empty() && router_reply.node_kind("goods_cats_get_response") != kJsonObject) __builtin_trap();
  if (told[3].empty() != (list_body.shape == AnswerBody::Shape::Expected)) __builtin_trap();
  if (told[4].empty() != (draft_body.shape == AnswerBody::Shape::Expected)) __builtin_trap();
  if (!starts_as_json_object(answer.text))
    for (const std::string& words : told)
      if (words != told[0] || words.empty()) __builtin_trap();
  return 0;
}
