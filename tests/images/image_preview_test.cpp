#include "images/image_preview.h"

#include <gtest/gtest.h>

#include "images/gdip_image.h"
#include "runtime/image.h"
#include "tests/support/image_samples.h"

namespace lark {
namespace {

// A small picture padded with trailing bytes to an exact file size: the
// quality follows the byte count, whatever the pixels.
std::string picture_of_size(std::size_t size) {
  std::string bytes = rt::encode_image(samples::noise(16, 16), rt::ImageEncoding::bmp);
  bytes.resize(size, '\0');
  return bytes;
}

std::string direct_jpeg(const std::string& picture, int quality) {
  GdipImage image;
  EXPECT_TRUE(image.load_bytes(picture));
  return image.save_bytes(kEncoderJpeg, quality);
}

TEST(CompressImageForPreview, QualityFollowsTheSizeInWholeKilobytes) {
  const struct {
    std::size_t size;
    int quality;
  } cases[] = {
      {2500 * 1024, 20}, {2000 * 1024, 20}, {1999 * 1024 + 1023, 30}, {1600 * 1024, 30}, {1000 * 1024, 40},
      {102400, 40},      {102399, 50},      {99 * 1024, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(preview_quality(c.size), c.quality);
    std::string picture = picture_of_size(c.size);
    const std::string expected = direct_jpeg(picture, c.quality);
    const std::string result = compress_image_for_preview(picture);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result, expected);
    EXPECT_EQ(picture, result);  // the caller's bytes are replaced too
  }
  // The qualities really differ, so the table above tells them apart.
  const std::string small = picture_of_size(4096);
  EXPECT_NE(direct_jpeg(small, 20), direct_jpeg(small, 30));
}

TEST(CompressImageForPreview, UndecodablePictureGivesEmptyBytes) {
  for (std::string picture :
       {std::string(), std::string("not a picture at all"), std::string("\xFF\xD8\xFF\xE0", 4)}) {
    EXPECT_EQ(compress_image_for_preview(picture), "");
    EXPECT_EQ(picture, "");
  }
}

}  // namespace
}  // namespace lark
