// 导入数据 of a large day file into the main list of an offscreen main window:
// the whole import, the moment its first rows show, and the process's peak
// memory above what it held before the import (VmHWM, reset before each run).
// The main window is shown, so the rows are painted as they come. Budgets
// (below): 100,000 products within 3 s and 200 MB, growing linearly from
// 10,000. On a busy machine the wall figures follow the load; the import's
// own CPU time (its thread's) does not. The window thread here polls
// without pause, so the process's CPU time says nothing.
//
// Each product carries what a collected one does: a twelve-entry SKU map,
// five main and ten detail pictures, properties and a description (about
// 3 KB a record, like a real day file).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_products.h"
#include "bench/bench_scratch.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "store/data_transfer.h"
#include "store/main_list.h"
#include "store/product_record.h"

namespace {

using Clock = std::chrono::steady_clock;

rt::ListView main_list() {
  static rt::Window window = [] {
    bench_windows::start_offscreen("bench_import");
    rt::Window made = lark::load_main_window();
    // In view, as a seller has it: the rows the import lists are painted.
    bench_windows::show_painted(made);
    return made;
  }();
  return window.list_view(lark::kMainListUnit);
}

std::string day_file(int count) { return bench_products::day_file(count, "larkspan-bench-import"); }

long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Import {
  double first_rows_ms = -1, peak_mb = 0, cpu_s = 0, faults = 0;
  bool listed = false;
};

Import import_day_file(int count) {
  rt::ListView list = main_list();
  const std::string path = day_file(count);
  list.clear();
  rt::process_events();
  const long before_kb = status_kb("VmRSS");
  reset_peak();
  Import made;
  const auto start = Clock::now();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    lark::import_products_from(path);
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    made.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    made.faults = static_cast<double>(usage.ru_minflt);
    done = true;
  });
  while (!done) {
    rt::process_events();
    if (made.first_rows_ms < 0 && list.row_count() > 0)
      made.first_rows_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  worker.join();
  rt::process_events();
  made.peak_mb = static_cast<double>(status_kb("VmHWM") - before_kb) / 1024.0;
  made.listed = list.row_count() == count;
  return made;
}

// The sizes in turns, one import of each an iteration, so that load falls
// on all alike; the medians are judged. Budgets: 100,000 products on the
// import thread's CPU within 3 s and 200 MB above what the process held (a
// seller's day file opened while the window stays usable), and each size
// at most 1.3 times what 10,000 take, scaled to its products (linear: the
// import reads each record once).
void BM_ImportDayFile(benchmark::State& state) {
  constexpr int kSizes[] = {10'000, 30'000, 100'000};
  std::vector<double> cpu[std::size(kSizes)], peak, first_rows;
  for (auto _ : state) {
    for (std::size_t k = 0; k < std::size(kSizes); ++k) {
      const Import made = import_day_file(kSizes[k]);
      if (!made.listed) return state.SkipWithError("not every product was listed");
      cpu[k].push_back(made.cpu_s);
      if (k + 1 == std::size(kSizes)) {
        peak.push_back(made.peak_mb);
        first_rows.push_back(made.first_rows_ms);
      }
    }
  }
  const double base = benchbudget::Pair::median(cpu[0]);
  if (base <= 0) return state.SkipWithError("no CPU time of the 10,000 products measured");
  for (std::size_t k = 1; k < std::size(kSizes); ++k) {
    const std::string size = std::to_string(kSizes[k]);
    const double each = benchbudget::Pair::median(cpu[k]);
    state.counters["import_thread_cpu_s_" + size] = each;
    benchbudget::hold_at_most(state, "cpu_vs_linear_" + size, each / (base * kSizes[k] / kSizes[0]), 1.3);
  }
  state.counters["import_thread_cpu_s_10000"] = base;
  state.counters["first_rows_ms"] = benchbudget::Pair::median(first_rows);
  benchbudget::hold_at_most(state, "cpu_s_100000", benchbudget::Pair::median(cpu[std::size(kSizes) - 1]),
                            3.0);
  benchbudget::hold_at_most(state, "peak_above_start_mb", benchbudget::Pair::median(peak), 200);
}
BENCHMARK(BM_ImportDayFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One walk of the file as the import's check makes it: the reading alone.
void BM_WalkDayFile(benchmark::State& state) {
  const std::string path = day_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    lark::ProductFileReader reader(path);
    std::size_t bytes = 0;
    reader.walk([&](const lark::TextArray& fields) {
      bytes += fields[3].size();
      return true;
    });
    benchmark::DoNotOptimize(bytes);
  }
}
void walk_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}
BENCHMARK(BM_WalkDayFile)->Apply(walk_sizes);

// The same records read the way the import read them before, three keyed
// reads a record (go to, deleted mark, all fields), after a check of every
// page at open: the peer of the one-pass walk above, in the same run.
void BM_WalkDayFileKeyedReads(benchmark::State& state) {
  const std::string path = day_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rt::RecordDb db;
    db.open(path, lark::product_table_password());
    benchmark::DoNotOptimize(db.damaged());
    db.begin(false);
    std::size_t bytes = 0;
    const std::int64_t count = db.record_count();
    const int title = db.field_number("商品标题");
    for (std::int64_t i = 1; i <= count; ++i) {
      if (!db.go_to(i) || db.is_deleted()) continue;
      bytes += db.read_all()[static_cast<std::size_t>(title > 0 ? title - 1 : 0)].size();
    }
    db.rollback();
    db.close();
    rt::recorddb_release(path);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WalkDayFileKeyedReads)->Apply(walk_sizes);

}  // namespace
