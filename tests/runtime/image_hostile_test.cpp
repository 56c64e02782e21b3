// Pictures made to hurt: small files that claim huge canvases, endless
// progressive scans, cut-off data dressed up as complete.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "runtime/image.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/test_home.h"

namespace {

// The largest single allocation made through operator new on the watching
// thread; the decoders' canvases are vectors, so this sees them.
thread_local bool watching = false;
// Each case in the test below sets this back to zero before it starts watching, so one case's peak
// does not carry into the next.
std::atomic<std::size_t> largest{0};

// Only raises the recorded peak. A failed exchange reloads `seen`, so the loop ends once `largest`
// is at least `n`: with 100 recorded, a request for 50 changes nothing.
void note(std::size_t n) {
  if (!watching) return;
  std::size_t seen = largest.load();
  while (n > seen && !largest.compare_exchange_weak(seen, n)) {
  }
}

}  // namespace

// Every allocation in the program passes through `note` before `malloc`. A zero-byte request gets
// one byte so that a distinct non-null pointer still comes back.
void* operator new(std::size_t n) {
  note(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  note(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// All four deletes free with `free`, matching the `malloc` in both forms of new; the sized forms
// ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Random colour channels with opaque alpha and a fixed seed, so every run encodes the same
// picture; `rgba` ends with 4*w*h bytes, e.g. 16384 for 64 x 64.
rt::Picture noise(int w, int h) {
  rt::Picture p;
  p.width = w;
  p.height = h;
  std::mt19937 gen(11);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) p.rgba.push_back(static_cast<std::uint8_t>(gen()));
    p.rgba.push_back(255);
  }
  return p;
}

TEST(HostilePictures, SmallInputsClaimingHugeCanvasesAreRefusedWithoutTheirMemory) {
  const std::pair<const char*, std::string> cases[] = {
      {"gif", testsupport::huge_gif()}, {"png", testsupport::huge_png()}, {"jpeg", testsupport::huge_jpeg()}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(bytes, info));  // a header that reads well
    EXPECT_EQ(info.width, 10000);
    largest = 0;
    watching = true;
    rt::Picture out;
    const bool decoded = rt::decode_image(bytes, out);
    // Watching stops before the expectations so that the test framework's own allocations are not
    // counted.
    watching = false;
    EXPECT_FALSE(decoded);
    EXPECT_LT(largest.load(), std::size_t{64} << 20);
  }
}

// The fixture's first scan repeated: every repetition makes the decoder pass
// over the whole picture again, with nothing worse than a warning.
std::string with_repeated_first_scan(std::string jpeg, int times) {
  // The first scan runs from the first start-of-scan marker up to the next one. Copies of it are
  // inserted at that next marker, directly after the original.
  const std::size_t first = jpeg.find("\xFF\xDA");
  const std::size_t next = jpeg.find("\xFF\xDA", first + 2);
  const std::string scan = jpeg.substr(first, next - first);
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += scan;
  return jpeg.insert(next, repeated);
}

TEST(HostilePictures, ProgressiveJpegWithEndlessScansIsRefused) {
  const std::string jpeg = testsupport::read_fixture("progressive_16.jpg");
  rt::Picture out;
  ASSERT_TRUE(rt::decode_image(jpeg, out));
  EXPECT_TRUE(rt::decode_image(with_repeated_first_scan(jpeg, 20), out));
  EXPECT_FALSE(rt::decode_image(with_repeated_first_scan(jpeg, 2000), out));
}

TEST(HostilePictures, CutJpegWithAnEndMarkerIsBrokenButStrayBytesAreHarmless) {
  const std::string jpeg = rt::encode_image(noise(64, 64), rt::ImageEncoding::jpeg, 90);
  rt::Picture out;
  // The first half of the file with an end marker appended, so the data looks complete but is cut
  // off.
  EXPECT_FALSE(rt::decode_image(jpeg.substr(0, jpeg.size() / 2) + "\xFF\xD9", out));
  std::string stray = jpeg;
  // Three stray bytes go in just before the final two bytes of the encoded file.
  stray.insert(stray.size() - 2, "\x01\x02\x03");
  EXPECT_TRUE(rt::decode_image(stray, out));
  EXPECT_EQ(out.width, 64);
}

// Low byte first, e.g. 42 gives 0x2A then 0x00; `le32` writes its low half, then its high half.
std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}

// An uncompressed 2 x 2 TIFF with four samples of `bits` bits in `photometric`.
std::string tiff(std::uint16_t photometric, std::uint16_t bits) {
  // The 8-byte header is followed by the four 16-bit sample sizes at offset 8, the pixels at 16,
  // then the directory. With 16 bits, data_size is 2*2*4*16/8 = 32 and the directory sits at 48;
  // with 8 bits, it is 16 and 32.
  const std::uint32_t bits_at = 8, data_at = 16, data_size = 2 * 2 * 4 * bits / 8,
                      ifd_at = data_at + data_size;
  std::string out = "II" + le16(42) + le32(ifd_at);
  for (int i = 0; i < 4; ++i) out += le16(bits);
  out += std::string(data_size, '\x40');
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  } entries[] = {{256, 3, 1, 2},           {257, 3, 1, 2},       {258, 3, 4, bits_at}, {259, 3, 1, 1},
                 {262, 3, 1, photometric}, {273, 4, 1, data_at}, {277, 3, 1, 4},       {278, 3, 1, 2},
                 {279, 4, 1, data_size},   {284, 3, 1, 1}};
  // The entry count comes first, then 12-byte entries, and a zero link ends the chain of
  // directories.
  out += le16(std::size(entries));
  for (const Entry& e : entries) out += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
  return out + le32(0);
}

TEST(HostilePictures, SixteenBitCmykTiffIsLabelledCmyk) {
  const struct {
    std::uint16_t photometric, bits;
    int format;
  } cases[] = {{5, 16, rt::pixel_format::k32bppCMYK}, {5, 8, rt::pixel_format::k32bppCMYK}};
  for (const auto& c : cases) {
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(tiff(c.photometric, c.bits), info)) << c.bits;
    EXPECT_EQ(info.pixel_format, c.format) << c.bits;
  }
}

}  // namespace
