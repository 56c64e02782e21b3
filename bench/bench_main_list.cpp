// Filling the main product list of an offscreen main window with 10,000
// products' rows from a worker: row by row (one insert and thirteen cell
// writes per row) beside the bulk append, and finding one product's rows by
// key. Goal: the bulk fill of 10,000 rows under 0.5 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "shell/main_window.h"
#include "store/main_list.h"

namespace {

constexpr int kRows = 10'000;

rt::ListView main_list() {
  static rt::Window window = [] {
    bench_windows::start_offscreen("bench_main_list");
    return lark::load_main_window();
  }();
  return window.list_view(lark::kMainListUnit);
}

lark::TextArray row_cells(int i) {
  const std::string key = "/data/goods/20240315_商品数据.dat---" + std::to_string(i + 1);
  return {"",
          "未发布",
          "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款",
          "299.00",
          "2024春季新款女装韩版宽松百搭长袖连衣裙",
          "59.00-69.00",
          "89.00-99.00",
          "3200",
          "LY-20240315",
          "黑色,白色,杏色,藏青色",
          "S,M,L,XL",
          "女装/女士精品-连衣裙|连衣裙|50000436|12",
          "默认运费模板|123456|1",
          key};
}

using bench_windows::on_worker;

void BM_FillRowByRow(benchmark::State& state) {
  rt::ListView list = main_list();
  for (auto _ : state) {
    list.clear();
    on_worker([&] {
      for (int i = 0; i < kRows; ++i) {
        const lark::TextArray cells = row_cells(i);
        lark::TextArray pairs;
        for (int c = 1; c < lark::kListColumnCount; ++c) pairs.push_back(lark::make_field_pair(c, cells[c]));
        lark::insert_list_row(list, 1, i, pairs);
      }
    });
  }
  state.counters["ms_per_row"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillRowByRow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FillBulk(benchmark::State& state) {
  rt::ListView list = main_list();
  std::vector<lark::TextArray> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(row_cells(i));
  for (auto _ : state) {
    list.clear();
    on_worker([&] { lark::append_list_rows(list, rows); });
  }
}
BENCHMARK(BM_FillBulk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FindKeyAmong10000(benchmark::State& state) {
  rt::ListView list = main_list();
  if (list.row_count() != kRows) {
    list.clear();
    std::vector<lark::TextArray> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(row_cells(i));
    lark::append_list_rows(list, rows);
  }
  const std::string key = row_cells(kRows - 1)[lark::kColumnProductKey];
  for (auto _ : state) benchmark::DoNotOptimize(lark::find_rows_with_key(list, key));
}
BENCHMARK(BM_FindKeyAmong10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
