#include "store/store_lock.h"

#include "runtime/events.h"

namespace lark {

bool StoreLock::lock() {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load() == me) return false;
  if (rt::on_window_thread()) {
    // A worker inside the store may be waiting for another program: the
    // windows go on meanwhile.
    while (!mu_.try_lock()) rt::wait_pumping(2000);
  } else {
    mu_.lock();
  }
  owner_ = me;
  return true;
}

void StoreLock::unlock() {
  owner_ = std::thread::id();
  mu_.unlock();
}

}  // namespace lark
