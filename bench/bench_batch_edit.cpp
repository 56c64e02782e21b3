// The batch edit over 10,000 products of one day file, refreshing the rows of
// an offscreen main list: a group-price formula with rounding and a title
// find-and-replace beside a plain one-field update per product. Goal: the
// two edits each at most 1.5 times the plain update per product. The backup
// with its verification is measured on its own.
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
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "store/batch_edit.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/product_records.h"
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

void run_core(benchmark::State& state, const lark::BatchEditSettings& settings) {
  Fixture& f = fixture();
  for (auto _ : state) on_worker([&] { lark::run_batch_edit_items(settings, f.items, f.list, {}); });
  state.SetItemsProcessed(state.iterations() * kProducts);
}

void BM_GroupPriceFormula(benchmark::State& state) {
  lark::BatchEditSettings s;
  s.kind = 3;
  s.price_kind = 1;
  s.mode = 4;
  s.option = static_cast<int>(lark::PriceRule::kMultiply);
  s.number = lark::kSkuPartGroupPrice;
  s.rounding = static_cast<int>(lark::PriceRounding::kTenths);
  s.text1 = "1.01";
  run_core(state, s);
}

void BM_TitleFindAndReplace(benchmark::State& state) {
  lark::BatchEditSettings s;
  s.kind = 1;
  s.mode = 3;
  s.text1 = "连衣裙";
  s.text2 = "连衣裙";
  run_core(state, s);
}

void BM_PlainUpdate(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    on_worker([&] {
      for (const std::string& key : f.keys)
        benchmark::DoNotOptimize(lark::update_product(lark::local_store(), key, {{55, "副标题"}}));
    });
  state.SetItemsProcessed(state.iterations() * kProducts);
}

void BM_BackupAndVerify(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(lark::backup_product_files({f.day_file}));
}

BENCHMARK(BM_PlainUpdate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupPriceFormula)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TitleFindAndReplace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackupAndVerify)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
