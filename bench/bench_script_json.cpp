// ScriptJson against JsonDocument on the same answers: a 12-item shop item
// page read the way the seller collection reads it (parse, count, then per
// item a child, its JSON and three texts), and a 1 MB answer parsed only.
// Budget: ScriptJson at most twice JsonDocument's CPU time on each,
// measured just before it in the same run; the ratios are counters of the
// ScriptJson rows.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_budget.h"
#include "foundation/json_document.h"
#include "shopscan/script_json.h"

namespace {

std::string item(int i) {
  const std::string n = std::to_string(i);
  return R"({"item_id":)" + std::to_string(600000000000LL + i) + R"(,"title":"2024新款夏季连衣裙女装显瘦 )" +
         n + R"(","img":"//img.alicdn.com/bao/uploaded/i)" + n + R"(.jpg","price":")" +
         std::to_string(19 + i) + R"(.90","sold":")" + std::to_string(i * 37) +
         R"(","quantity":0,"totalSoldQuantity":)" + std::to_string(i * 101) +
         R"(,"url":"//detail.m.tmall.com/item.htm?id=)" + n + R"("})";
}

// The shop item search answer of one page: 12 items (program text).
std::string page_answer() {
  std::string s = R"({"shop_id":"123456","total_page":"2","current_page":"1","total_results":"24","items":[)";
  for (int i = 0; i < 12; ++i) s += (i ? "," : "") + item(i);
  s += R"(],"user_id":"7788"})";
  return s;
}

std::string large_answer() {
  std::string s = R"({"total_results":"99999","items":[)";
  for (int i = 0; s.size() < (1u << 20); ++i) s += (i ? "," : "") + item(i);
  s += "]}";
  return s;
}

const std::string& page() {
  static const std::string s = page_answer();
  return s;
}
const std::string& large() {
  static const std::string s = large_answer();
  return s;
}

double g_page_json_document_ns = 0, g_large_json_document_ns = 0;
constexpr double kBudget = 2.0;

template <class F>
// On the thread's CPU clock: the two are measured one after the other, and
// a shared machine's load moves wall time between them.
double ns_per_run(benchmark::State& state, F&& run) {
  benchbudget::Pair timed(benchbudget::Clock::thread_cpu);
  timed.ours([&] {
    for (auto _ : state) run();
  });
  return state.iterations() ? timed.ours_ms() * 1e6 / static_cast<double>(state.iterations()) : 0;
}

void BM_Page_JsonDocument(benchmark::State& state) {
  g_page_json_document_ns = ns_per_run(state, [] {
    lark::JsonDocument d;
    d.parse(page());
    const int n = d.member_count("items");
    for (int i = 0; i < n; ++i) {
      const std::string at = "items[" + std::to_string(i) + "]";
      lark::JsonDocument one = d.node(at);
      benchmark::DoNotOptimize(one.to_text());
      benchmark::DoNotOptimize(d.text_form(at + ".item_id"));
      benchmark::DoNotOptimize(d.get_string(at + ".title"));
      benchmark::DoNotOptimize(d.get_string(at + ".sold"));
    }
  });
}

void BM_Page_ScriptJson(benchmark::State& state) {
  const double ns = ns_per_run(state, [] {
    lark::ScriptJson json = lark::make_script_json();
    json.parse(page());
    const int n = json.count("items");
    for (int i = 0; i < n; ++i) {
      const std::string at = "items[" + std::to_string(i) + "]";
      benchmark::DoNotOptimize(json.child(at).to_json());
      benchmark::DoNotOptimize(json.get_text(at + ".item_id"));
      benchmark::DoNotOptimize(json.get_text(at + ".title"));
      benchmark::DoNotOptimize(json.get_text(at + ".sold"));
    }
  });
  benchbudget::hold_ratio(state, ns, g_page_json_document_ns, kBudget, "JsonDocument");
}

void BM_Large_JsonDocument(benchmark::State& state) {
  g_large_json_document_ns = ns_per_run(state, [] {
    lark::JsonDocument d;
    benchmark::DoNotOptimize(d.parse(large()));
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large().size()));
}

void BM_Large_ScriptJson(benchmark::State& state) {
  const double ns = ns_per_run(state, [] {
    lark::ScriptJson json = lark::make_script_json();
    benchmark::DoNotOptimize(json.parse(large()));
  });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large().size()));
  benchbudget::hold_ratio(state, ns, g_large_json_document_ns, kBudget, "JsonDocument");
}

BENCHMARK(BM_Page_JsonDocument);
BENCHMARK(BM_Page_ScriptJson);
BENCHMARK(BM_Large_JsonDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_ScriptJson)->Unit(benchmark::kMillisecond);

}  // namespace
