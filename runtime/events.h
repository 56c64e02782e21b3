// The window thread's message pump, for waits and long loops that must keep
// windows alive. Safe to call on any thread: elsewhere it does nothing.
#pragma once

namespace rt {

// True on the thread that runs the windows (or when no window system is up yet
// and this is the process's first thread).
bool on_window_thread();

// Handles the pending events of the window thread; nothing on other threads.
void process_events();

// Waits `microseconds`, pumping events on the window thread and sleeping elsewhere.
void wait_pumping(long long microseconds);

}  // namespace rt
