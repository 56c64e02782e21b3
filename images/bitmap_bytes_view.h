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

// The encoder's 16-colour table; a 4-bit pixel matches an entry by value.
inline constexpr std::uint32_t kFourBitPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The eight neighbours in the order masks number them and fills visit them.
struct NeighbourStep {
  int bit, dx, dy;  // y grows downwards
};
inline constexpr NeighbourStep kNeighbours[8] = {{1, -1, 0}, {2, -1, -1}, {4, 0, -1}, {8, 1, -1},
                                                 {16, 1, 0}, {32, 1, 1},  {64, 0, 1}, {128, -1, 1}};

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

// Bytes between the info header and the pixel rows; -1 for a depth no tool reads.
std::int64_t colour_table_size(const std::string& bmp, std::uint32_t bits, std::uint32_t compression);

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

// As table_of, but also refuses 16 and 32 bits for the dark-on-white tools:
// sixteen bits read 0 everywhere and opaque white reads -1 at 32 bits, so a
// whole picture would count as dark.
std::optional<PixelTable> dark_on_white_table(const std::string& bmp);

}  // namespace lark::bitmap_view
