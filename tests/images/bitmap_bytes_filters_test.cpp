/*
 * Checks the BitmapBytes pixel filters on BMP bytes. encode builds a picture from a PixelTable at
 * a chosen depth, and read decodes it back while checking the depth reported. Each filter changes
 * the string it is given and returns it, so tests compare both the result and the changed input.
 */
#include <gtest/gtest.h>

#include <random>

#include "images/bitmap_bytes.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

using samples::bmp;
using samples::row;
using namespace std::string_literals;

std::string encode(std::int32_t w, std::int32_t h, std::vector<PixelColor> cells, int bits = 24) {
  return BitmapBytes().encode_pixel_table(PixelTable{w, h, std::move(cells)}, bits);
}

// get_pixel_table returns the depth it read, so a wrong depth fails here even when the cells
// match.
PixelTable read(const std::string& b, int expected_bits = 24) {
  PixelTable t;
  EXPECT_EQ(BitmapBytes().get_pixel_table(b, t), expected_bits);
  return t;
}

TEST(BitmapBytesFilters, Binarize) {
  const BitmapBytes tools;
  // The cases sit on either side of 200: grey 199 on every channel goes black, while one channel
  // at 200 gives white.
  std::string b = encode(4, 1, {0xC7C7C7, 0x0000C8, 0xC80000, 0x101010});
  const std::string out = tools.binarize(b);
  EXPECT_EQ(out, b);
  EXPECT_EQ(read(out).cells, (std::vector<PixelColor>{0, 0xFFFFFF, 0xFFFFFF, 0}));
  EXPECT_EQ(tools.binarize(b), out);  // a second pass changes nothing

  // A palette picture comes back at 24 bits.
  std::string palette = bmp(8, 2, 1, {0x000000, 0xFFFFFF}, row("\x00\x01"s), 0, 2);
  EXPECT_EQ(read(tools.binarize(palette)).cells, (std::vector<PixelColor>{0, 0xFFFFFF}));
}

TEST(BitmapBytesFilters, InvertTwiceGivesTheColoursBack) {
  const BitmapBytes tools;
  // A fixed seed keeps the 35 random colours, a 7×5 picture, the same on every run.
  std::mt19937 rng(7);
  std::vector<PixelColor> cells(35);
  for (PixelColor& c : cells) c = static_cast<PixelColor>(rng() & 0xFFFFFF);
  std::string b = encode(7, 5, cells);
  const std::string original = b;
  tools.invert(b);
  // Each colour is XORed with 0xFFFFFF, so inverting twice restores the exact bytes.
  EXPECT_EQ(read(b).cells[0], cells[0] ^ 0xFFFFFF);
  tools.invert(b);
  EXPECT_EQ(b, original);
}

TEST(BitmapBytesFilters, ToGrey) {
  const BitmapBytes tools;
  const std::string colours = encode(4, 1, {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
  std::string b = colours;
  const std::string out = tools.to_grey(b, 8);
  EXPECT_EQ(out, b);
  // 65793 is 0x010101, so g * 65793 is grey g on all three channels. 0x0000FF greying to 76 shows
  // the low byte is red here.
  EXPECT_EQ(read(out, 8).cells, (std::vector<PixelColor>{76 * 65793, 150 * 65793, 29 * 65793, 0xFFFFFF}));

  // At one bit, grey 127 falls to black and grey 128 to white.
  std::string greys = encode(2, 1, {127 * 65793, 128 * 65793});
  EXPECT_EQ(read(tools.to_grey(greys, 1), 1).cells, (std::vector<PixelColor>{0, 0xFFFFFF}));

  // 4 bits: the greys 76, 150 and 29 lie nearest the pure red, green and blue
  // entries (greys 76.2, 149.9, 28.8), so these colours survive the mapping.
  std::string four = colours;
  EXPECT_EQ(read(tools.to_grey(four, 4), 4).cells, read(colours).cells);

  std::string same = colours;
  // Asking for 24 bits leaves the colours as they were.
  EXPECT_EQ(read(tools.to_grey(same, 24)).cells, read(colours).cells);

  // A depth the encoder refuses leaves the picture alone.
  std::string kept = colours;
  EXPECT_TRUE(tools.to_grey(kept, 16).empty());
  EXPECT_EQ(kept, colours);
}

TEST(BitmapBytesFilters, ResizeSamplesAndBlends) {
  const BitmapBytes tools;
  std::vector<PixelColor> cells(16);
  for (int i = 0; i < 16; ++i)
    cells[static_cast<std::size_t>(i)] = i * 10;  // [col][row] = ((col-1)*4 + row-1) * 10
  const std::string four = encode(4, 4, cells);
  const std::string copy = four;
  const PixelTable half = read(tools.resize(four, 2, 2));
  // Source [2][2], [2][4], [4][2], [4][4], column by column.
  EXPECT_EQ(half.cells, (std::vector<PixelColor>{50, 70, 130, 150}));
  EXPECT_EQ(four, copy);

  const std::string two = encode(2, 2, {0, 40, 80, 120});
  // Enlarging 2×2 to 4×4 keeps the corners. The inner cell (3,3) averages all four sources, and
  // (2,2) still copies (1,1).
  const PixelTable big = read(tools.resize(two, 4, 4));
  EXPECT_EQ(big.at(1, 1), 0);
  EXPECT_EQ(big.at(2, 2), 0);
  EXPECT_EQ(big.at(3, 3), 60);  // (0 + 40 + 80 + 120) / 4
  EXPECT_EQ(big.at(4, 4), 120);
}

// Zero, negative and 100000×100000 sizes are all refused with an empty result.
TEST(BitmapBytesFilters, ResizeRefusesSizes) {
  const BitmapBytes tools;
  const std::string b = encode(2, 2, {0, 0, 0, 0});
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-3, 2}, {100000, 100000}}) {
    EXPECT_TRUE(tools.resize(b, w, h).empty()) << w << "x" << h;
  }
}

}  // namespace
}  // namespace lark
