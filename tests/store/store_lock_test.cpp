// The store's lock as its callers meet it: the window thread's calls run on
// the store's one worker, and a call that throws lets go of the lock and
// reaches its caller, wherever it was made.
#include "store/store_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "runtime/events.h"
#include "tests/support/joining_thread.h"

namespace {

// Counts the calls run on each thread; a thread started afresh counts from
// 0 again, even where it reuses an ended thread's id.
thread_local int t_calls_here = 0;

TEST(StoreLock, WindowThreadCallsRunOnTheStoresOneWorker) {
  ASSERT_TRUE(rt::pumps_here());
  lark::StoreLock lock("busy");
  std::thread::id where;
  int first = 0, second = 0;
  ASSERT_TRUE(lock.run([&] {
    where = std::this_thread::get_id();
    first = ++t_calls_here;
  }));
  ASSERT_TRUE(lock.run([&] { second = ++t_calls_here; }));
  EXPECT_NE(where, std::this_thread::get_id()) << "the window thread took the store's lock";
  EXPECT_EQ(second, first + 1) << "each call started a thread of its own";
}

// Made on the window thread (handed to the worker) and on a job's thread (run there).
TEST(StoreLock, AThrowingCallLetsGoAndReachesItsCaller) {
  for (const bool window_thread : {true, false}) {
    SCOPED_TRACE(window_thread ? "window thread" : "job thread");
    lark::StoreLock lock("busy");
    const auto calls = [&] {
      EXPECT_THROW((void)lock.run([] { throw std::runtime_error("disk"); }), std::runtime_error);
      bool ran = false;
      EXPECT_TRUE(lock.run([&] {
        ran = true;
        EXPECT_FALSE(lock.run([] {})) << "a call inside the store is refused";
      }));
      EXPECT_TRUE(ran) << "the call after a throwing one was refused";
    };
    if (window_thread) {
      calls();
    } else {
      testsupport::JoiningThread job(calls);
    }
  }
}

}  // namespace
