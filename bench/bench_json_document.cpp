// Parsing and writing a 1 MB goods-list answer, side by side with two common
// JSON libraries as yardsticks.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <string>

#include "foundation/json_document.h"
#include "runtime/text.h"

namespace {

// UTF-8 text of a goods-list answer of about 1 MB.
std::string goods_list_answer() {
  std::string s = u8"{\"goods_list_get_response\":{\"goods_list\":[";
  int i = 0;
  while (s.size() < (1u << 20)) {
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

const std::string& utf8_answer() {
  static const std::string s = goods_list_answer();
  return s;
}

const std::string& program_text_answer() {
  static const std::string s = rt::utf8_to_gb(utf8_answer());
  return s;
}

void BM_Parse_JsonDocument(benchmark::State& state) {
  const std::string& text = program_text_answer();
  for (auto _ : state) {
    lark::JsonDocument d;
    benchmark::DoNotOptimize(d.parse(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Parse_RapidJson(benchmark::State& state) {
  const std::string& text = utf8_answer();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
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
  for (auto _ : state) {
    std::string out = d.to_text();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Write_RapidJson(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(utf8_answer().c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    d.Accept(w);
    bytes = buf.GetSize();
    benchmark::DoNotOptimize(buf.GetString());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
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

BENCHMARK(BM_Parse_JsonDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_JsonDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
