#include "store/store_lock.h"

#include <utility>

#include "runtime/events.h"
#include "runtime/file_lock.h"

namespace lark {
namespace {

thread_local StoreCaller t_caller;
// The window thread's calls under way, each waiting in its own pump.
thread_local int t_calls_below = 0;

}  // namespace

StoreCaller StoreLock::caller() { return t_caller; }

void StoreLock::run_here(StoreCaller caller, std::chrono::steady_clock::time_point made,
                         const std::function<void()>& work) {
  std::lock_guard lock(mu_);
  // A call queued behind one whose wait for another program gave up ends
  // with that answer instead of waiting as long again.
  rt::QueuedLockCall queued(made);
  // A wait for another program under the lock must not run handlers that
  // may wait for this lock themselves.
  rt::NoPumpingScope no_pumping;
  owner_ = std::this_thread::get_id();
  const StoreCaller before = std::exchange(t_caller, caller);
  work();
  t_caller = before;
  owner_ = std::thread::id();
}

bool StoreLock::run(const std::function<void()>& work) {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load() == me) return false;
  const auto made = std::chrono::steady_clock::now();
  // Only a thread that pumps hands the work on: elsewhere a wait under the
  // lock runs no handler.
  if (!rt::pumps_here()) {
    run_here({me}, made, work);
    return true;
  }
  const StoreCaller caller{me, t_calls_below++};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    run_here(caller, made, work);
    done = true;
    rt::post_to_window_thread([] {});  // wakes the wait below at once
  });
  while (!done) rt::wait_pumping(1000);
  worker.join();
  --t_calls_below;
  return true;
}

}  // namespace lark
