// TIFF over libtiff, read from and written to memory through client callbacks.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "runtime/image_codecs.h"

namespace rt::image_detail {
namespace {

// A file read in place (no copy of the input beside the canvas) or written.
struct Memory {
  std::string_view read;  // the whole file when reading
  std::string data;       // what has been written
  toff_t pos = 0;
  // Set while pixels are read: a warning then that says data is missing
  // (a cut JPEG strip, a strip short of its rows) marks the read damaged,
  // since libtiff fills what is missing and reports success.
  bool reading_pixels = false;
  bool damaged = false;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<Memory*>(h);
  if (size <= 0 || m->pos >= m->read.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), m->read.size() - m->pos);
  std::memcpy(buf, m->read.data() + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t mem_write(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<Memory*>(h);
  if (size < 0) return -1;
  const toff_t end = m->pos + static_cast<toff_t>(size);
  if (end > kMaxImageInputBytes * 8) return -1;
  if (end > m->data.size()) m->data.resize(end);
  std::memcpy(m->data.data() + m->pos, buf, static_cast<std::size_t>(size));
  m->read = m->data;
  m->pos = end;
  return size;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(m->pos)
                      : whence == SEEK_END ? static_cast<std::int64_t>(m->read.size())
                                           : 0;
  const std::int64_t target = base + static_cast<std::int64_t>(off);
  if (target < 0) return static_cast<toff_t>(-1);
  m->pos = static_cast<toff_t>(target);
  return m->pos;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->read.size(); }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's own words for data that ran out. What libjpeg says of a JPEG
// strip is judged by the JPEG decoder itself (jpeg_strips_whole).
bool warning_is_damage(const char* text) {
  const std::string_view t(text);
  for (std::string_view missing : {"Premature", "Not enough data", "Improper JPEG strip/tile size"})
    if (t.substr(0, missing.size()) == missing) return true;
  return false;
}

int watch_warning(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* m = static_cast<Memory*>(user);
  if (!m || !m->reading_pixels) return 1;
  char text[512] = {};
  std::vsnprintf(text, sizeof text, fmt, ap);
  if (warning_is_damage(text)) m->damaged = true;
  return 1;
}

TIFF* open(Memory& memory, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImagePixels) * 4 + 4096);
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, watch_warning, &memory);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &memory, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                no_map, no_unmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

struct Closer {
  TIFF* tif;
  ~Closer() {
    if (tif) TIFFClose(tif);
  }
};

bool read_info(TIFF* tif, ImageInfo& info) {
  std::uint32_t w = 0, h = 0;
  std::uint16_t samples = 1, bits = 1, photometric = 0, extra = 0;
  std::uint16_t* extra_types = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return false;
  if (!pixels_allowed(w, h)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  int format = pixel_format::k24bppRGB;
  if (photometric == PHOTOMETRIC_SEPARATED) {
    format = pixel_format::k32bppCMYK;
  } else if (photometric == PHOTOMETRIC_PALETTE || photometric == PHOTOMETRIC_MINISBLACK ||
             photometric == PHOTOMETRIC_MINISWHITE) {
    format = bits == 1   ? pixel_format::k1bppIndexed
             : bits == 4 ? pixel_format::k4bppIndexed
                         : pixel_format::k8bppIndexed;
  }
  if (extra > 0)
    format = pixel_format::k32bppARGB;
  else if (bits == 16 && samples >= 3 && photometric != PHOTOMETRIC_SEPARATED)
    format = pixel_format::k48bppRGB;
  info = {ImageCodec::tiff, static_cast<int>(w), static_cast<int>(h), format};
  return true;
}

// One strip or tile: where its bytes lie and how many bytes of rows it must
// give once decoded.
struct Strile {
  std::uint64_t at = 0, size = 0, needed = 0;
};

// The strips (or tiles) of the picture; false when one is missing or lies
// partly outside the file.
bool read_striles(TIFF* tif, std::size_t file_size, std::vector<Strile>& out) {
  const bool tiled = TIFFIsTiled(tif);
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint32_t height = 0, rows = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  rows = std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(height, 1));
  const std::uint32_t per_plane = (height + rows - 1) / rows;
  out.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    int missing = 0;
    Strile s;
    s.at = TIFFGetStrileOffsetWithErr(tif, i, &missing);
    s.size = TIFFGetStrileByteCountWithErr(tif, i, &missing);
    if (missing || s.at > file_size || s.size > file_size - s.at) return false;  // cut off
    const std::uint32_t first_row = per_plane ? (i % per_plane) * rows : 0;
    s.needed = tiled ? TIFFTileSize64(tif)
                     : TIFFVStripSize64(tif, std::min(rows, height - std::min(height, first_row)));
    out.push_back(s);
  }
  return !out.empty();
}

// The file bytes the strips cover, each byte counted once however many
// strips point at it.
std::uint64_t distinct_bytes(std::vector<Strile> striles) {
  std::sort(striles.begin(), striles.end(), [](const Strile& a, const Strile& b) { return a.at < b.at; });
  std::uint64_t total = 0, reached = 0;
  for (const Strile& s : striles) {
    const std::uint64_t from = std::max(s.at, reached), to = s.at + s.size;
    if (to > from) total += to - from;
    reached = std::max(reached, to);
  }
  return total;
}

// What one byte of each coding the decoder accepts can give. A PackBits
// pair repeats a byte at most 128 times. An LZW code takes at least 9 bits
// and stands for at most the longest string of its table (libtiff keeps 5119
// entries, the first 256 single bytes), so 12-bit codes for the longest
// strings give the most. Deflate gives at most 1032 bytes a byte. JPEG
// strips are held to what a JPEG file holds. Fax codings, whose rows of one
// colour cost a few bits, are held to one byte for every 4096 bytes of
// pixels. Other codings (LZMA, Zstandard, WebP, old-style JPEG, …) have no
// bound we could state and are not decoded.
constexpr std::uint64_t kPackBitsBytesPerByte = 64;
constexpr std::uint64_t kLzwTable = 4096 + 1023;
constexpr std::uint64_t kLzwBytesPerByte = (kLzwTable - 256) * 8 / 12 + 1;
constexpr std::uint64_t kDeflateBytesPerByte = 1032;
constexpr std::int64_t kFaxPixelsPerByte = 4096 * 8;

struct CodingBound {
  bool accepted = false;
  std::uint64_t bytes_per_byte = 0;  // bytes of rows a byte gives, or
  std::int64_t pixels_per_byte = 0;  // pixels a byte codes
};

CodingBound coding_bound(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return {true, 1, 0};
    case COMPRESSION_PACKBITS:
      return {true, kPackBitsBytesPerByte, 0};
    case COMPRESSION_LZW:
      return {true, kLzwBytesPerByte, 0};
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return {true, kDeflateBytesPerByte, 0};
    case COMPRESSION_JPEG:
      return {true, 0, kJpegPixelsPerByte};
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return {true, 0, kFaxPixelsPerByte};
    default:
      return {};
  }
}

std::uint16_t compression_of(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  return compression;
}

// Whether the strips (or tiles) could fill the picture: their distinct bytes
// at the densest their coding reaches hold every row. Tags, padding and
// bytes that several strips share fill no more than once.
bool strips_can_fill(TIFF* tif, const std::vector<Strile>& striles, const ImageInfo& info) {
  const CodingBound bound = coding_bound(compression_of(tif));
  if (!bound.accepted) return false;
  const std::uint64_t distinct = distinct_bytes(striles);
  std::uint64_t needed = 0;
  for (const Strile& s : striles) needed += s.needed;
  if (bound.bytes_per_byte) return needed > 0 && distinct * bound.bytes_per_byte >= needed;
  return data_can_fill(static_cast<std::size_t>(distinct), info.width, info.height, bound.pixels_per_byte);
}

// What libtiff keeps beside the canvas while it reads: one strip or tile
// decoded whole (one for each plane of separate planes), the strip's coded
// bytes, and for a JPEG strip of several scans every block's coefficients
// (two bytes a sample at most).
std::int64_t tiff_working_bytes(TIFF* tif, std::string_view bytes, const std::vector<Strile>& striles) {
  std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<std::uint16_t>(samples, 1) : 1;
  std::uint64_t largest = 0, largest_coded = 0;
  bool several_scans = false;
  const bool jpeg = compression_of(tif) == COMPRESSION_JPEG;
  for (const Strile& s : striles) {
    largest = std::max(largest, s.needed);
    largest_coded = std::max(largest_coded, s.size);
    if (jpeg && !several_scans) several_scans = jpeg_stream_size(bytes.substr(s.at, s.size)).scans > 1;
  }
  std::uint64_t working = largest * planes + largest_coded;
  if (several_scans) working += 2 * largest * planes;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(working, INT64_MAX / 4));
}

// The bytes a PackBits stream gives, read as libtiff reads it (a run cut off
// by the end gives nothing), counting stops once `enough` came out.
std::uint64_t packbits_count(std::string_view in, std::uint64_t enough) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < in.size() && out < enough;) {
    const int n = static_cast<signed char>(in[i++]);
    if (n >= 0) {
      if (in.size() - i < static_cast<std::size_t>(n) + 1) break;
      out += static_cast<std::uint64_t>(n) + 1;
      i += static_cast<std::size_t>(n) + 1;
    } else if (n != -128) {
      if (i == in.size()) break;
      out += static_cast<std::uint64_t>(1 - n);
      ++i;
    }
  }
  return out;
}

// The bytes an LZW stream gives, from the lengths of its table's strings
// alone. Codes are read as libtiff reads them: most significant bit first and
// one bit wider one code early, or, in the old bit order libtiff tells by a
// stream's first two bytes, least significant bit first and wider on time.
// What libtiff refuses (no clear code first, a code past the table) ends the
// count.
std::uint64_t lzw_count(std::string_view in, std::uint64_t enough) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const bool old_order = in.size() >= 2 && p[0] == 0 && (p[1] & 1);
  const std::uint32_t early = old_order ? 1 : 2;
  constexpr std::uint32_t kClear = 256, kEnd = 257, kFirst = 258;
  std::vector<std::uint16_t> length(kLzwTable, 1);
  std::uint64_t out = 0, held = 0;  // `held`: the last bits read, `have` of them unused
  std::size_t pos = 0;
  std::uint32_t have = 0, width = 9, next = kFirst, last = 0;
  bool cleared = false, have_last = false;
  while (out < enough) {
    while (have < width && pos < in.size()) {
      if (old_order)
        held |= std::uint64_t{p[pos++]} << have;
      else
        held = held << 8 | p[pos++];
      have += 8;
    }
    if (have < width) break;
    have -= width;
    const std::uint32_t mask = (std::uint32_t{1} << width) - 1;
    std::uint32_t code = 0;
    if (old_order) {
      code = static_cast<std::uint32_t>(held) & mask;
      held >>= width;
    } else {
      code = static_cast<std::uint32_t>(held >> have) & mask;
    }
    if (code == kClear) {
      width = 9, next = kFirst, cleared = true, have_last = false;
      continue;
    }
    if (code == kEnd || !cleared) break;
    if (!have_last) {
      if (code > kClear) break;
      out += 1, last = code, have_last = true;
      continue;
    }
    if (next >= kLzwTable || code > next) break;
    length[next] = static_cast<std::uint16_t>(length[last] + 1);
    if (++next > (std::uint32_t{1} << width) - early) width = std::min<std::uint32_t>(width + 1, 12);
    out += length[code];
    last = code;
  }
  return out;
}

// Compressed strips (or tiles) decoded through a scratch buffer or counted
// before any canvas: each stream, however many strips point at it, must give
// the rows of all of them, and a deflate stream must be sound. Padding after
// a stream's end gives nothing, and damage that libtiff would pass once it
// has its rows (a wrong checksum) shows here. A JPEG strip's entropy-coded
// bytes must hold its pixels as a JPEG file's must, once the canvas is past
// the small size: a strip cut to its headers holds none.
bool streams_hold_their_rows(TIFF* tif, std::string_view bytes, const std::vector<Strile>& striles,
                             const ImageInfo& info) {
  const std::uint16_t compression = compression_of(tif);
  const bool deflate = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
  const bool jpeg = compression == COMPRESSION_JPEG;
  if (jpeg && std::int64_t{info.width} * info.height * 4 <= kSmallCanvasBytes) return true;
  if (!deflate && !jpeg && compression != COMPRESSION_PACKBITS && compression != COMPRESSION_LZW) return true;
  std::uint16_t samples = 1, bits = 8;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  const std::uint64_t bits_per_pixel = std::max<std::uint64_t>(1, std::uint64_t{bits} * samples);
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> needed;  // by place and size
  for (const Strile& s : striles) needed[{s.at, s.size}] += s.needed;
  for (const auto& [place, rows] : needed) {
    const std::string_view stream = bytes.substr(place.first, place.second);
    if (deflate) {
      const Inflated inflated = inflate_count({stream});
      if (inflated.damaged || inflated.bytes < rows) return false;
    } else if (jpeg) {
      const std::uint64_t pixels = rows * 8 / bits_per_pixel;
      if (jpeg_stream_size(stream).entropy_bytes * static_cast<std::uint64_t>(kJpegPixelsPerByte) < pixels)
        return false;
    } else if ((compression == COMPRESSION_PACKBITS ? packbits_count(stream, rows)
                                                    : lzw_count(stream, rows)) < rows) {
      return false;
    }
  }
  return true;
}

// Every distinct JPEG strip (or tile) decodes whole through the JPEG
// decoder, with the tables the file keeps apart, before libtiff draws it:
// libtiff passes on only the first warning of a strip, so a harmless one
// (stray bytes) would hide the cut that follows.
bool jpeg_strips_whole(TIFF* tif, std::string_view bytes, const std::vector<Strile>& striles) {
  if (compression_of(tif) != COMPRESSION_JPEG) return true;
  std::uint32_t count = 0;
  void* data = nullptr;
  std::string_view tables;
  if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &data) && data && count > 0)
    tables = std::string_view(static_cast<const char*>(data), count);
  std::map<std::pair<std::uint64_t, std::uint64_t>, bool> checked;
  for (const Strile& s : striles) {
    if (!checked.emplace(std::pair{s.at, s.size}, true).second) continue;
    if (!jpeg_stream_whole(tables, bytes.substr(s.at, s.size))) return false;
  }
  return true;
}

}  // namespace

bool tiff_info(std::string_view bytes, ImageInfo& info) {
  Memory memory{bytes};
  Closer c{open(memory, "rm")};
  return c.tif && read_info(c.tif, info);
}

CodecResult tiff_decode(std::string_view bytes, Picture& out) {
  Memory memory{bytes};
  Closer c{open(memory, "rm")};
  ImageInfo info;
  if (!c.tif || !read_info(c.tif, info)) return {};
  // A whole picture in a coding or a layout no decoder here reads is no
  // damage: the seller is told its format is not supported.
  const std::uint16_t compression = compression_of(c.tif);
  if (!coding_bound(compression).accepted)
    return unsupported_picture(info.width, info.height,
                               "TIFF（压缩方式 " + std::to_string(compression) + "）");
  char message[1024] = {};
  std::uint16_t samples = 1, bits = 1, photometric = 0;
  TIFFGetFieldDefaulted(c.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(c.tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(c.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // libtiff's reader takes CMYK in 8 bits only, though its check lets more through.
  if (!TIFFRGBAImageOK(c.tif, message) || (photometric == PHOTOMETRIC_SEPARATED && bits != 8)) {
    return unsupported_picture(info.width, info.height,
                               "TIFF（" + std::to_string(samples) + " 通道，每通道 " + std::to_string(bits) +
                                   " 位，色彩类型 " + std::to_string(photometric) + "）");
  }
  std::vector<Strile> striles;
  if (!read_striles(c.tif, bytes.size(), striles) || !strips_can_fill(c.tif, striles, info) ||
      !streams_hold_their_rows(c.tif, bytes, striles, info))
    return {};
  // The strips' coded bytes decoded row by row before the canvas: a cut strip
  // costs no canvas. The cost rule below counts what libtiff keeps.
  if (!jpeg_strips_whole(c.tif, bytes, striles)) return {};
  Picture pic;
  if (CodecResult allowed =
          allocate_picture(pic, info.width, info.height, tiff_working_bytes(c.tif, bytes, striles), "TIFF");
      !allowed)
    return allowed;
  memory.reading_pixels = true;
  // The packed ABGR words are R, G, B, A in memory on a little-endian machine.
  if (!TIFFReadRGBAImageOriented(c.tif, static_cast<std::uint32_t>(info.width),
                                 static_cast<std::uint32_t>(info.height),
                                 reinterpret_cast<std::uint32_t*>(pic.rgba.data()), ORIENTATION_TOPLEFT,
                                 1) ||  // damaged data stops the decode, as in the other formats
      memory.damaged)
    return {};
  // Associated alpha comes back premultiplied; undo that so every decoder agrees.
  for (std::size_t i = 0; i < pic.rgba.size(); i += 4) {
    const unsigned a = pic.rgba[i + 3];
    if (a == 255) continue;
    for (int k = 0; k < 3; ++k) {
      pic.rgba[i + k] = a ? static_cast<std::uint8_t>(std::min(255u, pic.rgba[i + k] * 255u / a)) : 0;
    }
  }
  update_has_alpha(pic);
  out = std::move(pic);
  return codec_ok();
}

std::string tiff_encode(const Picture& pic) {
  Memory memory;
  TIFF* tif = open(memory, "w");
  if (!tif) return {};
  const int samples = pic.has_alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(pic.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(pic.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (pic.has_alpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(pic.width) * samples);
  bool ok = true;
  for (int y = 0; ok && y < pic.height; ++y) {
    const std::uint8_t* src = pic.rgba.data() + static_cast<std::size_t>(y) * pic.width * 4;
    for (int x = 0; x < pic.width; ++x) {
      std::memcpy(&row[static_cast<std::size_t>(x) * samples], src + 4 * x, samples);
    }
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok ? memory.data : std::string();
}

}  // namespace rt::image_detail
