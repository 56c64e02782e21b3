// Another process that takes an advisory lock and keeps it, like a program
// stopped with Ctrl-Z while it held the lock, until the holder is dropped;
// or one at work while it holds the lock, which lets go by ending.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace testsupport {

class LockHolder {
 public:
  // `native_path` names a file (created when missing) or a folder. Returns
  // once the lock is held.
  explicit LockHolder(const std::string& native_path);
  // Holds the lock while `work` runs in the other process, then ends. `work`
  // may start threads only when this process runs no thread but its main one:
  // the thread checker ends a process forked from a multi-threaded one at its
  // first thread start (exit code 66), and so lets go of the lock early;
  // worked_to_the_end() tells.
  LockHolder(const std::string& native_path, const std::function<void()>& work);
  // Another program in the middle of a write to the record table file at
  // `native_path`: it holds the table's own write lock (the lock bytes every
  // reader and writer must take), so the file answers busy until it is dropped.
  static std::unique_ptr<LockHolder> table_writer(const std::string& native_path);
  // Such a writer at work while `work` runs, which then ends.
  static std::unique_ptr<LockHolder> table_writer(const std::string& native_path,
                                                  const std::function<void()>& work);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return holding_; }
  // The holder as the seller is told of it: "其它程序（<name>，进程号 <pid>）".
  std::string as_told() const;
  // The other process has ended (and let go).
  bool ended();
  // Waits for the other process to end: true when `work` returned.
  bool worked_to_the_end();

 private:
  LockHolder() = default;
  // Stops the other process once it holds the lock, as Ctrl-Z would.
  void stop();
  pid_t child_ = -1;
  bool holding_ = false;
  int status_ = -1;  // the wait status once the other process has ended
};

}  // namespace testsupport
