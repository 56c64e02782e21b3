// Small pictures whose headers claim 10000 x 10000 pixels that their data
// could never fill: what a decoder must refuse without allocating the canvas.
// Shared by the picture tests and the benchmark of the time to refuse them.
#pragma once

#include <cstdio>  // before the JPEG library's header, which uses FILE
// The test's own JPEG and zlib calls re-code and compress fixtures; the
// runtime links both libraries into every test and benchmark.
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/image.h"

namespace testsupport {

inline std::uint32_t png_crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(png_crc32(type + data));
}

// 109 bytes: a 10000 x 10000 RGBA header and a few bytes of data.
inline std::string huge_png() {
  const std::string ihdr = be32(10000) + be32(10000) + std::string("\x08\x06\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string("\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01", 10)) +
         png_chunk("IEND", "");
}

// 35 bytes: a 10000 x 10000 screen holding one frame of one pixel.
inline std::string huge_gif() {
  return std::string(
      "GIF89a\x10\x27\x10\x27\x80\x00\x00"        // screen, two-colour table
      "\x00\x00\x00\xFF\xFF\xFF"                  // the table
      "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"  // a 1 x 1 frame
      "\x02\x02\x44\x01\x00"                      // its LZW data
      "\x3B",
      35);
}

// An 8 x 8 JPEG whose frame header claims 10000 x 10000 pixels.
inline std::string huge_jpeg() {
  rt::Picture p;
  p.width = p.height = 8;
  p.rgba.assign(8 * 8 * 4, 200);
  std::string jpeg = rt::encode_image(p, rt::ImageEncoding::jpeg, 75);
  const std::size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return {};
  return jpeg.replace(sof + 5, 4, "\x27\x10\x27\x10");
}

// The same 10000 x 10000 screen and one-pixel frame behind a comment of
// about 9 KB: bytes that fill no pixel.
inline std::string padded_gif() {
  std::string gif = huge_gif();
  std::string comment = "\x21\xFE";
  for (int i = 0; i < 36; ++i) comment += '\xFF' + std::string(255, 'c');
  comment += '\x14' + std::string(20, 'c') + std::string(1, '\0');
  return gif.insert(19, comment);  // after the screen's colour table
}

// The 10000 x 10000 PNG header padded with a 12 KB text chunk.
inline std::string padded_png() {
  std::string png = huge_png();
  const std::string text = png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(12200, 't'));
  return png.insert(33, text);  // after the header chunk
}

// The 10000 x 10000 JPEG padded with 197 KB of comment segments.
inline std::string padded_jpeg() {
  std::string jpeg = huge_jpeg();
  std::string comments;
  for (int i = 0; i < 3; ++i) comments += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, 'j');
  comments += std::string("\xFF\xFE\x07\xD2", 4) + std::string(2000, 'j');
  return jpeg.insert(2, comments);
}

// The padding inside the counted data, where a count of bytes cannot see it.

// The 10000 x 10000 screen and one-pixel frame with about 9 KB of sub-blocks
// after the frame's LZW end code.
inline std::string gif_padded_after_end_code() {
  std::string gif = huge_gif();
  std::string padding;
  for (int i = 0; i < 36; ++i) padding += '\xFF' + std::string(255, 'p');
  return gif.insert(33, padding);  // after the frame's first sub-block, before its terminator
}

// A 10000 x 10000 screen and 2,400 one-pixel frames of a few data bytes,
// the first at the top left and the last at the bottom right.
inline std::string gif_of_scattered_frames() {
  std::string gif = huge_gif().substr(0, 19);
  for (int i = 0; i < 2400; ++i) {
    const std::uint16_t at = static_cast<std::uint16_t>(i == 2399 ? 9999 : i * 4);
    gif += std::string("\x2C") + static_cast<char>(at & 0xFF) + static_cast<char>(at >> 8) +
           static_cast<char>(at & 0xFF) + static_cast<char>(at >> 8) + std::string("\x01\x00\x01\x00\x00", 5);
    gif += std::string("\x02\x04\x44\x01pp\x00", 7);
  }
  return gif + "\x3B";
}

// The 10000 x 10000 RGBA PNG whose image data holds a one-byte zlib stream
// and then: 12 KB of junk after its end; 2,500 empty stored blocks; or 100
// further IDAT chunks of junk.
inline std::string png_with_image_data(const std::vector<std::string>& idats) {
  const std::string ihdr = be32(10000) + be32(10000) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr);
  for (const std::string& data : idats) png += png_chunk("IDAT", data);
  return png + png_chunk("IEND", "");
}
inline const std::string kOneByteZlib("\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01", 10);
inline std::string png_junk_after_stream() {
  return png_with_image_data({kOneByteZlib + std::string(12200, 'j')});
}
inline std::string png_of_empty_stored_blocks() {
  std::string stream("\x78\x01", 2);
  for (int i = 0; i < 2500; ++i) stream += std::string("\x00\x00\x00\xFF\xFF", 5);
  return png_with_image_data({stream + std::string("\x01\x00\x00\xFF\xFF\x00\x00\x00\x01", 9)});
}
inline std::string png_of_junk_chunks() {
  std::vector<std::string> idats = {kOneByteZlib};
  for (int i = 0; i < 100; ++i) idats.push_back(std::string(125, 'j'));
  return png_with_image_data(idats);
}

// The 10000 x 10000 JPEG whose scan is padded to about 200 KB with restart
// markers, or with zero bytes.
inline std::string jpeg_scan_padded_with(const std::string& unit) {
  std::string jpeg = huge_jpeg();
  std::string padding;
  while (padding.size() < 200000) padding += unit;
  return jpeg.insert(jpeg.size() - 2, padding);
}
inline std::string jpeg_scan_padded_with_restarts() { return jpeg_scan_padded_with("\xFF\xD0\xFF\xD1"); }
inline std::string jpeg_scan_padded_with_zeros() { return jpeg_scan_padded_with(std::string(64, '\0')); }

inline std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
  return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}

// A grey 8-bit TIFF of `rows` rows a strip, each strip `strip` bytes (the
// last holds what is left of `data`), behind its directory and strip tables:
// `compression` 1 for none, 8 for deflate.
inline std::string grey_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                             const std::string& data, std::uint32_t rows, std::uint32_t strip) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const std::uint32_t strips = (height + rows - 1) / rows;
  const std::uint32_t tables_at = 8 + 2 + 9 * 12 + 4, data_at = tables_at + 8 * strips;
  std::string offsets, sizes;
  for (std::uint32_t i = 0; i < strips; ++i) {
    offsets += le32(data_at + i * strip);
    sizes += le32(std::min<std::uint32_t>(strip, static_cast<std::uint32_t>(data.size()) - i * strip));
  }
  // A single strip keeps its offset and size in the entries themselves.
  const bool inline_tables = strips == 1;
  const std::uint32_t at = inline_tables ? tables_at : data_at;
  const Entry entries[] = {
      {256, 4, 1, width},
      {257, 4, 1, height},
      {258, 3, 1, 8},
      {259, 3, 1, compression},
      {262, 3, 1, 1},
      {273, 4, strips, inline_tables ? at : tables_at},
      {277, 3, 1, 1},
      {278, 4, 1, rows},
      {279, 4, strips, inline_tables ? static_cast<std::uint32_t>(data.size()) : tables_at + 4 * strips}};
  std::string out = "II" + le16(42) + le32(8) + le16(9);
  for (const Entry& e : entries) out += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
  out += le32(0);
  if (!inline_tables) out += offsets + sizes;
  return out + data;
}

// 10000 x 10000 grey pixels claimed by a deflate strip of a few zeros.
inline std::string huge_deflate_tiff() {
  const std::string zeros("\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  return grey_tiff(10000, 10000, 8, zeros, 10000, static_cast<std::uint32_t>(zeros.size()));
}

// The deflate strip of a few zeros padded with 24 KB of zero bytes after its
// stream's end, inside the strip's byte count.
inline std::string tiff_deflate_strip_padded() {
  const std::string strip = kOneByteZlib + std::string(24 * 1024, '\0');
  return grey_tiff(10000, 10000, 8, strip, 10000, static_cast<std::uint32_t>(strip.size()));
}

// A zlib stream of stored blocks holding `data` as it stands.
inline std::string stored_zlib(const std::string& data) {
  std::string out("\x78\x01", 2);
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) a = (a + c) % 65521, b = (b + a) % 65521;
  for (std::size_t at = 0; at < data.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    const bool last = at + n >= data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += le16(static_cast<std::uint16_t>(n)) + le16(static_cast<std::uint16_t>(~n));
    out += data.substr(at, n);
    if (last) break;
  }
  return out + be32(b << 16 | a);
}

// A 64 x 64 grey deflate TIFF of one strip, its stream sound or with 64 of
// its pixel bytes flipped (the checksum then tells).
inline std::string deflate_tiff(bool damaged) {
  std::string pixels;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) pixels += static_cast<char>(x * 4);
  std::string strip = stored_zlib(pixels);
  if (damaged)
    for (std::size_t i = 0; i < 64; ++i) strip[2048 + i] = static_cast<char>(~strip[2048 + i]);
  return grey_tiff(64, 64, 8, strip, 64, static_cast<std::uint32_t>(strip.size()));
}

// An uncompressed 64 x 64 grey TIFF of one row a strip, cut in half.
inline std::string cut_tiff() {
  std::string rows;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) rows += static_cast<char>(x * 4);
  const std::string whole = grey_tiff(64, 64, 1, rows, 1, 64);
  return whole.substr(0, whole.size() - rows.size() / 2);
}

// A 16 x 16 progressive JPEG (three components, ten scans).
inline std::string progressive_jpeg() {
  return std::string(
      "\xFF\xD8\xFF\xE0\x00\x10\x4A\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x43"
      "\x00\x03\x02\x02\x03\x02\x02\x03\x03\x03\x03\x04\x03\x03\x04\x05\x08\x05\x05\x04\x04\x05\x0A\x07"
      "\x07\x06\x08\x0C\x0A\x0C\x0C\x0B\x0A\x0B\x0B\x0D\x0E\x12\x10\x0D\x0E\x11\x0E\x0B\x0B\x10\x16\x10"
      "\x11\x13\x14\x15\x15\x15\x0C\x0F\x17\x18\x16\x14\x18\x12\x14\x15\x14\xFF\xDB\x00\x43\x01\x03\x04"
      "\x04\x05\x04\x05\x09\x05\x05\x09\x14\x0D\x0B\x0D\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
      "\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
      "\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\xFF\xC2\x00\x11\x08\x00\x10\x00\x10\x03"
      "\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xC4\x00\x15\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x06\x07\xFF\xC4\x00\x15\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x01\x03\xFF\xDA\x00\x0C\x03\x01\x00\x02\x10\x03\x10\x00\x00\x01\x95\x33\x62"
      "\xCE\xA7\xFF\xC4\x00\x16\x10\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x04\x05\xFF\xDA\x00\x08\x01\x01\x00\x01\x05\x02\x56\x50\xA4\xA1\x49\x42\xB2\x8F\xFF\xC4\x00\x18"
      "\x11\x00\x02\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x06\x21\x31\xFF\xDA"
      "\x00\x08\x01\x03\x01\x01\x3F\x01\x8D\xBE\xCB\x3F\xFF\xC4\x00\x17\x11\x00\x03\x01\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x05\x61\xFF\xDA\x00\x08\x01\x02\x01\x01\x3F\x01\x72"
      "\xC6\x9F\xFF\xC4\x00\x15\x10\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x31\xFF\xDA\x00\x08\x01\x01\x00\x06\x3F\x02\x88\x88\xFF\xC4\x00\x15\x10\x01\x01\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x31\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x21\x9B\x16"
      "\x2C\xDF\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x10\x0B\xFF\xC4\x00\x15\x11\x01\x01"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xA1\xFF\xDA\x00\x08\x01\x03\x01\x01"
      "\x3F\x10\x9E\xFF\xC4\x00\x15\x11\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x31\xFF\xDA\x00\x08\x01\x02\x01\x01\x3F\x10\xB1\xFF\xC4\x00\x15\x10\x01\x01\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xF1\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x10\x94\x84"
      "\x84\x94\xFF\xD9",
      556);
}

// The progressive JPEG's first scan repeated `times` times, and its frame
// header claiming `side` x `side` pixels: every scan is a pass over the whole
// picture.
inline std::string scan_bomb(int times, std::uint16_t side) {
  std::string jpeg = progressive_jpeg();
  const std::size_t first = jpeg.find("\xFF\xDA");
  const std::size_t next = jpeg.find("\xFF\xDA", first + 2);
  const std::string scan = jpeg.substr(first, next - first);
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += scan;
  jpeg.insert(next, repeated);
  const std::size_t sof = jpeg.find("\xFF\xC2");
  const std::string size = {static_cast<char>(side >> 8), static_cast<char>(side),
                            static_cast<char>(side >> 8), static_cast<char>(side)};
  return sof == std::string::npos ? std::string() : jpeg.replace(sof + 5, 4, size);
}

// Pictures whose compressed bytes cannot hold what they claim, and pictures
// that are honest but would cost the decoder far more than their canvas.

// A grey 8-bit TIFF whose strips (or `tile` x `tile` tiles when `tile` is
// above 0) are `streams[uses[i]]`: several strips may point at one stream.
// `rows` is the strip height; compression 1 none, 5 LZW, 8 deflate, 32773
// PackBits.
inline std::string grey_tiff_of(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                std::uint32_t rows, std::uint32_t tile,
                                const std::vector<std::string>& streams,
                                const std::vector<std::size_t>& uses) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const auto count = static_cast<std::uint32_t>(uses.size());
  std::vector<Entry> entries = {{256, 4, 1, width},       {257, 4, 1, height}, {258, 3, 1, 8},
                                {259, 3, 1, compression}, {262, 3, 1, 1},      {277, 3, 1, 1}};
  if (tile == 0) entries.push_back({278, 4, 1, rows});
  const auto tables_at = static_cast<std::uint32_t>(8 + 2 + (entries.size() + (tile ? 4 : 2)) * 12 + 4);
  const std::uint32_t data_at = tables_at + 8 * count;
  std::vector<std::uint32_t> stream_at;
  std::uint32_t at = data_at;
  for (const std::string& s : streams) stream_at.push_back(at), at += static_cast<std::uint32_t>(s.size());
  std::string offsets, sizes;
  for (std::size_t use : uses) {
    offsets += le32(stream_at[use]);
    sizes += le32(static_cast<std::uint32_t>(streams[use].size()));
  }
  // One strip keeps its offset and size in the entries themselves.
  const std::uint32_t at_value = count == 1 ? stream_at[uses[0]] : tables_at;
  const std::uint32_t size_value =
      count == 1 ? static_cast<std::uint32_t>(streams[uses[0]].size()) : tables_at + 4 * count;
  if (tile) {
    entries.push_back({322, 4, 1, tile});
    entries.push_back({323, 4, 1, tile});
  }
  entries.push_back({static_cast<std::uint16_t>(tile ? 324 : 273), 4, count, at_value});
  entries.push_back({static_cast<std::uint16_t>(tile ? 325 : 279), 4, count, size_value});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  std::string out = "II" + le16(42) + le32(8) + le16(static_cast<std::uint16_t>(entries.size()));
  for (const Entry& e : entries) out += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
  out += le32(0) + offsets + sizes;
  for (const std::string& s : streams) out += s;
  return out;
}

// Each strip (or tile) its own stream, all alike.
inline std::string grey_tiff_of_alike(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                      std::uint32_t rows, std::uint32_t tile, std::uint32_t count,
                                      const std::string& stream) {
  std::vector<std::size_t> uses(count);
  for (std::uint32_t i = 0; i < count; ++i) uses[i] = i;
  return grey_tiff_of(width, height, compression, rows, tile, std::vector<std::string>(count, stream), uses);
}

// PackBits runs: every two bytes repeat one byte 128 times, the most a
// PackBits pair can give.
inline std::string packbits_runs(std::size_t pairs, char value = '\0') {
  std::string out;
  for (std::size_t i = 0; i < pairs; ++i) out += std::string("\x81") + value;
  return out;
}

// PackBits literal runs of `data`, 128 bytes at most a run.
inline std::string packbits_literal(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 128) {
    const std::size_t n = std::min<std::size_t>(128, data.size() - at);
    out += static_cast<char>(n - 1) + data.substr(at, n);
  }
  return out;
}

// An LZW stream (9-bit codes, most significant bit first) of `literals`
// single-byte codes, a clear code before every 250 so the codes stay 9 bits:
// one byte out for every 9 bits in.
inline std::string lzw_of_literals(std::size_t literals, unsigned char value = 0) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  const auto put = [&](std::uint32_t code) {
    buffer = buffer << 9 | code;
    bits += 9;
    while (bits >= 8) out += static_cast<char>(buffer >> (bits - 8)), bits -= 8;
  };
  for (std::size_t i = 0; i < literals; ++i) {
    if (i % 250 == 0) put(256);
    put(value);
  }
  put(257);
  if (bits > 0) out += static_cast<char>(buffer << (8 - bits));
  return out;
}

// The same in the old LZW bit order (least significant bit first), which
// libtiff still reads.
inline std::string old_lzw_of_literals(std::size_t literals, unsigned char value = 0) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  const auto put = [&](std::uint32_t code) {
    buffer |= code << bits;
    bits += 9;
    for (; bits >= 8; bits -= 8, buffer >>= 8) out += static_cast<char>(buffer);
  };
  for (std::size_t i = 0; i < literals; ++i) {
    if (i % 250 == 0) put(256);
    put(value);
  }
  put(257);
  if (bits > 0) out += static_cast<char>(buffer);
  return out;
}

// 10000 x 10000 grey pixels in 100 strips of 100 rows (1 MB each) that
// claim far more than their 73 KB could give: PackBits runs (at most 64
// bytes out a byte in), or LZW single-byte codes.
inline std::string packbits_strips_claiming_huge() {
  return grey_tiff_of_alike(10000, 10000, 32773, 100, 0, 100, packbits_runs(365));
}
inline std::string lzw_strips_claiming_huge() {
  return grey_tiff_of_alike(10000, 10000, 5, 100, 0, 100, lzw_of_literals(648));
}
inline std::string old_lzw_strips_claiming_huge() {
  return grey_tiff_of_alike(10000, 10000, 5, 100, 0, 100, old_lzw_of_literals(648));
}

// 10000 x 10000 grey pixels in 256 x 256 PackBits tiles, each tile 300 bytes
// of runs where 64 KB are due.
inline std::string packbits_tiles_claiming_huge() {
  const std::uint32_t across = (10000 + 255) / 256;
  return grey_tiff_of_alike(10000, 10000, 32773, 0, 256, across * across, packbits_runs(150));
}

// 10000 x 10000 grey pixels in 100 strips of 100 rows that all point at one
// 120 KB deflate stream of a single strip's rows (grain, then zeros): bytes
// that deflate's densest coding could stretch over the picture, were each
// strip's stream its own.
inline std::string deflate_strips_sharing_one_stream() {
  std::string rows(100 * 10000, '\0');
  std::mt19937 gen(5);
  for (std::size_t i = 0; i < 120000; ++i) rows[i] = static_cast<char>(gen());
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string stream(size, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
            static_cast<uLong>(rows.size()), 9);
  stream.resize(size);
  return grey_tiff_of(10000, 10000, 8, 100, 0, {stream}, std::vector<std::size_t>(100, 0));
}

// A JPEG re-coded with arithmetic coding, coefficient for coefficient, so
// it decodes to exactly the pixels of the original.
// `progressive` re-codes it in progressive scans as well.
inline std::string to_arithmetic(const std::string& jpeg, bool progressive = false) {
  struct Codec {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_error_mgr in_err{}, out_err{};
  } c;
  c.in.err = jpeg_std_error(&c.in_err);
  c.out.err = jpeg_std_error(&c.out_err);
  jpeg_create_decompress(&c.in);
  jpeg_create_compress(&c.out);
  jpeg_mem_src(&c.in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&c.in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&c.in);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c.out, &buffer, &size);
  jpeg_copy_critical_parameters(&c.in, &c.out);
  c.out.arith_code = TRUE;
  c.out.optimize_coding = FALSE;
  if (progressive) jpeg_simple_progression(&c.out);
  jpeg_write_coefficients(&c.out, coefficients);
  jpeg_finish_compress(&c.out);
  jpeg_finish_decompress(&c.in);
  jpeg_destroy_compress(&c.out);
  jpeg_destroy_decompress(&c.in);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A `side` x `side` arithmetic-coded JPEG of noise at quality 90.
inline std::string arithmetic_noise_jpeg(int side) {
  rt::Picture p;
  p.width = p.height = side;
  std::mt19937 gen(11);
  for (int i = 0; i < side * side; ++i) {
    for (int k = 0; k < 3; ++k) p.rgba.push_back(static_cast<std::uint8_t>(gen()));
    p.rgba.push_back(255);
  }
  return to_arithmetic(rt::encode_image(p, rt::ImageEncoding::jpeg, 90));
}

// The arithmetic-coded noise cut to `keep` bytes and closed with an end
// marker, its frame header claiming `side` x `side` pixels (0 keeps its
// own): the decoder supplies zero bits after the marker, as it does at the
// end of a whole scan.
inline std::string cut_arithmetic_jpeg(std::size_t keep, std::uint16_t side) {
  std::string jpeg = arithmetic_noise_jpeg(256);
  const std::size_t sof = jpeg.find("\xFF\xC9");
  if (sof == std::string::npos || keep >= jpeg.size()) return {};
  if (side)
    jpeg.replace(sof + 5, 4,
                 {static_cast<char>(side >> 8), static_cast<char>(side), static_cast<char>(side >> 8),
                  static_cast<char>(side)});
  return jpeg.substr(0, keep) + "\xFF\xD9";
}

// A valid progressive grey-flat `side` x `side` JPEG of three full-size
// components: one DC scan whose every difference is zero, one bit a block.
// Progressive decoding keeps every block's coefficients (6 bytes a pixel
// here) besides the canvas.
inline std::string progressive_flat_jpeg(std::uint16_t side) {
  const std::string hi_lo = {static_cast<char>(side >> 8), static_cast<char>(side)};
  std::string jpeg("\xFF\xD8", 2);
  jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  jpeg += std::string("\xFF\xC2\x00\x11\x08", 5) + hi_lo + hi_lo +
          std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
  // DC table 0: one code of one bit, for a difference of category 0.
  jpeg += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
  jpeg += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
  const std::uint64_t blocks = (side + 7) / 8;
  const std::uint64_t bits = blocks * blocks * 3;
  jpeg += std::string(bits / 8, '\0');
  if (bits % 8) jpeg += static_cast<char>(0xFF >> (bits % 8));
  return jpeg + "\xFF\xD9";
}

// The JPEG cut just after the header of its scan `scan` (1-based) and closed
// with an end marker: every scan before it whole, that one without data.
inline std::string cut_after_scan_header(const std::string& jpeg, int scan) {
  std::size_t at = 0;
  for (int i = 0; i < scan; ++i) at = jpeg.find("\xFF\xDA", i ? at + 2 : 0);
  if (at == std::string::npos) return {};
  const std::size_t length =
      static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
  return jpeg.substr(0, at + 2 + length) + "\xFF\xD9";
}

// A grey `width` x `height` JPEG (one component, baseline) of noise, or of
// one grey when `noise` is false: what a JPEG-compressed TIFF strip holds.
inline std::string grey_jpeg(std::uint32_t width, std::uint32_t height, bool noise) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(width, 0x70);
  std::mt19937 gen(3);
  while (cinfo.next_scanline < cinfo.image_height) {
    if (noise)
      for (unsigned char& b : row) b = static_cast<unsigned char>(gen());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A 64 x 64 grey JPEG-compressed TIFF of `strips` strips, the strip
// `cut_strip` (when below `strips`) cut to half its bytes, closed with an end
// marker when `end_marker`.
inline std::string jpeg_tiff(std::uint32_t strips, std::uint32_t cut_strip, bool end_marker) {
  const std::uint32_t rows = 64 / strips;
  std::vector<std::string> streams;
  std::vector<std::size_t> uses;
  for (std::uint32_t i = 0; i < strips; ++i) {
    std::string jpeg = grey_jpeg(64, rows, true);
    if (i == cut_strip) jpeg = jpeg.substr(0, jpeg.size() / 2) + (end_marker ? "\xFF\xD9" : "");
    streams.push_back(jpeg);
    uses.push_back(i);
  }
  return grey_tiff_of(64, 64, 7, rows, 0, streams, uses);
}

// An LZW stream (most significant bit first) giving `total` bytes of
// `value`: each code one byte longer than the last, as an encoder makes of
// a run, the table cleared before it fills.
inline std::string lzw_of_run(std::uint64_t total, unsigned char value = 0) {
  std::string out;
  std::uint64_t buffer = 0;
  int bits = 0, width = 9;
  std::uint32_t next = 258;
  const auto put = [&](std::uint32_t code) {
    buffer = buffer << width | code;
    bits += width;
    while (bits >= 8) out += static_cast<char>(buffer >> (bits - 8)), bits -= 8;
  };
  std::uint64_t left = total, last_length = 0;
  while (left > 0) {
    if (last_length == 0) {
      put(256);
      width = 9, next = 258;
      put(value);
      left -= 1, last_length = 1;
      continue;
    }
    if (last_length + 1 > left) {
      // The rest is a string the table already holds: code 258 + n - 2 has n bytes.
      put(left == 1 ? value : static_cast<std::uint32_t>(258 + left - 2));
      left = 0;
      break;
    }
    put(next);
    left -= last_length + 1;
    ++last_length;
    if (++next > (1u << width) - 2) width = std::min(width + 1, 12);
    if (next >= 4093) last_length = 0;
  }
  put(257);
  if (bits > 0) out += static_cast<char>(buffer << (8 - bits));
  return out;
}

// A deflate stream of `total` zero bytes, made without holding them.
inline std::string deflate_of_zeros(std::uint64_t total) {
  z_stream z{};
  deflateInit(&z, 6);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::vector<unsigned char> chunk(1 << 16);
  for (std::uint64_t left = total;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

// Honest 10000 x 10000 grey TIFFs of a single strip (or, with `tile`, a
// single tile): libtiff would decode the strip whole beside the canvas.
inline std::string one_strip_tiff(std::uint16_t compression, bool tile = false) {
  constexpr std::uint64_t kBytes = std::uint64_t{10000} * 10000;
  std::string stream;
  switch (compression) {
    case 5:
      stream = lzw_of_run(kBytes);
      break;
    case 7:
      stream = grey_jpeg(10000, 10000, false);
      break;
    case 8:
      stream = deflate_of_zeros(kBytes);
      break;
    default:
      stream = packbits_runs(kBytes / 128);
  }
  return grey_tiff_of(10000, 10000, compression, 10000, tile ? 10000 : 0, {stream}, {0});
}

}  // namespace testsupport
