// The 0/1 ink map of a picture, its summed-area table, and the dropping or
// whitening of rows and columns that hold little ink.
#include <cstdint>
#include <cstring>

#include "images/raster_image.h"

namespace lark {

namespace {

// The ink tables look at the blue byte alone.
bool is_ink(std::uint8_t blue) { return blue < 255; }

// True when the map has h rows and, unless h is zero, a first row of w entries; count_ink uses it
// to refuse a table whose size no longer matches the picture.
bool has_shape(const RasterImage::Matrix& m, std::int64_t w, std::int64_t h) {
  return static_cast<std::int64_t>(m.size()) == h && (h == 0 || static_cast<std::int64_t>(m[0].size()) == w);
}

}  // namespace

// Map row y is stored row y of the picture, from pixel_at(0, y); an incomplete picture leaves the
// map empty rather than stale.
void RasterImage::build_ink_matrix() {
  ink_matrix.clear();
  if (!pixels_complete()) return;
  ink_matrix.assign(static_cast<std::size_t>(image_height),
                    std::vector<std::int32_t>(static_cast<std::size_t>(image_width)));
  for (std::int64_t y = 0; y < image_height; ++y) {
    const std::uint8_t* p = pixel_at(0, y);
    auto& row = ink_matrix[static_cast<std::size_t>(y)];
    for (std::int64_t x = 0; x < image_width; ++x)
      row[static_cast<std::size_t>(x)] = is_ink(p[3 * x]) ? 1 : 0;
  }
}

void RasterImage::build_integral_matrix() {
  // An existing map is reused, so values written by set_matrix_value get summed; only an empty map
  // is rebuilt from the pixels.
  if (ink_matrix.empty()) build_ink_matrix();
  integral_matrix.clear();
  if (ink_matrix.empty()) return;
  // Unsigned and wrapping: stored values may be anything, and a rectangle's
  // count comes out exact from the wrapped corners all the same.
  integral_matrix.assign(ink_matrix.size(), std::vector<std::int32_t>(ink_matrix[0].size()));
  const std::size_t w = ink_matrix[0].size();
  // Each cell is its row's running sum up to x plus the cell above, so it counts ink in rows 0..y
  // and columns 0..x: an all-ones 2x2 map gives 1, 2 over 2, 4.
  for (std::size_t y = 0; y < ink_matrix.size(); ++y) {
    std::uint32_t row_sum = 0;
    for (std::size_t x = 0; x < w; ++x) {
      row_sum += static_cast<std::uint32_t>(ink_matrix[y][x]);
      const std::uint32_t below = y == 0 ? 0u : static_cast<std::uint32_t>(integral_matrix[y - 1][x]);
      integral_matrix[y][x] = static_cast<std::int32_t>(below + row_sum);
    }
  }
}

std::int32_t RasterImage::count_ink(std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) const {
  const std::int64_t w = image_width, h = image_height;
  if (w <= 0 || h <= 0 || !has_shape(integral_matrix, w, h)) return 0;
  // The rectangle is half-open, columns [x1, x2) and rows [y1, y2), clamped to the picture: x = -2
  // with width 3 covers column 0 only.
  const std::int64_t x1 = std::max<std::int64_t>(x, 0), y1 = std::max<std::int64_t>(y, 0);
  const std::int64_t x2 = std::min<std::int64_t>(std::int64_t{x} + width, w);
  const std::int64_t y2 = std::min<std::int64_t>(std::int64_t{y} + height, h);
  if (x2 <= x1 || y2 <= y1) return 0;
  // S(i, j) 1-based, 0 along row and column 0.
  auto s = [this](std::int64_t i, std::int64_t j) -> std::uint32_t {
    if (i == 0 || j == 0) return 0;
    return static_cast<std::uint32_t>(
        integral_matrix[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)]);
  };
  // For x = y = 1 and width = height = 2 this is s(3,3) - s(3,1) - s(1,3) + s(1,1), the ink in
  // columns 1 and 2 of rows 1 and 2.
  return static_cast<std::int32_t>(s(x2, y2) - s(x2, y1) - s(x1, y2) + s(x1, y1));
}

// Coordinates are 1-based; anything outside the map, an empty map included, reads as 0.
std::int32_t RasterImage::matrix_value(std::int32_t x, std::int32_t y) const {
  if (y < 1 || static_cast<std::size_t>(y) > ink_matrix.size()) return 0;
  const auto& row = ink_matrix[static_cast<std::size_t>(y - 1)];
  if (x < 1 || static_cast<std::size_t>(x) > row.size()) return 0;
  return row[static_cast<std::size_t>(x - 1)];
}

// Returns the value written, or 0 outside the map, so writing 0 and missing look alike; the
// summed-area table keeps its old sums.
std::int32_t RasterImage::set_matrix_value(std::int32_t x, std::int32_t y, std::int32_t value) {
  if (y < 1 || static_cast<std::size_t>(y) > ink_matrix.size()) return 0;
  auto& row = ink_matrix[static_cast<std::size_t>(y - 1)];
  if (x < 1 || static_cast<std::size_t>(x) > row.size()) return 0;
  return row[static_cast<std::size_t>(x - 1)] = value;
}

namespace {

// The ink sum of each stored row (by_rows) or each column of a fresh ink map.
std::vector<std::int64_t> line_sums(const RasterImage::Matrix& m, bool by_rows) {
  // The column count comes from the first row, so the map must be rectangular, as build_ink_matrix
  // makes it.
  std::vector<std::int64_t> sums(by_rows ? m.size() : (m.empty() ? 0 : m[0].size()), 0);
  for (std::size_t y = 0; y < m.size(); ++y)
    for (std::size_t x = 0; x < m[y].size(); ++x) sums[by_rows ? y : x] += m[y][x];
  return sums;
}

}  // namespace

std::int32_t RasterImage::remove_sparse_lines(std::int32_t threshold, bool rows) {
  if (!pixels_complete()) return 0;
  // Rebuilding first means earlier set_matrix_value edits do not count.
  build_ink_matrix();
  const std::vector<std::int64_t> sums = line_sums(ink_matrix, rows);
  std::vector<std::size_t> kept;
  // Only lines with more ink than threshold survive; with the default 0, lines without ink are
  // dropped.
  for (std::size_t i = 0; i < sums.size(); ++i)
    if (sums[i] > threshold) kept.push_back(i);
  if (kept.empty()) {
    destroy();
    return 0;
  }
  const auto k = static_cast<std::int32_t>(kept.size());
  RasterImage out;
  // A failed load returns 0 and leaves this picture unchanged.
  if (!out.load_bmp(make_blank_bmp(rows ? image_width : k, rows ? k : image_height))) return 0;
  for (std::int64_t j = 0; j < out.image_height; ++j) {
    for (std::int64_t i = 0; i < out.image_width; ++i) {
      const std::size_t y = rows ? kept[static_cast<std::size_t>(j)] : static_cast<std::size_t>(j);
      const std::size_t x = rows ? static_cast<std::size_t>(i) : kept[static_cast<std::size_t>(i)];
      // The result is redrawn from the map alone: ink turns pure black and everything else white,
      // so colours are lost.
      if (ink_matrix[y][x] == 1) std::memset(out.pixel_at(i, j), 0, 3);
    }
  }
  load_bmp(out.bmp_bytes);
  build_ink_matrix();
  return k;
}

void RasterImage::remove_sparse_rows(std::optional<std::int32_t> threshold) {
  remove_sparse_lines(threshold.value_or(0), true);
}

std::int32_t RasterImage::remove_sparse_columns(std::optional<std::int32_t> threshold) {
  return remove_sparse_lines(threshold.value_or(0), false);
}

// Whitens in place each column whose ink is at or below threshold; other pixels keep their
// colours.
void RasterImage::blank_sparse_columns(std::int32_t threshold) {
  if (!pixels_complete()) return;
  build_ink_matrix();
  const std::vector<std::int64_t> sums = line_sums(ink_matrix, false);
  for (std::size_t x = 0; x < sums.size(); ++x) {
    if (sums[x] > threshold) continue;
    for (std::int64_t y = 0; y < image_height; ++y)
      std::memset(pixel_at(static_cast<std::int64_t>(x), y), 255, 3);
  }
  build_ink_matrix();
  // With the table cleared, count_ink returns 0 until build_integral_matrix runs again.
  integral_matrix.clear();
}

void RasterImage::blank_sparse_rows(std::int32_t threshold) {
  if (!pixels_complete()) return;
  build_ink_matrix();
  const std::vector<std::int64_t> sums = line_sums(ink_matrix, true);
  // A stored row is contiguous, so one memset of 3 * width bytes whitens it and leaves its padding
  // alone.
  for (std::size_t y = 0; y < sums.size(); ++y)
    if (sums[y] <= threshold)
      std::memset(pixel_at(0, static_cast<std::int64_t>(y)), 255, 3 * static_cast<std::size_t>(image_width));
  build_ink_matrix();
  integral_matrix.clear();
}

}  // namespace lark
