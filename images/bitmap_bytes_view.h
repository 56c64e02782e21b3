// One parse of a BMP header for the whole-picture tools: every size in it is
// checked once, so the pixel loops index the bytes without further tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "images/bitmap_bytes.h"

namespace lark::bitmap_view {

inline constexpr PixelColor kWhite = 0xFFFFFF;

struct BmpView {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::int64_t pixels_at = 0;  // first byte of the bottom stored row
  std::int64_t stride = 0;
  // Colours of the palette indexes; -1 where the entry lies beyond the bytes,
  // as a single pixel read reports it.
  std::array<PixelColor, 256> palette{};

  std::int64_t position(std::int64_t x, std::int64_t y) const {
    return pixels_at + (height - 1 - y) * stride + ((x * bits) >> 3);
  }
  // (x, y) must lie inside the picture.
  PixelColor color(const std::string& bmp, std::int64_t x, std::int64_t y) const;
};

// Accepts "BM", compression 0 or 3, depth 1/4/8/16/24/32, 1 <= width, height
// and width * height <= kMaxImagePixels, with the colour table and every
// padded row inside the bytes.
std::optional<BmpView> read_view(const std::string& bmp);

// Width and height of at least 1, no more than kMaxImagePixels cells, and as
// many cells as they say.
bool table_is_sound(const PixelTable& table);

PixelTable read_table(const BmpView& view, const std::string& bmp);

// Table, view or encoded output for the whole-picture filters; nullopt when
// the bytes are refused.
std::optional<PixelTable> table_of(const std::string& bmp);

}  // namespace lark::bitmap_view
