// The goods manager of an offscreen window against the loopback shop: 600
// goods in six pages, each with an 800×800 thumbnail from the loopback
// picture host. Reported, all wall-clock:
// - layout_ms: from the last page read to the 600 tiles laid out (goal ≤ 1 s);
// - thumbnails_ms beside bare_loop_ms: every thumbnail shown, against a bare
//   fetch–compress–fit loop over the same pictures in the same run (goal ≤ 1.5×);
// - scroll_step_ms: one step of a sweep of the scroll bar (goal ≤ 16 ms);
// - live copies and RSS after ten reloads against the first (goal: one set,
//   within 10 %).
// Every goal is a budget: missing one fails the run. The layout and the
// scroll step are what a seller waits on (a second for the page, a frame
// for a step); the others are against a peer of the same run (the bare
// loop, the first reload).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"
#include "bench/bench_windows.h"
#include "images/image_pipeline.h"
#include "images/image_preview.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_manager_window.h"
#include "publish/goods_pages.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/jobs.h"
#include "store/app_flags.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_shop.h"
#include "tests/support/image_samples.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGoods = 600;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void pump_until(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::minutes(5);
  while (!done() && Clock::now() < until) rt::wait_pumping(200);
}

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void start_forms() {
  static bool started = [] {
    static std::string home = bench_scratch::path("home", "larkspan-bench-goods");
    ::setenv("LARKSPAN_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_goods_manager";
    static char* argv[] = {name, nullptr};
    rt::init_forms(argc, argv);
    return true;
  }();
  (void)started;
}

bool idle(const rt::Window& w) {
  return lark::GoodsLoadingFlag == 0 && lark::ImageLoadingFlag == 0 &&
         w.button("按钮_管理商品_加载商品").enabled();
}

void BM_GoodsManager600(benchmark::State& state) {
  start_forms();
  testsupport::FakeOpenPlatform platform{true};  // connections kept open, as the real platform does
  platform.start();
  testsupport::FakeBackOffice office;
  testsupport::FakeShop shop(platform, office);
  shop.set_picture(samples::jpeg(samples::photo(800, 800)));
  shop.add_many(kGoods, 1000);
  lark::ShopAuthorisedFlag = 1;
  lark::WorkingShopId.set("445566");
  rt::Window w = lark::open_goods_manager(rt::Window(), rt::Window());
  w.edit_box("编辑框_末尾页_管理商品").set_text("9");
  // In view, as a seller has it: tiles and thumbnails are painted, and the
  // times count it.
  bench_windows::show_painted(w);

  for (auto _ : state) {
    // One load, timed in its phases. The end of the page reads is seen from
    // a thread of its own: the window thread is busy laying out right after.
    Clock::time_point pages_read;
    lark::load_goods_tiles();
    std::thread watch([&] {
      while (lark::GoodsLoadingFlag == 1) std::this_thread::yield();
      pages_read = Clock::now();
    });
    pump_until([] { return lark::managed_goods_count() == kGoods; });
    const auto tiles_laid = Clock::now();
    watch.join();
    const double layout = std::chrono::duration<double, std::milli>(tiles_laid - pages_read).count();
    const auto laid_out = Clock::now();
    pump_until([&] { return idle(w); });
    const double thumbnails = ms_since(laid_out);

    // The bare loop: the same pictures fetched, compressed and fitted to one tile.
    rt::Panel tile = w.panel("画板1", 1);
    const auto bare_start = Clock::now();
    rt::Job bare = rt::Job::start([&] {
      for (int i = 0; i < kGoods; ++i) {
        std::string url = testsupport::FakeShop::picture_url(1000 + i);
        std::string bytes = lark::load_image_bytes(url);
        lark::compress_image_for_preview(bytes);
        tile.set_image(bytes);
      }
    });
    pump_until([&] { return !bare.running(); });
    const double bare_loop = ms_since(bare_start);

    // A sweep over the whole scroll range, one position at a time.
    rt::ScrollBar bar = w.scroll_bar("纵向滚动条1");
    const auto sweep = Clock::now();
    for (int pos = 0; pos <= kGoods; ++pos) {
      bar.set_value(pos);
      lark::place_tile_panels();
      rt::process_events();
    }
    const double step = ms_since(sweep) / (kGoods + 1);

    // Ten reloads: one set of copies stays, and memory with it.
    // RSS is read as it stands and again after the allocator has handed its
    // free pages back, which tells memory still held from memory kept free.
    double first_rss = 0, first_trimmed = 0, last_rss = 0, last_trimmed = 0;
    for (int i = 0; i < 10; ++i) {
      lark::load_goods_tiles();
      pump_until([&] { return idle(w) && lark::managed_goods_count() == kGoods; });
      rt::wait_pumping(200000);  // destroyed copies are deleted by the event loop
      last_rss = rss_mb();
      malloc_trim(0);
      last_trimmed = rss_mb();
      if (i == 0) first_rss = last_rss, first_trimmed = last_trimmed;
      std::fprintf(stderr, "reload %d: %.1f MB, %.1f MB trimmed\n", i + 1, last_rss, last_trimmed);
    }
    bool one_set = true;
    try {
      w.panel("画板1", kGoods + 1);
      one_set = false;
    } catch (const rt::UnitError&) {
    }
    try {
      w.panel("外形框3", 1);
      one_set = false;
    } catch (const rt::UnitError&) {
    }

    benchbudget::hold_at_most(state, "layout_ms", layout, 1000);
    state.counters["thumbnails_ms"] = thumbnails;
    state.counters["bare_loop_ms"] = bare_loop;
    benchbudget::hold_at_most(state, "thumbnails_vs_bare", thumbnails / bare_loop, 1.5);
    benchbudget::hold_at_most(state, "scroll_step_ms", step, 16);
    state.counters["rss_first_reload_mb"] = first_rss;
    state.counters["rss_after_ten_mb"] = last_rss;
    state.counters["rss_first_reload_trimmed_mb"] = first_trimmed;
    state.counters["rss_after_ten_trimmed_mb"] = last_trimmed;
    benchbudget::hold_at_most(state, "rss_after_ten_vs_first",
                              first_trimmed > 0 ? last_trimmed / first_trimmed : 0, 1.1);
    benchbudget::hold_at_most(state, "extra_sets_of_copies", one_set ? 0 : 1, 0);
  }
  w.destroy();
  rt::wait_pumping(100000);
}
BENCHMARK(BM_GoodsManager600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
