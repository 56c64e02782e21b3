#include "runtime/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "runtime/events.h"
#include "runtime/files.h"

namespace rt {
namespace {

constexpr std::chrono::milliseconds kDefaultBound{5000};
std::atomic<long long> g_bound_ms{0};
std::function<void()> g_before_holder_look;  // tests only, set while no lock is awaited

// The longest wait for one holder at work, in bounds: a minute by default.
// A day file's creation takes well under a second, but a crowded machine can
// stretch it many times over; a holder still at work after a minute is
// taken to be stuck rather than slow.
constexpr int kMostBounds = 12;

// Between two tries: short enough that a released lock is taken at once in
// human terms, long enough not to spin.
constexpr long long kRetryUs = 10000;

// The process holding an flock on the file `fd` is open on, from the
// kernel's list of locks ("1: FLOCK  ADVISORY  WRITE <pid> <maj>:<min>:<inode> 0 EOF";
// a waiter's line has "->" after the number); 0 when it cannot be told.
long flock_holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::istringstream locks(read_file("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (fields >> mode >> access >> pid >> where && where == file) return pid;
  }
  return 0;
}

// The CPU time a process has used so far, all its threads together, in
// nanoseconds; -1 when it cannot be read. The kernel's clock of the process
// is exact and counts every thread: a program's store work runs on a worker
// while its window thread only waits. The clock-tick count of /proc/<pid>/stat
// is the fallback; it moves in 10 ms steps, and a holder mostly waiting for
// its disk can go a whole bound without moving it.
long long cpu_time_ns(long pid) {
  clockid_t clock_id;
  timespec used{};
  if (::clock_getcpuclockid(static_cast<pid_t>(pid), &clock_id) == 0 && ::clock_gettime(clock_id, &used) == 0)
    return used.tv_sec * 1000000000LL + used.tv_nsec;
  // "pid (name) S ppid …": the name may hold spaces and parentheses; user
  // and system time are the 12th and 13th fields after it.
  const std::string line = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(line.substr(close_paren + 1));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  long long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  return (user + system) * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

// Who holds the lock and how much work it has done.
struct HolderMark {
  long pid = 0;
  long long cpu_ns = -1;
  bool operator==(const HolderMark&) const = default;
};

HolderMark holder_mark(int fd) {
  HolderMark mark{flock_holder(fd)};
  if (mark.pid > 0) mark.cpu_ns = cpu_time_ns(mark.pid);
  return mark;
}

}  // namespace

std::chrono::milliseconds lock_wait_bound() {
  const long long ms = g_bound_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kDefaultBound;
}

// The bound is for a holder that does nothing (stopped with Ctrl-Z, or stuck
// waiting for ever). A holder at work is waited for longer, as a slow machine
// needs: giving up on it would fail a save or a new product that was only
// queued behind it. So the bound starts again whenever the lock has changed
// hands or its holder has used CPU time, up to kMostBounds bounds for one
// holder: a program stuck with the lock while another of its threads still
// wakes now and then (a window's timers) uses CPU time too, and must not be
// waited for for ever. A holder that cannot be told (one in another
// namespace) is waited for up to the bound. A holder that let go between the
// last try and the look is no longer listed: that is the lock changing hands,
// and the next try takes it.
bool lock_exclusive_bounded(int fd) {
  if (fd < 0) return false;
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + lock_wait_bound();
  auto holder_since = clock::now();
  HolderMark mark;
  bool marked = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (!marked) {
      mark = holder_mark(fd);
      marked = true;
    }
    if (clock::now() >= deadline) {
      if (g_before_holder_look) g_before_holder_look();
      const HolderMark now = holder_mark(fd);
      if (now.pid != mark.pid)
        holder_since = clock::now();
      else if (now == mark || clock::now() - holder_since >= kMostBounds * lock_wait_bound())
        return false;
      mark = now;
      deadline = clock::now() + lock_wait_bound();
    }
    wait_pumping(kRetryUs);
  }
}

void testing::set_lock_wait_bound(std::chrono::milliseconds bound) { g_bound_ms = bound.count(); }
void testing::set_before_holder_look(std::function<void()> look) { g_before_holder_look = std::move(look); }

}  // namespace rt
