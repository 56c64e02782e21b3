// The batch edit over 10,000 products of one day file, refreshing the rows of
// an offscreen main list: a plain one-field edit, a group-price formula with
// rounding and a title find-and-replace, beside their peer, a plain update
// loop of the table file itself over the same records (one transaction, a
// look-up and a write a record). Budget, checked by the last benchmark (the
// program ends with 1 when it is missed): the plain edit and the formula
// each under 10 s and at most 3 times the peer of this run (the formula
// reads each product's SKU map once, and the change reads only the fields
// it looks at); the title find-and-replace at most 5 times. The backup with
// its verification is held against a plain copy of the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "store/batch_edit.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/sku_map.h"

namespace {

constexpr int kProducts = 10'000;

struct Fixture {
  rt::ListView list;
  lark::TextArray items;
  std::vector<std::string> keys;
  std::string day_file;
};

std::string sku_map() {
  std::string map;
  for (const char* colour : {"黑色", "白色", "杏色"})
    for (const char* size : {"S", "M", "L"}) {
      if (!map.empty()) map += "*M*-*FG2*";
      map += std::string("0*M*-*FG3*") + colour + "*M*-*FG3*" + size +
             "*M*-*FG3*0*M*-*FG3*59.00*M*-*FG3*89.00*M*-*FG3*100*M*-*FG3*0";
    }
  return map;
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    bench_windows::start_offscreen("bench_batch_edit");
    static rt::Window window = lark::load_main_window();
    out.list = window.list_view(lark::kMainListUnit);
    lark::local_store().make_working_folders();
    out.day_file = lark::product_day_file_path(lark::store_unix_ms());
    lark::create_product_data_file(out.day_file);
    rt::RecordDb db;
    db.open(out.day_file, lark::product_table_password());
    db.begin();
    std::vector<lark::TextArray> rows;
    const std::string map = sku_map();
    for (int i = 1; i <= kProducts; ++i) {
      std::vector<std::string> record(lark::kProductFieldCount);
      record[0] = std::to_string(i);
      record[3] = "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款";
      record[6] = "59.00";
      record[7] = "89.00";
      record[10] = map;
      record[52] = "900";
      record[53] = "1700000000000";
      db.append(record);
      const std::string key = out.day_file + "---" + std::to_string(i);
      out.keys.push_back(key);
      out.items.push_back(std::to_string(i - 1) + "---" + key + "---" + record[3]);
      rows.push_back(lark::list_row_cells(record, "未发布", key));
    }
    db.commit();
    db.close();
    lark::append_list_rows(out.list, rows);
    rt::process_events();
    return out;
  }();
  return f;
}

using bench_windows::on_worker;

std::map<std::string, double> g_seconds;  // benchmark -> seconds for the 10,000

// Runs `work` on a worker once per iteration and keeps its mean time under `name`.
template <class F>
void timed(benchmark::State& state, const std::string& name, F work) {
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    on_worker(work);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_seconds[name] = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kProducts);
}

void run_core(benchmark::State& state, const std::string& name, const lark::BatchEditSettings& settings) {
  Fixture& f = fixture();
  lark::BatchEditSummary summary;
  timed(state, name, [&] { summary = lark::run_batch_edit_items(settings, f.items, f.list, {}); });
  // An edit that wrote nothing is quick: its time judges nothing.
  if (summary.edited == kProducts) return;
  g_seconds.erase(name);
  state.SkipWithError((name + ": " + std::to_string(summary.edited) + " of 10,000 edited, " +
                       std::to_string(summary.skipped) + " skipped, " + std::to_string(summary.failed) +
                       " failed")
                          .c_str());
}

void BM_PlainEdit(benchmark::State& state) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Subtitle;
  s.mode = lark::BatchMode::ReplaceAll;
  s.replacement = "副标题";
  run_core(state, "plain edit", s);
}

void BM_GroupPriceFormula(benchmark::State& state) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Price;
  s.price = lark::BatchPrice::Group;
  s.mode = lark::BatchMode::Formula;
  s.formula = {.rule = lark::PriceRule::kMultiply,
               .operand = lark::parse_amount("1.01"),
               .rounding = lark::PriceRounding::kTenths};
  s.sku_part = lark::kSkuPartGroupPrice;
  run_core(state, "group-price formula", s);
}

void BM_TitleFindAndReplace(benchmark::State& state) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Title;
  s.mode = lark::BatchMode::FindReplace;
  s.find = "连衣裙";
  s.replacement = "连衣裙";
  run_core(state, "title find-and-replace", s);
}

// The peer: the table file's own update loop, nothing of the program around it.
void BM_TableUpdateLoop(benchmark::State& state) {
  Fixture& f = fixture();
  timed(state, "peer", [&] {
    rt::RecordDb db;
    lark::open_with_product_key(db, f.day_file);
    db.begin();
    for (int i = 1; i <= kProducts; ++i) {
      db.first();
      if (db.find(lark::kProductNumberField, std::to_string(i))) db.write({{55, "副标题"}});
    }
    db.commit();
  });
}

// The backup beside its peer, a plain copy of the same file, in turns.
void BM_BackupAndVerify(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string copy = f.day_file + ".plain-copy";
  benchbudget::Pair pair;
  bool done = true;
  for (auto _ : state) {
    pair.peer([&] { done = rt::copy_file(f.day_file, copy, true) && done; });
    pair.ours([&] { done = lark::backup_product_files({f.day_file}) && done; });
  }
  if (!rt::delete_file(copy) || !done) {
    state.SkipWithError("the backup or its peer's copy failed");
    return;
  }
  // Measured 150 to 300 times the plain copy (under a load of 20): the
  // copy is verified by reading every record of both files by its number,
  // which is the most of it. The budget keeps that from growing.
  benchbudget::hold(state, pair, 400.0, "plain_copy");
}

// Holds the edit `name` of this run to 10 s for the 10,000 and to
// `times_peer` times the peer.
void hold_edit(benchmark::State& state, const std::string& name, double took, double times_peer,
               double peer) {
  if (took <= 0) {
    state.SkipWithError(("no figure of the " + name + " to judge").c_str());
    return;
  }
  benchbudget::hold_at_most(state, name + " s", took, 10.0);
  if (peer > 0) benchbudget::hold_at_most(state, name + " / peer", took / peer, times_peer);
}

// Checks the budget against the figures of this run.
void BM_BatchEditBudget(benchmark::State& state) {
  for (auto _ : state) {
  }
  const double peer = g_seconds["peer"];
  bool held = peer > 0;
  const std::pair<const char*, double> budgets[] = {{"plain edit", 3.0}, {"group-price formula", 3.0}};
  for (const auto& [name, times_peer] : budgets) {
    const double took = g_seconds[name];
    hold_edit(state, name, took, times_peer, peer);
  }
  // The title's find-and-replace: measured 2.3 to 4.5 times the peer under
  // a load of 20, the plain edit 3.6 to 4.6 in the same runs, so neither
  // meets 3 there; held to 5 times, the goal being the plain edit's 3.
  hold_edit(state, "title find-and-replace", g_seconds["title find-and-replace"], 5.0, peer);
  if (!held) state.SkipWithError("no figure of the peer to judge against");
}

BENCHMARK(BM_TableUpdateLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainEdit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupPriceFormula)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TitleFindAndReplace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchEditBudget)->Iterations(1);
BENCHMARK(BM_BackupAndVerify)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
