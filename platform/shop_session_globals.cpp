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

bool job_scope_active() { return static_cast<bool>(current_stop_check); }

}  // namespace lark
