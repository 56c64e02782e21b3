// Sample pictures for tests and benchmarks, in one place: pixel generators
// (solid, banded, noise, photo-like) and byte-level builders of BMP and GIF
// files. Every generator is deterministic, so sizes and bytes repeat.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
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

// White with mid-grey (128) bands over the rows [first, last) of each band.
inline rt::Picture banded(int w, int h, const std::vector<std::pair<int, int>>& bands) {
  rt::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(static_cast<std::size_t>(w) * h * 4, 255);
  for (auto [first, last] : bands)
    for (int y = first; y < last; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) p.rgba[(static_cast<std::size_t>(y) * w + x) * 4 + c] = 128;
  return p;
}

// Mid-grey, opaque.
inline rt::Picture grey(int w, int h) { return solid(w, h, 0x808080FF); }

// Random opaque pixels: incompressible, the worst case for every encoder.
inline rt::Picture noise(int w, int h, unsigned seed = 7) {
  rt::Picture p;
  p.width = w;
  p.height = h;
  std::mt19937 gen(seed);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) p.rgba.push_back(static_cast<std::uint8_t>(gen()));
    p.rgba.push_back(255);
  }
  return p;
}

// Smooth gradients with grain, like a product photo: neither trivially small
// nor incompressible as JPEG.
inline rt::Picture photo(int w, int h, unsigned grain = 16) {
  rt::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.reserve(static_cast<std::size_t>(w) * h * 4);
  unsigned seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const unsigned g = grain ? (seed >> 16) % grain : 0;
      p.rgba.push_back(static_cast<std::uint8_t>((x * 200) / w + g));
      p.rgba.push_back(static_cast<std::uint8_t>((y * 200) / h + g));
      p.rgba.push_back(static_cast<std::uint8_t>(120 + g));
      p.rgba.push_back(255);
    }
  }
  return p;
}

// A long detail picture: waves of colour with grain; `bands` leaves white
// gaps every 700 rows, as detail pictures have between their sections.
inline rt::Picture detail_photo(int w, int h, bool bands) {
  rt::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.reserve(static_cast<std::size_t>(w) * h * 4);
  unsigned seed = 3;
  for (int y = 0; y < h; ++y) {
    const bool gap = bands && y % 700 >= 640;
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const int g = static_cast<int>((seed >> 16) % 20);
      if (gap) {
        p.rgba.insert(p.rgba.end(), {255, 255, 255, 255});
        continue;
      }
      p.rgba.push_back(static_cast<std::uint8_t>(110 + 80 * std::sin(y / 120.0) + g));
      p.rgba.push_back(static_cast<std::uint8_t>((x * 200) / w + g / 2));
      p.rgba.push_back(static_cast<std::uint8_t>(90 + g));
      p.rgba.push_back(255);
    }
  }
  return p;
}

inline std::string png(const rt::Picture& p) { return rt::encode_image(p, rt::ImageEncoding::png); }
inline std::string jpeg(const rt::Picture& p, int quality = 90) {
  return rt::encode_image(p, rt::ImageEncoding::jpeg, quality);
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

}  // namespace samples
