// Pixel tools over the bytes of a complete BMP file (headers, colour table
// and pixel rows exactly as on disk). The class has no state: every operation
// reads the headers again. Pixel (0, 0) is the top-left pixel as displayed.
#pragma once

#include <cstdint>
#include <string>

namespace lark {

// At 24 bits and the palette depths R + 256 G + 65536 B (red in the low
// byte); at 32 bits B + 256 G + 65536 R + 16777216 A as a signed number; 0 at
// 16 bits. -1 is the failure value.
using PixelColor = std::int32_t;

class BitmapBytes {
 public:
  BitmapBytes copy() const { return BitmapBytes(); }

  // -1 when the bytes are no acceptable BMP, the coordinates lie outside the
  // picture, or the pixel (or its palette entry) lies beyond the bytes.
  PixelColor get_pixel_color(const std::string& bmp, std::int32_t x, std::int32_t y) const;
};

}  // namespace lark
