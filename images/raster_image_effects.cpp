// Filters and effects: smoothing, sharpening, embossing, solarising,
// diffusing, engraving, blurring, sketching, gradients, tints, grey levels,
// brightness, blackening and the mean grey level.
#include <chrono>
#include <cmath>
#include <random>

#include "images/raster_image.h"

namespace lark {
namespace {

using Byte = std::uint8_t;

std::int64_t clamp_byte(std::int64_t v) { return v > 255 ? 255 : v < 0 ? 0 : v; }

// 0.299 R + 0.587 G + 0.114 B, rounded, terms in that order.
std::int64_t rounded_luminance(const Byte* p) {
  return static_cast<std::int64_t>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0] + 0.5);
}

// 0.11 B + 0.59 G + 0.3 R without the rounding term.
std::int64_t two_digit_luminance(const Byte* p) {
  return static_cast<std::int64_t>(0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2]);
}

// The grey level get_gray reads.
std::int64_t grey_level(const Byte* p) {
  return static_cast<std::int64_t>(0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2] + 0.5);
}

}  // namespace

// Visits every pixel whose column lies in frame_low .. W - 1 - frame_high and
// whose stored row lies in the same band of rows, reading the picture as it
// was (`at` gives a pixel of the old picture) and writing into a copy that
// replaces it at the end.
template <class Rule>
void RasterImage::neighbour_pass(std::int64_t frame_low, std::int64_t frame_high, Rule rule) {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height;
  if (w - frame_low - frame_high <= 0 || h - frame_low - frame_high <= 0) return;
  std::string out = bmp_bytes;
  const auto* in = reinterpret_cast<const Byte*>(bmp_bytes.data() + pixel_offset);
  auto* to = reinterpret_cast<Byte*>(out.data() + pixel_offset);
  const std::int64_t stride = row_stride;
  const auto at = [in, stride](std::int64_t x, std::int64_t y) { return in + y * stride + 3 * x; };
  for (std::int64_t y = frame_low; y < h - frame_high; ++y)
    for (std::int64_t x = frame_low; x < w - frame_high; ++x) rule(at, x, y, to + y * stride + 3 * x);
  bmp_bytes = std::move(out);
}

// Changes every pixel from its own bytes only.
template <class Rule>
void RasterImage::each_pixel(Rule rule) {
  if (!pixels_complete()) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    auto* p = reinterpret_cast<Byte*>(bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y);
    for (std::int64_t x = 0; x < image_width; ++x) rule(p + 3 * x);
  }
}

void RasterImage::smooth() { mean_filter(3); }

void RasterImage::sharpen() {
  neighbour_pass(1, 1, [](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    const Byte *c = at(x, y), *p = at(x - 1, y - 1);
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<Byte>(clamp_byte(c[k] + static_cast<std::int64_t>((c[k] - p[k]) / 2.0)));
  });
}

void RasterImage::emboss() {
  neighbour_pass(0, 1, [](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    const Byte *c = at(x, y), *n = at(x + 1, y + 1);
    for (int k = 0; k < 3; ++k)
      out[k] = static_cast<Byte>(std::min<std::int64_t>(std::abs(c[k] - n[k] + 128), 255));
  });
}

void RasterImage::solarize(std::optional<std::int32_t> threshold) {
  const std::int32_t t = !threshold || *threshold <= 0 || *threshold > 255 ? 128 : *threshold;
  each_pixel([t](Byte* p) {
    for (int k = 0; k < 3; ++k)
      if (p[k] < t) p[k] = static_cast<Byte>(255 - p[k]);
  });
}

void RasterImage::diffuse(std::optional<std::uint32_t> seed) {
  std::mt19937 draw(
      seed ? *seed : static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> sample(1, 9);
  neighbour_pass(1, 1, [&](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    const int r = sample(draw) - 1;
    const Byte* s = at(x + r % 3 - 1, y + r / 3 - 1);
    for (int k = 0; k < 3; ++k) out[k] = s[k];
  });
}

void RasterImage::engrave() {
  // 2N - C can fall below 0; it is clamped like sharpen's results.
  neighbour_pass(0, 1, [](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    const Byte *c = at(x, y), *n = at(x + 1, y + 1);
    for (int k = 0; k < 3; ++k) out[k] = static_cast<Byte>(clamp_byte(n[k] - std::abs(n[k] - c[k])));
  });
}

void RasterImage::gaussian_blur() {
  static constexpr int kWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  neighbour_pass(1, 1, [](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    int sums[3] = {0, 0, 0};
    for (int i = 0; i < 9; ++i) {
      const Byte* s = at(x + i % 3 - 1, y + i / 3 - 1);
      for (int k = 0; k < 3; ++k) sums[k] += kWeights[i] * s[k];
    }
    for (int k = 0; k < 3; ++k) out[k] = static_cast<Byte>(std::min(sums[k] / 16, 255));
  });
}

void RasterImage::sketch(std::optional<std::int32_t> threshold) {
  const std::int64_t t = !threshold || *threshold < 0 || *threshold > 255 ? 3 : *threshold;
  neighbour_pass(1, 1, [t](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    const std::int64_t centre = two_digit_luminance(at(x, y));
    std::int64_t sum = 0;
    for (int i = 0; i < 9; ++i) sum += std::abs(grey_level(at(x + i % 3 - 1, y + i / 3 - 1)) - centre);
    if (sum <= 8 * t) out[0] = out[1] = out[2] = 255;
  });
}

void RasterImage::gradient_magnitude() {
  // Up to 360: clamped like sharpen's results.
  neighbour_pass(0, 1, [](const auto& at, std::int64_t x, std::int64_t y, Byte* out) {
    const Byte *c = at(x, y), *u = at(x, y + 1), *s = at(x + 1, y);
    for (int k = 0; k < 3; ++k) {
      const double du = c[k] - u[k], ds = c[k] - s[k];
      out[k] = static_cast<Byte>(clamp_byte(static_cast<std::int64_t>(std::sqrt(du * du + ds * ds))));
    }
  });
}

void RasterImage::tint_channel(std::int32_t mode) {
  if (mode < 1 || mode > 3) return;
  const int keep = mode == 1 ? 0 : mode == 2 ? 1 : 2;
  each_pixel([keep](Byte* p) {
    const auto l = static_cast<Byte>(rounded_luminance(p));
    for (int k = 0; k < 3; ++k) p[k] = k == keep ? l : 0;
  });
}

void RasterImage::to_gray() {
  each_pixel([](Byte* p) { p[0] = p[1] = p[2] = static_cast<Byte>(rounded_luminance(p)); });
}

void RasterImage::binarize(std::int32_t threshold) {
  each_pixel([threshold](Byte* p) { p[0] = p[1] = p[2] = rounded_luminance(p) < threshold ? 0 : 255; });
}

void RasterImage::adjust_brightness(std::int32_t delta) {
  each_pixel([delta](Byte* p) {
    for (int k = 0; k < 3; ++k) p[k] = static_cast<Byte>(clamp_byte(p[k] + std::int64_t{delta}));
  });
}

void RasterImage::blacken_non_white() {
  if (!pixels_complete()) return;
  for (std::int32_t x = 0; x < image_width; ++x)
    for (std::int32_t y = 0; y < image_height; ++y)
      if (get_pixel(x, y) != 0xFFFFFF) set_pixel(x, y, 0);
}

float RasterImage::mean_gray() const {
  if (!pixels_complete()) return 0;
  const std::int64_t count = std::int64_t{image_width} * image_height;
  if (count <= 0) return 0;
  std::int64_t sum = 0;
  for (std::int64_t y = 0; y < image_height; ++y) {
    const auto* p =
        reinterpret_cast<const Byte*>(bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y);
    for (std::int64_t x = 0; x < image_width; ++x) sum += grey_level(p + 3 * x);
  }
  return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

}  // namespace lark
