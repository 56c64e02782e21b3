#include "runtime/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/http.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/pump_until.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pump_until;

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    if (window_.loaded()) window_.destroy();
    rt::wait_pumping(1000);
    rt::testing::reset();
  }
  rt::Window window_ = rt::Window::load("companion_window");
};

// A job that keeps reading a unit (each read waits for the window thread) is
// stopped and joined when its window goes; the window thread pumps meanwhile,
// or the join would wait for a read that waits for it.
TEST_F(Jobs, DestroyingTheWindowStopsAndJoinsItsJobs) {
  std::atomic<int> stop_flag{0};
  std::atomic<int> reads{0};
  std::atomic<bool> ended{false}, finished_ran{false}, delivered_late{false};
  auto box = window_.edit_box("编辑框正在进行");
  rt::Job job = window_.start_job(
      [&] {
        while (!rt::job_stop_requested()) {
          (void)box.text();
          ++reads;
        }
        rt::job_deliver([&] { delivered_late = true; });
        ended = true;
      },
      {.stop_flag = &stop_flag, .on_finished = [&] { finished_ran = true; }});
  ASSERT_TRUE(pump_until([&] { return reads > 10; }));
  EXPECT_TRUE(job.running());

  window_.destroy();
  ASSERT_TRUE(pump_until([&] { return !job.running(); }));
  EXPECT_TRUE(ended);
  EXPECT_EQ(stop_flag, 1);  // the window's own flag says stop too
  rt::wait_pumping(20000);
  EXPECT_FALSE(finished_ran);  // nothing reaches a gone window
  EXPECT_FALSE(delivered_late);
}

// The window's stop button sets its flag; the job sees it through the one
// call, its pause ends early, and on_finished reaches the live window.
TEST_F(Jobs, StopFlagEndsThePauseAndFinishReachesTheLiveWindow) {
  std::atomic<int> stop_flag{0};
  std::atomic<bool> pause_completed{true};
  std::string finished_on;
  rt::Job job = window_.start_job([&] { pause_completed = rt::job_pause(60'000'000); },
                                  {.stop_flag = &stop_flag, .on_finished = [&] {
                                     finished_on = rt::on_window_thread() ? "window" : "worker";
                                   }});
  window_.button("按钮开始").on_click([&] { stop_flag = 1; });
  rt::testing::click(window_.button("按钮开始"));
  const auto asked = std::chrono::steady_clock::now();
  job.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);  // the pause did not run out
  EXPECT_FALSE(pause_completed);
  ASSERT_TRUE(pump_until([&] { return !finished_on.empty(); }));
  EXPECT_EQ(finished_on, "window");
}

TEST(JobHandle, DroppingAHandleStopsTheJobAndStopFromInsideOnlyAsks) {
  std::atomic<bool> saw_stop{false};
  {
    rt::Job job = rt::Job::start([&] {
      while (!rt::job_stop_requested()) std::this_thread::sleep_for(1ms);
      saw_stop = true;
    });
    EXPECT_TRUE(job.running());
  }
  EXPECT_TRUE(saw_stop);

  rt::Job self;
  std::atomic<rt::Job*> own{nullptr};  // handed over once the handle holds the job
  std::atomic<bool> asked{false};
  self = rt::Job::start([&] {
    rt::Job* handle = nullptr;
    while (!(handle = own.load())) std::this_thread::sleep_for(1ms);
    handle->stop();  // a thread cannot join itself: this only asks
    asked = rt::job_stop_requested();
  });
  own = &self;
  self.wait();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(rt::job_stop_requested());  // nothing leaks to the test's thread
}

// A request that waits for a slow answer ends when its job is stopped.
TEST(JobHandle, StopEndsAnHttpTransferInFlight) {
  testsupport::FakeHttpServer site;
  site.on("GET", "slow.example.com", "/", testsupport::FakeReply{.body = "late", .stall = 20s});
  site.start();
  std::atomic<int> status{-1};
  std::atomic<bool> failed{false};
  rt::Job job = rt::Job::start([&] {
    rt::HttpTransfer transfer;
    transfer.set_url("http://slow.example.com/");
    transfer.start();
    status = transfer.status();
    failed = transfer.failed();
  });
  ASSERT_TRUE(pump_until([&] { return site.request_count() == 1; }));
  const auto asked = std::chrono::steady_clock::now();
  job.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(failed);
}

TEST(WindowThread, RunOnWindowThreadWaitsForTheCall) {
  std::atomic<bool> ran_there{false}, returned{false};
  std::thread worker(
      [&] { returned = rt::run_on_window_thread([&] { ran_there = rt::on_window_thread(); }); });
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ran_there);
}

// A modal window is acted on by its script inside its own loop; the load
// returns once the script has closed it (or left it to the seam).
TEST(ModalWindows, ScriptActsOnTheShownWindowAndTheLoadReturns) {
  rt::testing::reset();
  std::string seen;
  rt::testing::push_modal_script([&](rt::Window& w) {
    rt::testing::click(w.button("按钮开始"));
    seen += w.visible() ? "shown;" : "hidden;";
    w.close();
  });
  rt::testing::push_modal_script([&](rt::Window&) { seen += "left open;"; });
  for (int i = 0; i < 2; ++i) {
    rt::Window modal = rt::Window::load(
        "companion_window",
        [&](rt::Window& w) { w.button("按钮开始").on_click([&] { seen += "clicked;"; }); }, {.modal = true});
    EXPECT_FALSE(modal.loaded());
  }
  EXPECT_EQ(seen, "clicked;shown;left open;");
  rt::testing::reset();
}

}  // namespace
