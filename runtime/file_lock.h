// Advisory locks that other programs share (the settings file, the folder of
// record tables). A lock another process keeps for ever (a writer stopped
// with Ctrl-Z) must not hang this one, so a wait on a holder that does
// nothing is bounded like the record database's own busy wait, and on the
// window thread it keeps the windows alive while it waits.
#pragma once

#include <chrono>
#include <functional>

namespace rt {

// Takes an exclusive flock on `fd`. Waits for as long as the holder works
// (up to twelve bounds for one holder), but at most lock_wait_bound() for
// one that does nothing meanwhile. False when the wait ran out or the lock
// cannot be taken at all.
bool lock_exclusive_bounded(int fd);

// 5 seconds, the record database's busy wait.
std::chrono::milliseconds lock_wait_bound();

namespace testing {
// Shortens the bound for a test; zero or less goes back to the default.
void set_lock_wait_bound(std::chrono::milliseconds bound);
// Runs `look` each time a wait has run out its bound, just before it looks
// who holds the lock; empty for none.
void set_before_holder_look(std::function<void()> look);
}  // namespace testing

}  // namespace rt
