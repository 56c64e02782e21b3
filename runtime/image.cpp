/*
 * Reads and writes images. Other code gets the format from the leading bytes, checks the input
 * size against the input caps, and hands the bytes to the decoder for that format; BMP is read and
 * written here, and the other formats go to functions declared elsewhere. The pixel-limit, cost,
 * allocation, inflate-counting and alpha-scanning helpers are shared with those decoders, which
 * all fill the same Picture: four RGBA bytes per pixel, rows top first. A failed decode is
 * classified as too costly, damaged, unreadable or unsupported, and is written to the program log
 * at most once per picture and log. The public entry points call init_image_codecs before any
 * codec runs.
 */
#include "runtime/image.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <tiffio.h>
#include <zlib.h>

#include "runtime/guarded.h"
#include "runtime/image_codecs.h"
#include "runtime/program_log.h"

namespace rt {
namespace image_detail {

// Each side must be positive and within kMaxImagePixels before the product is tested, so a zero or
// negative side fails without the area ever deciding the result.
bool pixels_allowed(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

// Rejects headers that claim more pixels than the input could hold at pixels_per_byte, using a
// rounded-up division: at 8 pixels per byte, 1000 by 1000 pixels need at least 125000 input bytes.
// Canvases whose RGBA size is within kSmallCanvasBytes pass whatever the input size.
bool data_can_fill(std::size_t input_bytes, std::int64_t width, std::int64_t height,
                   std::int64_t pixels_per_byte) {
  if (!pixels_allowed(width, height)) return false;
  const std::int64_t pixels = width * height;
  if (pixels * 4 <= kSmallCanvasBytes) return true;
  return static_cast<std::int64_t>(input_bytes) >= (pixels + pixels_per_byte - 1) / pixels_per_byte;
}

// Counts the bytes a zlib stream inflates to, across pieces that are fed in order. The output goes
// to a 64 KB scratch buffer and is thrown away. It stops at the stream's end, at damage, or once
// `enough` bytes are counted, so the count can pass `enough` by up to one buffer.
Inflated inflate_count(const std::vector<std::string_view>& pieces, std::uint64_t enough) {
  Inflated r;
  z_stream z{};
  // A stream that cannot be set up counts as damaged, and nothing is counted.
  if (inflateInit(&z) != Z_OK) {
    r.damaged = true;
    return r;
  }
  std::vector<unsigned char> scratch(64 * 1024);
  for (std::string_view piece : pieces) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    for (;;) {
      z.next_out = scratch.data();
      z.avail_out = static_cast<uInt>(scratch.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      // The output of a round is counted before its return code is judged, so bytes inflated in
      // the round that ends the stream still count.
      r.bytes += scratch.size() - z.avail_out;
      if (rc == Z_STREAM_END) r.ended = true;
      // Z_BUF_ERROR only means that no progress was possible with the input at hand, so it is not
      // treated as damage.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) r.damaged = true;
      if (r.ended || r.damaged || r.bytes >= enough) break;
      // Out of input with the output not full: the next piece goes on.
      if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) break;
    }
    if (r.ended || r.damaged || r.bytes >= enough) break;
  }
  inflateEnd(&z);
  return r;
}

// The cost is the RGBA canvas (4 bytes a pixel) plus whatever working memory goes beyond
// kScratchRows rows of RGBA. A decoder whose working memory stays within that allowance adds
// nothing to the canvas cost.
CodecResult decode_cost_allowed(std::int64_t width, std::int64_t height, std::int64_t working_bytes,
                                std::string_view what) {
  // Sizes outside the pixel limits give an empty result naming no problem; decode_image then
  // classifies it from the headers.
  if (!pixels_allowed(width, height)) return {};
  const std::int64_t scratch = kScratchRows * 4 * width;
  const std::int64_t cost = 4 * width * height + std::max<std::int64_t>(0, working_bytes - scratch);
  if (cost <= kMaxDecodeBytes) return codec_ok();
  return {false,
          {DecodeProblem::too_costly, static_cast<int>(width), static_cast<int>(height), cost},
          std::string(what)};
}

CodecResult unsupported_picture(std::int64_t width, std::int64_t height, std::string_view what) {
  return {false,
          {DecodeProblem::unsupported, static_cast<int>(width), static_cast<int>(height), 0},
          std::string(what)};
}

// Checks the cost, then sizes the picture to opaque black, so has_alpha stays false.
CodecResult allocate_picture(Picture& picture, std::int64_t width, std::int64_t height,
                             std::int64_t working_bytes, std::string_view what) {
  if (CodecResult allowed = decode_cost_allowed(width, height, working_bytes, what); !allowed) return allowed;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.has_alpha = false;
  // Opaque black: one pixel written, then the filled part copied onto the rest.
  const std::size_t size = static_cast<std::size_t>(width * height) * 4;
  picture.rgba.resize(size);
  std::uint8_t* data = picture.rgba.data();
  const std::uint8_t opaque_black[4] = {0, 0, 0, 255};
  std::memcpy(data, opaque_black, 4);
  // Each copy doubles the filled part. For 16 bytes: 4 filled, copy 4 gives 8, copy 8 gives 16, so
  // only a logarithmic number of copies is made.
  for (std::size_t filled = 4; filled < size; filled *= 2)
    std::memcpy(data + filled, data, std::min(filled, size - filled));
  return codec_ok();
}

// Sets has_alpha when any pixel's alpha byte is not 255. Whole pairs of pixels are tested eight
// bytes at a time until one pair has a non-opaque alpha; from there the bytes are checked one by
// one.
void update_has_alpha(Picture& picture) {
  picture.has_alpha = false;
  const std::uint8_t* data = picture.rgba.data();
  const std::size_t size = picture.rgba.size();
  std::size_t i = 0;
  // Eight bytes hold two pixels; their alpha bytes are the top byte of each half.
  constexpr std::uint64_t kAlphas =
      std::endian::native == std::endian::little ? 0xFF000000FF000000ULL : 0x000000FF000000FFULL;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t two;
    std::memcpy(&two, data + i, 8);
    if ((two & kAlphas) != kAlphas) break;
  }
  // Starting at i + 3 reaches the alpha of the first pixel that the word loop did not prove
  // opaque. With 12 bytes and all pixels opaque, the word loop ends at 8 and this loop checks byte
  // 11.
  for (i += 3; i < size; i += 4) {
    if (data[i] != 255) {
      picture.has_alpha = true;
      return;
    }
  }
}

namespace {

// Little-endian readers and in-place writers; the caller keeps `at` plus the width within the
// buffer, and the writers need `out` already sized.
std::uint32_t le16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16_at(b, at) | le16_at(b, at + 2) << 16; }
void put16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

// One colour channel of a bit-field BMP: where it sits and how wide it is.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // shift is the lowest set bit of the mask and bits is the run of ones from there. For 0x03E0
  // that gives shift 5 and bits 5; a zero mask leaves bits at 0.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Scales the field to 0..255: for 5 bits, 31 gives 255 and 16 gives 131. A channel with no bits
  // gives `none`, which the decoder passes as 0 for colours and 255 for alpha.
  std::uint8_t value(std::uint32_t px, std::uint8_t none) const {
    if (!bits) return none;
    const std::uint64_t v = (px & mask) >> shift;
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>(v * 255 / max);
  }
};

// Everything the BMP reader takes from the headers, checked against the buffer.
struct BmpLayout {
  std::int64_t width = 0, height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = 0;
  std::size_t palette_at = 0, palette_entries = 0, palette_entry_size = 4;
  // Offset of the first stored row. Rows are stride bytes apart and are stored bottom row first
  // unless top_down is set.
  std::size_t pixels_at = 0;
  std::int64_t stride = 0;
  Channel red, green, blue, alpha;
  int pixel_format = 0;
};

// The 14-byte file header holds the pixel offset at 10 and the info header's size at 14. Size 12
// is the core header, with 16-bit dimensions and 3-byte palette entries; sizes of 40 and up carry
// 32-bit dimensions and a compression field. The 26-byte minimum covers the core fields, and 14 +
// header within the buffer covers the larger ones.
bool read_bmp_layout(std::string_view b, BmpLayout& L) {
  if (b.size() < 26 || b.size() > kMaxImageBitmapBytes || b[0] != 'B' || b[1] != 'M') return false;
  const std::uint32_t header = le32(b, 14);
  if (header != 12 && header < 40) return false;
  if (14 + std::uint64_t{header} > b.size()) return false;
  std::int64_t h;
  if (header == 12) {
    L.width = le16_at(b, 18);
    h = static_cast<std::int16_t>(le16_at(b, 20));
    L.bits = static_cast<int>(le16_at(b, 24));
    L.palette_entry_size = 3;
  } else {
    L.width = static_cast<std::int32_t>(le32(b, 18));
    h = static_cast<std::int32_t>(le32(b, 22));
    L.bits = static_cast<int>(le16_at(b, 28));
    L.compression = le32(b, 30);
  }
  // A negative height marks rows stored top first; its magnitude is the height.
  L.top_down = h < 0;
  L.height = h < 0 ? -h : h;
  if (!pixels_allowed(L.width, L.height)) return false;

  std::size_t after_header = 14 + header;
  switch (L.bits) {
    case 1:
    case 4:
    case 8: {
      if (L.compression != 0) return false;  // run-length BMPs are not decoded
      // The colours-used field exists only in headers of 40 bytes and up; 0 or more than 2^bits
      // means the full table.
      std::uint64_t used = header >= 40 ? le32(b, 46) : 0;
      const std::uint64_t full = std::uint64_t{1} << L.bits;
      if (used == 0 || used > full) used = full;
      L.palette_at = after_header;
      L.palette_entries = static_cast<std::size_t>(used);
      if (L.palette_at + used * L.palette_entry_size > b.size()) {
        // Some writers leave the colour table short; take the entries that are there.
        L.palette_entries = (b.size() - L.palette_at) / L.palette_entry_size;
      }
      L.pixel_format = L.bits == 1   ? pixel_format::k1bppIndexed
                       : L.bits == 4 ? pixel_format::k4bppIndexed
                                     : pixel_format::k8bppIndexed;
      break;
    }
    case 16:
    case 32: {
      // Compression 3 gives three masks and 6 gives four. Headers of 52 bytes and up hold the
      // masks within themselves at offset 54; smaller ones have them right after the header. A
      // header of 56 bytes or more adds an alpha mask.
      if (L.compression == 3 || L.compression == 6) {
        std::size_t masks_at = header >= 52 ? 14 + 40 : after_header;
        const std::size_t count = L.compression == 6 || header >= 56 ? 4 : 3;
        if (masks_at + 4 * count > b.size()) return false;
        L.red = Channel(le32(b, masks_at));
        L.green = Channel(le32(b, masks_at + 4));
        L.blue = Channel(le32(b, masks_at + 8));
        if (count == 4) L.alpha = Channel(le32(b, masks_at + 12));
      } else if (L.compression == 0) {
        if (L.bits == 16) {
          // Without masks, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8, both without
          // alpha.
          L.red = Channel(0x7C00), L.green = Channel(0x03E0), L.blue = Channel(0x001F);
        } else {
          L.red = Channel(0xFF0000), L.green = Channel(0xFF00), L.blue = Channel(0xFF);
        }
      } else {
        return false;
      }
      if (L.bits == 16) {
        L.pixel_format = L.alpha.bits        ? pixel_format::k16bppARGB1555
                         : L.green.bits == 6 ? pixel_format::k16bppRGB565
                                             : pixel_format::k16bppRGB555;
      } else {
        L.pixel_format = L.alpha.bits ? pixel_format::k32bppARGB : pixel_format::k32bppRGB;
      }
      break;
    }
    case 24:
      if (L.compression != 0) return false;
      L.pixel_format = pixel_format::k24bppRGB;
      break;
    default:
      return false;
  }
  // Rows are padded to whole 32-bit words. Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes;
  // width 1 at 1 bit gives 4.
  L.stride = ((L.width * L.bits + 31) / 32) * 4;
  L.pixels_at = le32(b, 10);
  // A pixel offset that points into the headers is replaced by the position just past the palette.
  if (L.pixels_at < after_header) L.pixels_at = after_header + L.palette_entries * L.palette_entry_size;
  return true;
}

}  // namespace

bool bmp_info(std::string_view bytes, ImageInfo& info) {
  BmpLayout L;
  if (!read_bmp_layout(bytes, L)) return false;
  info = {ImageCodec::bmp, static_cast<int>(L.width), static_cast<int>(L.height), L.pixel_format};
  return true;
}

// Every row must lie within the buffer before the picture is allocated. Alpha is written only for
// 16- and 32-bit pixels; other depths keep the opaque alpha from allocate_picture. A failure
// returns before `out` is touched.
CodecResult bmp_decode(std::string_view b, Picture& out) {
  BmpLayout L;
  if (!read_bmp_layout(b, L)) return {};
  if (static_cast<std::uint64_t>(L.pixels_at) + static_cast<std::uint64_t>(L.stride * L.height) > b.size())
    return {};
  Picture pic;
  if (CodecResult allowed = allocate_picture(pic, L.width, L.height); !allowed) return allowed;
  const auto* data = reinterpret_cast<const std::uint8_t*>(b.data());
  const std::int64_t w = L.width;
  for (std::int64_t row = 0; row < L.height; ++row) {
    const std::uint8_t* src = data + L.pixels_at + L.stride * row;
    const std::int64_t y = L.top_down ? row : L.height - 1 - row;
    std::uint8_t* dst = pic.rgba.data() + static_cast<std::size_t>(y * w * 4);
    if (L.bits == 24) {
      // The common case, kept out of the per-pixel switch so the loop stays tight.
      for (std::int64_t x = 0; x < w; ++x, dst += 4, src += 3)
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      continue;
    }
    for (std::int64_t x = 0; x < w; ++x, dst += 4) {
      switch (L.bits) {
        case 1:
        case 4:
        case 8: {
          const std::int64_t bit = x * L.bits;
          const unsigned byte = src[bit >> 3];
          // Indexed pixels are packed from the top bit of each byte. At 4 bits, x = 3 is bit 12,
          // which is byte 1 shifted by 8 - 4 - 4 = 0, giving the low nibble; at 1 bit, x = 0 takes
          // the top bit.
          const unsigned index = (byte >> (8 - L.bits - (bit & 7))) & ((1u << L.bits) - 1);
          // An index past the entries read, as with a short colour table, fails the whole decode.
          if (index >= L.palette_entries) return {};
          const std::uint8_t* entry = data + L.palette_at + index * L.palette_entry_size;
          dst[0] = entry[2], dst[1] = entry[1], dst[2] = entry[0];
          break;
        }
        case 16:
        case 32: {
          const std::uint32_t px = L.bits == 16 ? (src[2 * x] | src[2 * x + 1] << 8)
                                                : le32(b, L.pixels_at + L.stride * row + 4 * x);
          dst[0] = L.red.value(px, 0), dst[1] = L.green.value(px, 0);
          dst[2] = L.blue.value(px, 0), dst[3] = L.alpha.value(px, 255);
          break;
        }
        default:  // 24
          dst[0] = src[3 * x + 2], dst[1] = src[3 * x + 1], dst[2] = src[3 * x];
      }
    }
  }
  update_has_alpha(pic);
  out = std::move(pic);
  return codec_ok();
}

// Writes a 24-bit BMP with rows stored bottom first into the frame that blank_bmp24 builds. Pixels
// with alpha are blended through over_white channel by channel; opaque pictures copy BGR straight
// across.
std::string bmp_encode(const Picture& pic) {
  if (pic.empty()) return {};
  const std::int64_t w = pic.width, h = pic.height;
  const std::int64_t stride = (3 * w + 3) / 4 * 4;
  std::string out = blank_bmp24(pic.width, pic.height, 0);
  if (out.empty()) return {};
  auto* base = reinterpret_cast<std::uint8_t*>(out.data()) + 54;
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* src = pic.rgba.data() + static_cast<std::size_t>(y * w * 4);
    std::uint8_t* dst = base + (h - 1 - y) * stride;
    if (pic.has_alpha) {
      for (std::int64_t x = 0; x < w; ++x, src += 4, dst += 3) {
        dst[0] = over_white(src[2], src[3]);
        dst[1] = over_white(src[1], src[3]);
        dst[2] = over_white(src[0], src[3]);
      }
    } else {
      std::int64_t x = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Four bytes stored per pixel, the fourth overwritten by the next
        // pixel; the row's last pixel stays three bytes so padding is kept.
        for (; x + 1 < w; ++x, src += 4, dst += 3) {
          const std::uint32_t bgr =
              std::uint32_t{src[2]} | std::uint32_t{src[1]} << 8 | std::uint32_t{src[0]} << 16;
          std::memcpy(dst, &bgr, 4);
        }
      }
      for (; x < w; ++x, src += 4, dst += 3) {
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      }
    }
  }
  return out;
}

}  // namespace image_detail

using namespace image_detail;

// Builds a 24-bit BMP of the given size: a 54-byte header (14 file bytes and a 40-byte info
// header) and pixel data, padding included, set to `fill`. The positive height means rows are
// stored bottom first. Width 2 gives rows of (6 + 3) / 4 * 4 = 8 bytes.
std::string blank_bmp24(int width, int height, std::uint8_t fill) {
  if (!pixels_allowed(width, height)) return {};
  const std::int64_t w = width, h = height;
  const std::int64_t data_size = (3 * w + 3) / 4 * 4 * h;
  std::string out(static_cast<std::size_t>(54 + data_size), static_cast<char>(fill));
  // The string was made full of `fill`, so the header bytes are zeroed before its fields are
  // written.
  std::fill(out.begin(), out.begin() + 54, '\0');
  out[0] = 'B', out[1] = 'M';
  put32(out, 2, static_cast<std::uint32_t>(54 + data_size));
  put32(out, 10, 54);
  put32(out, 14, 40);
  put32(out, 18, static_cast<std::uint32_t>(w));
  put32(out, 22, static_cast<std::uint32_t>(h));
  put16(out, 26, 1);
  put16(out, 28, 24);
  put32(out, 34, static_cast<std::uint32_t>(data_size));
  put32(out, 38, 3780);  // 96 dots per inch
  put32(out, 42, 3780);
  return out;
}

// Judges only the leading bytes; the decoder that is chosen checks everything after them.
ImageCodec detect_image_codec(std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
  if (starts("BM")) return ImageCodec::bmp;
  if (starts("\xFF\xD8")) return ImageCodec::jpeg;
  if (starts("\x89PNG")) return ImageCodec::png;
  if (starts("GIF8")) return ImageCodec::gif;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return ImageCodec::tiff;
  return ImageCodec::unknown;
}

namespace {

// Compressed inputs above the input cap are refused; a bitmap may reach the
// size of the largest allowed picture.
bool size_allowed(std::string_view bytes) {
  return bytes.size() <=
         (detect_image_codec(bytes) == ImageCodec::bmp ? kMaxImageBitmapBytes : kMaxImageInputBytes);
}

}  // namespace

// Reads dimensions and pixel format from the headers without decoding pixels.
bool read_image_info(std::string_view bytes, ImageInfo& info) {
  if (!size_allowed(bytes)) return false;
  init_image_codecs();
  switch (detect_image_codec(bytes)) {
    case ImageCodec::bmp:
      return bmp_info(bytes, info);
    case ImageCodec::jpeg:
      return jpeg_info(bytes, info);
    case ImageCodec::png:
      return png_info(bytes, info);
    case ImageCodec::gif:
      return gif_info(bytes, info);
    case ImageCodec::tiff:
      return tiff_info(bytes, info);
    case ImageCodec::unknown:
      break;
  }
  return false;
}

namespace {

// Only the GIF decoder takes a frame choice.
CodecResult decode_by_codec(std::string_view bytes, Picture& out, FrameChoice frame) {
  if (!size_allowed(bytes)) return {};
  switch (detect_image_codec(bytes)) {
    case ImageCodec::bmp:
      return bmp_decode(bytes, out);
    case ImageCodec::jpeg:
      return jpeg_decode(bytes, out);
    case ImageCodec::png:
      return png_decode(bytes, out);
    case ImageCodec::gif:
      return gif_decode(bytes, out, frame);
    case ImageCodec::tiff:
      return tiff_decode(bytes, out);
    case ImageCodec::unknown:
      break;
  }
  return {};
}

// Names in the order of ImageCodec.
const char* codec_name(ImageCodec codec) {
  // The table is indexed by the enum's value, so its order must follow ImageCodec.
  static constexpr const char* kNames[] = {"未知格式", "BMP", "JPEG", "PNG", "GIF", "TIFF"};
  return kNames[static_cast<int>(codec)];
}

// The same picture is often decoded several times over (a thumbnail, a
// resize, each product that uses it): its failure goes into a log once.
// Pictures are told apart by their size and a hash of their bytes; nothing
// is remembered while no log is open.
bool first_failure_of(std::string_view bytes) {
  // The key mixes the bytes' hash, their size and the log path, so the same picture is logged
  // again in a new log. The set is emptied at 4096 keys, after which earlier pictures can be
  // logged once more.
  static Guarded<std::unordered_set<std::size_t>> seen;
  const std::string log = program_log_path();
  if (log.empty()) return false;
  const std::size_t key = std::hash<std::string_view>{}(bytes) ^ (bytes.size() * 0x9E3779B97F4A7C15ULL) ^
                          std::hash<std::string>{}(log);
  return seen.with([key](std::unordered_set<std::size_t>& keys) {
    if (keys.size() >= 4096) keys.clear();
    return keys.insert(key).second;
  });
}

std::string size_text(const DecodeFailure& f, const char* times) {
  return std::to_string(f.width) + times + std::to_string(f.height);
}

// A codec's own description, when it gave one, replaces the format name in the too-costly and
// unsupported lines. Costs are shown in whole megabytes.
void log_failure(std::string_view bytes, const DecodeFailure& f, const std::string& what) {
  if (!first_failure_of(bytes)) return;
  const std::string codec = codec_name(detect_image_codec(bytes));
  switch (f.problem) {
    case DecodeProblem::too_costly:
      log_line("图片太大，未解码：" + size_text(f, "x") + " " + (what.empty() ? codec : what) +
               " 解码需内存约 " + std::to_string(f.cost_bytes >> 20) + " MB，上限 " +
               std::to_string(kMaxDecodeBytes >> 20) + " MB");
      break;
    case DecodeProblem::damaged:
      log_line("图片已损坏，未解码：" + size_text(f, "x") + " " + codec + "，" +
               std::to_string(bytes.size()) + " 字节");
      break;
    case DecodeProblem::unreadable:
      log_line("不是可用的图片，未解码：" + codec + "，" + std::to_string(bytes.size()) + " 字节");
      break;
    case DecodeProblem::unsupported:
      log_line("不支持的图片格式，未解码：" + size_text(f, "x") + " " + (what.empty() ? codec : what) + "，" +
               std::to_string(bytes.size()) + " 字节");
      break;
    case DecodeProblem::none:
      break;
  }
}

}  // namespace

// Short text for the user; a result with no problem gives an empty string.
std::string decode_failure_text(const DecodeFailure& f) {
  switch (f.problem) {
    case DecodeProblem::too_costly:
      return "图片太大（" + size_text(f, "×") + "），未解码";
    case DecodeProblem::damaged:
      return "图片已损坏或不完整，未解码";
    case DecodeProblem::unreadable:
      return "不是可用的图片";
    case DecodeProblem::unsupported:
      return "不支持的图片格式，未解码";
    case DecodeProblem::none:
      break;
  }
  return {};
}

// Success gives an empty result. A failure the codec gave no reason for becomes damaged when the
// headers still read, with their dimensions, and unreadable otherwise.
DecodeResult decode_image(std::string_view bytes, Picture& out, FrameChoice frame) {
  init_image_codecs();
  CodecResult codec = decode_by_codec(bytes, out, frame);
  if (codec) return {};
  DecodeFailure failure = codec.failure;
  if (failure.problem == DecodeProblem::none) {
    // Headers that read well make a failed decode damage: the data is cut,
    // forged to claim more than it holds, or broken.
    ImageInfo info;
    failure = read_image_info(bytes, info) ? DecodeFailure{DecodeProblem::damaged, info.width, info.height, 0}
                                           : DecodeFailure{DecodeProblem::unreadable, 0, 0, 0};
  }
  log_failure(bytes, failure, codec.what);
  return {failure};
}

// A picture whose RGBA buffer does not hold exactly width × height × 4 bytes encodes to an empty
// string, as does an empty picture; the JPEG quality is clamped to 0..100.
std::string encode_image(const Picture& picture, ImageEncoding encoding, int jpeg_quality) {
  if (picture.empty() || picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return {};
  init_image_codecs();
  switch (encoding) {
    case ImageEncoding::bmp:
      return bmp_encode(picture);
    case ImageEncoding::jpeg:
      return jpeg_encode(picture, std::clamp(jpeg_quality, 0, 100));
    case ImageEncoding::gif:
      return gif_encode(picture);
    case ImageEncoding::tiff:
      return tiff_encode(picture);
    case ImageEncoding::png:
      return png_encode(picture);
  }
  return {};
}

// Picks the first frame with the strictly longest delay: {5, 10, 10} gives 1. An empty list, or
// one with no positive delay, gives 0.
std::size_t choose_longest_delay_frame(const std::vector<int>& delays) {
  std::size_t chosen = 0;
  int best = 0;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    if (delays[i] > best) best = delays[i], chosen = i;
  }
  return chosen;
}

// Runs once per process; null handlers keep libtiff from printing its errors and warnings.
void init_image_codecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

}  // namespace rt
