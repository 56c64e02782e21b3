// Every hook a lower layer reads is installed once the program has started:
// the program is run as the seller starts it, and at the event loop no
// registered hook is left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "shell/main_window.h"
#include "shell/start_window.h"
#include "shell/startup.h"

namespace {

TEST(Hooks, TheStartedProgramHasInstalledEveryHook) {
  rt::testing::reset();
  std::vector<std::string> unset{"(not reached)"};
  lark::set_startup_observer([&](std::string_view step) {
    if (step != "run_event_loop") return;
    lark::main_window()
        .timer("结束",
               [&] {
                 unset = rt::unset_hooks();
                 rt::end_program(0);
               })
        .start_once(50);
  });
  int argc = 1;
  char name[] = "larkspan";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(lark::run_larkspan(argc, argv), 0);
  EXPECT_EQ(unset, std::vector<std::string>{});
  lark::set_startup_observer({});
  if (auto w = lark::main_window(); w.loaded()) w.destroy();
  if (auto w = lark::start_window(); w.loaded()) w.destroy();
  rt::wait_pumping(1000);
  rt::set_exit_routine({});
  lark::release_globals();
  rt::testing::reset();
}

// A hook read before anyone installed it is reported by name, unless a test
// that runs its module alone has quieted it.
TEST(Hooks, ReadingAnUninstalledHookIsReported) {
  std::vector<std::string> reported;
  auto test_main_report =
      rt::testing::report_unset_hooks([&](std::string_view name) { reported.emplace_back(name); });
  {
    rt::Hook<std::function<void()>> hook("set_example_routine");
    EXPECT_FALSE(hook.get());
    {
      rt::testing::QuietHooks quiet{"set_example_routine"};
      EXPECT_FALSE(hook.get());
    }
    const std::vector<std::string> unset = rt::unset_hooks();
    EXPECT_NE(std::find(unset.begin(), unset.end(), "set_example_routine"), unset.end());
    hook.set([] {});
    EXPECT_TRUE(hook.get());
    hook.set({});
    EXPECT_FALSE(hook.installed());
  }
  rt::testing::report_unset_hooks(std::move(test_main_report));
  EXPECT_EQ(reported, (std::vector<std::string>{"set_example_routine"}));
}

}  // namespace
