// Ink matrices and sparse rows and columns.
#include <algorithm>

#include "images/raster_image.h"
#include "runtime/image.h"

namespace lark {
namespace {

// The ink of this part: a pixel whose blue byte is below 255.
bool blue_below_white(const std::uint8_t* pixel) { return pixel[0] < 255; }

// A 1-based cell of a table, 0 outside it (or when it was never built).
std::int32_t cell(const RasterImage::Matrix& table, std::int64_t x, std::int64_t y) {
  if (y < 1 || y > static_cast<std::int64_t>(table.size())) return 0;
  const auto& row = table[static_cast<std::size_t>(y - 1)];
  if (x < 1 || x > static_cast<std::int64_t>(row.size())) return 0;
  return row[static_cast<std::size_t>(x - 1)];
}

std::uint32_t sum_cell(const RasterImage::Matrix& table, std::int64_t x, std::int64_t y) {
  return static_cast<std::uint32_t>(cell(table, x, y));
}

}  // namespace

void RasterImage::build_ink_matrix() {
  ink_matrix.clear();
  if (!pixels_complete()) return;
  ink_matrix.assign(static_cast<std::size_t>(image_height),
                    std::vector<std::int32_t>(static_cast<std::size_t>(image_width), 0));
  for (std::int64_t y = 0; y < image_height; ++y) {
    const auto* p =
        reinterpret_cast<const std::uint8_t*>(bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y);
    auto& row = ink_matrix[static_cast<std::size_t>(y)];
    for (std::int64_t x = 0; x < image_width; ++x)
      row[static_cast<std::size_t>(x)] = blue_below_white(p + 3 * x);
  }
}

void RasterImage::build_integral_matrix() {
  if (ink_matrix.empty()) build_ink_matrix();
  integral_matrix.clear();
  if (!pixels_complete()) return;
  integral_matrix.assign(static_cast<std::size_t>(image_height),
                         std::vector<std::int32_t>(static_cast<std::size_t>(image_width), 0));
  for (std::int64_t y = 1; y <= image_height; ++y) {
    auto& row = integral_matrix[static_cast<std::size_t>(y - 1)];
    for (std::int64_t x = 1; x <= image_width; ++x) {
      // Unsigned, wrapping: values put in by set_matrix_value cannot overflow.
      const std::uint32_t s = sum_cell(integral_matrix, x, y - 1) + sum_cell(integral_matrix, x - 1, y) -
                              sum_cell(integral_matrix, x - 1, y - 1) + sum_cell(ink_matrix, x, y);
      row[static_cast<std::size_t>(x - 1)] = static_cast<std::int32_t>(s);
    }
  }
}

std::int32_t RasterImage::count_ink(std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) const {
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x2 = std::min<std::int64_t>(std::int64_t{x} + width, image_width);
  const std::int64_t y2 = std::min<std::int64_t>(std::int64_t{y} + height, image_height);
  if (x2 <= x0 || y2 <= y0) return 0;
  const std::uint32_t n = sum_cell(integral_matrix, x2, y2) - sum_cell(integral_matrix, x2, y0) -
                          sum_cell(integral_matrix, x0, y2) + sum_cell(integral_matrix, x0, y0);
  return static_cast<std::int32_t>(n);
}

std::int32_t RasterImage::matrix_value(std::int32_t x, std::int32_t y) const {
  return cell(ink_matrix, x, y);
}

std::int32_t RasterImage::set_matrix_value(std::int32_t x, std::int32_t y, std::int32_t value) {
  if (y < 1 || y > static_cast<std::int64_t>(ink_matrix.size())) return 0;
  auto& row = ink_matrix[static_cast<std::size_t>(y - 1)];
  if (x < 1 || x > static_cast<std::int64_t>(row.size())) return 0;
  row[static_cast<std::size_t>(x - 1)] = value;
  return value;
}

// Redraws the picture in black and white from the ink map, keeping only the
// rows (or columns) `keep` accepts by their ink count. Returns how many were
// kept; none kept empties the object.
template <class Keep>
std::int64_t RasterImage::keep_ink_lines(bool rows, Keep keep) {
  if (!pixels_complete()) return 0;
  build_ink_matrix();
  const std::int64_t w = image_width, h = image_height;
  std::vector<std::int64_t> kept;
  for (std::int64_t line = 1; line <= (rows ? h : w); ++line) {
    std::int64_t sum = 0;
    for (std::int64_t i = 1; i <= (rows ? w : h); ++i)
      sum += rows ? cell(ink_matrix, i, line) : cell(ink_matrix, line, i);
    if (keep(sum)) kept.push_back(line);
  }
  const auto k = static_cast<std::int64_t>(kept.size());
  if (k == 0) {
    destroy();
    return 0;
  }
  const std::int64_t nw = rows ? w : k, nh = rows ? k : h;
  std::string canvas = make_blank_bmp(static_cast<std::int32_t>(nw), static_cast<std::int32_t>(nh));
  const std::int64_t stride = (3 * nw + 3) / 4 * 4;
  for (std::int64_t j = 0; j < nh; ++j)
    for (std::int64_t i = 0; i < nw; ++i) {
      const std::int64_t sx = rows ? i + 1 : kept[static_cast<std::size_t>(i)];
      const std::int64_t sy = rows ? kept[static_cast<std::size_t>(j)] : j + 1;
      if (cell(ink_matrix, sx, sy) != 1) continue;  // white already; 1 alone draws black
      char* p = canvas.data() + 54 + stride * j + 3 * i;
      p[0] = p[1] = p[2] = 0;
    }
  load_bmp(canvas);
  build_ink_matrix();
  return k;
}

void RasterImage::blank_ink_lines(bool rows, std::int32_t threshold) {
  if (!pixels_complete()) return;
  build_ink_matrix();
  const std::int64_t w = image_width, h = image_height;
  for (std::int64_t line = 1; line <= (rows ? h : w); ++line) {
    std::int64_t sum = 0;
    for (std::int64_t i = 1; i <= (rows ? w : h); ++i)
      sum += rows ? cell(ink_matrix, i, line) : cell(ink_matrix, line, i);
    if (sum > threshold) continue;
    for (std::int64_t i = 0; i < (rows ? w : h); ++i) {
      const std::int64_t x = rows ? i : line - 1, y = rows ? line - 1 : i;
      char* p = bmp_bytes.data() + pixel_offset + std::int64_t{row_stride} * y + 3 * x;
      p[0] = p[1] = p[2] = static_cast<char>(0xFF);
    }
  }
  integral_matrix.clear();
  build_ink_matrix();
}

void RasterImage::remove_sparse_rows(std::optional<std::int32_t> threshold) {
  const std::int64_t t = threshold.value_or(0);
  keep_ink_lines(true, [t](std::int64_t sum) { return sum > t; });
}

std::int32_t RasterImage::remove_sparse_columns(std::optional<std::int32_t> threshold) {
  const std::int64_t t = threshold.value_or(0);
  return static_cast<std::int32_t>(keep_ink_lines(false, [t](std::int64_t sum) { return sum > t; }));
}

void RasterImage::blank_sparse_columns(std::int32_t threshold) { blank_ink_lines(false, threshold); }

void RasterImage::blank_sparse_rows(std::int32_t threshold) { blank_ink_lines(true, threshold); }

}  // namespace lark
