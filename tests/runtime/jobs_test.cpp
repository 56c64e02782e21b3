#include "runtime/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/http.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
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
  EXPECT_EQ(stop_flag, 0);  // the window's flag is the window's: the job only reads it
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

// The job's own thread lets go of the last handle: the work goes on to its
// end, and what follows it (the log line, the finish handler) still runs.
TEST(JobHandle, AJobMayDropItsOwnLastHandle) {
  auto handle = std::make_shared<rt::Job>();
  std::atomic<bool> held{false}, stopped_after_drop{false}, finished{false};
  *handle = rt::Job::start(
      [&, handle] {
        while (!held) std::this_thread::sleep_for(1ms);
        { rt::Job mine = std::move(*handle); }  // the last handle, dropped here
        stopped_after_drop = rt::job_stop_requested();
      },
      {.on_finished = [&] { finished = true; }});
  held = true;
  handle.reset();
  ASSERT_TRUE(pump_until([&] { return finished.load(); }, 60s));
  EXPECT_TRUE(stopped_after_drop);  // dropping from inside asks the job to stop
}

// What a handle does to its job, before or after the job's work returned.
// Whatever it is, it reaches only that job: the window's flag stays as the
// window left it, and a job started next on the same flag runs unstopped.
enum class HandleOp { Stop, Drop, Reassign };
struct HandleCase {
  const char* name;
  bool window_flag;
  HandleOp op;
  bool after_end;
};

class JobHandleOps : public ::testing::TestWithParam<HandleCase> {};

TEST_P(JobHandleOps, TouchOnlyTheirOwnJob) {
  const HandleCase& c = GetParam();
  std::atomic<int> flag{0};
  rt::JobOptions options;
  if (c.window_flag) options.stop_flag = &flag;
  std::atomic<bool> first_saw_stop{false};
  auto until_stopped = [](std::atomic<bool>& saw) {
    return [&saw] {
      while (!rt::job_stop_requested()) std::this_thread::sleep_for(1ms);
      saw = true;
    };
  };
  rt::Job handle =
      c.after_end ? rt::Job::start([] {}, options) : rt::Job::start(until_stopped(first_saw_stop), options);
  if (c.after_end) {
    ASSERT_TRUE(pump_until([&] { return !handle.running(); }));
  }

  std::atomic<bool> next_stopped_at_birth{true}, next_saw_stop{false};
  auto next_work = [&] {
    next_stopped_at_birth = rt::job_stop_requested();
    until_stopped(next_saw_stop)();
  };
  switch (c.op) {
    case HandleOp::Stop:
      handle.stop();
      break;
    case HandleOp::Drop:
      handle = rt::Job();
      break;
    case HandleOp::Reassign:
      handle = rt::Job::start(next_work, options);
      break;
  }
  EXPECT_EQ(first_saw_stop, !c.after_end);
  EXPECT_EQ(flag, 0);
  if (c.op != HandleOp::Reassign) handle = rt::Job::start(next_work, options);
  ASSERT_TRUE(pump_until([&] { return !next_stopped_at_birth; }));
  EXPECT_FALSE(handle.stop_requested());
  EXPECT_FALSE(next_saw_stop);
  handle.stop();
  EXPECT_TRUE(next_saw_stop);
  EXPECT_EQ(flag, 0);
}

INSTANTIATE_TEST_SUITE_P(StartStopEndDropReassign, JobHandleOps,
                         ::testing::Values(HandleCase{"StopRunning", false, HandleOp::Stop, false},
                                           HandleCase{"StopEnded", false, HandleOp::Stop, true},
                                           HandleCase{"DropRunning", false, HandleOp::Drop, false},
                                           HandleCase{"DropEnded", false, HandleOp::Drop, true},
                                           HandleCase{"ReassignRunning", false, HandleOp::Reassign, false},
                                           HandleCase{"ReassignEnded", false, HandleOp::Reassign, true},
                                           HandleCase{"FlagStopRunning", true, HandleOp::Stop, false},
                                           HandleCase{"FlagStopEnded", true, HandleOp::Stop, true},
                                           HandleCase{"FlagDropRunning", true, HandleOp::Drop, false},
                                           HandleCase{"FlagDropEnded", true, HandleOp::Drop, true},
                                           HandleCase{"FlagReassignRunning", true, HandleOp::Reassign, false},
                                           HandleCase{"FlagReassignEnded", true, HandleOp::Reassign, true}),
                         [](const ::testing::TestParamInfo<HandleCase>& row) {
                           return std::string(row.param.name);
                         });

// The window's flag, set by its stop button, stops every job that reads it,
// and only the window's code clears it.
TEST(JobHandle, WindowFlagStopsTheJobsReadingIt) {
  std::atomic<int> flag{0};
  std::atomic<int> stopped{0};
  auto work = [&] {
    while (!rt::job_stop_requested()) std::this_thread::sleep_for(1ms);
    ++stopped;
  };
  rt::Job first = rt::Job::start(work, {.stop_flag = &flag});
  rt::Job second = rt::Job::start(work, {.stop_flag = &flag});
  flag = 1;
  first.wait();
  second.wait();
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(flag, 1);
}

// A group keeps its jobs running until it is stopped; a stop from inside one
// of them only asks, and jobs started after a stop run.
TEST(JobGroups, StopAllEndsTheRunningJobsAndLaterOnesRun) {
  rt::JobGroup group;
  std::atomic<int> stopped{0};
  auto work = [&] {
    while (!rt::job_stop_requested()) std::this_thread::sleep_for(1ms);
    ++stopped;
  };
  const rt::JobWatch a = group.start(work);
  const rt::JobWatch b = group.start(work);
  EXPECT_EQ(group.running(), 2);
  group.stop_all();
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(group.running(), 0);
  EXPECT_FALSE(a.running());

  std::atomic<bool> born_stopped{true};
  const rt::JobWatch later = group.start([&] {
    born_stopped = rt::job_stop_requested();
    group.stop_all();  // from inside: asks, returns
    work();
  });
  later.wait();
  EXPECT_FALSE(born_stopped);
  EXPECT_EQ(stopped, 3);
}

// The log names each job and says how it ended: a job that ran to its end
// is "完成", one stopped before its work returned "中途停止"; a worker of
// another shape logs its run the same way.
TEST(JobLog, NamesEachJobAndHowItEnded) {
  rt::start_program_log("larkspan");
  rt::Job::start([] {}, {.name = "加载国家列表"}).wait();
  rt::Job::start([] { rt::job_log_outcome("已发送 2，失败 1（服务器返回 502）"); }, {.name = "发布商品"})
      .wait();
  rt::Job stopped = rt::Job::start(
      [] {
        while (!rt::job_stop_requested()) std::this_thread::sleep_for(1ms);
      },
      {.name = "采集商品"});
  stopped.stop();
  std::atomic<bool> cancel{false};
  std::thread([&] {
    const rt::JobLogScope logged("店铺采集：女装 第1页", [&] { return cancel.load(); });
  }).join();
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  EXPECT_NE(log.find(" 毫秒）：已发送 2，失败 1（服务器返回 502）\n"), std::string::npos) << log;
  for (const char* line : {" 开始：加载国家列表", " 完成：加载国家列表（用时 ", " 开始：采集商品",
                           " 中途停止：采集商品（用时 ", " 完成：店铺采集：女装 第1页（用时 "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("已停止"), std::string::npos) << log;
}

// A static group ends among the exit handlers, also when a library calls
// exit() in the middle of the run: the windows may be half taken down by
// then, so its end pumps no event (an event already queued would run here
// and end the process with 3), and its job, which asks the window thread for
// a call once stopped, is refused rather than waited for.
TEST(JobGroupsDeathTest, AGroupOfTheWholeRunEndsAtExitWithoutPumping) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto exit_mid_run = [] {
    static rt::ProgramJobGroup group;
    static std::atomic<bool> posted{false};
    auto w = rt::Window::load("companion_window");
    group.start([] {
      rt::post_to_window_thread([] { std::_Exit(3); });
      posted = true;
      while (!rt::job_stop_requested()) std::this_thread::sleep_for(1ms);
      std::fputs(rt::run_on_window_thread([] {}) ? "call ran\n" : "call refused\n", stderr);
    });
    while (!posted) std::this_thread::sleep_for(1ms);
    std::exit(0);
  };
  EXPECT_EXIT(exit_mid_run(), ::testing::ExitedWithCode(0), "call refused");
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
    EXPECT_FALSE(transfer.start());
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
