// Geometry, tones, saving and window filters of the raster picture, on pixel
// grids written in stored-row order (row 0 is the bottom row as displayed).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "images/bitmap_bytes.h"
#include "images/raster_image.h"
#include "runtime/files.h"
#include "runtime/image.h"
#include "tests/images/raster_rows.h"
#include "tests/support/image_samples.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

using raster_rows::loaded;
using raster_rows::pixels;
using raster_rows::random_rows;
using raster_rows::Rows;
using samples::bmp24_from_stored_rows;
using samples::uniform_rows;

// Colours are packed as 0xRRGGBB, the form get_pixel returns, so red sits in the high byte here.
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

// Repeats one level in all three channels, so level 23 becomes 0x171717, a grey whose red, green
// and blue bytes are equal.
Rows grey_rows(const std::vector<std::vector<int>>& levels) {
  Rows out;
  for (const auto& r : levels) {
    out.emplace_back();
    for (int v : r) out.back().push_back(static_cast<std::uint32_t>(v * 0x010101));
  }
  return out;
}

TEST(RasterGeometry, MovesPixelsAsTheTablesSay) {
  const std::uint32_t a = 0x0A, b = 0x0B, c = 0x0C, d = 0x0D, e = 0x0E, f = 0x0F;
  // {a, b, c} is stored row 0, the bottom row as displayed, so c is the bottom-right pixel and f
  // the top-right one.
  const Rows three_by_two = {{a, b, c}, {d, e, f}};
  struct Case {
    const char* name;
    std::function<void(RasterImage&)> op;
    Rows want;
  };
  const Case cases[] = {
      // The bottom-right pixel c goes to the top-right of the turned picture.
      {"rotate_left", [](RasterImage& i) { i.rotate_left(); }, {{d, a}, {e, b}, {f, c}}},
      {"transpose", [](RasterImage& i) { i.transpose(); }, {{a, d}, {b, e}, {c, f}}},
      {"rotate_180", [](RasterImage& i) { i.rotate_180(); }, {{f, e, d}, {c, b, a}}},
      {"mirror_vertical", [](RasterImage& i) { i.mirror_vertical(); }, {{d, e, f}, {a, b, c}}},
      {"mirror_horizontal", [](RasterImage& i) { i.mirror_horizontal(); }, {{c, b, a}, {f, e, d}}},
      {"flip_vertical", [](RasterImage& i) { i.flip_vertical(); }, {{d, e, f}, {a, b, c}}},
      {"flip_horizontal", [](RasterImage& i) { i.flip_horizontal(); }, {{c, b, a}, {f, e, d}}},
      // Two white columns left, one right; then a one-pixel frame.
      {"extend_canvas W+3",
       [](RasterImage& i) { i.extend_canvas(6, 2); },
       {{kWhite, kWhite, a, b, c, kWhite}, {kWhite, kWhite, d, e, f, kWhite}}},
      {"extend_canvas W+2 H+2",
       [](RasterImage& i) { i.extend_canvas(5, 4); },
       {{kWhite, kWhite, kWhite, kWhite, kWhite},
        {kWhite, a, b, c, kWhite},
        {kWhite, d, e, f, kWhite},
        {kWhite, kWhite, kWhite, kWhite, kWhite}}},
  };
  // Each case loads a fresh copy, so no operation sees the output of the one before it.
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    RasterImage image = loaded(three_by_two);
    t.op(image);
    EXPECT_EQ(pixels(image), t.want);
  }
}

// With 2 pixels going to 3, both are laid on a shared scale of 6 units: each old pixel spans 3 and
// each new one spans 2, so new pixel 1 covers [2, 4], half of 100 and half of 200, which gives
// 150.
TEST(RasterGeometry, ResizeAveragesAreasWithTruncatedPartialSums) {
  RasterImage two = loaded({{100, 200}});
  two.resize(3, 1);
  EXPECT_EQ(pixels(two), (Rows{{100, 150, 200}}));

  // Each new pixel gathers four segments, each addition truncated: 253, not 255.
  RasterImage white = loaded(uniform_rows(3, 3, kWhite));
  white.resize(2, 2);
  EXPECT_EQ(pixels(white), uniform_rows(2, 2, 0xFDFDFD));

  // In both tables the ends are the sorted multiples of either size up to their product, each
  // listed once: for 4 and 6 that is 0, 4, 6, 8, 12, 16, 18, 20, 24 (12 appears only once).
  std::vector<std::int64_t> ends;
  resample_boundaries(4, 6, ends);
  EXPECT_EQ(ends, (std::vector<std::int64_t>{0, 4, 6, 8, 12, 16, 18, 20, 24}));
  resample_boundaries(5, 5, ends);
  EXPECT_EQ(ends, (std::vector<std::int64_t>{0, 5, 10, 15, 20, 25}));
}

// A zero argument returns the other argument, and (0, 0) gives 0. The INT_MIN rows show that
// results keep a negative sign, so callers must not assume a positive divisor.
TEST(RasterGeometry, GreatestCommonDivisorCoversEveryPair) {
  const std::tuple<std::int32_t, std::int32_t, std::int32_t> cases[] = {
      {4, 6, 2}, {6, 4, 2},  {7, 0, 7},         {0, 7, 7},
      {0, 0, 0}, {17, 5, 1}, {INT_MIN, -1, -1}, {INT_MIN, 0, INT_MIN},
  };
  for (const auto& [a, b, want] : cases) EXPECT_EQ(greatest_common_divisor(a, b), want) << a << "," << b;
}

// Each call here is expected to leave the whole byte string unchanged. That covers a canvas
// smaller than the picture, zero, negative and huge sizes, and extreme filter windows.
TEST(RasterGeometry, RefusedSizesLeaveTheBytesIdentical) {
  const Rows rows = {{1, 2, 3}, {4, 5, 6}};
  const std::function<void(RasterImage&)> refusals[] = {
      [](RasterImage& i) { i.extend_canvas(2, 2); },  // narrower than the picture
      [](RasterImage& i) { i.extend_canvas(3, 1); },  // lower
      [](RasterImage& i) { i.extend_canvas(-5, INT_MIN); },
      [](RasterImage& i) { i.extend_canvas(INT_MAX, INT_MAX); },  // past the picture limit
      [](RasterImage& i) { i.resize(0, 2); },
      [](RasterImage& i) { i.resize(3, -1); },
      [](RasterImage& i) { i.resize(INT_MAX, 2); },
      [](RasterImage& i) { i.scale_percent(-50, 100); },
      [](RasterImage& i) { i.scale_percent(INT_MAX, INT_MAX); },
      [](RasterImage& i) { i.median_filter(INT_MAX); },
      [](RasterImage& i) { i.max_filter(INT_MIN); },
  };
  int n = 0;
  for (const auto& op : refusals) {
    SCOPED_TRACE(n++);
    RasterImage image = loaded(rows);
    // Comparing the full bytes, header included, catches a refused call that still rewrites the
    // stored size.
    const std::string before = image.bytes();
    op(image);
    EXPECT_EQ(image.bytes(), before);
  }
}

TEST(RasterGeometry, OperationsOnAnIncompletePictureChangeNothing) {
  // Dropping the last ten bytes makes load_bmp fail on a picture whose header still describes 4 x
  // 4.
  std::string cut = bmp24_from_stored_rows(uniform_rows(4, 4, kRed));
  cut.resize(cut.size() - 10);
  const std::function<void(RasterImage&)> ops[] = {
      [](RasterImage& i) { i.rotate_left(); },
      [](RasterImage& i) { i.resize(2, 2); },
      [](RasterImage& i) { i.extend_canvas(9, 9); },
      [](RasterImage& i) { i.adjust_contrast(50); },
      [](RasterImage& i) { i.invert(); },
      [](RasterImage& i) { i.scale_percent(50, 50); },
      [](RasterImage& i) { i.flip_horizontal(); },
      [](RasterImage& i) { i.median_filter(3); },
      [](RasterImage& i) { i.mean_filter(3); },
  };
  for (const auto& op : ops) {
    RasterImage image;
    // The object is still used after the failed load. Every operation must then be a no-op, every
    // read must give -1, and saving must fail.
    EXPECT_FALSE(image.load_bmp(cut));
    const std::string before = image.bytes();
    op(image);
    EXPECT_EQ(image.bytes(), before);
    EXPECT_EQ(image.get_pixel(0, 0), -1);
    EXPECT_EQ(image.get_gray(0, 0), -1);
    std::string out = "keep";
    EXPECT_FALSE(image.save_bytes(out));
  }
}

// Every value is a grey, so only the low byte is read back. At -100 all values collapse to 127,
// and INT_MAX and INT_MIN both push values to 0 or 255 without overflowing.
TEST(RasterTones, ContrastFollowsTheSquaredFloatFactor) {
  const std::vector<int> in = {0, 64, 100, 128, 150, 191, 255};
  const std::pair<int, std::vector<int>> cases[] = {
      {-100, {127, 127, 127, 127, 127, 127, 127}},
      {100, {0, 0, 17, 129, 217, 255, 255}},
      {50, {0, 0, 65, 128, 178, 255, 255}},
      {-300, {0, 0, 17, 129, 217, 255, 255}},  // mirrors 100 about -100
      {INT_MAX, {0, 0, 0, 255, 255, 255, 255}},
      {INT_MIN, {0, 0, 0, 255, 255, 255, 255}},
  };
  for (const auto& [level, want] : cases) {
    RasterImage image = loaded(grey_rows({in}));
    image.adjust_contrast(level);
    std::vector<int> got;
    for (int x = 0; x < 7; ++x) got.push_back(image.get_pixel(x, 0) & 0xFF);
    EXPECT_EQ(got, want) << "level " << level;
  }

  // Level 0 (and -200, its mirror) lowers exactly these twenty values by one.
  const std::vector<int> dropped = {1,  2,  5,  9,  10, 13, 17, 18, 21, 25,
                                    26, 29, 33, 34, 41, 42, 49, 50, 57, 58};
  // Level 0 is not the identity: the float factor rounds twenty low values down by one. The list
  // pins those twenty exactly, and -200 must behave the same because it mirrors 0 about -100.
  for (int level : {0, -200}) {
    std::vector<int> all(256);
    for (int v = 0; v < 256; ++v) all[v] = v;
    RasterImage image = loaded(grey_rows({all}));
    image.adjust_contrast(level);
    std::vector<int> lowered;
    for (int v = 0; v < 256; ++v) {
      const int got = image.get_pixel(v, 0) & 0xFF;
      if (got != v) {
        EXPECT_EQ(got, v - 1);
        lowered.push_back(v);
      }
    }
    EXPECT_EQ(lowered, dropped) << "level " << level;
  }
}

TEST(RasterTones, ScalePercentSamplesNearestSourcePixels) {
  // Each pixel holds 16 * y + x, so its value names its own stored row and column.
  Rows five_by_three;
  for (int y = 0; y < 3; ++y) {
    five_by_three.emplace_back();
    for (int x = 0; x < 5; ++x) five_by_three.back().push_back(static_cast<std::uint32_t>(16 * y + x));
  }
  RasterImage half = loaded(five_by_three);
  // 5 x 50% is 2.5 and 3 x 50% is 1.5, and both are cut to 2 x 1. The new pixels come from source
  // columns 0 and 2 of row 0.
  half.scale_percent(50, 50);
  EXPECT_EQ(pixels(half), (Rows{{0x00, 0x02}}));

  Rows four;
  for (int y = 0; y < 4; ++y) four.push_back({static_cast<std::uint32_t>(y), 9, 9, 9});
  RasterImage rows_0_and_2 = loaded(four);
  // Only the height halves, and the kept stored rows are 0 and 2, read back through the first
  // column's value y.
  rows_0_and_2.scale_percent(100, 50);
  ASSERT_EQ(rows_0_and_2.height(), 2);
  EXPECT_EQ(rows_0_and_2.get_pixel(0, 0), 0);
  EXPECT_EQ(rows_0_and_2.get_pixel(0, 1), 2);

  RasterImage twice = loaded({{1, 2}});
  // At 200% each source pixel is repeated in a 2 x 2 block, so {1, 2} becomes two rows of 1, 1, 2,
  // 2.
  twice.scale_percent(200, 200);
  EXPECT_EQ(pixels(twice), (Rows{{1, 1, 2, 2}, {1, 1, 2, 2}}));

  RasterImage same = loaded(five_by_three);
  // Neither the default arguments nor zero percentages change the picture.
  same.scale_percent();
  EXPECT_EQ(pixels(same), five_by_three);
  same.scale_percent(0, 0);
  EXPECT_EQ(pixels(same), five_by_three);

  // A side below one pixel empties the object.
  RasterImage gone = loaded(five_by_three);
  // 10% of width 5 is 0.5, which is cut to zero. The whole object is then emptied, not just the
  // width.
  gone.scale_percent(10, 100);
  EXPECT_EQ(gone.width(), 0);
  EXPECT_TRUE(gone.bytes().empty());
}

TEST(RasterTones, PixelReads) {
  // get_gray weighs red, green and blue by 0.3, 0.59 and 0.11 and rounds: red gives 76.5 rounded
  // to 77, green 150.45 to 150, blue 28.05 to 28.
  const RasterImage image = loaded({{kRed, 0x00FF00, kBlue, kWhite, kBlack}});
  EXPECT_EQ(image.get_pixel(0, 0), 16711680);
  EXPECT_EQ(image.get_pixel(3, 0), 16777215);
  const std::vector<int> greys = {image.get_gray(0, 0), image.get_gray(1, 0), image.get_gray(2, 0),
                                  image.get_gray(3, 0), image.get_gray(4, 0)};
  EXPECT_EQ(greys, (std::vector<int>{77, 150, 28, 255, 0}));
  // Any coordinate outside 0..width-1 or 0..height-1 returns -1 for both reads. This includes the
  // extreme INT_MIN and INT_MAX pair.
  for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, 1}, {0, -1}, {INT_MIN, INT_MAX}}) {
    EXPECT_EQ(image.get_pixel(x, y), -1);
    EXPECT_EQ(image.get_gray(x, y), -1);
  }
}

TEST(RasterSave, FormatNamesAndResults) {
  // With no format name, and with "BMP", the saved bytes are exactly the stored bitmap.
  RasterImage image = loaded(uniform_rows(3, 2, kRed));
  std::string out;
  EXPECT_TRUE(image.save_bytes(out));
  EXPECT_EQ(out, image.bytes());
  EXPECT_TRUE(image.save_bytes(out, "BMP"));
  EXPECT_EQ(out, image.bytes());

  // Format names are matched without regard to case, and "tif" and "tiff" are the same format. The
  // sniffer checks that each name really produced its own encoding.
  const std::pair<const char*, SniffedImageFormat> accepted[] = {
      {"JPG", 3}, {"Png", 4}, {"gif", 2}, {"tif", 6}, {"TIFF", 6}};
  for (const auto& [name, format] : accepted) {
    ASSERT_TRUE(image.save_bytes(out, name)) << name;
    EXPECT_EQ(sniff_image_format(out), format) << name;
  }
  std::string tif, tiff;
  ASSERT_TRUE(image.save_bytes(tif, "tif"));
  ASSERT_TRUE(image.save_bytes(tiff, "tiff"));
  EXPECT_EQ(tif, tiff);

  // A refused name must not touch the output string and must not create a file. This covers a near
  // spelling, a leading dot, trailing space, an empty name and a non-ASCII name.
  for (const char* refused : {"jpeg", ".jpg", "jpg ", "", "\xB1\xC8"}) {
    out = "untouched";
    EXPECT_FALSE(image.save_bytes(out, refused)) << refused;
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(image.save_file(testsupport::home_path("refused.jpg"), refused));
    EXPECT_FALSE(rt::file_exists(testsupport::home_path("refused.jpg")));
  }

  const std::string path = testsupport::home_path("picture.png");
  // The file is written beforehand so the save must replace existing contents. Loading it back
  // checks that the PNG round trip keeps every pixel.
  ASSERT_TRUE(rt::write_file(path, "old contents"));
  ASSERT_TRUE(image.save_file(path, "png"));
  RasterImage back;
  ASSERT_TRUE(back.load_file(path));
  EXPECT_EQ(pixels(back), pixels(image));
  // An empty path and a path inside a missing folder both fail.
  EXPECT_FALSE(image.save_file("", "png"));
  EXPECT_FALSE(image.save_file(testsupport::home_path("no/such/folder/x.bmp")));

  // An empty object saves nothing and leaves an existing file as it was.
  RasterImage empty;
  EXPECT_FALSE(empty.save_file(path));
  EXPECT_FALSE(empty.save_file(testsupport::home_path("new.bmp")));
  EXPECT_FALSE(rt::file_exists(testsupport::home_path("new.bmp")));
  // The earlier PNG still loads, so the failed save from the empty object left it intact.
  EXPECT_TRUE(back.load_file(path));
  out = "x";
  // Unlike a refused format name, an empty object clears the output string when it fails.
  EXPECT_FALSE(empty.save_bytes(out));
  EXPECT_TRUE(out.empty());
  out = "x";
  EXPECT_FALSE(empty.save_bytes(out, "png"));
  EXPECT_TRUE(out.empty());
}

TEST(RasterFilters, WindowSizesAndEdges) {
  std::mt19937 gen(7);
  const Rows rows = random_rows(gen, 9, 8);
  // Each call filters a fresh copy of the same random 9 x 8 picture, so results can be compared
  // for equality.
  auto filtered = [&](std::optional<std::int32_t> size) {
    RasterImage image = loaded(rows);
    image.median_filter(size);
    return pixels(image);
  };
  // An even window of 4 behaves like 5, and no size behaves like 3.
  EXPECT_EQ(filtered(4), filtered(5));
  EXPECT_EQ(filtered(std::nullopt), filtered(3));
  // Windows of 1 or less, negative ones included, leave the picture as it was.
  for (std::int32_t identity : {0, 1, -1, -7, INT_MIN}) EXPECT_EQ(filtered(identity), rows) << identity;
  // The band along the edges keeps its pixels.
  const Rows three = filtered(3);
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(three[0][x], rows[0][x]);
    EXPECT_EQ(three[7][x], rows[7][x]);
  }
  // A 2 x 2 picture has no pixel with a full 3 x 3 window, so each of the four filters must leave
  // it alone.
  const Rows two_by_two = random_rows(gen, 2, 2);
  for (auto op : {&RasterImage::median_filter, &RasterImage::max_filter, &RasterImage::min_filter,
                  &RasterImage::mean_filter}) {
    RasterImage image = loaded(two_by_two);
    (image.*op)(std::nullopt);
    EXPECT_EQ(pixels(image), two_by_two);
  }
}

// The centre (1, 1) of a 3 x 3 picture after each filter.
std::uint32_t centre_after(void (RasterImage::*op)(std::optional<std::int32_t>), const Rows& rows) {
  // Reads the centre after filtering with the default window, the only pixel of a 3 x 3 picture
  // that has a full window.
  RasterImage image = loaded(rows);
  (image.*op)(std::nullopt);
  return static_cast<std::uint32_t>(image.get_pixel(1, 1));
}

TEST(RasterFilters, PickRules) {
  // Packed colour orders red first: eight red and one blue give red.
  EXPECT_EQ(centre_after(&RasterImage::median_filter,
                         {{kRed, kRed, kRed}, {kRed, kBlue, kRed}, {kRed, kRed, kRed}}),
            kRed);
  // Five whites against four blacks: the median of the packed values is white.
  EXPECT_EQ(centre_after(&RasterImage::median_filter,
                         {{kWhite, kBlack, kWhite}, {kBlack, kWhite, kBlack}, {kWhite, kBlack, kWhite}}),
            kWhite);

  // Equal luminance: the first in the walk (lowest stored row, then column) wins.
  const std::uint32_t teal = 0x00FF00, other = 0x00FE03;  // 150 and 150 (0.11*3 + 0.59*254)
  // other and teal both have luminance 150. other sits at stored row 0, column 1, before teal at
  // column 2, so a strict comparison keeps other.
  EXPECT_EQ(centre_after(&RasterImage::max_filter,
                         {{kBlack, other, teal}, {kBlack, kBlack, kBlack}, {kBlack, kBlack, teal}}),
            other);
  // The same tie for the minimum. other and teal are the darkest samples in a white field, and
  // other is met first.
  EXPECT_EQ(centre_after(&RasterImage::min_filter,
                         {{kWhite, other, teal}, {kWhite, kWhite, kWhite}, {kWhite, kWhite, kWhite}}),
            other);
  // All black: the first sample, which is black too; all white stays white.
  EXPECT_EQ(centre_after(&RasterImage::max_filter, uniform_rows(3, 3, kBlack)), kBlack);
  EXPECT_EQ(centre_after(&RasterImage::min_filter, uniform_rows(3, 3, kWhite)), kWhite);

  // Grey 23 has luminance 22 (the double sum falls just short), so a red of
  // luminance 22 met first keeps the centre; grey 24 (luminance 24) beats it.
  const std::uint32_t red74 = 0x4A0000;
  // Red 74 has luminance 0.3 * 74 = 22.2, so 22. Grey 0x17 (23) also comes out at 22, so red, met
  // first, is not replaced. Grey 0x18 reaches 24 and wins.
  EXPECT_EQ(centre_after(&RasterImage::max_filter,
                         {{red74, 0x171717, kBlack}, {kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack}}),
            red74);
  EXPECT_EQ(centre_after(&RasterImage::max_filter,
                         {{red74, 0x181818, kBlack}, {kBlack, kBlack, kBlack}, {kBlack, kBlack, kBlack}}),
            0x181818u);

  // Mean: blues summing to 2294 give 254.
  Rows mean = uniform_rows(3, 3, 0x0000FF);
  // Eight blues of 255 and one of 254 sum to 2294. 2294 / 9 is about 254.9, and truncation gives
  // 254.
  mean[2][2] = 0x0000FE;
  EXPECT_EQ(centre_after(&RasterImage::mean_filter, mean), 0x0000FEu);

  std::vector<std::int32_t> v = {3, 1, 2};
  // With no flag the sort is descending. false gives ascending, and true descending again.
  sort_int_array(v);
  EXPECT_EQ(v, (std::vector<std::int32_t>{3, 2, 1}));
  sort_int_array(v, false);
  EXPECT_EQ(v, (std::vector<std::int32_t>{1, 2, 3}));
  sort_int_array(v, true);
  EXPECT_EQ(v, (std::vector<std::int32_t>{3, 2, 1}));
}

// The sizes include single rows and columns, odd and even sides, and 40 x 30 next to 39 x 31, so
// the per-row padding differs between cases.
TEST(RasterProperties, HoldOnRandomPictures) {
  std::mt19937 gen(2024);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 5}, {2, 3}, {3, 2},   {4, 4},
                                       {5, 7}, {6, 1}, {7, 9}, {40, 30}, {39, 31}};
  using Op = std::function<void(RasterImage&)>;
  auto apply = [](const Rows& rows, std::initializer_list<Op> ops) {
    RasterImage image = loaded(rows);
    for (const Op& op : ops) op(image);
    return pixels(image);
  };
  const Op rotate = [](RasterImage& i) { i.rotate_left(); };
  const Op transpose = [](RasterImage& i) { i.transpose(); };
  const Op mirror_h = [](RasterImage& i) { i.mirror_horizontal(); };
  const Op mirror_v = [](RasterImage& i) { i.mirror_vertical(); };
  const Op flip_h = [](RasterImage& i) { i.flip_horizontal(); };
  const Op flip_v = [](RasterImage& i) { i.flip_vertical(); };
  const Op invert = [](RasterImage& i) { i.invert(); };
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Rows rows = random_rows(gen, w, h);
    const Rows original = rows;
    // Four left turns return the start, and so does transposing twice.
    EXPECT_EQ(apply(rows, {rotate, rotate, rotate, rotate}), original);
    EXPECT_EQ(apply(rows, {transpose, transpose}), original);
    // A transpose equals a left turn followed by a horizontal mirror. A half turn equals both
    // mirrors.
    EXPECT_EQ(apply(rows, {transpose}), apply(rows, {rotate, mirror_h}));
    EXPECT_EQ(apply(rows, {[](RasterImage& i) { i.rotate_180(); }}), apply(rows, {mirror_h, mirror_v}));
    // The mirror and flip names must give the same pixels.
    EXPECT_EQ(apply(rows, {mirror_h}), apply(rows, {flip_h}));
    EXPECT_EQ(apply(rows, {mirror_v}), apply(rows, {flip_v}));
    // Flips and invert each undo themselves when applied twice.
    for (const Op& twice : {flip_h, flip_v, invert}) EXPECT_EQ(apply(rows, {twice, twice}), original);
    // Resizing or extending to the picture's own size, and scaling with default arguments, must
    // change nothing.
    EXPECT_EQ(apply(rows, {[&](RasterImage& i) { i.resize(w, h); }}), original);
    EXPECT_EQ(apply(rows, {[&](RasterImage& i) { i.extend_canvas(w, h); }}), original);
    EXPECT_EQ(apply(rows, {[](RasterImage& i) { i.scale_percent(); }}), original);

    // A uniform picture is a fixed point of every window filter, the edge band included.
    const Rows constant = uniform_rows(w, h, 0x336699);
    for (auto op : {&RasterImage::median_filter, &RasterImage::max_filter, &RasterImage::min_filter,
                    &RasterImage::mean_filter}) {
      RasterImage image = loaded(constant);
      (image.*op)(3);
      EXPECT_EQ(pixels(image), constant);
    }

    // The byte tools count rows from the top and keep red in the low byte.
    const RasterImage image = loaded(rows);
    const std::string bytes = image.bytes();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The byte tools number rows from the top, so stored row y is read as h - 1 - y. Their
        // colour has red in the low byte, so red and blue are swapped before comparing.
        const std::int32_t c = BitmapBytes().get_pixel_color(bytes, x, h - 1 - y);
        const std::int32_t swapped = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        ASSERT_EQ(image.get_pixel(x, y), swapped) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

// One pixel's colour after an effect on a small picture, read at (x, y).
struct EffectCase {
  const char* what;
  // Rows are given in stored order, bottom row first, like every picture in this file.
  Rows rows;
  std::function<void(RasterImage&)> effect;
  int x, y;
  std::uint32_t expected;
};

TEST(RasterEffects, PerPixelRulesWithTheirValues) {
  // Grey helper: level v in all three channels.
  const auto g = [](int v) { return static_cast<std::uint32_t>(v * 0x010101); };
  // 3x3 grey pictures whose centre and its previous (row, column) neighbour are set.
  const auto sharpen_rows = [&](int centre, int previous) {
    Rows r = uniform_rows(3, 3, g(previous));
    r[1][1] = g(centre);
    return r;
  };
  // In a 2 x 2 picture, N at (1, 1) is the diagonal neighbour of C at (0, 0).
  const auto pair = [&](int c, int n) {  // C at (0, 0), N at (1, 1)
    Rows r = uniform_rows(2, 2, g(c));
    r[1][1] = g(n);
    return r;
  };
  // In gradient 3-4-5 the differences are 13 - 10 = 3 across and 14 - 10 = 4 up, and sqrt(9 + 16)
  // = 5. In solarize, 0x32C864 has channels 50, 200 and 100; those below 128 become 205 and 155
  // and 200 stays, giving 0xCDC89B. With threshold 1, only the 0 channel inverts to 255.
  const EffectCase cases[] = {
      {"sharpen 200/100", sharpen_rows(200, 100), [](RasterImage& i) { i.sharpen(); }, 1, 1, g(250)},
      {"sharpen 200/0", sharpen_rows(200, 0), [](RasterImage& i) { i.sharpen(); }, 1, 1, g(255)},
      {"sharpen 10/13", sharpen_rows(10, 13), [](RasterImage& i) { i.sharpen(); }, 1, 1, g(9)},
      {"emboss equal", pair(90, 90), [](RasterImage& i) { i.emboss(); }, 0, 0, g(128)},
      {"emboss 0/255", pair(0, 255), [](RasterImage& i) { i.emboss(); }, 0, 0, g(127)},
      {"emboss 255/0", pair(255, 0), [](RasterImage& i) { i.emboss(); }, 0, 0, g(255)},
      {"emboss keeps the last row", pair(255, 0), [](RasterImage& i) { i.emboss(); }, 1, 1, g(0)},
      {"engrave below 0 clamped", pair(255, 100), [](RasterImage& i) { i.engrave(); }, 0, 0, g(0)},
      {"engrave 50/100", pair(50, 100), [](RasterImage& i) { i.engrave(); }, 0, 0, g(50)},
      {"gradient above 255 clamped", Rows{{g(255), g(0)}, {g(0), g(0)}},
       [](RasterImage& i) { i.gradient_magnitude(); }, 0, 0, g(255)},
      {"gradient 3-4-5", Rows{{g(10), g(13)}, {g(14), g(0)}}, [](RasterImage& i) { i.gradient_magnitude(); },
       0, 0, g(5)},
      {"solarize default", {{0x32C864}}, [](RasterImage& i) { i.solarize(); }, 0, 0, 0xCDC89B},
      {"solarize 300 is 128", {{0x32C864}}, [](RasterImage& i) { i.solarize(300); }, 0, 0, 0xCDC89B},
      {"solarize 0 is 128", {{0x32C864}}, [](RasterImage& i) { i.solarize(0); }, 0, 0, 0xCDC89B},
      {"solarize 1", {{0x0032FF}}, [](RasterImage& i) { i.solarize(1); }, 0, 0, 0xFF32FF},
      {"sketch grey 23, t 1", uniform_rows(3, 3, g(23)), [](RasterImage& i) { i.sketch(1); }, 1, 1, g(23)},
      {"sketch grey 23, t 3", uniform_rows(3, 3, g(23)), [](RasterImage& i) { i.sketch(); }, 1, 1, kWhite},
      {"sketch keeps its frame", uniform_rows(3, 3, g(23)), [](RasterImage& i) { i.sketch(); }, 0, 0, g(23)},
      {"to_gray red", {{kRed}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, g(76)},
      {"to_gray green", {{0x00FF00}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, g(150)},
      {"to_gray blue", {{kBlue}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, g(29)},
      {"to_gray keeps grey", {{g(23)}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, g(23)},
      {"tint 3 on white", {{kWhite}}, [](RasterImage& i) { i.tint_channel(3); }, 0, 0, kRed},
      {"tint 1 on white", {{kWhite}}, [](RasterImage& i) { i.tint_channel(1); }, 0, 0, kBlue},
      {"tint 4 does nothing", {{kWhite}}, [](RasterImage& i) { i.tint_channel(4); }, 0, 0, kWhite},
      {"binarize 127", {{g(127)}}, [](RasterImage& i) { i.binarize(128); }, 0, 0, kBlack},
      {"binarize 128", {{g(128)}}, [](RasterImage& i) { i.binarize(128); }, 0, 0, kWhite},
      {"binarize INT_MIN", {{kBlack}}, [](RasterImage& i) { i.binarize(INT_MIN); }, 0, 0, kWhite},
      {"brightness -300", {{kWhite}}, [](RasterImage& i) { i.adjust_brightness(-300); }, 0, 0, kBlack},
      {"brightness +255", {{g(1)}}, [](RasterImage& i) { i.adjust_brightness(255); }, 0, 0, kWhite},
      {"brightness +10 on 250", {{g(250)}}, [](RasterImage& i) { i.adjust_brightness(10); }, 0, 0, kWhite},
      {"brightness INT_MAX", {{g(3)}}, [](RasterImage& i) { i.adjust_brightness(INT_MAX); }, 0, 0, kWhite},
      {"blacken near white", {{0xFFFFFE}}, [](RasterImage& i) { i.blacken_non_white(); }, 0, 0, kBlack},
      {"blacken keeps white", {{kWhite}}, [](RasterImage& i) { i.blacken_non_white(); }, 0, 0, kWhite},
  };
  // A fresh picture per case; the case name is printed on a mismatch.
  for (const EffectCase& c : cases) {
    RasterImage image = loaded(c.rows);
    c.effect(image);
    EXPECT_EQ(static_cast<std::uint32_t>(image.get_pixel(c.x, c.y)), c.expected) << c.what;
  }

  // White and black average to 127.5. An object with no picture reports 0.
  EXPECT_FLOAT_EQ(loaded({{kWhite, kBlack}}).mean_gray(), 127.5f);
  EXPECT_EQ(RasterImage().mean_gray(), 0.0f);

  // Too small for a frame: nothing changes.
  for (const Rows& rows : {Rows{{kRed}}, Rows{{kRed, kBlue}, {kWhite, 0x123456}}}) {
    // Each of these effects works only inside a one-pixel frame. A 1 x 1 or 2 x 2 picture has no
    // inner pixel, so the pixels must stay exactly as loaded.
    const std::function<void(RasterImage&)> framed[] = {
        [](RasterImage& i) { i.sharpen(); }, [](RasterImage& i) { i.diffuse(7); },
        [](RasterImage& i) { i.gaussian_blur(); }, [](RasterImage& i) { i.sketch(); }};
    for (const auto& effect : framed) {
      RasterImage image = loaded(rows);
      effect(image);
      EXPECT_EQ(pixels(image), rows);
    }
  }
}

TEST(RasterEffects, HoldOnRandomPictures) {
  std::mt19937 gen(42);
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 3}, {5, 4}, {17, 9}, {40, 30}}) {
    const Rows rows = random_rows(gen, w, h);
    RasterImage smoothed = loaded(rows), meaned = loaded(rows);
    // smooth must produce the same bytes as a 3-wide mean filter on every size tried, 1 x 1
    // included.
    smoothed.smooth();
    meaned.mean_filter(3);
    EXPECT_EQ(smoothed.bytes(), meaned.bytes());

    // Every diffused pixel comes from its 3x3 block; the frame stays; a seed repeats.
    RasterImage diffused = loaded(rows), again = loaded(rows);
    // Two runs with seed 99 on equal pictures must give equal bytes.
    diffused.diffuse(99);
    again.diffuse(99);
    EXPECT_EQ(diffused.bytes(), again.bytes());
    const Rows out = pixels(diffused);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto got = out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        // Frame pixels must keep their own value. Each inner pixel must equal one of the nine
        // pixels of the source 3 x 3 block around it.
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
          EXPECT_EQ(got, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
          continue;
        }
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            found = found || rows[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x + dx)] == got;
        EXPECT_TRUE(found) << x << "," << y;
      }

    // An incomplete picture is left alone by every effect.
    std::string cut = bmp24_from_stored_rows(rows);
    // One missing byte is enough to make the load fail.
    cut.resize(cut.size() - 1);
    RasterImage broken;
    // The load result is ignored here; the effects below must do nothing, whatever state the
    // failed load left.
    broken.load_bmp(cut);
    const std::string before = broken.bytes();
    broken.sharpen();
    broken.to_gray();
    broken.blacken_non_white();
    EXPECT_EQ(broken.bytes(), before);
    EXPECT_EQ(broken.mean_gray(), 0.0f);
  }
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

TEST(RasterInk, TablesAndSparseLines) {
  // A 3x3 picture whose only ink pixel is (1, 1).
  Rows dot = uniform_rows(3, 3, kWhite);
  // Only stored row 1, column 1 is ink. Every other pixel has blue 255.
  dot[1][1] = 0xFFFFFE;  // blue 254 is ink; red and green are not looked at
  RasterImage image = loaded(dot);
  EXPECT_EQ(image.count_ink(0, 0, 3, 3), 0);  // before a build
  // Before a build, map reads return 0 and writes are ignored, returning 0.
  EXPECT_EQ(image.matrix_value(2, 2), 0);
  EXPECT_EQ(image.set_matrix_value(2, 2, 9), 0);
  image.build_integral_matrix();
  // Each rectangle is clipped to the picture before counting. Negative origins, empty or negative
  // sizes, and sizes near INT_MAX must count only the covered pixels without overflow, so (-5, -5,
  // 7, 7) still covers (1, 1).
  const std::tuple<int, int, int, int, int> counts[] = {
      {0, 0, 2, 2, 1},
      {1, 1, 5, 5, 1},
      {2, 0, 1, 3, 0},
      {0, 0, 3, 3, 1},
      {-5, -5, 7, 7, 1},
      {0, 0, 0, 3, 0},
      {0, 0, 3, -1, 0},
      {1, 1, INT_MAX, INT_MAX, 1},
      {INT_MIN, 0, INT_MAX, 3, 0},
      {INT_MAX, INT_MAX, 1, 1, 0},
  };
  for (const auto& [x, y, w, h, n] : counts) EXPECT_EQ(image.count_ink(x, y, w, h), n) << x << "," << y;
  // The map is offset by one, so pixel (1, 1) is read at cell (2, 2). set_matrix_value returns the
  // written value for a cell in range, and 0 for column 4, which lies past the 3 + 1 cells of a
  // 3-wide picture.
  EXPECT_EQ(image.matrix_value(2, 2), 1);
  EXPECT_EQ(image.matrix_value(0, 1), 0);
  EXPECT_EQ(image.set_matrix_value(2, 2, 5), 5);
  EXPECT_EQ(image.set_matrix_value(4, 1, 5), 0);
  image.build_integral_matrix();  // uses the ink map as it stands
  // The rebuild sums the cell set to 5 instead of recomputing ink from the pixels.
  EXPECT_EQ(image.count_ink(0, 0, 3, 3), 5);
  image.set_matrix_value(1, 1, INT_MAX);
  image.set_matrix_value(3, 3, INT_MAX);
  image.build_integral_matrix();  // wraps, never overflows
  // Cell (3, 3) belongs to pixel (2, 2), so that pixel alone counts INT_MAX.
  EXPECT_EQ(image.count_ink(2, 2, 1, 1), INT_MAX);

  // Rows keep their order; the result is black and white.
  const Rows banded = {{kWhite, kWhite}, {kRed, kWhite}, {kWhite, kWhite}, {kWhite, 0x00FF00}};
  RasterImage rows = loaded(banded);
  // The empty rows 0 and 2 go. The kept rows become black ink on white, and the ink map is rebuilt
  // for the smaller picture, with its cell (1, 1) being ink pixel (0, 0).
  rows.remove_sparse_rows();
  EXPECT_EQ(pixels(rows), (Rows{{kBlack, kWhite}, {kWhite, kBlack}}));
  EXPECT_EQ(rows.matrix_value(1, 1), 1);

  RasterImage columns = loaded(banded);
  // Each column holds one ink pixel, which exceeds 0, so both columns stay and the call returns 2.
  EXPECT_EQ(columns.remove_sparse_columns(0), 2);
  // No column holds more than 4 ink pixels, so all are removed and the object becomes 0 x 0.
  EXPECT_EQ(columns.remove_sparse_columns(4), 0);  // threshold at H or above: nothing kept
  EXPECT_EQ(columns.width(), 0);
  EXPECT_EQ(columns.height(), 0);
  RasterImage blank = loaded(uniform_rows(3, 2, kWhite));
  // A picture with no ink at all loses every row.
  blank.remove_sparse_rows();
  EXPECT_EQ(blank.height(), 0);

  // Blanking keeps every other pixel, colours included, and the size.
  RasterImage whitened = loaded(banded);
  // Threshold 0 blanks only inkless rows, which are already white, so nothing changes.
  whitened.blank_sparse_rows(0);
  EXPECT_EQ(pixels(whitened), banded);
  // Each column's single ink pixel does not exceed 1, so both columns are whitened and the 2 x 4
  // size is kept.
  whitened.blank_sparse_columns(1);
  EXPECT_EQ(pixels(whitened), uniform_rows(2, 4, kWhite));
  RasterImage some = loaded(banded);
  // A negative threshold blanks nothing.
  some.blank_sparse_rows(-1);
  EXPECT_EQ(pixels(some), banded);
}

TEST(RasterInk, CountsMatchABruteForceCount) {
  std::mt19937 gen(5);
  // About one pixel in three is black ink.
  std::uniform_int_distribution<int> coin(0, 2);
  for (const auto& [w, h] : {std::pair{1, 1}, {4, 3}, {13, 7}, {30, 21}}) {
    Rows rows(static_cast<std::size_t>(h));
    for (auto& r : rows)
      for (int x = 0; x < w; ++x) r.push_back(coin(gen) == 0 ? kBlack : kWhite);
    RasterImage image = loaded(rows);
    image.build_integral_matrix();
    // Positions and sizes range from -3 to 3 past the larger side, so rectangles often stick out
    // or have zero or negative sizes.
    std::uniform_int_distribution<int> pos(-3, std::max(w, h) + 3);
    for (int trial = 0; trial < 200; ++trial) {
      const int x = pos(gen), y = pos(gen), rw = pos(gen), rh = pos(gen);
      int expected = 0;
      // The brute-force count clips each rectangle to the picture by hand and counts black pixels
      // directly, giving the value count_ink must match.
      for (int yy = std::max(y, 0); yy < std::min(y + rh, h); ++yy)
        for (int xx = std::max(x, 0); xx < std::min(x + rw, w); ++xx)
          expected += rows[static_cast<std::size_t>(yy)][static_cast<std::size_t>(xx)] == kBlack;
      EXPECT_EQ(image.count_ink(x, y, rw, rh), expected) << x << "," << y << " " << rw << "x" << rh;
    }
  }
}

}  // namespace
}  // namespace lark
