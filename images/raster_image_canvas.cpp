/*
 * Builds new pictures from a rectangle or from a pair of pictures, and writes single pixels. crop
 * and both joins fill a fresh blank canvas row by row and hand it to load_bmp, so the object ends
 * up holding the result with its tables cleared. The joins load their two inputs into this same
 * object in turn. They copy the rows of the first one loaded into a Rows value before the second
 * load replaces them. On a refused join the object keeps whatever the last load left.
 */
#include <cstring>

#include "images/raster_image.h"
#include "images/raster_image_bytes.h"
#include "runtime/image.h"

namespace lark {

using namespace bmp_fields;

std::string make_blank_bmp(std::int32_t width, std::int32_t height, bool white) {
  return rt::blank_bmp24(width, height, white ? 0xFF : 0x00);
}

bool RasterImage::crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // Coordinates are inclusive and checked before clamping, so x1 equal to x2 is refused; crop(2,
  // 0, 4, 1) on a 10 x 10 picture keeps a 3 x 2 block.
  if (x2 <= x1 || y2 <= y1) return false;
  if (x1 < 0) x1 = 0;
  if (x2 > image_width - 1) x2 = image_width - 1;
  if (y1 < 0) y1 = 0;
  if (y2 > image_height - 1) y2 = image_height - 1;
  // A rectangle wholly outside the picture clamps to nothing.
  if (x2 < x1 || y2 < y1 || !pixels_complete()) return false;
  const std::int64_t nw = std::int64_t{x2} - x1 + 1, nh = std::int64_t{y2} - y1 + 1;
  std::string canvas = make_blank_bmp(static_cast<std::int32_t>(nw), static_cast<std::int32_t>(nh));
  const std::int64_t canvas_stride = 3 * nw + row_padding_24(nw);
  for (std::int64_t r = 0; r < nh; ++r) {
    // Rows are copied in stored order, so y1 counts from the bottom row as displayed.
    std::memcpy(canvas.data() + 54 + canvas_stride * r,
                bmp_bytes.data() + 54 + std::int64_t{row_stride} * (y1 + r) + 3 * std::int64_t{x1},
                static_cast<std::size_t>(3 * nw));
  }
  // Reloading recomputes the sizes and empties the tables; its result is the call's result.
  return load_bmp(canvas);
}

void RasterImage::set_pixel(std::int32_t x, std::int32_t y, std::int32_t colour) {
  if (x < 0 || y < 0 || x >= image_width || y >= image_height || !pixels_complete()) return;
  const std::size_t p = static_cast<std::size_t>(pixel_offset + std::int64_t{row_stride} * y + 3 * x);
  // Colour 0xRRGGBB is stored blue first: 0x123456 writes 0x56, 0x34, 0x12.
  bmp_bytes[p] = static_cast<char>(colour & 0xFF);
  bmp_bytes[p + 1] = static_cast<char>((colour & 0xFF00) / 256);
  bmp_bytes[p + 2] = static_cast<char>((colour & 0xFF0000) / 65536);
}

namespace {

// The pixel rows of a loaded picture, kept while the object goes on to load
// another one.
struct Rows {
  // Holds its own copy of the bytes, so the rows survive the next load into bmp_bytes.
  std::string bytes;
  std::int64_t offset, stride, width, height;
  const char* pixel(std::int64_t x, std::int64_t y) const {
    return bytes.data() + offset + stride * y + 3 * x;
  }
};

}  // namespace

std::string RasterImage::join_horizontal(std::string_view left, std::string_view right) {
  // A join of a picture that does not load has nothing to join.
  if (!load_image(right) || !pixels_complete()) return {};
  const Rows r{bmp_bytes, pixel_offset, row_stride, image_width, image_height};
  // Heights must match, and the summed width must fit int32 before the canvas is made; the canvas
  // comes back empty above the size limit.
  if (!load_image(left) || !pixels_complete() || image_height != r.height) return {};
  const std::int64_t wl = image_width;
  if (wl + r.width > INT32_MAX) return {};
  std::string canvas =
      make_blank_bmp(static_cast<std::int32_t>(wl + r.width), static_cast<std::int32_t>(r.height));
  if (canvas.empty()) return {};
  const std::int64_t at = i32(canvas, 10);
  const std::int64_t stride = 3 * (wl + r.width) + row_padding_24(wl + r.width);
  for (std::int64_t y = 0; y < r.height; ++y) {
    char* row = canvas.data() + at + stride * y;
    std::memcpy(row, bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y,
                static_cast<std::size_t>(3 * wl));
    // The right picture's row starts 3 * wl bytes in: a left width of 4 puts it at byte 12.
    std::memcpy(row + 3 * wl, r.pixel(0, y), static_cast<std::size_t>(3 * r.width));
  }
  // The result is a 24-bit picture, so the recorded source format is updated before reloading; the
  // canvas is returned whatever that reload reports.
  source_pixel_format = rt::pixel_format::k24bppRGB;
  load_bmp(canvas);
  return canvas;
}

std::string RasterImage::join_vertical(std::string_view first, std::string_view second) {
  if (!load_image(second) || !pixels_complete()) return {};
  const Rows s{bmp_bytes, pixel_offset, row_stride, image_width, image_height};
  // Widths must match, so both inputs have the same row length.
  if (!load_image(first) || !pixels_complete() || image_width != s.width) return {};
  const std::int64_t hf = image_height;
  if (hf + s.height > INT32_MAX) return {};
  std::string canvas =
      make_blank_bmp(static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(hf + s.height));
  if (canvas.empty()) return {};
  const std::int64_t at = i32(canvas, 10);
  const std::int64_t stride = 3 * s.width + row_padding_24(s.width);
  const std::size_t row_bytes = static_cast<std::size_t>(3 * s.width);
  // Stored rows run bottom-up, so the first picture fills rows 0 to hf - 1 and shows at the
  // bottom, with the second above it.
  for (std::int64_t y = 0; y < hf; ++y) {
    std::memcpy(canvas.data() + at + stride * y,
                bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y, row_bytes);
  }
  for (std::int64_t y = 0; y < s.height; ++y) {
    std::memcpy(canvas.data() + at + stride * (hf + y), s.pixel(0, y), row_bytes);
  }
  source_pixel_format = rt::pixel_format::k24bppRGB;
  load_bmp(canvas);
  return canvas;
}

}  // namespace lark
