// The window thread's message pump, for waits and long loops that must keep
// windows alive, and calls carried to the window thread. Safe to call on any
// thread. Without a window system (tools, tests of the lower layers) there is
// nothing to pump and every call runs where it is made.
#pragma once

#include <functional>

namespace rt {

// True on the thread that runs the windows (or when no window system is up yet
// and this is the process's first thread).
bool on_window_thread();

// Handles the pending events of the window thread; nothing on other threads.
void process_events();

// Waits `microseconds`, pumping events on the window thread and sleeping
// elsewhere.
void wait_pumping(long long microseconds);

// Waits until `done` holds, pumping events on the window thread and sleeping
// elsewhere. It looks again at once when the
// window thread is handed a call: whatever makes `done` hold posts one
// (post_to_window_thread) for a wait that ends as soon as it does; else the
// wait looks each millisecond.
void wait_pumping_until(const std::function<bool()>& done);

// True when a wait on this thread pumps events: the window thread of a
// running window system.
bool pumps_here();

// Runs `fn` on the window thread and waits for it to return: at once on the
// window thread itself, queued behind earlier calls from a worker. False (and
// `fn` never runs) when the window system goes away first, so a worker never
// hangs on a program that is ending.
bool run_on_window_thread(const std::function<void()>& fn);

// Runs `fn` on the window thread without waiting (at once when already there);
// dropped once the window system has gone.
void post_to_window_thread(std::function<void()> fn);

namespace detail {
// What the window system lends this layer; installed once when it starts.
struct WindowThreadHooks {
  bool (*up)();                        // a window system exists
  bool (*is_window_thread)();          // only asked while it exists
  void (*process_events)(int max_ms);  // max_ms < 0: everything pending
  void (*post)(std::function<void()> fn);
  bool (*run_blocking)(const std::function<void()>& fn);
  // Sleeps up to `microseconds`, less when a worker hands the window thread a call.
  void (*idle)(long long microseconds);
};
void install_window_thread_hooks(const WindowThreadHooks* hooks);
}  // namespace detail

}  // namespace rt
