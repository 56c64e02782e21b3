// The shop search in its real window (offscreen) with 20 page workers over
// 200 loopback result pages of 20 shops each, 10 of them kept and opened,
// pauses off and every answer at once. Reports the wall and CPU time per
// page, the time per page of the first 20 pages and of the last 20, and the
// peak worker count. Budget: at most 25 ms wall per page, flat from the
// first pages to the last.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "shopscan/companion_window.h"
#include "tests/fakes/fake_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 200;

void init_window_system() {
  bench_windows::start_offscreen("bench_shop_search");
  rt::testing::script_dialogs(true);
}

std::string search_page(int page) {
  std::string body = "<script>g_page_config = {\"shopItems\":[";
  for (int k = 0; k < 20; ++k) {
    const std::string id = std::to_string(page) + "_" + std::to_string(k);
    const bool kept = k % 2 == 0;
    body += R"({"uid":")" + id + R"(","title":"店铺)" + id + R"(","nick":"卖家)" + id +
            R"(","provcity":"浙江 杭州","totalsold":)" + std::to_string(kept ? 5000 : 5) + R"(,"procnt":)" +
            std::to_string(kept ? 300 : 3) +
            R"(,"encodeNick":"x","goodratePercent":"99.8%","shopUrl":"//shops.taobao.com/)" + id + R"("},)";
  }
  body += "]};</script>";
  return rt::gb_to_utf8(body);
}

std::string shop_page() {
  return "<div>所有分类</div><a href=\"//shops.taobao.com/index.htm\"\r\n<a href=\"//shops.taobao.com/"
         "search.htm?search=y\"\r\n<span>按新品</span>";
}

int page_of(const testsupport::FakeRequest& r) {
  const std::size_t at = r.query.rfind("&s=");
  return at == std::string::npos ? 0 : std::stoi(r.query.substr(at + 3)) / 20 + 1;
}

void BM_ShopSearchRun(benchmark::State& state) {
  init_window_system();
  std::vector<std::string> pages(kPages + 1);
  for (int p = 1; p <= kPages; ++p) pages[p] = search_page(p);
  const std::string shop = shop_page();

  std::mutex mutex;
  std::map<int, Clock::time_point> asked;  // when each result page was requested
  testsupport::FakeHttpServer site(testsupport::FakeHttpServer::Https, {.pool_size = 64, .keep_alive = true});
  site.on("GET", "shopsearch.taobao.com", "/search", [&](const testsupport::FakeRequest& r) {
    const int page = page_of(r);
    {
      std::lock_guard lock(mutex);
      asked[page] = Clock::now();
    }
    return testsupport::FakeReply{.body = page >= 1 && page <= kPages ? pages[page] : std::string()};
  });
  site.on("GET", "shops.taobao.com", "/*", testsupport::FakeReply{.body = shop});
  site.start();
  rt::testing::RecordPauses pauses;

  double wall_ms = 0, cpu_ms = 0, first_ms = 0, last_ms = 0, early_asks_ms = 0, late_asks_ms = 0;
  int peak = 0, rows = 0;
  for (auto _ : state) {
    asked.clear();
    auto companion = lark::open_companion_window({"Larkspan"});
    rt::Window w = companion->window;
    w.edit_box("编辑框关键词").set_text("连衣裙");
    w.edit_box("编辑框采集页数").set_text(std::to_string(kPages));
    w.edit_box("编辑框宝贝数量").set_text("100");
    w.edit_box("编辑框整店销量").set_text("1000");
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    rt::testing::click(w.button("按钮开始"));
    for (;;) {
      const auto run = companion->shop_search.run;
      {
        std::lock_guard lock(run->mutex);
        if (run->ended) {
          peak = run->peak_workers;
          break;
        }
      }
      rt::wait_pumping(1000);
    }
    const auto end = Clock::now();
    cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    rt::wait_pumping(20'000);
    rows = w.list_view("超级列表框_店铺列表").row_count();
    {
      std::lock_guard lock(mutex);
      first_ms = std::chrono::duration<double, std::milli>(asked[21] - start).count();
      last_ms = std::chrono::duration<double, std::milli>(end - asked[kPages - 19]).count();
      // Twenty pages asked once the workers are all busy, and the last
      // twenty: the same measure at both ends of the run.
      early_asks_ms = std::chrono::duration<double, std::milli>(asked[41] - asked[21]).count();
      late_asks_ms = std::chrono::duration<double, std::milli>(asked[kPages] - asked[kPages - 20]).count();
    }
    w.destroy();
    rt::wait_pumping(10'000);
    rt::testing::reset();
  }
  state.counters["wall_ms_per_page"] = wall_ms / kPages;
  state.counters["cpu_ms_per_page"] = cpu_ms / kPages;
  state.counters["first20_ms_per_page"] = first_ms / 20;
  state.counters["last20_ms_per_page"] = last_ms / 20;
  state.counters["peak_workers"] = peak;
  state.counters["rows"] = rows;
  // Flat: the last twenty pages asked at most 1.5 times as slowly as twenty
  // early ones, as the collect and publish queues are held: a search whose
  // pages slow as it goes on grows with the shops found, which a seller
  // running a long search would feel. The first and last twenty above are
  // not alike: the last includes waiting for the pages still under way.
  benchbudget::hold_ratio(state, late_asks_ms, early_asks_ms, 1.5, "early_asks");
}

BENCHMARK(BM_ShopSearchRun)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
