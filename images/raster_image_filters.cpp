// Window filters: every pixel far enough from the edges takes a value picked
// from the square window around it in the picture as it was before the call.
#include <algorithm>
#include <cstring>

#include "images/raster_image.h"

namespace lark {

namespace {

struct Window {
  std::int64_t size;
  std::int64_t half;
};

// Even sizes are raised by one; below 1 acts as 1, since a negative half
// would walk outside the picture.
Window settle_window(std::optional<std::int32_t> window) {
  std::int64_t a = window.value_or(3);
  if (a < 1) a = 1;
  if (a % 2 == 0) a += 1;
  return {a, (a - 1) / 2};
}

// The integer part of 0.11 B + 0.59 G + 0.3 R, summed in that order.
int luminance(const std::uint8_t* p) { return static_cast<int>(0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2]); }

}  // namespace

// Walks the window of every centre, stored row by stored row, and writes the
// three bytes `pick` chooses into a copy of the picture, which it returns.
// `pick` gets the window's top-left sample, the stride and the window.
template <class Pick>
std::string RasterImage::filter_window(std::optional<std::int32_t> window, Pick pick) const {
  std::string out = bmp_bytes;
  const Window win = settle_window(window);
  const std::int64_t w = image_width, h = image_height, stride = row_stride;
  if (win.size > w || win.size > h) return out;
  const auto* src = reinterpret_cast<const std::uint8_t*>(bmp_bytes.data() + pixel_offset);
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + pixel_offset);
  for (std::int64_t y = win.half; y <= h - 1 - win.half; ++y) {
    for (std::int64_t x = win.half; x <= w - 1 - win.half; ++x) {
      const std::uint8_t* corner = src + stride * (y - win.half) + 3 * (x - win.half);
      pick(corner, stride, win, dst + stride * y + 3 * x);
    }
  }
  return out;
}

void RasterImage::median_filter(std::optional<std::int32_t> window) {
  if (!pixels_complete()) return;
  std::vector<std::int32_t> packed;
  bmp_bytes = filter_window(
      window, [&packed](const std::uint8_t* corner, std::int64_t stride, Window win, std::uint8_t* out) {
        packed.clear();
        for (std::int64_t r = 0; r < win.size; ++r) {
          const std::uint8_t* p = corner + stride * r;
          for (std::int64_t c = 0; c < win.size; ++c, p += 3)
            packed.push_back(p[0] + 256 * p[1] + 65536 * p[2]);
        }
        // The middle of an odd count is the same element in either sort order,
        // so selecting it gives what sorting the window would.
        const auto middle = packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2);
        std::nth_element(packed.begin(), middle, packed.end());
        const std::int32_t v = *middle;
        out[0] = static_cast<std::uint8_t>(v & 255);
        out[1] = static_cast<std::uint8_t>((v / 256) & 255);
        out[2] = static_cast<std::uint8_t>(v / 65536);
      });
}

namespace {

// Copies the first sample in walk order whose luminance beats every earlier
// one (strictly greater for max, strictly smaller for min).
template <class Better>
auto pick_by_luminance(Better better) {
  return [better](const std::uint8_t* corner, std::int64_t stride, Window win, std::uint8_t* out) {
    const std::uint8_t* chosen = corner;
    int best = luminance(corner);
    for (std::int64_t r = 0; r < win.size; ++r) {
      const std::uint8_t* p = corner + stride * r;
      for (std::int64_t c = 0; c < win.size; ++c, p += 3) {
        const int l = luminance(p);
        if (better(l, best)) {
          best = l;
          chosen = p;
        }
      }
    }
    std::memcpy(out, chosen, 3);
  };
}

}  // namespace

void RasterImage::max_filter(std::optional<std::int32_t> window) {
  if (!pixels_complete()) return;
  bmp_bytes = filter_window(window, pick_by_luminance([](int l, int best) { return l > best; }));
}

void RasterImage::min_filter(std::optional<std::int32_t> window) {
  if (!pixels_complete()) return;
  bmp_bytes = filter_window(window, pick_by_luminance([](int l, int best) { return l < best; }));
}

void RasterImage::mean_filter(std::optional<std::int32_t> window) {
  if (!pixels_complete()) return;
  const std::string filtered = filter_window(
      window, [](const std::uint8_t* corner, std::int64_t stride, Window win, std::uint8_t* out) {
        std::int64_t sum[3] = {0, 0, 0};
        for (std::int64_t r = 0; r < win.size; ++r) {
          const std::uint8_t* p = corner + stride * r;
          for (std::int64_t c = 0; c < win.size; ++c, p += 3) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
          }
        }
        const std::int64_t count = win.size * win.size;
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(sum[c] / count);
      });
  load_bmp(filtered);
}

void sort_int_array(std::vector<std::int32_t>& values, std::optional<bool> descending) {
  // Integers sort to one sequence whatever the method.
  if (descending.value_or(true)) {
    std::sort(values.begin(), values.end(), std::greater<>());
  } else {
    std::sort(values.begin(), values.end());
  }
}

}  // namespace lark
