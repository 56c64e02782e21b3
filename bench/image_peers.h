// The two in-process image libraries the picture benchmarks measure our own
// code against: ImageMagick through Magick++ and libvips through its C++ API.
// Both are asked for what our encoder writes (baseline JPEG, 4:2:0 chroma, no
// optimised Huffman tables), so the figures compare the same work. Each
// benchmark runs once with one thread (as our code works) and once with the
// library's own thread count (argument 0).
#pragma once

#include <Magick++.h>
#include <vips/vips8>

#include <cstdint>
#include <string>
#include <string_view>

namespace benchpeers {

inline void start_libraries() {
  static const bool started = [] {
    Magick::InitializeMagick(nullptr);
    if (VIPS_INIT("larkspan-bench") != 0) vips_error_exit(nullptr);
    // A cached result would let a repeated load of the same bytes skip the work.
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
}

// 0 gives each library its own default (every core).
inline void use_threads(int threads) {
  start_libraries();
  static const Magick::MagickSizeType magick_default = Magick::ResourceLimits::thread();
  Magick::ResourceLimits::thread(threads > 0 ? static_cast<Magick::MagickSizeType>(threads) : magick_default);
  vips_concurrency_set(threads);
}

// `size_hint` ("WxH"), as libvips' thumbnail and our loader do, lets the
// JPEG decoder scale down by a power of two while decoding.
inline Magick::Image magick_decode(std::string_view bytes, const std::string& size_hint = {}) {
  Magick::Image image;
  if (!size_hint.empty()) image.defineValue("jpeg", "size", size_hint);
  image.read(Magick::Blob(bytes.data(), bytes.size()));
  return image;
}

inline std::string magick_jpeg(Magick::Image& image, int quality) {
  image.magick("JPEG");
  image.quality(static_cast<std::size_t>(quality));
  image.defineValue("jpeg", "sampling-factor", "2x2,1x1,1x1");
  image.defineValue("jpeg", "optimize-coding", "false");
  Magick::Blob out;
  image.write(&out);
  return std::string(static_cast<const char*>(out.data()), out.length());
}

inline vips::VImage vips_decode(std::string_view bytes) {
  return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                       vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
}

inline std::string vips_jpeg(const vips::VImage& image, int quality) {
  VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()
                                             ->set("Q", quality)
                                             ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
                                             ->set("optimize_coding", false)
                                             ->set("strip", true));
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

// The highest quality within a size, searched as our encoder does: quality
// 100 first (it fits in most cases), then halving between 31 and 99. Every
// peer gets this same search (ImageMagick's own "jpeg:extent" would always
// bisect with trial files, and libvips has none).
template <class Encode>
std::string jpeg_within(Encode encode, int limit_kb) {
  auto fits = [&](const std::string& jpeg) {
    return jpeg.size() <= static_cast<std::size_t>(limit_kb) * 1024;
  };
  std::string best = encode(100);
  if (fits(best)) return best;
  int lo = 31, hi = 99;
  std::string found;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    std::string jpeg = encode(mid);
    if (fits(jpeg)) {
      found = std::move(jpeg);
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found.empty() ? encode(31) : found;
}

inline std::string vips_jpeg_within(const vips::VImage& image, int limit_kb) {
  return jpeg_within([&](int quality) { return vips_jpeg(image, quality); }, limit_kb);
}

inline std::string magick_jpeg_within(Magick::Image& image, int limit_kb) {
  return jpeg_within([&](int quality) { return magick_jpeg(image, quality); }, limit_kb);
}

}  // namespace benchpeers
