#include "runtime/file_lock.h"

#include <sys/file.h>

#include <atomic>
#include <cerrno>

#include "runtime/events.h"

namespace rt {
namespace {

constexpr std::chrono::milliseconds kDefaultBound{5000};
std::atomic<long long> g_bound_ms{0};

// Between two tries: short enough that a released lock is taken at once in
// human terms, long enough not to spin.
constexpr long long kRetryUs = 10000;

}  // namespace

std::chrono::milliseconds lock_wait_bound() {
  const long long ms = g_bound_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kDefaultBound;
}

bool lock_exclusive_bounded(int fd) {
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + lock_wait_bound();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wait_pumping(kRetryUs);
  }
}

void testing::set_lock_wait_bound(std::chrono::milliseconds bound) { g_bound_ms = bound.count(); }

}  // namespace rt
