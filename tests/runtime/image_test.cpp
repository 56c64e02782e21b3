#include "runtime/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gif_lib.h>
#include <malloc.h>

#include "runtime/files.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/image_samples.h"
#include "tests/support/jpeg_recipe.h"
#include "tests/support/property.h"
#include "tests/support/test_home.h"

// Under the thread checker the window system's own threads would allocate
// through the replacements below, and it would report every block they hand
// from thread to thread; there the largest allocation goes unwatched.
#ifndef __SANITIZE_THREAD__
#define WATCH_ALLOCATIONS
#endif

namespace {

// The largest single allocation made through operator new on the watching
// thread; the decoders' canvases are vectors, so this sees them.
thread_local bool watching = false;
std::atomic<std::size_t> largest{0};

#ifdef WATCH_ALLOCATIONS
// The bytes held at once by the watching thread's blocks taken while it
// watched: the canvas and whatever a decoder keeps beside it.
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

void note(std::size_t n) {
  if (!watching) return;
  std::size_t seen = largest.load();
  while (n > seen && !largest.compare_exchange_weak(seen, n)) {
  }
}
void* taken(void* p) {
  if (watching && p) {
    live += static_cast<std::int64_t>(malloc_usable_size(p));
    peak = std::max(peak, live);
  }
  return p;
}
void give_back(void* p) {
  if (watching && p) live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
#endif

}  // namespace

#ifdef WATCH_ALLOCATIONS
void* operator new(std::size_t n) {
  note(n);
  if (void* p = taken(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  note(n);
  if (void* p = taken(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}
// The no-throw forms too: the standard library's temporary buffers (stable
// sort) come from them and go back through the sized delete below, so a
// replacement that left them to the runtime would free what it did not allocate.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  note(n);
  return taken(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  note(n);
  return taken(std::malloc(n ? n : 1));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete(void* p) noexcept { give_back(p); }
void operator delete[](void* p) noexcept { give_back(p); }
void operator delete(void* p, std::size_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p); }
#endif

namespace {

rt::Picture four_colours() {
  // Top row red, green; bottom row blue, white.
  rt::Picture p;
  p.width = 2;
  p.height = 2;
  p.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  return p;
}

struct LosslessCase {
  rt::ImageEncoding encoding;
  rt::ImageCodec codec;
  int pixel_format;
};

class LosslessRoundTrip : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, DecodesTheExactPixelsItEncoded) {
  const rt::Picture in = four_colours();
  const std::string file = rt::encode_image(in, GetParam().encoding);
  ASSERT_FALSE(file.empty());
  rt::ImageInfo info;
  ASSERT_TRUE(rt::read_image_info(file, info));
  EXPECT_EQ(info.codec, GetParam().codec);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(info.pixel_format, GetParam().pixel_format);
  rt::Picture out;
  ASSERT_TRUE(rt::decode_image(file, out));
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.rgba, in.rgba);
  EXPECT_FALSE(out.has_alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessRoundTrip,
    testing::Values(LosslessCase{rt::ImageEncoding::bmp, rt::ImageCodec::bmp, rt::pixel_format::k24bppRGB},
                    LosslessCase{rt::ImageEncoding::png, rt::ImageCodec::png, rt::pixel_format::k24bppRGB},
                    LosslessCase{rt::ImageEncoding::tiff, rt::ImageCodec::tiff, rt::pixel_format::k24bppRGB},
                    LosslessCase{rt::ImageEncoding::gif, rt::ImageCodec::gif,
                                 rt::pixel_format::k8bppIndexed}));

TEST(Image, BmpIsBottomUp24BitWithTransparencyOverWhite) {
  rt::Picture p = four_colours();
  p.rgba[3] = 0;  // top-left red fully transparent
  p.has_alpha = true;
  const std::string bmp = rt::encode_image(p, rt::ImageEncoding::bmp);
  ASSERT_EQ(bmp.size(), 54u + 2 * 8);
  EXPECT_EQ(bmp[28], 24);
  // Stored row 0 is the bottom row: blue, white.
  EXPECT_EQ(bmp.substr(54, 6), std::string("\xFF\0\0\xFF\xFF\xFF", 6));
  // Stored row 1 starts with the transparent pixel, now white.
  EXPECT_EQ(bmp.substr(62, 3), "\xFF\xFF\xFF");
}

TEST(Image, PngAndTiffKeepAlpha) {
  rt::Picture p = four_colours();
  p.rgba[3] = 0;
  p.rgba[7] = 128;
  p.has_alpha = true;
  for (auto enc : {rt::ImageEncoding::png, rt::ImageEncoding::tiff}) {
    rt::Picture out;
    ASSERT_TRUE(rt::decode_image(rt::encode_image(p, enc), out));
    EXPECT_TRUE(out.has_alpha);
    EXPECT_EQ(out.rgba[3], 0);
    EXPECT_EQ(out.rgba[7], 128);
    EXPECT_NEAR(out.rgba[5], 255, 2);  // green of the half-transparent pixel
  }
}

TEST(Image, JpegDecodesCloseToWhatWasEncoded) {
  rt::Picture p;
  p.width = 16;
  p.height = 16;
  for (int i = 0; i < 256; ++i) p.rgba.insert(p.rgba.end(), {200, 40, 90, 255});
  const std::string jpeg = rt::encode_image(p, rt::ImageEncoding::jpeg, 95);
  rt::ImageInfo info;
  ASSERT_TRUE(rt::read_image_info(jpeg, info));
  EXPECT_EQ(info.pixel_format, rt::pixel_format::k24bppRGB);
  rt::Picture out;
  ASSERT_TRUE(rt::decode_image(jpeg, out));
  ASSERT_EQ(out.width, 16);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.rgba[c], p.rgba[c], 3);
  EXPECT_EQ(out.rgba[3], 255);
}

TEST(Image, JpegQualityChangesSize) {
  const rt::Picture p = samples::noise(64, 64);
  const auto high = rt::encode_image(p, rt::ImageEncoding::jpeg, 95).size();
  const auto mid = rt::encode_image(p, rt::ImageEncoding::jpeg, 60).size();
  const auto low = rt::encode_image(p, rt::ImageEncoding::jpeg, 10).size();
  EXPECT_GT(high, mid);
  EXPECT_GT(mid, low);
}

TEST(Image, CmykAndGreyJpegs) {
  struct Case {
    const char* file;
    int format;
    std::uint8_t r, g, b;
  };
  for (const Case& c : {Case{"cmyk_adobe_red.jpg", rt::pixel_format::k32bppCMYK, 255, 0, 0},
                        Case{"cmyk_plain_red.jpg", rt::pixel_format::k32bppCMYK, 255, 0, 0},
                        Case{"grey_128.jpg", rt::pixel_format::k8bppIndexed, 128, 128, 128}}) {
    SCOPED_TRACE(c.file);
    const std::string bytes = testsupport::read_fixture(c.file);
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(bytes, info));
    EXPECT_EQ(info.pixel_format, c.format);
    rt::Picture out;
    ASSERT_TRUE(rt::decode_image(bytes, out));
    EXPECT_NEAR(out.rgba[0], c.r, 2);
    EXPECT_NEAR(out.rgba[1], c.g, 2);
    EXPECT_NEAR(out.rgba[2], c.b, 2);
  }
}

TEST(Image, GifWithManyColoursIsQuantised) {
  const rt::Picture p = samples::noise(32, 32);
  const std::string gif = rt::encode_image(p, rt::ImageEncoding::gif);
  rt::Picture out;
  ASSERT_TRUE(rt::decode_image(gif, out));
  EXPECT_EQ(out.width, 32);
  EXPECT_EQ(out.height, 32);
}

TEST(Image, LongestDelayFrame) {
  EXPECT_EQ(rt::choose_longest_delay_frame({10, 50, 50, 20}), 1u);
  EXPECT_EQ(rt::choose_longest_delay_frame({0, 0}), 0u);
  EXPECT_EQ(rt::choose_longest_delay_frame({}), 0u);
}

TEST(Image, RefusesBrokenInput) {
  const rt::Picture p = samples::noise(40, 30);
  std::vector<std::pair<std::string, std::string>> cases;
  for (auto enc : {rt::ImageEncoding::jpeg, rt::ImageEncoding::png, rt::ImageEncoding::gif,
                   rt::ImageEncoding::tiff, rt::ImageEncoding::bmp}) {
    const std::string file = rt::encode_image(p, enc);
    cases.emplace_back("truncated " + std::to_string(static_cast<int>(enc)), file.substr(0, file.size() / 2));
  }
  std::string bmp = rt::encode_image(p, rt::ImageEncoding::bmp);
  std::string huge = bmp;
  huge[18] = '\xFF', huge[19] = '\xFF', huge[20] = '\x00';  // 65535 x 30
  huge[22] = '\xFF', huge[23] = '\xFF', huge[24] = '\x00';  // 65535 x 65535
  cases.emplace_back("huge bmp", huge);
  std::string negative_width = bmp;
  negative_width[21] = '\xFF';
  cases.emplace_back("negative width bmp", negative_width);
  std::string png = rt::encode_image(p, rt::ImageEncoding::png);
  png[16] = '\x7F';  // IHDR width far beyond the limit (the CRC no longer matches either)
  cases.emplace_back("huge png", png);
  cases.emplace_back("unknown", "hello world");
  cases.emplace_back("too big", std::string(rt::kMaxImageInputBytes + 1, '\xFF').replace(0, 2, "\xFF\xD8"));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    rt::Picture out;
    EXPECT_FALSE(rt::decode_image(bytes, out));
    EXPECT_TRUE(out.empty());
  }
}

TEST(Image, EncodeOfEmptyPictureIsEmpty) {
  EXPECT_TRUE(rt::encode_image(rt::Picture{}, rt::ImageEncoding::png).empty());
}

// Pictures made to hurt: small files that claim huge canvases, endless
// progressive scans, cut-off data dressed up as complete.

TEST(HostilePictures, SmallInputsClaimingHugeCanvasesAreRefusedWithoutTheirMemory) {
  const struct {
    const char* name;
    std::string bytes;
    int width;  // what the header claims
  } cases[] = {
      {"gif", testsupport::huge_gif(), 10000},
      {"png", testsupport::huge_png(), 10000},
      {"jpeg", testsupport::huge_jpeg(), 10000},
      // Padding fills no pixel: only frame data, IDAT and entropy-coded bytes count.
      {"gif with a comment", testsupport::padded_gif(), 10000},
      {"png with a text chunk", testsupport::padded_png(), 10000},
      {"jpeg with comment segments", testsupport::padded_jpeg(), 10000},
      {"tiff with a deflate strip of zeros", testsupport::huge_deflate_tiff(), 10000},
      // Padding inside the counted data: only what truly decodes counts.
      {"gif padded after its end code", testsupport::gif_padded_after_end_code(), 10000},
      {"gif of scattered one-pixel frames", testsupport::gif_of_scattered_frames(), 10000},
      {"png with junk after its stream", testsupport::png_junk_after_stream(), 10000},
      {"png of empty stored blocks", testsupport::png_of_empty_stored_blocks(), 10000},
      {"png of junk chunks", testsupport::png_of_junk_chunks(), 10000},
      {"jpeg scan padded with restart markers", testsupport::jpeg_scan_padded_with_restarts(), 10000},
      {"tiff deflate strip padded after its end", testsupport::tiff_deflate_strip_padded(), 10000},
      {"uncompressed tiff cut in its strip", testsupport::cut_tiff(), 64},
      // 410 passes over 16 million pixels, stopped before the first.
      {"progressive scan bomb", testsupport::scan_bomb(400, 4000), 4000},
      // Compressed bytes that cannot hold what they claim: each coding gives
      // at most so much a byte, and a stream shared by strips counts once.
      {"arithmetic jpeg cut to 4 KB", testsupport::cut_arithmetic_jpeg(4096, 10000), 10000},
      {"arithmetic jpeg cut in half", testsupport::cut_arithmetic_jpeg(30000, 0), 256},
      {"tiff of packbits strips", testsupport::packbits_strips_claiming_huge(), 10000},
      {"tiff of lzw strips", testsupport::lzw_strips_claiming_huge(), 10000},
      {"tiff of lzw strips in the old bit order", testsupport::old_lzw_strips_claiming_huge(), 10000},
      {"tiff of packbits tiles", testsupport::packbits_tiles_claiming_huge(), 10000},
      {"tiff of deflate strips sharing one stream", testsupport::deflate_strips_sharing_one_stream(), 10000},
      // Honest, but its scans would keep every block's coefficients
      // (600 MB) beside a 400 MB canvas.
      {"progressive jpeg of 10000 x 10000", testsupport::progressive_flat_jpeg(10000), 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(c.bytes, info));  // a header that reads well
    EXPECT_EQ(info.width, c.width);
    largest = 0;
    watching = true;
    rt::Picture out;
    const bool decoded = rt::decode_image(c.bytes, out).ok();
    watching = false;
    EXPECT_FALSE(decoded);
#ifdef WATCH_ALLOCATIONS
    // Refused before the canvas: nothing near its size is taken.
    EXPECT_LT(largest.load(), std::size_t{4} << 20);
#endif
  }
}

// Every decode path keeps one rule: data that is cut or broken is damage,
// never a picture with a grey or noisy rest, and an honest picture whose
// decode would cost more than the largest canvas (a strip or tile decoded
// whole beside it) is refused with that cost, both before the canvas.
TEST(HostilePictures, EveryDecodePathRefusesDamageAndCostBeforeTheCanvas) {
  using P = rt::DecodeProblem;
  const std::string noise_jpeg = rt::encode_image(samples::noise(256, 256), rt::ImageEncoding::jpeg, 90);
  // Cut to its headers and a few bytes of data, as the strips of a 74 KB
  // file claiming 10000 x 10000 pixels are.
  const std::string header_strip = testsupport::grey_jpeg(10000, 16, true).substr(0, 400);
  const std::string cut_strip = testsupport::grey_jpeg(10000, 16, true).substr(0, 2000);
  const struct {
    const char* name;
    std::string bytes;
    P problem;
  } cases[] = {
      // A JPEG strip cut short: libtiff fills the rest and only warns.
      {"jpeg tiff, its one strip cut", testsupport::jpeg_tiff(1, 0, false), P::damaged},
      {"jpeg tiff, its one strip cut and closed", testsupport::jpeg_tiff(1, 0, true), P::damaged},
      {"jpeg tiff, one of eight strips cut", testsupport::jpeg_tiff(8, 5, false), P::damaged},
      {"jpeg tiff, one of eight strips cut and closed", testsupport::jpeg_tiff(8, 5, true), P::damaged},
      {"jpeg tiff, its strip smaller than the strip",
       testsupport::grey_tiff_of(64, 64, 7, 64, 0, {testsupport::grey_jpeg(64, 32, true)}, {0}), P::damaged},
      // Small files claiming 10000 x 10000: JPEG strips hold no more than a JPEG file.
      {"jpeg tiff of 10000 x 10000, one cut strip",
       testsupport::grey_tiff_of(10000, 10000, 7, 10000, 0, {cut_strip}, {0}), P::damaged},
      {"jpeg tiff of 10000 x 10000, 625 cut strips",
       testsupport::grey_tiff_of_alike(10000, 10000, 7, 16, 0, 625, header_strip), P::damaged},
      // Later scans cut off: the first scan's blocks are no picture.
      {"progressive arithmetic jpeg cut after scan 2's header",
       testsupport::cut_after_scan_header(testsupport::to_arithmetic(noise_jpeg, true), 2), P::damaged},
      {"progressive arithmetic jpeg cut after scan 5's header",
       testsupport::cut_after_scan_header(testsupport::to_arithmetic(noise_jpeg, true), 5), P::damaged},
      // Honest, each in one strip or tile of 100 MB beside a 400 MB canvas.
      {"deflate tiff in one strip", testsupport::one_strip_tiff(8), P::too_costly},
      {"deflate tiff in one tile", testsupport::one_strip_tiff(8, true), P::too_costly},
      {"lzw tiff in one strip", testsupport::one_strip_tiff(5), P::too_costly},
      {"packbits tiff in one strip", testsupport::one_strip_tiff(32773), P::too_costly},
      {"jpeg tiff in one strip", testsupport::one_strip_tiff(7), P::too_costly},
      {"progressive jpeg of 10000 x 10000", testsupport::progressive_flat_jpeg(10000), P::too_costly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(c.bytes, info));
    largest = 0;
    watching = true;
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(c.bytes, out).failure;
    const bool decoded = why.problem == rt::DecodeProblem::none;
    watching = false;
    EXPECT_FALSE(decoded);
    EXPECT_EQ(why.problem, c.problem);
    EXPECT_EQ(why.width, info.width);
    if (c.problem == P::too_costly) {
      // The rule's own answer: the canvas and what is kept beside it.
      EXPECT_GT(why.cost_bytes, rt::kMaxDecodeBytes);
      EXPECT_EQ(rt::decode_failure_text(why), "图片太大（10000×10000），未解码");
    }
#ifdef WATCH_ALLOCATIONS
    EXPECT_LT(largest.load(), std::size_t{4} << 20);
#endif
  }
}

// A failure is logged once per picture, however often it is decoded, and
// every kind of failure is logged.
TEST(HostilePictures, EachFailedPictureIsLoggedOnce) {
  rt::start_program_log("larkspan");
  const std::string cut = testsupport::jpeg_tiff(1, 0, false);
  const std::string costly = testsupport::progressive_flat_jpeg(10000);
  rt::Picture out;
  for (int i = 0; i < 12; ++i) {
    EXPECT_FALSE(rt::decode_image(cut, out));
    EXPECT_FALSE(rt::decode_image(costly, out));
    EXPECT_FALSE(rt::decode_image("<html>login</html>", out));
  }
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("图片已损坏，未解码：64x64 TIFF"), 1u) << log;
  EXPECT_EQ(count("图片太大，未解码：10000x10000 渐进式 JPEG"), 1u) << log;
  EXPECT_EQ(count("不是可用的图片，未解码"), 1u) << log;
}

// What each of those refusals must let through: honest pictures of the same
// codings, decoded to their pixels.
TEST(HostilePictures, HonestPicturesOfTheBoundedCodingsDecodeRight) {
  std::string grey;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) grey += static_cast<char>(x * 4);
  std::string tile;  // 16 x 16 of one grey
  for (int i = 0; i < 16 * 16; ++i) tile += '\x50';
  const rt::Picture noise = samples::noise(64, 64);
  const std::string noise_jpeg = rt::encode_image(noise, rt::ImageEncoding::jpeg, 90);
  rt::Picture huffman;
  ASSERT_TRUE(rt::decode_image(noise_jpeg, huffman));
  const std::string noise_arithmetic = testsupport::to_arithmetic(noise_jpeg);
  ASSERT_NE(noise_arithmetic.find("\xFF\xC9"), std::string::npos);
  std::vector<std::string> strips;
  for (int s = 0; s < 8; ++s)
    strips.push_back(testsupport::packbits_literal(grey.substr(s * 8 * 64, 8 * 64)));
  const struct {
    const char* name;
    std::string bytes;
    int width;
    std::size_t at;  // a byte of the decoded picture and its value
    std::uint8_t value;
  } cases[] = {
      {"arithmetic jpeg", noise_arithmetic, 64, 4 * 64 * 40 + 4 * 33 + 1,
       huffman.rgba[4 * 64 * 40 + 4 * 33 + 1]},
      // Its data ends at the top: the encoder leaves out the codes of a
      // flat picture's rest, and the decoder supplies them.
      {"arithmetic jpeg of one colour",
       testsupport::to_arithmetic(
           rt::encode_image(samples::solid(256, 256, 0xFFFFFFFF), rt::ImageEncoding::jpeg)),
       256, 4 * (256 * 200 + 100), 255},
      {"progressive jpeg", testsupport::progressive_flat_jpeg(512), 512, 4 * 512 * 300 + 2, 128},
      {"tiff of packbits strips",
       testsupport::grey_tiff_of(64, 64, 32773, 8, 0, strips, {0, 1, 2, 3, 4, 5, 6, 7}), 64,
       4 * (64 * 50 + 10), 40},
      {"tiff of packbits runs",
       testsupport::grey_tiff_of_alike(64, 64, 32773, 64, 0, 1, testsupport::packbits_runs(32, '\x30')), 64,
       4 * (64 * 63 + 63), 0x30},
      {"tiff of packbits tiles",
       testsupport::grey_tiff_of_alike(64, 64, 32773, 0, 16, 16, testsupport::packbits_literal(tile)), 64,
       4 * (64 * 50 + 10), 0x50},
      {"tiff of lzw literals",
       testsupport::grey_tiff_of_alike(64, 64, 5, 64, 0, 1, testsupport::lzw_of_literals(64 * 64, 0x60)), 64,
       4 * (64 * 20 + 7), 0x60},
      {"tiff of lzw literals in the old bit order",
       testsupport::grey_tiff_of_alike(64, 64, 5, 64, 0, 1, testsupport::old_lzw_of_literals(64 * 64, 0x60)),
       64, 4 * (64 * 20 + 7), 0x60},
      {"tiff of lzw strings", rt::encode_image(noise, rt::ImageEncoding::tiff), 64, 4 * (64 * 9 + 9) + 2,
       noise.rgba[4 * (64 * 9 + 9) + 2]},
      {"tiff of one jpeg strip",
       testsupport::grey_tiff_of(64, 64, 7, 64, 0, {testsupport::grey_jpeg(64, 64, false)}, {0}), 64,
       4 * (64 * 50 + 10), 0x70},
      {"tiff of eight jpeg strips", testsupport::jpeg_tiff(8, 8, false), 64, 3, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Picture out;
    ASSERT_TRUE(rt::decode_image(c.bytes, out));
    EXPECT_EQ(out.width, c.width);
    ASSERT_LT(c.at, out.rgba.size());
    EXPECT_EQ(out.rgba[c.at], c.value);
  }
  // Arithmetic coding re-codes the same coefficients: the very same pixels,
  // in one scan or in progressive scans.
  rt::Picture arithmetic;
  ASSERT_TRUE(rt::decode_image(noise_arithmetic, arithmetic));
  EXPECT_EQ(arithmetic.rgba, huffman.rgba);
  ASSERT_TRUE(rt::decode_image(testsupport::to_arithmetic(noise_jpeg, true), arithmetic));
  EXPECT_EQ(arithmetic.rgba, huffman.rgba);
}

// The fixture's first scan repeated: every repetition makes the decoder pass
// over the whole picture again, with nothing worse than a warning.
std::string with_repeated_first_scan(std::string jpeg, int times) {
  const std::size_t first = jpeg.find("\xFF\xDA");
  const std::size_t next = jpeg.find("\xFF\xDA", first + 2);
  const std::string scan = jpeg.substr(first, next - first);
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += scan;
  return jpeg.insert(next, repeated);
}

// An honest picture refused for its cost is no damage a seller could see,
// so the log says why it was not decoded.
TEST(HostilePictures, LargeProgressiveJpegIsRefusedWithItsCostInTheLog) {
  rt::start_program_log("larkspan");
  rt::Picture out;
  EXPECT_FALSE(rt::decode_image(testsupport::progressive_flat_jpeg(10000), out));
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  EXPECT_NE(log.find("图片太大，未解码：10000x10000 渐进式 JPEG"), std::string::npos) << log;
}

TEST(HostilePictures, ProgressiveJpegWithEndlessScansIsRefused) {
  const std::string jpeg = testsupport::read_fixture("progressive_16.jpg");
  rt::Picture out;
  ASSERT_TRUE(rt::decode_image(jpeg, out));
  EXPECT_TRUE(rt::decode_image(with_repeated_first_scan(jpeg, 20), out));
  EXPECT_FALSE(rt::decode_image(with_repeated_first_scan(jpeg, 2000), out));
}

// Damage a stream's checksum shows is a broken picture, not one with a band
// of wrong pixels.
TEST(HostilePictures, DamagedDeflateTiffIsRefused) {
  rt::Picture out;
  ASSERT_TRUE(rt::decode_image(testsupport::deflate_tiff(false), out));
  EXPECT_EQ(out.width, 64);
  EXPECT_EQ(out.rgba[4 * 10], 40);
  EXPECT_FALSE(rt::decode_image(testsupport::deflate_tiff(true), out));
}

TEST(HostilePictures, CutJpegWithAnEndMarkerIsBrokenButStrayBytesAreHarmless) {
  const std::string jpeg = rt::encode_image(samples::noise(64, 64), rt::ImageEncoding::jpeg, 90);
  rt::Picture out;
  EXPECT_FALSE(rt::decode_image(jpeg.substr(0, jpeg.size() / 2) + "\xFF\xD9", out));
  std::string stray = jpeg;
  stray.insert(stray.size() - 2, "\x01\x02\x03");
  EXPECT_TRUE(rt::decode_image(stray, out));
  EXPECT_EQ(out.width, 64);
}

std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}

// An uncompressed 2 x 2 TIFF with four samples of `bits` bits in `photometric`.
std::string tiff(std::uint16_t photometric, std::uint16_t bits) {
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

// A whole TIFF in a coding or a sample layout no decoder here reads is told
// as a format not supported, never as damage: the seller's picture is fine.
TEST(HostilePictures, TiffInACodingNotDecodedIsUnsupportedNotDamaged) {
  const std::string grey(64 * 64, '\x40');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"zstd", testsupport::grey_tiff_of(64, 64, 50000, 64, 0, {grey}, {0})},
      {"lzma", testsupport::grey_tiff_of(64, 64, 34925, 64, 0, {grey}, {0})},
      {"webp", testsupport::grey_tiff_of(64, 64, 50001, 64, 0, {grey}, {0})},
      {"16-bit cmyk", tiff(5, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(c.bytes, info));
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(c.bytes, out).failure;
    EXPECT_EQ(why.problem, rt::DecodeProblem::unsupported);
    EXPECT_EQ(why.width, info.width);
    EXPECT_EQ(rt::decode_failure_text(why), "不支持的图片格式，未解码");
  }
  // The same layout in 8 bits is decoded.
  rt::Picture out;
  EXPECT_TRUE(rt::decode_image(tiff(5, 8), out));
}

// A decode's failure comes back with its own result: decodes running at the
// same time on other threads, each failing its own way (or not at all),
// never tell theirs for another's.
TEST(HostilePictures, DecodesAtOnceEachTellTheirOwnFailure) {
  using P = rt::DecodeProblem;
  const struct {
    const char* name;
    std::string bytes;
    P problem;
  } cases[] = {
      {"too costly", testsupport::progressive_flat_jpeg(10000), P::too_costly},
      {"unsupported", tiff(5, 16), P::unsupported},
      {"damaged", testsupport::jpeg_tiff(1, 0, false), P::damaged},
      {"no picture", "<html>login</html>", P::unreadable},
      {"whole", tiff(5, 8), P::none},
  };
  constexpr int kRounds = 40;
  std::atomic<int> ready{0};
  std::array<int, std::size(cases)> wrong{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      // All start together, so that their decodes overlap.
      ++ready;
      while (ready.load() < static_cast<int>(std::size(cases))) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        rt::Picture out;
        if (rt::decode_image(cases[i].bytes, out).failure.problem != cases[i].problem) ++wrong[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wrong[i], 0) << cases[i].name;
}

// A JPEG with `junk` before its first scan's marker: bytes libjpeg skips
// with a warning, as some writers leave them.
std::string with_junk_before_scan(std::string jpeg, const std::string& junk) {
  jpeg.insert(jpeg.find("\xFF\xDA"), junk);
  return jpeg;
}

// A grey 64 x 64 TIFF of one JPEG strip.
std::string tiff_of_jpeg_strip(const std::string& strip) {
  return testsupport::grey_tiff_of(64, 64, 7, 64, 0, {strip}, {0});
}

// Harmless stray bytes come first in a strip and its data is cut after
// them: the cut is damage all the same, in a JPEG file and in a JPEG strip
// alike. libjpeg passes on only the first warning of a picture, so a
// decoder that waits for the damage warning must not let an earlier
// harmless one hide it.
TEST(HostilePictures, CutJpegBehindStrayBytesIsDamageInEveryJpegPath) {
  using P = rt::DecodeProblem;
  const std::string strip = testsupport::grey_jpeg(64, 64, true);
  const std::string stray = with_junk_before_scan(strip, std::string("\x00\x00\x00", 3));
  const std::string cut = stray.substr(0, stray.size() / 2);
  const struct {
    const char* name;
    std::string bytes;
    P problem;
  } cases[] = {
      {"jpeg file, stray bytes, whole", stray, P::none},
      {"jpeg file, stray bytes, cut", cut, P::damaged},
      {"jpeg file, stray bytes, cut and closed", cut + "\xFF\xD9", P::damaged},
      {"jpeg tiff, stray bytes, whole", tiff_of_jpeg_strip(stray), P::none},
      {"jpeg tiff, stray bytes, cut", tiff_of_jpeg_strip(cut), P::damaged},
      {"jpeg tiff, stray bytes, cut and closed", tiff_of_jpeg_strip(cut + "\xFF\xD9"), P::damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(c.bytes, out).failure;
    const bool decoded = why.problem == rt::DecodeProblem::none;
    EXPECT_EQ(decoded, c.problem == P::none);
    EXPECT_EQ(why.problem, c.problem);
    if (decoded) {
      EXPECT_EQ(out.width, 64);
    }
  }
}

using testsupport::encoded_jpeg;
using testsupport::JpegRecipe;
using testsupport::scan_of;

// A JPEG of three components coded in `scans` given as (component or -1
// for all, first coefficient, last coefficient, point transform); with no
// scans, in libjpeg's own script: its standard progression when
// `progressive`, else one scan.
std::string multi_scan_jpeg(const rt::Picture& picture, const std::vector<std::array<int, 4>>& scans,
                            bool arithmetic, bool grey = false, int quality = 90, bool progressive = false) {
  JpegRecipe recipe;
  recipe.grey = grey, recipe.quality = quality, recipe.arithmetic = arithmetic,
  recipe.progressive = progressive;
  for (const auto& s : scans)
    recipe.scans.push_back(scan_of(s[0] < 0 ? std::vector{0, 1, 2} : std::vector{s[0]}, s[1], s[2], 0, s[3]));
  return encoded_jpeg(picture, recipe);
}

// The JPEG ended, with an end marker, just before its scan `scan`
// (1-based): the scans before it whole, that one and the rest gone.
std::string cut_before_scan(const std::string& jpeg, int scan) {
  std::size_t at = 0;
  for (int i = 0; i < scan; ++i) at = jpeg.find("\xFF\xDA", i ? at + 2 : 0);
  if (at == std::string::npos) return {};
  return jpeg.substr(0, at) + "\xFF\xD9";
}

// Scans cut off whole, at the boundary between two scans, and the file
// closed: the scans that came are no picture, whether they were cut after a
// scan's header or before it, whatever the coding. A sequential picture
// whose colour components never came decodes grey; a progressive one whose
// refining scans never came decodes as blocks. A flat colour whose colour
// components never came decodes as a flat grey, as flat as the picture a
// whole file of flat colour gives but not that picture.
TEST(HostilePictures, JpegWhoseLaterScansAreCutOffWholeIsDamaged) {
  const rt::Picture noise = samples::noise(256, 256);
  const rt::Picture red = samples::solid(66, 2, 0xC03020FF);
  // One scan for each component, in turn, coded in full.
  const std::vector<std::array<int, 4>> by_component = {{0, 0, 63, 0}, {1, 0, 63, 0}, {2, 0, 63, 0}};
  // The DC of every component, then each component's AC in a scan of its own.
  const std::vector<std::array<int, 4>> dc_then_ac = {
      {-1, 0, 0, 0}, {0, 1, 63, 0}, {1, 1, 63, 0}, {2, 1, 63, 0}};
  // Each component's DC in a scan of its own, then its AC.
  const std::vector<std::array<int, 4>> dc_by_component = {{0, 0, 0, 0},  {1, 0, 0, 0},  {2, 0, 0, 0},
                                                           {0, 1, 63, 0}, {1, 1, 63, 0}, {2, 1, 63, 0}};
  const std::string noise_jpeg = rt::encode_image(noise, rt::ImageEncoding::jpeg, 90);
  JpegRecipe luma_then_colour;  // the shape a generated case found read whole
  luma_then_colour.quality = 1;
  luma_then_colour.scans = {scan_of({0}, 0, 63, 0, 0), scan_of({1, 2}, 0, 63, 0, 0)};
  const struct {
    const char* name;
    std::string whole;
    int cut_before;  // the scan the file ends before
  } cases[] = {
      {"sequential huffman, one scan a component", multi_scan_jpeg(noise, by_component, false), 2},
      {"sequential arithmetic, one scan a component", multi_scan_jpeg(noise, by_component, true), 2},
      {"progressive huffman", multi_scan_jpeg(noise, dc_then_ac, false), 2},
      {"progressive arithmetic", multi_scan_jpeg(noise, dc_then_ac, true), 2},
      {"progressive arithmetic, half its scans", testsupport::to_arithmetic(noise_jpeg, true), 5},
      {"flat colour, 66 x 2 at quality 1, luma then colour", encoded_jpeg(red, luma_then_colour), 2},
      {"flat colour, sequential huffman, one scan a component", multi_scan_jpeg(red, by_component, false), 3},
      {"flat colour, sequential arithmetic, one scan a component", multi_scan_jpeg(red, by_component, true),
       2},
      {"flat colour, progressive huffman, each DC alone", multi_scan_jpeg(red, dc_by_component, false), 2},
      {"flat colour, progressive arithmetic, each DC alone", multi_scan_jpeg(red, dc_by_component, true), 3},
  };
  // The same in a JPEG-compressed TIFF: a grey strip of a DC scan and an AC scan.
  const rt::Picture grey_noise = samples::noise(64, 64);
  const std::string grey_progressive =
      multi_scan_jpeg(grey_noise, {{0, 0, 0, 0}, {0, 1, 63, 0}}, false, true);
  {
    SCOPED_TRACE("jpeg tiff, its progressive strip cut before its AC scan");
    rt::Picture out;
    ASSERT_TRUE(rt::decode_image(tiff_of_jpeg_strip(grey_progressive), out));
    const rt::DecodeFailure why =
        rt::decode_image(tiff_of_jpeg_strip(cut_before_scan(grey_progressive, 2)), out).failure;
    EXPECT_EQ(why.problem, rt::DecodeProblem::damaged);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Picture out;
    ASSERT_TRUE(rt::decode_image(c.whole, out));  // whole, it is a picture
    const std::string cut = cut_before_scan(c.whole, c.cut_before);
    ASSERT_FALSE(cut.empty());
    const rt::DecodeFailure why = rt::decode_image(cut, out).failure;
    EXPECT_EQ(why.problem, rt::DecodeProblem::damaged);
  }
}

// A photo-like picture: smooth gradients and soft waves in every channel,
// what an arithmetic coder codes in few bytes and ends its scans early on.
rt::Picture smooth_photo(int width, int height) {
  rt::Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      p.rgba.push_back(static_cast<std::uint8_t>(90 + 60 * std::sin(x / 41.0) + 30 * y / height));
      p.rgba.push_back(static_cast<std::uint8_t>(120 + 50 * std::cos(y / 37.0) * std::sin(x / 53.0)));
      p.rgba.push_back(static_cast<std::uint8_t>(60 + 150 * (x + y) / (width + height)));
      p.rgba.push_back(255);
    }
  return p;
}

// The arithmetic coder leaves out the zero bytes that end a scan's data, and
// the decoder supplies them: a refinement scan of a smooth photo ends early
// that way, its rows past the data no flat colour. Such pictures, as
// libjpeg's own encoder writes them, decode; a picture cut and closed with
// an end marker stays refused.
TEST(HostilePictures, HonestArithmeticJpegsDecodeWhileCutOnesStayRefused) {
  for (const int quality : {50, 60, 75}) {
    for (const bool progressive : {true, false}) {
      for (const auto& [width, height] : {std::pair{320, 240}, std::pair{512, 384}}) {
        SCOPED_TRACE(std::to_string(quality) + (progressive ? " progressive " : " sequential ") +
                     std::to_string(width));
        const rt::Picture photo = smooth_photo(width, height);
        const std::string jpeg = multi_scan_jpeg(photo, {}, true, false, quality, progressive);
        rt::Picture out;
        const rt::DecodeFailure why = rt::decode_image(jpeg, out).failure;
        ASSERT_EQ(why.problem, rt::DecodeProblem::none) << rt::decode_failure_text(why);
        const std::size_t at = 4 * (static_cast<std::size_t>(width) * (height - 3) + width / 2);
        EXPECT_NEAR(out.rgba[at], photo.rgba[at], 12);
      }
    }
  }
  const std::string noise_jpeg = rt::encode_image(samples::noise(64, 64), rt::ImageEncoding::jpeg, 90);
  const struct {
    const char* name;
    std::string bytes;
  } cut[] = {
      {"arithmetic jpeg cut in half", testsupport::cut_arithmetic_jpeg(30000, 0)},
      {"progressive arithmetic jpeg cut after scan 2's header",
       testsupport::cut_after_scan_header(testsupport::to_arithmetic(noise_jpeg, true), 2)},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.name);
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(c.bytes, out).failure;
    EXPECT_EQ(why.problem, rt::DecodeProblem::damaged);
  }
}

// What a band of a picture holds. `checks` and `steps` are texture whose
// blocks share one mean, or means one step apart: the first DC scan, at
// point transform 1, codes them as one flat colour, so an arithmetic coder
// ends that scan's data early and only later scans add their detail.
// `busy` is a drawn test pattern: rings, stripes and lines of two colours.
enum class Band { flat, across, down, noise, grey_noise, checks, steps, faint, busy, count };

// Whether the pixel at `x`, `y` of a `width` x `height` test pattern is
// drawn: rings about the middle, stripes across them, a frame and two
// diagonals, detail in every block.
bool busy_pattern_on(int x, int y, int width, int height) {
  const int dx = 2 * x - width, dy = 2 * y - height;
  const int ring =
      static_cast<int>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy)) / 7;
  const bool frame = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
  const bool diagonal = std::abs(x * height - y * width) < 2 * std::max(width, height) ||
                        std::abs((width - 1 - x) * height - y * width) < 2 * std::max(width, height);
  return frame || diagonal || (ring % 2 == 0) != ((x / 5 + y / 3) % 2 == 0);
}

// A `width` x `height` picture of horizontal bands, the k-th of `bands`
// from the row after the (k-1)-th, its colours drawn from `gen`.
rt::Picture banded_picture(int width, int height, const std::vector<std::pair<Band, int>>& bands,
                           std::mt19937& gen) {
  rt::Picture p;
  p.width = width, p.height = height;
  p.rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
  const auto colour = [&] {
    const int grey = static_cast<int>(gen() % 256);
    return gen() % 2 ? std::array{grey, grey, grey}
                     : std::array{static_cast<int>(gen() % 256), static_cast<int>(gen() % 256),
                                  static_cast<int>(gen() % 256)};
  };
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const int top = bands[k].second, bottom = k + 1 < bands.size() ? bands[k + 1].second : height;
    const std::array<int, 3> a = colour(), b = colour();
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < width; ++x) {
        const int noise = static_cast<int>(gen() % 256), faint = static_cast<int>(gen() % 5) - 2;
        for (int c = 0; c < 3; ++c) {
          int v = a[c];
          switch (bands[k].first) {
            case Band::across:
              v = a[c] + (b[c] - a[c]) * x / std::max(width - 1, 1);
              break;
            case Band::down:
              v = a[c] + (b[c] - a[c]) * (y - top) / std::max(bottom - top - 1, 1);
              break;
            case Band::noise:
              v = static_cast<int>(gen() % 256);
              break;
            case Band::grey_noise:
              v = noise;
              break;
            case Band::checks:
              v = (x + y) % 2 ? a[c] : b[c];
              break;
            case Band::steps:
              v = a[c] + (x / 8 + y / 8) % 2;
              break;
            case Band::faint:
              v = a[c] + faint;
              break;
            case Band::busy:
              v = busy_pattern_on(x, y, width, height) ? a[c] : b[c];
              break;
            default:
              break;
          }
          p.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
              static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
      }
  }
  return p;
}

using Scans = std::vector<jpeg_scan_info>;

// The coefficients `from` to `to` of `components`: a first scan at point
// transform `al`, then a refinement for each bit down to `last`, the bits
// below it never sent.
Scans refined(const std::vector<int>& components, int from, int to, int al, int last = 0) {
  Scans s{scan_of(components, from, to, 0, al)};
  for (int bit = al; bit > last; --bit) s.push_back(scan_of(components, from, to, bit, bit - 1));
  return s;
}

// The scans of `lines` in a random order that keeps each line's own.
Scans interleaved(std::vector<Scans> lines, std::mt19937& gen) {
  for (Scans& l : lines) std::reverse(l.begin(), l.end());
  Scans out;
  for (;;) {
    std::vector<Scans*> open;
    for (Scans& l : lines)
      if (!l.empty()) open.push_back(&l);
    if (open.empty()) return out;
    Scans& l = *open[gen() % open.size()];
    out.push_back(l.back());
    l.pop_back();
  }
}

// A progressive script that codes every coefficient, as a seller's tool may
// write it: each component's DC first (all together, or each alone and
// anywhere before its AC), its AC in one to four bands, each at a point
// transform of 0 to 3 and refined bit by bit, down to the last bit or, as
// libjpeg's encoder allows, stopping short of it; the scans of all in a
// random order that keeps what each needs first.
Scans random_progression(int components, std::mt19937& gen) {
  std::vector<int> all(static_cast<std::size_t>(components));
  std::iota(all.begin(), all.end(), 0);
  const bool dc_together = components > 1 && gen() % 2;
  // Half the scripts send every bit; the others leave some coefficients'
  // low bits out.
  const bool whole = gen() % 2;
  const auto refined_at = [&](const std::vector<int>& c, int from, int to) {
    const int al = static_cast<int>(gen() % 4);
    return refined(c, from, to, al, whole ? 0 : static_cast<int>(gen() % (al + 1)));
  };
  Scans head;
  std::vector<Scans> lines;
  if (dc_together) {
    Scans dc = refined_at(all, 0, 0);
    head.push_back(dc.front());
    lines.emplace_back(dc.begin() + 1, dc.end());
  }
  for (const int c : all) {
    Scans line;
    std::vector<Scans> own;
    if (!dc_together) {
      Scans dc = refined_at({c}, 0, 0);
      line.push_back(dc.front());
      own.emplace_back(dc.begin() + 1, dc.end());
    }
    std::vector<int> cuts{1, 64};
    for (int k = static_cast<int>(gen() % 4); k > 0; --k) cuts.push_back(2 + static_cast<int>(gen() % 62));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
      own.push_back(refined_at({c}, cuts[i], cuts[i + 1] - 1));
    const Scans rest = interleaved(own, gen);
    line.insert(line.end(), rest.begin(), rest.end());
    lines.push_back(line);
  }
  const Scans rest = interleaved(lines, gen);
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

// A sequential script of several scans: the three components in a random
// order, each scan taking one or more of them whole.
Scans random_component_scans(std::mt19937& gen) {
  std::vector<int> order{0, 1, 2};
  std::shuffle(order.begin(), order.end(), gen);
  Scans script;
  std::vector<int> group;
  for (std::size_t i = 0; i < order.size(); ++i) {
    group.push_back(order[i]);
    if (i + 1 == order.size() || gen() % 2) {
      std::sort(group.begin(), group.end());
      script.push_back(scan_of(group, 0, 63, 0, 0));
      group.clear();
    }
  }
  return script;
}

// Whether `scans` leave the low bits of some coefficient they code unsent.
bool leaves_bits_out(const Scans& scans) {
  std::map<std::pair<int, int>, int> lowest;  // (component, coefficient) -> the last bit sent
  for (const jpeg_scan_info& scan : scans)
    for (int c = 0; c < scan.comps_in_scan; ++c)
      for (int k = scan.Ss; k <= scan.Se; ++k) {
        const auto [at, added] = lowest.try_emplace({scan.component_index[c], k}, scan.Al);
        if (!added) at->second = std::min(at->second, scan.Al);
      }
  return std::any_of(lowest.begin(), lowest.end(), [](const auto& bit) { return bit.second > 0; });
}

using testsupport::first_scan_data;

// Pictures whose first DC scan, at point transform 1, the arithmetic coder
// ends early on a bottom of texture it codes as one flat colour (what a
// figure on a textured floor gives), which later scans add to: refused as
// cut while other decoders read them without a warning. So is a picture
// coded one component a scan whose colour scans end early on grey noise.
TEST(HostilePictures, ArithmeticJpegsWhoseFirstScanEndsEarlyDecode) {
  const struct {
    const char* name;
    Band bottom;
    JpegRecipe recipe;
  } cases[] = {
      {"checks, 4:2:0, quality 75", Band::checks, {.quality = 75, .arithmetic = true, .progressive = true}},
      {"checks, 4:4:4, quality 75",
       Band::checks,
       {.h = 1, .v = 1, .quality = 75, .arithmetic = true, .progressive = true}},
      {"checks, grey, quality 75",
       Band::checks,
       {.grey = true, .quality = 75, .arithmetic = true, .progressive = true}},
      {"checks, 4:2:0, quality 80", Band::checks, {.quality = 80, .arithmetic = true, .progressive = true}},
      {"blocks a step apart, grey, quality 75",
       Band::steps,
       {.grey = true, .quality = 75, .arithmetic = true, .progressive = true}},
      {"faint noise, 4:2:0, quality 75",
       Band::faint,
       {.quality = 75, .arithmetic = true, .progressive = true}},
      {"grey noise, a scan a component",
       Band::grey_noise,
       {.h = 1,
        .v = 1,
        .quality = 75,
        .arithmetic = true,
        .scans = {scan_of({0}, 0, 63, 0, 0), scan_of({1}, 0, 63, 0, 0), scan_of({2}, 0, 63, 0, 0)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 gen(5);
    const rt::Picture picture = banded_picture(128, 128, {{Band::noise, 0}, {c.bottom, 64}}, gen);
    const std::string jpeg = encoded_jpeg(picture, c.recipe);
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(jpeg, out).failure;
    EXPECT_EQ(why.problem, rt::DecodeProblem::none) << rt::decode_failure_text(why);
    if (c.recipe.grey) {
      // The same as a JPEG-compressed TIFF's strip.
      std::mt19937 strip_gen(5);
      const rt::Picture strip = banded_picture(64, 64, {{Band::noise, 0}, {c.bottom, 32}}, strip_gen);
      EXPECT_EQ(rt::decode_image(tiff_of_jpeg_strip(encoded_jpeg(strip, c.recipe)), out).failure.problem,
                rt::DecodeProblem::none);
    }
  }
}

// Pictures of one arithmetic scan, or one a component, whose coder left
// out the codes of a settled bottom (blocks that repeat, or step evenly
// from one to the next or from the row above), which the decoder supplies:
// refused as cut while other decoders read them without a warning. Cut
// inside the busy top and closed with an end marker, the same file is
// supplied zero bits from there on, and refused.
TEST(HostilePictures, ArithmeticJpegsWhoseSettledEndWasLeftOutDecode) {
  const JpegRecipe by_component{
      .h = 1,
      .v = 1,
      .quality = 75,
      .arithmetic = true,
      .scans = {scan_of({0}, 0, 63, 0, 0), scan_of({1}, 0, 63, 0, 0), scan_of({2}, 0, 63, 0, 0)}};
  const struct {
    const char* name;
    Band bottom;
    JpegRecipe recipe;
  } cases[] = {
      {"flat, grey", Band::flat, {.grey = true, .quality = 75, .arithmetic = true}},
      {"flat, 4:2:0", Band::flat, {.quality = 75, .arithmetic = true}},
      {"gradient down, grey", Band::down, {.grey = true, .quality = 75, .arithmetic = true}},
      {"gradient down, 4:4:4", Band::down, {.h = 1, .v = 1, .quality = 90, .arithmetic = true}},
      {"gradient across, grey", Band::across, {.grey = true, .quality = 50, .arithmetic = true}},
      {"gradient across, 4:2:0", Band::across, {.quality = 75, .arithmetic = true}},
      {"blocks a step apart, grey", Band::steps, {.grey = true, .quality = 75, .arithmetic = true}},
      {"checks, 4:2:0", Band::checks, {.quality = 75, .arithmetic = true}},
      {"gradient down, a scan a component", Band::down, by_component},
      {"flat, 4:2:0, a restart every row",
       Band::flat,
       {.quality = 75, .arithmetic = true, .restart_rows = 1}},
      {"gradient down, grey, a restart every 3 rows",
       Band::down,
       {.grey = true, .quality = 75, .arithmetic = true, .restart_rows = 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 gen(5);
    const rt::Picture picture = banded_picture(88, 128, {{Band::noise, 0}, {c.bottom, 48}}, gen);
    const std::string jpeg = encoded_jpeg(picture, c.recipe);
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(jpeg, out).failure;
    EXPECT_EQ(why.problem, rt::DecodeProblem::none) << rt::decode_failure_text(why);
    const std::size_t from = first_scan_data(jpeg);
    for (const std::size_t cut : {from + (jpeg.size() - from) / 5, from + (jpeg.size() - from) / 3})
      EXPECT_EQ(rt::decode_image(jpeg.substr(0, cut) + "\xFF\xD9", out).failure.problem,
                rt::DecodeProblem::damaged)
          << "cut to " << cut << " of " << jpeg.size();
  }
}

// A picture of one band over the whole of it.
rt::Picture one_band_picture(int width, int height, Band band, std::uint32_t seed) {
  std::mt19937 gen(seed);
  return banded_picture(width, height, {{band, 0}}, gen);
}

// The mean difference of each channel between two pictures of one size.
double mean_difference(const rt::Picture& a, const rt::Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) sum += std::abs(a.rgba[i] - b.rgba[i]);
  return sum / static_cast<double>(std::max<std::size_t>(a.rgba.size(), 1));
}

// libjpeg's encoder writes any progressive script that sends each
// component's DC, and a seller's tool may stop refining a coefficient
// before its last bit: here the DC of every component at point transform 1,
// never refined, then each component's AC whole. Such a picture of detail
// was refused as cut, judged by flat rows; it decodes, close to what was
// drawn. The same file ended before its last scan, so that a band of
// coefficients never came, or cut anywhere, stays refused.
TEST(HostilePictures, ProgressiveJpegsWhoseDcIsNeverRefinedDecode) {
  const auto script = [](bool grey) {
    Scans s{scan_of(grey ? std::vector{0} : std::vector{0, 1, 2}, 0, 0, 0, 1)};
    for (int c = 0; c < (grey ? 1 : 3); ++c) s.push_back(scan_of({c}, 1, 63, 0, 0));
    return s;
  };
  const Band busy = Band::busy, gradient = Band::down;
  const struct {
    const char* name;
    Band picture;
    JpegRecipe recipe;
  } cases[] = {
      {"busy pattern, 4:2:0, quality 75", busy, {.quality = 75, .arithmetic = true, .scans = script(false)}},
      {"busy pattern, 4:4:4, quality 75",
       busy,
       {.h = 1, .v = 1, .quality = 75, .arithmetic = true, .scans = script(false)}},
      {"busy pattern, grey, quality 75",
       busy,
       {.grey = true, .quality = 75, .arithmetic = true, .scans = script(true)}},
      {"busy pattern, 4:2:0, quality 80", busy, {.quality = 80, .arithmetic = true, .scans = script(false)}},
      {"grey gradient, quality 75",
       gradient,
       {.grey = true, .quality = 75, .arithmetic = true, .scans = script(true)}},
      {"busy pattern, 4:2:0, quality 75, huffman", busy, {.quality = 75, .scans = script(false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rt::Picture drawn = one_band_picture(265, 321, c.picture, 7);
    const std::string jpeg = encoded_jpeg(drawn, c.recipe);
    rt::Picture out;
    const rt::DecodeFailure why = rt::decode_image(jpeg, out).failure;
    ASSERT_EQ(why.problem, rt::DecodeProblem::none) << rt::decode_failure_text(why);
    // Close to the same picture with its DC refined to the last bit.
    JpegRecipe refined_dc = c.recipe;
    refined_dc.scans.push_back(scan_of(c.recipe.grey ? std::vector{0} : std::vector{0, 1, 2}, 0, 0, 1, 0));
    rt::Picture whole;
    ASSERT_TRUE(rt::decode_image(encoded_jpeg(drawn, refined_dc), whole));
    EXPECT_LT(mean_difference(out, whole), 2.0);
    if (c.recipe.grey) {
      // The same as a JPEG-compressed TIFF's strip.
      const std::string strip = encoded_jpeg(one_band_picture(64, 64, c.picture, 7), c.recipe);
      EXPECT_EQ(rt::decode_image(tiff_of_jpeg_strip(strip), out).failure.problem, rt::DecodeProblem::none);
    }
    const std::string last_band_lost = cut_before_scan(jpeg, static_cast<int>(c.recipe.scans.size()));
    EXPECT_EQ(rt::decode_image(last_band_lost, out).failure.problem, rt::DecodeProblem::damaged);
    const std::size_t from = first_scan_data(jpeg);
    for (const std::size_t cut : {from + 1, from + (jpeg.size() - from) / 2, jpeg.size() - 3})
      EXPECT_EQ(rt::decode_image(jpeg.substr(0, cut), out).failure.problem, rt::DecodeProblem::damaged)
          << "cut to " << cut << " of " << jpeg.size();
  }
}

// Every picture libjpeg's own encoder writes, in any scan script that codes
// every coefficient (refined to its last bit or not), arithmetic or
// Huffman, at any quality, decodes; cut anywhere before its
// end, it is refused, and as damaged once its headers are whole, whether
// the file simply stops or, for sequential Huffman codes, an end marker
// closes the cut (unless the cut lost nothing of the picture).
// An arithmetic coder leaves out the codes that end a scan and its decoder
// supplies zero bits past the marker, so a file cut and closed with an end
// marker is itself a stream the encoder could have written, for the picture
// it decodes to: only whether that picture settles past the data tells the
// two apart, a judgement shown on its named shapes above rather than
// asserted over every picture here, as is the decoding of an arithmetic
// picture whose last scan starts its components from nothing, or whose
// script leaves some low bits out (a file cut inside its refinements and
// closed looks the same, and its last scan is judged by what it added).
LARKSPAN_PROPERTY(HostilePictures, EveryJpegTheEncoderWritesDecodesAndEveryCutOneIsRefused, 20000, ()) {
  const int width = *rc::gen::inRange(1, 97), height = *rc::gen::inRange(1, 129);
  std::mt19937 gen(*rc::gen::arbitrary<std::uint32_t>());
  const auto band = [] { return static_cast<Band>(*rc::gen::inRange(0, static_cast<int>(Band::count))); };
  std::vector<std::pair<Band, int>> bands{{band(), 0}};
  for (int k = *rc::gen::inRange(0, 4); k > 0; --k) bands.emplace_back(band(), *rc::gen::inRange(0, height));
  std::sort(bands.begin() + 1, bands.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const rt::Picture picture = banded_picture(width, height, bands, gen);
  JpegRecipe recipe;
  recipe.grey = *rc::gen::arbitrary<bool>();
  std::tie(recipe.h, recipe.v) =
      *rc::gen::element(std::pair{2, 2}, std::pair{2, 1}, std::pair{1, 1}, std::pair{1, 2});
  recipe.quality = *rc::gen::inRange(1, 101);
  recipe.arithmetic = *rc::gen::arbitrary<bool>();
  recipe.restart_rows = *rc::gen::element(0, 0, 0, 1, 3);
  const int script = *rc::gen::inRange(0, 4);
  recipe.progressive = script == 1;
  if (script == 2 && !recipe.grey) recipe.scans = random_component_scans(gen);
  if (script == 3) recipe.scans = random_progression(recipe.grey ? 1 : 3, gen);
  const std::string jpeg = encoded_jpeg(picture, recipe);
  RC_LOG() << width << "x" << height << (recipe.grey ? " grey" : " colour") << " " << recipe.h << "x"
           << recipe.v << " quality " << recipe.quality << (recipe.arithmetic ? " arithmetic" : " huffman")
           << " script " << script << " of " << recipe.scans.size() << " scans, restart "
           << recipe.restart_rows << "\n";
  rt::Picture out;
  const rt::DecodeFailure why = rt::decode_image(jpeg, out).failure;
  if (!recipe.arithmetic || recipe.progressive || (script == 3 && !leaves_bits_out(recipe.scans))) {
    RC_ASSERT(why.problem == rt::DecodeProblem::none);
    RC_ASSERT(out.width == width && out.height == height);
  }
  const rt::Picture whole = out;
  // Cut just before the end marker the encoder wrote and closed again, the
  // file is whole.
  const bool closed = *rc::gen::arbitrary<bool>();
  const std::size_t cut = *rc::gen::inRange<std::size_t>(0, jpeg.size() - (closed ? 2 : 1));
  RC_LOG() << "cut to " << cut << " of " << jpeg.size() << " bytes" << (closed ? ", end marker after" : "")
           << "\n";
  const std::string damaged = jpeg.substr(0, cut) + (closed ? "\xFF\xD9" : "");
  const rt::DecodeProblem cut_problem = rt::decode_image(damaged, out).failure.problem;
  if (closed && (recipe.arithmetic || recipe.progressive || script == 3)) return;
  // Closed after whole scans of a flat picture, what is missing is what
  // zero codes give: the very picture the whole file decodes to.
  if (closed && cut_problem == rt::DecodeProblem::none && why.problem == rt::DecodeProblem::none &&
      out.width == whole.width && out.height == whole.height && out.rgba == whole.rgba)
    return;
  RC_ASSERT(cut_problem != rt::DecodeProblem::none);
  if (cut >= first_scan_data(jpeg)) RC_ASSERT(cut_problem == rt::DecodeProblem::damaged);
}

// A sequential Huffman picture, in one scan or in scans of a component or
// more, cut at any byte from its first scan's data to the last one before
// its end marker, closed with an end marker or not: every cut loses bits a
// picture needs (a whole component, if the cut falls between two scans),
// so every one is damaged, whatever the picture, its sampling, its quality
// or its restart markers.
LARKSPAN_PROPERTY(HostilePictures, SequentialHuffmanJpegCutAtEveryByteIsDamaged, 5000, ()) {
  const int width = *rc::gen::inRange(1, 33), height = *rc::gen::inRange(1, 33);
  std::mt19937 gen(*rc::gen::arbitrary<std::uint32_t>());
  const auto band = [] { return static_cast<Band>(*rc::gen::inRange(0, static_cast<int>(Band::count))); };
  std::vector<std::pair<Band, int>> bands{{band(), 0}};
  if (*rc::gen::arbitrary<bool>()) bands.emplace_back(band(), *rc::gen::inRange(0, height));
  const rt::Picture picture = banded_picture(width, height, bands, gen);
  JpegRecipe recipe;
  recipe.grey = *rc::gen::arbitrary<bool>();
  std::tie(recipe.h, recipe.v) =
      *rc::gen::element(std::pair{2, 2}, std::pair{2, 1}, std::pair{1, 1}, std::pair{1, 2});
  recipe.quality = *rc::gen::inRange(1, 101);
  recipe.restart_rows = *rc::gen::element(0, 0, 1, 2);
  if (!recipe.grey && *rc::gen::arbitrary<bool>()) recipe.scans = random_component_scans(gen);
  const std::string jpeg = encoded_jpeg(picture, recipe);
  RC_LOG() << width << "x" << height << (recipe.grey ? " grey" : " colour") << " " << recipe.h << "x"
           << recipe.v << " quality " << recipe.quality << " in "
           << std::max<std::size_t>(recipe.scans.size(), 1) << " scans, restart " << recipe.restart_rows
           << "\n";
  rt::Picture out;
  RC_ASSERT(rt::decode_image(jpeg, out).failure.problem == rt::DecodeProblem::none);
  for (std::size_t cut = first_scan_data(jpeg); cut + 2 < jpeg.size(); ++cut)
    for (const bool closed : {true, false}) {
      const std::string damaged = jpeg.substr(0, cut) + (closed ? "\xFF\xD9" : "");
      const rt::DecodeProblem problem = rt::decode_image(damaged, out).failure.problem;
      if (problem != rt::DecodeProblem::damaged)
        RC_FAIL("cut to " + std::to_string(cut) + " of " + std::to_string(jpeg.size()) + " bytes" +
                (closed ? " and closed" : "") + ", told as problem " +
                std::to_string(static_cast<int>(problem)));
    }
}

#ifdef WATCH_ALLOCATIONS
int put_gif_bytes(GifFileType* gif, const GifByteType* bytes, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), n);
  return n;
}

// An honest `width` x `height` animated GIF of two frames: the first fills
// the screen with one colour and asks that the screen be restored after it
// (disposal 3); the second, of one pixel, shows longest.
std::string gif_restoring_after_a_full_frame(int width, int height) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, put_gif_bytes, &error);
  GifColorType colours[2] = {{0x20, 0x40, 0x60}, {0xFF, 0xFF, 0xFF}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 1, 0, map);
  const auto control = [&](int disposal, int delay) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = disposal;
    gcb.DelayTime = delay;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  };
  control(DISPOSE_PREVIOUS, 1);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width), 0);
  for (int y = 0; y < height; ++y) EGifPutLine(gif, row.data(), width);
  control(DISPOSAL_UNSPECIFIED, 100);
  EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
  GifPixelType one = 1;
  EGifPutLine(gif, &one, 1);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// The frame shown is the one that shows longest, so the frames before it
// are drawn first: a frame asking for the screen to be restored after it
// makes the decoder keep a copy of what it covers beside the canvas. That
// copy is part of the decode's cost, as a TIFF strip or a progressive
// JPEG's coefficients are: a 300 MB canvas with a 300 MB copy beside it is
// refused for its cost, or decoded within the largest canvas.
TEST(HostilePictures, AnimatedGifKeepsItsRestoreCopyWithinTheDecodeCost) {
  const std::string gif = gif_restoring_after_a_full_frame(10000, 7500);
  ASSERT_LT(gif.size(), rt::kMaxImageInputBytes);
  rt::Picture out;
  live = 0, peak = 0;
  watching = true;
  const rt::DecodeFailure why = rt::decode_image(gif, out, rt::FrameChoice::longest_delay).failure;
  const bool decoded = why.problem == rt::DecodeProblem::none;
  watching = false;
  if (decoded) {
    EXPECT_EQ(out.width, 10000);
    EXPECT_LE(peak, rt::kMaxDecodeBytes + (std::int64_t{4} << 20)) << "peak " << (peak >> 20) << " MB";
  } else {
    EXPECT_EQ(why.problem, rt::DecodeProblem::too_costly);
  }
}
#endif

}  // namespace
