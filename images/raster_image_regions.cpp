// Adaptive and comparing thresholds, and the clean-up of 8-connected ink
// regions by their size and of stroke ends.
#include <cstring>

#include "images/raster_image.h"
#include "images/raster_luminance.h"
#include "images/raster_regions.h"
#include "runtime/image.h"

namespace lark {

namespace {

// Full blue is background here, whatever red and green say.
bool is_ink(std::uint8_t blue) { return blue != 255; }

bool compares(std::int64_t v, std::int64_t p, CompareMode mode) {
  switch (mode) {
    case 1:
      return v > p;
    case 2:
      return v < p;
    case 3:
      return v == p;
    case 4:
      return v != p;
    default:
      return false;
  }
}

// No window of the table holds more than an eighth of the picture (its side
// is at most W / 8 across), so its grey sum stays below 2^32 at the picture
// limit and wrapping 32-bit corners subtract to the exact value.
static_assert(rt::kMaxImagePixels / 8 * 255 < (std::int64_t{1} << 32));

}  // namespace

void RasterImage::adaptive_threshold() {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height, s = w / 16;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w * h));
  std::vector<std::uint32_t> table(static_cast<std::size_t>(w * h));
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint32_t row_sum = 0;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(w * y + x);
      grey[at] = static_cast<std::uint8_t>(luminance::rounded(pixel_at(x, y)));
      row_sum += grey[at];
      table[at] = row_sum + (y == 0 ? 0u : table[at - static_cast<std::size_t>(w)]);
    }
  }
  // S(i, j) 1-based, 0 along row and column 0.
  auto sum_to = [&](std::int64_t i, std::int64_t j) -> std::uint32_t {
    return i == 0 || j == 0 ? 0u : table[static_cast<std::size_t>(w * (j - 1) + i - 1)];
  };
  for (std::int64_t j = 1; j <= h; ++j) {
    const std::int64_t j1 = std::max<std::int64_t>(j - s, 1), j2 = std::min(j + s, h);
    for (std::int64_t i = 1; i <= w; ++i) {
      const std::int64_t i1 = std::max<std::int64_t>(i - s, 1), i2 = std::min(i + s, w);
      const std::int64_t count = (i2 - i1) * (j2 - j1);
      const std::uint32_t sum = sum_to(i2, j2) - sum_to(i2, j1) - sum_to(i1, j2) + sum_to(i1, j1);
      const std::int64_t g = grey[static_cast<std::size_t>(w * (j - 1) + i - 1)];
      const bool white = static_cast<double>(g * count) - 0.85 * static_cast<double>(sum) > 0.0000001;
      std::memset(pixel_at(i - 1, j - 1), white ? 255 : 0, 3);
    }
  }
}

namespace {

// Walks every region and whitens the pixels of those `goes` picks by size;
// returns the ink pixels of the rest.
template <class Goes>
std::int32_t filter_regions(std::uint8_t* pixels, std::int64_t stride, std::int64_t w, std::int64_t h,
                            Goes goes) {
  if (w <= 0 || h <= 0) return 0;
  regions::InkMap map(pixels, stride, w, h, is_ink);
  std::int64_t kept = 0;
  map.scan(false, [&](std::uint32_t start) {
    regions::Box box;
    const std::int64_t n = map.walk(start, box);
    if (!goes(n)) {
      kept += n;
      return;
    }
    map.revisit(start,
                [&](std::int64_t x, std::int64_t y) { std::memset(pixels + stride * y + 3 * x, 255, 3); });
  });
  return static_cast<std::int32_t>(kept);
}

}  // namespace

std::int32_t RasterImage::remove_small_regions(std::int32_t max_area) {
  if (!pixels_complete()) return 0;
  return filter_regions(pixel_at(0, 0), row_stride, image_width, image_height,
                        [max_area](std::int64_t n) { return n <= max_area; });
}

std::int32_t RasterImage::filter_regions_by_area(std::int32_t area, CompareMode mode) {
  if (!pixels_complete() || mode < 1 || mode > 4) return 0;
  return filter_regions(pixel_at(0, 0), row_stride, image_width, image_height,
                        [area, mode](std::int64_t n) { return compares(n, area, mode); });
}

void RasterImage::strip_end_pixels() {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height;
  const regions::InkMap map(pixel_at(0, 0), row_stride, w, h, is_ink);
  // Decisions read the map, which keeps the picture as it was, so the
  // whitening can go straight into the pixels.
  for (std::int64_t x = 0; x < w; ++x) {
    for (std::int64_t y = 0; y < h; ++y) {
      if (!map.ink(x, y)) continue;
      const int code = 128 * map.ink(x - 1, y - 1) + 64 * map.ink(x, y - 1) + 32 * map.ink(x + 1, y - 1) +
                       16 * map.ink(x - 1, y) + 8 * map.ink(x + 1, y) + 4 * map.ink(x - 1, y + 1) +
                       2 * map.ink(x, y + 1) + map.ink(x + 1, y + 1);
      if (end_pixel_table[static_cast<std::size_t>(code)] == 0) std::memset(pixel_at(x, y), 255, 3);
    }
  }
  ink_matrix.clear();
  integral_matrix.clear();
}

void RasterImage::threshold_by_color(std::int32_t colour, CompareMode mode) {
  if (!pixels_complete() || mode < 1 || mode > 4) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) {
      std::uint8_t* p = pixel_at(x, y);
      if (compares(p[0] + 256 * p[1] + 65536 * p[2], colour, mode)) std::memset(p, 255, 3);
    }
  }
}

void RasterImage::threshold_by_gray(std::int32_t level, CompareMode mode) {
  if (!pixels_complete() || mode < 1 || mode > 4) return;
  for (std::int64_t y = 0; y < image_height; ++y) {
    for (std::int64_t x = 0; x < image_width; ++x) {
      std::uint8_t* p = pixel_at(x, y);
      if (compares(luminance::two_digit(p), level, mode)) std::memset(p, 255, 3);
    }
  }
}

}  // namespace lark
