/*
 * Tests GzipCodec, which does nothing until load succeeds. The tests cover reading a stream from
 * another encoder, round-tripping the codec's own output, getting an empty string when the codec
 * is unloaded or the input is not gzip, getting only a true prefix from cut or damaged streams,
 * and stopping the output at kMaxOutput.
 */
#include "foundation/gzip_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace lark {
namespace {

// Exactly `size` bytes whose line numbers vary (i*7919 mod 100003), so the text is not one
// repeated line; resize may cut the last line in the middle.
std::string sample_text(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i)
    s += "第" + std::to_string(i * 7919 % 100003) + "行 商品标题\r\n";
  s.resize(size);
  return s;
}

GzipCodec ready_codec() {
  GzipCodec c;
  // The load is checked with EXPECT, not ASSERT, so a failed load still returns a codec and the
  // test goes on to fail on its outputs.
  EXPECT_TRUE(c.load());
  return c;
}

TEST(GzipCodec, DecodesAStreamFromAnotherEncoder) {
  const unsigned char hello[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xe7, 0x02, 0x00,
                                 0x20, 0x30, 0x3a, 0x36, 0x06, 0x00, 0x00, 0x00};
  EXPECT_EQ(ready_codec().decompress(std::string(reinterpret_cast<const char*>(hello), sizeof hello)),
            "hello\n");
}

TEST(GzipCodec, RoundTripOfALargeText) {
  const GzipCodec c = ready_codec();
  const std::string text = sample_text(100000);
  const std::string packed = c.compress(text);
  ASSERT_GT(packed.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  EXPECT_EQ(c.decompress(packed), text);
}

TEST(GzipCodec, NotReadyOrNotGzipGivesNothing) {
  const GzipCodec ready = ready_codec();
  const std::string packed = ready.compress("abc");
  // A default-constructed codec was never loaded, so both directions give the empty string even
  // for valid input.
  EXPECT_EQ(GzipCodec().decompress(packed), "");
  EXPECT_EQ(GzipCodec().compress("abc"), "");
  EXPECT_EQ(ready.decompress(""), "");
  EXPECT_EQ(ready.decompress("<html>plain page</html>"), "");
  // A zlib stream is deflate data too, but it is not gzip.
  const unsigned char zlib_abc[] = {0x78, 0x9c, 0x4b, 0x4c, 0x4a, 0x06, 0x00, 0x02, 0x4d, 0x01, 0x27};
  EXPECT_EQ(ready.decompress(std::string(reinterpret_cast<const char*>(zlib_abc), sizeof zlib_abc)), "");
}

TEST(GzipCodec, DamagedOrCutStreamsGiveWhatWasDecoded) {
  const GzipCodec c = ready_codec();
  const std::string text = sample_text(200000);
  const std::string packed = c.compress(text);
  for (std::size_t cut :
       {packed.size() / 2, packed.size() - 4, std::size_t{5}}) {  // mid-data, in the trailer, in the header
    const std::string out = c.decompress(packed.substr(0, cut));
    EXPECT_LE(out.size(), text.size()) << cut;
    EXPECT_EQ(out, text.substr(0, out.size())) << cut;
  }
  std::string damaged = packed;
  // Two adjacent bytes in the middle of the stream are flipped; the output may be a prefix or
  // nothing, but never the whole original.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  damaged[damaged.size() / 2 + 1] = static_cast<char>(damaged[damaged.size() / 2 + 1] ^ 0xAA);
  // Whether the damage shows at once or only in the checksum, the call returns.
  EXPECT_NE(c.decompress(damaged), text);
}

TEST(GzipCodec, OutputStopsAtTheCap) {
  const GzipCodec c = ready_codec();
  // 8 MiB past the cap of zero bytes packs to under 1 MiB, so a small input expands beyond
  // kMaxOutput, and decompress must return exactly kMaxOutput bytes.
  const std::string bomb = c.compress(std::string(GzipCodec::kMaxOutput + (8u << 20), '\0'));
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(c.decompress(bomb).size(), GzipCodec::kMaxOutput);
}

}  // namespace
}  // namespace lark
