/*
 * Tests the resample, pad, crop and flatten helpers on small RGBA pictures built in memory. Each
 * test fills a Picture, runs one helper into an output Picture, and checks its size, its byte
 * count of four per pixel and chosen pixel values, along with the helpers' refusals.
 */
#include "runtime/image_resample.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

Picture two_halves(int w, int h) {
  // Left half black, right half white.
  Picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Columns below w / 2 are black, so a width of 100 gives 50 black and 50 white columns.
      const std::uint8_t v = x < w / 2 ? 0 : 255;
      p.rgba.insert(p.rgba.end(), {v, v, v, 255});
    }
  return p;
}

TEST(ImageResample, StretchesToExactSizeKeepingTheLayout) {
  const Picture in = two_halves(100, 40);
  for (auto [w, h] : {std::pair{50, 20}, {333, 7}, {2, 2}, {1, 1000}, {100, 40}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Picture out;
    ASSERT_TRUE(resample_picture(in, w, h, out));
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    ASSERT_EQ(out.rgba.size(), static_cast<std::size_t>(w) * h * 4);
    EXPECT_FALSE(out.has_alpha);
    // Edges are checked only from width 4 up, so the 2 and 1 wide cases check size alone.
    if (w >= 4) {
      EXPECT_LT(out.rgba[0], 10);             // left edge stays black
      // Index (w - 1) * 4 is the red byte of row 0's last pixel.
      EXPECT_GT(out.rgba[(w - 1) * 4], 245);  // right edge stays white
    }
  }
  Picture out;
  EXPECT_FALSE(resample_picture(in, 0, 10, out));
  EXPECT_FALSE(resample_picture(Picture{}, 10, 10, out));
}

TEST(ImageResample, UniformColourSurvivesAnyScale) {
  Picture in;
  in.width = 37;
  in.height = 23;
  for (int i = 0; i < 37 * 23; ++i) in.rgba.insert(in.rgba.end(), {200, 100, 50, 255});
  Picture out;
  ASSERT_TRUE(resample_picture(in, 480, 7, out));
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    ASSERT_EQ(out.rgba[i], 200);
    ASSERT_EQ(out.rgba[i + 1], 100);
    ASSERT_EQ(out.rgba[i + 2], 50);
  }
}

TEST(ImageResample, PadCropAndFlatten) {
  Picture in;
  in.width = 2;
  in.height = 1;
  in.rgba = {0, 0, 0, 255, 0, 0, 0, 0};  // black, then fully transparent
  in.has_alpha = true;
  // The transparent pixel becomes opaque white.
  flatten_onto_white(in);
  EXPECT_EQ(in.rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));

  Picture padded;
  // Traced from the expected size, the output is 1 + 2 + 0 = 3 wide and 2 + 1 + 1 = 4 tall.
  ASSERT_TRUE(pad_picture_white(in, 1, 2, 0, 1, padded));
  EXPECT_EQ(padded.width, 3);
  EXPECT_EQ(padded.height, 4);
  // (2 * 3 + 1) * 4 is the red byte of row 2, column 1 in a picture 3 wide.
  EXPECT_EQ(padded.rgba[(2 * 3 + 1) * 4], 0);  // the black pixel moved by (1, 2)
  EXPECT_EQ(padded.rgba[(2 * 3 + 0) * 4], 255);

  Picture cut;
  ASSERT_TRUE(crop_picture(padded, 1, 2, 2, 1, cut));
  EXPECT_EQ(cut.rgba, in.rgba);
  // A crop at x 2, two wide, runs past the padded width of 3.
  EXPECT_FALSE(crop_picture(padded, 2, 2, 2, 1, cut));
  EXPECT_FALSE(pad_picture_white(in, -1, 0, 0, 0, cut));
}

}  // namespace
}  // namespace rt
