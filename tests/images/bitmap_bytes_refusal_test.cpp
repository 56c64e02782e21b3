/*
 * Builds broken BMP byte strings, mostly a good 4×3 24-bit picture with one header field changed.
 * The first test checks that every BitmapBytes operation refuses each one: empty result, zero
 * count, cleared out-vectors, untouched table and unchanged input. The second test checks that the
 * dark-on-white tools refuse 16- and 32-bit pictures in the same way.
 */
#include <gtest/gtest.h>

#include "images/bitmap_bytes.h"
#include "runtime/image.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

using samples::put32;

struct Bad {
  const char* name;
  std::string bytes;
};

std::vector<Bad> bad_inputs() {
  const std::string good = samples::bmp24_art({"#..#", ".##.", "#..#"});
  // Copies the good picture and overwrites the 32-bit field at byte offset at: width at 18, height
  // at 22 and info-header size at 14 in the BMP layout.
  auto with = [&](std::size_t at, std::uint32_t v) {
    std::string b = good;
    put32(b, at, v);
    return b;
  };
  // One bit a pixel keeps the over-the-limit picture's bytes small enough to
  // hold every row, so only the pixel count refuses it.
  const std::int32_t over_w = 10001, over_h = static_cast<std::int32_t>(rt::kMaxImagePixels / 10000);
  // One-bit rows are padded to four bytes. For 10001 pixels that is (10001 + 31) / 32 * 4 = 1252
  // bytes, so every row is present.
  const std::size_t over_stride = ((over_w + 31) / 32) * 4;
  std::string over =
      samples::bmp(1, over_w, over_h, {0, 0xFFFFFF}, std::string(over_stride * over_h, '\0'), 0, 2);
  std::string rle1 = good, rle2 = good, depth2 = good;
  // Byte 30 starts the compression field and byte 28 the bit-depth field.
  rle1[30] = 1;
  rle2[30] = 2;
  depth2[28] = 2;
  std::string palette =
      samples::bmp(8, 2, 2, {0, 0xFFFFFF}, samples::row("\0\1") + samples::row("\1\0"), 0, 2);
  // Offset 46 is the colours-used count, which now claims far more palette entries than the bytes
  // hold.
  put32(palette, 46, 0x40000000);
  return {
      {"MB", "MB" + good.substr(2)},
      {"one byte", "B"},
      {"width 0", with(18, 0)},
      {"negative width", with(18, static_cast<std::uint32_t>(-4))},
      {"huge width", with(18, 0x7FFFFFFF)},
      {"height 0", with(22, 0)},
      {"negative height", with(22, static_cast<std::uint32_t>(-3))},
      {"huge height", with(22, 0x7FFFFFFF)},
      {"over the pixel limit", over},
      {"colours used beyond the bytes", palette},
      {"info header 0xFFFFFFF0", with(14, 0xFFFFFFF0)},
      {"pixel rows one byte short", good.substr(0, good.size() - 1)},
      {"compression 1", rle1},
      {"compression 2", rle2},
      {"depth 2", depth2},
  };
}

TEST(BitmapBytesRefusals, EveryOperationLeavesBadBytesAlone) {
  const BitmapBytes tools;
  for (const Bad& bad : bad_inputs()) {
    SCOPED_TRACE(bad.name);
    std::string b = bad.bytes;
    // set_pixel_color gives back the input unchanged for data starting "BM" but empty otherwise,
    // so only the "MB" and one-byte cases expect "".
    const bool signed_bm = b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
    EXPECT_EQ(tools.set_pixel_color(b, 0, 0, 0x123456), signed_bm ? bad.bytes : "");
    // The table and vectors are filled beforehand, showing that a refusal leaves the table alone
    // but empties the vectors.
    PixelTable table{1, 1, {7}};
    EXPECT_EQ(tools.get_pixel_table(b, table), 0);
    EXPECT_EQ(table.cells, std::vector<PixelColor>{7});
    EXPECT_TRUE(tools.binarize(b).empty());
    EXPECT_TRUE(tools.invert(b).empty());
    EXPECT_TRUE(tools.to_grey(b, 8).empty());
    EXPECT_TRUE(tools.resize(b, 2, 2).empty());
    EXPECT_TRUE(tools.remove_specks(b).empty());
    EXPECT_TRUE(tools.extract_outline(b).empty());
    EXPECT_TRUE(tools.thin(b).empty());
    EXPECT_EQ(tools.find_content_box(b), PixelBox{});
    std::vector<PixelBox> boxes(2);
    EXPECT_EQ(tools.find_column_boxes(b, boxes), 0);
    EXPECT_TRUE(boxes.empty());
    std::vector<PixelTable> regions(2);
    EXPECT_EQ(tools.split_regions(b, regions), 0);
    EXPECT_TRUE(regions.empty());
    EXPECT_EQ(b, bad.bytes);
  }
}

// Sixteen bits have no readable white and opaque white reads -1 at 32 bits,
// so the dark-on-white tools refuse both depths.
TEST(BitmapBytesRefusals, DarkOnWhiteToolsRefuseSixteenAndThirtyTwoBits) {
  // The 16-bit picture is all 0xFF bytes, and the 32-bit one is white encoded at 32 bits.
  const BitmapBytes tools;
  const std::string b16 = samples::bmp(16, 2, 1, {}, std::string(4, '\xFF'));
  const std::string b32 = tools.encode_pixel_table(PixelTable{2, 1, {0xFFFFFF, 0xFFFFFF}}, 32);
  for (const std::string& in : {b16, b32}) {
    std::string b = in;
    EXPECT_TRUE(tools.remove_specks(b).empty());
    EXPECT_TRUE(tools.extract_outline(b).empty());
    EXPECT_EQ(tools.find_content_box(b), PixelBox{});
    std::vector<PixelBox> boxes;
    EXPECT_EQ(tools.find_column_boxes(b, boxes), 0);
    std::vector<PixelTable> regions;
    EXPECT_EQ(tools.split_regions(b, regions), 0);
    EXPECT_EQ(b, in);
  }
}

}  // namespace
}  // namespace lark
