// Filling the main product list of a shown, offscreen main window with
// 10,000 products' rows from a worker, row by row (one insert and thirteen
// cell writes per row, a figure only) and in bulk, and finding one
// product's rows by key. Budgets: the bulk fill, painted, under 0.5 s; the
// look-up at most twice a plain loop over the same keys, in turns.
//
// 删除选中 of 1,000 chosen products among 1,000, 10,000 and 100,000 listed
// rows, from a worker as the job runs it, the three in turns. Budgets:
// 1,000 of 100,000 under 1 s, and the time per deleted row not growing with
// the rows listed (t ~ rows^k with k <= 0.1 from 1,000 to 100,000, on CPU
// time).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_list_rows.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "shell/main_window_frame.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"

namespace {

constexpr int kRows = 10'000;

rt::ListView main_list() {
  static rt::Window window = [] {
    bench_windows::start_offscreen("bench_main_list");
    rt::Window made = lark::load_main_window();
    // In view, as a seller has it: every change to the list is painted, and
    // the time counts it.
    bench_windows::show_painted(made);
    // Start-up (the shop store's read, the shop manager it opens without a
    // shop, the loaders) is left to end first: its timer goes off at once,
    // and its jobs and windows would otherwise run inside the first timed
    // fill, on the window thread the fill's calls queue for.
    const rt::Timer startup = made.timer(lark::kStartupTimer);
    rt::wait_pumping_until([&] { return !startup.active(); });
    lark::wait_startup_loaders();
    return made;
  }();
  return window.list_view(lark::kMainListUnit);
}

using bench_list_rows::row_cells;
using bench_windows::on_worker;

// Row by row, one insert and thirteen cell writes a row: a figure only, of
// what the bulk fill saves.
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
  const std::vector<lark::TextArray> rows = bench_list_rows::rows(kRows);
  benchbudget::Pair fill;
  for (auto _ : state) {
    list.clear();
    rt::process_events();
    fill.ours([&] { on_worker([&] { lark::append_list_rows(list, rows); }); });
  }
  if (list.row_count() != kRows) {
    state.SkipWithError("the bulk fill did not list every row");
    return;
  }
  // A list a seller opens is in view within half a second, painted.
  benchbudget::hold_at_most(state, "ours_ms", fill.ours_ms(), 500);
}
BENCHMARK(BM_FillBulk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FindKeyAmong10000(benchmark::State& state) {
  rt::ListView list = main_list();
  if (list.row_count() != kRows) {
    list.clear();
    lark::append_list_rows(list, bench_list_rows::rows(kRows));
  }
  const std::string key = row_cells(kRows - 1)[lark::kColumnProductKey];
  // The peer: the same keys as plain strings, searched by a plain loop.
  const std::vector<std::string> keys = list.column_texts(lark::kColumnProductKey);
  benchbudget::Pair pair(benchbudget::Clock::thread_cpu);
  for (auto _ : state) {
    pair.peer([&] { benchmark::DoNotOptimize(std::find(keys.begin(), keys.end(), key)); });
    pair.ours([&] { benchmark::DoNotOptimize(lark::find_rows_with_key(list, key)); });
  }
  if (lark::find_rows_with_key(list, key) != std::vector<int>{kRows - 1}) {
    state.SkipWithError("the key was not found in its one row");
    return;
  }
  // Measured 0.6 times the plain loop over the key of the last row: the
  // list's own texts must not cost more than twice that.
  benchbudget::hold(state, pair, 2.0, "plain_find");
}
BENCHMARK(BM_FindKeyAmong10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kChosen = 1'000;

// The chosen products, stored; made once.
const std::vector<std::string>& chosen_keys() {
  static const std::vector<std::string> keys = [] {
    main_list();
    lark::local_store().make_working_folders();
    const std::string path = lark::product_day_file_path(lark::store_unix_ms());
    lark::create_product_data_file(path);
    rt::RecordDb db;
    lark::open_with_product_key(db, path);
    db.begin();
    std::vector<std::string> made;
    for (int n = 1; n <= kChosen; ++n) {
      lark::TextArray record = row_cells(n - 1);
      record.resize(lark::kProductFieldCount);
      record[0] = std::to_string(n);
      record[1] = "0";
      record[53] = "1700000000000";
      db.append(record);
      made.push_back(path + "---" + std::to_string(n));
    }
    db.set_counter(kChosen);
    db.commit();
    return made;
  }();
  return keys;
}

// The list filled with `listed` rows, the chosen products spread among them
// and selected, with nothing left for the window thread.
void list_chosen_among(rt::ListView& list, int listed) {
  const std::vector<std::string>& keys = chosen_keys();
  const int spacing = listed / kChosen;
  std::vector<lark::TextArray> rows;
  for (int i = 0; i < listed; ++i) {
    lark::TextArray cells = row_cells(i + kChosen);
    if (i % spacing == 0 && i / spacing < kChosen) cells[lark::kColumnProductKey] = keys[i / spacing];
    rows.push_back(std::move(cells));
  }
  list.clear();
  lark::append_list_rows(list, rows);
  for (int c = 0; c < kChosen; ++c) list.set_selected(c * spacing, true);
  rt::process_events();
}

// 删除选中 of the 1,000 among 1,000, 10,000 and 100,000 listed rows, in
// turns, one of each an iteration, on the process's CPU time (the job's
// worker and the window thread, its repaint among it) and on the wall.
// Budgets: 1,000 of 100,000 under 1 s on the wall (a seller's click), and
// the time per deleted row not growing with the rows listed: the CPU time
// against that of the 1,000 listed, t ~ rows^k, k <= 0.1.
void BM_DeleteChosen(benchmark::State& state) {
  rt::ListView list = main_list();
  constexpr int kListed[] = {1'000, 10'000, 100'000};
  std::vector<benchbudget::Pair> cpu(std::size(kListed), benchbudget::Pair(benchbudget::Clock::process_cpu));
  std::vector<benchbudget::Pair> wall(std::size(kListed));
  for (auto _ : state) {
    for (std::size_t k = 0; k < std::size(kListed); ++k) {
      state.PauseTiming();
      list_chosen_among(list, kListed[k]);
      state.ResumeTiming();
      const auto began = std::chrono::steady_clock::now();
      cpu[k].ours([] { on_worker([] { lark::soft_delete_products(false); }); });
      wall[k].add_ours_ms(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
      // A deletion that marked nothing is quick: only the chosen rows, all
      // of them, must read as deleted.
      const std::vector<std::string> status = list.column_texts(lark::kColumnStatus);
      if (std::count(status.begin(), status.end(), "已删除") != kChosen)
        return state.SkipWithError("the chosen rows were not all marked deleted, or others were");
    }
  }
  for (std::size_t k = 0; k < std::size(kListed); ++k)
    state.counters["cpu_ms_" + std::to_string(kListed[k])] = cpu[k].ours_ms();
  const double small = cpu[0].ours_ms(), large = cpu[std::size(kListed) - 1].ours_ms();
  if (small <= 0 || large <= 0) return state.SkipWithError("no CPU time measured");
  benchbudget::hold_at_most(state, "s_100000", wall[std::size(kListed) - 1].ours_ms() / 1e3, 1.0);
  benchbudget::hold_at_most(state, "exponent", std::log(large / small) / std::log(100.0), 0.1);
}
BENCHMARK(BM_DeleteChosen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
