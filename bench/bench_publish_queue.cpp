// Publishing a queue of 1,000 products (small local pictures, 2 x 2 SKUs) in
// an offscreen window, against a loopback platform that answers at once, with
// every pause skipped; the main list holds 1,000 or 10,000 rows. Reported per
// product: the whole run, its first and last 100 products, and apart the
// parts it is made of (record I/O, picture fitting, list and log updates, one
// loopback call); request building is what the whole leaves over.
//
// Budget: everything but picture fitting at most 50 ms a product (5 % of the
// second the worker waits after each), flat from the first 100 products to
// the last and across both list sizes: the last 100 products at most 1.5
// times the first 100 fails the run when missed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "images/upload_resize.h"
#include "platform/router_api.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/jobs.h"
#include "runtime/recorddb.h"
#include "store/main_list.h"
#include "store/product_fields.h"
#include "store/product_records.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/publish/publish_queue_products.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProducts = 1000;

struct Bench {
  rt::Window main;
  rt::Window publish;
  testsupport::FakeOpenPlatform platform{true};  // connections kept open, as the real platform does
  std::string picture;
  int files = 0;
};

Bench& bench() {
  static Bench* b = [] {
    const std::string& home = bench_windows::start_offscreen("bench_publish_queue");
    auto* made = new Bench;
    made->platform.start();
    lark::CurrentShop shop = lark::current_shop();
    shop.shop_id = "45";
    lark::set_current_shop(shop);
    lark::local_store().make_working_folders();
    rt::Window::Options options;
    options.visible = false;
    made->main = rt::Window::load("main_window", {}, options);
    lark::set_main_list_window(made->main);
    made->publish = lark::show_publish_window({});
    made->picture = publishtest::write_picture(home + "/pic.jpg");
    return made;
  }();
  return *b;
}

using bench_windows::on_worker;

// A fresh file of 1,000 products and a main list of `rows` rows holding them
// (the rest other products' rows).
std::vector<publishtest::StoredProduct> fresh_products(int rows) {
  Bench& b = bench();
  std::vector<lark::TextArray> all;
  for (int i = 0; i < kProducts; ++i)
    all.push_back(publishtest::publishable_fields("连衣裙" + std::to_string(i), {b.picture}));
  const std::string file = bench_windows::start_offscreen("bench_publish_queue") + "/goods/bench" +
                           std::to_string(++b.files) + "_商品数据.dat";
  const auto stored = publishtest::store_products_at_once(file, all);
  std::vector<lark::TextArray> cells;
  for (int r = 0; r < rows; ++r) {
    const auto& p = stored[static_cast<std::size_t>(r % kProducts)];
    cells.push_back(lark::list_row_cells(all[static_cast<std::size_t>(r % kProducts)], "未发布",
                                         r < kProducts ? p.key : p.key + "0"));
  }
  rt::ListView list = b.main.list_view(lark::kMainListUnit);
  list.clear();
  lark::append_list_rows(list, cells);
  return stored;
}

lark::PublishRun window_run(const std::vector<publishtest::StoredProduct>& products) {
  Bench& b = bench();
  lark::PublishRun run;
  for (const auto& p : products) run.queue.push_back(p.item);
  run.publish_list = b.publish.list_view(lark::kPublishList);
  run.log = b.publish.edit_box(lark::kPublishLog);
  run.start_button = b.publish.button(lark::kStartPublishButton);
  run.snapshot = lark::settings_snapshot;
  return run;
}

double per_product_ms(Clock::duration d, int n) {
  return std::chrono::duration<double, std::milli>(d).count() / n;
}

void BM_PublishQueue(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  rt::testing::RecordPauses no_waits;
  double first100 = 0, last100 = 0, whole = 0, calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto products = fresh_products(rows);
    lark::PublishRun run = window_run(products);
    run.publish_list.clear();
    std::vector<std::vector<std::string>> list_rows;
    for (std::size_t i = 0; i < products.size(); ++i) list_rows.push_back({std::to_string(i + 1), "", ""});
    run.publish_list.add_rows(list_rows);
    std::vector<Clock::time_point> done;
    std::mutex mu;
    rt::ListView main = bench().main.list_view(lark::kMainListUnit);
    // Called once a result, just before it is written into the main list.
    run.main_list = [&] {
      std::lock_guard lock(mu);
      done.push_back(Clock::now());
      return main;
    };
    bench().platform.clear_requests();
    state.ResumeTiming();
    const auto start = Clock::now();
    on_worker([&] {
      rt::JobStopScope stop(lark::PublishStopFlag);
      lark::run_publish_queue(run);
    });
    const auto end = Clock::now();
    state.PauseTiming();
    if (done.size() == static_cast<std::size_t>(kProducts)) {
      first100 += per_product_ms(done[99] - start, 100);
      last100 += per_product_ms(done[kProducts - 1] - done[kProducts - 101], 100);
    }
    whole += per_product_ms(end - start, kProducts);
    calls += static_cast<double>(bench().platform.request_count()) / kProducts;
    rt::recorddb_release_all();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_product"] = whole / n;
  state.counters["first100_ms_per_product"] = first100 / n;
  state.counters["last100_ms_per_product"] = last100 / n;
  state.counters["platform_calls_per_product"] = calls / n;
  // The first hundred products are the last hundred's peer: flat, or the run
  // pays for a list or a log growing per product.
  benchbudget::hold_ratio(state, last100, first100, 1.5, "first100");
}
BENCHMARK(BM_PublishQueue)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One product's record I/O: the read before publishing and the result write.
void BM_RecordIo(benchmark::State& state) {
  const auto products = fresh_products(0);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = products[i++ % products.size()];
    benchmark::DoNotOptimize(lark::read_product(lark::local_store(), p.key));
    benchmark::DoNotOptimize(
        lark::update_product(lark::local_store(), p.key,
                             {{lark::kProductStatusField, "1"},
                              {lark::kProductResultField, "发布成功，已保存到编辑中，商品ID：1"},
                              {lark::kGoodsIdField, "1"}}));
  }
  rt::recorddb_release_all();
}
BENCHMARK(BM_RecordIo)->Unit(benchmark::kMillisecond)->UseRealTime();

// One product's picture fitting: main, carousel, two thumbnails and three
// detail pictures from the same small source.
void BM_PictureFitting(benchmark::State& state) {
  const std::string source = rt::read_file(bench().picture);
  struct Kind {
    int w, h, kind, times;
  } kinds[] = {{750, 352, 0, 1}, {480, 480, 2, 1}, {200, 200, 5, 1}, {400, 400, 4, 1}, {480, 1500, 3, 3}};
  for (auto _ : state)
    for (const Kind& k : kinds)
      for (int t = 0; t < k.times; ++t) {
        std::string picture = source;
        benchmark::DoNotOptimize(lark::resize_image_for_upload(picture, k.w, k.h, k.kind));
      }
}
BENCHMARK(BM_PictureFitting)->Unit(benchmark::kMillisecond)->UseRealTime();

// One product's list and log updates (the result written into both lists,
// found by key in the main list, and the log lines), from a worker.
void BM_ListAndLog(benchmark::State& state) {
  const auto products = fresh_products(static_cast<int>(state.range(0)));
  lark::PublishRun run = window_run(products);
  run.publish_list.clear();
  std::vector<std::vector<std::string>> list_rows(products.size(), {"", "", ""});
  run.publish_list.add_rows(list_rows);
  std::size_t i = 0;
  for (auto _ : state) {
    on_worker([&] {
      const std::size_t n = i++ % products.size();
      rt::EditBox log = run.log;
      log.set_text("正在发布，请等待...\r\n");
      lark::record_publish_result(run, "发布成功，已保存到编辑中，商品ID：1，店铺ID：45，编辑ID：2",
                                  lark::kPublishedStatus, static_cast<int>(n), products[n].key, false, "1");
      log.append_line("0秒后继续，请等待...");
    });
  }
  rt::recorddb_release_all();
}
BENCHMARK(BM_ListAndLog)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One signed router call to the loopback platform and its answer.
void BM_LoopbackCall(benchmark::State& state) {
  bench();
  for (auto _ : state)
    benchmark::DoNotOptimize(lark::call_router_api_signed(
        "pdd.goods.spec.id.get", "\"parent_spec_id\":\"1215\",\"spec_name\":\"红色\""));
}
BENCHMARK(BM_LoopbackCall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
