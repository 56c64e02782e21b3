#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/child_routine.h"
#include "tests/support/http_environment.h"
#include "tests/support/repeat_order.h"
#include "tests/support/test_home.h"
#include "tests/support/unset_hooks.h"

// The main of test programs below the window system: no window library is
// linked, so nothing there can come to depend on one.
int main(int argc, char** argv) {
  testsupport::run_child_routine_if_named(argc, argv);
  // A test that aborts must still show the failures it printed before:
  // ctest reads a pipe, which would otherwise hold them in a full buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::http_settings_from_environment();
  testsupport::use_fresh_homes();
  testsupport::fail_on_unset_hooks();
  const int result = RUN_ALL_TESTS();
  testsupport::tell_how_to_repeat_the_order(argv[0]);
  return result;
}
