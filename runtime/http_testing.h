// Test seams of the transfer loop: how long it waits for a socket when there
// is nothing to do, and how often such a wait ran out with nothing ready.
// Only tests and benchmarks call these.
#pragma once

#include <cstdint>

namespace rt::testing {

// The longest wait for socket activity in one round of a transfer (50 ms
// unless set); a transfer that never waits for its time-out is unaffected.
void set_http_poll_timeout(long ms);
// Waits, in every transfer of the process, that ran their whole time-out
// with nothing ready.
std::uint64_t http_poll_timeouts();

}  // namespace rt::testing
