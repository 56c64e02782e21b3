// Pixel tools over the bytes of a complete BMP file (headers, colour table
// and pixel rows exactly as on disk). The class has no state: every operation
// reads the headers again. Pixel (0, 0) is the top-left pixel as displayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lark {

// At 24 bits and the palette depths R + 256 G + 65536 B (red in the low
// byte); at 32 bits B + 256 G + 65536 R + 16777216 A as a signed number; 0 at
// 16 bits. -1 is the failure value.
using PixelColor = std::int32_t;

// Every pixel of a picture, column by column: element [column][row], both
// counted from 1 with row 1 the top row, is cells[(column - 1) * height + row - 1].
struct PixelTable {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<PixelColor> cells;

  bool empty() const { return cells.empty(); }
  PixelColor& at(std::int64_t column, std::int64_t row) {
    return cells[static_cast<std::size_t>((column - 1) * height + (row - 1))];
  }
  PixelColor at(std::int64_t column, std::int64_t row) const {
    return cells[static_cast<std::size_t>((column - 1) * height + (row - 1))];
  }
};

// x, y: top-left pixel (0-based, y downwards); width and height in pixels.
struct PixelBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelBox&) const = default;
};

// One pixel of a region: row * 65536 + column, both the 1-based table indexes.
using RegionPoint = std::uint32_t;

class BitmapBytes {
 public:
  BitmapBytes copy() const { return BitmapBytes(); }

  // -1 when the bytes are no acceptable BMP, the coordinates lie outside the
  // picture, or the pixel (or its palette entry) lies beyond the bytes.
  PixelColor get_pixel_color(const std::string& bmp, std::int32_t x, std::int32_t y) const;

  // Every operation below refuses bytes whose header does not describe a
  // picture of 1 to kMaxImagePixels pixels lying wholly inside the bytes; a
  // refusal leaves the caller's bytes and table as they were.

  // Writes at 24 and 32 bits (nothing at 16) and returns a copy of the bytes;
  // other depths and refused bytes give an unchanged copy, no "BM" empty bytes.
  std::string set_pixel_color(std::string& bmp, std::int32_t x, std::int32_t y, PixelColor colour) const;
  // The bits per pixel, or 0 (table untouched) when the bytes are refused.
  int get_pixel_table(const std::string& bmp, PixelTable& table) const;
  // A new bottom-up BMP at 1, 4, 8, 24 or 32 bits; empty for any other depth or
  // an empty, inconsistent or oversized table.
  std::string encode_pixel_table(const PixelTable& table, int bits = 24) const;
  std::string reverse_bytes(const std::string& bytes) const;

  // The replacing filters put their 24-bit result (to_grey: the given depth)
  // into bmp and return a copy; refused bytes give empty bytes, bmp untouched.
  std::string binarize(std::string& bmp) const;
  std::string invert(std::string& bmp) const;
  std::string to_grey(std::string& bmp, int bits) const;
  std::string resize(const std::string& bmp, std::int32_t width, std::int32_t height) const;

  // Dark means any colour but exactly 0xFFFFFF. -1 for a white pixel, else
  // the bits (1 left, 2 top-left, 4 top, ... 128 bottom-left) of dark neighbours.
  int get_neighbour_mask(const std::string& bmp, std::int32_t x, std::int32_t y) const;
  std::string remove_specks(std::string& bmp) const;
  std::string extract_outline(const std::string& bmp) const;
  // 24-bit pictures only; thins in place and returns a copy.
  std::string thin(std::string& bmp) const;

  PixelBox find_content_box(const std::string& bmp) const;
  int find_column_boxes(const std::string& bmp, std::vector<PixelBox>& boxes) const;
  int split_regions(const std::string& bmp, std::vector<PixelTable>& regions) const;
  // The 8-connected region around a dark pixel, cut to its bounding box (white
  // outside the region) and whitened in the table; empty when the start is white.
  PixelTable extract_region(PixelTable& table, std::int32_t column, std::int32_t row) const;
  void fill_region(PixelTable& table, std::int32_t column, std::int32_t row, std::vector<RegionPoint>& points,
                   std::vector<PixelColor>& colours) const;
  bool add_unique(std::vector<RegionPoint>& list, RegionPoint value) const;
  // Little-endian unsigned numbers of up to four bytes (longer ones compare by
  // their first four); both arguments are padded to four bytes in place.
  std::string max_bytes(std::string& a, std::string& b) const;
  std::string min_bytes(std::string& a, std::string& b) const;
};

}  // namespace lark
