#include "publish/publish_result_text.h"

#include "foundation/json_document.h"
#include "foundation/numbers.h"
#include "foundation/text_helpers.h"
#include "publish/back_office_requests.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_job.h"
#include "publish/publish_text_utils.h"
#include "runtime/http.h"
#include "store/product_editor.h"

namespace lark {

namespace {

constexpr std::string_view kGoodsIdMark = "，商品ID：";
constexpr std::string_view kShopIdMark = "，店铺ID：";
constexpr std::string_view kCommitIdMark = "，编辑ID：";
constexpr std::string_view kCheckHeldInShop = "，请到店铺后台核对；未创建时右键选择“核对后重新发布”";
constexpr std::string_view kCodeMark = "，错误代码：";
constexpr std::string_view kSubmittedText = "发布成功，已提交审核";
constexpr std::string_view kSavedText = "发布成功，已保存到编辑中";

std::string digits_after(std::string_view text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + mark.size());
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  return std::string(rest.substr(0, n));
}

}  // namespace

namespace {

// Whose request holds a product: one telling for the publish rows and the
// editor's box.
enum class HoldTold { Unanswered, OutHere, OutElsewhere, Elsewhere };

HoldTold hold_told(const GoodsRequestMarkInfo& mark) {
  if (mark.owner.empty()) return HoldTold::Unanswered;
  // A sender of this computer still waiting is told as such, also for a
  // copy of its product: 核对后重新发布 refuses to release either while it waits.
  switch (goods_request_sender(mark.owner)) {
    case GoodsRequestSender::ThisProgram:
      return HoldTold::OutHere;
    case GoodsRequestSender::Running:
      return HoldTold::OutElsewhere;
    case GoodsRequestSender::OtherComputer:
      // Nothing here knows whether that request failed or still waits.
      return HoldTold::Elsewhere;
    case GoodsRequestSender::Gone:
      break;
  }
  // A copy's hold came with it: what its sender knew of the request is no
  // answer this program waited for.
  return mark.copied ? HoldTold::Elsewhere : HoldTold::Unanswered;
}

// The answer a hold was written with ("平台应答跳转（302），未能跟随：…",
// "平台应答无法识别"); "" for a mark, an older text that names none, and a
// request that got no answer at all, which "未得到平台应答" tells truly.
std::string_view held_cause(std::string_view result) {
  const std::string tail = "，" + std::string(kCheckShopMark);
  if (is_goods_request_mark(result) || !result.ends_with(tail) || result.starts_with("平台无应答")) return {};
  return result.substr(0, result.size() - tail.size());
}

}  // namespace

std::string held_product_result(std::string_view result) {
  const GoodsRequestMarkInfo mark = read_goods_request_mark(result);
  switch (hold_told(mark)) {
    case HoldTold::OutHere:
      return std::string(kRequestOutHereResult);
    case HoldTold::OutElsewhere:
      return std::string(kRequestOutElsewhereResult);
    case HoldTold::Elsewhere:
      return held_elsewhere_text(mark) + std::string(kCheckHeldInShop);
    case HoldTold::Unanswered:
      break;
  }
  // The platform may have answered (a redirect not followed, an answer that
  // could not be read): the cause written then is told, not "no answer".
  if (const std::string_view cause = held_cause(result); !cause.empty())
    return "上次发布时" + std::string(cause) + "，商品可能已创建" + std::string(kCheckHeldInShop);
  return std::string(kHeldProductResult);
}

std::string held_saved_message(std::string_view result) {
  const GoodsRequestMarkInfo mark = read_goods_request_mark(result);
  switch (hold_told(mark)) {
    case HoldTold::OutHere:
      return "已保存。本程序的发布请求仍在等待平台应答，此商品暂缓，不会再次发布";
    case HoldTold::OutElsewhere:
      return "已保存。另一程序的发布请求仍在等待平台应答，此商品暂缓，不会再次发布";
    case HoldTold::Elsewhere:
      return "已保存。" + held_elsewhere_text(mark) +
             "，不会再次发布：请到店铺后台核对，未创建时在发布窗口右键选择“核对后重新发布”";
    case HoldTold::Unanswered:
      break;
  }
  if (const std::string_view cause = held_cause(result); !cause.empty())
    return "已保存。此商品上次发布时" + std::string(cause) +
           "，仍等待核对，不会再次发布：请到店铺后台核对，未创建时在发布窗口右键选择“核对后重新发布”";
  return std::string(kHeldSavedMessage);
}

std::string held_elsewhere_text(const GoodsRequestMarkInfo& mark) {
  const std::string host = goods_request_host(mark.owner);
  std::string text = mark.copied ? "这个商品来自导入的数据副本，其发布请求由电脑“" + host + "”上的程序"
                                 : "这个商品的发布请求由另一台电脑“" + host + "”上的程序";
  text += mark.sent_at.empty() ? std::string("发出（发出时间未记录）") : "于 " + mark.sent_at + " 发出";
  return text + "，本程序无法得知平台是否已创建商品";
}

std::string changed_product_result(std::string_view key, std::string_view status, std::string_view result,
                                   std::string_view saved_time) {
  if (product_held(status, result)) return held_product_result(result);
  switch (changed_here(key, saved_time, status, result)) {
    case ChangeHere::Saved:
      return std::string(kSavedHereResult);
    case ChangeHere::Deleted:
      return std::string(kDeletedHereResult);
    case ChangeHere::None:
      break;
  }
  if (text_to_integer(status) == kPublishedStatus) return std::string(kPublishedElsewhereResult);
  return std::string(kChangedElsewhereResult);
}

std::string goods_send_method(bool auto_submit) {
  return auto_submit ? "pdd.goods.add" : "pdd.goods.edit.goods.commit";
}

GoodsSendReply read_goods_send_reply(const CallAnswer& answer, bool auto_submit) {
  GoodsSendReply reply;
  reply.answered = !answer.text.empty() || answer.result.status != 0;
  reply.never_sent = !reply.answered && answer.result.transfer.request_unsent;
  JsonDocument doc;
  reply.json = is_json_answer(answer.text, doc);
  const std::string member = auto_submit ? "goods_add_response" : "goods_update_response";
  const AnswerBody body = reply.json ? router_answer_body(doc, member) : AnswerBody{};
  reply.refused = body.shape == AnswerBody::Shape::Refusal;
  if (body.shape != AnswerBody::Shape::Expected) reply.error_message = answer_failure(answer, body);
  if (!reply.json) return reply;
  reply.goods_id = std::to_string(doc.get_int64(member + ".goods_id"));
  reply.commit_id = std::to_string(doc.get_int64(member + ".goods_commit_id"));
  reply.error_code = doc.get_int64("error_response.error_code");
  // The method's response without the goods' ids under an error status says
  // no more than the status, as any other body that status does not explain.
  if (!reply.succeeded() && body.shape == AnswerBody::Shape::Expected && answer.result.status >= 400)
    reply.error_message = answer_failure(answer, {AnswerBody::Shape::Other, {}});
  return reply;
}

std::string publish_success_text(bool auto_submit, std::string_view goods_id, std::string_view shop_id,
                                 std::string_view commit_id) {
  std::string text(auto_submit ? kSubmittedText : kSavedText);
  text.append(kGoodsIdMark).append(goods_id);
  text.append(kShopIdMark).append(shop_id);
  text.append(kCommitIdMark).append(commit_id);
  return text;
}

std::string publish_failure_text(const GoodsSendReply& reply) {
  if (reply.never_sent) {
    // A cause that says the request did not leave is told once, as of the goods.
    std::string_view why = reply.error_message;
    for (std::string_view said : {std::string_view("请求未发出"), std::string_view("，")})
      if (why.ends_with(said)) why.remove_suffix(said.size());
    return std::string(why) + "，商品未发出";
  }
  if (reply.outcome_unknown()) {
    // The method's response without the goods' ids is the one shape the
    // answer's cause does not tell.
    const std::string what =
        reply.error_message.empty() ? std::string("平台应答不完整") : reply.error_message;
    return what + "，" + std::string(kCheckShopMark);
  }
  return reply.error_message + std::string(kCodeMark) + std::to_string(reply.error_code);
}

std::string goods_id_of_result(std::string_view result_text) {
  return digits_after(result_text, kGoodsIdMark);
}
std::string commit_id_of_result(std::string_view result_text) {
  return digits_after(result_text, kCommitIdMark);
}
std::string shop_id_of_result(std::string_view result_text) { return digits_after(result_text, kShopIdMark); }

ResultLinkIds link_ids_of_result(std::string_view status_text) {
  ResultLinkIds ids;
  if (!status_text.starts_with(kSubmittedText) && !status_text.starts_with(kSavedText)) return ids;
  const std::string goods = text_between(status_text, "商品ID：", "，");
  const std::string commit = text_between(std::string(status_text) + "brd", "编辑ID：", "brd");
  if (valid_platform_id(goods)) ids.goods_id = goods;
  if (valid_platform_id(commit)) ids.commit_id = commit;
  return ids;
}

}  // namespace lark
