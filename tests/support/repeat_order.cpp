#include "tests/support/repeat_order.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testsupport {

void tell_how_to_repeat_the_order(const char* program) {
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (!GTEST_FLAG_GET(shuffle) || !run.Failed()) return;
  std::string again =
      std::string(program) + " --gtest_shuffle --gtest_random_seed=" + std::to_string(run.random_seed());
  // A filter the run had is kept, so that the order repeats as it was.
  const std::string filter = GTEST_FLAG_GET(filter);
  if (filter != "*") again += " '--gtest_filter=" + filter + "'";
  std::printf("This order again: %s\n", again.c_str());
  std::fflush(stdout);
}

}  // namespace testsupport
