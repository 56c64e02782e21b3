// Effects, trimming and splitting, stroke clean-up, ink tables and region
// filters of the raster picture. Pictures are drawn in stored-row order:
// the first line is stored row 0.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "images/raster_image.h"
#include "runtime/image.h"
#include "tests/images/raster_rows.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

using raster_rows::loaded;
using raster_rows::pixels;
using raster_rows::random_rows;
using raster_rows::Rows;
using samples::uniform_rows;

// Colours are 0xRRGGBB, so the low byte is blue. The tests treat a pixel as ink only when that
// byte is not 0xFF: kBlue and white are background, while kRed and black are ink.
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

// '#' black, 'r' red, 'b' pure blue, anything else white.
Rows art(const std::vector<std::string>& stored) {
  // Each string becomes one stored row, first string first. Strings of different lengths would
  // give ragged rows, so every case keeps them equal.
  Rows out;
  for (const std::string& line : stored) {
    out.emplace_back();
    for (char c : line) out.back().push_back(c == '#' ? kBlack : c == 'r' ? kRed : c == 'b' ? kBlue : kWhite);
  }
  return out;
}

// Multiplying by 0x010101 copies the level into all three channels, so grey(77) is 0x4D4D4D. Only
// 0..255 give a grey; larger values carry into the next channel.
std::uint32_t grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101; }

// A w x h picture of `fill` with the listed pixels set.
Rows with_pixels(int w, int h, std::uint32_t fill,
                 std::initializer_list<std::tuple<int, int, std::uint32_t>> set) {
  // Rows are indexed [y][x], while each tuple is (x, y, colour). Points are not checked, so they
  // must lie inside w x h.
  Rows rows = uniform_rows(w, h, fill);
  for (const auto& [x, y, c] : set) rows[y][x] = c;
  return rows;
}

// Uses the same background rule as the pictures under test: a pixel counts unless its blue byte is
// 0xFF. It is the reference for the ink tables and the region filters below.
int ink_count(const RasterImage& image) {
  int n = 0;
  for (const auto& row : pixels(image))
    for (std::uint32_t c : row) n += (c & 0xFF) != 0xFF;
  return n;
}

using Op = std::function<void(RasterImage&)>;

// Each case loads a tiny picture, runs one effect and checks a single pixel. The expected values
// are worked numbers, so a change to a filter's rounding or clamping shows up here first.
TEST(RasterEffects, PixelRules) {
  struct Case {
    const char* name;
    Rows rows;
    Op op;
    int x, y;
    std::uint32_t want;
  };
  // Filler for every neighbour the case does not vary. In the sharpen cases the centre (1,1) moves
  // by half its difference from (0,0): 200+(200-100)/2 gives 250, and 200+100 clamps to 255. With
  // 10 and 13 the step of -1.5 truncates to -1, giving 9 rather than 8.
  const std::uint32_t g = grey(77);
  auto sharpen = [](RasterImage& i) { i.sharpen(); };
  // In the emboss cases, 255-0+128 = 383 is capped at 255, and two equal pixels give 128. Pixel
  // (1,1) of a 2x2 picture has no lower-right neighbour, so it keeps its value 3.
  auto emboss = [](RasterImage& i) { i.emboss(); };
  // More traced rules follow. Gaussian: a lone 16 keeps 4/16 at the centre, giving 4. Solarize on
  // 0x64C832: channels below 128 invert (100→155, 50→205) and 200 stays; 0, 300 and the default
  // all act as 128. Threshold 1 flips only a 0 channel. to_gray gives 76, 150 and 29, which sum to
  // 255. Binarize sends levels below the threshold to black, so INT_MIN gives white. Brightness
  // adds to each channel and clamps per channel (250+10→255, 100→110), even for INT_MAX.
  const Case cases[] = {
      {"sharpen 200 over 100", {{grey(100), g, g}, {g, grey(200), g}, {g, g, g}}, sharpen, 1, 1, grey(250)},
      {"sharpen clamps 300", {{grey(0), g, g}, {g, grey(200), g}, {g, g, g}}, sharpen, 1, 1, grey(255)},
      {"sharpen truncates -1.5", {{grey(13), g, g}, {g, grey(10), g}, {g, g, g}}, sharpen, 1, 1, grey(9)},
      {"emboss equal", {{g, g}, {g, g}}, emboss, 0, 0, grey(128)},
      {"emboss 0 under 255", {{grey(0), g}, {g, grey(255)}}, emboss, 0, 0, grey(127)},
      {"emboss caps 383", {{grey(255), g}, {g, grey(0)}}, emboss, 0, 0, grey(255)},
      {"emboss keeps last row", {{g, g}, {g, grey(3)}}, emboss, 1, 1, grey(3)},
      {"engrave clamps below 0",
       {{grey(255), g}, {g, grey(100)}},
       [](RasterImage& i) { i.engrave(); },
       0,
       0,
       grey(0)},
      {"gradient clamps 360",
       {{grey(255), grey(0)}, {grey(0), g}},
       [](RasterImage& i) { i.gradient_magnitude(); },
       0,
       0,
       grey(255)},
      {"gaussian weights", with_pixels(3, 3, 0, {{1, 1, grey(16)}}),
       [](RasterImage& i) { i.gaussian_blur(); }, 1, 1, grey(4)},
      {"solarize default", {{0x64C832}}, [](RasterImage& i) { i.solarize(); }, 0, 0, 0x9BC8CD},
      {"solarize 300 is 128", {{0x64C832}}, [](RasterImage& i) { i.solarize(300); }, 0, 0, 0x9BC8CD},
      {"solarize 0 is 128", {{0x64C832}}, [](RasterImage& i) { i.solarize(0); }, 0, 0, 0x9BC8CD},
      {"solarize 1 flips only 0", {{0x00FF01}}, [](RasterImage& i) { i.solarize(1); }, 0, 0, 0xFFFF01},
      {"sketch grey 23 t 1 kept", uniform_rows(3, 3, grey(23)), [](RasterImage& i) { i.sketch(1); }, 1, 1,
       grey(23)},
      {"sketch grey 23 default white", uniform_rows(3, 3, grey(23)), [](RasterImage& i) { i.sketch(); }, 1, 1,
       kWhite},
      {"sketch -1 is 3", uniform_rows(3, 3, grey(23)), [](RasterImage& i) { i.sketch(-1); }, 1, 1, kWhite},
      {"to_gray red", {{kRed}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, grey(76)},
      {"to_gray green", {{0x00FF00}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, grey(150)},
      {"to_gray blue", {{kBlue}}, [](RasterImage& i) { i.to_gray(); }, 0, 0, grey(29)},
      {"tint blue from red", {{kRed}}, [](RasterImage& i) { i.tint_channel(1); }, 0, 0, 76},
      {"tint red from red", {{kRed}}, [](RasterImage& i) { i.tint_channel(3); }, 0, 0, 76u << 16},
      {"tint mode 4 nothing", {{kRed}}, [](RasterImage& i) { i.tint_channel(4); }, 0, 0, kRed},
      {"binarize 127 black", {{grey(127)}}, [](RasterImage& i) { i.binarize(128); }, 0, 0, kBlack},
      {"binarize 128 white", {{grey(128)}}, [](RasterImage& i) { i.binarize(128); }, 0, 0, kWhite},
      {"binarize INT_MIN white", {{kBlack}}, [](RasterImage& i) { i.binarize(INT_MIN); }, 0, 0, kWhite},
      {"brightness -300", {{0x8090A0}}, [](RasterImage& i) { i.adjust_brightness(-300); }, 0, 0, kBlack},
      {"brightness +255", {{0x010203}}, [](RasterImage& i) { i.adjust_brightness(255); }, 0, 0, kWhite},
      {"brightness +10 on 250",
       {{0xFA6400}},
       [](RasterImage& i) { i.adjust_brightness(10); },
       0,
       0,
       0xFF6E0A},
      {"brightness INT_MAX", {{0}}, [](RasterImage& i) { i.adjust_brightness(INT_MAX); }, 0, 0, kWhite},
      {"blacken near white", {{0xFFFFFE}}, [](RasterImage& i) { i.blacken_non_white(); }, 0, 0, kBlack},
      {"blacken keeps white", {{kWhite}}, [](RasterImage& i) { i.blacken_non_white(); }, 0, 0, kWhite},
  };
  // get_pixel returns int32, so the value is cast to uint32 before it is compared with the
  // 0xRRGGBB constants.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterImage image = loaded(c.rows);
    c.op(image);
    EXPECT_EQ(static_cast<std::uint32_t>(image.get_pixel(c.x, c.y)), c.want);
  }

  // White and black average to 127.5. An empty image reports 0 rather than dividing by a zero
  // pixel count.
  EXPECT_FLOAT_EQ(loaded({{kWhite, kBlack}}).mean_gray(), 127.5f);
  EXPECT_EQ(RasterImage().mean_gray(), 0.0f);

  // Pictures too small for a one-pixel frame keep every pixel.
  std::mt19937 gen(5);
  // In 1x1 and 2x2 pictures every pixel lies on the one-pixel frame. These four neighbourhood
  // filters must therefore return the input exactly.
  for (const Op& op :
       {Op([](RasterImage& i) { i.sharpen(); }), Op([](RasterImage& i) { i.diffuse(); }),
        Op([](RasterImage& i) { i.gaussian_blur(); }), Op([](RasterImage& i) { i.sketch(); })}) {
    for (int side : {1, 2}) {
      const Rows rows = random_rows(gen, side, side);
      RasterImage image = loaded(rows);
      op(image);
      EXPECT_EQ(pixels(image), rows);
    }
  }
}

// diffuse takes a seed, so two runs with the same seed must match. Each interior pixel must take a
// colour found somewhere in its original 3x3 block, and frame pixels must not move.
TEST(RasterEffects, DiffuseCopiesFromTheBlockAndKeepsTheFrame) {
  std::mt19937 gen(9);
  const Rows rows = random_rows(gen, 9, 7);
  RasterImage image = loaded(rows);
  image.diffuse(42u);
  const Rows after = pixels(image);
  RasterImage again = loaded(rows);
  again.diffuse(42u);
  EXPECT_EQ(pixels(again), after);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      if (x == 0 || y == 0 || x == 8 || y == 6) {
        EXPECT_EQ(after[y][x], rows[y][x]);
        continue;
      }
      bool found = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) found = found || after[y][x] == rows[y + dy][x + dx];
      EXPECT_TRUE(found) << x << "," << y;
    }
  }
}

// The ink at (3,2) and (5,6) spans x 3..5 and y 2..6, so the trim leaves 3 wide by 5 high. With
// only one ink pixel the call returns -1 and the width stays 10.
TEST(RasterPieces, TrimsSplitsAndRanks) {
  // Trims.
  RasterImage image = loaded(with_pixels(10, 10, kWhite, {{3, 2, kBlack}, {5, 6, kBlack}}));
  EXPECT_EQ(image.trim_white_margins(), 3);
  EXPECT_EQ(image.width(), 3);
  EXPECT_EQ(image.height(), 5);
  image = loaded(with_pixels(10, 10, kWhite, {{3, 2, kBlack}}));
  EXPECT_EQ(image.trim_white_margins(), -1);
  EXPECT_EQ(image.width(), 10);
  image = loaded(with_pixels(6, 6, kBlack, {{1, 1, kWhite}, {2, 3, kWhite}, {5, 5, kRed}}));
  // The box of the white pixels (1,1) and (2,3) is 2x3. Red at (5,5) would widen it, but its blue
  // byte is 0, so on a black background it counts as background.
  EXPECT_TRUE(image.trim_black_margins());  // red has blue 0: background
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 3);

  // Regions: a 12-pixel blot and a 3-pixel one; corner contact joins.
  const RasterImage blots = loaded(art({
      "..........",
      ".####..#..",
      ".####..##.",
      ".####.....",
      "..........",
  }));
  // min_pixels is the smallest region kept. lefts and sizes are the expected left edges and
  // (width, height) in output order. The blots hold 12 and 3 pixels, so 5 keeps one region, 1 and
  // INT_MIN keep both, and INT_MAX keeps none.
  struct RegionCase {
    std::int32_t min_pixels;
    std::vector<std::int32_t> lefts;
    std::vector<std::pair<int, int>> sizes;
  };
  for (const RegionCase& c : {RegionCase{5, {1}, {{4, 3}}}, RegionCase{1, {1, 7}, {{4, 3}, {2, 2}}},
                              RegionCase{INT_MIN, {1, 7}, {{4, 3}, {2, 2}}}, RegionCase{INT_MAX, {}, {}}}) {
    SCOPED_TRACE(c.min_pixels);
    std::vector<RasterImage> pieces;
    std::vector<std::int32_t> lefts;
    blots.extract_regions(pieces, lefts, c.min_pixels);
    EXPECT_EQ(lefts, c.lefts);
    ASSERT_EQ(pieces.size(), c.sizes.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
      EXPECT_EQ(std::make_pair(pieces[i].width(), pieces[i].height()), c.sizes[i]);
  }
  std::vector<RasterImage> pieces;
  std::vector<std::int32_t> lefts;
  blots.extract_regions(pieces, lefts, 1);
  // The 3-pixel blot at (7,1), (7,2), (8,2) is cut to its 2x2 box, shown in stored-row order.
  EXPECT_EQ(pixels(pieces[1]), art({"#.", "##"}));
  pieces.clear();
  lefts.clear();
  // Two pixels that touch only at a corner form one region, cut to a 2x2 box.
  loaded(art({"....", ".#..", "..#.", "...."})).extract_regions(pieces, lefts, 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pixels(pieces[0]), art({"#.", ".#"}));
  // A vertical line cannot be cut: the piece has the picture's size.
  pieces.clear();
  lefts.clear();
  // A one-pixel-wide region is not cropped, so the piece has the full 6x5 size. Its reported left
  // edge is still the line's column, 3.
  loaded(art({"......", "...#..", "...#..", "...#..", "......"})).extract_regions(pieces, lefts, 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pixels(pieces[0]), art({"......", "...#..", "...#..", "...#..", "......"}));
  EXPECT_EQ(lefts, std::vector<std::int32_t>{3});

  // Drawing a region: cut to its box, the full size when the box is a line;
  // points outside the picture draw nothing.
  const RasterImage canvas = loaded(uniform_rows(6, 5, kRed));
  RasterImage target;
  EXPECT_EQ(canvas.draw_region({{3, 3}, {4, 4}, {4, 3}}, target), 1);
  EXPECT_EQ(pixels(target), art({"##", ".#"}));
  // Points far outside the picture draw nothing. Because the remaining box is a line, the target
  // takes the canvas's full 6x5 size. An empty point list gives an all-white 6x5 target.
  EXPECT_EQ(canvas.draw_region({{5, 2}, {-100, 3}, {5, 3}, {INT_MAX, INT_MIN}}, target), -102);
  EXPECT_EQ(pixels(target), art({"...#..", "...#..", "......", "......", "......"}));
  EXPECT_EQ(canvas.draw_region({}, target), 6);
  EXPECT_EQ(pixels(target), uniform_rows(6, 5, kWhite));

  // Column runs, the last one reaching the right edge.
  pieces.clear();
  // The 99 must survive, which shows split_columns appends. Ink columns 1–2 and 6–7 give two
  // pieces. Each piece is also cut to the rows holding its ink, so the second piece drops its
  // empty first row.
  lefts = {99};  // appended to, never cleared
  loaded(art({".##.....", ".##...##", ".##....#"})).split_columns(pieces, lefts);
  EXPECT_EQ(lefts, (std::vector<std::int32_t>{99, 1, 6}));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pixels(pieces[0]), art({"##", "##", "##"}));
  EXPECT_EQ(pixels(pieces[1]), art({"##", ".#"}));

  // Equal slices.
  struct SliceCase {
    int w;
    std::int32_t n;
    std::vector<std::int32_t> lefts;
    std::vector<int> widths;
  };
  // Slice width is the width divided by n, rounded up: 10/3 gives 4 with lefts 0, 4 and 8, and a
  // last slice of 2. For 4/6 every crop is refused and each slice is the whole picture. Counts of
  // zero or below, and INT_MAX, produce nothing.
  const SliceCase slices[] = {
      {10, 3, {0, 4, 8}, {4, 4, 2}},
      {9, 3, {0, 3, 6}, {3, 3, 3}},
      {4, 6, {0, 1, 2, 3, 4, 5}, {4, 4, 4, 4, 4, 4}},  // every crop refused
      {4, 0, {}, {}},
      {4, -3, {}, {}},
      {4, INT_MAX, {}, {}},  // past the budget: nothing
  };
  for (const SliceCase& c : slices) {
    SCOPED_TRACE(std::to_string(c.w) + "/" + std::to_string(c.n));
    // Both outputs start filled, and the expected values show that split_equal replaces them
    // rather than appending.
    std::vector<RasterImage> out(2);
    std::vector<std::int32_t> out_lefts = {7, 7};
    loaded(uniform_rows(c.w, 2, kBlack)).split_equal(out, out_lefts, c.n);
    EXPECT_EQ(out_lefts, c.lefts);
    std::vector<int> widths;
    for (const RasterImage& p : out) widths.push_back(p.width());
    EXPECT_EQ(widths, c.widths);
  }

  // An empty picture clears both outputs, even though three slices were asked for.
  std::vector<RasterImage> none(1);
  std::vector<std::int32_t> none_lefts = {1};
  RasterImage().split_equal(none, none_lefts, 3);
  EXPECT_TRUE(none.empty() && none_lefts.empty());

  // Ranking.
  const Rows few_black = with_pixels(30, 30, kWhite, {{1, 1, kBlack}, {7, 3, kBlack}});
  image = loaded(few_black);
  image.keep_top_colors(1);
  EXPECT_EQ(pixels(image), uniform_rows(30, 30, kWhite));
  for (std::int32_t k : {2, 4096, INT_MAX}) {
    image = loaded(few_black);
    image.keep_top_colors(k);
    EXPECT_EQ(pixels(image), few_black);
  }
  image = loaded(few_black);
  image.keep_top_colors(0);
  EXPECT_EQ(pixels(image), uniform_rows(30, 30, kWhite));
  // Grey 0 counts like any level: with more black than white it is kept.
  image = loaded({{kBlack, kBlack, kWhite, grey(9)}});
  image.keep_top_grays(1);
  EXPECT_EQ(pixels(image), (Rows{{kBlack, kBlack, kWhite, kWhite}}));

  // The -1 starting values must be overwritten: an empty picture reports 0 x 0.
  std::int32_t w = -1, h = -1;
  RasterImage().rotated_size(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
  // For 3x4 the diagonal is 5, cos 2a = (9-16)/25 = -0.28 and sin 2a = 2·12/25 = 0.96. The
  // expected result is (1, 5).
  loaded(uniform_rows(3, 4, kWhite)).rotated_size(w, h);  // d 5, cos 2a -0.28, sin 2a 0.96
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1, 5));
}

// Each 2-pixel stroke is one pixel wide, so it would need a full 2000x2000 piece. Thirty strokes
// need 120 million pixels. The request is refused and the earlier contents of both outputs stay as
// they were.
TEST(RasterPieces, BudgetRefusesTooManyPixels) {
  // Thirty one-pixel-wide strokes each need a full-size picture: 120 million
  // pixels in all.
  Rows rows = uniform_rows(2000, 2000, kWhite);
  for (int s = 0; s < 30; ++s) rows[10][10 + 50 * s] = rows[11][10 + 50 * s] = kBlack;
  const RasterImage image = loaded(rows);
  std::vector<RasterImage> pieces(1);
  std::vector<std::int32_t> lefts = {5};
  image.extract_regions(pieces, lefts, 1);
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_EQ(lefts, std::vector<std::int32_t>{5});
  // With a minimum of 3, every 2-pixel stroke is dropped before any piece is made, and the outputs
  // are still untouched.
  image.extract_regions(pieces, lefts, 3);  // none big enough: nothing to refuse
  EXPECT_EQ(pieces.size(), 1u);
}

TEST(RasterStrokes, CleanUpRules) {
  struct Case {
    const char* name;
    Rows before;
    Op op;
    Rows after;
  };
  // One lone pixel at (0,0), a horizontal pair in the last row, and a 2x2 block. Each of them has
  // a different number of ink neighbours: 0, 1 and 3.
  const Rows noisy = art({
      "#.....",
      "......",
      "......",
      "...##.",
      "...##.",
      "##....",
  });
  const Rows noise_pair_and_block = art({
      "......",
      "......",
      "......",
      "...##.",
      "...##.",
      "##....",
  });
  const Rows block_only = art({
      "......",
      "......",
      "......",
      "...##.",
      "...##.",
      "......",
  });
  const Rows white6 = uniform_rows(6, 6, kWhite);
  // Wraps remove_noise so each case passes an optional level. std::nullopt selects the default.
  auto noise = [](std::optional<std::int32_t> m) { return [m](RasterImage& i) { i.remove_noise(m); }; };
  const Rows five = art({"#####", "#r#b#", "#####"});
  // Margin widths of zero or below change nothing. Widths of 3 and 2 add up to the width 5, so the
  // whole picture whitens, as INT_MAX does. remove_noise results follow the neighbour counts: 1
  // clears the lone pixel, 3 also clears the pair, and 4 and 8 clear the block. 9 and -1 behave
  // like 3. erode checks only left and right neighbours: the centre of the plus survives though
  // the pixels above and below it are white.
  const Case cases[] = {
      {"margins 0", five, [](RasterImage& i) { i.clear_margins(0, 0, 0, 0); }, five},
      {"margins negative", five, [](RasterImage& i) { i.clear_margins(-4, INT_MIN, -1, -1); }, five},
      {"margins 1", five, [](RasterImage& i) { i.clear_margins(1, 1, 1, 1); },
       art({".....", ".r#b.", "....."})},
      {"margins meet", five, [](RasterImage& i) { i.clear_margins(3, 0, 2, 0); }, uniform_rows(5, 3, kWhite)},
      {"margins INT_MAX", five, [](RasterImage& i) { i.clear_margins(INT_MAX, 0, INT_MAX, 0); },
       uniform_rows(5, 3, kWhite)},
      {"noise 0", noisy, noise(0), noisy},
      {"noise 1", noisy, noise(1), noise_pair_and_block},
      {"noise 3", noisy, noise(3), block_only},
      {"noise default", noisy, noise(std::nullopt), block_only},
      {"noise 9 is 3", noisy, noise(9), block_only},
      {"noise -1 is 3", noisy, noise(-1), block_only},
      {"noise 4", noisy, noise(4), white6},
      {"noise 8", noisy, noise(8), white6},
      {"erode rows", art({".......", "...#...", ".#####.", "...#...", "......."}),
       [](RasterImage& i) { i.erode(); }, art({".......", ".......", "..###..", ".......", "......."})},
      {"dilate rows",
       {{kWhite, kWhite, kWhite, kWhite, kWhite},
        {kWhite, kBlack, kWhite, kBlack, grey(9)},
        {kWhite, kWhite, kWhite, kWhite, kWhite}},
       [](RasterImage& i) { i.dilate(); },
       {{kWhite, kWhite, kWhite, kWhite, kWhite},
        {kWhite, kBlack, kBlack, kBlack, grey(9)},
        {kWhite, kWhite, kWhite, kWhite, kWhite}}},
      {"close dot in column 1", art({".......", ".#.....", "......."}),
       [](RasterImage& i) { i.morph_close(); }, uniform_rows(7, 3, kWhite)},
      {"close dot in column 3", art({".......", "...#...", "......."}),
       [](RasterImage& i) { i.morph_close(); }, art({".......", "...#...", "......."})},
      {"open removes two-wide runs", art({"......", ".##...", "......"}),
       [](RasterImage& i) { i.morph_open(); }, uniform_rows(6, 3, kWhite)},
      {"thin 7x3 bar", art({".........", ".#######.", ".#######.", ".#######.", "........."}),
       [](RasterImage& i) { i.thin(); },
       art({".........", ".........", "..#####..", ".........", "........."})},
      {"thin 3x5 bar", art({".....", ".###.", ".###.", ".###.", ".###.", ".###.", "....."}),
       [](RasterImage& i) { i.thin(); },
       art({".....", "..#..", "..#..", "..#..", "..#..", "..#..", "....."})},
      {"thin isolated pixel", art({"...", ".#.", "..."}), [](RasterImage& i) { i.thin(); },
       art({"...", ".#.", "..."})},
  };
  // Each case compares the whole picture after one call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterImage image = loaded(c.before);
    c.op(image);
    EXPECT_EQ(pixels(image), c.after);
  }

  // Halving: sizes, and a mark keeps its place.
  for (const auto& [side, half] : {std::pair{1, 2}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 6}}) {
    // Halved sizes are not side/2: 1 grows to 2, 5 through 8 all give 4, and 9 gives 6.
    RasterImage image = loaded(uniform_rows(side, side, kWhite));
    image.shrink_half();
    EXPECT_EQ(std::make_pair(image.width(), image.height()), std::make_pair(half, half)) << side;
  }
  // Yellow has blue 0, so it is ink. After halving it is redrawn black at (5/2, 2/2) = (2, 1).
  RasterImage image = loaded(with_pixels(8, 8, kWhite, {{5, 2, 0xFFFF00}}));
  image.shrink_half();
  EXPECT_EQ(pixels(image), with_pixels(4, 4, kWhite, {{2, 1, kBlack}}));
}

TEST(RasterInk, TablesAndSparseLines) {
  // Until build_integral_matrix runs there is no table. Counts and reads give 0, and
  // set_matrix_value stores nothing and returns 0.
  RasterImage image = loaded(with_pixels(3, 3, kWhite, {{1, 1, kBlack}}));
  EXPECT_EQ(image.count_ink(0, 0, 3, 3), 0);  // no table yet
  EXPECT_EQ(image.matrix_value(2, 2), 0);
  EXPECT_EQ(image.set_matrix_value(2, 2, 7), 0);
  image.build_integral_matrix();
  struct Rect {
    std::int32_t x, y, w, h, want;
  };
  // Rectangles are clipped to the 3x3 picture. Zero or negative sizes count nothing. The INT_MIN
  // and INT_MAX corners must clip without overflow; only rectangles covering (1,1) count its ink.
  for (const Rect& r : {Rect{0, 0, 2, 2, 1},
                        {1, 1, 5, 5, 1},
                        {2, 0, 1, 3, 0},
                        {0, 0, 3, 3, 1},
                        {-1, -1, 3, 3, 1},
                        {-5, -5, 2, 2, 0},
                        {0, 0, 0, 3, 0},
                        {0, 0, 3, 0, 0},
                        {1, 1, -2, 1, 0},
                        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
                        {0, 0, INT_MAX, INT_MAX, 1},
                        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0}})
    EXPECT_EQ(image.count_ink(r.x, r.y, r.w, r.h), r.want) << r.x << "," << r.y << "," << r.w << "," << r.h;
  // Index 0 on either axis, and 4 on a 3x3 picture, are refused: the read gives 0 and the write
  // returns 0.
  for (const auto& [x, y] : {std::pair{0, 1}, {1, 0}, {4, 1}, {1, 4}, {INT_MIN, 1}, {1, INT_MAX}}) {
    EXPECT_EQ(image.matrix_value(x, y), 0);
    EXPECT_EQ(image.set_matrix_value(x, y, 9), 0);
  }
  // A stored value reaches count_ink only at the next build. The build keeps that value in place,
  // so the whole-picture count goes from 1 to 5.
  EXPECT_EQ(image.set_matrix_value(2, 2, 5), 5);
  EXPECT_EQ(image.count_ink(0, 0, 3, 3), 1);  // the sums are as they were built
  image.build_integral_matrix();
  EXPECT_EQ(image.count_ink(0, 0, 3, 3), 5);
  EXPECT_EQ(image.matrix_value(2, 2), 5);  // not rebuilt
  EXPECT_EQ(image.set_matrix_value(1, 1, INT_MAX), INT_MAX);
  image.build_integral_matrix();  // wraps instead of overflowing
  EXPECT_EQ(image.count_ink(1, 1, 2, 2), 5);

  // Sparse lines: the removing ones redraw in black and white.
  const Rows banded = {{kWhite, kWhite, kWhite},
                       {kRed, kWhite, kWhite},
                       {kWhite, kWhite, kWhite},
                       {kWhite, kBlue, grey(3)},
                       {kWhite, kWhite, kWhite}};
  // Rows 0, 2 and 4 hold no ink, and column 1 holds only blue, which is background. Removing rows
  // keeps rows 1 and 3 redrawn in black and white: red and grey 3 become black, and blue becomes
  // white. Blanking with 1 whitens both rows, each of which holds one ink pixel.
  image = loaded(banded);
  image.remove_sparse_rows();
  EXPECT_EQ(pixels(image), (Rows{{kBlack, kWhite, kWhite}, {kWhite, kWhite, kBlack}}));
  EXPECT_EQ(image.matrix_value(3, 2), 1);  // built for the result
  image = loaded(banded);
  image.blank_sparse_rows(0);
  EXPECT_EQ(pixels(image), banded);
  image = loaded(banded);
  image.blank_sparse_rows(1);
  EXPECT_EQ(pixels(image), uniform_rows(3, 5, kWhite));
  image = loaded(banded);
  // Columns 0 and 2 are kept, and the call returns 2. blank_sparse_columns only whitens column 1
  // and leaves red and grey 3 as they are.
  EXPECT_EQ(image.remove_sparse_columns(0), 2);
  EXPECT_EQ(pixels(image),
            (Rows{{kWhite, kWhite}, {kBlack, kWhite}, {kWhite, kWhite}, {kWhite, kBlack}, {kWhite, kWhite}}));
  image = loaded(banded);
  image.blank_sparse_columns(0);
  EXPECT_EQ(pixels(image), (Rows{{kWhite, kWhite, kWhite},
                                 {kRed, kWhite, kWhite},
                                 {kWhite, kWhite, kWhite},
                                 {kWhite, kWhite, grey(3)},
                                 {kWhite, kWhite, kWhite}}));
  // Nothing kept: an empty object, not a picture without rows.
  for (std::int32_t t : {5, INT_MAX}) {
    // A threshold that no line meets leaves an empty object, 0 x 0, not a picture of zero rows.
    image = loaded(banded);
    EXPECT_EQ(image.remove_sparse_columns(t), 0);
    EXPECT_EQ(image.width(), 0);
    image = loaded(banded);
    image.remove_sparse_rows(t);
    EXPECT_EQ(std::make_pair(image.width(), image.height()), std::make_pair(0, 0));
  }
}

TEST(RasterRegions, ThresholdsAndFilters) {
  // The expected outputs are all-black for uniform white, white for grey 100, and black for black.
  auto adaptive = [](const Rows& rows) {
    RasterImage image = loaded(rows);
    image.adaptive_threshold();
    return pixels(image);
  };
  EXPECT_EQ(adaptive(uniform_rows(15, 4, kWhite)), uniform_rows(15, 4, kBlack));
  EXPECT_EQ(adaptive(uniform_rows(40, 1, kWhite)), uniform_rows(40, 1, kBlack));
  EXPECT_EQ(adaptive(uniform_rows(64, 64, grey(100))), uniform_rows(64, 64, kWhite));
  EXPECT_EQ(adaptive(uniform_rows(64, 64, kBlack)), uniform_rows(64, 64, kBlack));
  {
    // Its sums pass int32.
    RasterImage big = loaded(uniform_rows(3000, 3000, grey(250)));
    big.adaptive_threshold();
    int black = 0;
    for (int y = 0; y < 3000; ++y)
      for (int x = 0; x < 3000; ++x) black += big.get_pixel(x, y) != static_cast<std::int32_t>(kWhite);
    EXPECT_EQ(black, 0);
  }

  // The 11 ink pixels form regions of 1, 2, 2 and 6. Every remaining total therefore maps to one
  // set of regions: 10 is 2+2+6, 7 is 1+6, 6 is the large region alone and 1 is the lone pixel.
  const Rows specks = art({
      "#.......b.",
      "........#.",
      "..###...#.",
      ".#.##.....",
      "......#...",
      ".......#..",
  });  // regions of 1, 2 (corner), 2, 6
  struct Case {
    const char* name;
    Op op;
    int remaining_ink;
  };
  std::int32_t result = -1;
  // Each case writes the call's return into result. It matches the remaining ink, except that mode
  // 7 leaves everything and returns 0.
  const Case cases[] = {
      {"max 0 keeps all", [&](RasterImage& i) { result = i.remove_small_regions(0); }, 11},
      {"max 2", [&](RasterImage& i) { result = i.remove_small_regions(2); }, 6},
      {"max largest", [&](RasterImage& i) { result = i.remove_small_regions(6); }, 0},
      {"max INT_MIN", [&](RasterImage& i) { result = i.remove_small_regions(INT_MIN); }, 11},
      {"mode 4 area 1", [&](RasterImage& i) { result = i.filter_regions_by_area(1, 4); }, 1},
      {"mode 2 area 2", [&](RasterImage& i) { result = i.filter_regions_by_area(2, 2); }, 10},
      {"mode 3 area 2", [&](RasterImage& i) { result = i.filter_regions_by_area(2, 3); }, 7},
      {"mode 1 area 1", [&](RasterImage& i) { result = i.filter_regions_by_area(1, 1); }, 1},
      {"mode 7", [&](RasterImage& i) { result = i.filter_regions_by_area(1, 7); }, 11},
  };
  const int want_result[] = {11, 6, 0, 11, 1, 10, 7, 1, 0};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    RasterImage image = loaded(specks);
    cases[k].op(image);
    EXPECT_EQ(result, want_result[k]);
    EXPECT_EQ(ink_count(image), cases[k].remaining_ink);
    EXPECT_EQ(image.get_pixel(8, 0), static_cast<std::int32_t>(kBlue));  // full blue is background
  }

  struct StripCase {
    const char* name;
    Rows before, after;
  };
  // A line loses one pixel at each end, and the plus loses its four tips. The square has no end
  // pixels and stays. Lone ink pixels vanish even at the picture's edge, while blue background is
  // kept.
  const StripCase strips[] = {
      {"line of 10", art({"............", ".##########.", "............"}),
       art({"............", "..########..", "............"})},
      {"plus", art({".....", "..#..", ".###.", "..#..", "....."}),
       art({".....", ".....", "..#..", ".....", "....."})},
      {"square", art({".....", ".###.", ".###.", ".###.", "....."}),
       art({".....", ".###.", ".###.", ".###.", "....."})},
      {"isolated and blue", art({"b..", ".#.", "..."}), art({"b..", "...", "..."})},
      {"edge pixel", art({"#"}), art({"."})},
  };
  for (const StripCase& c : strips) {
    SCOPED_TRACE(c.name);
    RasterImage image = loaded(c.before);
    image.strip_end_pixels();
    EXPECT_EQ(pixels(image), c.after);
  }

  struct ThresholdCase {
    const char* name;
    Op op;
    Rows before, after;
  };
  // grey 23, grey 129, red and white. Mode 3 with 23 keeps grey 23 and with 22 whitens it. Mode 1
  // at 128 whitens grey 129. Colour mode 2 at white and mode 1 at INT_MIN whiten everything, while
  // mode 5 changes nothing.
  const Rows mixed = {{grey(23), grey(129), kRed, kWhite}};
  const ThresholdCase thresholds[] = {
      {"grey 23 equal", [](RasterImage& i) { i.threshold_by_gray(23, 3); }, mixed, mixed},
      {"grey 22 equal",
       [](RasterImage& i) { i.threshold_by_gray(22, 3); },
       mixed,
       {{kWhite, grey(129), kRed, kWhite}}},
      {"grey above 128",
       [](RasterImage& i) { i.threshold_by_gray(128, 1); },
       mixed,
       {{grey(23), kWhite, kRed, kWhite}}},
      {"colour below white", [](RasterImage& i) { i.threshold_by_color(0xFFFFFF, 2); }, mixed,
       uniform_rows(4, 1, kWhite)},
      {"colour mode 5", [](RasterImage& i) { i.threshold_by_color(0xFFFFFF, 5); }, mixed, mixed},
      {"colour INT_MIN above", [](RasterImage& i) { i.threshold_by_color(INT_MIN, 1); }, mixed,
       uniform_rows(4, 1, kWhite)},
  };
  for (const ThresholdCase& c : thresholds) {
    SCOPED_TRACE(c.name);
    RasterImage image = loaded(c.before);
    c.op(image);
    EXPECT_EQ(pixels(image), c.after);
  }
}

Rows random_black_white(std::mt19937& gen, int w, int h, int percent) {
  // Each pixel is black with a chance of percent in 100, since the draw covers 0..99.
  std::uniform_int_distribution<int> d(0, 99);
  Rows rows(static_cast<std::size_t>(h));
  for (auto& r : rows)
    for (int x = 0; x < w; ++x) r.push_back(d(gen) < percent ? kBlack : kWhite);
  return rows;
}

TEST(RasterCleanupProperties, HoldOnRandomPictures) {
  std::mt19937 gen(77);
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {7, 9}, {31, 17}, {40, 40}};
  for (const auto& [w, h] : sizes) {
    for (int percent : {10, 45, 80}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(percent) + "%");
      const Rows bw = random_black_white(gen, w, h, percent);
      Rows coloured = random_rows(gen, w, h);
      // Values divisible by 3 get blue 0xFF, so about a third of the coloured pixels are
      // background.
      for (auto& r : coloured)
        for (auto& c : r)
          if (c % 3 == 0) c |= 0xFF;  // a third with full blue: background

      // A second thin must change nothing.
      RasterImage thinned = loaded(bw);
      thinned.thin();
      const Rows once = pixels(thinned);
      thinned.thin();
      EXPECT_EQ(pixels(thinned), once);

      // strip_end_pixels must commute with both flips and with the transpose.
      for (const Op& turn :
           {Op([](RasterImage& i) { i.flip_vertical(); }), Op([](RasterImage& i) { i.flip_horizontal(); }),
            Op([](RasterImage& i) { i.transpose(); })}) {
        RasterImage a = loaded(coloured), b = loaded(coloured);
        a.strip_end_pixels();
        turn(a);
        turn(b);
        b.strip_end_pixels();
        EXPECT_EQ(pixels(a), pixels(b));
      }

      for (const Rows& rows : {bw, coloured}) {
        // The same ink must be found five ways: by the table, by the region pieces, by
        // remove_small_regions(0), and by the two area filters that split it. It is also checked
        // against brute-force counts over random rectangles that stick out past every edge.
        RasterImage counted = loaded(rows);
        counted.build_integral_matrix();
        const int ink = ink_count(counted);
        EXPECT_EQ(counted.count_ink(0, 0, w, h), ink);
        std::vector<RasterImage> pieces;
        std::vector<std::int32_t> lefts;
        counted.extract_regions(pieces, lefts, 1);
        int drawn = 0;
        for (const RasterImage& p : pieces) drawn += ink_count(p);
        EXPECT_EQ(drawn, ink);
        EXPECT_EQ(loaded(rows).remove_small_regions(0), ink);
        EXPECT_EQ(loaded(rows).filter_regions_by_area(3, 3) + loaded(rows).filter_regions_by_area(3, 4), ink);
        std::uniform_int_distribution<int> at(-3, 45);
        for (int k = 0; k < 20; ++k) {
          const int x = at(gen), y = at(gen), rw = at(gen), rh = at(gen);
          int brute = 0;
          for (int yy = std::max(y, 0); yy < std::min(y + rh, h); ++yy)
            for (int xx = std::max(x, 0); xx < std::min(x + rw, w); ++xx)
              brute += (rows[yy][xx] & 0xFF) != 0xFF;
          EXPECT_EQ(counted.count_ink(x, y, rw, rh), brute) << x << "," << y << "," << rw << "," << rh;
        }
      }

      // smooth must give exactly the bytes of mean_filter(3).
      RasterImage smoothed = loaded(coloured), meaned = loaded(coloured);
      smoothed.smooth();
      meaned.mean_filter(3);
      EXPECT_EQ(smoothed.bytes(), meaned.bytes());
    }
  }
}

TEST(RasterCleanupProperties, AllInkIsOneRegion) {
  const RasterImage image = loaded(uniform_rows(2000, 2000, kBlack));
  // copy() is needed because remove_small_regions changes the picture and image is const. All
  // 4,000,000 pixels form one region, and it is also one full-size piece.
  EXPECT_EQ(image.copy().remove_small_regions(0), 4'000'000);
  std::vector<RasterImage> pieces;
  std::vector<std::int32_t> lefts;
  image.extract_regions(pieces, lefts, 1);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].width(), 2000);
  EXPECT_EQ(pieces[0].height(), 2000);
  EXPECT_EQ(ink_count(pieces[0]), 4'000'000);
}

}  // namespace
}  // namespace lark
