#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "tests/support/pump_until.h"

namespace {

using testsupport::pump_until;

class FormsThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    window_ = rt::Window::load("companion_window");
  }
  void TearDown() override {
    window_.destroy();
    rt::wait_pumping(1000);
    rt::set_exit_routine({});
    rt::testing::reset();
  }
  rt::Window window_;
};

TEST_F(FormsThreads, WorkerAppendsRowsInOrderWhileTheWindowThreadReads) {
  constexpr int kRows = 10000;
  auto list = window_.list_view("超级列表框_宝贝列表");
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < kRows; ++i) {
      const int at = list.insert_row(-1, std::to_string(i + 1));
      list.set_cell(at, 1, "宝贝" + std::to_string(i));
      list.set_cell(at, 4, "https://item.example/" + std::to_string(i));
    }
    finished = true;
  });
  int last_seen = 0;
  bool monotonic = true;
  while (!finished) {
    const int n = list.row_count();
    if (n < last_seen) monotonic = false;
    last_seen = n;
    if (n > 0) (void)list.cell(n - 1, 1);
    rt::wait_pumping(200);
  }
  worker.join();
  rt::process_events();
  EXPECT_TRUE(monotonic);
  ASSERT_EQ(list.row_count(), kRows);
  for (int i = 0; i < kRows; i += 997) {
    EXPECT_EQ(list.cell(i, 0), std::to_string(i + 1));
    EXPECT_EQ(list.cell(i, 1), "宝贝" + std::to_string(i));
  }
  EXPECT_EQ(list.cell(kRows - 1, 4), "https://item.example/9999");
}

TEST_F(FormsThreads, WorkerWritesThenReadsSeeItsOwnWrites) {
  auto box = window_.edit_box("编辑框正在进行");
  auto log = window_.edit_box("编辑框黑名单");
  std::string seen_by_worker;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      box.set_text(std::to_string(i));
      log.append_line(std::to_string(i));
    }
    seen_by_worker = box.text();
    finished = true;
  });
  pump_until([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(seen_by_worker, "49");
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(log.text(), expected);
}

// The key filter sees every event of the window thread, the wake-ups that
// carry workers' calls included: neither may disturb the other.
TEST_F(FormsThreads, WorkerCallsLandWhileTheWindowHearsKeys) {
  std::vector<int> keys;
  window_.on_key_down([&](int key) { keys.push_back(key); });
  auto list = window_.list_view("超级列表框2");
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) list.add_row({std::to_string(i), "旺旺"});
    finished = true;
  });
  int presses = 0;
  while (!finished) {
    rt::testing::press_key(window_, 'K');
    ++presses;
    rt::wait_pumping(200);
  }
  worker.join();
  EXPECT_EQ(list.row_count(), 200);
  EXPECT_EQ(keys, std::vector<int>(presses, 'K'));
}

TEST_F(FormsThreads, HandlesOfAWindowDestroyedUnderAWorkerDoNothing) {
  auto list = window_.list_view("超级列表框2");
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    while (!stop) {
      list.add_row({"1", "旺旺"});
      (void)list.row_count();
      ++reads;
    }
    finished = true;
  });
  pump_until([&] { return reads > 100; });
  window_.destroy();
  rt::wait_pumping(20000);
  const int before = reads;
  pump_until([&] { return reads > before + 100; });
  stop = true;
  pump_until([&] { return finished.load(); });  // the worker may be waiting for the window thread
  worker.join();
  EXPECT_FALSE(list.valid());
  EXPECT_EQ(list.row_count(), 0);
}

// The window's deferred deletion and a worker's blocking call arrive in one
// batch of posted events, the deletion first. Its destroyed handler stops and
// joins the window's job, which is waiting for that call: the join must answer
// it, or neither side ever moves.
TEST_F(FormsThreads, AWindowDeletedAheadOfItsJobsPendingCallStillEndsTheJob) {
  auto list = window_.list_view("超级列表框2");
  std::atomic<bool> go{false};
  std::atomic<bool> asking{false};
  std::atomic<bool> job_ended{false};
  bool destroyed = false;
  window_.on_destroyed([&] { destroyed = true; });
  rt::Job job = window_.start_job([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    asking = true;
    (void)list.row_count();
    job_ended = true;
  });
  std::thread poster([&] {
    rt::post_to_window_thread([&] {
      window_.destroy();  // on the window thread: the deletion is posted now
      go = true;
      while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker's call is queued
    });
  });
  poster.join();
  ASSERT_TRUE(pump_until([&] { return destroyed; }));
  EXPECT_TRUE(job_ended);
  EXPECT_FALSE(job.running());
}

TEST_F(FormsThreads, Timers) {
  int once = 0, periodic = 0, from_worker = 0;
  auto t_once = window_.timer("时钟_单次", [&] { ++once; });
  auto t_periodic = window_.timer("时钟1", [&] { ++periodic; });
  auto t_worker = window_.timer("时钟2", [&] { ++from_worker; });
  EXPECT_EQ(t_periodic.interval(), 0);  // declared stopped, like an interval of 0 in the form

  t_once.start_once(5);
  t_periodic.set_interval(5);
  EXPECT_TRUE(pump_until([&] { return periodic >= 3; }));
  rt::wait_pumping(30000);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(t_once.active());

  t_periodic.set_interval(0);  // 0 stops
  const int stopped_at = periodic;
  rt::wait_pumping(30000);
  EXPECT_EQ(periodic, stopped_at);

  t_periodic.set_interval(1000);
  EXPECT_EQ(t_periodic.interval(), 1000);
  t_periodic.set_interval(5);  // changed while running
  EXPECT_TRUE(pump_until([&] { return periodic >= stopped_at + 2; }));
  t_periodic.stop();

  std::thread worker([&] { t_worker.start_once(5); });
  worker.join();
  EXPECT_TRUE(pump_until([&] { return from_worker == 1; }));
  // A handler runs on the window thread whoever armed the timer.
  bool on_window_thread = false;
  window_.timer("时钟2", [&] { on_window_thread = rt::on_window_thread(); });
  std::thread([&] { t_worker.start_once(1); }).join();
  EXPECT_TRUE(pump_until([&] { return on_window_thread; }));
}

TEST_F(FormsThreads, EndCommandFromEachPlaceRunsTheExitRoutineOnce) {
  std::atomic<int> runs{0};
  // Before the loop.
  rt::set_exit_routine([&] { ++runs; });
  rt::end_program(3);
  rt::end_program(4);
  EXPECT_TRUE(rt::testing::end_requested());
  EXPECT_EQ(rt::testing::end_code(), 3);
  EXPECT_EQ(rt::run_event_loop(), 3);  // returns at once
  EXPECT_EQ(runs, 1);

  // Inside the loop.
  rt::testing::reset();
  window_.timer("结束", [] { rt::end_program(5); }).start_once(1);
  EXPECT_EQ(rt::run_event_loop(), 5);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(rt::testing::exit_routine_runs(), 1);

  // From a worker, with the loop running.
  rt::testing::reset();
  std::thread worker;
  window_.timer("结束", [&] { worker = std::thread([] { rt::end_program(6); }); }).start_once(1);
  EXPECT_EQ(rt::run_event_loop(), 6);
  worker.join();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(rt::testing::exit_routine_runs(), 1);
}

// Without the test seam the end command really ends the process, running the
// exit routine exactly once, from each of the three places.
TEST(FormsEndDeathTest, EndCommandEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto end_with = [](int place) {
    rt::testing::script_dialogs(false);
    rt::testing::reset();
    rt::set_exit_routine([] { std::fputs("exit routine\n", stderr); });
    if (place == 0) rt::end_program(7);
    auto w = rt::Window::load("companion_window");
    if (place == 1) w.timer("结束", [] { rt::end_program(7); }).start_once(1);
    std::thread worker;
    if (place == 2) worker = std::thread([] { rt::end_program(7); });
    rt::run_event_loop();
    std::fputs("loop returned\n", stderr);
    std::_Exit(1);
  };
  auto ran_once = ::testing::Truly([](const std::string& err) {
    const auto first = err.find("exit routine");
    return first != std::string::npos && err.find("exit routine", first + 1) == std::string::npos &&
           err.find("loop returned") == std::string::npos;
  });
  for (int place = 0; place < 3; ++place)
    EXPECT_EXIT(end_with(place), ::testing::ExitedWithCode(7), ran_once) << place;
}

}  // namespace

// Once the window system is shut down, a worker still running must not reach
// the windows it leaves behind: its calls do nothing instead of running on
// the worker with no window thread.
TEST(FormsEndDeathTest, WorkerCallsAfterShutdownDoNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto after_shutdown = [] {
    auto w = rt::Window::load("companion_window");
    auto list = w.list_view("超级列表框2");
    rt::shutdown_forms();
    int rows = -1;
    std::thread([&] {
      list.add_row({"1", "旺旺"});
      rows = list.row_count();
    }).join();
    std::_Exit(rows == 0 ? 0 : 10 + rows);
  };
  EXPECT_EXIT(after_shutdown(), ::testing::ExitedWithCode(0), "");
}

// A worker whose call is on its way while the window system shuts down must
// find the queue's receiver either there or gone, never being deleted.
TEST(FormsEndDeathTest, WorkerCallingThroughShutdownNeverCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto through_shutdown = [] {
    auto w = rt::Window::load("companion_window");
    auto list = w.list_view("超级列表框2");
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread worker([&] {
      while (!stop) {
        list.add_row({"1", "旺旺"});
        ++calls;
      }
    });
    while (calls < 50) rt::wait_pumping(200);
    rt::shutdown_forms();
    stop = true;
    worker.join();
    std::_Exit(0);
  };
  // Under the thread checker its reports go to standard error.
  EXPECT_EXIT(through_shutdown(), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}
