// Reading a hook that nobody installed fails the running test, naming the
// hook (the test mains turn this on).
#pragma once

namespace testsupport {

void fail_on_unset_hooks();

}  // namespace testsupport
