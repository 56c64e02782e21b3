// A test's helper thread that is joined however the test leaves its scope.
// A std::thread still joinable when an ASSERT returns early ends the whole
// test program ("terminate called without an active exception") and hides
// every later test's result; this one fails only its own test.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

class JoiningThread {
 public:
  JoiningThread() = default;
  // `release` lets the thread go on where it waits for the test (a flag set,
  // a holder dropped); it runs before the join, on every way out.
  template <class F>
  explicit JoiningThread(F&& work, std::function<void()> release = {})
      : release_(std::move(release)), thread_(std::forward<F>(work)) {}
  ~JoiningThread() { join(); }
  JoiningThread(JoiningThread&&) = default;
  JoiningThread& operator=(JoiningThread&& other) noexcept {
    join();
    release_ = std::move(other.release_);
    thread_ = std::move(other.thread_);
    return *this;
  }

  void join() {
    if (!thread_.joinable()) return;
    if (release_) release_();
    thread_.join();
  }

 private:
  std::function<void()> release_;
  std::thread thread_;
};

}  // namespace testsupport
