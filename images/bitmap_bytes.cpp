/*
 * Reads the colour of one pixel straight from the bytes of a BMP file, without decoding the rest
 * of the picture. It works from the standard header offsets and handles only uncompressed and
 * bitfield pixel data. Every offset is checked against the size of the bytes before it is read.
 */
#include "images/bitmap_bytes.h"

#include "images/bitmap_bytes_view.h"
#include "images/raster_image_bytes.h"

namespace lark {

using namespace bmp_fields;

PixelColor BitmapBytes::get_pixel_color(const std::string& bmp, std::int32_t x, std::int32_t y) const {
  if (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M') return -1;
  // Standard BMP layout: the info-header size at 14, width at 18, height at 22, bit depth at 28
  // and compression at 30.
  const std::int64_t header = u32(bmp, 14);
  const std::int64_t width = i32(bmp, 18);
  const std::int64_t height = i32(bmp, 22);
  const std::uint32_t bits = u16(bmp, 28);
  const std::uint32_t compression = u32(bmp, 30);
  if (compression != 0 && compression != 3) return -1;
  if (x < 0 || y < 0 || x > width - 1 || y > height - 1) return -1;

  const std::int64_t table = bitmap_view::colour_table_size(bmp, bits, compression);
  if (table < 0) return -1;
  // Each row is padded to a multiple of 4 bytes; for example, width 3 at 24 bits gives ((72 + 31)
  // >> 5) << 2 = 12 bytes.
  const std::int64_t stride = ((width * bits + 31) >> 5) << 2;
  // Rows are stored bottom-up, so y = 0 reads the last stored row.
  const std::int64_t stored_row = height - 1 - y;
  const std::int64_t size = static_cast<std::int64_t>(bmp.size());
  // Huge header sizes would carry the row offset past 64 bits; such a row
  // lies beyond the bytes anyway.
  if (stored_row > size / stride) return -1;
  const std::int64_t pos = 14 + header + table + stored_row * stride + ((std::int64_t{x} * bits) >> 3);
  const std::int64_t pixel_bytes = bits >= 8 ? bits / 8 : 1;
  if (pos + pixel_bytes > size) return -1;  // the pixel lies beyond the bytes

  std::uint8_t buffer[4] = {0, 0, 0, 0};
  auto at = [&](std::int64_t i) { return static_cast<std::uint8_t>(bmp[static_cast<std::size_t>(i)]); };
  switch (bits) {
    case 32:
      for (int i = 0; i < 4; ++i) buffer[i] = at(pos + i);
      break;
    case 24:
      // The stored order is blue, green, red; reversing it puts red in the low byte.
      buffer[0] = at(pos + 2), buffer[1] = at(pos + 1), buffer[2] = at(pos);
      break;
    case 16:
      break;
    default: {
      unsigned index = at(pos);
      // Pixels are packed from the most significant bit down; at 1 bit, x = 0 gives k = 1 and a
      // shift of 7 (the top bit), while x = 7 gives k = 0 and no shift.
      const int k = static_cast<int>((x + 1) & (8 / bits - 1));
      if (k >= 1) index >>= 8 - bits * k;
      index &= (1u << bits) - 1;
      // Palette entries are 4 bytes each, placed right after the headers, and stored as blue,
      // green, red.
      const std::int64_t entry = 14 + header + 4 * std::int64_t{index};
      if (entry + 3 > size) return -1;  // the palette entry lies beyond the bytes
      buffer[0] = at(entry + 2), buffer[1] = at(entry + 1), buffer[2] = at(entry);
    }
  }
  return static_cast<PixelColor>(static_cast<std::uint32_t>(buffer[0]) | buffer[1] << 8 | buffer[2] << 16 |
                                 static_cast<std::uint32_t>(buffer[3]) << 24);
}

}  // namespace lark
