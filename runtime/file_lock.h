// Advisory locks that other programs share (the settings file, the folder of
// record tables). A lock another process keeps for ever (a writer stopped
// with Ctrl-Z) must not hang this one, so a wait on a holder that does
// nothing is bounded like the record database's own busy wait, and on the
// window thread it keeps the windows alive while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace rt {

// How a bounded wait for a lock ended: true when the lock is held.
// `gave_up_on` names the program the wait gave up on, as the seller is told
// of it: "其它程序（<name>，进程号 <pid>）", or "其它程序" when the holder
// cannot be told; empty when the lock was taken or cannot be taken at all.
// `answered_before`: the wait gave up at once with the answer of an earlier
// wait that gave up on the same holders (see QueuedLockCall), whose caller
// tells the seller of it.
struct LockOutcome {
  bool held = false;
  std::string gave_up_on;
  bool answered_before = false;
  explicit operator bool() const { return held; }

  static LockOutcome taken() { return {true, {}, false}; }
  // Not held: the wait gave up on `holder` (answered_before as above).
  static LockOutcome gave_up(std::string holder, bool answered_before) {
    return {false, std::move(holder), answered_before};
  }
};

// Takes an exclusive flock on `fd`. Waits for as long as the holder works
// (up to twelve bounds for one holder), but at most lock_wait_bound() for
// one that does nothing meanwhile. Not held when the wait ran out or the
// lock cannot be taken at all. `what` names what the lock guards for the
// seller, in program text ("设置文件：<path>", the path as the program names
// it, not the native one): a wait that lasts says, through the lock wait
// notice, which program it waits for.
LockOutcome lock_exclusive_bounded(int fd, std::string_view what = {});

class HolderWait;

// The same rule for the byte-range locks the record tables' engine takes on
// a file, for one connection to it (used by one thread at a time).
class TableLockWait {
 public:
  TableLockWait();
  ~TableLockWait();
  TableLockWait(const TableLockWait&) = delete;
  TableLockWait& operator=(const TableLockWait&) = delete;
  // Asked by the engine's busy handler after `tries` tries on the file at
  // `native_path` (0 begins a wait): false once the wait ends. It never
  // pumps itself. A wait that lasts says so through the lock wait notice.
  bool goes_on(const std::string& native_path, int tries);
  // The engine's call that may have waited has returned (with the lock or
  // without): takes back what the wait said.
  void over();
  // How the last wait gave up; not held and naming no one when that wait
  // took the lock (held says nothing here: the engine holds the lock).
  const LockOutcome& gave_up() const { return gave_up_; }

 private:
  std::unique_ptr<HolderWait> wait_;
  LockOutcome gave_up_;
};

// What the seller is told of a wait that gave up: "<what>正被<holder>占用，
// 等待超时：<path>", `what` naming the file or folder ("商品数据文件") and
// `holder` as the wait named it ("其它程序" when it is empty).
std::string lock_gave_up_text(std::string_view what, std::string_view path, std::string_view holder);

// Where a lasting wait says what it waits for ("正在等待其它程序（…）让出
// <what>"), and the empty text once the wait is over. Called on the waiting
// thread; none by default (tools, tests of the lower layers).
void set_lock_wait_notice(std::function<void(const std::string& text)> notice);

// A call that may wait for other programs, made at `made` and perhaps
// queued since behind another call's wait. While one lives on a thread, a
// wait there that finds the lock held by the same programs as a wait that
// gave up after `made` gives up at once with that answer: the seller's
// calls queued behind one wait end with it instead of waiting again in turn.
class QueuedLockCall {
 public:
  explicit QueuedLockCall(std::chrono::steady_clock::time_point made);
  ~QueuedLockCall();
  QueuedLockCall(const QueuedLockCall&) = delete;
  QueuedLockCall& operator=(const QueuedLockCall&) = delete;

 private:
  std::chrono::steady_clock::time_point before_;
};

// When the calling thread's QueuedLockCall was made; time_point::max() outside
// one. A call handed to another thread takes it along.
std::chrono::steady_clock::time_point queued_lock_call_made();

// 5 seconds, the record database's busy wait.
std::chrono::milliseconds lock_wait_bound();

namespace testing {
// Shortens the bound for a test; zero or less goes back to the default.
void set_lock_wait_bound(std::chrono::milliseconds bound);
// Runs `look` each time a wait has run out its bound, just before it looks
// who holds the lock; empty for none.
void set_before_holder_look(std::function<void()> look);
}  // namespace testing

}  // namespace rt
