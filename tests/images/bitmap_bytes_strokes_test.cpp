/*
 * Checks the BitmapBytes stroke tools on small 24-bit pictures drawn as text. bmp24_art makes
 * bitmap bytes from rows of '#' and '.', a tool runs on those bytes, and art_of turns the result
 * back into rows. Besides the picture, the tests check the caller's string: remove_specks and thin
 * leave it equal to their result, while extract_outline leaves it as it was.
 */
#include <gtest/gtest.h>

#include <random>

#include "images/bitmap_bytes.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

using samples::bmp24_art;
using Art = std::vector<std::string>;

// The picture as text again, '#' for every pixel that is not white.
Art art_of(const std::string& b) {
  // The table is indexed from 1, so the loops start at 1 and subtract 1 for the text rows.
  PixelTable t;
  EXPECT_EQ(BitmapBytes().get_pixel_table(b, t), 24);
  Art out(static_cast<std::size_t>(t.height), std::string(static_cast<std::size_t>(t.width), '.'));
  for (int x = 1; x <= t.width; ++x) {
    for (int y = 1; y <= t.height; ++y) {
      // Any colour but pure white counts as ink.
      if (t.at(x, y) != 0xFFFFFF) out[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)] = '#';
    }
  }
  return out;
}

TEST(BitmapBytesStrokes, NeighbourMask) {
  const BitmapBytes tools;
  const std::string dark = bmp24_art({"###", "###", "###"});
  const std::string corner = bmp24_art({"#..", "...", "..."});
  // A corner of a solid block gives 112, three bits for its three neighbours inside the picture;
  // the centre gives 255, all eight bits.
  EXPECT_EQ(tools.get_neighbour_mask(dark, 0, 0), 112);
  EXPECT_EQ(tools.get_neighbour_mask(dark, 1, 1), 255);
  // A white pixel gives -1 even beside ink, yet a point outside the picture still gets a mask:
  // (-1, 0) sees only the dark corner, which is one bit. Foreign bytes give 0.
  EXPECT_EQ(tools.get_neighbour_mask(corner, 1, 1), -1);
  EXPECT_EQ(tools.get_neighbour_mask(corner, -1, 0), 16);
  EXPECT_EQ(tools.get_neighbour_mask("MB", 0, 0), 0);
}

TEST(BitmapBytesStrokes, RemoveSpecks) {
  const BitmapBytes tools;
  // One or two dark pixels are cleared and three or more are kept. The last case keeps a diagonal
  // chain of three, so diagonal contact joins pixels.
  const std::pair<Art, Art> cases[] = {
      {{".....", "..#..", "....."}, {".....", ".....", "....."}},
      {{"......", "..##..", "......"}, {"......", "......", "......"}},
      {{".......", "..###..", "......."}, {".......", "..###..", "......."}},
      {{"....", ".##.", ".##.", "...."}, {"....", ".##.", ".##.", "...."}},
      {{"#.....", "......", "..#...", "...#..", "...#.."},
       {"......", "......", "..#...", "...#..", "...#.."}},
  };
  for (const auto& [in, expected] : cases) {
    std::string b = bmp24_art(in);
    const std::string out = tools.remove_specks(b);
    EXPECT_EQ(art_of(out), expected) << in[1];
    EXPECT_EQ(b, out);
  }
}

TEST(BitmapBytesStrokes, ExtractOutline) {
  const BitmapBytes tools;
  const std::string square =
      bmp24_art({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."});
  const std::string copy = square;
  // Pixels whose neighbours are all dark turn white. In the 4 x 4 case the picture's edge counts
  // as outside, so the outer ring stays.
  EXPECT_EQ(art_of(tools.extract_outline(square)),
            (Art{".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."}));
  EXPECT_EQ(square, copy);
  EXPECT_EQ(art_of(tools.extract_outline(bmp24_art({"####", "####", "####", "####"}))),
            (Art{"####", "#..#", "#..#", "####"}));
}

TEST(BitmapBytesStrokes, ThinABarToALine) {
  const BitmapBytes tools;
  std::string b = bmp24_art({"..............", "..............", "...########...", "...########...",
                             "...########...", "..............", ".............."});
  const std::string out = tools.thin(b);
  // b itself is thinned: the three-row bar becomes its middle row, one pixel shorter at each end.
  EXPECT_EQ(out, b);
  EXPECT_EQ(art_of(out), (Art{"..............", "..............", "..............", "....######....",
                              "..............", "..............", ".............."}));
  std::string white = bmp24_art({"....", "....", "...."});
  const std::string before = white;
  EXPECT_EQ(tools.thin(white), before);
}

TEST(BitmapBytesStrokes, ThinKeepsTheBorderAndSettles) {
  const BitmapBytes tools;
  std::mt19937 rng(153);
  for (int round = 0; round < 30; ++round) {
    const int w = 3 + static_cast<int>(rng() % 12), h = 3 + static_cast<int>(rng() % 12);
    Art art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    for (auto& line : art) {
      for (char& c : line) c = rng() % 3 ? '#' : '.';
    }
    std::string b = bmp24_art(art);
    const Art thinned = art_of(tools.thin(b));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
          ASSERT_EQ(thinned[y][x], art[y][x]) << x << "," << y;
        }
      }
    }
    const std::string once = b;
    // b already holds the thinned picture, so a second pass must change nothing.
    EXPECT_EQ(tools.thin(b), once);
  }
}

TEST(BitmapBytesStrokes, ThinRefusesOtherDepths) {
  const BitmapBytes tools;
  for (int bits : {1, 8, 32}) {
    std::string b = tools.encode_pixel_table(PixelTable{3, 3, std::vector<PixelColor>(9, 0)}, bits);
    const std::string before = b;
    // 1, 8 and 32 bits give an empty result and leave b alone.
    EXPECT_TRUE(tools.thin(b).empty()) << bits;
    EXPECT_EQ(b, before);
  }
}

}  // namespace
}  // namespace lark
