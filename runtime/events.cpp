/*
 * Sends waits and calls to the window thread through hooks the window system installs. Without
 * hooks, once end_window_events has run, or while up() is false, waits only sleep and the
 * process's first thread counts as the window thread. Calls to run on the window thread use any
 * installed hooks even then, and run in place only when none are installed.
 */
#include "runtime/events.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/exit_events.h"

namespace rt {
namespace {

// Set during static initialization, so it records the thread that started the process.
const std::thread::id g_first_thread = std::this_thread::get_id();
std::atomic<const detail::WindowThreadHooks*> g_hooks{nullptr};
std::atomic<bool> g_events_ended{false};

const detail::WindowThreadHooks* window_system() {
  if (g_events_ended) return nullptr;
  const auto* hooks = g_hooks.load(std::memory_order_acquire);
  return hooks && hooks->up() ? hooks : nullptr;
}

}  // namespace

namespace detail {
void install_window_thread_hooks(const WindowThreadHooks* hooks) {
  // The release store pairs with the acquire loads, so a thread that sees the pointer also sees
  // the hooks it points to.
  g_hooks.store(hooks, std::memory_order_release);
}
}  // namespace detail

void end_window_events() { g_events_ended = true; }
bool window_events_ended() { return g_events_ended; }
// Exit handlers run in the reverse order of their registration, and a
// static's end is registered once it is made.
void end_window_events_at_exit() { std::atexit(end_window_events); }

bool on_window_thread() {
  if (const auto* hooks = window_system()) return hooks->is_window_thread();
  return std::this_thread::get_id() == g_first_thread;
}

void process_events() {
  if (const auto* hooks = window_system(); hooks && hooks->is_window_thread()) hooks->process_events(-1);
}

bool pumps_here() {
  const auto* hooks = window_system();
  return hooks && hooks->is_window_thread();
}

void wait_pumping(long long microseconds) {
  using clock = std::chrono::steady_clock;
  // A negative wait counts as zero.
  const auto until = clock::now() + std::chrono::microseconds(microseconds < 0 ? 0 : microseconds);
  const auto* hooks = window_system();
  if (!hooks || !hooks->is_window_thread()) {
    std::this_thread::sleep_until(until);
    return;
  }
  for (;;) {
    // Pumps in 5 ms slices and idles for at most 1000 µs, so the wait overshoots its deadline by
    // little.
    hooks->process_events(5);
    const auto now = clock::now();
    if (now >= until) break;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
    hooks->idle(std::min<long long>(left.count(), 1000));
  }
}

void wait_pumping_until(const std::function<bool()>& done) {
  while (!done()) {
    const auto* hooks = window_system();
    if (!hooks || !hooks->is_window_thread()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    hooks->process_events(5);
    // Checked again after pumping, so an event that satisfies done ends the wait without idling.
    if (done()) return;
    hooks->idle(1000);
  }
}

bool run_on_window_thread(const std::function<void()>& fn) {
  // Skips the ended and up checks and leaves the decision to run_blocking. Without hooks, fn runs
  // here and the result is true.
  if (const auto* hooks = g_hooks.load(std::memory_order_acquire)) return hooks->run_blocking(fn);
  fn();
  return true;
}

void post_to_window_thread(std::function<void()> fn) {
  if (const auto* hooks = g_hooks.load(std::memory_order_acquire)) {
    hooks->post(std::move(fn));
    return;
  }
  fn();
}

}  // namespace rt
