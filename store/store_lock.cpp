#include "store/store_lock.h"

#include <utility>

#include "runtime/events.h"

namespace lark {
namespace {

thread_local std::thread::id t_caller;

}  // namespace

std::thread::id StoreLock::caller() { return t_caller; }

void StoreLock::run_here(std::thread::id caller, const std::function<void()>& work) {
  std::lock_guard lock(mu_);
  // A wait for another program under the lock must not run handlers that
  // may wait for this lock themselves.
  rt::NoPumpingScope no_pumping;
  owner_ = std::this_thread::get_id();
  const std::thread::id before = std::exchange(t_caller, caller);
  work();
  t_caller = before;
  owner_ = std::thread::id();
}

bool StoreLock::run(const std::function<void()>& work) {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load() == me) return false;
  // Only a thread that pumps hands the work on: elsewhere a wait under the
  // lock runs no handler.
  if (!rt::pumps_here()) {
    run_here(me, work);
    return true;
  }
  std::atomic<bool> done{false};
  std::thread worker([&] {
    run_here(me, work);
    done = true;
    rt::post_to_window_thread([] {});  // wakes the wait below at once
  });
  while (!done) rt::wait_pumping(1000);
  worker.join();
  return true;
}

}  // namespace lark
