// Parsing and writing a goods-list answer of 1 and 2 MB, side by side with
// two common JSON libraries as yardsticks. The parses of both JSON models
// (JsonDocument and JsonXmlTree) run beside RapidJSON's in each iteration.
// Budgets, on the thread's CPU time: JsonDocument at most 4 times RapidJSON
// (1.7 and 2.2 on a quiet machine, up to 3.2 on a busy one), JsonXmlTree at
// most 3 (1.4 and 1.6 quiet); writing with JsonDocument at most 2.5 times
// RapidJSON's write (1.45 at a load of 20).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <time.h>

#include <chrono>
#include <string>

#include "bench/bench_budget.h"
#include "foundation/json_document.h"
#include "foundation/json_xml_tree.h"
#include "runtime/text.h"

namespace {

// UTF-8 text of a goods-list answer of about `megabytes` MB.
std::string goods_list_answer(std::size_t megabytes) {
  std::string s = u8"{\"goods_list_get_response\":{\"goods_list\":[";
  int i = 0;
  while (s.size() < (megabytes << 20)) {
    if (i) s += ',';
    const std::string n = std::to_string(i);
    s += u8"{\"goods_id\":" + std::to_string(300000000000 + i) +
         u8",\"goods_name\":\"2024新款夏季女装纯棉短袖T恤 宽松百搭 " + n + u8"\",\"goods_quantity\":" +
         std::to_string(i % 500) + u8",\"is_onsale\":" + std::to_string(i % 2) +
         u8",\"thumb_url\":\"https:\\/\\/img.example.com\\/goods\\/" + n +
         u8".jpeg\",\"image_url\":\"https:\\/\\/img.example.com\\/goods\\/" + n +
         u8"_big.jpeg\",\"created_at\":1700000000,\"is_more_sku\":1,\"sku_list\":[";
    for (int k = 0; k < 3; ++k) {
      if (k) s += ',';
      s += u8"{\"sku_id\":" + std::to_string(900000000000 + i * 3 + k) + u8",\"outer_id\":\"SKU-" + n + "-" +
           std::to_string(k) + u8"\",\"sku_quantity\":" + std::to_string(k * 17) +
           u8",\"spec\":\"颜色:白色 尺码:XL\",\"is_sku_onsale\":1,\"price\":" +
           std::to_string(1990 + k * 100) + u8",\"weight\":0.35}";
    }
    s += u8"]}";
    ++i;
  }
  s += u8"],\"total_count\":" + std::to_string(i) + u8",\"request_id\":\"17000000001234567\"}}";
  return s;
}

const std::string& utf8_answer(std::size_t megabytes = 1) {
  static const std::string one = goods_list_answer(1), two = goods_list_answer(2);
  return megabytes == 2 ? two : one;
}

const std::string& program_text_answer(std::size_t megabytes = 1) {
  static const std::string one = rt::utf8_to_gb(utf8_answer(1)), two = rt::utf8_to_gb(utf8_answer(2));
  return megabytes == 2 ? two : one;
}

double ms_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

// The calling thread's CPU time in ms: on a busy machine wall time also counts
// the moments the thread waited for a core.
double thread_cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Each iteration parses the answer with RapidJSON and then with the model, so
// the ratio holds when the machine's speed drifts. Counters: rapidjson_ms and
// ours_ms a parse (wall), ratio = ours / RapidJSON; from the thread's CPU
// time, which a busy machine disturbs less, ours_cpu_ms and cpu_ratio.
template <class Parse>
void parse_beside_rapidjson(benchmark::State& state, double budget, Parse&& parse) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  const std::string& utf8 = utf8_answer(megabytes);
  const std::string& text = program_text_answer(megabytes);
  double rapid_ms = 0, ours_ms = 0, rapid_cpu_ms = 0, ours_cpu_ms = 0;
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    double cpu_began = thread_cpu_ms();
    {
      rapidjson::Document d;
      d.Parse(utf8.c_str(), utf8.size());
      benchmark::DoNotOptimize(d.HasParseError());
    }
    rapid_ms += ms_since(began);
    rapid_cpu_ms += thread_cpu_ms() - cpu_began;
    began = std::chrono::steady_clock::now();
    cpu_began = thread_cpu_ms();
    parse(text);
    ours_ms += ms_since(began);
    ours_cpu_ms += thread_cpu_ms() - cpu_began;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rapidjson_ms"] = rapid_ms / n;
  state.counters["ours_ms"] = ours_ms / n;
  state.counters["ratio"] = rapid_ms > 0 ? ours_ms / rapid_ms : 0;
  state.counters["ours_cpu_ms"] = ours_cpu_ms / n;
  benchbudget::hold_ratio(state, ours_cpu_ms, rapid_cpu_ms, budget, "rapidjson_cpu");
}

void BM_Parse_RapidJson(benchmark::State& state) {
  const std::string& text = utf8_answer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_Parse_JsonDocument(benchmark::State& state) {
  parse_beside_rapidjson(state, 4.0, [](const std::string& text) {
    lark::JsonDocument d;
    benchmark::DoNotOptimize(d.parse(text));
  });
}

void BM_Parse_JsonXmlTree(benchmark::State& state) {
  parse_beside_rapidjson(state, 3.0, [](const std::string& text) {
    lark::JsonXmlTree tree;
    benchmark::DoNotOptimize(tree.parse_json(text));
  });
}

void BM_Parse_Nlohmann(benchmark::State& state) {
  const std::string& text = utf8_answer();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j.size());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Write_JsonDocument(benchmark::State& state) {
  lark::JsonDocument d;
  d.parse(program_text_answer());
  std::size_t bytes = 0;
  const double cpu_began = thread_cpu_ms();
  for (auto _ : state) {
    std::string out = d.to_text();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  const double n = static_cast<double>(state.iterations());
  benchbudget::hold_ratio(state, (thread_cpu_ms() - cpu_began) / n, benchbudget::kept_peer("write"), 2.5,
                          "rapidjson_cpu");
}

void BM_Write_RapidJson(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(utf8_answer().c_str());
  std::size_t bytes = 0;
  const double cpu_began = thread_cpu_ms();
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    d.Accept(w);
    bytes = buf.GetSize();
    benchmark::DoNotOptimize(buf.GetString());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  benchbudget::keep_peer("write", (thread_cpu_ms() - cpu_began) / static_cast<double>(state.iterations()));
}

void BM_Write_Nlohmann(benchmark::State& state) {
  auto j = nlohmann::json::parse(utf8_answer());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

BENCHMARK(BM_Parse_RapidJson)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_JsonDocument)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parse_JsonXmlTree)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
// RapidJSON's write first: JsonDocument's is judged against it.
BENCHMARK(BM_Write_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_JsonDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
