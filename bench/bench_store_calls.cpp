// A store call made on the window thread against the same call made off it.
// The window thread hands its calls to the store's worker and pumps until the
// call is done, so the difference between the two is the hand-off alone: it
// should stay within a job's hand-off (tens of microseconds), never a whole
// pumping slice per call. Loops over selected rows pay it once per row.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "store/local_store.h"
#include "store/product_record.h"

namespace {

// One product in today's day file; its key.
const std::string& product_key() {
  static const std::string key = [] {
    bench_windows::start_offscreen("bench_store_calls");
    lark::local_store().make_working_folders();
    std::string made;
    const int number = lark::local_store().product_record(0, nullptr, &made);
    if (number < 1) return std::string();
    std::vector<std::string> pairs = {"1*M*-*FG4*" + std::to_string(number), "4*M*-*FG4*标题"};
    if (lark::local_store().product_record(1, &pairs, &made) != 1) return std::string();
    return made;
  }();
  return key;
}

bool read_one(const std::string& key) {
  std::string k = key;
  std::vector<std::string> fields;
  const bool read = lark::local_store().product_record(3, &fields, &k, "0") == 1;
  benchmark::DoNotOptimize(fields);
  return read;
}

void BM_StoreCallOnTheWindowThread(benchmark::State& state) {
  const std::string& key = product_key();
  if (key.empty() || !rt::on_window_thread()) state.SkipWithError("no product or not the window thread");
  for (auto _ : state)
    if (!read_one(key)) state.SkipWithError("read failed");
}
BENCHMARK(BM_StoreCallOnTheWindowThread)->UseRealTime();

// The same call where it runs at once: the cost of the store's work alone.
void BM_StoreCallOffTheWindowThread(benchmark::State& state) {
  const std::string& key = product_key();
  std::thread worker([&] {
    for (auto _ : state)
      if (!read_one(key)) state.SkipWithError("read failed");
  });
  worker.join();
}
BENCHMARK(BM_StoreCallOffTheWindowThread)->UseRealTime();

}  // namespace
