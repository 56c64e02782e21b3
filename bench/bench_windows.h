// Window benchmarks: the window system offscreen in a throw-away program
// folder, and work run on a worker while the window thread keeps pumping, as
// the program's jobs run.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/events.h"
#include "runtime/forms.h"

namespace bench_windows {

// Once per benchmark program, before its first window. Returns the program folder.
inline const std::string& start_offscreen(const char* program) {
  static std::string home = [program] {
    std::string made = (std::filesystem::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (::mkdtemp(made.data())) ::setenv("LARKSPAN_HOME", made.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static std::string name = program;
    static char* argv[] = {name.data(), nullptr};
    rt::init_forms(argc, argv);
    return made;
  }();
  return home;
}

// Shows `window` and lets it paint, as a seller has it in view: under the
// offscreen platform a shown window is painted like any other, so the work
// timed on it after this includes the repaint its changes ask for.
inline void show_painted(rt::Window& window) {
  window.show();
  rt::process_events();
}

// The window thread sleeps between events as the program's own loop does; a
// thread spinning on the pump would take the core the work runs on and charge
// its spin to the work.
// Returns the milliseconds the window thread took at the end for what the
// work left it, the repaint of a shown window among it.
template <class F>
double on_worker(F work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    rt::post_to_window_thread([] {});
  });
  rt::wait_pumping_until([&] { return done.load(); });
  worker.join();
  const auto began = std::chrono::steady_clock::now();
  rt::process_events();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace bench_windows
