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
// The whole-transfer limit of pages and JSON answers in milliseconds, so a
// test need not wait minutes for a dripping host; 0 restores the default.
void set_http_page_total_limit(long ms);

// Closes the connections that finished transfers keep for the next one, so
// a server that waits for its kept connections to end can stop at once.
void close_kept_connections();

// The limit above for one scope.
class PageTotalLimit {
 public:
  explicit PageTotalLimit(long ms) { set_http_page_total_limit(ms); }
  ~PageTotalLimit() { set_http_page_total_limit(0); }
  PageTotalLimit(const PageTotalLimit&) = delete;
  PageTotalLimit& operator=(const PageTotalLimit&) = delete;
};

}  // namespace rt::testing
