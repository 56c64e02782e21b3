// The 2000 x 2000 blob picture the image benchmarks share: soft grey and
// coloured discs of many sizes on white, some overlapping, some touching only
// at their rims. Colours are 0xRRGGBB, top row first; the same every run.
#pragma once

#include <cstdint>
#include <vector>

namespace bench_pictures {

inline constexpr int kBlobSide = 2000;

inline std::vector<std::uint32_t> blob_picture() {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kBlobSide) * kBlobSide, 0xFFFFFF);
  std::uint32_t seed = 20261212;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int blob = 0; blob < 600; ++blob) {
    const int cx = static_cast<int>(next(kBlobSide)), cy = static_cast<int>(next(kBlobSide));
    const int r = 2 + static_cast<int>(next(60));
    const std::uint32_t shade = next(180);
    const std::uint32_t colour = shade << 16 | (shade + next(60)) << 8 | (shade + next(70));
    for (int y = cy - r; y <= cy + r; ++y) {
      for (int x = cx - r; x <= cx + r; ++x) {
        if (x < 0 || y < 0 || x >= kBlobSide || y >= kBlobSide) continue;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        rgb[static_cast<std::size_t>(y) * kBlobSide + static_cast<std::size_t>(x)] = colour;
      }
    }
  }
  return rgb;
}

}  // namespace bench_pictures
