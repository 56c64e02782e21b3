// What a test that ran the start window leaves behind, cleared in one step.
#pragma once

#include "foundation/vendor_service.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "shell/main_window.h"
#include "shell/start_window.h"

namespace testsupport {

// Closes the start and main windows, and forgets the executable folder, the
// version fields and the window system's records.
inline void end_start_up_run() {
  if (auto w = lark::main_window(); w.loaded()) w.destroy();
  if (auto w = lark::start_window(); w.loaded()) w.destroy();
  rt::wait_pumping(1000);
  rt::testing::set_executable_folder("");
  lark::set_version_info({});
  rt::testing::reset();
}

}  // namespace testsupport
