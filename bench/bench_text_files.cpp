// Reading a seller's 10,000-line list (links with titles, Chinese with signs,
// Latin words and emoji) without knowing its encoding, beside plain iconv
// converting the same bytes from the encoding it is known to have. Each
// line is read on its own: both its readings are made, and weighed
// character by character where both are valid, before the file converts.
// A GB18030 line is known as one once its UTF-8 reading fails thrice, and
// weighed no further. Budget: reading a UTF-8 list at most 16 times the
// plain conversion, a GB18030 list at most 8 times.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>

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

void BM_ReadTextFile(benchmark::State& state, rt::TextFileEncoding encoding) {
  const std::string& bytes = list_bytes(encoding);
  for (auto _ : state) {
    rt::DecodedTextFile read = rt::decode_text_file(bytes);
    if (read.encoding != encoding || read.doubtful) state.SkipWithError("misread");
    benchmark::DoNotOptimize(read.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The same bytes converted by iconv from the encoding they are known to
// have: UTF-8 to program text, and GB18030 to UTF-8 (a GB18030 list needs
// no conversion, so the yardstick is one pass over it).
void BM_PlainIconv(benchmark::State& state, rt::TextFileEncoding encoding) {
  const std::string& bytes = list_bytes(encoding);
  const bool utf8 = encoding == rt::TextFileEncoding::utf8;
  iconv_t cd = iconv_open(utf8 ? "GB18030" : "UTF-8", utf8 ? "UTF-8" : "GB18030");
  std::string out(bytes.size() * 2, '\0');
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t out_left = out.size();
    if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1))
      state.SkipWithError("iconv");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(BM_ReadTextFile, utf8, rt::TextFileEncoding::utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainIconv, utf8, rt::TextFileEncoding::utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFile, gb18030, rt::TextFileEncoding::gb18030)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainIconv, gb18030, rt::TextFileEncoding::gb18030)->Unit(benchmark::kMillisecond);

}  // namespace
