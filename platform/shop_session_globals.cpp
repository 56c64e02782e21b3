#include "platform/shop_session_globals.h"

#include <utility>

#include "store/shop_store.h"

namespace lark {

std::string SharedText::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SharedText::set(std::string value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

std::string current_access_token() { return current_shop().token; }

SharedText TokenOwnerId;
SharedText TokenOwnerName;
SharedText SessionCheckedAt;
SharedText OAuthCode;
SharedText CategoryShopId;
SharedText WorkingShopId;
SharedText BackOfficeUserId;
SharedText CaptchaToken;

}  // namespace lark
