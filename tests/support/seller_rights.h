// The superuser reads, writes and searches any file, so a check of what a
// seller may not do runs without those rights: on a thread of its own that
// has given them up. Capabilities are a thread's own (and the threads it
// starts inherit them), so the test program goes on as it was, and no copy of
// it is made.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "tests/support/joining_thread.h"
#include "tests/support/pump_until.h"

namespace testsupport {

// True when `check` passed; it runs here where this process is not the
// superuser. The window thread pumps meanwhile.
inline bool with_seller_rights(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  std::atomic<bool> done{false};
  bool passed = false;
  {
    JoiningThread seller([&] {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct caps[2]{};
      if (::syscall(SYS_capget, &header, caps) == 0) {
        caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        passed = ::syscall(SYS_capset, &header, caps) == 0 && check();
      }
      done = true;
    });
    (void)pump_until([&] { return done.load(); });
  }
  return passed;
}

}  // namespace testsupport
