#include "images/raster_image.h"

#include <gtest/gtest.h>

#include "images/bitmap_bytes.h"
#include "runtime/files.h"
#include "tests/support/image_samples.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

using samples::bmp;
using samples::row;
using namespace std::string_literals;

// The colour of stored pixel (x, y) as 0xRRGGBB, read straight from the bytes.
std::int32_t pixel(const RasterImage& image, int x, int y) {
  const std::string b = image.bytes();
  const std::size_t stride = (3 * image.width() + 3) / 4 * 4;
  const std::size_t p = 54 + stride * y + 3 * x;
  return static_cast<std::uint8_t>(b[p]) | static_cast<std::uint8_t>(b[p + 1]) << 8 |
         static_cast<std::uint8_t>(b[p + 2]) << 16;
}

// A 2 x 2 picture with known colours: top row red, green; bottom row blue, white.
rt::Picture four_colours() {
  return samples::picture(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF});
}

TEST(SniffImageFormat, FollowsTheLeadingBytes) {
  const std::pair<std::string, SniffedImageFormat> cases[] = {
      {"BM....", 1},
      {"GIF89a", 2},
      {"\xFF\xD8\xFF", 3},
      {"\x89PNG\r\n", 4},
      {std::string("\0\0\1\0\1\0\x10\x10", 8), 5},
      {std::string("\0\0\1\0\2\0\x10\x10", 8), 5},
      {std::string("\0\0\1\0\1\0\x20\x20", 8), 0},  // ICO whose first entry is 32 x 32
      {"II*", 6},
      {"MM", 6},
      {std::string("\0\0\2\0\0", 5), 7},
      {std::string("\0\0\x10\0\0", 5), 7},
      {std::string("\0\0\x0A\0\0", 5), 0},  // TGA of image type 0A
      {"\x0A\x05", 8},
      {std::string("\0\0\2\0\1\0\x20\x20", 8), 9},
      {"", 0},
      {"B", 0},
  };
  for (const auto& [bytes, format] : cases) EXPECT_EQ(sniff_image_format(bytes), format) << bytes;
}

TEST(RasterImage, LoadsEveryFormatInStoredRowOrder) {
  const rt::Picture pic = four_colours();
  for (auto enc :
       {rt::ImageEncoding::bmp, rt::ImageEncoding::png, rt::ImageEncoding::gif, rt::ImageEncoding::tiff}) {
    SCOPED_TRACE(static_cast<int>(enc));
    RasterImage image;
    ASSERT_TRUE(image.load_image(rt::encode_image(pic, enc)));
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(image.height(), 2);
    // Stored row 0 is the bottom row as displayed.
    EXPECT_EQ(pixel(image, 0, 0), 0x0000FF);
    EXPECT_EQ(pixel(image, 1, 0), 0xFFFFFF);
    EXPECT_EQ(pixel(image, 0, 1), 0xFF0000);
    EXPECT_EQ(pixel(image, 1, 1), 0x00FF00);
  }
  RasterImage jpeg;
  ASSERT_TRUE(jpeg.load_image(testsupport::read_fixture("cmyk_adobe_red.jpg")));
  EXPECT_EQ(jpeg.width(), 8);
  EXPECT_NEAR(pixel(jpeg, 3, 3) >> 16, 255, 2);
}

TEST(RasterImage, AlphaPngIsLaidOverWhite) {
  const rt::Picture pic = samples::picture(2, 1, {0xFF000000, 0x0000FF80});
  RasterImage image;
  ASSERT_TRUE(image.load_image(rt::encode_image(pic, rt::ImageEncoding::png)));
  EXPECT_EQ(image.bytes()[28], 24);
  EXPECT_EQ(pixel(image, 0, 0), 0xFFFFFF);
  EXPECT_EQ(pixel(image, 1, 0), 0x7F7FFF);
}

TEST(RasterImage, LoadImageGates) {
  RasterImage image;
  ASSERT_TRUE(image.load_image(rt::encode_image(four_colours(), rt::ImageEncoding::png)));
  const std::string kept = image.bytes();
  EXPECT_FALSE(image.load_image("\x89PNG\r\n\x1A\n"));                          // only 8 bytes
  EXPECT_FALSE(image.load_image(std::string("\0\0\1\0\1\0\x20\x20ZZZZ", 12)));  // sniffed 0
  EXPECT_FALSE(image.load_image("\x89PNG but nothing else"));                   // does not decode
  EXPECT_EQ(image.bytes(), kept);
  EXPECT_FALSE(image.load_file(testsupport::home_path("missing.png")));
  const std::string path = testsupport::home_path("a.gif");
  ASSERT_TRUE(rt::write_file(path, rt::encode_image(four_colours(), rt::ImageEncoding::gif)));
  EXPECT_TRUE(image.load_file(path));
}

TEST(RasterImage, TwentyFourBitBmpIsTakenByteForByte) {
  const std::string in = bmp(24, 2, 1, {}, row("\x01\x02\x03\x04\x05\x06"s));
  RasterImage image;
  ASSERT_TRUE(image.load_bmp(in));
  EXPECT_EQ(image.bytes(), in);
  EXPECT_EQ(pixel(image, 1, 0), 0x060504);
  // A longer header is moved aside so that the pixels start at byte 54.
  const std::string behind_masks = bmp(24, 2, 1, {0, 0, 0}, row("\x01\x02\x03\x04\x05\x06"s));
  ASSERT_TRUE(image.load_bmp(behind_masks));
  EXPECT_EQ(image.bytes().size(), 54u + 8);
  EXPECT_EQ(pixel(image, 0, 0), 0x030201);
}

TEST(RasterImage, RefusedBmpsKeepThePicture) {
  RasterImage image;
  ASSERT_TRUE(image.load_bmp(make_blank_bmp(3, 3, false)));
  const std::string kept = image.bytes();
  const std::string refused[] = {
      bmp(16, 1, 1, {0xF800, 0x07E0, 0x001F}, row("\0\0"s), 3),    // bit fields
      bmp(8, 1, 1, {}, row("\0"s), 1),                             // run-length
      bmp(24, -2, 1, {}, row("abcdef"s)),                          // negative width
      bmp(24, 2, -1, {}, row("abcdef"s)),                          // top-down rows
      bmp(24, 20000, 20000, {}, row("abcdef"s)),                   // 400 megapixels
      bmp(8, 2, 1, {0x0000FF, 0x00FF00}, row("\x00\x05"s), 0, 2),  // index 5 of a 2-colour palette
      bmp(8, 4, 4, {}, row("\0"s)),                                // palette and rows cut short
      bmp(32, 4, 4, {}, "\0\0\0\0"),                               // rows cut short
      std::string("BM\0\0", 4),                                    // header cut short
  };
  for (const std::string& in : refused) {
    EXPECT_FALSE(image.load_bmp(in));
    EXPECT_EQ(image.bytes(), kept);
  }
}

TEST(RasterImage, CutShortPixelsKeepTheHeaderSizes) {
  std::string in = make_blank_bmp(10, 10);
  in.resize(in.size() - 5);
  RasterImage image;
  EXPECT_FALSE(image.load_bmp(in));
  EXPECT_EQ(image.width(), 10);
  EXPECT_EQ(image.height(), 10);
  EXPECT_FALSE(image.pixels_complete());
  image.set_pixel(9, 9, 0x123456);  // no pixel of a cut-short picture is touched
  EXPECT_FALSE(image.crop(0, 0, 5, 5));
  EXPECT_FALSE(image.load_bmp("not a bmp"));
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_TRUE(image.bytes().empty());
}

TEST(RasterImage, PaletteDepths) {
  const std::vector<std::uint32_t> two = {0x000000, 0xFF0000};  // black, red (0xRRGGBB)
  RasterImage image;
  // 1 bit, 10 wide: pixels 8 and 9 are the top bits of the second byte.
  ASSERT_TRUE(image.load_bmp(bmp(1, 10, 1, two, row("\x80\xBF"s), 0, 0)));
  EXPECT_EQ(image.width(), 10);
  EXPECT_EQ(pixel(image, 0, 0), 0xFF0000);
  EXPECT_EQ(pixel(image, 1, 0), 0x000000);
  EXPECT_EQ(pixel(image, 8, 0), 0xFF0000);
  EXPECT_EQ(pixel(image, 9, 0), 0x000000);
  // 4 bits, colours used 0: 16 entries are read; 300 columns are all converted.
  std::vector<std::uint32_t> sixteen(16, 0x00FF00);
  sixteen[1] = 0x0000FF;
  ASSERT_TRUE(image.load_bmp(bmp(4, 300, 1, sixteen, row(std::string(150, '\x01')))));
  EXPECT_EQ(pixel(image, 0, 0), 0x00FF00);
  EXPECT_EQ(pixel(image, 299, 0), 0x0000FF);
  // 8 bits, colours used 0: 256 entries sit in front of the rows.
  std::vector<std::uint32_t> all(256, 0);
  all[200] = 0x123456;
  ASSERT_TRUE(image.load_bmp(bmp(8, 2, 2, all, row("\xC8\x00"s) + row("\x00\xC8"s))));
  EXPECT_EQ(pixel(image, 0, 0), 0x123456);
  EXPECT_EQ(pixel(image, 1, 1), 0x123456);
  EXPECT_EQ(pixel(image, 1, 0), 0);
}

TEST(RasterImage, SixteenAndThirtyTwoBitsFollowTheSourceFormat) {
  RasterImage image;
  // A fresh object knows no source format: a white picture of the size.
  ASSERT_TRUE(image.load_bmp(bmp(16, 2, 1, {}, row("\x00\x7C\x1F\x00"s))));
  EXPECT_EQ(pixel(image, 0, 0), 0xFFFFFF);
  // Loaded through load_image, the 555 format is known and kept for load_bmp.
  const std::string bmp555 = bmp(16, 2, 1, {}, row("\x00\x7C\x1F\x00"s));
  ASSERT_TRUE(image.load_image(bmp555));
  ASSERT_TRUE(image.load_bmp(bmp555));
  EXPECT_EQ(pixel(image, 0, 0), 0xFF0000);
  EXPECT_EQ(pixel(image, 1, 0), 0x0000FF);

  // 32 bits with alpha: alpha 0 turns white, alpha 255 keeps the colour, 128 lies between.
  const std::string argb = bmp(32, 3, 1, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                               std::string("\x00\x00\xFF\x00\x00\x00\xFF\xFF\x00\x00\xFF\x80", 12),
                               6);      // bit fields with an alpha mask
  ASSERT_TRUE(image.load_image(argb));  // learns the ARGB format
  ASSERT_TRUE(
      image.load_bmp(bmp(32, 3, 1, {}, std::string("\x00\x00\xFF\x00\x00\x00\xFF\xFF\x00\x00\xFF\x80", 12))));
  EXPECT_EQ(pixel(image, 0, 0), 0xFFFFFF);
  EXPECT_EQ(pixel(image, 1, 0), 0xFF0000);
  EXPECT_EQ(pixel(image, 2, 0), 0xFF7F7F);
}

TEST(RasterImage, CopyIsIndependent) {
  RasterImage a;
  ASSERT_TRUE(a.load_bmp(make_blank_bmp(2, 2)));
  RasterImage b = a.copy();
  b.set_pixel(0, 0, 0);
  EXPECT_EQ(pixel(a, 0, 0), 0xFFFFFF);
  EXPECT_EQ(pixel(b, 0, 0), 0);
  b.destroy();
  EXPECT_EQ(b.width(), 0);
  EXPECT_EQ(a.width(), 2);
}

TEST(RasterImage, GetBit) {
  RasterImage image;
  EXPECT_EQ(image.get_bit(0x80, 1), 1);
  EXPECT_EQ(image.get_bit(0x80, 2), 0);
  EXPECT_EQ(image.get_bit(0x01, 8), 1);
  EXPECT_EQ(image.get_bit(0xFF, 0), 0);
  EXPECT_EQ(image.get_bit(0xFF, 9), 0);
}

TEST(MakeBlankBmp, Layout) {
  const std::string one = make_blank_bmp(1, 1);
  ASSERT_EQ(one.size(), 58u);
  EXPECT_EQ(one.substr(54), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(make_blank_bmp(1, 1, false).substr(54), std::string(4, '\0'));
  const std::string five = make_blank_bmp(5, 2);
  ASSERT_EQ(five.size(), 86u);
  EXPECT_EQ(five.substr(0, 14), std::string("BM\x56\0\0\0\0\0\0\0\x36\0\0\0", 14));
  EXPECT_EQ(static_cast<std::uint8_t>(five[34]), 32);
  EXPECT_EQ(static_cast<std::uint8_t>(five[38]), 3780 & 0xFF);
  EXPECT_TRUE(make_blank_bmp(0, 5).empty());
  EXPECT_TRUE(make_blank_bmp(-1, 5).empty());
  EXPECT_TRUE(make_blank_bmp(20000, 20000).empty());
}

TEST(RasterImage, Crop) {
  RasterImage image;
  std::string base = make_blank_bmp(100, 50);
  ASSERT_TRUE(image.load_bmp(base));
  image.set_pixel(0, 0, 0x010203);
  image.set_pixel(1, 1, 0x040506);
  image.set_pixel(0, 99, 0x0A0B0C);  // beyond the top: refused
  image.set_pixel(-1, 0, 0x0A0B0C);
  EXPECT_EQ(image.bytes().substr(54, 3), "\x03\x02\x01");
  base = image.bytes();

  EXPECT_FALSE(image.crop(10, 10, 10, 20));   // a single column
  EXPECT_FALSE(image.crop(5, 10, 8, 10));     // a single row
  EXPECT_FALSE(image.crop(200, 0, 300, 10));  // wholly right of the picture
  EXPECT_FALSE(image.crop(0, -20, 10, -10));  // wholly below it
  EXPECT_EQ(image.bytes(), base);
  EXPECT_TRUE(image.crop(0, 0, 1000, 1000));
  EXPECT_EQ(image.bytes(), base);
  EXPECT_TRUE(image.crop(-5, -5, 1, 1));
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 2);
  EXPECT_EQ(pixel(image, 0, 0), 0x010203);
  EXPECT_EQ(pixel(image, 1, 1), 0x040506);
  EXPECT_EQ(pixel(image, 1, 0), 0xFFFFFF);

  // The rectangle counts stored rows: (0, 0, w - 1, 1) keeps the bottom 2 rows as displayed.
  ASSERT_TRUE(image.load_bmp(make_blank_bmp(2, 3)));
  image.set_pixel(0, 0, 0x0000FF);
  ASSERT_TRUE(image.crop(0, 0, 1, 1));
  EXPECT_EQ(pixel(image, 0, 0), 0x0000FF);
}

TEST(RasterImage, JoinsPairStoredRows) {
  const std::string left = make_blank_bmp(3, 2, false);
  const std::string right = make_blank_bmp(5, 2);
  RasterImage image;
  const std::string joined = image.join_horizontal(left, right);
  ASSERT_FALSE(joined.empty());
  EXPECT_EQ(joined, image.bytes());
  EXPECT_EQ(image.width(), 8);
  EXPECT_EQ(image.height(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(image, x, y), x < 3 ? 0 : 0xFFFFFF);
  }
  EXPECT_TRUE(image.join_horizontal(left, make_blank_bmp(5, 3)).empty());
  EXPECT_EQ(image.width(), 3);  // holds the left picture

  // The first picture lies below the second as displayed.
  const std::string strip = image.join_vertical(make_blank_bmp(4, 1, false), make_blank_bmp(4, 3));
  ASSERT_FALSE(strip.empty());
  EXPECT_EQ(image.height(), 4);
  EXPECT_EQ(pixel(image, 2, 0), 0);
  EXPECT_EQ(pixel(image, 2, 1), 0xFFFFFF);
  BitmapBytes tools;
  EXPECT_EQ(tools.get_pixel_color(strip, 0, 3), 0);  // bottom row as displayed
  EXPECT_EQ(tools.get_pixel_color(strip, 0, 0), 0xFFFFFF);
  EXPECT_TRUE(image.join_vertical(make_blank_bmp(4, 1), make_blank_bmp(3, 1)).empty());

  // Joins of pictures that do not load are refused.
  EXPECT_TRUE(image.join_horizontal("broken", right).empty());
  EXPECT_TRUE(image.join_vertical(left, "\x89PNG broken data").empty());
}

}  // namespace
}  // namespace lark
