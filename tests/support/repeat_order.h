// After a run in a shuffled order that failed, the command that runs the same
// order again, printed last, where the eye lands after a red run (the test
// mains print it).
#pragma once

namespace testsupport {

void tell_how_to_repeat_the_order(const char* program);

}  // namespace testsupport
