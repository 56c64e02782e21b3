// ScriptJson against JsonDocument on the same answers: a 12-item shop item
// page read the way the seller collection reads it (parse, count, then per
// item a child, its JSON and three texts), and a 1 MB answer parsed only.
// Budget: ScriptJson at most twice JsonDocument's CPU time on each, the two
// timed in turns; the ratios are counters of the ScriptJson rows.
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

// ScriptJson is what the collection reads shop pages with; JsonDocument is
// the model the rest of the program reads answers with, so a seller should
// not wait on a shop page more than twice what the same answer costs there.
constexpr double kBudget = 2.0;

void read_page_json_document() {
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
}

void read_page_script_json() {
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
}

// JsonDocument and ScriptJson in turns, on the thread's CPU clock: both are
// work of the calling thread alone.
template <class Peer, class Ours>
void in_turns(benchmark::State& state, Peer&& peer, Ours&& ours) {
  // Each once first: the answer's text and the tables of the code page are
  // made on the first call, which would land on one side alone.
  peer();
  ours();
  benchbudget::Pair pair(benchbudget::Clock::thread_cpu);
  for (auto _ : state) {
    pair.peer(peer);
    pair.ours(ours);
  }
  benchbudget::hold(state, pair, kBudget, "JsonDocument");
}

void BM_Page_ScriptJson(benchmark::State& state) {
  in_turns(state, read_page_json_document, read_page_script_json);
}

void BM_Large_ScriptJson(benchmark::State& state) {
  in_turns(
      state,
      [] {
        lark::JsonDocument d;
        benchmark::DoNotOptimize(d.parse(large()));
      },
      [] {
        lark::ScriptJson json = lark::make_script_json();
        benchmark::DoNotOptimize(json.parse(large()));
      });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large().size()));
}

BENCHMARK(BM_Page_ScriptJson)->UseRealTime();
BENCHMARK(BM_Large_ScriptJson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
