// A hard limit for a test whose fault is a hang (a thread locked against
// itself never comes back to a bounded wait): the test program ends with a
// failure when the guard's scope is not left in time, so CI fails instead of
// waiting for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/pump_until.h"

namespace testsupport {

class HangGuard {
 public:
  explicit HangGuard(std::string what,
                     std::chrono::seconds limit = std::chrono::seconds(60) * kCheckerSlowdown)
      : watcher_([this, what = std::move(what), limit] {
          std::unique_lock lock(mu_);
          if (cv_.wait_for(lock, limit, [this] { return left_; })) return;
          std::fprintf(stderr, "hung: %s did not end within %llds\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mu_);
      left_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool left_ = false;
  std::thread watcher_;
};

}  // namespace testsupport
