#include <gtest/gtest.h>

#include <stdlib.h>
#include <cstdio>

#include "runtime/browser.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "tests/support/child_routine.h"
#include "tests/support/http_environment.h"
#include "tests/support/repeat_order.h"
#include "tests/support/test_home.h"
#include "tests/support/unset_hooks.h"

// The main of test programs that use windows.
int main(int argc, char** argv) {
  testsupport::run_child_routine_if_named(argc, argv);
  // A test that aborts must still show the failures it printed before:
  // ctest reads a pipe, which would otherwise hold them in a full buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The browser engine runs as root in CI containers, without a GPU.
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::http_settings_from_environment();
  // Windows are real widgets on the offscreen platform; dialogs are answered
  // by the tests and the end command never ends the test process.
  rt::prepare_browser_engine();
  rt::init_forms(argc, argv);
  rt::testing::script_dialogs(true);
  testsupport::use_fresh_homes();
  testsupport::fail_on_unset_hooks();
  const int result = RUN_ALL_TESTS();
  testsupport::tell_how_to_repeat_the_order(argv[0]);
  rt::shutdown_forms();
  return result;
}
