// The grey measures of a pixel's B, G, R bytes that the raster operations
// share, each a double expression summed in the order written.
#pragma once

#include <cstdint>

namespace lark::luminance {

// The integer part of 0.299 R + 0.587 G + 0.114 B + 0.5.
inline int rounded(const std::uint8_t* p) {
  return static_cast<int>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0] + 0.5);
}

// The integer part of 0.11 B + 0.59 G + 0.3 R, without rounding: a grey
// (v, v, v) gives v - 1 for some v.
inline int two_digit(const std::uint8_t* p) {
  return static_cast<int>(0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2]);
}

// The grey level of a pixel read: 0.11 B + 0.59 G + 0.3 R + 0.5.
inline int grey_level(const std::uint8_t* p) {
  return static_cast<int>(0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2] + 0.5);
}

}  // namespace lark::luminance
