/*
 * Turns each reported read of a hook that has not been installed into a non-fatal gtest failure,
 * naming the hook and how to quiet it.
 */
#include "tests/support/unset_hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/hooks.h"

namespace testsupport {

void fail_on_unset_hooks() {
  rt::testing::report_unset_hooks([](std::string_view name) {
    ADD_FAILURE() << "hook read before anyone installed it: " << std::string(name)
                  << " (install it in the test, or quiet it with rt::testing::QuietHooks)";
  });
}

}  // namespace testsupport
