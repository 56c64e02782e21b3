// Pictures come from the network: every way of loading bytes must refuse
// what it cannot read without touching memory outside the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "images/bitmap_bytes.h"
#include "images/gdip_image.h"
#include "images/raster_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  lark::RasterImage raster;
  if (raster.load_image(bytes)) {
    raster.crop(1, 1, raster.width() / 2 + 1, raster.height() / 2 + 1);
    raster.set_pixel(0, 0, 0x123456);
  }
  lark::RasterImage direct;
  direct.load_bmp(bytes);
  direct.set_pixel(direct.width() - 1, direct.height() - 1, 0);
  direct.crop(-1, -1, 3, 3);

  lark::GdipImage image;
  if (image.load_bytes(bytes) && image.width() * static_cast<std::int64_t>(image.height()) < 4096) {
    image.save_bytes(lark::kEncoderGif);
    image.save_bytes(lark::kEncoderPng);
  }

  const lark::BitmapBytes tools;
  for (std::int32_t xy : {0, 1, 7, 255, 65535}) tools.get_pixel_color(bytes, xy, xy);
  return 0;
}
