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
#include "runtime/guarded.h"

namespace rt {
namespace {

constexpr std::chrono::milliseconds kDefaultBound{5000};
std::atomic<long long> g_bound_ms{0};
std::function<void()> g_before_holder_look;  // tests only, set while no lock is awaited

// The longest wait for one holder at work, in bounds: a minute by default,
// well beyond the longest a day file's creation was seen to take on a
// crowded machine (19 s).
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

// The holder as the seller is told of it, with the program's name where
// the kernel tells it.
std::string holder_text(long pid) {
  std::string name = pid > 0 ? read_file("/proc/" + std::to_string(pid) + "/comm") : std::string();
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  if (pid <= 0) return "其它程序";
  return "其它程序（" + (name.empty() ? std::string() : name + "，") + "进程号 " + std::to_string(pid) + "）";
}

// A wait shorter than this says nothing: most turns are over at once.
constexpr auto kQuietWait = std::chrono::milliseconds(300);

Guarded<std::function<void(const std::string&)>> g_notice;
thread_local std::string t_gave_up_on;

// Says what a lasting wait waits for, once and again when the holder
// changes, and takes it back when the wait is over.
class WaitNotice {
 public:
  explicit WaitNotice(std::string_view what) : what_(what) {}
  ~WaitNotice() {
    if (said_) say({});
  }
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;
  void waiting(long pid, std::chrono::steady_clock::duration waited) {
    if (what_.empty() || waited < kQuietWait || (said_ && pid == said_pid_)) return;
    said_ = true;
    said_pid_ = pid;
    say("正在等待" + holder_text(pid) + "让出" + what_);
  }

 private:
  static void say(const std::string& text) {
    if (auto notice = g_notice.get()) notice(text);
  }
  std::string what_;
  bool said_ = false;
  long said_pid_ = 0;
};

}  // namespace

std::string last_lock_holder() { return t_gave_up_on; }

void set_lock_wait_notice(std::function<void(const std::string& text)> notice) {
  g_notice.set(std::move(notice));
}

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
bool lock_exclusive_bounded(int fd, std::string_view what) {
  t_gave_up_on.clear();
  if (fd < 0) return false;
  using clock = std::chrono::steady_clock;
  const auto began = clock::now();
  auto deadline = began + lock_wait_bound();
  auto holder_since = began;
  HolderMark mark;
  bool marked = false;
  WaitNotice notice(what);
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
      if (now.pid != mark.pid) {
        holder_since = clock::now();
      } else if (now == mark || clock::now() - holder_since >= kMostBounds * lock_wait_bound()) {
        t_gave_up_on = holder_text(now.pid);
        return false;
      }
      mark = now;
      deadline = clock::now() + lock_wait_bound();
    }
    notice.waiting(mark.pid, clock::now() - began);
    wait_pumping(kRetryUs);
  }
}

void testing::set_lock_wait_bound(std::chrono::milliseconds bound) { g_bound_ms = bound.count(); }
void testing::set_before_holder_look(std::function<void()> look) { g_before_holder_look = std::move(look); }

}  // namespace rt
