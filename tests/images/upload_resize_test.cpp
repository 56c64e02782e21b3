/*
 * Checks the upload picture path. resize_image_for_upload fits a picture into the box that
 * upload_box_for_group picks for a group name, padding it with white bands where needed. It then
 * encodes a JPEG under a byte limit set by the kind and the fast mode. The tests also pin the
 * shared contracts: the caller's string is overwritten with the result, unusable input gives empty
 * bytes, compression takes the highest quality that fits, and calls made at the same time give the
 * same bytes as serial ones.
 */
#include "images/upload_resize.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/image.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

std::string photo_jpeg(int w, int h) { return samples::jpeg(samples::photo(w, h)); }

// The result of read_image_info is ignored, so this is only used on bytes the test expects to
// decode.
rt::ImageInfo info_of(const std::string& bytes) {
  rt::ImageInfo info;
  rt::read_image_info(bytes, info);
  return info;
}

// out_w and out_h are the expected JPEG dimensions.
struct SizeCase {
  int w, h;
  UploadImageKind kind;
  int out_w, out_h;  // 0 x 0: empty bytes
};

TEST(UploadResize, BringsEachKindToItsBox) {
  // The 50x50 SKU case passes while a 40-wide main image fails, so the limit falls between the
  // two. A 1000x40 carousel at 800 wide is 40*800/1000 = 32 high. A 900x1200 detail capped at 800
  // wide gives 1200*800/900, which is 1066 after truncation.
  const SizeCase cases[] = {
      {1600, 1200, 0, 750, 352},  // 800x600, padded to 1278x600, stretched
      {800, 800, 0, 750, 352},    // the main image pads squares too
      {1000, 600, 1, 480, 480},  {500, 500, 1, 480, 480}, {800, 800, 2, 800, 800},
      {300, 300, 2, 480, 480},   {300, 600, 2, 600, 600},  // padded to the square, not scaled further
      {400, 3000, 3, 482, 1500}, {479, 600, 3, 481, 600}, {900, 1200, 3, 800, 1066},
      {600, 300, 4, 400, 400},   {333, 777, 5, 200, 200}, {40, 600, 0, 0, 0},  // narrower than 50
      {1000, 40, 2, 0, 0},                                                     // 32 high once 800 wide
      {50, 50, 1, 480, 480},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " kind " + std::to_string(c.kind));
    // Any name not matched above, here 详情图, is expected to give kind 3. The ASSERT below ends the
    // case if the mapping differs.
    const UploadBox box = upload_box_for_group(c.kind == 0   ? "主图"
                                               : c.kind == 1 ? "SKU图"
                                               : c.kind == 2 ? "轮播图"
                                               : c.kind == 4 ? "缩略图400"
                                               : c.kind == 5 ? "缩略图200"
                                                             : "详情图");
    ASSERT_EQ(box.kind, c.kind);
    std::string picture = photo_jpeg(c.w, c.h);
    const std::string out = resize_image_for_upload(picture, box.width, box.height, box.kind).jpeg;
    // The call writes its output back into picture, including the empty result when the picture is
    // rejected.
    EXPECT_EQ(picture, out);
    if (c.out_w == 0) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    const rt::ImageInfo info = info_of(out);
    EXPECT_EQ(info.codec, rt::ImageCodec::jpeg);
    EXPECT_EQ(info.width, c.out_w);
    EXPECT_EQ(info.height, c.out_h);
  }
}

// Empty bytes, plain text and a JPEG cut to 20 bytes all fail, and each also clears the caller's
// string. A zero box width fails as well.
TEST(UploadResize, UnusablePicturesGiveEmptyBytes) {
  for (std::string picture :
       {std::string(), std::string("not a picture at all"), photo_jpeg(300, 300).substr(0, 20)}) {
    EXPECT_EQ(resize_image_for_upload(picture, 480, 480, 1).jpeg, "");
    EXPECT_EQ(picture, "");
  }
  std::string picture = photo_jpeg(300, 300);
  EXPECT_EQ(resize_image_for_upload(picture, 0, 480, 1).jpeg, "");
}

TEST(UploadResize, GroupNamesMapToKinds) {
  EXPECT_EQ(upload_box_for_group("主图").width, 750);
  EXPECT_EQ(upload_box_for_group("主图").height, 352);
  EXPECT_EQ(upload_box_for_group("商品细节图").kind, 3);
  EXPECT_EQ(upload_box_for_group("商品细节图").height, 1500);
  EXPECT_EQ(upload_box_for_group("缩略图200").width, 200);
}

TEST(UploadResize, EachKindKeepsItsByteLimitInBothModes) {
  // Pure noise does not compress, so every limit has to be worked for.
  const std::string noisy = rt::encode_image(samples::photo(800, 800, 256), rt::ImageEncoding::png);
  struct LimitCase {
    UploadImageKind kind;
    int w, h;
    int normal_kb, fast_kb;
  };
  // Only the carousel and detail kinds get a smaller fast limit, 200 KB against 900 KB.
  const LimitCase cases[] = {{0, 750, 352, 90, 90},    {1, 480, 480, 100, 100}, {2, 480, 480, 900, 200},
                             {3, 480, 1500, 900, 200}, {4, 400, 400, 90, 90},   {5, 200, 200, 90, 90}};
  for (const LimitCase& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + (fast ? " fast" : ""));
      EXPECT_EQ(upload_size_limit_kb(c.kind, fast), fast ? c.fast_kb : c.normal_kb);
      std::string picture = noisy;
      const std::string out = resize_image_for_upload(picture, c.w, c.h, c.kind, fast).jpeg;
      ASSERT_FALSE(out.empty());
      // Limits are in KB, so they are compared against size / 1024.
      EXPECT_LE(out.size(), static_cast<std::size_t>(upload_size_limit_kb(c.kind, fast)) * 1024);
    }
  }
}

// The 400 square is scaled to 352 high and centred, leaving (750-352)/2 = 199 columns of band on
// each side. That puts x 5 and x 744 in the bands and x 375 in the picture.
TEST(UploadResize, BandsAreWhiteAndOnTheRightSides) {
  // A black square as a main image: white bands left and right, black centre.
  std::string picture = rt::encode_image(samples::solid(400, 400, 0x000000FF), rt::ImageEncoding::png);
  const std::string out = resize_image_for_upload(picture, 750, 352, 0).jpeg;
  rt::Picture p;
  ASSERT_TRUE(rt::decode_image(out, p));
  // Reads the first channel of a row-major RGBA pixel, which is enough to tell black from white.
  auto grey_at = [&](int x, int y) { return p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4]; };
  EXPECT_GT(grey_at(5, 176), 240);
  EXPECT_GT(grey_at(744, 176), 240);
  EXPECT_LT(grey_at(375, 176), 15);
  EXPECT_LT(grey_at(375, 2), 15);  // no bands above or below

  // A narrow detail picture: bands of 141 on both sides.
  picture = rt::encode_image(samples::solid(200, 300, 0x000000FF), rt::ImageEncoding::png);
  const std::string detail = resize_image_for_upload(picture, 480, 1500, 3).jpeg;
  ASSERT_TRUE(rt::decode_image(detail, p));
  ASSERT_EQ(p.width, 482);
  // 141 + 200 + 141 = 482, so x 135 is in the left band, x 346 is past column 341 in the right
  // band, and x 241 is in the picture.
  EXPECT_GT(grey_at(135, 150), 240);
  EXPECT_GT(grey_at(346, 150), 240);
  EXPECT_LT(grey_at(241, 150), 15);
}

TEST(UploadResize, CompressionTakesTheHighestQualityThatFits) {
  const rt::Picture p = samples::photo(600, 600, 64);
  const std::string source = rt::encode_image(p, rt::ImageEncoding::png);
  // A limit of 1 never fits, so the expected result is the quality-31 encoding. A limit of 100000
  // stops at quality 100.
  for (int limit : {30, 60, 120, 100000, 1}) {
    SCOPED_TRACE(limit);
    // What a step-by-step descent from 100 would stop at.
    std::string expected;
    for (int q = 100; q >= 31; --q) {
      expected = rt::encode_image(p, rt::ImageEncoding::jpeg, q);
      // The size is compared as a fraction of a KB, and a size equal to the limit is accepted.
      if (expected.size() / 1024.0 <= limit) break;
    }
    std::string picture = source;
    // The result also replaces the caller's bytes.
    EXPECT_EQ(compress_image_to_size(picture, limit), expected);
    EXPECT_EQ(picture, expected);
  }
  std::string bad = "garbage!";
  EXPECT_EQ(compress_image_to_size(bad, 90), "");
}

TEST(UploadResize, BuildingBlocks) {
  std::string picture = photo_jpeg(120, 80);
  std::int32_t w = -1, h = -1;
  read_image_size(picture, w, h);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 80);
  // A failed read sets both outputs to 0 rather than leaving the earlier values.
  read_image_size("nonsense", w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  // The BMP takes the exact requested size whatever the source's aspect ratio.
  const std::string bmp = scale_image_on_canvas(picture, 33, 201);
  EXPECT_EQ(info_of(bmp).codec, rt::ImageCodec::bmp);
  EXPECT_EQ(info_of(bmp).width, 33);
  EXPECT_EQ(info_of(bmp).height, 201);
  EXPECT_EQ(info_of(picture).codec, rt::ImageCodec::jpeg);  // the caller's bytes re-encoded

  const std::string white = rt::encode_image(samples::solid(10, 20, 0xFFFFFFFF), rt::ImageEncoding::png);
  const std::string black = rt::encode_image(samples::solid(10, 20, 0x000000FF), rt::ImageEncoding::png);
  const std::string wide = rt::encode_image(samples::solid(30, 20, 0x000000FF), rt::ImageEncoding::png);
  // A horizontal join adds the widths (10 + 30) and needs equal heights. A vertical join needs
  // equal widths.
  EXPECT_EQ(info_of(join_image_bytes_horizontal(white, wide)).width, 40);
  EXPECT_EQ(join_image_bytes_horizontal(
                white, rt::encode_image(samples::solid(10, 21, 0xFF), rt::ImageEncoding::png)),
            "");
  EXPECT_EQ(join_image_bytes_vertical(white, wide), "");
  rt::Picture joined;
  ASSERT_TRUE(rt::decode_image(join_image_bytes_vertical(white, black), joined));
  ASSERT_EQ(joined.height, 40);
  // Pixel (5,2) lies in the top 20 rows and pixel (5,37) in the bottom 20, so the first argument
  // goes on top.
  EXPECT_GT(joined.rgba[(2 * 10 + 5) * 4], 240);  // first on top
  EXPECT_LT(joined.rgba[(37 * 10 + 5) * 4], 15);
}

TEST(UploadResize, ConcurrentCallsGiveTheSameResults) {
  // Each of the three inputs is run by four threads. Each thread copies its input because the call
  // rewrites its argument. The vector parallel is sized before the threads start, so each thread
  // writes its own slot.
  std::vector<std::string> inputs = {photo_jpeg(1600, 1200), photo_jpeg(300, 600), photo_jpeg(400, 3000)};
  const UploadBox boxes[] = {{750, 352, 0}, {480, 480, 2}, {480, 1500, 3}};
  std::vector<std::string> serial;
  for (int i = 0; i < 3; ++i) {
    std::string p = inputs[i];
    serial.push_back(resize_image_for_upload(p, boxes[i].width, boxes[i].height, boxes[i].kind).jpeg);
  }
  std::vector<std::string> parallel(12);
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      std::string p = inputs[t % 3];
      const UploadBox& b = boxes[t % 3];
      parallel[t] = resize_image_for_upload(p, b.width, b.height, b.kind).jpeg;
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 12; ++t) EXPECT_EQ(parallel[t], serial[t % 3]) << t;
}

}  // namespace
}  // namespace lark
