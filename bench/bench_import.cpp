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

std::vector<std::string> product(int number) {
  const std::string P = "*M*-*FG3*", E = "*M*-*FG2*";
  std::vector<std::string> f(lark::kProductFieldCount, " ");
  const std::string n = std::to_string(number);
  const auto pictures = [&](const char* kind, int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
      list += (i ? E : "") + "https://img.example.com/imgextra/i" + std::to_string(i % 4) + "/2208/" + kind +
              n + "_" + std::to_string(i) + ".jpg";
    return list;
  };
  std::string map;
  const char* colours[] = {"黑色", "白色", "杏色", "藏青色"};
  const char* sizes[] = {"S", "M", "L"};
  for (const char* colour : colours)
    for (const char* size : sizes)
      map += (map.empty() ? "" : E) + "4" + n + P + colour + P + size + P + "0" + P + "59.00" + P + "69.00" +
             P + "200" + P + "LY-" + n + P + "1";
  f[0] = n;
  f[1] = "0";
  f[2] = "未发布";
  f[3] = "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款" + n;
  f[4] = std::string(12, ' ') + "春季新款连衣裙，面料柔软亲肤，版型宽松显瘦，适合日常通勤与约会穿着。" + n;
  f[5] = "LY-" + n;
  f[6] = "59.00";
  f[7] = "69.00";
  f[8] = "黑色" + E + "白色" + E + "杏色" + E + "藏青色";
  f[9] = "S" + E + "M" + E + "L";
  f[10] = map;
  f[11] =
      "品牌:其他|风格:通勤|袖长:长袖|裙长:中长裙|领型:圆领|腰型:高腰|图案:纯色|面料:棉|适用年龄:25-29周岁";
  f[12] = pictures("main", 5);
  f[15] = pictures("detail", 10);
  f[23] = "299.00";
  f[24] = "女装/女士精品-连衣裙|连衣裙|50000436|12";
  f[27] = "https://item.taobao.com/item.htm?id=6" + n;
  f[28] = "默认运费模板|123456|1";
  f[52] = "2400";
  f[53] = "1710465903000";
  return f;
}

// The day file of `count` products, made once per size.
std::string day_file(int count) {
  const std::string path =
      bench_scratch::path("import-" + std::to_string(count) + ".dat", "larkspan-bench-import");
  if (rt::file_exists(path)) return path;
  lark::create_product_data_file(path);
  rt::RecordDb db;
  db.open(path, lark::product_table_password());
  db.begin();
  for (int i = 1; i <= count; ++i) db.append(product(i));
  db.commit();
  db.close();
  rt::recorddb_release(path);
  return path;
}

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
