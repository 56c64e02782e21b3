// 核对后重新发布 of 1,000 held products chosen in the publish window, their
// rows among 10,000 of the main list, run on the window thread as the popup
// runs it, the main window shown and painted. The figure is the longest the
// window thread went without answering a call from another thread (a probe
// asking it every millisecond), beside the probe's own answer time with the
// window idle, in turns. Budget (the program ends with 1 when it is
// missed): no hold over 50 ms beyond the idle one, which a seller would
// feel as the window sticking.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_window.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/publish_hold.h"

namespace {

constexpr int kHeld = 1'000;
constexpr int kListed = 10'000;
constexpr double kBudgetMs = 50.0;

struct Fixture {
  rt::Window main;
  std::string day_file;
  std::string mark;
  std::vector<int> rows;
};

// The products held again, as a publish run whose program ended leaves them.
void hold_all(const Fixture& f) {
  rt::RecordDb db;
  lark::open_with_product_key(db, f.day_file);
  db.begin();
  for (int n = 1; n <= kHeld; ++n) {
    db.first();
    if (db.find(lark::kProductNumberField, std::to_string(n)))
      db.write({{lark::kProductStatusField, lark::publish_status_text(lark::kHeldStatus)},
                {lark::kProductResultField, f.mark}});
  }
  db.commit();
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    bench_windows::start_offscreen("bench_held_release");
    out.main = lark::load_main_window();
    // In view, as a seller has it: the rows the release changes are painted
    // on the window thread, inside the hold measured.
    bench_windows::show_painted(out.main);
    lark::local_store().make_working_folders();
    out.day_file = lark::product_day_file_path(lark::store_unix_ms());
    lark::create_product_data_file(out.day_file);
    // A request of this program that was settled: nobody waits on it, so
    // the release asks the seller nothing.
    const std::string owner = lark::new_goods_request_owner();
    lark::goods_request_settled(owner);
    out.mark = lark::goods_request_mark(owner, "2026-12-01 09:30:00");
    rt::RecordDb db;
    lark::open_with_product_key(db, out.day_file);
    db.begin();
    lark::TextArray queue;
    std::vector<lark::TextArray> rows;
    const int spacing = kListed / kHeld;
    for (int i = 0; i < kListed; ++i) {
      lark::TextArray record(lark::kProductFieldCount);
      record[0] = std::to_string(i + 1);
      record[3] = "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款";
      record[53] = "1700000000000";
      const bool held = i < kHeld;
      if (held) db.append(record);
      // The held products' rows spread over the list, the others name no product.
      const int product = i % spacing == 0 ? i / spacing + 1 : kListed + i;
      rows.push_back(lark::list_row_cells(record, "未发布", out.day_file + "---" + std::to_string(product)));
      if (held) {
        queue.push_back(std::to_string(i) + "---" + out.day_file + "---" + std::to_string(i + 1) + "---" +
                        record[3]);
        out.rows.push_back(i);
      }
    }
    db.set_counter(kHeld);
    db.commit();
    db.close();
    lark::append_list_rows(out.main.list_view(lark::kMainListUnit), rows);
    lark::show_publish_window(queue);
    rt::process_events();
    return out;
  }();
  return f;
}

// The longest answer, in ms, of the window thread to a probe asking it every
// millisecond while `work` runs on the window thread.
template <class F>
double longest_hold_ms(const rt::Window& window, F work) {
  std::atomic<bool> done{false};
  std::atomic<double> longest{0};
  std::thread probe([&] {
    while (!done) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(window.loaded());
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > longest) longest = ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  rt::wait_pumping(20'000);
  work();
  rt::wait_pumping(20'000);
  done = true;
  probe.join();
  return longest;
}

// Each iteration measures the probe with the window thread idle, then the
// release; judged is the median of the release's longest hold over the idle
// one of the same iteration, so that what load does to the probe itself
// falls out.
void BM_ReleaseHeld(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> idle, release, over_idle;
  for (auto _ : state) {
    state.PauseTiming();
    hold_all(f);
    state.ResumeTiming();
    idle.push_back(longest_hold_ms(f.main, [] { rt::wait_pumping(200'000); }));
    int released = 0;
    release.push_back(
        longest_hold_ms(f.main, [&] { released = lark::release_held_products(f.rows).released; }));
    over_idle.push_back(release.back() - idle.back());
    // A release that freed nothing holds the window briefly: its time says
    // nothing of the budget.
    if (released != kHeld) {
      state.SkipWithError("not every product was released");
      return;
    }
  }
  state.counters["idle_longest_hold_ms"] = benchbudget::Pair::median(idle);
  state.counters["longest_hold_ms"] = benchbudget::Pair::median(release);
  benchbudget::hold_at_most(state, "hold_over_idle_ms", benchbudget::Pair::median(over_idle), kBudgetMs);
}
BENCHMARK(BM_ReleaseHeld)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
