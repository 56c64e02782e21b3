#include "platform/shop_session_globals.h"

#include <utility>

namespace lark {

std::string SharedText::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SharedText::set(std::string value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

SharedText AccessToken;

}  // namespace lark
