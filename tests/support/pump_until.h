// Bounded waits for tests: a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>

#include "runtime/events.h"

namespace testsupport {

// How many times slower a checker build runs the same work: bounded waits
// stretch by it, so a checker run on a busy machine fails only on a fault.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kCheckerSlowdown = 4;
#else
inline constexpr int kCheckerSlowdown = 1;
#endif

// Pumps the window thread (sleeps elsewhere) until `done` holds or `timeout`
// has passed; returns what `done` says last, so `ASSERT_TRUE(pump_until(…))`
// reports a wait that never ended.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10) * kCheckerSlowdown) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    rt::wait_pumping(1000);
  }
  return true;
}

}  // namespace testsupport
