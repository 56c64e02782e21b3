// Another program that takes an advisory lock and keeps it, like a program
// stopped with Ctrl-Z while it held the lock, until the holder is dropped;
// or one at work while it holds the lock, which lets go by ending. It is a
// program of its own (tests/support/lock_holder_program), started afresh:
// never a copy of the test program with its threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace testsupport {

// What the other program does while it holds the lock: busy for `busy`, then
// idle for `idle`, over and over, for `lasting` (for ever when negative) or
// until the file `until_file` exists; then it ends, letting go.
struct HolderWork {
  std::chrono::microseconds busy{0};
  std::chrono::microseconds idle{0};
  std::chrono::milliseconds lasting{-1};
  std::string until_file;  // native path
  // On a second thread while its first only waits, as a window thread does.
  bool on_worker = false;
};

class LockHolder {
 public:
  // `native_path` names a file (created when missing) or a folder. Returns
  // once the lock is held.
  explicit LockHolder(const std::string& native_path);
  // Holds the lock while it does `work`, then ends.
  LockHolder(const std::string& native_path, const HolderWork& work);
  // Another program in the middle of a write to the record table file at
  // `native_path`: it holds the table's own write lock (the lock bytes every
  // reader and writer must take), so the file answers busy until it is dropped.
  static std::unique_ptr<LockHolder> table_writer(const std::string& native_path);
  // Such a writer at work, which then ends.
  static std::unique_ptr<LockHolder> table_writer(const std::string& native_path, const HolderWork& work);
  // A program whose first thread goes at once when it is told to end
  // (SIGTERM) while a second keeps the lock on `native_path` 300 ms longer.
  static std::unique_ptr<LockHolder> late_ender(const std::string& native_path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return holding_; }
  pid_t pid() const { return child_; }
  // The holder as the seller is told of it: "其它程序（<name>，进程号 <pid>）",
  // with the name the other program tells of itself.
  std::string as_told() const;
  // The other process has ended (and let go).
  bool ended();
  // Waits for the other process to end: true when its work was done.
  bool worked_to_the_end();

 private:
  LockHolder() = default;
  void start(const char* how, const std::string& native_path, const HolderWork* work);
  // Stops the other process once it holds the lock, as Ctrl-Z would.
  void stop();
  pid_t child_ = -1;
  pid_t told_pid_ = -1;
  std::string name_;  // as the other program told it
  bool holding_ = false;
  int status_ = -1;  // the wait status once the other process has ended
};

}  // namespace testsupport
