/*
 * Whole-picture filters over BMP bytes. Each one decodes the bytes into a PixelTable with
 * table_of, changes the cells, and encodes a fresh bottom-up BMP with encode_pixel_table. The
 * replacing filters write that result back into the caller's string, and a refused input returns
 * empty bytes without changing it. Channel 0 is the low byte of a PixelColor, and the byte above
 * the three channels is carried over unchanged.
 */
#include <algorithm>
#include <cmath>

#include "images/bitmap_bytes.h"
#include "images/bitmap_bytes_view.h"
#include "runtime/image.h"

namespace lark {

namespace {

std::uint32_t channel(PixelColor c, int k) { return (static_cast<std::uint32_t>(c) >> (8 * k)) & 0xFF; }

// The top byte of keep_high is kept, and the three channels fill the low 24 bits.
PixelColor with_channels(PixelColor keep_high, std::uint32_t b0, std::uint32_t b1, std::uint32_t b2) {
  return static_cast<PixelColor>((static_cast<std::uint32_t>(keep_high) & 0xFF000000u) | b0 | b1 << 8 |
                                 b2 << 16);
}

// The value is rounded and then clamped to 0..255, so interpolation overshoot cannot wrap around.
std::uint32_t round_channel(double v) {
  return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 255.0));
}

// The palette entry of the encoder's 1- or 4-bit table nearest to each grey;
// ties keep the earlier entry.
std::array<PixelColor, 256> nearest_entries(int bits) {
  static constexpr std::uint32_t kOne[2] = {0x000000, 0xFFFFFF};
  const std::uint32_t* entries = bits == 4 ? bitmap_view::kFourBitPalette : kOne;
  const int count = bits == 4 ? 16 : 2;
  std::array<PixelColor, 256> best{};
  for (int g = 0; g < 256; ++g) {
    auto distance = [&](std::uint32_t e) {
      // The entry's grey weights its low byte by 0.113 and its high byte by 0.299.
      const double grey = 0.113 * (e & 0xFF) + 0.588 * ((e >> 8) & 0xFF) + 0.299 * ((e >> 16) & 0xFF);
      return std::abs(grey - g);
    };
    int pick = 0;
    for (int i = 1; i < count; ++i) {
      // The small epsilon makes a tie keep the earlier entry; at 1 bit, grey 127 maps to black and
      // grey 128 maps to white.
      if (distance(entries[i]) < distance(entries[pick]) - 0.0000001) pick = i;
    }
    best[static_cast<std::size_t>(g)] = static_cast<PixelColor>(entries[pick]);
  }
  return best;
}

}  // namespace

std::string BitmapBytes::binarize(std::string& bmp) const {
  auto table = bitmap_view::table_of(bmp);
  if (!table) return {};
  for (PixelColor& c : table->cells) {
    // A pixel becomes black only when all three channels are below 200; for example, (199,199,199)
    // turns black and (200,0,0) turns white.
    c = channel(c, 0) < 200 && channel(c, 1) < 200 && channel(c, 2) < 200 ? 0 : bitmap_view::kWhite;
  }
  bmp = encode_pixel_table(*table, 24);
  return bmp;
}

std::string BitmapBytes::invert(std::string& bmp) const {
  auto table = bitmap_view::table_of(bmp);
  if (!table) return {};
  // XOR flips the three colour bytes and leaves the top byte as it was.
  for (PixelColor& c : table->cells) c = static_cast<PixelColor>(static_cast<std::uint32_t>(c) ^ 0xFFFFFFu);
  bmp = encode_pixel_table(*table, 24);
  return bmp;
}

std::string BitmapBytes::to_grey(std::string& bmp, int bits) const {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  auto table = bitmap_view::table_of(bmp);
  if (!table) return {};
  if (bits <= 8) {
    std::array<PixelColor, 256> mapped{};
    // At 8 bits the table stays all zeros and is never read.
    if (bits < 8) mapped = nearest_entries(bits);
    for (PixelColor& c : table->cells) {
      const std::uint32_t g =
          round_channel(0.299 * channel(c, 0) + 0.588 * channel(c, 1) + 0.113 * channel(c, 2));
      c = bits == 8 ? with_channels(c, g, g, g) : mapped[g];
    }
  }
  bmp = encode_pixel_table(*table, bits);
  return bmp;
}

std::string BitmapBytes::resize(const std::string& bmp, std::int32_t width, std::int32_t height) const {
  // Rejects a target with no pixels or with more than kMaxImagePixels pixels before any decoding.
  if (width < 1 || height < 1 || std::int64_t{width} * height > rt::kMaxImagePixels) return {};
  const auto source = bitmap_view::table_of(bmp);
  if (!source) return {};
  const std::int64_t W = source->width;
  const std::int64_t H = source->height;
  // Output pixel i samples source position i * rx, counting from 1; shrinking 4 to 2 samples
  // columns 2 and 4, and enlarging 2 to 4 samples 0.5, 1, 1.5 and 2.
  const double rx = static_cast<double>(W) / width;
  const double ry = static_cast<double>(H) / height;
  struct Span {
    std::int64_t lo, hi;
    double pos;
  };
  // Whole positions sample one pixel; others blend the two around them.
  auto span = [](double s, std::int64_t limit) {
    const double whole = std::trunc(s);
    Span sp{};
    sp.pos = s;
    if (s - whole <= 0.0000001) {
      sp.lo = sp.hi = static_cast<std::int64_t>(whole);
    } else {
      // A fraction below 1 takes column 1 as its lower neighbour, and the clamps keep both
      // neighbours inside the source.
      sp.lo = std::max<std::int64_t>(static_cast<std::int64_t>(whole), 1);
      sp.hi = static_cast<std::int64_t>(whole) + 1;
    }
    sp.lo = std::clamp<std::int64_t>(sp.lo, 1, limit);
    sp.hi = std::clamp<std::int64_t>(sp.hi, 1, limit);
    return sp;
  };
  PixelTable out;
  out.width = width;
  out.height = height;
  out.cells.resize(static_cast<std::size_t>(std::int64_t{width} * height));
  for (std::int64_t i = 1; i <= width; ++i) {
    const Span x = span(static_cast<double>(i) * rx, W);
    for (std::int64_t j = 1; j <= height; ++j) {
      const Span y = span(static_cast<double>(j) * ry, H);
      const PixelColor a = source->at(x.lo, y.lo), b = source->at(x.lo, y.hi);
      const PixelColor c = source->at(x.hi, y.lo), d = source->at(x.hi, y.hi);
      std::uint32_t v[3];
      for (int k = 0; k < 3; ++k) {
        const double ak = channel(a, k), bk = channel(b, k), ck = channel(c, k), dk = channel(d, k);
        // The weight of the lower neighbour is hi - pos, so a position of 1.5 between columns 1
        // and 2 gives an even blend of both.
        const double left = bk - (bk - ak) * (static_cast<double>(y.hi) - y.pos);
        const double right = dk - (dk - ck) * (static_cast<double>(y.hi) - y.pos);
        v[k] = round_channel(right - (right - left) * (static_cast<double>(x.hi) - x.pos));
      }
      // The top byte comes from the neighbour at (x.hi, y.lo).
      out.at(i, j) = with_channels(c, v[0], v[1], v[2]);
    }
  }
  return encode_pixel_table(out, 24);
}

}  // namespace lark
