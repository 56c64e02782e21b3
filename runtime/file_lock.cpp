#include "runtime/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/process.h"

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

// A file as the kernel's list of locks names it: "<maj>:<min>:<inode>".
std::string lock_list_name(const struct stat& st) {
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return file;
}

// The processes holding locks of `kind` on `file`, from the kernel's list of
// locks ("1: FLOCK  ADVISORY  WRITE <pid> <maj>:<min>:<inode> 0 EOF"; a
// waiter's line has "->" after the number). Byte-range (POSIX) locks of this
// process are left out: they are the shared lock the waiter itself keeps
// while it waits to write, not what it waits for. Empty when none can be
// told (a holder in another namespace).
std::vector<long> lock_holders(const std::string& file, std::string_view kind) {
  std::vector<long> pids;
  const long self = kind == "POSIX" ? ::getpid() : 0;
  std::istringstream locks(read_file("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, line_kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> line_kind) || line_kind != kind) continue;
    if (fields >> mode >> access >> pid >> where && where == file && pid > 0 && pid != self)
      pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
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
  const std::optional<ProcessStat> stat = process_stat(pid);
  return stat ? stat->cpu_ticks * (1000000000LL / ::sysconf(_SC_CLK_TCK)) : -1;
}

// Who holds the lock and how much work they have done together.
struct HolderMark {
  std::vector<long> pids;
  long long cpu_ns = -1;
  bool operator==(const HolderMark&) const = default;
  long first() const { return pids.empty() ? 0 : pids.front(); }
};

HolderMark holder_mark(const std::string& file, std::string_view kind) {
  HolderMark mark{lock_holders(file, kind)};
  for (long pid : mark.pids) {
    const long long used = cpu_time_ns(pid);
    if (used >= 0) mark.cpu_ns = (mark.cpu_ns < 0 ? 0 : mark.cpu_ns) + used;
  }
  return mark;
}

// The holder as the seller is told of it, with the program's name where
// the kernel tells it.
std::string holder_text(long pid) {
  if (pid <= 0) return "其它程序";
  const std::string name = process_name(pid);
  return "其它程序（" + (name.empty() ? std::string() : name + "，") + "进程号 " + std::to_string(pid) + "）";
}

// A wait shorter than this says nothing: most turns are over at once.
constexpr auto kQuietWait = std::chrono::milliseconds(300);

Guarded<std::function<void(const std::string&)>> g_notice;

// When the calling thread's call was made (QueuedLockCall); none outside one.
thread_local std::chrono::steady_clock::time_point t_call_made = std::chrono::steady_clock::time_point::max();

// The last wait that gave up on each lock, by the kernel's name of its file:
// the holders it gave up on, when, and the holder as the seller was told of it.
// A wait that gave up on holders doing nothing keeps what work they had done:
// once they have done more, the lock may have changed hands among them.
struct GaveUp {
  std::vector<long> pids;
  std::chrono::steady_clock::time_point at;
  std::string holder;
  std::optional<long long> idle_cpu_ns;
};
Guarded<std::map<std::string, GaveUp>> g_gave_up;

// The notices of the waits under way on every thread, the latest last.
// They share one place on screen: a wait that ends shows the latest of the
// others again, so that one still going on is not left unsaid.
using SaidNotices = std::vector<std::pair<const void*, std::string>>;
Guarded<SaidNotices> g_said;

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
  // An empty text takes this wait's notice back. Shown under the list's
  // lock, so that two threads' texts reach the screen in the list's order.
  void say(const std::string& text) {
    g_said.with([&](SaidNotices& said) {
      std::erase_if(said, [this](const auto& notice) { return notice.first == this; });
      if (!text.empty()) said.emplace_back(this, text);
      if (auto notice = g_notice.get()) notice(said.empty() ? std::string() : said.back().second);
    });
  }
  std::string what_;
  bool said_ = false;
  long said_pid_ = 0;
};

}  // namespace

std::string lock_gave_up_text(std::string_view what, std::string_view path, std::string_view holder) {
  return std::string(what) + "正被" + (holder.empty() ? std::string("其它程序") : std::string(holder)) +
         "占用，等待超时：" + std::string(path);
}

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
// hands or its holders have used CPU time, up to kMostBounds bounds for one
// set of holders: a program stuck with the lock while another of its threads
// still wakes now and then (a window's timers) uses CPU time too, and must
// not be waited for for ever. A holder that cannot be told (one in another
// namespace) is waited for up to the bound. A holder that let go between the
// last try and the look is no longer listed: that is the lock changing hands,
// and the next try takes it.
class HolderWait {
 public:
  HolderWait(std::string file, std::string_view kind, std::string_view what)
      : file_(std::move(file)), kind_(kind), notice_(what) {}
  // How the wait gave up, once go_on has said false: the holder, and
  // whether that was an earlier wait's answer.
  const LockOutcome& gave_up() const { return gave_up_; }
  // Between two tries that found the lock held: false once the wait ends.
  bool go_on() {
    using clock = std::chrono::steady_clock;
    if (!marked_) {
      mark_ = holder_mark(file_, kind_);
      marked_ = true;
    }
    if (std::optional<std::string> told = answered_already()) {
      gave_up_ = LockOutcome::gave_up(std::move(*told), true);
      return false;
    }
    if (clock::now() >= deadline_) {
      if (g_before_holder_look) g_before_holder_look();
      HolderMark now = holder_mark(file_, kind_);
      if (now.pids != mark_.pids) {
        holder_since_ = clock::now();
      } else if (const bool idle = now == mark_;
                 idle || clock::now() - holder_since_ >= kMostBounds * lock_wait_bound()) {
        gave_up_ = LockOutcome::gave_up(holder_text(now.first()), false);
        const std::optional<long long> idle_cpu = idle ? std::optional(now.cpu_ns) : std::nullopt;
        g_gave_up.with([&](auto& gave_up) {
          gave_up[file_] = {now.pids, clock::now(), gave_up_.gave_up_on, idle_cpu};
        });
        return false;
      }
      mark_ = std::move(now);
      deadline_ = clock::now() + lock_wait_bound();
    }
    notice_.waiting(mark_.first(), clock::now() - began_);
    return true;
  }

 private:
  // The answer of a wait that gave up on these same holders since this call
  // was made (or this wait began, outside a QueuedLockCall).
  std::optional<std::string> answered_already() const {
    const auto made = std::min(t_call_made, began_);
    return g_gave_up.with([&](const auto& gave_up) -> std::optional<std::string> {
      const auto it = gave_up.find(file_);
      if (it == gave_up.end() || it->second.at < made || it->second.pids != mark_.pids) return std::nullopt;
      // Holders stuck doing nothing that have worked since may be holding anew.
      if (it->second.idle_cpu_ns && *it->second.idle_cpu_ns != mark_.cpu_ns) return std::nullopt;
      return it->second.holder;
    });
  }

  std::string file_;
  std::string_view kind_;
  WaitNotice notice_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point deadline_ = began_ + lock_wait_bound();
  std::chrono::steady_clock::time_point holder_since_ = began_;
  HolderMark mark_;
  bool marked_ = false;
  LockOutcome gave_up_;
};

LockOutcome lock_exclusive_bounded(int fd, std::string_view what) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  HolderWait wait(lock_list_name(st), "FLOCK", what);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::taken();
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return {};
    if (!wait.go_on()) return wait.gave_up();
    wait_pumping(kRetryUs);
  }
}

// The engine's busy handler is asked only while the lock is refused: a wait
// lives from its first ask until over() or the wait gives up, and its end
// takes back what its notice said.
TableLockWait::TableLockWait() = default;
TableLockWait::~TableLockWait() = default;

bool TableLockWait::goes_on(const std::string& native_path, int tries) {
  if (tries == 0) {
    wait_.reset();
    gave_up_ = {};
    struct stat st {};
    if (::stat(native_path.c_str(), &st) != 0) return false;
    wait_ = std::make_unique<HolderWait>(lock_list_name(st), "POSIX",
                                         "数据文件：" + from_native_path(native_path));
  }
  if (!wait_) return false;
  if (!wait_->go_on()) {
    gave_up_ = wait_->gave_up();
    wait_.reset();
    return false;
  }
  return true;
}

void TableLockWait::over() { wait_.reset(); }

QueuedLockCall::QueuedLockCall(std::chrono::steady_clock::time_point made)
    : before_(std::exchange(t_call_made, std::min(made, t_call_made))) {}
QueuedLockCall::~QueuedLockCall() { t_call_made = before_; }

std::chrono::steady_clock::time_point queued_lock_call_made() { return t_call_made; }

void testing::set_lock_wait_bound(std::chrono::milliseconds bound) { g_bound_ms = bound.count(); }
void testing::set_before_holder_look(std::function<void()> look) { g_before_holder_look = std::move(look); }

}  // namespace rt
