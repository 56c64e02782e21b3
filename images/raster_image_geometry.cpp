// Quarter and half turns, mirrors, a larger white canvas and area-averaging
// resampling. Each builds a new canvas and loads it back.
#include <algorithm>
#include <cstring>

#include "images/raster_image.h"
#include "images/raster_image_bytes.h"
#include "runtime/image.h"

namespace lark {

using namespace bmp_fields;

namespace {

std::int64_t stride_24(std::int64_t width) { return 3 * width + row_padding_24(width); }

}  // namespace

// Copies every old pixel (x, y) to target(x, y) on a white canvas of the new
// size, old columns in the outer loop, and loads the canvas.
template <class Target>
void RasterImage::remap_pixels(std::int64_t new_width, std::int64_t new_height, Target target) {
  if (!pixels_complete()) return;
  std::string canvas =
      make_blank_bmp(static_cast<std::int32_t>(new_width), static_cast<std::int32_t>(new_height));
  if (canvas.empty()) return;
  const std::int64_t w = image_width, h = image_height, stride = row_stride;
  const std::int64_t new_stride = stride_24(new_width);
  const char* src = bmp_bytes.data() + pixel_offset;
  char* dst = canvas.data() + pixel_offset;
  for (std::int64_t x = 0; x < w; ++x) {
    for (std::int64_t y = 0; y < h; ++y) {
      const auto [nx, ny] = target(x, y);
      std::memcpy(dst + new_stride * ny + 3 * nx, src + stride * y + 3 * x, 3);
    }
  }
  load_bmp(canvas);
}

void RasterImage::rotate_left() {
  const std::int64_t h = image_height;
  remap_pixels(image_height, image_width, [h](std::int64_t x, std::int64_t y) {
    return std::pair{h - 1 - y, x};
  });
}

void RasterImage::transpose() {
  remap_pixels(image_height, image_width, [](std::int64_t x, std::int64_t y) { return std::pair{y, x}; });
}

void RasterImage::rotate_180() {
  const std::int64_t w = image_width, h = image_height;
  remap_pixels(w, h, [w, h](std::int64_t x, std::int64_t y) { return std::pair{w - 1 - x, h - 1 - y}; });
}

void RasterImage::mirror_vertical() {
  const std::int64_t h = image_height;
  remap_pixels(image_width, h, [h](std::int64_t x, std::int64_t y) { return std::pair{x, h - 1 - y}; });
}

void RasterImage::mirror_horizontal() {
  const std::int64_t w = image_width;
  remap_pixels(w, image_height, [w](std::int64_t x, std::int64_t y) { return std::pair{w - 1 - x, y}; });
}

void RasterImage::extend_canvas(std::int32_t new_width, std::int32_t new_height) {
  if (!pixels_complete() || new_width < image_width || new_height < image_height) return;
  std::string canvas = make_blank_bmp(new_width, new_height);
  if (canvas.empty()) return;
  // The larger half of an odd margin goes left and into the low stored rows.
  const std::int64_t left = std::max<std::int64_t>(
      0, static_cast<std::int64_t>((static_cast<double>(new_width) - image_width) / 2 + 0.5));
  const std::int64_t top = std::max<std::int64_t>(
      0, static_cast<std::int64_t>((static_cast<double>(new_height) - image_height) / 2 + 0.5));
  const std::int64_t canvas_stride = stride_24(new_width);
  for (std::int64_t y = 0; y < image_height; ++y) {
    std::memcpy(canvas.data() + pixel_offset + canvas_stride * (top + y) + 3 * left,
                bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y,
                static_cast<std::size_t>(3 * std::int64_t{image_width}));
  }
  source_pixel_format = rt::pixel_format::k24bppRGB;
  load_bmp(canvas);
}

namespace {

// The segments of one axis in boundary order, which is also the order of the
// new cells they belong to: the old cell each covers and its length, and
// where each new cell's run of segments starts.
struct Segment {
  std::int64_t old_index;
  std::int64_t length;
};

struct AxisSegments {
  std::vector<Segment> segments;
  std::vector<std::size_t> first;  // new cell n: segments[first[n] .. first[n + 1])
};

AxisSegments segments_by_new_cell(std::int32_t old_size, std::int32_t new_size) {
  std::vector<std::int64_t> ends;
  resample_boundaries(old_size, new_size, ends);
  AxisSegments axis;
  axis.segments.reserve(ends.size());
  axis.first.assign(static_cast<std::size_t>(new_size) + 1, 0);
  for (std::size_t i = 1; i < ends.size(); ++i) {
    const std::int64_t new_index = (ends[i] - 1) / old_size;
    axis.segments.push_back({(ends[i] - 1) / new_size, ends[i] - ends[i - 1]});
    axis.first[static_cast<std::size_t>(new_index) + 1] = axis.segments.size();
  }
  return axis;
}

}  // namespace

void RasterImage::resize(std::int32_t new_width, std::int32_t new_height) {
  if (!pixels_complete() || new_width <= 0 || new_height <= 0) return;
  std::string canvas = make_blank_bmp(new_width, new_height, false);
  if (canvas.empty()) return;
  const auto columns = segments_by_new_cell(image_width, new_width);
  const auto rows = segments_by_new_cell(image_height, new_height);
  const double w = image_width, h = image_height;
  const std::int64_t canvas_stride = stride_24(new_width);
  const auto* src = reinterpret_cast<const std::uint8_t*>(bmp_bytes.data() + pixel_offset);
  auto* dst = reinterpret_cast<std::uint8_t*>(canvas.data() + pixel_offset);
  // Each new pixel receives its segments with the horizontal ones outer and
  // the vertical ones inner, every partial sum truncated to a whole byte, so
  // visiting the new pixels row by row gives the same bytes as walking the
  // whole segment grid column-first, with far better locality.
  for (std::size_t ny = 0; ny < static_cast<std::size_t>(new_height); ++ny) {
    for (std::size_t nx = 0; nx < static_cast<std::size_t>(new_width); ++nx) {
      std::uint8_t* out =
          dst + canvas_stride * static_cast<std::int64_t>(ny) + 3 * static_cast<std::int64_t>(nx);
      for (std::size_t a = columns.first[nx]; a < columns.first[nx + 1]; ++a) {
        const Segment& across = columns.segments[a];
        for (std::size_t d = rows.first[ny]; d < rows.first[ny + 1]; ++d) {
          const Segment& down = rows.segments[d];
          const double weight = static_cast<double>(across.length) * static_cast<double>(down.length) / w / h;
          const std::uint8_t* in = src + std::int64_t{row_stride} * down.old_index + 3 * across.old_index;
          for (int c = 0; c < 3; ++c) {
            const double sum = out[c] + in[c] * weight;
            out[c] = static_cast<std::uint8_t>(std::min(255.0, sum));
          }
        }
      }
    }
  }
  load_bmp(canvas);
}

void resample_boundaries(std::int32_t old_size, std::int32_t new_size, std::vector<std::int64_t>& out) {
  out.clear();
  out.push_back(0);
  const std::int64_t s = old_size, t = new_size;
  for (std::int64_t i = 1; i <= s; ++i) out.push_back(t * i);
  if (s != t) {
    const std::int64_t g = greatest_common_divisor(old_size, new_size);
    const std::int64_t step = g == 0 ? 0 : t / g;
    for (std::int64_t j = 1; j <= t; ++j) {
      if (step == 0 || j % step != 0) out.push_back(s * j);
    }
  }
  std::sort(out.begin(), out.end());
}

std::int32_t greatest_common_divisor(std::int32_t a, std::int32_t b) {
  // In 64 bits, so INT_MIN mod -1 cannot trap; every value met stays within int32.
  std::int64_t x = a, y = b;
  while (y != 0) {
    const std::int64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<std::int32_t>(x);
}

}  // namespace lark
