// Pixel grids of raster pictures in stored-row order (row 0 is the bottom
// row as displayed), shared by the raster operation tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "images/raster_image.h"
#include "tests/support/image_samples.h"

namespace lark::raster_rows {

using Rows = std::vector<std::vector<std::uint32_t>>;

inline RasterImage loaded(const Rows& rows) {
  RasterImage image;
  EXPECT_TRUE(image.load_bmp(samples::bmp24_from_stored_rows(rows)));
  return image;
}

// Every pixel of the picture in stored-row order, as 0xRRGGBB.
inline Rows pixels(const RasterImage& image) {
  Rows out(static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      out[y].push_back(static_cast<std::uint32_t>(image.get_pixel(x, y)));
  }
  return out;
}

// A picture of random colours; the widths cover every row padding.
inline Rows random_rows(std::mt19937& gen, int width, int height) {
  std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
  Rows out(static_cast<std::size_t>(height));
  for (auto& r : out) {
    for (int x = 0; x < width; ++x) r.push_back(colour(gen));
  }
  return out;
}

}  // namespace lark::raster_rows
