/*
 * Tests BitmapBytes conversions between PixelTable and BMP bytes: encoding at 1, 4, 8, 24 and 32
 * bits and reading back, writing single pixels, and reversing bytes. Table cells run column by
 * column and at() counts from 1, while get_pixel_color takes 0-based x and y. Random bitmaps of
 * every depth check that the two kinds of read agree.
 */
#include <gtest/gtest.h>

#include <random>

#include "images/bitmap_bytes.h"
#include "images/raster_image_bytes.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

using samples::bmp;
using samples::row;
using namespace std::string_literals;
using bmp_fields::u32;

// Cells are column-major: with height 2, the first two values are (1, 1) and (1, 2).
PixelTable table_of(std::int32_t w, std::int32_t h, std::vector<PixelColor> column_major) {
  return PixelTable{w, h, std::move(column_major)};
}

TEST(BitmapBytesTables, TwentyFourBitEncodingAndReadBack) {
  const BitmapBytes tools;
  const PixelTable t = table_of(3, 2, {0x0000FF, 0x123456, 0x00FF00, 0xFFFFFF, 0xFF0000, 0});
  const std::string b = tools.encode_pixel_table(t);
  // 78 = 54 header bytes + 2 rows of 12: three 3-byte pixels make 9 bytes, padded to a multiple of
  // 4.
  ASSERT_EQ(b.size(), 78u);
  EXPECT_EQ(u32(b, 2), 78u);
  // Offset 34 holds the pixel data size, 2 x 12. Offset 10 holds the row start, 14 + 40 with no
  // palette.
  EXPECT_EQ(u32(b, 34), 24u);
  EXPECT_EQ(u32(b, 10), 54u);
  // The bottom row (table row 2) comes first; red, the low byte, is stored last.
  EXPECT_EQ(b.substr(54, 12), "\x12\x34\x56\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00"s);
  PixelTable back;
  EXPECT_EQ(tools.get_pixel_table(b, back), 24);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.cells, t.cells);
  // 32 bits read back with red and blue exchanged and a zero alpha.
  EXPECT_EQ(tools.get_pixel_table(tools.encode_pixel_table(t, 32), back), 32);
  // So 0x0000FF returns as 0xFF0000, and 0x123456 as 0x563412.
  EXPECT_EQ(back.cells, (std::vector<PixelColor>{0xFF0000, 0x563412, 0x00FF00, 0xFFFFFF, 0x0000FF, 0}));
}

TEST(BitmapBytesTables, PaletteEncodings) {
  const BitmapBytes tools;
  // 1 bit, width 10: white, black, white ... sets bits from the top down.
  std::vector<PixelColor> stripes;
  for (int x = 0; x < 10; ++x) stripes.push_back(x % 2 ? 0x000001 : 0xFFFFFF);
  const std::string one = tools.encode_pixel_table(table_of(10, 1, stripes), 1);
  // Two palette entries put the rows at 54 + 8 = 62, followed by one 4-byte row. White takes index
  // 1 and 0x000001 takes the black index 0, so x = 0..9 give bits 1010101010, the bytes 0xAA 0x80.
  ASSERT_EQ(one.size(), 62u + 4);
  EXPECT_EQ(u32(one, 10), 62u);
  EXPECT_EQ(one.substr(54, 8), "\0\0\0\0\xFF\xFF\xFF\0"s);
  EXPECT_EQ(one.substr(62), "\xAA\x80\0\0"s);

  const std::string four = tools.encode_pixel_table(table_of(3, 1, {0x000080, 0x123456, 0xFFFFFF}), 4);
  // Sixteen entries put the rows at 54 + 64; 256 entries at 8 bits put them at 1078.
  EXPECT_EQ(u32(four, 10), 118u);
  EXPECT_EQ(four.substr(118), "\x4F\xF0\0\0"s);

  const std::string eight = tools.encode_pixel_table(table_of(2, 1, {127 * 65793, 0x807F7F}), 8);
  EXPECT_EQ(u32(eight, 10), 1078u);
  EXPECT_EQ(eight.substr(1078), "\x7F\xFF\0\0"s);
  // Each palette depth reads back through its own table.
  PixelTable back;
  EXPECT_EQ(tools.get_pixel_table(four, back), 4);
  // 0x000080 reads back as 0x800000. 0x123456 is stored as index 15, like white, and reads back
  // white.
  EXPECT_EQ(back.cells, (std::vector<PixelColor>{0x800000, 0xFFFFFF, 0xFFFFFF}));
}

TEST(BitmapBytesTables, EncodeRefusals) {
  const BitmapBytes tools;
  const PixelTable good = table_of(1, 1, {0});
  const std::pair<PixelTable, int> cases[] = {
      {good, 16},
      {good, 2},
      {PixelTable{}, 24},
      {table_of(2, 2, {0, 0, 0}), 24},  // fewer cells than the sizes say
      {table_of(0, 1, {}), 24},
  };
  for (const auto& [table, bits] : cases) EXPECT_TRUE(tools.encode_pixel_table(table, bits).empty()) << bits;
  EXPECT_FALSE(tools.encode_pixel_table(good, 32).empty());
}

TEST(BitmapBytesTables, SetPixelColor) {
  const BitmapBytes tools;
  const std::string b24 = bmp(24, 2, 1, {}, row(std::string(6, '\x11')));
  const std::string b32 = bmp(32, 1, 1, {}, std::string(4, '\x11'));
  const std::string b8 = bmp(8, 1, 1, std::vector<std::uint32_t>(256, 0), row("\x00"s));
  struct Case {
    std::string in;
    int x, y;
    PixelColor colour;
    std::string expected;  // also what the caller's bytes become
  };
  // Width 2 at 24 bits pads 6 bytes to 8, so pixel (1, 0) starts at 54 + 3 = 57, and red is
  // written blue first as 00 00 FF. At 32 bits, -65536 is stored little-endian as 00 00 FF FF.
  const Case cases[] = {
      {b24, 1, 0, 0x0000FF, b24.substr(0, 57) + "\x00\x00\xFF"s + b24.substr(60)},
      {b32, 0, 0, -65536, b32.substr(0, 54) + "\x00\x00\xFF\xFF"s},
      {b24, 2, 0, 0, b24},
      {b24, 0, -1, 0, b24},
      {b8, 0, 0, 0xFFFFFF, b8},
      {"MB" + b24.substr(2), 0, 0, 0, ""},
      {b24.substr(0, b24.size() - 3), 1, 0, 0, b24.substr(0, b24.size() - 3)},  // pixel beyond the bytes
  };
  // Out-of-range positions, 8 bits and a pixel past the bytes come back unchanged; only the
  // foreign header gives an empty string.
  for (const Case& c : cases) {
    std::string bytes = c.in;
    const std::string out = tools.set_pixel_color(bytes, c.x, c.y, c.colour);
    EXPECT_EQ(out, c.expected) << c.x << "," << c.y;
    // On refusal the caller's bytes stay as given; otherwise they equal the result.
    EXPECT_EQ(bytes, c.expected.empty() ? c.in : c.expected);
  }
  std::string b = b32;
  tools.set_pixel_color(b, 0, 0, -65536);
  EXPECT_EQ(tools.get_pixel_color(b, 0, 0), -65536);
}

TEST(BitmapBytesTables, ReverseBytes) {
  const BitmapBytes tools;
  EXPECT_EQ(tools.reverse_bytes("\x01\x02\x03"s), "\x03\x02\x01"s);
  EXPECT_EQ(tools.reverse_bytes(""), "");
}

// Random pictures of every depth, with small palettes whose high indexes
// land in the pixel rows or beyond the bytes.
std::string random_bmp(std::mt19937& rng, int bits, int w, int h) {
  std::uniform_int_distribution<int> byte(0, 255);
  // Bytes per row, rounded up to whole 32-bit words: w = 13 at 4 bits is 52 bits, (52 + 31) >> 5 =
  // 2 words, which is 8 bytes.
  const std::int64_t stride = ((std::int64_t{w} * bits + 31) >> 5) << 2;
  std::string pixels(static_cast<std::size_t>(stride * h), '\0');
  for (char& c : pixels) c = static_cast<char>(byte(rng));
  std::vector<std::uint32_t> table;
  std::uint32_t used = 0;
  if (bits <= 8) {
    // From 1 to 2^bits entries are used, so the random pixel bytes hit indexes past the palette.
    used = 1 + static_cast<std::uint32_t>(byte(rng)) % (1u << bits);
    for (std::uint32_t i = 0; i < used; ++i) table.push_back(static_cast<std::uint32_t>(rng()));
  }
  const std::uint32_t compression = (bits == 16 || bits == 32) && byte(rng) % 2 ? 3 : 0;
  if (compression == 3) table = {0xFF0000, 0xFF00, 0xFF};
  return bmp(bits, w, h, table, pixels, compression, used);
}

TEST(BitmapBytesTables, TableMatchesSinglePixelReads) {
  const BitmapBytes tools;
  std::mt19937 rng(43);
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    for (int round = 0; round < 20; ++round) {
      const int w = 1 + static_cast<int>(rng() % 13), h = 1 + static_cast<int>(rng() % 5);
      const std::string b = random_bmp(rng, bits, w, h);
      PixelTable t;
      ASSERT_EQ(tools.get_pixel_table(b, t), bits);
      for (int x = 0; x < w; ++x) {
        // Cell (x + 1, y + 1) must match the single read at (x, y).
        for (int y = 0; y < h; ++y) ASSERT_EQ(t.at(x + 1, y + 1), tools.get_pixel_color(b, x, y)) << bits;
      }
      if (bits == 24) {
        PixelTable again;
        tools.get_pixel_table(tools.encode_pixel_table(t), again);
        EXPECT_EQ(again.cells, t.cells);
      }
    }
  }
}

}  // namespace
}  // namespace lark
