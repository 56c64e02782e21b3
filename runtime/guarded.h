// One shape for a value that several threads read and replace: the value and
// its lock together, so no caller can reach one without the other.
#pragma once

#include <mutex>
#include <utility>

namespace rt {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A whole copy, never half of an update.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Replaces the value; the old one is destroyed after the lock is let go,
  // so a destructor that waits for another thread cannot deadlock on it.
  void set(T value) {
    {
      std::lock_guard lock(mutex_);
      std::swap(value_, value);
    }
  }
  // Runs `f(value)` under the lock, for changes of a part and read-modify-write.
  // `f` must not call back into this Guarded.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace rt
