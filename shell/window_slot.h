// The one instance of a program window, reachable from any thread.
#pragma once

#include <mutex>

#include "runtime/forms.h"

namespace lark {

class WindowSlot {
 public:
  void set(const rt::Window& window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }

  // The window while it is loaded, else an empty handle. Asked from a worker,
  // loaded() waits for the window thread, which may itself be waiting for this
  // lock: so it is asked with the lock let go.
  rt::Window get() const {
    rt::Window window;
    {
      std::lock_guard lock(mutex_);
      window = window_;
    }
    return window.loaded() ? window : rt::Window();
  }

 private:
  mutable std::mutex mutex_;
  rt::Window window_;
};

}  // namespace lark
