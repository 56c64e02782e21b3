/*
 * Checks local_store's image saving and downloading. Synthetic grey PNGs are written under the
 * test home folder, and the files the store writes are read back to check their codec and pixel
 * size. save_image_if_large is driven by a case table of minimum sizes and target paths.
 * download_images is run in plain mode, where files are numbered after a path prefix. It is also
 * run in list mode, where an output vector receives one entry per source.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/files.h"
#include "runtime/image.h"
#include "store/local_store.h"
#include "tests/support/image_samples.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

// Reads only the written file's header, so the downloads can be checked for keeping each source's
// dimensions.
std::pair<int, int> size_of(const std::string& path) {
  rt::ImageInfo info;
  rt::read_image_info(rt::read_file(path), info);
  return {info.width, info.height};
}

TEST(SaveImageIfLarge, WritesOnlyWhatPassesTheSizeTest) {
  const std::string picture = samples::png(samples::grey(300, 200));
  using enum SavedIfLarge;
  struct Case {
    int minimum;
    const char* path;
    SavedIfLarge result;
  };
  // With the 300×200 picture, a minimum of 250 gives TooSmall while 200 and 0 give Saved, so the
  // 200-pixel side must reach the minimum. A missing folder gives WriteFailed, and only a Saved
  // case may leave a readable JPEG behind.
  for (const Case& c : {Case{250, "a.jpg", TooSmall}, Case{200, "b.jpg", Saved}, Case{0, "c.jpg", Saved},
                        Case{200, "no/such/folder/d.jpg", WriteFailed}}) {
    const std::string path = testsupport::home_path(c.path);
    EXPECT_EQ(local_store().save_image_if_large(picture, path, c.minimum), c.result) << c.path;
    rt::ImageInfo info;
    const bool written = rt::read_image_info(rt::read_file(path), info);
    EXPECT_EQ(written, c.result == Saved) << c.path;
    if (written) {
      EXPECT_EQ(info.codec, rt::ImageCodec::jpeg);
    }
  }
  // Bytes that are no image at all come back as TooSmall, not WriteFailed, even with a minimum of
  // 1.
  EXPECT_EQ(local_store().save_image_if_large("junk", testsupport::home_path("e.jpg"), 1), TooSmall);
}

TEST(DownloadImages, PlainModeNumbersFilesAfterTheFolderText) {
  const std::string a = testsupport::home_path("a.png"), b = testsupport::home_path("b.png");
  EXPECT_TRUE(rt::write_file(a, samples::png(samples::grey(60, 40))));
  EXPECT_TRUE(rt::write_file(b, samples::png(samples::grey(70, 40))));
  const std::string folder = testsupport::home_path("download/p1");
  rt::ensure_dir(folder);
  local_store().download_images({a, b}, folder + "/主图", true);
  EXPECT_EQ(size_of(folder + "/主图1.jpg"), std::make_pair(60, 40));
  EXPECT_EQ(size_of(folder + "/主图2.jpg"), std::make_pair(70, 40));
  // List mode names the files after the prefix and lists them.
  std::vector<std::string> out;
  // The missing none.png comes back in the output list as its own path, while the readable source
  // gets the folder, the prefix and a number.
  local_store().download_images({a, testsupport::home_path("none.png")}, folder, true, &out, 1, "SKU图");
  EXPECT_EQ(out, (std::vector<std::string>{folder + "/SKU图1.jpg", testsupport::home_path("none.png")}));
}

}  // namespace
}  // namespace lark
