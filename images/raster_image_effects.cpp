// Filters and effects: colour changes that keep the picture's size. Those
// that read neighbours take them from the picture as it was before the call.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "images/raster_image.h"
#include "images/raster_luminance.h"

namespace lark {

namespace {

std::uint8_t clamp_channel(std::int64_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool is_exact_white(const std::uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// Writes rule(source pixel, stride, out) for every pixel of the changed
// range into a copy, which then replaces `bytes`. `frame` is 1 when the
// range leaves a one-pixel frame on every side, 0 when it leaves only the
// last column and the last stored row.
template <class Rule>
void filter_into_copy(std::string& bytes, std::int64_t offset, std::int64_t stride, std::int64_t w,
                      std::int64_t h, int frame, Rule rule) {
  // The range must not be empty: width 2 with frame 1 leaves x running from 1 to 0, so nothing
  // changes.
  if (w - 1 - frame < frame || h - 1 - frame < frame) return;
  // Rules read the untouched original and write the copy, so every output sees its neighbours as
  // they were before the call; the copy is swapped in only at the end.
  std::string out = bytes;
  const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data()) + offset;
  // Both frames stop at w - 2 and h - 2 because some rules read the next column or row.
  for (std::int64_t y = frame; y <= h - 2; ++y) {
    for (std::int64_t x = frame; x <= w - 2; ++x)
      rule(src + stride * y + 3 * x, stride, dst + stride * y + 3 * x);
  }
  bytes = std::move(out);
}

}  // namespace

// A mean filter over a 3-pixel window.
void RasterImage::smooth() { mean_filter(3); }

void RasterImage::sharpen() {
  if (!pixels_complete()) return;
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 1,
                   [](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     // p is the previous stored row and column; the centre moves half its
                     // difference away from p: c 100 and p 60 give 120.
                     const std::uint8_t* p = c - stride - 3;
                     for (int i = 0; i < 3; ++i) out[i] = clamp_channel(c[i] + (c[i] - p[i]) / 2);
                   });
}

void RasterImage::emboss() {
  if (!pixels_complete()) return;
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 0,
                   [](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     // n is the next stored row and column; equal channels give 128, the grey
                     // middle.
                     const std::uint8_t* n = c + stride + 3;
                     for (int i = 0; i < 3; ++i) out[i] = clamp_channel(std::abs(c[i] - n[i] + 128));
                   });
}

void RasterImage::solarize(std::optional<std::int32_t> threshold) {
  if (!pixels_complete()) return;
  // A missing threshold, or one outside 1..255, uses 128. Channels below it are inverted one by
  // one, and only 3 * width bytes per row are visited, so row padding stays.
  const int t = threshold && *threshold >= 1 && *threshold <= 255 ? *threshold : 128;
  for (std::int64_t y = 0; y < image_height; ++y) {
    std::uint8_t* p = pixel_at(0, y);
    for (std::int64_t i = 0; i < 3 * std::int64_t{image_width}; ++i)
      if (p[i] < t) p[i] = static_cast<std::uint8_t>(255 - p[i]);
  }
}

void RasterImage::diffuse(std::optional<std::uint32_t> seed) {
  if (!pixels_complete()) return;
  // A given seed makes the result repeatable; otherwise the clock count, cut to 32 bits, seeds the
  // generator.
  std::mt19937 gen(seed.value_or(
      static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())));
  std::uniform_int_distribution<int> sample(1, 9);
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 1,
                   [&](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     // r from 0 to 8 picks one cell of the 3 x 3 block, with dy = r / 3 - 1 and dx
                     // = r % 3 - 1; r 4 keeps the pixel itself.
                     const int r = sample(gen) - 1;
                     std::memcpy(out, c + stride * (r / 3 - 1) + 3 * (r % 3 - 1), 3);
                   });
}

void RasterImage::engrave() {
  if (!pixels_complete()) return;
  // N - |N - C| reaches -255 when C is above N; a negative channel is black.
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 0,
                   [](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     // n is the next stored row and column.
                     const std::uint8_t* n = c + stride + 3;
                     for (int i = 0; i < 3; ++i) out[i] = clamp_channel(n[i] - std::abs(n[i] - c[i]));
                   });
}

void RasterImage::gaussian_blur() {
  if (!pixels_complete()) return;
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 1,
                   [](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     const std::uint8_t* lo = c - stride;
                     const std::uint8_t* hi = c + stride;
                     for (int i = 0; i < 3; ++i) {
                       // The weights 1 2 1, 2 4 2, 1 2 1 sum to 16, so a flat area of 100 stays
                       // 100.
                       const int sum = lo[i - 3] + 2 * lo[i] + lo[i + 3] + 2 * c[i - 3] + 4 * c[i] +
                                       2 * c[i + 3] + hi[i - 3] + 2 * hi[i] + hi[i + 3];
                       out[i] = static_cast<std::uint8_t>(sum / 16);
                     }
                   });
}

void RasterImage::sketch(std::optional<std::int32_t> threshold) {
  if (!pixels_complete()) return;
  // A missing threshold, or one outside 0..255, uses 3.
  const std::int64_t t = threshold && *threshold >= 0 && *threshold <= 255 ? *threshold : 3;
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 1,
                   [t](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     const int centre = luminance::two_digit(c);
                     std::int64_t sum = 0;
                     for (int dy = -1; dy <= 1; ++dy)
                       for (int dx = -1; dx <= 1; ++dx)
                         sum += std::abs(luminance::grey_level(c + stride * dy + 3 * dx) - centre);
                     // The nine differences include the centre's own. At or below 8 * t (24 by
                     // default) the pixel turns white; otherwise it keeps its colour.
                     if (sum <= 8 * t) std::memset(out, 255, 3);
                   });
}

void RasterImage::gradient_magnitude() {
  if (!pixels_complete()) return;
  // The diagonal case reaches 360; above 255 is white.
  filter_into_copy(bmp_bytes, pixel_offset, row_stride, image_width, image_height, 0,
                   [](const std::uint8_t* c, std::int64_t stride, std::uint8_t* out) {
                     // u is the next stored row and s the next column; each channel takes its own
                     // gradient.
                     const std::uint8_t* u = c + stride;
                     const std::uint8_t* s = c + 3;
                     for (int i = 0; i < 3; ++i) {
                       const double du = c[i] - u[i], ds = c[i] - s[i];
                       out[i] = clamp_channel(static_cast<std::int64_t>(std::sqrt(du * du + ds * ds)));
                     }
                   });
}

void RasterImage::tint_channel(std::int32_t mode) {
  if (!pixels_complete() || mode < 1 || mode > 3) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) {
      std::uint8_t* p = pixel_at(x, y);
      const auto l = static_cast<std::uint8_t>(luminance::rounded(p));
      p[0] = p[1] = p[2] = 0;
      // Mode 1 keeps the luminance in blue, 2 in green and 3 in red; the other two bytes become 0.
      p[mode - 1] = l;
    }
  }
}

void RasterImage::to_gray() {
  if (!pixels_complete()) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) {
      std::uint8_t* p = pixel_at(x, y);
      std::memset(p, luminance::rounded(p), 3);
    }
  }
}

void RasterImage::binarize(std::int32_t threshold) {
  if (!pixels_complete()) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) {
      std::uint8_t* p = pixel_at(x, y);
      // Luminance below the threshold gives black; anything else gives white.
      std::memset(p, luminance::rounded(p) < threshold ? 0 : 255, 3);
    }
  }
}

void RasterImage::adjust_brightness(std::int32_t delta) {
  if (!pixels_complete()) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    std::uint8_t* p = pixel_at(0, y);
    for (std::int64_t i = 0; i < 3 * std::int64_t{image_width}; ++i)
      p[i] = clamp_channel(p[i] + std::int64_t{delta});
  }
}

void RasterImage::blacken_non_white() {
  if (!pixels_complete()) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) {
      std::uint8_t* p = pixel_at(x, y);
      // Only pixels with all three bytes at 255 survive; every other pixel becomes black.
      if (!is_exact_white(p)) std::memset(p, 0, 3);
    }
  }
}

float RasterImage::mean_gray() const {
  if (!pixels_complete()) return 0;
  std::int64_t sum = 0;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) sum += luminance::grey_level(pixel_at(x, y));
  }
  // pixels_complete guarantees positive width and height, so the division never divides by zero;
  // an incomplete picture gives 0.
  return static_cast<float>(static_cast<double>(sum) / (static_cast<double>(image_width) * image_height));
}

}  // namespace lark
