// The hold on a product whose goods request went out without a usable answer:
// the goods may be in the shop already, so nothing sends the product again
// until the seller has looked in the shop and released it (核对后重新发布).
//
// The hold is recorded in 发布状态 (field 2) as kHeldStatus, beside the text
// that says why in 发布结果 (field 3). The publish worker writes it before a
// goods request leaves and replaces it with the result once the answer is
// read, so a run that dies on the way leaves the product held. Every other
// writer keeps both fields as they are. Files of older versions knew no such
// status: there a held product is status 2 with one of the texts below, and it
// reads as held all the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/product_fields.h"

namespace lark {

// The end of every text that leaves a product held, but for the mark below.
inline constexpr std::string_view kCheckShopMark = "商品可能已创建，请到店铺后台核对后再发布";
// 发布结果 while a goods request is on its way; it stays when the run dies
// before the answer is read. The mark goes on to name whose request it is
// (goods_request_mark), so that a release can tell a request some program
// still waits on from one whose sender is gone.
inline constexpr std::string_view kGoodsRequestOnItsWay =
    "发布请求已发出，未得到平台应答，商品可能已创建，请到店铺后台核对后再发布";

// The mark of a goods request sent by `owner` (a text without "）" or "，")
// at `sent_at` (the sender's local time, "YYYY-MM-DD hh:mm:ss").
std::string goods_request_mark(std::string_view owner, std::string_view sent_at = {});
// Whether 发布结果 is such a mark (of any owner, or of none).
bool is_goods_request_mark(std::string_view result);
// The owner the mark names; "" for any other text and for a mark naming none.
std::string goods_request_mark_owner(std::string_view result);

// What a mark tells of its request. Marks of older versions name no time,
// and the oldest no owner.
struct GoodsRequestMarkInfo {
  bool mark = false;    // 发布结果 is a goods-request mark at all
  std::string owner;    // "<host>/<pid>/<start>/<serial>", or ""
  std::string sent_at;  // when the mark was made, or ""
  // The mark came with a copy of the product (导出全部 → 导入数据): the
  // sender waits, if at all, on the original record, never on this one.
  bool copied = false;
};
GoodsRequestMarkInfo read_goods_request_mark(std::string_view result);
// 发布结果 as a list's status cell shows it: a mark without the program that
// sent it (a host and process numbers mean nothing to the seller).
std::string shown_product_result(std::string_view result);
// 发布结果 of a copy of a product: a mark says that its hold came with the copy.
std::string copied_product_result(std::string_view result);

// This program's own change of a product's record: the seller's 保存 in its
// editor, or 删除选中 in its list. A publish run that finds the product
// changed since it read it tells the seller's own change in this program
// from another's. Noted with the saved time the change stored and the
// 发布状态 and 发布结果 it left; found only while the record still holds them.
enum class ChangeHere { None, Saved, Deleted };
void note_changed_here(ChangeHere what, std::string_view key, std::string_view saved_time,
                       std::string_view status, std::string_view result);
ChangeHere changed_here(std::string_view key, std::string_view saved_time, std::string_view status,
                        std::string_view result);

// Whether a product with this 发布状态 and 发布结果 is held.
bool product_held(std::string_view status, std::string_view result);
// The same of a record's fields in field order (element 0 is field 1).
bool product_held(const std::vector<std::string>& fields);
// Whether a deleted product was held when it was deleted: deletion marks the
// status only and leaves the held text in 发布结果, and a copy of it that is
// brought back must stay held.
bool deleted_while_held(const std::vector<std::string>& fields);

}  // namespace lark
