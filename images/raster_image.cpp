/*
 * Turns source bytes into one stored form, a 24-bit BMP with its pixels at byte 54, and answers
 * the basic questions about it. load_file reads a file after checking its size. load_image checks
 * the leading bytes, records the source pixel format and passes the re-encoded bytes to load_bmp.
 * load_bmp picks a convert_ method by bit depth, and each converter paints a blank canvas. Only
 * when a conversion yields bytes does load_bmp replace the picture, read width, height, stride and
 * size back from the new header, and clear the ink tables. The 16-bit and 32-bit conversions
 * depend on source_pixel_format, so load_image must set it first.
 */
#include "images/raster_image.h"

#include <cmath>
#include <cstring>

#include "images/gdip_image.h"
#include "images/raster_image_bytes.h"
#include "runtime/files.h"
#include "runtime/image.h"

namespace lark {

using namespace bmp_fields;

namespace {

// True when b begins with sig; a b shorter than sig gives false, since substr then yields fewer
// bytes.
bool starts_with(std::string_view b, std::string_view sig) { return b.substr(0, sig.size()) == sig; }

// Width and height of a source BMP, when its header is there and its size is allowed.
bool source_size(std::string_view b, std::int64_t& w, std::int64_t& h) {
  // Width sits at offset 18 and height at 22, both signed, so a negative (top-down) height is
  // refused. The product is formed in 64 bits, so 70000 x 70000 is compared without overflow.
  if (b.size() < 54) return false;
  w = i32(b, 18);
  h = i32(b, 22);
  return w > 0 && h > 0 && w * h <= rt::kMaxImagePixels;
}

// Destination pixel address inside a blank 24-bit canvas.
struct Canvas {
  std::string bytes;
  std::int64_t stride = 0;

  // The row stride rounds 3w up to a multiple of 4: width 5 gives 15 + 1 = 16 bytes. Pixels are
  // addressed from byte 54 of the blank file.
  Canvas(std::int64_t w, std::int64_t h)
      : bytes(make_blank_bmp(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h))),
        stride(3 * w + row_padding_24(w)) {}
  std::uint8_t* pixel(std::int64_t x, std::int64_t y) {
    return reinterpret_cast<std::uint8_t*>(bytes.data()) + 54 + stride * y + 3 * x;
  }
};

}  // namespace

SniffedImageFormat sniff_image_format(std::string_view b) {
  using namespace std::string_view_literals;
  static constexpr struct {
    std::string_view lead;
    SniffedImageFormat format;
  } kPatterns[] = {
      {"\x42\x4D"sv, 1},
      {"\x47\x49\x46"sv, 2},
      {"\xFF\xD8"sv, 3},
      {"\x89\x50\x4E\x47"sv, 4},
      {"\x00\x00\x01\x00\x01\x00\x10\x10"sv, 5},
      {"\x00\x00\x01\x00\x02\x00\x10\x10"sv, 5},
      {"\x49\x49"sv, 6},
      {"\x4D\x4D"sv, 6},
      {"\x00\x00\x02\x00\x00"sv, 7},
      {"\x00\x00\x10\x00\x00"sv, 7},
      {"\x0A"sv, 8},
      {"\x00\x00\x02\x00\x01\x00\x20\x20"sv, 9},
  };
  // Patterns are tried in order and the first lead that matches wins; bytes that match no lead,
  // including bytes shorter than every lead, give 0.
  for (const auto& p : kPatterns) {
    if (starts_with(b, p.lead)) return p.format;
  }
  return 0;
}

std::int32_t get_gdiplus_pixel_format(std::string_view bytes) {
  // 0 for empty bytes or a failed info read, so callers can treat 0 as not decodable.
  if (bytes.empty()) return 0;
  rt::ImageInfo info;
  return rt::read_image_info(bytes, info) ? info.pixel_format : 0;
}

// Assigning a fresh object resets every field, including both ink tables.
void RasterImage::destroy() { *this = RasterImage(); }

RasterImage RasterImage::copy() const { return *this; }

std::string RasterImage::bytes() const { return bmp_bytes; }
std::int32_t RasterImage::height() const { return image_height; }
std::int32_t RasterImage::width() const { return image_width; }

bool RasterImage::pixels_complete() const {
  // The sum is taken in 64 bits so a huge offset plus size cannot wrap; width and height must be
  // positive and the pixels must start no earlier than byte 54.
  return image_width > 0 && image_height > 0 && pixel_offset >= 54 &&
         bmp_bytes.size() >=
             static_cast<std::uint64_t>(pixel_offset) + static_cast<std::uint64_t>(pixel_data_size);
}

bool RasterImage::load_bmp(std::string_view in) {
  // Bytes without the leading BM empty the current picture and zero its sizes; every later refusal
  // leaves the picture as it was.
  if (!starts_with(in, "BM")) {
    bmp_bytes.clear();
    image_width = image_height = row_padding = pixel_data_size = row_stride = 0;
    return false;
  }
  if (in.size() < 54) return false;
  std::string taken;
  // Reading 4 bytes sends any nonzero low compression half to default: an 8-bit source with
  // compression 1 reads 8 + 65536 = 65544 and is refused.
  switch (i32(in, 28)) {  // bit count together with the low half of the compression
    case 1:
      taken = convert_1bit(in);
      break;
    case 4:
      taken = convert_4bit(in);
      break;
    case 8:
      taken = convert_8bit(in);
      break;
    case 16:
      taken = convert_16bit(in);
      break;
    case 32:
      taken = convert_32bit(in);
      break;
    case 24: {
      std::int64_t w, h;
      if (!source_size(in, w, h)) return false;
      const std::int64_t offset = i32(in, 10);
      if (offset < 54 || offset > static_cast<std::int64_t>(in.size())) return false;
      // A source already at byte 54 is taken whole, trailing bytes included. If it is short,
      // pixels_complete makes the call return false while the size stays readable.
      if (offset == 54) {
        taken.assign(in);
      } else {
        // Pixels behind a longer header are moved to byte 54, where every
        // operation of the class expects them.
        const std::int64_t stride = 3 * w + row_padding_24(w);
        // The repack needs every row present: width 4, height 2 at offset 66 needs 66 + 12 * 2 =
        // 90 bytes.
        if (offset + stride * h > static_cast<std::int64_t>(in.size())) return false;
        taken = make_blank_bmp(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
        std::memcpy(taken.data() + 54, in.data() + offset, static_cast<std::size_t>(stride * h));
      }
      break;
    }
    default:
      return false;
  }
  if (taken.empty()) return false;  // a malformed source: refused, the picture stays
  bmp_bytes = std::move(taken);
  // Every field is read back from the stored header, so the 24-bit path and the converters end in
  // the same state. Width 5 gives padding 1 and stride 16, and with height 3 that is 48 bytes of
  // pixels.
  pixel_offset = i32(bmp_bytes, 10);
  image_width = i32(bmp_bytes, 18);
  image_height = i32(bmp_bytes, 22);
  row_padding = static_cast<std::int32_t>(row_padding_24(image_width));
  row_stride = 3 * image_width + row_padding;
  pixel_data_size = row_stride * image_height;
  // The tables described the old pixels; once emptied, their reads give 0 until they are rebuilt.
  ink_matrix.clear();
  integral_matrix.clear();
  return pixels_complete();
}

bool RasterImage::load_file(std::string_view path) {
  if (!rt::file_exists(path)) return false;
  const std::int64_t size = rt::file_size(path);
  // A negative size or one above the input limit is refused before any byte is read.
  if (size < 0 || static_cast<std::uint64_t>(size) > rt::kMaxImageInputBytes) return false;
  std::string bytes;
  return rt::read_file(path, bytes) && load_image(bytes);
}

bool RasterImage::load_image(std::string_view bytes) {
  // At least nine bytes are needed, the leading bytes must be recognised and the source format
  // must be known. The format is stored before load_bmp because convert_16bit and convert_32bit
  // choose their decoding from it.
  if (bytes.size() <= 8) return false;
  if (sniff_image_format(bytes) == 0) return false;
  source_pixel_format = get_gdiplus_pixel_format(bytes);
  if (source_pixel_format == 0) return false;
  return load_bmp(reencode_image(bytes));
}

std::uint8_t RasterImage::get_bit(std::uint8_t value, std::int32_t position) const {
  // Position 1 is the most significant bit: value 0x40 at position 2 uses mask 64 and gives 1;
  // positions outside 1..8 give 0.
  if (position < 1 || position > 8) return 0;
  const unsigned mask = 128u >> (position - 1);
  return static_cast<std::uint8_t>((value & mask) / mask);
}

std::string RasterImage::convert_palette(std::string_view b, int bits) const {
  std::int64_t w, h;
  if (!source_size(b, w, h)) return {};
  // A byte holds 8 / bits pixels and the row length is rounded up, then padded to 4: 4 bits at
  // width 5 gives 3 bytes and a stride of 4.
  const int per_byte = 8 / bits;
  const std::int64_t row_bytes = (w + per_byte - 1) / per_byte;
  const std::int64_t stride = row_bytes + (row_bytes % 4 == 0 ? 0 : 4 - row_bytes % 4);
  // Offset 46 holds the palette length; below 1 it means the full 2^bits colours. The pixel rows
  // are taken to follow the 54-byte header and the palette directly.
  std::int64_t colours = i32(b, 46);
  if (colours < 1) colours = std::int64_t{1} << bits;
  const std::int64_t data_at = 54 + 4 * colours;
  if (data_at + stride * h > static_cast<std::int64_t>(b.size())) return {};
  Canvas canvas(w, h);
  const auto* src = reinterpret_cast<const std::uint8_t*>(b.data());
  const unsigned mask = (1u << bits) - 1;
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src + data_at + stride * y;
    for (std::int64_t x = 0; x < w; ++x) {
      const unsigned byte = row[x / per_byte];
      // The index is shifted down from the high end: with 4 bits, k 1 takes the high nibble (shift
      // 4) and k 2 the low one (shift 0).
      const int k = static_cast<int>(x % per_byte) + 1;  // 1 = the most significant pixel
      const unsigned index =
          bits == 1 ? get_bit(static_cast<std::uint8_t>(byte), k) : (byte >> (8 - bits * k)) & mask;
      if (index >= colours) return {};  // the pixel names no colour of the palette
      // Each palette entry is 4 bytes; its first 3, in blue, green, red order, are the pixel
      // exactly as the canvas stores it.
      const std::uint8_t* entry = src + 54 + 4 * index;
      std::memcpy(canvas.pixel(x, y), entry, 3);
    }
  }
  return std::move(canvas.bytes);
}

std::string RasterImage::convert_1bit(std::string_view bytes) const { return convert_palette(bytes, 1); }
std::string RasterImage::convert_4bit(std::string_view bytes) const { return convert_palette(bytes, 4); }
std::string RasterImage::convert_8bit(std::string_view bytes) const { return convert_palette(bytes, 8); }

std::string RasterImage::convert_16bit(std::string_view b) const {
  std::int64_t w, h;
  if (!source_size(b, w, h)) return {};
  // 16-bit rows hold 2 bytes per pixel padded to 4; spare counts the bytes beyond the header and
  // the rows.
  const std::int64_t stride = 2 * w + ((2 * w) % 4 == 0 ? 0 : 4 - (2 * w) % 4);
  const std::int64_t spare = static_cast<std::int64_t>(b.size()) - stride * h - 54;
  if (spare < 0) return {};  // pixel rows cut short
  const std::int64_t extra = spare / 4;
  Canvas canvas(w, h);
  const bool is565 = source_pixel_format == rt::pixel_format::k16bppRGB565;
  // Any other source format returns the blank white canvas at the right size.
  if (!is565 && source_pixel_format != rt::pixel_format::k16bppRGB555 &&
      source_pixel_format != rt::pixel_format::k16bppARGB1555)
    return std::move(canvas.bytes);
  // For 565 the spare 4-byte words are skipped as if they sit before the pixels: 12 spare bytes
  // give base 66.
  const std::int64_t base = 54 + (is565 ? 4 * extra : 0);
  const auto* src = reinterpret_cast<const std::uint8_t*>(b.data());
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const unsigned lo = src[base + stride * y + 2 * x], hi = src[base + stride * y + 2 * x + 1];
      unsigned blue = lo & 31, green, red;
      if (is565) {
        // 565 joins 3 bits of hi with 3 of lo into a 6-bit green: lo 0xE0 with hi 0x07 gives 63,
        // which scales to 255. The 5-bit layouts drop bit 7 of hi.
        green = ((hi & 7) * 8 + (lo >> 5)) * 255 / 63;
        red = (hi >> 3) * 255 / 31;
      } else {
        green = ((hi & 3) * 8 + (lo >> 5)) * 255 / 31;
        red = ((hi >> 2) & 31) * 255 / 31;
      }
      std::uint8_t* p = canvas.pixel(x, y);
      // Each 5-bit value is scaled to 0..255: 31 gives 255 and 16 gives 131.
      p[0] = static_cast<std::uint8_t>(blue * 255 / 31);
      p[1] = static_cast<std::uint8_t>(green);
      p[2] = static_cast<std::uint8_t>(red);
    }
  }
  return std::move(canvas.bytes);
}

std::string RasterImage::convert_32bit(std::string_view b) const {
  std::int64_t w, h;
  if (!source_size(b, w, h)) return {};
  // 32-bit rows need no padding. The rows are taken as the last 4 * w * h bytes on a 4-byte
  // boundary: a 2 x 2 file of 74 bytes has 4 spare bytes and base 58.
  const std::int64_t spare = static_cast<std::int64_t>(b.size()) - 4 * w * h - 54;
  if (spare < 0) return {};  // pixel rows cut short
  const std::int64_t base = 54 + 4 * (spare / 4);
  Canvas canvas(w, h);
  const int format = source_pixel_format;
  if (format != rt::pixel_format::k32bppRGB && format != rt::pixel_format::k32bppPARGB &&
      format != rt::pixel_format::k32bppARGB)
    return std::move(canvas.bytes);
  const auto* src = reinterpret_cast<const std::uint8_t*>(b.data());
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::uint8_t* s = src + base + 4 * w * y + 4 * x;
      const unsigned alpha = s[3];
      std::uint8_t* p = canvas.pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        if (format == rt::pixel_format::k32bppRGB) {
          p[c] = s[c];
        } else if (format == rt::pixel_format::k32bppPARGB) {
          // Premultiplied channels are scaled by alpha / 256: 200 at alpha 255 gives 199.
          p[c] = static_cast<std::uint8_t>((s[c] * alpha) >> 8);
        } else {
          // Straight alpha is blended over white and rounded: channel 100 at alpha 128 gives 50.2
          // + 127 + 0.5, so 177; alpha 0 gives 255.
          p[c] = static_cast<std::uint8_t>(std::trunc(s[c] * alpha / 255.0 + 255.0 - alpha + 0.5));
        }
      }
    }
  }
  return std::move(canvas.bytes);
}

}  // namespace lark
