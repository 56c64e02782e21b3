// A 5,000-line URL list with blanks, duplicates, non-http lines and
// overrides: (a) building the list, splitting and normalising every line
// without network, budget 50 ms; (b) the collect worker over the whole list
// against a loopback site that answers a small not-found page at once, in
// the download mode so intake ends early. The time per item outside the
// parser must stay at or under 1 ms, and equal for the first and last 100
// (budget: the last hundred's time per item at most 1.5 times the first's).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "collect/collect_window.h"
#include "collect/item_page_parser.h"
#include "collect/item_urls.h"
#include "collect/site_cookies.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "tests/fakes/fake_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 5'000;

void init_window_system() {
  static bool done = [] {
    bench_windows::start_offscreen("bench_collect_list");
    rt::testing::script_dialogs(true);
    return true;
  }();
  (void)done;
}

// Every line kind the box sees; the items go to Taobao, whose loopback answers
// the page Taobao gives for an item that is gone.
std::string url_box() {
  std::string box;
  for (int i = 0; i < kLines; ++i) {
    const std::string url = "http://item.taobao.com/item.htm?id=" + std::to_string(600000 + i / 2);
    switch (i % 10) {
      case 0:
        box += "";
        break;
      case 1:
        box += "ftp://files.example.com/" + std::to_string(i);
        break;
      case 2:
        box += url + "===9.9===标题 " + std::to_string(i) + "===H" + std::to_string(i) + "===描述===50";
        break;
      case 3:
        box += url + "======标题B";
        break;
      default:
        box += " " + url + " ";
        break;
    }
    box += "\r\n";
  }
  return box;
}

void BM_SplitAndNormaliseList(benchmark::State& state) {
  const std::string box = url_box();
  for (auto _ : state) {
    lark::TextArray overrides;
    const lark::SourceHostSnapshot hosts;
    int accepted = 0;
    for (std::string line : lark::url_list_from_box(box)) {
      std::string url = lark::split_url_line(line, overrides);
      accepted += lark::normalize_item_url(url, hosts).verdict == lark::ItemUrlVerdict::Ready;
    }
    benchmark::DoNotOptimize(accepted);
  }
}
BENCHMARK(BM_SplitAndNormaliseList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollectWorkerPerItem(benchmark::State& state) {
  init_window_system();
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  testsupport::FakeHttpServer site(testsupport::FakeHttpServer::Http);
  site.on("GET", "item.taobao.com", "/item.htm", [&](const testsupport::FakeRequest&) {
    std::lock_guard lock(mutex);
    arrivals.push_back(Clock::now());
    return testsupport::FakeReply{.body = "<html><title>302 Found</title></html>"};
  });
  site.start();

  // The parser alone on the same page, to take out of the worker's time per item.
  const auto parse_start = Clock::now();
  constexpr int kParses = 200;
  for (int i = 0; i < kParses; ++i) {
    std::string url = "http://item.taobao.com/item.htm?id=1", record;
    lark::parse_item_page(url, record, 1, lark::site_cookie_store(), 0, 0, 0);
  }
  const double parse_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - parse_start).count() / kParses;

  rt::Window window = lark::load_collect_window();
  window.edit_box("编辑框_商品网址_多个").set_text(url_box());
  rt::testing::choose_tab(window.tab_control("选择夹1"), 1);
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      arrivals.clear();
    }
    window.edit_box("编辑框_采集日志").set_text("");
    lark::start_collect_run(2);
    lark::wait_collect_run();
  }
  std::lock_guard lock(mutex);
  const auto span = [&](std::size_t from, std::size_t to) {
    return std::chrono::duration<double, std::milli>(arrivals[to] - arrivals[from]).count() /
               static_cast<double>(to - from) -
           parse_ms;
  };
  if (arrivals.size() > 200) {
    state.counters["parse_ms"] = parse_ms;
    state.counters["outside_first100_ms"] = span(0, 100);
    state.counters["outside_last100_ms"] = span(arrivals.size() - 101, arrivals.size() - 1);
    state.counters["items_fetched"] = static_cast<double>(arrivals.size());
    // The first hundred items are the last hundred's peer: a run must not
    // slow down as it goes (a list, a log or a lookup growing per item).
    const double first = span(0, 100) + parse_ms,
                 last = span(arrivals.size() - 101, arrivals.size() - 1) + parse_ms;
    benchbudget::hold_ratio(state, last, first, 1.5, "first100");
  } else {
    state.SkipWithError("too few items fetched to judge the first hundred against the last");
  }
}
BENCHMARK(BM_CollectWorkerPerItem)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
