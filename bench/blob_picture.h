// The 2000 x 2000 blob picture the image benchmarks share: soft grey and
// coloured discs of many sizes on white, some overlapping, some touching only
// at their rims. Colours are 0xRRGGBB, top row first; the same every run.
#pragma once

#include <cstdint>
#include <vector>

namespace bench_pictures {

inline constexpr int kBlobSide = 2000;

// The same sequence of numbers on every run and machine.
struct Lcg {
  std::uint32_t seed;
  std::uint32_t next(std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  }
};

inline void paint_disc(std::vector<std::uint32_t>& rgb, int cx, int cy, int r, std::uint32_t colour) {
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      if (x < 0 || y < 0 || x >= kBlobSide || y >= kBlobSide) continue;
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
      rgb[static_cast<std::size_t>(y) * kBlobSide + static_cast<std::size_t>(x)] = colour;
    }
  }
}

inline std::vector<std::uint32_t> blob_picture() {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kBlobSide) * kBlobSide, 0xFFFFFF);
  Lcg lcg{20261212};
  for (int blob = 0; blob < 600; ++blob) {
    const int cx = static_cast<int>(lcg.next(kBlobSide)), cy = static_cast<int>(lcg.next(kBlobSide));
    const int r = 2 + static_cast<int>(lcg.next(60));
    const std::uint32_t shade = lcg.next(180);
    const std::uint32_t colour = shade << 16 | (shade + lcg.next(60)) << 8 | (shade + lcg.next(70));
    paint_disc(rgb, cx, cy, r, colour);
  }
  return rgb;
}

// Thousands of small dark blots (a few pixels to a few hundred) around one
// filled shape that covers a fifth of the picture: what region clean-up
// meets on a scanned label. Same layout as blob_picture.
inline std::vector<std::uint32_t> blot_picture() {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kBlobSide) * kBlobSide, 0xFFFFFF);
  Lcg lcg{1212};
  // pi * 505^2 is a fifth of 2000 x 2000.
  paint_disc(rgb, kBlobSide / 2, kBlobSide / 2, 505, 0x202020);
  for (int blot = 0; blot < 6000; ++blot) {
    const std::uint32_t shade = lcg.next(100);
    const int cx = static_cast<int>(lcg.next(kBlobSide)), cy = static_cast<int>(lcg.next(kBlobSide));
    paint_disc(rgb, cx, cy, static_cast<int>(lcg.next(9)), shade << 16 | shade << 8 | (shade + lcg.next(20)));
  }
  return rgb;
}

}  // namespace bench_pictures
