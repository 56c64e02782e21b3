// The main list's bulk roads as the seller runs them, on Larkspan's product
// list shown in an offscreen main window (painting on): 反向选中 and 全选 of
// 1,000, 10,000 and 100,000 listed rows with 1,000 of them chosen, and
// 清空选中 of those 1,000; 导出全部 of as many listed products into a new
// product data file, and 导入数据 of that many. Each road runs from a worker
// as its job does and ends with the list repainted on the window thread.
// Timed on the process's CPU clock (the worker's and the window thread's
// work alike), with the longest time the window thread was held, probed
// from a third thread; the export and the import also on the wall clock,
// as they wait for the disk.
//
// Budgets, as a seller waits: each selection road of 100,000 rows under
// 0.5 s, the window never held 50 ms or more, and the time per listed row
// not growing with the rows (t / rows ~ rows^k with k <= 0.1 from 1,000 to
// 100,000); an export or an import of 100,000 products under 10 s, its
// CPU time per product not growing with the products either.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_list_rows.h"
#include "bench/bench_products.h"
#include "bench/bench_scratch.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/qt_text.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "shell/main_window.h"
#include "store/data_transfer.h"
#include "store/list_commands.h"
#include "store/main_list.h"
#include "store/product_record.h"

namespace {

constexpr int kChosen = 1'000;

rt::ListView main_list() {
  static rt::Window window = [] {
    bench_windows::start_offscreen("bench_list_roads");
    // The export's end message is answered at once, as a seller's click would.
    rt::testing::script_dialogs(true);
    return lark::load_main_window();
  }();
  return window.list_view(lark::kMainListUnit);
}

QTreeWidget* shown_tree() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* t = qobject_cast<QTreeWidget*>(w); t && t->objectName() == rt::to_qstring(lark::kMainListUnit))
      return t;
  return nullptr;
}

void fill(rt::ListView list, int rows) {
  list.clear();
  lark::append_list_rows(list, bench_list_rows::rows(rows));
}

// 1,000 rows spread evenly over the list, chosen as a seller's clicks choose them.
void choose_spread(rt::ListView list) {
  const int spacing = std::max(1, list.row_count() / kChosen);
  list.select_all(false);
  for (int c = 0; c < kChosen && c * spacing < list.row_count(); ++c) list.set_selected(c * spacing, true);
  rt::process_events();
}

double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
  double cpu_ms = 0, held_ms = 0, wall_ms = 0;
};

// Runs `road` on a worker, then repaints the list on the window thread;
// meanwhile a probe asks the window thread for a turn every millisecond.
Figures timed_road(const std::function<void()>& road) {
  std::atomic<bool> running{true}, probe_ended{false};
  double held = 0;
  std::thread probe([&] {
    while (running) {
      const auto asked = std::chrono::steady_clock::now();
      rt::run_on_window_thread([] {});
      held = std::max(
          held, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    probe_ended = true;
    rt::post_to_window_thread([] {});
  });
  const double began = process_cpu_ms();
  const auto wall_began = std::chrono::steady_clock::now();
  bench_windows::on_worker([&] {
    road();
    rt::run_on_window_thread([] {
      if (QTreeWidget* t = shown_tree()) t->viewport()->repaint();
    });
  });
  const double cpu = process_cpu_ms() - began;
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_began).count();
  // The probe may be asking for a turn as it is told to stop: the window
  // thread answers until it has ended, or the two would wait on each other.
  running = false;
  rt::wait_pumping_until([&] { return probe_ended.load(); });
  probe.join();
  return {cpu, held, wall};
}

// Every road at 1,000, 10,000 and 100,000 listed rows, three runs each.
void listed_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

enum class Road { Invert, SelectAll, ClearChosen, Export, Import };

std::map<Road, std::map<long, Figures>> g_figures;

template <Road road>
void BM_Road(benchmark::State& state) {
  rt::ListView list = main_list();
  if (QTreeWidget* t = shown_tree(); !t || !t->isVisible()) {
    state.SkipWithError("the product list is not shown");
    return;
  }
  const int listed = static_cast<int>(state.range(0));
  Figures sum;
  for (auto _ : state) {
    state.PauseTiming();
    if (road == Road::ClearChosen || list.row_count() != listed) fill(list, listed);
    choose_spread(list);
    state.ResumeTiming();
    const Figures f = timed_road([] {
      if (road == Road::Invert) lark::select_or_invert_rows(false);
      if (road == Road::SelectAll) lark::select_or_invert_rows(true);
      if (road == Road::ClearChosen) {
        lark::clear_row_colours();
        lark::remove_selected_rows();
      }
    });
    sum.cpu_ms += f.cpu_ms;
    sum.held_ms = std::max(sum.held_ms, f.held_ms);
  }
  const std::size_t selected = list.selected_rows().size();
  const bool right = road == Road::Invert      ? selected == static_cast<std::size_t>(listed - kChosen)
                     : road == Road::SelectAll ? selected == static_cast<std::size_t>(listed)
                                               : list.row_count() == listed - kChosen && selected == 0;
  if (!right) {
    state.SkipWithError("the road left other rows than it should");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  g_figures[road][listed] = {sum.cpu_ms / n, sum.held_ms};
  state.counters["cpu_ms"] = sum.cpu_ms / n;
  state.counters["cpu_us_per_row"] = sum.cpu_ms / n * 1000.0 / listed;
  state.counters["window_held_ms"] = sum.held_ms;
}
BENCHMARK_TEMPLATE(BM_Road, Road::Invert)->Apply(listed_sizes);
BENCHMARK_TEMPLATE(BM_Road, Road::SelectAll)->Apply(listed_sizes);
BENCHMARK_TEMPLATE(BM_Road, Road::ClearChosen)->Apply(listed_sizes);

// The list showing every product of the day file, as an import leaves it.
void list_products(rt::ListView list, const std::string& path, int count) {
  list.clear();
  std::vector<lark::TextArray> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i)
    rows.push_back(
        lark::list_row_cells(bench_products::product(i), "未发布", path + "---" + std::to_string(i)));
  lark::append_list_rows(list, rows);
  rt::process_events();
}

// What a failed export or import told the seller, for whoever reads the run.
std::string told_account() {
  std::string account = "told:";
  for (const rt::testing::ShownDialog& d : rt::testing::shown_dialogs())
    if (d.kind == "message") {
      std::string text = rt::gb_to_utf8(d.text);
      std::replace(text.begin(), text.end(), '\r', ' ');
      std::replace(text.begin(), text.end(), '\n', ' ');
      account += " [" + text + "]";
    }
  return account;
}

// Whether the export into `folder` made one file holding every listed
// product and nothing else; else `failed` tells what it told and each file
// it left with its size.
bool exported_whole(const std::string& folder, int products, std::string& failed) {
  const std::vector<rt::DirEntry> left = rt::list_dir(folder);
  rt::RecordDb db;
  const bool whole = left.size() == 1 && !left[0].is_dir &&
                     lark::open_with_product_key(db, rt::join_path(folder, left[0].name)) &&
                     db.record_count() == products;
  db.close();
  rt::recorddb_release_all();
  if (whole) return true;
  failed = "the export of " + std::to_string(products) + " products made no one file of them all; " +
           told_account() + "; left in " + rt::native_path(folder) + ":";
  for (const rt::DirEntry& entry : left)
    failed += " " + rt::native_path(entry.name) + " (" +
              (entry.is_dir ? std::string("folder")
                            : std::to_string(rt::file_size(rt::join_path(folder, entry.name))) + " bytes") +
              ")";
  return false;
}

// 导出全部 of every listed product into a folder of this run's own, and
// 导入数据 of the day file into the list; each iteration's export is
// removed after it.
template <Road road>
void BM_Transfer(benchmark::State& state) {
  rt::ListView list = main_list();
  if (QTreeWidget* t = shown_tree(); !t || !t->isVisible()) {
    state.SkipWithError("the product list is not shown");
    return;
  }
  const int products = static_cast<int>(state.range(0));
  const std::string path = bench_products::day_file(products, "larkspan-bench-list-roads");
  Figures sum;
  std::vector<double> walls;
  std::string failed;
  for (auto _ : state) {
    state.PauseTiming();
    // Another run of this program at once exports into a folder of its own:
    // an export clears away what it takes for a killed export's leftovers.
    const std::string folder =
        road == Road::Export
            ? bench_scratch::own_folder("export-" + std::to_string(products), "larkspan-bench-list-roads")
            : std::string();
    rt::testing::reset();
    if (road == Road::Export) {
      list_products(list, path, products);
    } else {
      list.clear();
      rt::process_events();
    }
    state.ResumeTiming();
    const Figures f = timed_road([&] {
      if (road == Road::Export && !folder.empty()) lark::export_products(true, folder);
      if (road == Road::Import) lark::import_products_from(path);
    });
    state.PauseTiming();
    if (road == Road::Export && folder.empty()) {
      failed = "no folder of its own for the export";
    } else if (road == Road::Export) {
      exported_whole(folder, products, failed);
      rt::remove_dir(folder, true);
    } else if (list.row_count() != products) {
      failed = "the import listed " + std::to_string(list.row_count()) + " of " + std::to_string(products) +
               " products; " + told_account();
    }
    state.ResumeTiming();
    // The reporter prints it under the run and again at the end.
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    sum.cpu_ms += f.cpu_ms;
    sum.held_ms = std::max(sum.held_ms, f.held_ms);
    walls.push_back(f.wall_ms);
  }
  if (!failed.empty()) return;
  const double n = static_cast<double>(state.iterations());
  const double wall = benchbudget::Pair::median(walls);
  g_figures[road][products] = {sum.cpu_ms / n, sum.held_ms, wall};
  state.counters["cpu_ms"] = sum.cpu_ms / n;
  state.counters["cpu_us_per_product"] = sum.cpu_ms / n * 1000.0 / products;
  state.counters["wall_ms"] = wall;
  state.counters["window_held_ms"] = sum.held_ms;
}
BENCHMARK_TEMPLATE(BM_Transfer, Road::Export)->Apply(listed_sizes);
BENCHMARK_TEMPLATE(BM_Transfer, Road::Import)->Apply(listed_sizes);

// The time per row of 100,000 over that of 1,000 as a power of the rows.
double per_row_exponent(std::map<long, Figures>& of) {
  const double per_row_small = of[1'000].cpu_ms / 1'000, per_row_large = of[100'000].cpu_ms / 100'000;
  return std::log(per_row_large / per_row_small) / std::log(100.0);
}

// Judges each road's figures of this run.
void BM_RoadBudgets(benchmark::State& state) {
  for (auto _ : state) {
  }
  const std::pair<Road, const char*> roads[] = {
      {Road::Invert, "invert"}, {Road::SelectAll, "select_all"}, {Road::ClearChosen, "clear_chosen"}};
  for (const auto& [road, name] : roads) {
    auto& of = g_figures[road];
    if (!of.count(1'000) || !of.count(100'000)) {
      const std::string missing = std::string("no figure of 1,000 or 100,000 rows for ") + name;
      return state.SkipWithError(missing.c_str());
    }
    benchbudget::hold_at_most(state, std::string(name) + "_s_100000", of[100'000].cpu_ms / 1000.0, 0.5);
    benchbudget::hold_at_most(state, std::string(name) + "_exponent", per_row_exponent(of), 0.1);
    double held = 0;
    for (const auto& [rows, f] : of) held = std::max(held, f.held_ms);
    benchbudget::hold_at_most(state, std::string(name) + "_window_held_ms", held, 50.0);
  }
  // A seller waits for the file or the list: the wall clock, disk syncs included.
  const std::pair<Road, const char*> transfers[] = {{Road::Export, "export"}, {Road::Import, "import"}};
  for (const auto& [road, name] : transfers) {
    auto& of = g_figures[road];
    if (!of.count(1'000) || !of.count(100'000)) {
      const std::string missing = std::string("no figure of 1,000 or 100,000 products for ") + name;
      return state.SkipWithError(missing.c_str());
    }
    benchbudget::hold_at_most(state, std::string(name) + "_s_100000", of[100'000].wall_ms / 1000.0, 10.0);
    benchbudget::hold_at_most(state, std::string(name) + "_exponent", per_row_exponent(of), 0.1);
  }
}
BENCHMARK(BM_RoadBudgets)->Iterations(1);

}  // namespace
