/*
 * Covers GdipImage loading and saving, MemoryStream, and reencode_image, which turns picture
 * bytes, animated GIFs included, into a bitmap that BitmapBytes reads. Test pictures come from the
 * samples helpers. Colours given to those helpers are RGBA with alpha in the low byte, while
 * colours read back are PixelColor values with red in the low byte, so 0x0000FF read back is red.
 */
#include "images/gdip_image.h"

#include <gtest/gtest.h>

#include <random>

#include "images/bitmap_bytes.h"
#include "images/memory_stream.h"
#include "runtime/files.h"
#include "tests/support/image_samples.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

TEST(GdipImage, LoadRefusesShortOrForeignBytes) {
  GdipImage image;
  EXPECT_FALSE(image.load_bytes("\x89PNG"));
  EXPECT_FALSE(image.load_bytes("hello"));
  // A failed load leaves no image: the sizes read 0 and saving produces nothing.
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_TRUE(image.save_bytes(kEncoderPng).empty());
  EXPECT_FALSE(image.save_file(testsupport::home_path("x.png"), kEncoderPng));
}

TEST(GdipImage, JpegQualityDefaultsTo100AndIsClamped) {
  GdipImage image;
  ASSERT_TRUE(image.load_bytes(samples::png(samples::noise(48, 32, 3))));
  EXPECT_EQ(image.width(), 48);
  EXPECT_EQ(image.height(), 32);
  const std::string q100 = image.save_bytes(kEncoderJpeg, 100);
  const std::string q0 = image.save_bytes(kEncoderJpeg, 0);
  // Without a quality the result equals quality 100. 150 is clamped to 100 and -3 to 0, and the
  // output size falls with quality.
  EXPECT_EQ(image.save_bytes(kEncoderJpeg), q100);
  EXPECT_EQ(image.save_bytes(kEncoderJpeg, 150), q100);
  EXPECT_EQ(image.save_bytes(kEncoderJpeg, -3), q0);
  EXPECT_GT(q100.size(), image.save_bytes(kEncoderJpeg, 60).size());
  EXPECT_GT(image.save_bytes(kEncoderJpeg, 60).size(), q0.size());
}

TEST(GdipImage, SavesEveryFormatAndBmpForUnknownFormats) {
  GdipImage image;
  ASSERT_TRUE(image.load_bytes(samples::png(samples::noise(5, 3, 3))));
  const std::pair<EncoderFormat, std::string_view> cases[] = {
      {kEncoderBmp, "BM"},   {kEncoderJpeg, "\xFF\xD8"}, {kEncoderGif, "GIF8"},
      {kEncoderTiff, "II*"}, {kEncoderPng, "\x89PNG"},   {7, "BM"}};
  // Each format's output starts with its own leading bytes and loads back at width 5. The unknown
  // format 7 falls back to BMP.
  for (const auto& [format, lead] : cases) {
    const std::string bytes = image.save_bytes(format);
    EXPECT_EQ(bytes.substr(0, lead.size()), lead) << format;
    GdipImage again;
    EXPECT_TRUE(again.load_bytes(bytes)) << format;
    EXPECT_EQ(again.width(), 5);
  }
  // The BMP is one the byte tools read pixel by pixel.
  EXPECT_EQ(image.save_bytes(kEncoderBmp)[28], 24);
}

TEST(GdipImage, FilesAndClsids) {
  GdipImage image;
  ASSERT_TRUE(image.load_bytes(samples::png(samples::noise(4, 4, 3))));
  // Saving into a missing folder fails, while a file name with non-ASCII characters saves and
  // loads.
  EXPECT_FALSE(image.save_file(testsupport::home_path("missing/a.jpg"), kEncoderJpeg));
  const std::string path = testsupport::home_path("图片.jpg");
  ASSERT_TRUE(image.save_file(path, kEncoderJpeg, 80));
  EXPECT_FALSE(image.load_file(""));
  EXPECT_EQ(image.width(), 0);  // the empty path released what it held
  ASSERT_TRUE(image.load_file(path));
  EXPECT_EQ(image.width(), 4);

  std::string clsid;
  GdipImage::encoder_clsid(kEncoderJpeg, clsid);
  EXPECT_EQ(clsid, std::string("\x01\xF4\x7C\x55\x04\x1A\xD3\x11\x9A\x73\x00\x00\xF8\x1E\xF3\x2E", 16));
  std::string bmp, other;
  GdipImage::encoder_clsid(kEncoderBmp, bmp);
  // Format 7 gets the same encoder id as BMP, which matches the save fallback.
  GdipImage::encoder_clsid(7, other);
  EXPECT_EQ(other, bmp);
}

std::uint32_t colour_at(const std::string& bmp, int x, int y) {
  // The cast shows a refused read, -1, as 0xFFFFFFFF, which no expected colour equals.
  return static_cast<std::uint32_t>(BitmapBytes().get_pixel_color(bmp, x, y));
}

TEST(ReencodeImage, ChoosesTheFirstFrameOfTheLongestDelay) {
  const std::uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kGrey = 0x808080FF;
  auto frames = [&](std::vector<int> delays) {
    std::vector<samples::GifFrame> out;
    const std::uint32_t colours[] = {kRed, kGreen, kBlue, kGrey};
    for (std::size_t i = 0; i < delays.size(); ++i) {
      out.push_back({samples::solid(4, 4, colours[i]), 0, 0, delays[i], 0});
    }
    return samples::animated_gif(4, 4, out);
  };
  // PixelColor at 24 bits has red in the low byte.
  EXPECT_EQ(colour_at(reencode_image(frames({10, 50, 50, 20})), 0, 0), 0x00FF00u);
  EXPECT_EQ(colour_at(reencode_image(frames({0, 0})), 0, 0), 0x0000FFu);
  EXPECT_EQ(colour_at(reencode_image(frames({0, 0, 30})), 1, 1), 0xFF0000u);
  EXPECT_TRUE(reencode_image(frames({10, 50}), 6).empty());
  // Empty input, and bytes that are no picture, give nothing.
  EXPECT_TRUE(reencode_image("").empty());
  EXPECT_TRUE(reencode_image("not a picture at all").empty());
}

TEST(ReencodeImage, CompositesFramesWithTheirDisposal) {
  const std::uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kClear = 0x00000000;
  // Frame 2 paints a 2 x 2 blue square at (1, 1); frame 3 is one transparent pixel.
  const auto clear = samples::solid(1, 1, kClear);
  // Frame 3 has the longest delay, so the result is the canvas after it. How frame 2 is disposed
  // decides what lies under (1, 1), and (0, 0) stays red beneath the clear pixel.
  auto gif = [&](int disposal_of_second) {
    return samples::animated_gif(4, 4,
                                 {{samples::solid(4, 4, kRed), 0, 0, 1, 0},
                                  {samples::solid(2, 2, kBlue), 1, 1, 1, disposal_of_second},
                                  {clear, 0, 0, 9, 0}});
  };
  // Kept: the square stays on the red background.
  std::string bmp = reencode_image(gif(1));
  EXPECT_EQ(colour_at(bmp, 0, 0), 0x0000FFu);
  EXPECT_EQ(colour_at(bmp, 1, 1), 0xFF0000u);
  EXPECT_EQ(colour_at(bmp, 2, 2), 0xFF0000u);
  // Restore to background: the square's area becomes transparent, white when flattened.
  bmp = reencode_image(gif(2));
  EXPECT_EQ(colour_at(bmp, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(colour_at(bmp, 3, 3), 0x0000FFu);
  // Restore to previous: red again.
  bmp = reencode_image(gif(3));
  EXPECT_EQ(colour_at(bmp, 1, 1), 0x0000FFu);
}

TEST(ReencodeImage, RefusesGifPaletteIndexesOutOfRange) {
  // A frame using four colours behind a global table of only two.
  const std::string one = rt::encode_image(
      samples::picture(4, 1, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF}), rt::ImageEncoding::gif);
  // A GIF's first 13 bytes are the header and screen descriptor. This keeps only the first 2, or
  // 4, three-byte entries of the encoder's 768-byte global table, and the low bits n of byte 10
  // set the table size to 2^(n+1).
  std::string gif = one.substr(0, 13) + one.substr(13, 6) + one.substr(13 + 768);
  gif[10] = static_cast<char>(0x80);  // global table of 2 entries
  EXPECT_TRUE(reencode_image(gif).empty());
  gif = one.substr(0, 13) + one.substr(13, 12) + one.substr(13 + 768);
  gif[10] = static_cast<char>(0x81);  // 4 entries: every index is in range
  EXPECT_FALSE(reencode_image(gif).empty());
}

TEST(MemoryStream, HoldsWhatWasWrittenUntilFreed) {
  MemoryStream stream;
  // No block exists before create(). create() hands out the block to write into, create("abc")
  // replaces its content, and free() empties it.
  EXPECT_EQ(stream.stream_pointer(), nullptr);
  std::string* block = stream.create();
  block->append("GIF89a");
  EXPECT_EQ(stream.size(), 6);
  EXPECT_EQ(stream.get_bytes(), "GIF89a");
  stream.create("abc");
  EXPECT_EQ(stream.get_bytes(), "abc");
  stream.free();
  EXPECT_EQ(stream.size(), 0);
  EXPECT_EQ(stream.get_bytes(), "");
}

}  // namespace
}  // namespace lark
