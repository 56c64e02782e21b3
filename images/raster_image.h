// The pixel-level picture: one object holds one picture as the complete bytes
// of an uncompressed 24-bit BMP file (54-byte header, rows stored bottom-up).
// Pixels are (x, y), 0-based, y counting stored rows, so row 0 is the bottom
// row as displayed. Colours are 0xRRGGBB (blue in the low byte).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

// Format found from the leading bytes: 1 BMP, 2 GIF, 3 JPEG, 4 PNG, 5 ICO,
// 6 TIFF, 7 TGA, 8 PCX, 9 CUR, 0 unknown.
using SniffedImageFormat = std::int32_t;

SniffedImageFormat sniff_image_format(std::string_view bytes);
// The pixel format code of the picture's source; 0 when empty or not decodable.
std::int32_t get_gdiplus_pixel_format(std::string_view bytes);
// A complete 24-bit BMP file, all white (or all black); empty bytes when the
// size is not positive or above the picture size limit.
std::string make_blank_bmp(std::int32_t width, std::int32_t height, bool white = true);

// The cell ends of two partitions of one length, old_size x new_size units
// long: old cells new_size units wide, new cells old_size wide. Every end
// once, 0 first, ascending. 64-bit, since the length passes int32 at
// ordinary picture sizes.
void resample_boundaries(std::int32_t old_size, std::int32_t new_size, std::vector<std::int64_t>& out);
// Defined for every pair: (0, 0) gives 0.
std::int32_t greatest_common_divisor(std::int32_t a, std::int32_t b);
// Sorts in place, descending unless descending is given as false.
void sort_int_array(std::vector<std::int32_t>& values, std::optional<bool> descending = std::nullopt);

// Which pixels or regions the threshold and region filters whiten, comparing
// their value v with the given p: 1 v > p, 2 v < p, 3 v = p, 4 v != p; any
// other value whitens nothing.
using CompareMode = std::int32_t;

// 0 at the neighbour codes of an end pixel: every ink neighbour lies within
// one edge row or one edge column of the 3 x 3 block (no neighbour at all
// included). Bits: 128 up-left, 64 up, 32 up-right, 16 left, 8 right, 4
// down-left, 2 down, 1 down-right, "up" being the previous stored row.
inline constexpr std::array<std::uint8_t, 256> end_pixel_table = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 1;
  for (int code :
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 20, 32, 33, 40, 41, 64, 96, 128, 132, 144, 148, 160, 192, 224})
    t[static_cast<std::size_t>(code)] = 0;
  return t;
}();

// A region point: picture pixel (x, y) listed as (x + 2, y + 2).
struct RasterRegionPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class RasterImage {
 public:
  using Matrix = std::vector<std::vector<std::int32_t>>;

  // Model and loading.
  void destroy();
  RasterImage copy() const;
  bool load_bmp(std::string_view bytes);
  std::string bytes() const;
  std::int32_t height() const;
  std::int32_t width() const;
  bool load_file(std::string_view path);
  bool load_image(std::string_view bytes);
  std::uint8_t get_bit(std::uint8_t value, std::int32_t position) const;
  std::string convert_1bit(std::string_view bytes) const;
  std::string convert_4bit(std::string_view bytes) const;
  std::string convert_8bit(std::string_view bytes) const;
  std::string convert_16bit(std::string_view bytes) const;
  std::string convert_32bit(std::string_view bytes) const;

  // Filters and effects; the one-pixel frame keeps its colours where the
  // operation reads neighbours. `diffuse` seeds from the clock unless a seed
  // is given.
  void smooth();
  void sharpen();
  void emboss();
  void solarize(std::optional<std::int32_t> threshold = std::nullopt);
  void diffuse(std::optional<std::uint32_t> seed = std::nullopt);
  void engrave();
  void gaussian_blur();
  void sketch(std::optional<std::int32_t> threshold = std::nullopt);
  void gradient_magnitude();
  void tint_channel(std::int32_t mode);
  void to_gray();
  void binarize(std::int32_t threshold);
  void adjust_brightness(std::int32_t delta);
  void blacken_non_white();
  float mean_gray() const;

  // Canvas, crop, pixels and joins.
  bool crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void set_pixel(std::int32_t x, std::int32_t y, std::int32_t colour);
  std::string join_horizontal(std::string_view left, std::string_view right);
  std::string join_vertical(std::string_view first, std::string_view second);

  // Margins, noise, sparse lines, contrast, strokes, scaling, flips, the ink
  // tables and pixel reads. An ink pixel has a blue byte below 255. The
  // tables are 1-based; reads outside them, or of a table not built since
  // the last load, give 0, and writes there do nothing. The pixel reads give
  // -1 outside the picture or without a complete picture.
  void clear_margins(std::int32_t left, std::int32_t first, std::int32_t right, std::int32_t last);
  void remove_noise(std::optional<std::int32_t> max_ink = std::nullopt);
  void remove_sparse_rows(std::optional<std::int32_t> threshold = std::nullopt);
  std::int32_t remove_sparse_columns(std::optional<std::int32_t> threshold = std::nullopt);
  void blank_sparse_columns(std::int32_t threshold);
  void blank_sparse_rows(std::int32_t threshold);
  void adjust_contrast(std::int32_t level);
  void invert();
  void shrink_half();
  void erode(std::optional<bool> horizontal = std::nullopt);
  void dilate(std::optional<bool> horizontal = std::nullopt);
  void thin();
  void morph_open();
  void morph_close();
  void scale_percent(std::optional<std::int32_t> percent_x = std::nullopt,
                     std::optional<std::int32_t> percent_y = std::nullopt);
  void flip_vertical();
  void flip_horizontal();
  void build_ink_matrix();
  void build_integral_matrix();
  std::int32_t count_ink(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;
  std::int32_t matrix_value(std::int32_t x, std::int32_t y) const;
  std::int32_t set_matrix_value(std::int32_t x, std::int32_t y, std::int32_t value);
  std::int32_t get_pixel(std::int32_t x, std::int32_t y) const;
  std::int32_t get_gray(std::int32_t x, std::int32_t y) const;

  // Saving by format name: "bmp" (default), "jpg", "gif", "tif"/"tiff",
  // "png", ASCII case ignored. Nothing is written for a refused name, an
  // empty object or a failed conversion.
  bool save_file(std::string_view path, std::optional<std::string_view> format = std::nullopt) const;
  bool save_bytes(std::string& out, std::optional<std::string_view> format = std::nullopt) const;

  // Window filters over a square window (default 3, even sizes raised by
  // one); the band of half a window along every edge keeps its pixels.
  void median_filter(std::optional<std::int32_t> window = std::nullopt);
  void max_filter(std::optional<std::int32_t> window = std::nullopt);
  void min_filter(std::optional<std::int32_t> window = std::nullopt);
  void mean_filter(std::optional<std::int32_t> window = std::nullopt);

  // Binarisation and region clean-up over 8-connected regions of ink (blue
  // byte not 255). The region filters return the ink pixels they kept.
  void adaptive_threshold();
  std::int32_t remove_small_regions(std::int32_t max_area);
  void strip_end_pixels();
  void threshold_by_color(std::int32_t colour, CompareMode mode);
  void threshold_by_gray(std::int32_t level, CompareMode mode);
  std::int32_t filter_regions_by_area(std::int32_t area, CompareMode mode);

  // Trimming, splitting and dominant colours. The splits append to the
  // lists (`split_equal` replaces them); one call appends pictures of at
  // most rt::kMaxImagePixels pixels in all, or nothing.
  bool trim_black_margins();
  std::int32_t trim_white_margins();
  void rotated_size(std::int32_t& width_out, std::int32_t& height_out) const;
  void extract_regions(std::vector<RasterImage>& pictures, std::vector<std::int32_t>& lefts,
                       std::int32_t min_pixels) const;
  void split_columns(std::vector<RasterImage>& pictures, std::vector<std::int32_t>& lefts) const;
  void split_equal(std::vector<RasterImage>& pictures, std::vector<std::int32_t>& lefts,
                   std::int32_t n) const;
  void keep_top_colors(std::int32_t k);
  void keep_top_grays(std::int32_t k);
  std::int32_t draw_region(const std::vector<RasterRegionPoint>& region, RasterImage& target) const;

  // Rotation, mirroring and resizing; a size the picture cannot take leaves
  // it unchanged.
  void rotate_left();
  void transpose();
  void rotate_180();
  void mirror_vertical();
  void mirror_horizontal();
  void extend_canvas(std::int32_t new_width, std::int32_t new_height);
  void resize(std::int32_t new_width, std::int32_t new_height);

  // True when the bytes hold every pixel row the header promises. A BMP cut
  // short is kept (its size stays readable) but no pixel of it is touched.
  bool pixels_complete() const;

 private:
  std::string convert_palette(std::string_view bytes, int bits) const;
  template <class Target>
  void remap_pixels(std::int64_t new_width, std::int64_t new_height, Target target);
  template <class Pick>
  std::string filter_window(std::optional<std::int32_t> window, Pick pick) const;
  std::uint8_t* pixel_at(std::int64_t x, std::int64_t y) {
    return reinterpret_cast<std::uint8_t*>(bmp_bytes.data()) + pixel_offset + row_stride * y + 3 * x;
  }
  const std::uint8_t* pixel_at(std::int64_t x, std::int64_t y) const {
    return reinterpret_cast<const std::uint8_t*>(bmp_bytes.data()) + pixel_offset + row_stride * y + 3 * x;
  }
  std::string cut(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) const;
  std::int32_t remove_sparse_lines(std::int32_t threshold, bool rows);

  std::string bmp_bytes;
  std::int32_t pixel_offset = 0;
  std::int32_t pixel_data_size = 0;
  std::int32_t row_stride = 0;
  std::int32_t image_width = 0;
  std::int32_t image_height = 0;
  std::int32_t source_pixel_format = 0;
  Matrix ink_matrix;
  Matrix integral_matrix;
  std::int32_t row_padding = 0;
};

}  // namespace lark
