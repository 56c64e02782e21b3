// Bounded waits for tests: a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>

#include "runtime/events.h"

namespace testsupport {

// Pumps the window thread (sleeps elsewhere) until `done` holds or `timeout`
// has passed; returns what `done` says last, so `ASSERT_TRUE(pump_until(…))`
// reports a wait that never ended.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    rt::wait_pumping(1000);
  }
  return true;
}

}  // namespace testsupport
