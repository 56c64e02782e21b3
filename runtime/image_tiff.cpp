// TIFF over libtiff, read from and written to memory through client callbacks.
#include <algorithm>
#include <cstring>

#include <tiffio.h>

#include "runtime/image_codecs.h"

namespace rt::image_detail {
namespace {

struct Memory {
  std::string data;  // whole file (read) or what has been written
  toff_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<Memory*>(h);
  if (size <= 0 || m->pos >= m->data.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), m->data.size() - m->pos);
  std::memcpy(buf, m->data.data() + m->pos, n);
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
  m->pos = end;
  return size;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(m->pos)
                      : whence == SEEK_END ? static_cast<std::int64_t>(m->data.size())
                                           : 0;
  const std::int64_t target = base + static_cast<std::int64_t>(off);
  if (target < 0) return static_cast<toff_t>(-1);
  m->pos = static_cast<toff_t>(target);
  return m->pos;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->data.size(); }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open(Memory& memory, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImagePixels) * 4 + 4096);
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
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

// Whether the strips (or tiles) could fill the picture: each lies wholly
// inside the file, uncompressed ones hold every row, and compressed ones hold
// at least one byte for every 4096 bytes of pixels (beyond what any of the
// codings used here reaches). Tags and padding fill no pixel.
bool strips_can_fill(TIFF* tif, std::size_t file_size, const ImageInfo& info) {
  const bool tiled = TIFFIsTiled(tif);
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    int missing = 0;
    const std::uint64_t at = TIFFGetStrileOffsetWithErr(tif, i, &missing);
    const std::uint64_t size = TIFFGetStrileByteCountWithErr(tif, i, &missing);
    if (missing || at > file_size || size > file_size - at) return false;  // cut off
    total += size;
  }
  std::uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (compression == COMPRESSION_NONE) {
    const std::uint64_t needed = tiled ? TIFFTileSize64(tif) * count
                                       : TIFFScanlineSize64(tif) * static_cast<std::uint64_t>(info.height) *
                                             (planar == PLANARCONFIG_SEPARATE ? samples : 1);
    return needed > 0 && total >= needed;
  }
  const std::int64_t bits_per_pixel = std::max<std::int64_t>(1, std::int64_t{bits} * samples);
  const std::int64_t pixels_per_byte = std::max<std::int64_t>(1, 4096 * 8 / bits_per_pixel);
  return data_can_fill(static_cast<std::size_t>(std::min<std::uint64_t>(total, file_size)), info.width,
                       info.height, pixels_per_byte);
}

// Deflate strips (or tiles) inflated through a scratch buffer before any
// canvas: each must be whole and sound and give at least its rows' bytes.
// Padding after a stream's end inflates to nothing, and damage that libtiff
// would pass once it has its rows (a wrong checksum) shows here.
bool deflate_strips_sound(TIFF* tif, std::string_view bytes) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE) return true;
  const bool tiled = TIFFIsTiled(tif);
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint32_t height = 0, rows = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  rows = std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(height, 1));
  const std::uint32_t per_plane = (height + rows - 1) / rows;
  for (std::uint32_t i = 0; i < count; ++i) {
    int missing = 0;
    const std::uint64_t at = TIFFGetStrileOffsetWithErr(tif, i, &missing);
    const std::uint64_t size = TIFFGetStrileByteCountWithErr(tif, i, &missing);
    if (missing || at > bytes.size() || size > bytes.size() - at) return false;
    const std::uint32_t first_row = per_plane ? (i % per_plane) * rows : 0;
    const std::uint64_t needed =
        tiled ? TIFFTileSize64(tif)
              : TIFFVStripSize64(tif, std::min(rows, height - std::min(height, first_row)));
    const Inflated strip = inflate_count({bytes.substr(at, size)});
    if (strip.damaged || strip.bytes < needed) return false;
  }
  return true;
}

}  // namespace

bool tiff_info(std::string_view bytes, ImageInfo& info) {
  Memory memory{std::string(bytes)};
  Closer c{open(memory, "rm")};
  return c.tif && read_info(c.tif, info);
}

bool tiff_decode(std::string_view bytes, Picture& out) {
  Memory memory{std::string(bytes)};
  Closer c{open(memory, "rm")};
  ImageInfo info;
  if (!c.tif || !read_info(c.tif, info)) return false;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(c.tif, message) || !strips_can_fill(c.tif, bytes.size(), info) ||
      !deflate_strips_sound(c.tif, bytes))
    return false;
  Picture pic;
  if (!allocate_picture(pic, info.width, info.height)) return false;
  // The packed ABGR words are R, G, B, A in memory on a little-endian machine.
  if (!TIFFReadRGBAImageOriented(c.tif, static_cast<std::uint32_t>(info.width),
                                 static_cast<std::uint32_t>(info.height),
                                 reinterpret_cast<std::uint32_t*>(pic.rgba.data()), ORIENTATION_TOPLEFT,
                                 1))  // damaged data stops the decode, as in the other formats
    return false;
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
  return true;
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
