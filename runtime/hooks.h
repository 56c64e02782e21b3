// Hooks: the way a lower layer reaches an upper one. The lower module keeps a
// Hook (a function, a sink object or a struct of functions), the upper module
// installs it at start-up through the lower module's setter, and the lower
// module reads it where it needs it.
//
// A hook that is read before anyone installed it does nothing, as before; but
// every hook is registered by name, so a test can start the program and ask
// for the hooks still missing (unset_hooks), and a test program can have
// reading an uninstalled hook reported as a failure (testing::report_unset_hooks),
// as a misspelt unit name is. Unit tests that deliberately run a module
// without the layer above install a no-op with testing::QuietHooks.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/guarded.h"

namespace rt {

namespace detail {
void register_hook(std::string_view name, std::function<bool()> installed);
void unregister_hook(std::string_view name);
// A hook was read before anyone installed it.
void report_unset_hook(std::string_view name);
}  // namespace detail

template <class T>
class Hook {
 public:
  // `name` is the setter's name, which is what a reader of the report looks for.
  explicit Hook(const char* name) : name_(name) {
    detail::register_hook(name_, [this] { return installed(); });
  }
  ~Hook() { detail::unregister_hook(name_); }
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // An empty function or pointer uninstalls it.
  void set(T value) {
    const bool present = !empty(value);
    value_.with([&](State& s) {
      std::swap(s.value, value);
      s.installed = present;
    });
  }
  // The installed value; reported when none is (see above), then an empty one.
  T get() const {
    State s = value_.get();
    if (!s.installed) detail::report_unset_hook(name_);
    return std::move(s.value);
  }
  bool installed() const {
    return value_.with([](const State& s) { return s.installed; });
  }

 private:
  struct State {
    T value{};
    bool installed = false;
  };
  template <class U>
  static bool empty(const U& value) {
    if constexpr (requires { static_cast<bool>(value); })
      return !static_cast<bool>(value);
    else
      return false;  // a struct of functions: installed once set
  }
  const char* name_;
  Guarded<State> value_;
};

// The registered hooks that nobody installed, by name.
std::vector<std::string> unset_hooks();

namespace testing {

// From now on every read of an uninstalled hook calls `report` with its name
// (a test main makes it a test failure); empty: reads are silent again.
// Returns the report it replaces.
std::function<void(std::string_view name)> report_unset_hooks(
    std::function<void(std::string_view name)> report);

// While one lives, the named hooks (every hook when none is named) may be read
// uninstalled without a report: for unit tests that run a module without the
// layer that installs them.
class QuietHooks {
 public:
  QuietHooks(std::initializer_list<std::string_view> names = {});
  ~QuietHooks();
  QuietHooks(const QuietHooks&) = delete;
  QuietHooks& operator=(const QuietHooks&) = delete;

 private:
  std::vector<std::string> names_;
  bool all_;
};

}  // namespace testing

}  // namespace rt
