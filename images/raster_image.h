// The pixel-level picture: one object holds one picture as the complete bytes
// of an uncompressed 24-bit BMP file (54-byte header, rows stored bottom-up).
// Pixels are (x, y), 0-based, y counting stored rows, so row 0 is the bottom
// row as displayed. Colours are 0xRRGGBB (blue in the low byte).
#pragma once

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

  // Filters and effects: colours change, the size does not. Operations that
  // look at neighbours read the picture as it was before the call.
  void smooth();
  void sharpen();
  void emboss();
  void solarize(std::optional<std::int32_t> threshold = std::nullopt);
  // Each inner pixel takes a random one of its 3x3 block; the clock seeds the
  // draw unless a seed is given.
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
  // 0 for a picture without pixels.
  float mean_gray() const;

  bool load_file(std::string_view path);
  bool load_image(std::string_view bytes);
  std::uint8_t get_bit(std::uint8_t value, std::int32_t position) const;
  std::string convert_1bit(std::string_view bytes) const;
  std::string convert_4bit(std::string_view bytes) const;
  std::string convert_8bit(std::string_view bytes) const;
  std::string convert_16bit(std::string_view bytes) const;
  std::string convert_32bit(std::string_view bytes) const;

  // Canvas, crop, pixels and joins.
  bool crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void set_pixel(std::int32_t x, std::int32_t y, std::int32_t colour);
  std::string join_horizontal(std::string_view left, std::string_view right);
  std::string join_vertical(std::string_view first, std::string_view second);

  // Lines with little ink (an ink pixel's blue byte is below 255): rows or
  // columns whose ink count is above the threshold are kept and redrawn in
  // black and white (none kept empties the object); the blanking ones whiten
  // the lines whose count is at most the threshold. Each leaves a fresh ink
  // map and no integral table.
  void remove_sparse_rows(std::optional<std::int32_t> threshold = std::nullopt);
  std::int32_t remove_sparse_columns(std::optional<std::int32_t> threshold = std::nullopt);
  void blank_sparse_columns(std::int32_t threshold);
  void blank_sparse_rows(std::int32_t threshold);

  // Contrast, inversion, percentage scaling, flips and pixel reads. The reads
  // give -1 outside the picture or without a complete picture.
  void adjust_contrast(std::int32_t level);
  void invert();
  void scale_percent(std::optional<std::int32_t> percent_x = std::nullopt,
                     std::optional<std::int32_t> percent_y = std::nullopt);
  void flip_vertical();
  void flip_horizontal();
  // The ink map (1 for ink, 0 else) and its summed-area table, addressed
  // 1-based. Reads outside a table, or of one not built since the last load,
  // give 0, and writes there do nothing and give 0. The sums wrap as unsigned
  // 32-bit numbers, so stored values never overflow; ink counts are exact.
  void build_ink_matrix();
  void build_integral_matrix();
  // Ink in the rectangle (0-based corner, extents), clipped to the picture.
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
  template <class Rule>
  void neighbour_pass(std::int64_t frame_low, std::int64_t frame_high, Rule rule);
  template <class Rule>
  void each_pixel(Rule rule);
  template <class Keep>
  std::int64_t keep_ink_lines(bool rows, Keep keep);
  void blank_ink_lines(bool rows, std::int32_t threshold);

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
