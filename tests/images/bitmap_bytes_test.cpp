#include "images/bitmap_bytes.h"

#include <gtest/gtest.h>

#include "tests/support/image_samples.h"

namespace lark {
namespace {

using samples::bmp;
using samples::row;
using namespace std::string_literals;

TEST(BitmapBytes, TwentyFourBitsHaveRedInTheLowByte) {
  // Three columns (stride 12), two rows; the top row is stored last.
  const std::string b = bmp(24, 3, 2, {},
                            row(std::string("\xFF\xFF\xFF\x00\x00\x00\x12\x34\x56", 9)) +
                                row(std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9)));
  const BitmapBytes tools;
  EXPECT_EQ(tools.get_pixel_color(b, 0, 0), 255);       // red
  EXPECT_EQ(tools.get_pixel_color(b, 1, 0), 65280);     // green
  EXPECT_EQ(tools.get_pixel_color(b, 2, 0), 16711680);  // blue
  EXPECT_EQ(tools.get_pixel_color(b, 0, 1), 16777215);  // white
  EXPECT_EQ(tools.get_pixel_color(b, 1, 1), 0);
  EXPECT_EQ(tools.get_pixel_color(b, 2, 1), 0x123456);
}

TEST(BitmapBytes, ThirtyTwoAndSixteenBits) {
  const BitmapBytes tools;
  const std::string opaque = bmp(32, 2, 1, {}, std::string("\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  EXPECT_EQ(tools.get_pixel_color(opaque, 0, 0), -65536);
  EXPECT_EQ(tools.get_pixel_color(opaque, 1, 0), -1);
  // With bit fields the rows start 12 bytes after the info header.
  const std::string masked = bmp(32, 1, 1, {0xFF0000, 0xFF00, 0xFF}, std::string("\x01\x02\x03\x04", 4), 3);
  EXPECT_EQ(tools.get_pixel_color(masked, 0, 0), 0x04030201);
  EXPECT_EQ(tools.get_pixel_color(bmp(16, 2, 1, {}, row("\xFF\xFF\xFF\xFF"s)), 1, 0), 0);
}

TEST(BitmapBytes, PaletteDepths) {
  const BitmapBytes tools;
  // 1 bit: x = 0 reads bit 7, x = 7 reads bit 0.
  const std::string one = bmp(1, 8, 1, {0x000000, 0x0000FF}, row("\x81"s), 0, 2);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(tools.get_pixel_color(one, x, 0), x == 0 || x == 7 ? 0xFF0000 : 0) << x;
  }
  // 4 bits, colours used 16: the high nibble is the even column.
  std::vector<std::uint32_t> sixteen(16, 0);
  sixteen[2] = 0xFF0000, sixteen[5] = 0x00FF00;
  const std::string four = bmp(4, 2, 1, sixteen, row("\x25"s), 0, 16);
  EXPECT_EQ(tools.get_pixel_color(four, 0, 0), 0x0000FF);
  EXPECT_EQ(tools.get_pixel_color(four, 1, 0), 0x00FF00);
  // 8 bits, colours used 0: the rows start 1024 bytes after the info header.
  std::vector<std::uint32_t> all(256, 0);
  all[7] = 0x102030;
  EXPECT_EQ(tools.get_pixel_color(bmp(8, 1, 1, all, row("\x07"s)), 0, 0), 0x302010);
}

TEST(BitmapBytes, RefusedInput) {
  const BitmapBytes tools;
  const std::string good = bmp(24, 10, 2, {}, row(std::string(30, '\0')) + row(std::string(30, '\0')));
  EXPECT_EQ(tools.get_pixel_color(good, 9, 1), 0);
  std::string top_down = good;
  samples::put32(top_down, 22, static_cast<std::uint32_t>(-2));
  std::string rle = good;
  rle[30] = 1;
  std::string odd_depth = good;
  odd_depth[28] = 2;
  std::string cut = good;
  cut.resize(good.size() - 40);
  std::string huge_header = good;
  samples::put32(huge_header, 14, 0x7FFFFFF0);
  // Row offset beyond 64 bits: must not wrap round to a position inside the bytes.
  std::string huge_sizes = good;
  samples::put32(huge_sizes, 18, 0x7FFFFFFF);
  samples::put32(huge_sizes, 22, 0x7FFFFFFF);
  // The pixel is there; its palette entry 255 is not.
  const std::string far_palette = bmp(8, 1, 1, {0x123456}, row("\xFF"s), 0, 1);
  const std::pair<std::string, std::pair<int, int>> cases[] = {
      {"B", {0, 0}},         {"MB" + good.substr(2), {0, 0}},
      {good, {10, 0}},       {good, {0, 2}},
      {good, {-1, 0}},       {good, {0, -1}},
      {top_down, {0, 0}},    {rle, {0, 0}},
      {odd_depth, {0, 0}},   {cut, {0, 0}},
      {huge_header, {0, 0}}, {far_palette, {0, 0}},
      {huge_sizes, {0, 0}},
  };
  for (const auto& [bytes, xy] : cases) {
    EXPECT_EQ(tools.get_pixel_color(bytes, xy.first, xy.second), -1)
        << bytes.size() << " " << xy.first << "," << xy.second;
  }
}

}  // namespace
}  // namespace lark
