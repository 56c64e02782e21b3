// The one instance of a program window, reachable from any thread.
#pragma once

#include "runtime/forms.h"
#include "runtime/guarded.h"

namespace lark {

class WindowSlot {
 public:
  void set(const rt::Window& window) { window_.set(window); }

  // The window while it is loaded, else an empty handle. Asked from a worker,
  // loaded() waits for the window thread, which may itself be waiting for this
  // lock: so it is asked with the lock let go.
  rt::Window get() const {
    rt::Window window = window_.get();
    return window.loaded() ? window : rt::Window();
  }

 private:
  rt::Guarded<rt::Window> window_;
};

}  // namespace lark
