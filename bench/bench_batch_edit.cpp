// The batch edit over 10,000 products of one day file, refreshing the rows of
// an offscreen main list: a plain one-field edit, a group-price formula with
// rounding and a title find-and-replace, each in turns with its peer, a
// plain update loop of the table file itself over the same records (one
// transaction, a look-up and a write a record). Every round changes every
// product. Budgets (below): each edit under 10 s and at most 3 times the
// peer's CPU time, the median of five rounds. The backup with its
// verification is held against a plain copy of the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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
    // In view, as a seller has it while an edit runs: the rows it refreshes
    // are painted, and the time counts it.
    bench_windows::show_painted(window);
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

double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall and process CPU milliseconds of `work` run on a worker, as the
// program runs a batch edit: the CPU counts the worker's and the window
// thread's work alike, and none of the time other programs hold the cores.
struct Took {
  double wall_ms = 0, cpu_ms = 0;
};
template <class F>
Took on_worker_timed(F work) {
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_ms();
  on_worker(work);
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
          process_cpu_ms() - cpu0};
}

// The peer: the table file's own update loop, nothing of the program around
// it, writing `value` into the field the plain edit writes.
void table_update_loop(const std::string& value) {
  Fixture& f = fixture();
  rt::RecordDb db;
  lark::open_with_product_key(db, f.day_file);
  db.begin();
  for (int i = 1; i <= kProducts; ++i) {
    db.first();
    if (db.find(lark::kProductNumberField, std::to_string(i))) db.write({{lark::kSubtitleField, value}});
  }
  db.commit();
}

struct Edit {
  const char* name;
  // The settings of round `round`: each round changes every product, so no
  // edit finds its work done by the round or the peer before it.
  lark::BatchEditSettings (*settings)(int round);
};

lark::BatchEditSettings plain_edit(int round) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Subtitle;
  s.mode = lark::BatchMode::ReplaceAll;
  s.replacement = "副标题" + std::to_string(round);
  return s;
}

lark::BatchEditSettings group_price_formula(int) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Price;
  s.price = lark::BatchPrice::Group;
  s.mode = lark::BatchMode::Formula;
  s.formula = {.rule = lark::PriceRule::kMultiply,
               .operand = lark::parse_amount("1.01"),
               .rounding = lark::PriceRounding::kTenths};
  s.sku_part = lark::kSkuPartGroupPrice;
  return s;
}

// 连衣裙 becomes 半身裙 and back, round after round: every title changes.
lark::BatchEditSettings title_find_and_replace(int round) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Title;
  s.mode = lark::BatchMode::FindReplace;
  s.find = round % 2 ? "连衣裙" : "半身裙";
  s.replacement = round % 2 ? "半身裙" : "连衣裙";
  return s;
}

// Budget: each edit of the 10,000 under 10 s, which a seller waits through
// with the list in view, and at most 3 times the peer: the edit reads each
// product's fields once and writes it once, as the loop does, and what it
// adds (the rules, the list's rows) should cost no more than twice that.
constexpr double kEditSeconds = 10.0;
constexpr double kTimesPeer = 3.0;
constexpr Edit kEdits[] = {{"plain_edit", plain_edit},
                           {"group_price_formula", group_price_formula},
                           {"title_find_and_replace", title_find_and_replace}};

// Each edit in turns with the peer, one round an iteration, the one that
// goes first changing from round to round so that neither always finds the
// file as the other left it; the peer writes its own text, never the one
// the plain edit writes next. The ratio is judged on CPU time, the median
// of the rounds' ratios, which the load of other programs moves little;
// the seconds a seller waits on the wall clock.
void BM_BatchEdits(benchmark::State& state) {
  Fixture& f = fixture();
  benchbudget::Pair cpu[std::size(kEdits)], wall[std::size(kEdits)];
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (std::size_t e = 0; e < std::size(kEdits); ++e) {
      lark::BatchEditSummary summary;
      const lark::BatchEditSettings settings = kEdits[e].settings(round);
      const auto peer = [&] {
        const Took took = on_worker_timed([&] { table_update_loop("对照" + std::to_string(round)); });
        cpu[e].add_peer_ms(took.cpu_ms);
        wall[e].add_peer_ms(took.wall_ms);
      };
      const auto ours = [&] {
        const Took took =
            on_worker_timed([&] { summary = lark::run_batch_edit_items(settings, f.items, f.list, {}); });
        cpu[e].add_ours_ms(took.cpu_ms);
        wall[e].add_ours_ms(took.wall_ms);
      };
      if (round % 2) {
        peer();
        ours();
      } else {
        ours();
        peer();
      }
      // An edit that wrote nothing is quick: its time judges nothing.
      if (summary.edited != kProducts)
        return state.SkipWithError((std::string(kEdits[e].name) + ": " + std::to_string(summary.edited) +
                                    " of 10,000 edited, " + std::to_string(summary.skipped) + " skipped, " +
                                    std::to_string(summary.failed) + " failed")
                                       .c_str());
    }
  }
  for (std::size_t e = 0; e < std::size(kEdits); ++e) {
    const std::string name = kEdits[e].name;
    state.counters[name + "_peer_s"] = wall[e].peer_ms() / 1e3;
    state.counters[name + "_cpu_s"] = cpu[e].ours_ms() / 1e3;
    state.counters[name + "_peer_cpu_s"] = cpu[e].peer_ms() / 1e3;
    benchbudget::hold_at_most(state, name + "_s", wall[e].ours_ms() / 1e3, kEditSeconds);
    benchbudget::hold_at_most(state, name + "_cpu_ratio_to_peer", cpu[e].ratio(), kTimesPeer);
  }
  state.SetItemsProcessed(state.iterations() * kProducts * static_cast<std::int64_t>(std::size(kEdits)));
}

// The backup beside its peer, a plain copy of the same file, in turns.
void BM_BackupAndVerify(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string copy = f.day_file + ".plain-copy";
  benchbudget::Pair pair;
  bool done = true;
  for (auto _ : state) {
    pair.peer([&] { done = rt::copy_file(f.day_file, copy, true) && done; });
    pair.ours(
        [&] { done = lark::backup_product_files({f.day_file}).result == lark::ProductResult::Done && done; });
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

BENCHMARK(BM_BatchEdits)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackupAndVerify)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
