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

namespace {
thread_local std::function<bool()> current_stop_check;
}  // namespace

JobStopScope::JobStopScope(const std::atomic<int>& flag)
    : JobStopScope(std::function<bool()>([&flag] { return flag.load() != 0; })) {}

JobStopScope::JobStopScope(std::function<bool()> stopped) : previous_(std::move(current_stop_check)) {
  current_stop_check = std::move(stopped);
}

JobStopScope::~JobStopScope() { current_stop_check = std::move(previous_); }

bool job_stop_requested() { return current_stop_check && current_stop_check(); }

}  // namespace lark
