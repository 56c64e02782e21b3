#include "store/store_lock.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "runtime/events.h"
#include "runtime/exit_events.h"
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

StoreLock::StoreLock(std::string refusal) : refusal_(std::move(refusal)) {}

StoreLock::~StoreLock() {
  {
    std::lock_guard held(queue_mu_);
    ending_ = true;  // nothing is queued: every caller waits for its call
  }
  queue_cv_.notify_all();
  worker_.stop();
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
    queue_cv_.wait(held, [&] { return ending_ || !calls_.empty(); });
    if (calls_.empty()) return;
    Call* call = calls_.front();
    calls_.pop_front();
    held.unlock();
    try {
      run_here(call->caller, call->made, *call->work);
    } catch (...) {
      call->failed = std::current_exception();
    }
    call->done = true;                 // the caller may return from here on
    rt::post_to_window_thread([] {});  // wakes the caller's wait at once
    held.lock();
  }
}

void StoreLock::hand_to_worker(Call& call) {
  if (!worker_.valid()) {
    worker_ = rt::Job::start([this] { serve(); }, {.name = "数据文件读写"});
    // The program's locks are statics, ended among the exit handlers: by
    // then no window event may be pumped while their workers are joined.
    static std::once_flag at_exit;
    std::call_once(at_exit, rt::end_window_events_at_exit);
  }
  {
    std::lock_guard held(queue_mu_);
    calls_.push_back(&call);
  }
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
