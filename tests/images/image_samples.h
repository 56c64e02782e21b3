// Small pictures built byte by byte for the image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/image.h"

namespace samples {

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A BMP with a 40-byte info header, `table` (palette entries or masks, each
// a little-endian int32) behind it and `pixels` (stored rows, already padded).
inline std::string bmp(int bits, std::int32_t width, std::int32_t height,
                       const std::vector<std::uint32_t>& table, const std::string& pixels,
                       std::uint32_t compression = 0, std::uint32_t colours_used = 0) {
  const std::size_t offset = 54 + 4 * table.size();
  std::string b(offset, '\0');
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(offset + pixels.size()));
  put32(b, 10, static_cast<std::uint32_t>(offset));
  put32(b, 14, 40);
  put32(b, 18, static_cast<std::uint32_t>(width));
  put32(b, 22, static_cast<std::uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<std::uint32_t>(bits));
  put32(b, 30, compression);
  put32(b, 34, static_cast<std::uint32_t>(pixels.size()));
  put32(b, 46, colours_used);
  for (std::size_t i = 0; i < table.size(); ++i) put32(b, 54 + 4 * i, table[i]);
  return b + pixels;
}

// One stored row padded to a multiple of 4 bytes.
inline std::string row(std::string bytes) {
  while (bytes.size() % 4) bytes += '\0';
  return bytes;
}

inline rt::Picture picture(int w, int h, std::vector<std::uint32_t> rgba_top_down) {
  rt::Picture p;
  p.width = w;
  p.height = h;
  for (std::uint32_t v : rgba_top_down) {
    p.rgba.push_back(static_cast<std::uint8_t>(v >> 24));
    p.rgba.push_back(static_cast<std::uint8_t>(v >> 16));
    p.rgba.push_back(static_cast<std::uint8_t>(v >> 8));
    p.rgba.push_back(static_cast<std::uint8_t>(v));
    if ((v & 0xFF) != 0xFF) p.has_alpha = true;
  }
  return p;
}

inline rt::Picture solid(int w, int h, std::uint32_t rgba) {
  return picture(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, rgba));
}

// Frames of an animated GIF, each cut from a one-frame GIF of our encoder:
// its 256-colour global table becomes the frame's local table.
struct GifFrame {
  rt::Picture picture;
  int left = 0, top = 0;
  int delay = 0;     // hundredths of a second
  int disposal = 0;  // 0..3
};

inline std::string animated_gif(int width, int height, const std::vector<GifFrame>& frames) {
  std::string out = "GIF89a";
  out += std::string(7, '\0');
  put16(out, 6, static_cast<std::uint32_t>(width));
  put16(out, 8, static_cast<std::uint32_t>(height));
  for (const GifFrame& f : frames) {
    const std::string one = rt::encode_image(f.picture, rt::ImageEncoding::gif);
    const std::string table = one.substr(13, 768);
    std::size_t at = 13 + 768;
    const bool transparent = static_cast<unsigned char>(one[at]) == 0x21;
    if (transparent) at += 8;  // our graphic control block
    std::string gce = "\x21\xF9\x04";
    gce += static_cast<char>(f.disposal << 2 | (transparent ? 1 : 0));
    gce += static_cast<char>(f.delay & 0xFF);
    gce += static_cast<char>(f.delay >> 8);
    gce += transparent ? '\xFF' : '\0';
    gce += '\0';
    std::string desc = one.substr(at, 10);
    put16(desc, 1, static_cast<std::uint32_t>(f.left));
    put16(desc, 3, static_cast<std::uint32_t>(f.top));
    desc[9] = static_cast<char>(0x87);  // local table of 256 entries
    const std::string data = one.substr(at + 10, one.size() - 1 - (at + 10));
    out += gce + desc + table + data;
  }
  return out + ";";
}

// A 24-bit BMP from colours 0xRRGGBB given in stored-row order: stored_rows[0]
// is stored row 0, the bottom row as displayed. Every row has the same length.
inline std::string bmp24_from_stored_rows(const std::vector<std::vector<std::uint32_t>>& stored_rows) {
  std::string pixels;
  for (const auto& r : stored_rows) {
    std::string bytes;
    for (std::uint32_t c : r) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
      bytes += static_cast<char>((c >> 16) & 0xFF);
    }
    pixels += row(bytes);
  }
  const auto width = static_cast<std::int32_t>(stored_rows.empty() ? 0 : stored_rows[0].size());
  return bmp(24, width, static_cast<std::int32_t>(stored_rows.size()), {}, pixels);
}

// One colour 0xRRGGBB everywhere, in stored-row form.
inline std::vector<std::vector<std::uint32_t>> uniform_rows(int width, int height, std::uint32_t colour) {
  return std::vector<std::vector<std::uint32_t>>(
      static_cast<std::size_t>(height), std::vector<std::uint32_t>(static_cast<std::size_t>(width), colour));
}

// A black-on-white 24-bit BMP drawn as text, top row first: '#' is black,
// anything else white.
inline std::string bmp24_art(const std::vector<std::string>& top_down) {
  std::vector<std::vector<std::uint32_t>> stored;
  for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) {
    std::vector<std::uint32_t> r;
    for (char c : *it) r.push_back(c == '#' ? 0x000000 : 0xFFFFFF);
    stored.push_back(r);
  }
  return bmp24_from_stored_rows(stored);
}

}  // namespace samples
