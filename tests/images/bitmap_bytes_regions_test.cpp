/*
 * Checks the BitmapBytes region tools on 24-bit pictures drawn as text art, '#' dark and '.'
 * white, by bmp24_art. It covers the content box, boxes per run of dark columns, splitting into
 * connected dark regions, region extraction and fill, and the list and byte helpers. blank and
 * paint build the art, with paint's ranges inclusive at both ends.
 */
#include <gtest/gtest.h>

#include <random>

#include "images/bitmap_bytes.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

using samples::bmp24_art;
using Art = std::vector<std::string>;
using namespace std::string_literals;

Art blank(int w, int h) {
  return Art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
}

void paint(Art& art, int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  }
}

TEST(BitmapBytesRegions, ContentBox) {
  const BitmapBytes tools;
  Art rule = blank(20, 6);
  paint(rule, 10, 10, 0, 5);
  Art block = blank(30, 15);
  paint(block, 5, 20, 3, 9);
  Art edge = blank(10, 4);
  paint(edge, 0, 3, 0, 3);
  paint(edge, 6, 7, 0, 3);
  Art from_one = blank(10, 4);
  paint(from_one, 1, 3, 1, 2);
  // Boxes are {x, y, width, height}. The block spans columns 5..20 and rows 3..9, giving {5, 3,
  // 16, 7}. The blank picture and the full-height rule both give the whole picture.
  const std::pair<Art, PixelBox> cases[] = {
      {blank(8, 5), {0, 0, 8, 5}}, {rule, {0, 0, 20, 6}},    {block, {5, 3, 16, 7}},
      {edge, {0, 0, 8, 4}},        {from_one, {1, 1, 3, 2}},
  };
  for (const auto& [art, box] : cases) {
    const PixelBox got = tools.find_content_box(bmp24_art(art));
    EXPECT_EQ(got, box) << got.x << "," << got.y << "," << got.width << "," << got.height;
  }
}

TEST(BitmapBytesRegions, ColumnBoxes) {
  const BitmapBytes tools;
  Art two = blank(12, 8);
  paint(two, 2, 4, 1, 5);
  paint(two, 7, 9, 1, 5);
  Art edge = blank(6, 4);
  paint(edge, 4, 5, 1, 1);
  paint(edge, 5, 5, 3, 3);
  // Two dark column runs give two boxes. In edge, pixels at (4,1), (5,1) and (5,3) form one box 2
  // wide and rows 1..3, since the empty row 2 does not split it. A blank picture gives none.
  const std::pair<Art, std::vector<PixelBox>> cases[] = {
      {two, {{2, 1, 3, 5}, {7, 1, 3, 5}}},
      {edge, {{4, 1, 2, 3}}},
      {blank(3, 3), {}},
  };
  for (const auto& [art, expected] : cases) {
    // The stale entry must be replaced, not appended to.
    std::vector<PixelBox> boxes{{9, 9, 9, 9}};
    EXPECT_EQ(tools.find_column_boxes(bmp24_art(art), boxes), static_cast<int>(expected.size()));
    EXPECT_EQ(boxes, expected);
  }
}

TEST(BitmapBytesRegions, SplitRegions) {
  const BitmapBytes tools;
  const std::string b = bmp24_art({
      "##.....",
      "##.....",
      "..#...#",
      "...#..#",
      ".......",
  });
  // Sized to 3 beforehand, the vector must come back holding exactly the 2 regions.
  std::vector<PixelTable> regions(3);
  ASSERT_EQ(tools.split_regions(b, regions), 2);
  // The first blob and the diagonal it touches at a corner are one region.
  const PixelTable& first = regions[0];
  EXPECT_EQ(first.width, 4);
  EXPECT_EQ(first.height, 4);
  const PixelColor W = 0xFFFFFF;
  // Cells run column by column across the region's 4×4 box, with pixels outside the region set to
  // white.
  EXPECT_EQ(first.cells, (std::vector<PixelColor>{0, 0, W, W, 0, 0, W, W, W, W, 0, W, W, W, W, 0}));
  EXPECT_EQ(regions[1].width, 1);
  // The second region is column 6, rows 2 and 3.
  EXPECT_EQ(regions[1].cells, (std::vector<PixelColor>{0, 0}));
}

TEST(BitmapBytesRegions, RegionsCoverEveryDarkPixelOnce) {
  const BitmapBytes tools;
  // The seeded random art makes about a third of cells dark. The non-white total over all regions
  // must equal the dark pixels drawn.
  std::mt19937 rng(154);
  for (int round = 0; round < 30; ++round) {
    const int w = 1 + static_cast<int>(rng() % 20), h = 1 + static_cast<int>(rng() % 20);
    Art art = blank(w, h);
    int dark = 0;
    for (auto& line : art) {
      for (char& c : line) {
        if (rng() % 3 == 0) c = '#', ++dark;
      }
    }
    std::vector<PixelTable> regions;
    const int count = tools.split_regions(bmp24_art(art), regions);
    ASSERT_EQ(count, static_cast<int>(regions.size()));
    int found = 0;
    for (const PixelTable& r : regions) {
      for (PixelColor c : r.cells) found += c != 0xFFFFFF;
    }
    EXPECT_EQ(found, dark);
  }
}

// Four million connected dark pixels must come back as one region spanning the whole picture.
TEST(BitmapBytesRegions, LargeDarkPictureIsOneRegion) {
  const BitmapBytes tools;
  const std::string b =
      tools.encode_pixel_table(PixelTable{2000, 2000, std::vector<PixelColor>(4'000'000, 0)});
  std::vector<PixelTable> regions;
  ASSERT_EQ(tools.split_regions(b, regions), 1);
  EXPECT_EQ(regions[0].width, 2000);
  EXPECT_EQ(regions[0].height, 2000);
}

TEST(BitmapBytesRegions, ExtractAndFill) {
  const BitmapBytes tools;
  PixelTable t{3, 2, {0x10, 0xFFFFFF, 0xFFFFFF, 0x20, 0xFFFFFF, 0xFFFFFF}};
  const PixelTable before = t;
  // A white start yields nothing and leaves the table as it was. From (1,1) the diagonal neighbour
  // 0x20 joins, giving a 2×2 region, and both pixels are whitened in the source.
  EXPECT_TRUE(tools.extract_region(t, 2, 1).empty());  // a white start
  EXPECT_EQ(t.cells, before.cells);
  const PixelTable region = tools.extract_region(t, 1, 1);
  EXPECT_EQ(region.width, 2);
  EXPECT_EQ(region.height, 2);
  EXPECT_EQ(region.cells, (std::vector<PixelColor>{0x10, 0xFFFFFF, 0xFFFFFF, 0x20}));
  EXPECT_EQ(t.cells, std::vector<PixelColor>(6, 0xFFFFFF));

  // The fill appends in visiting order, skipping points already listed.
  PixelTable line{3, 1, {1, 2, 3}};
  std::vector<RegionPoint> points{65536 + 3};
  std::vector<PixelColor> colours{3};
  // The listed point is not repeated, so exactly one new point and its colour are appended.
  tools.fill_region(line, 1, 1, points, colours);
  EXPECT_EQ(points, (std::vector<RegionPoint>{65536 + 3, 65536 + 2}));
  EXPECT_EQ(colours, (std::vector<PixelColor>{3, 2}));
}

TEST(BitmapBytesRegions, AddUniqueAndByteNumbers) {
  const BitmapBytes tools;
  std::vector<RegionPoint> list{256, 0};
  // add_unique appends and returns true for a new value, and returns false leaving the list
  // unchanged for one already present.
  EXPECT_TRUE(tools.add_unique(list, 1));
  EXPECT_EQ(list, (std::vector<RegionPoint>{256, 0, 1}));
  std::vector<RegionPoint> five{5};
  EXPECT_FALSE(tools.add_unique(five, 5));
  EXPECT_EQ(five.size(), 1u);

  // Both inputs are padded with zero bytes to four and compared with the first byte lowest: 0x0201
  // = 513 beats 3, so max gives a and min gives d. The unpadded original is returned. On a tie,
  // the first argument is returned.
  std::string a = "\x01\x02"s, b = "\x03"s;
  EXPECT_EQ(tools.max_bytes(a, b), "\x01\x02"s);
  EXPECT_EQ(a, "\x01\x02\x00\x00"s);
  EXPECT_EQ(b, "\x03\x00\x00\x00"s);
  std::string c = "\x01\x02"s, d = "\x03"s;
  EXPECT_EQ(tools.min_bytes(c, d), "\x03"s);
  std::string e = "\x07\x00\x00\x00\x09"s, f = "\x07"s;
  EXPECT_EQ(tools.max_bytes(e, f), e);  // equal on the first four bytes
}

}  // namespace
}  // namespace lark
