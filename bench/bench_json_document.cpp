// Parsing and writing a goods-list answer of 1 and 2 MB, side by side with
// two common JSON libraries as yardsticks. Each of our parses and writes is
// timed in turns with RapidJSON's on the thread's CPU clock. Budget: twice
// RapidJSON, for both JSON models (JsonDocument and JsonXmlTree) and for
// the write: a hand-written tree of owned nodes can be that close to an
// arena parser, and every open-platform answer a seller waits for goes
// through one of them.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <string>

#include "bench/bench_budget.h"
#include "foundation/json_document.h"
#include "foundation/json_xml_tree.h"
#include "runtime/text.h"

namespace {

constexpr double kJsonDocumentBudget = 2.0;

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

// Each iteration parses the answer with RapidJSON and then with the model,
// in turns on the thread's CPU clock (bench_budget.h), so that the load of
// a shared machine falls on both alike.
template <class Parse>
void parse_beside_rapidjson(benchmark::State& state, double budget, Parse&& parse) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  const std::string& utf8 = utf8_answer(megabytes);
  const std::string& text = program_text_answer(megabytes);
  const auto peer = [&] {
    rapidjson::Document d;
    d.Parse(utf8.c_str(), utf8.size());
    benchmark::DoNotOptimize(d.HasParseError());
  };
  // Each once first: the code page's tables are made on the first call.
  peer();
  parse(text);
  benchbudget::Pair pair(benchbudget::Clock::thread_cpu);
  for (auto _ : state) {
    pair.peer(peer);
    pair.ours([&] { parse(text); });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  benchbudget::hold(state, pair, budget, "rapidjson");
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
  parse_beside_rapidjson(state, kJsonDocumentBudget, [](const std::string& text) {
    lark::JsonDocument d;
    benchmark::DoNotOptimize(d.parse(text));
  });
}

void BM_Parse_JsonXmlTree(benchmark::State& state) {
  parse_beside_rapidjson(state, kJsonDocumentBudget, [](const std::string& text) {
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

// Writing the parsed answer back, in turns with RapidJSON's writer.
void BM_Write_JsonDocument(benchmark::State& state) {
  lark::JsonDocument d;
  d.parse(program_text_answer());
  rapidjson::Document peer;
  peer.Parse(utf8_answer().c_str());
  std::size_t bytes = 0;
  benchbudget::Pair pair(benchbudget::Clock::thread_cpu);
  for (auto _ : state) {
    pair.peer([&] {
      rapidjson::StringBuffer buf;
      rapidjson::Writer<rapidjson::StringBuffer> w(buf);
      peer.Accept(w);
      benchmark::DoNotOptimize(buf.GetString());
    });
    pair.ours([&] {
      std::string out = d.to_text();
      bytes = out.size();
      benchmark::DoNotOptimize(out.data());
    });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  benchbudget::hold(state, pair, kJsonDocumentBudget, "rapidjson");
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
BENCHMARK(BM_Write_JsonDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
