// Small pictures whose headers claim 10000 x 10000 pixels that their data
// could never fill: what a decoder must refuse without allocating the canvas.
// Shared by the picture tests and the benchmark of the time to refuse them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace testsupport
