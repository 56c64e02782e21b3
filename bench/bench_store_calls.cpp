// A store call made on the window thread against the same call made off it.
// The window thread hands its calls to the store's worker and pumps until the
// call is done, so the difference between the two is the hand-off alone: it
// should stay within a job's hand-off (tens of microseconds), never a whole
// pumping slice per call. Loops over selected rows pay it once per row.
// The two are timed in turns in one benchmark, so the ratio holds on a busy
// machine.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "store/local_store.h"
#include "store/product_fields.h"
#include "store/product_records.h"

namespace {

// One product in today's day file; its key.
const std::string& product_key() {
  static const std::string key = [] {
    bench_windows::start_offscreen("bench_store_calls");
    lark::local_store().make_working_folders();
    const lark::ProductReservation reserved = lark::reserve_product(lark::local_store());
    if (reserved.result != lark::ProductResult::Done) return std::string();
    const lark::ProductFieldValues fields = {{lark::kProductNumberField, std::to_string(reserved.number)},
                                             {lark::kTitleField, "标题"}};
    if (lark::append_product(lark::local_store(), reserved.key, fields) != lark::ProductResult::Done)
      return std::string();
    return reserved.key;
  }();
  return key;
}

bool read_one(const std::string& key) {
  const lark::ProductFields read = lark::read_product(lark::local_store(), key);
  benchmark::DoNotOptimize(read.values);
  return read.result == lark::ProductResult::Done;
}

// A thread kept for the peer's calls, which hands each back before the
// window thread goes on: the two never run at once.
class OffTheWindowThread {
 public:
  OffTheWindowThread() : thread_([this] { serve(); }) {}
  ~OffTheWindowThread() {
    run(nullptr);
    thread_.join();
  }
  void run(std::function<void()> work) {
    std::unique_lock held(mu_);
    work_ = std::move(work);
    posted_ = true;
    cv_.notify_all();
    cv_.wait(held, [&] { return !posted_; });
  }

 private:
  void serve() {
    for (;;) {
      std::unique_lock held(mu_);
      cv_.wait(held, [&] { return posted_; });
      const bool stop = !work_;
      if (work_) work_();
      posted_ = false;
      cv_.notify_all();
      if (stop) return;
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> work_;
  bool posted_ = false;
  std::thread thread_;
};

// Each iteration makes the call off the window thread (the peer: the
// store's work alone) and then on it. Budget: the window thread's call at
// most twice the peer's, the median pair: it hands the same work to the
// store's worker and pumps while it waits, which should cost less than the
// work again (a 1 ms pumping slice per call makes it ten times).
void BM_StoreCallOnTheWindowThread(benchmark::State& state) {
  const std::string& key = product_key();
  if (key.empty() || !rt::on_window_thread()) state.SkipWithError("no product or not the window thread");
  OffTheWindowThread off;
  benchbudget::Pair pair;
  for (auto _ : state) {
    off.run([&] {
      pair.peer([&] {
        if (!read_one(key)) state.SkipWithError("read failed");
      });
    });
    pair.ours([&] {
      if (!read_one(key)) state.SkipWithError("read failed");
    });
    if (state.error_occurred()) return;
  }
  benchbudget::hold(state, pair, 2.0, "off_window");
}
BENCHMARK(BM_StoreCallOnTheWindowThread)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
