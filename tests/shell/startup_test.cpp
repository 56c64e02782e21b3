/*
 * Drives lark::run_larkspan through its whole start-up and checks three things: the order of the
 * steps reported to the startup observer, that every way of ending runs the exit routine exactly
 * once and releases the globals, and how the globals, store messages and skins behave before and
 * after creation and release. Tests end a run by reacting to an observed step, usually by arming a
 * one-shot timer on the main window once "run_event_loop" is reported. The fixture undoes
 * everything a run leaves behind, so each test starts with no window, observer, exit routine or
 * global from the previous one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "shell/main_window.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "tests/support/child_routine.h"
#include "tests/support/test_home.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  // The observer is cleared first so nothing reacts while the windows close. The worker thread is
  // joined before the globals are released, since it may still be inside end_program.
  void TearDown() override {
    lark::set_startup_observer({});
    if (worker_.joinable()) worker_.join();
    if (auto w = lark::main_window(); w.loaded()) w.destroy();
    if (auto w = lark::start_window(); w.loaded()) w.destroy();
    rt::wait_pumping(1000);
    rt::set_exit_routine({});
    lark::release_globals();
    rt::testing::reset();
  }
  // argv ends with nullptr, as a real main's does, and argc counts only the program name.
  int run() {
    int argc = 1;
    char name[] = "larkspan";
    char* argv[] = {name, nullptr};
    return lark::run_larkspan(argc, argv);
  }
  std::thread worker_;
};

// The 50 ms timer lets the main window's own start-up timer run first, which is what closes the
// start window before the program ends with code 0.
TEST_F(Startup, RunsItsStepsInOrderIntoTheMainWindow) {
  std::vector<std::string> steps;
  lark::set_startup_observer([&](std::string_view step) {
    steps.emplace_back(step);
    // Once the main window's start-up timer has run, end the program.
    if (step == "run_event_loop")
      lark::main_window().timer("结束", [] { rt::end_program(0); }).start_once(50);
  });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"init_forms", "create_globals", "set_exit_routine",
                                             "load_skin_kit", "start_gdiplus", "init_browser_kit",
                                             "load_gzip_codec", "load_start_window", "run_event_loop"}));
  EXPECT_FALSE(lark::start_window().loaded());  // closed by the main window's start-up timer
  ASSERT_TRUE(lark::main_window().loaded());
  EXPECT_TRUE(lark::main_window().enabled());
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("goods")));
  // One exit-routine run both nulls the codec and unloads the skin kit, so the globals do not
  // outlive the run.
  EXPECT_EQ(rt::testing::exit_routine_runs(), 1);
  EXPECT_EQ(lark::gzip_codec(), nullptr);  // released by the exit routine
  EXPECT_FALSE(lark::skin_kit_loaded());
}

TEST_F(Startup, EveryEndCommandRunsTheExitRoutineOnce) {
  enum class Place { BeforeStartWindow, BeforeLoop, InsideLoop, FromWorker };
  // Four ways to end: from the observer before the start window loads, from the observer just
  // before the loop, from a 1 ms timer inside the loop, and from another thread started by such a
  // timer. Each must return 7 with exactly one exit-routine run. The reset at the top of each pass
  // restarts the run count.
  for (Place place : {Place::BeforeStartWindow, Place::BeforeLoop, Place::InsideLoop, Place::FromWorker}) {
    SCOPED_TRACE(static_cast<int>(place));
    rt::testing::reset();
    lark::set_startup_observer([&](std::string_view step) {
      if (place == Place::BeforeStartWindow && step == "load_start_window") rt::end_program(7);
      if (step != "run_event_loop") return;
      auto main = lark::main_window();
      if (place == Place::BeforeLoop) rt::end_program(7);
      if (place == Place::InsideLoop) main.timer("结束", [] { rt::end_program(7); }).start_once(1);
      if (place == Place::FromWorker)
        main.timer("结束", [&] { worker_ = std::thread([] { rt::end_program(7); }); }).start_once(1);
    });
    EXPECT_EQ(run(), 7);
    if (worker_.joinable()) worker_.join();
    EXPECT_EQ(rt::testing::exit_routine_runs(), 1);
    EXPECT_EQ(lark::gzip_codec(), nullptr);
    EXPECT_EQ(lark::dll_loader(), nullptr);
    if (auto w = lark::main_window(); w.loaded()) w.destroy();
    if (auto w = lark::start_window(); w.loaded()) w.destroy();
    rt::wait_pumping(1000);
  }
}

// The accessor returns null after release, yet the copy held here still compresses and
// decompresses, so a worker holding it can finish.
TEST_F(Startup, GlobalsLiveFromCreationToReleaseAndWhileHeld) {
  EXPECT_EQ(lark::gzip_codec(), nullptr);
  lark::create_globals();
  auto codec = lark::gzip_codec();
  ASSERT_NE(codec, nullptr);
  EXPECT_TRUE(codec->ready());  // loaded as it was created
  EXPECT_NE(lark::dll_loader(), nullptr);
  lark::release_globals();
  EXPECT_EQ(lark::gzip_codec(), nullptr);
  // A worker that still holds the codec can finish with it.
  EXPECT_EQ(codec->decompress(codec->compress("abc")), "abc");
}

// While the globals exist, a store message appears as a Warning box titled 提示. After release, the
// message adds no box, leaving the count at one.
TEST_F(Startup, StoreFailuresReachTheSellerOnlyWhileTheStoreLives) {
  lark::create_globals();
  lark::show_store_message("店铺数据保存失败");
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "提示");
  EXPECT_EQ(shown[0].text, "店铺数据保存失败");
  EXPECT_EQ(shown[0].icon, rt::Icon::Warning);
  lark::release_globals();
  const rt::testing::QuietHooks released{"set_store_message_box"};
  lark::show_store_message("after");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u);
}

// A program just started, before its start-up loads the kit: no skin applies.
// Its own process, as this one's tests may have loaded the kit already.
TEST_CHILD_ROUTINE(skin_before_the_kit) {
  // Exit code 1 means the kit was already loaded in the fresh process, and 2 means a skin attached
  // without it. The test expects how_child_ended to return an empty string.
  if (lark::skin_kit_loaded()) return 1;
  return lark::attach_skin(4) ? 2 : 0;
}

TEST_F(Startup, SkinsApplyOnlyOnceTheKitIsLoaded) {
  testsupport::ChildProgram fresh = testsupport::start_child_routine("skin_before_the_kit", {});
  EXPECT_EQ(testsupport::how_child_ended(fresh), "");
  lark::load_skin_kit();
  EXPECT_TRUE(lark::skin_kit_loaded());
  // With the kit loaded, skin 4 attaches while 0 and 37 are still refused.
  EXPECT_TRUE(lark::attach_skin(4));
  EXPECT_FALSE(lark::attach_skin(0));
  EXPECT_FALSE(lark::attach_skin(37));
}

}  // namespace
