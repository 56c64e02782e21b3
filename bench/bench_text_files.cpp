// Reading a seller's 10,000-line list (links with titles, Chinese with signs,
// Latin words and emoji) without knowing its encoding, beside plain iconv
// converting the same bytes from the encoding it is known to have. Each
// line is read on its own: both its readings are made, and weighed
// character by character where both are valid, before the file converts.
// A GB18030 line is known as one once its UTF-8 reading fails thrice, and
// weighed no further. Budget: reading a list in either encoding at most 8
// times the plain conversion, the two in turns: a reading weighs two
// decodings of each line and converts it once, a few conversions' work,
// and a list a seller opens should not cost more than that.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include "bench/bench_budget.h"
#include "runtime/text.h"

namespace {

// Program text of a list of `lines` lines, as sellers keep them.
std::string seller_list(int lines) {
  const char* const titles[] = {
      "2024新款韩版宽松T恤女 纯棉短袖上衣 ¥39.9包邮",
      "冬季加厚羽绒服男 90%白鸭绒 -18°C 可穿",
      "Café咖啡杯 北欧风 陶瓷 350ml",
      "👍好评返现 ❤️爱心款 【包邮】",
      "Москва代购 俄罗斯 套娃",
      "电阻 10Ω 公差 ±5% 线径 5µm",
      "日本製 カップ ソファ 沙发",
      "서울 首尔 代购 한국 화장품",
  };
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "https://item.taobao.com/item.htm?id=" + std::to_string(600000000000LL + i * 7919LL) +
            "======" + titles[i % 8] + "\r\n";
  return text;
}

const std::string& list_bytes(rt::TextFileEncoding encoding) {
  static const std::string text = seller_list(10000);
  static const std::string utf8 = rt::encode_text_file(text, rt::TextFileEncoding::utf8);
  return encoding == rt::TextFileEncoding::utf8 ? utf8 : text;
}

// The same bytes converted by iconv from the encoding they are known to
// have, the peer: UTF-8 to program text, and GB18030 to UTF-8 (a GB18030
// list needs no conversion, so the yardstick is one pass over it).
class PlainIconv {
 public:
  explicit PlainIconv(rt::TextFileEncoding encoding)
      : utf8_(encoding == rt::TextFileEncoding::utf8),
        cd_(iconv_open(utf8_ ? "GB18030" : "UTF-8", utf8_ ? "UTF-8" : "GB18030")) {}
  ~PlainIconv() { iconv_close(cd_); }
  bool convert(const std::string& bytes) {
    out_.resize(bytes.size() * 2);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = out_.data();
    std::size_t out_left = out_.size();
    const bool converted = iconv(cd_, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1);
    benchmark::DoNotOptimize(out_.data());
    return converted;
  }

 private:
  bool utf8_;
  iconv_t cd_;
  std::string out_;
};

// Each iteration reads the list and converts it with iconv, in turns.
void BM_ReadTextFile(benchmark::State& state, rt::TextFileEncoding encoding, double budget) {
  const std::string& bytes = list_bytes(encoding);
  PlainIconv plain(encoding);
  // The decoders' tables are built at the first read of the process; what
  // the budget holds is every read after it.
  benchbudget::Pair warm(benchbudget::Clock::thread_cpu);
  warm.ours([&] { benchmark::DoNotOptimize(rt::decode_text_file(bytes).text.data()); });
  state.counters["first_read_cpu_ms"] = warm.ours_ms();
  benchbudget::Pair pair(benchbudget::Clock::thread_cpu);
  for (auto _ : state) {
    pair.peer([&] {
      if (!plain.convert(bytes)) state.SkipWithError("iconv");
    });
    pair.ours([&] {
      rt::DecodedTextFile read = rt::decode_text_file(bytes);
      if (read.encoding != encoding || read.doubtful) state.SkipWithError("misread");
      benchmark::DoNotOptimize(read.text.data());
    });
    if (state.error_occurred()) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  benchbudget::hold(state, pair, budget, "iconv");
}

BENCHMARK_CAPTURE(BM_ReadTextFile, utf8, rt::TextFileEncoding::utf8, 8.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ReadTextFile, gb18030, rt::TextFileEncoding::gb18030, 8.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
