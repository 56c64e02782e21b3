#include "store/store_lock.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "runtime/events.h"
#include "runtime/file_lock.h"

namespace lark {

struct StoreLock::Call {
  const std::function<void()>* work;
  StoreCaller caller;
  std::chrono::steady_clock::time_point made;
  std::atomic<bool> done{false};
  std::exception_ptr failed;
};

namespace {

thread_local StoreCaller t_caller;
// The window thread's calls under way, each waiting in its own pump.
thread_local int t_calls_below = 0;

}  // namespace

// The store locks of the process and what a fork does to their workers: an
// idle worker is stopped before it, so that the child (a test's, which goes
// on to make store calls of its own) is not a copy of a process with threads;
// the child forgets a worker that was busy, which did not come along.
struct ForkGuard {
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<StoreLock*>& locks() {
    static std::vector<StoreLock*> all;
    return all;
  }
  static void prepare() {
    mu().lock();
    for (StoreLock* lock : locks()) {
      std::unique_lock held(lock->queue_mu_);
      if (lock->worker_ && !lock->serving_ && lock->calls_.empty()) {
        const std::unique_ptr<std::thread> idle = std::move(lock->worker_);
        lock->stopping_ = true;
        held.unlock();
        lock->queue_cv_.notify_all();
        idle->join();
        held.lock();
        lock->stopping_ = false;
        lock->queue_cv_.notify_all();
      }
      (void)held.release();  // kept across the fork
    }
  }
  static void in_parent() {
    for (StoreLock* lock : locks()) lock->queue_mu_.unlock();
    mu().unlock();
  }
  static void in_child() {
    for (StoreLock* lock : locks()) {
      (void)lock->worker_.release();  // its thread is the parent's
      lock->calls_.clear();
      lock->serving_ = false;
      lock->queue_mu_.unlock();
    }
    mu().unlock();
  }
};

StoreLock::StoreLock(std::string refusal) : refusal_(std::move(refusal)) {
  static std::once_flag registered;
  std::call_once(registered,
                 [] { ::pthread_atfork(ForkGuard::prepare, ForkGuard::in_parent, ForkGuard::in_child); });
  std::lock_guard lock(ForkGuard::mu());
  ForkGuard::locks().push_back(this);
}

StoreLock::~StoreLock() {
  {
    std::lock_guard lock(ForkGuard::mu());
    std::erase(ForkGuard::locks(), this);
  }
  std::unique_lock held(queue_mu_);
  if (!worker_) return;
  stopping_ = true;
  held.unlock();
  queue_cv_.notify_all();
  worker_->join();
}

StoreCaller StoreLock::caller() { return t_caller; }

void StoreLock::run_here(StoreCaller caller, std::chrono::steady_clock::time_point made,
                         const std::function<void()>& work) {
  std::lock_guard lock(mu_);
  // A call queued behind one whose wait for another program gave up ends
  // with that answer instead of waiting as long again.
  rt::QueuedLockCall queued(made);
  // Let go however `work` ends: a call that throws must not leave the
  // thread refused for good.
  struct Inside {
    StoreLock& lock;
    StoreCaller before;
    Inside(StoreLock& l, StoreCaller c) : lock(l), before(std::exchange(t_caller, c)) {
      lock.owner_ = std::this_thread::get_id();
    }
    ~Inside() {
      t_caller = before;
      lock.owner_ = std::thread::id();
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
  } inside(*this, caller);
  work();
}

void StoreLock::serve() {
  std::unique_lock held(queue_mu_);
  for (;;) {
    queue_cv_.wait(held, [&] { return stopping_ || !calls_.empty(); });
    if (stopping_) return;  // set only while nothing is queued
    Call* call = calls_.front();
    calls_.pop_front();
    serving_ = true;
    held.unlock();
    try {
      run_here(call->caller, call->made, *call->work);
    } catch (...) {
      call->failed = std::current_exception();
    }
    held.lock();
    serving_ = false;
    call->done = true;  // the caller may return from here on
    held.unlock();
    rt::post_to_window_thread([] {});  // wakes the caller's wait at once
    held.lock();
  }
}

void StoreLock::hand_to_worker(Call& call) {
  std::unique_lock held(queue_mu_);
  queue_cv_.wait(held, [&] { return !stopping_; });  // a fork stopping the worker
  if (!worker_) worker_ = std::make_unique<std::thread>([this] { serve(); });
  calls_.push_back(&call);
  held.unlock();
  queue_cv_.notify_all();
}

bool StoreLock::run(const std::function<void()>& work) {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load() == me) return false;
  // A call made within a run of calls (QueuedLockCall) counts from the run's start.
  const auto made = std::min(std::chrono::steady_clock::now(), rt::queued_lock_call_made());
  // Only a thread that pumps hands the work on: elsewhere a wait under the
  // lock runs no handler.
  if (!rt::pumps_here()) {
    run_here({me}, made, work);
    return true;
  }
  struct Below {
    int depth = t_calls_below++;
    ~Below() { --t_calls_below; }
  } below;
  Call call{&work, {me, below.depth}, made};
  hand_to_worker(call);
  rt::wait_pumping_until([&] { return call.done.load(); });
  if (call.failed) std::rethrow_exception(call.failed);
  return true;
}

}  // namespace lark
