/*
 * Parses a BMP header once into a BmpView that fixes the pixel geometry, then reads or writes
 * pixel colours through it, either one at a time or as a whole PixelTable. read_view checks sizes,
 * the colour table and the row bytes, so color, read_table and set_pixel_color index without
 * further tests. encode_pixel_table goes the other way, writing a fresh 1, 4, 8, 24 or 32-bit BMP
 * from a table. Colours keep the third stored byte of a 24-bit pixel in the low bits.
 */
#include <algorithm>

#include "images/bitmap_bytes.h"
#include "images/bitmap_bytes_view.h"
#include "images/raster_image_bytes.h"
#include "runtime/image.h"

namespace lark {

using namespace bmp_fields;

namespace bitmap_view {

std::int64_t colour_table_size(const std::string& bmp, std::uint32_t bits, std::uint32_t compression) {
  switch (bits) {
    case 16:
    case 32:
      return compression == 3 ? 12 : 0;
    case 24:
      return 0;
    case 1:
    case 4:
    case 8: {
      // Offset 46 is the count of palette entries used; 0 means all 2^bits, so 8 bits give 4 * 256
      // = 1024 bytes. Bit-field 16- and 32-bit files carry 12 bytes of masks.
      const std::int64_t used = u32(bmp, 46);
      return used ? 4 * used : 4 * (std::int64_t{1} << bits);
    }
    default:
      return -1;
  }
}

std::optional<BmpView> read_view(const std::string& bmp) {
  if (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
  BmpView v;
  const std::int64_t header = u32(bmp, 14);
  v.width = i32(bmp, 18);
  v.height = i32(bmp, 22);
  v.bits = u16(bmp, 28);
  const std::uint32_t compression = u32(bmp, 30);
  if (compression != 0 && compression != 3) return std::nullopt;
  // Width and height are 64-bit copies of 32-bit fields, so their product cannot overflow.
  if (v.width < 1 || v.height < 1 || v.width * v.height > rt::kMaxImagePixels) return std::nullopt;
  const std::int64_t table = colour_table_size(bmp, v.bits, compression);
  if (table < 0) return std::nullopt;
  // All terms are below 2^35, so none of these sums can wrap.
  const std::int64_t size = static_cast<std::int64_t>(bmp.size());
  v.pixels_at = 14 + header + table;
  // Rows pad to 4-byte words: width 3 at 24 bits is (72 + 31) >> 5 = 3 words, a 12-byte stride.
  v.stride = ((v.width * v.bits + 31) >> 5) << 2;
  // Dividing the remaining bytes by stride, rather than multiplying height by it, keeps the check
  // free of overflow.
  if (v.pixels_at > size || (size - v.pixels_at) / v.stride < v.height) return std::nullopt;
  if (v.bits <= 8) {
    // All 2^bits entries are filled, whatever the table size says, each from its blue, green and
    // red bytes.
    for (std::int64_t index = 0; index < (std::int64_t{1} << v.bits); ++index) {
      const std::int64_t entry = 14 + header + 4 * index;
      v.palette[static_cast<std::size_t>(index)] =
          entry + 3 > size ? -1
                           : static_cast<PixelColor>(byte_at(bmp, entry + 2) | byte_at(bmp, entry + 1) << 8 |
                                                     byte_at(bmp, entry) << 16);
    }
  }
  return v;
}

PixelColor BmpView::color(const std::string& bmp, std::int64_t x, std::int64_t y) const {
  const std::int64_t pos = position(x, y);
  auto at = [&](std::int64_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bmp[i])); };
  switch (bits) {
    case 32:
      return static_cast<PixelColor>(at(pos) | at(pos + 1) << 8 | at(pos + 2) << 16 | at(pos + 3) << 24);
    case 24:
      return static_cast<PixelColor>(at(pos + 2) | at(pos + 1) << 8 | at(pos) << 16);
    case 16:
      return 0;
    default: {
      unsigned index = at(pos);
      // k is the pixel's slot in its byte counted from the high end, with 0 for the last. At 1
      // bit, x = 0 shifts by 7 for the top bit and x = 7 keeps bit 0; at 8 bits k is always 0.
      const auto k = static_cast<unsigned>((x + 1) & (8 / bits - 1));
      if (k >= 1) index >>= 8 - bits * k;
      return palette[index & ((1u << bits) - 1)];
    }
  }
}

bool table_is_sound(const PixelTable& t) {
  return t.width >= 1 && t.height >= 1 && std::int64_t{t.width} * t.height <= rt::kMaxImagePixels &&
         t.cells.size() == static_cast<std::size_t>(std::int64_t{t.width} * t.height);
}

PixelTable read_table(const BmpView& view, const std::string& bmp) {
  PixelTable t;
  t.width = static_cast<std::int32_t>(view.width);
  t.height = static_cast<std::int32_t>(view.height);
  t.cells.resize(static_cast<std::size_t>(view.width * view.height));
  // Row by row, so the bytes are read in storage order.
  for (std::int64_t y = 0; y < view.height; ++y) {
    for (std::int64_t x = 0; x < view.width; ++x) {
      // Cells go column by column: with height 3, pixel (2, 1) is cell 7.
      t.cells[static_cast<std::size_t>(x * view.height + y)] = view.color(bmp, x, y);
    }
  }
  return t;
}

std::optional<PixelTable> table_of(const std::string& bmp) {
  const auto view = read_view(bmp);
  if (!view) return std::nullopt;
  return read_table(*view, bmp);
}

std::optional<PixelTable> dark_on_white_table(const std::string& bmp) {
  const auto view = read_view(bmp);
  if (!view || view->bits == 16 || view->bits == 32) return std::nullopt;
  return read_table(*view, bmp);
}

}  // namespace bitmap_view

using bitmap_view::kWhite;

std::string BitmapBytes::set_pixel_color(std::string& bmp, std::int32_t x, std::int32_t y,
                                         PixelColor colour) const {
  if (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M') return {};
  const auto view = bitmap_view::read_view(bmp);
  // Without the BM signature the result is empty; a refused header or a point outside gives bmp
  // back unchanged, as do depths other than 24 and 32.
  if (!view || x < 0 || y < 0 || x >= view->width || y >= view->height) return bmp;
  const auto pos = static_cast<std::size_t>(view->position(x, y));
  const auto c = static_cast<std::uint32_t>(colour);
  if (view->bits == 32) {
    for (int i = 0; i < 4; ++i) bmp[pos + i] = static_cast<char>(c >> (8 * i));
  } else if (view->bits == 24) {
    bmp[pos + 2] = static_cast<char>(c);
    bmp[pos + 1] = static_cast<char>(c >> 8);
    bmp[pos] = static_cast<char>(c >> 16);
  }
  return bmp;
}

int BitmapBytes::get_pixel_table(const std::string& bmp, PixelTable& table) const {
  const auto view = bitmap_view::read_view(bmp);
  // Returns the depth, or 0 with table untouched when the header is refused.
  if (!view) return 0;
  table = bitmap_view::read_table(*view, bmp);
  return static_cast<int>(view->bits);
}

namespace {

void put_le(std::string& b, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint8_t four_bit_index(PixelColor c) {
  for (std::uint8_t i = 0; i < 16; ++i) {
    if (static_cast<std::uint32_t>(c) == bitmap_view::kFourBitPalette[i]) return i;
  }
  // Any colour not in the palette becomes 15, the white entry.
  return 15;
}

std::uint8_t grey_index(PixelColor c) {
  const auto u = static_cast<std::uint32_t>(c);
  const std::uint32_t i = u & 0xFF;
  // 65793 is 0x010101, so only equal bytes match: 0x808080 gives 128, while 0x808081 gives 255.
  return u == i * 65793u ? static_cast<std::uint8_t>(i) : 255;
}

}  // namespace

std::string BitmapBytes::encode_pixel_table(const PixelTable& table, int bits) const {
  if (table.empty() || !bitmap_view::table_is_sound(table)) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  const std::int64_t width = table.width;
  const std::int64_t height = table.height;
  const std::int64_t stride = ((width * bits + 31) >> 5) << 2;
  const std::int64_t palette = bits == 1 ? 8 : bits == 4 ? 64 : bits == 8 ? 1024 : 0;
  const std::int64_t data = stride * height;
  // The 54 bytes are the 14-byte file header and the 40-byte info header; the palette follows at 4
  // bytes per entry.
  const std::int64_t offset = 54 + palette;
  std::string out(static_cast<std::size_t>(offset + data), '\0');
  out[0] = 'B';
  out[1] = 'M';
  put_le(out, 2, static_cast<std::uint32_t>(offset + data), 4);
  put_le(out, 10, static_cast<std::uint32_t>(offset), 4);
  put_le(out, 14, 40, 4);
  put_le(out, 18, static_cast<std::uint32_t>(width), 4);
  put_le(out, 22, static_cast<std::uint32_t>(height), 4);
  put_le(out, 26, 1, 2);
  put_le(out, 28, static_cast<std::uint32_t>(bits), 2);
  put_le(out, 34, static_cast<std::uint32_t>(data), 4);
  // Entry 0 stays black from the zero fill, and entry 1 is white.
  if (bits == 1) put_le(out, 58, 0xFFFFFF, 4);
  if (bits == 4) {
    for (int i = 0; i < 16; ++i) put_le(out, 54 + 4 * i, bitmap_view::kFourBitPalette[i], 4);
  }
  if (bits == 8) {
    for (std::uint32_t i = 0; i < 256; ++i) put_le(out, 54 + 4 * i, i * 65793u, 4);
  }
  // Rows are stored bottom first: with height 4, stored row 0 is table row 4.
  for (std::int64_t stored = 0; stored < height; ++stored) {
    const std::int64_t row = height - stored;  // 1-based table row, bottom first
    char* p = out.data() + offset + stored * stride;
    for (std::int64_t col = 1; col <= width; ++col) {
      const PixelColor c = table.at(col, row);
      const auto u = static_cast<std::uint32_t>(c);
      const std::int64_t x = col - 1;
      switch (bits) {
        case 24:
        case 32: {
          // At 32 bits the fourth byte of each pixel keeps the zero from the fill.
          char* px = p + x * (bits / 8);
          px[0] = static_cast<char>(u >> 16);
          px[1] = static_cast<char>(u >> 8);
          px[2] = static_cast<char>(u);
          break;
        }
        case 1:
          // Only exact white sets a bit, high bit first; any other colour stays 0.
          if (c == kWhite) p[x / 8] = static_cast<char>(p[x / 8] | (0x80 >> (x % 8)));
          break;
        case 4:
          // Even x fills the high nibble and odd x the low one.
          p[x / 2] = static_cast<char>(p[x / 2] | (four_bit_index(c) << (x % 2 ? 0 : 4)));
          break;
        case 8:
          p[x] = static_cast<char>(grey_index(c));
          break;
      }
    }
  }
  return out;
}

std::string BitmapBytes::reverse_bytes(const std::string& bytes) const {
  return {bytes.rbegin(), bytes.rend()};
}

}  // namespace lark
