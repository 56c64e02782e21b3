// The window system for benchmarks that run real windows: offscreen, in a
// fresh program folder of their own, with scripted dialogs so nothing waits
// for a click. Started once per process.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/forms.h"
#include "runtime/forms_testing.h"

namespace bench_windows {

inline void start() {
  static const bool started = [] {
    static std::string home = (std::filesystem::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (::mkdtemp(home.data())) ::setenv("LARKSPAN_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "larkspan-bench";
    static char* argv[] = {name, nullptr};
    rt::init_forms(argc, argv);
    rt::testing::script_dialogs(true);
    return true;
  }();
  (void)started;
}

}  // namespace bench_windows
