// The result line of a published product, written here and read back here,
// so the texts in the records and the readers of goods ids never drift.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform_answers.h"
#include "store/publish_hold.h"

namespace lark {

// Auto-submit sends the goods for review; otherwise they are saved as an edit.
std::string goods_send_method(bool auto_submit);

// What the platform answered to a goods request.
struct GoodsSendReply {
  bool answered = false;  // any answer at all
  bool json = false;      // an answer the JSON reader took
  std::string goods_id = "0";
  std::string commit_id = "0";
  std::string error_message;
  std::int64_t error_code = 0;
  bool refused = false;  // the platform's own error answer: the goods were not made
  // Nothing of the request left (no connection, certificate refused) and
  // nothing came back: the platform never saw it, so no goods were made.
  bool never_sent = false;

  bool succeeded() const { return goods_id != "0" && commit_id != "0"; }
  // Neither the goods' ids nor a refusal came back from a request that went
  // out: the goods may exist all the same, so the product must not be sent
  // again until the seller looked.
  bool outcome_unknown() const { return !succeeded() && !refused && !never_sent; }
};
GoodsSendReply read_goods_send_reply(const CallAnswer& answer, bool auto_submit);

std::string publish_success_text(bool auto_submit, std::string_view goods_id, std::string_view shop_id,
                                 std::string_view commit_id);
// The platform's message and code for a refusal; for an unknown outcome a
// text that says what came back and ends in kCheckShopMark.
std::string publish_failure_text(const GoodsSendReply& reply);

// Whose request holds a product when a program of another computer sent it
// (the folder shared, or a copy brought in with its mark).
std::string held_elsewhere_text(const GoodsRequestMarkInfo& mark);

// What a later run shows for a held product it leaves alone.
inline constexpr std::string_view kHeldProductResult =
    "上次发布未得到平台应答，商品可能已创建，请到店铺后台核对；未创建时右键选择“核对后重新发布”";
// The same when a goods request for it is still out.
inline constexpr std::string_view kRequestOutElsewhereResult =
    "另一程序的发布请求仍在等待平台应答，本次未发出";
inline constexpr std::string_view kRequestOutHereResult = "本程序的发布请求仍在等待平台应答，本次未发出";
// What a run shows for a product another window or program changed while
// this run got it ready: its record keeps the other's result.
inline constexpr std::string_view kChangedElsewhereResult =
    "发布期间商品已被其他程序更改，本次未发出，请刷新后核对";
inline constexpr std::string_view kPublishedElsewhereResult = "发布期间商品已由其他程序发布，本次未发出";
// The seller saved it in this program's editor meanwhile.
inline constexpr std::string_view kSavedHereResult = "发布期间商品已在本程序中保存，本次未发出，请重新发布";
// The seller deleted it in this program's list meanwhile (删除选中).
inline constexpr std::string_view kDeletedHereResult = "发布期间商品已在本程序中删除，本次未发出";

// What a run shows for a product held when it comes to it (发布结果 as it is).
std::string held_product_result(std::string_view result);
// What the editor's box says when a 保存 kept the hold `result` tells: whose
// request holds the product, as held_product_result tells it on the rows.
std::string held_saved_message(std::string_view result);
// What a run shows for the product of `key` that it finds changed since it
// read it, now with this 发布状态, 发布结果 and saved time: who changed it,
// and whether it is held or published now.
std::string changed_product_result(std::string_view key, std::string_view status, std::string_view result,
                                   std::string_view saved_time);
// The popup entry of the publish list that lets a held product go out again.
inline constexpr std::string_view kReleaseHeldCaption = "核对后重新发布";
// The ids a success text carries; "" when it carries none.
std::string goods_id_of_result(std::string_view result_text);
std::string commit_id_of_result(std::string_view result_text);
// The shop a success text names; "" when it names none.
std::string shop_id_of_result(std::string_view result_text);

// The goods id and commit id of a list row's status, as the goods links use
// them: only a success text carries them, and each is a plain number of 1 to
// 20 digits or nothing, so that no other text ever reaches an address.
struct ResultLinkIds {
  std::string goods_id;   // between "商品ID：" and the next "，"
  std::string commit_id;  // after "编辑ID：" to the end
};
ResultLinkIds link_ids_of_result(std::string_view status_text);

}  // namespace lark
