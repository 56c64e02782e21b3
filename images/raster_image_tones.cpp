// Contrast, inversion, percentage scaling, flips and pixel reads.
#include <array>
#include <cmath>
#include <cstring>

#include "images/raster_image.h"
#include "images/raster_image_bytes.h"
#include "runtime/image.h"

namespace lark {

using namespace bmp_fields;

namespace {

// Rounds down, except that a fraction above 0.999999999999 counts as the next
// whole number: 28.999999999999996 is 29.
std::int64_t floor_forgiving(double v) {
  double whole = std::floor(v);
  // A smaller fraction still rounds down: 2.9999999 stays 2.
  if (v - whole > 0.999999999999) whole += 1;
  return static_cast<std::int64_t>(whole);
}

// Writes v little-endian into the four bytes from at onward: 0x00012345 becomes 45 23 01 00. The
// string must already hold them.
void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void RasterImage::adjust_contrast(std::int32_t level) {
  if (!pixels_complete()) return;
  // The factor is a 32-bit real, squared as one; level + 100 in 64 bits so
  // that the extremes of int32 do not wrap.
  float factor = static_cast<float>(static_cast<double>(std::int64_t{level} + 100) / 100);
  factor = static_cast<float>(static_cast<double>(factor) * factor);
  // One 256-entry table serves every byte, and the result is truncated, not rounded. Level 100
  // gives factor 4: byte 100 maps to 17 and byte 200 clamps to 255. Level -100 gives factor 0, and
  // every byte becomes 127.
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    double r = ((v / 255.0 - 0.5) * static_cast<double>(factor) + 0.5) * 255;
    if (r > 255) r = 255;
    if (r < 0) r = 0;
    table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r);
  }
  for (std::int64_t y = 0; y < image_height; ++y) {
    auto* p = reinterpret_cast<std::uint8_t*>(bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y);
    // B, G and R go through the same table; only 3 * width bytes per row are touched, so padding
    // stays as it was.
    for (std::int64_t i = 0; i < 3 * std::int64_t{image_width}; ++i) p[i] = table[p[i]];
  }
}

void RasterImage::invert() {
  if (!pixels_complete()) return;
  // Each colour byte becomes 255 - v, so a second call restores the picture; padding is left
  // alone.
  for (std::int64_t y = 0; y < image_height; ++y) {
    auto* p = reinterpret_cast<std::uint8_t*>(bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y);
    for (std::int64_t i = 0; i < 3 * std::int64_t{image_width}; ++i)
      p[i] = static_cast<std::uint8_t>(255 - p[i]);
  }
}

void RasterImage::scale_percent(std::optional<std::int32_t> percent_x,
                                std::optional<std::int32_t> percent_y) {
  if (!pixels_complete()) return;
  // An absent or zero percentage means 100.
  const std::int64_t px = percent_x.value_or(0) == 0 ? 100 : *percent_x;
  const std::int64_t py = percent_y.value_or(0) == 0 ? 100 : *percent_y;
  // A negative percentage leaves the picture unchanged.
  if (px < 0 || py < 0) return;
  const std::int64_t w = image_width, h = image_height;
  // Width 7 at 50% is 3.5, which gives 3.
  const std::int64_t nw = floor_forgiving(static_cast<double>(w * px) / 100);
  const std::int64_t nh = floor_forgiving(static_cast<double>(h * py) / 100);
  // A size that rounds to zero destroys the picture rather than building an empty one.
  if (nw == 0 || nh == 0) {
    destroy();
    return;
  }
  // A result over the pixel limit is refused, and the picture is kept as it was.
  if (nw > rt::kMaxImagePixels || nh > rt::kMaxImagePixels || nw * nh > rt::kMaxImagePixels) return;
  const std::int64_t new_stride = 3 * nw + row_padding_24(nw);
  const std::int64_t data_size = nh * new_stride;
  // Keeps the header and everything before the pixels, then zero-fills the new pixel area, so
  // padding is zero.
  std::string out(bmp_bytes, 0, static_cast<std::size_t>(pixel_offset));
  out.append(static_cast<std::size_t>(data_size), '\0');
  // Source columns once; a forgiven fraction could name the column past the
  // last, which is read as the last.
  std::vector<std::int64_t> source_x(static_cast<std::size_t>(nw));
  for (std::int64_t x = 0; x < nw; ++x) {
    // Nearest neighbour: width 7 at 50% reads columns 0, 2 and 4; at 200%, column 3 reads column
    // 1.
    source_x[static_cast<std::size_t>(x)] =
        std::min(w - 1, floor_forgiving(static_cast<double>(x) / static_cast<double>(px) * 100));
  }
  for (std::int64_t y = 0; y < nh; ++y) {
    const std::int64_t sy =
        std::min(h - 1, floor_forgiving(static_cast<double>(y) / static_cast<double>(py) * 100));
    const char* src = bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * sy;
    char* dst = out.data() + pixel_offset + new_stride * y;
    for (std::int64_t x = 0; x < nw; ++x)
      std::memcpy(dst + 3 * x, src + 3 * source_x[static_cast<std::size_t>(x)], 3);
  }
  // The standard BMP header fields for file size, width, height and image data size are rewritten
  // to match the new rows.
  put_u32(out, 2, static_cast<std::uint32_t>(out.size()));
  put_u32(out, 18, static_cast<std::uint32_t>(nw));
  put_u32(out, 22, static_cast<std::uint32_t>(nh));
  put_u32(out, 34, static_cast<std::uint32_t>(data_size));
  load_bmp(out);
}

void RasterImage::flip_vertical() {
  if (!pixels_complete()) return;
  // Rows are copied from the untouched original, so no row is overwritten before it is read;
  // padding comes along from the copy.
  std::string flipped = bmp_bytes;
  const std::int64_t row_bytes = 3 * std::int64_t{image_width};
  for (std::int64_t y = 0; y < image_height; ++y) {
    std::memcpy(flipped.data() + pixel_offset + std::int64_t{row_stride} * (image_height - 1 - y),
                bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y,
                static_cast<std::size_t>(row_bytes));
  }
  bmp_bytes = std::move(flipped);
}

void RasterImage::flip_horizontal() {
  if (!pixels_complete()) return;
  std::string flipped = bmp_bytes;
  const std::int64_t w = image_width;
  for (std::int64_t y = 0; y < image_height; ++y) {
    const char* src = bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y;
    char* dst = flipped.data() + pixel_offset + std::int64_t{row_stride} * y;
    // Each 3-byte pixel moves whole from x to w - 1 - x, so the B, G, R order inside it is kept.
    for (std::int64_t x = 0; x < w; ++x) std::memcpy(dst + 3 * (w - 1 - x), src + 3 * x, 3);
  }
  bmp_bytes = std::move(flipped);
}

std::int32_t RasterImage::get_pixel(std::int32_t x, std::int32_t y) const {
  // Returns -1 for an incomplete picture or a point outside it. y counts stored rows.
  if (!pixels_complete() || x < 0 || y < 0 || x >= image_width || y >= image_height) return -1;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bmp_bytes.data() + pixel_offset +
                                                        std::int64_t{row_stride} * y + 3 * std::int64_t{x});
  // B + 256 G + 65536 R: B 1, G 2, R 3 gives 197121.
  return p[0] + 256 * p[1] + 65536 * p[2];
}

std::int32_t RasterImage::get_gray(std::int32_t x, std::int32_t y) const {
  if (!pixels_complete() || x < 0 || y < 0 || x >= image_width || y >= image_height) return -1;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bmp_bytes.data() + pixel_offset +
                                                        std::int64_t{row_stride} * y + 3 * std::int64_t{x});
  // The same weights as luminance::grey_level, rounded by the added 0.5; white gives 255.
  return static_cast<std::int32_t>(0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2] + 0.5);
}

}  // namespace lark
