// The lock of one data store (the product files, the shop store). A call
// inside it may wait for another program (the goods folder, a day file, the
// settings file held elsewhere), and on the window thread such a wait keeps
// the windows alive, so a click handled during it can reach the same store
// on the same thread. That call is refused, and the seller told why, instead
// of locking the thread against itself for ever.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace lark {

class StoreLock {
 public:
  explicit StoreLock(std::string refusal) : refusal_(std::move(refusal)) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Takes the lock, pumping on the window thread while a worker holds it;
  // false, without taking it, when this thread holds it already.
  [[nodiscard]] bool lock();
  void unlock();
  // What the seller is told of a refused call.
  const std::string& refusal() const { return refusal_; }

 private:
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  const std::string refusal_;
};

// Holds a StoreLock for a scope, when it could be taken.
class StoreLockScope {
 public:
  explicit StoreLockScope(StoreLock& lock) : lock_(lock), held_(lock.lock()) {}
  ~StoreLockScope() {
    if (held_) lock_.unlock();
  }
  StoreLockScope(const StoreLockScope&) = delete;
  StoreLockScope& operator=(const StoreLockScope&) = delete;
  bool held() const { return held_; }

 private:
  StoreLock& lock_;
  const bool held_;
};

}  // namespace lark
