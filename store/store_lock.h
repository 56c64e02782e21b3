// The lock of one data store (the product files, the shop store). A call
// inside it may wait for another program (the goods folder, a day file, the
// settings file held elsewhere). The window thread never holds it: its calls
// run on a worker of their own while the window thread waits pumping, so a
// handler run in that pump can reach the same store, or wait for a job that
// does, and only queues behind the call under way. Waits made under the lock
// never pump.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lark {

// Who made a store call. The window thread makes a call of its own from a
// handler run in the pump of one under way, before that one has done: the
// calls under way below tell them apart.
struct StoreCaller {
  std::thread::id thread;
  int depth = 0;
  auto operator<=>(const StoreCaller&) const = default;
};

class StoreLock {
 public:
  explicit StoreLock(std::string refusal) : refusal_(std::move(refusal)) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Runs `work` holding the lock: on a worker of its own when called on the
  // window thread (which pumps meanwhile), else on the calling thread. False,
  // and `work` not run, when the calling thread is inside the store already.
  [[nodiscard]] bool run(const std::function<void()>& work);
  // Inside `work`: who made the call, for what the store keeps per caller.
  static StoreCaller caller();
  // What the seller is told of a refused call.
  const std::string& refusal() const { return refusal_; }

 private:
  void run_here(StoreCaller caller, std::chrono::steady_clock::time_point made,
                const std::function<void()>& work);

  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  const std::string refusal_;
};

}  // namespace lark
