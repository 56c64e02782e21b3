#include "store/publish_hold.h"

#include "store/local_store.h"
#include "store/product_record.h"

namespace lark {

bool product_held(std::string_view status, std::string_view result) {
  const long long state = text_to_int64(status);
  if (state == kHeldStatus) return true;
  // How older versions wrote the same cases.
  constexpr std::string_view kOlderNoAnswer = "平台无应答（网络错误或超时），错误代码：0";
  constexpr std::string_view kOlderUnreadable = "平台应答无法识别，错误代码：0";
  return state == 2 &&
         (result.ends_with(kCheckShopMark) || result == kOlderNoAnswer || result == kOlderUnreadable);
}

bool product_held(const std::vector<std::string>& fields) {
  if (fields.size() < static_cast<std::size_t>(kProductResultField)) return false;
  return product_held(fields[kProductStatusField - 1], fields[kProductResultField - 1]);
}

}  // namespace lark
