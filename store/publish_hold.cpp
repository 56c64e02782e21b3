#include "store/publish_hold.h"

#include "store/local_store.h"
#include "store/product_record.h"

namespace lark {

namespace {

constexpr std::string_view kOwnerOpen = "（发出程序：";
constexpr std::string_view kOwnerClose = "）";

// A 发布结果 that leaves its product held, whatever the status beside it.
bool held_result(std::string_view result) {
  // How older versions wrote the same cases.
  constexpr std::string_view kOlderNoAnswer = "平台无应答（网络错误或超时），错误代码：0";
  constexpr std::string_view kOlderUnreadable = "平台应答无法识别，错误代码：0";
  return result.ends_with(kCheckShopMark) || is_goods_request_mark(result) || result == kOlderNoAnswer ||
         result == kOlderUnreadable;
}

}  // namespace

std::string goods_request_mark(std::string_view owner) {
  return std::string(kGoodsRequestOnItsWay) + std::string(kOwnerOpen) + std::string(owner) +
         std::string(kOwnerClose);
}

bool is_goods_request_mark(std::string_view result) { return result.starts_with(kGoodsRequestOnItsWay); }

std::string goods_request_mark_owner(std::string_view result) {
  if (!is_goods_request_mark(result)) return {};
  const std::string_view rest = result.substr(kGoodsRequestOnItsWay.size());
  if (!rest.starts_with(kOwnerOpen) || !rest.ends_with(kOwnerClose)) return {};
  return std::string(rest.substr(kOwnerOpen.size(), rest.size() - kOwnerOpen.size() - kOwnerClose.size()));
}

bool product_held(std::string_view status, std::string_view result) {
  const long long state = text_to_int64(status);
  return state == kHeldStatus || (state == 2 && held_result(result));
}

bool product_held(const std::vector<std::string>& fields) {
  if (fields.size() < static_cast<std::size_t>(kProductResultField)) return false;
  return product_held(fields[kProductStatusField - 1], fields[kProductResultField - 1]);
}

bool deleted_while_held(const std::vector<std::string>& fields) {
  if (fields.size() < static_cast<std::size_t>(kProductResultField)) return false;
  return text_to_int64(fields[kProductStatusField - 1]) == text_to_int64(kDeletedStatus) &&
         held_result(fields[kProductResultField - 1]);
}

}  // namespace lark
