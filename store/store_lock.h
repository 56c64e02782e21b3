// The lock of one data store (the product files, the shop store). A call
// inside it may wait for another program (the goods folder, a day file, the
// settings file held elsewhere). The window thread never holds it: its calls
// are jobs of the store's one worker, run in the order made, while the window
// thread waits pumping until its own is done. A handler run in that pump can
// reach the same store, or wait for a job that does, and only queues behind
// the call under way. Waits made under the lock run on the worker or on a
// job's thread, so they never pump.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/jobs.h"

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
  explicit StoreLock(std::string refusal);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Runs `work` holding the lock: on the store's worker when called on the
  // window thread (which pumps meanwhile), else on the calling thread. What
  // `work` throws reaches the caller, and the lock is let go. False, and
  // `work` not run, when the calling thread is inside the store already.
  [[nodiscard]] bool run(const std::function<void()>& work);
  // Inside `work`: who made the call, for what the store keeps per caller.
  static StoreCaller caller();
  // What the seller is told of a refused call.
  const std::string& refusal() const { return refusal_; }

  struct Call;  // a window-thread call handed to the worker

 private:
  void run_here(StoreCaller caller, std::chrono::steady_clock::time_point made,
                const std::function<void()>& work);
  void hand_to_worker(Call& call);
  void serve();

  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  const std::string refusal_;

  // The window thread's calls not yet taken, in the order made. Only the
  // window thread hands calls on, so only it starts the worker.
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<Call*> calls_;
  bool ending_ = false;
  // The store's worker: a job started with the first window-thread call,
  // which lives as long as the lock.
  rt::Job worker_;
};

}  // namespace lark
