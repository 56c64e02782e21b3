// The window system of the benchmarks that drive windows: offscreen, with a
// program folder of their own in the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/events.h"
#include "runtime/forms.h"

namespace bench_windows {

// Starts the window system once per process; `name` is the program's name.
inline void init(const char* name) {
  static const bool done = [name] {
    static std::string home = (std::filesystem::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (::mkdtemp(home.data())) ::setenv("LARKSPAN_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    rt::init_forms(argc, argv);
    return true;
  }();
  (void)done;
}

// Runs `work` on a worker while this (the window) thread keeps pumping.
template <class F>
void on_worker(F work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) rt::process_events();
  worker.join();
  rt::process_events();
}

}  // namespace bench_windows
