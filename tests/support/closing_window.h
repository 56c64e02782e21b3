// Runs a handler while its window closes, as a close does: it waits for the
// window's jobs, pumping, so timers, deliveries and late workers still run.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "tests/support/pump_until.h"

namespace testsupport {

// Starts closing `window` on the window thread and runs `handler` there once
// the window no longer counts as loaded; what it throws ("" for nothing).
inline std::string thrown_while_closing(rt::Window window, const std::function<void()>& handler) {
  std::string thrown = "not run";
  bool done = false;
  rt::post_to_window_thread([&] {
    window.destroy();
    pump_until([&] { return !window.loaded(); });
    try {
      handler();
      thrown.clear();
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    done = true;
  });
  if (!pump_until([&] { return done; })) return "never ran";
  return thrown;
}

}  // namespace testsupport
