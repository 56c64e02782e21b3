// Every raster operation on whatever a source site sends: the first bytes pick
// the operation and its parameters over their whole range, the rest is the
// picture, which runs whether it loaded, failed or was kept cut short.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "images/raster_image.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Small values most of the time, the edges of int32 now and then.
  std::int32_t number() {
    switch (byte() % 8) {
      case 0:
        return INT_MIN;
      case 1:
        return INT_MAX;
      case 2:
        return -static_cast<std::int32_t>(byte());
      case 3: {
        std::int32_t v = 0;
        for (int i = 0; i < 4; ++i)
          v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8 | byte());
        return v;
      }
      default:
        return byte() % 64;
    }
  }
};

// Keeps outputs small so that a run visits many inputs: a canvas the harness
// asks for is bounded, except for a few sizes past the picture limit.
std::int32_t bounded(std::int32_t v) { return v == INT_MAX || v == INT_MIN || v < 0 ? v : v % 300; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::uint8_t op = in.byte();
  const std::int32_t a = in.number(), b = in.number();
  const std::string bytes(reinterpret_cast<const char*>(in.data), in.size);

  lark::RasterImage image;
  image.load_bmp(bytes);
  if (static_cast<std::int64_t>(image.width()) * image.height() > 1'000'000) return 0;
  switch (op % 43) {
    case 0:
      image.rotate_left();
      break;
    case 1:
      image.transpose();
      break;
    case 2:
      image.rotate_180();
      break;
    case 3:
      image.mirror_vertical();
      break;
    case 4:
      image.mirror_horizontal();
      break;
    case 5:
      image.extend_canvas(bounded(a), bounded(b));
      break;
    case 6:
      image.resize(bounded(a), bounded(b));
      break;
    case 7:
      image.adjust_contrast(a);
      break;
    case 8:
      image.invert();
      break;
    case 9:
      image.scale_percent(bounded(a), bounded(b));
      break;
    case 10:
      image.flip_vertical();
      break;
    case 11:
      image.flip_horizontal();
      break;
    case 12:
      image.get_pixel(a, b);
      image.get_gray(b, a);
      break;
    case 13: {
      std::string out;
      image.save_bytes(out, a % 2 ? "png" : "bmp");
      break;
    }
    case 14:
      image.median_filter(a % 8);
      break;
    case 15:
      image.max_filter(a % 8);
      break;
    case 16:
      image.min_filter(a % 8);
      break;
    case 17:
      image.mean_filter(a % 8);
      break;
    case 18:
      image.median_filter(a);
      break;
    case 19: {
      std::vector<std::int64_t> ends;
      lark::resample_boundaries(a % 500, b % 500, ends);
      break;
    }
    case 20:
      lark::greatest_common_divisor(a, b);
      break;
    case 21:
      image.smooth();
      break;
    case 22:
      image.sharpen();
      break;
    case 23:
      image.emboss();
      break;
    case 24:
      if (a % 3 == 0) {
        image.solarize();
      } else {
        image.solarize(b);
      }
      break;
    case 25:
      if (a % 3 == 0) {
        image.diffuse();
      } else {
        image.diffuse(static_cast<std::uint32_t>(b));
      }
      break;
    case 26:
      image.engrave();
      break;
    case 27:
      image.gaussian_blur();
      break;
    case 28:
      if (a % 3 == 0) {
        image.sketch();
      } else {
        image.sketch(b);
      }
      break;
    case 29:
      image.gradient_magnitude();
      break;
    case 30:
      image.tint_channel(a);
      break;
    case 31:
      image.to_gray();
      break;
    case 32:
      image.binarize(a);
      break;
    case 33:
      image.adjust_brightness(a);
      break;
    case 34:
      image.blacken_non_white();
      break;
    case 35:
      image.mean_gray();
      break;
    case 36:
      image.build_ink_matrix();
      image.matrix_value(a, b);
      image.set_matrix_value(b, a, a);
      break;
    case 37:
      if (a % 2) image.build_ink_matrix();
      if (a % 4 < 2) image.set_matrix_value(1, 1, b);
      image.build_integral_matrix();
      image.count_ink(a, b, in.number(), in.number());
      break;
    case 38:
      if (a % 2) {
        image.remove_sparse_rows();
      } else {
        image.remove_sparse_rows(b);
      }
      break;
    case 39:
      if (a % 2) {
        image.remove_sparse_columns();
      } else {
        image.remove_sparse_columns(b);
      }
      break;
    case 40:
      image.blank_sparse_columns(a);
      break;
    case 41:
      image.blank_sparse_rows(a);
      break;
    default: {
      std::vector<std::int32_t> v(bytes.size() / 4);
      if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
      lark::sort_int_array(v, a % 2 == 0);
      break;
    }
  }
  // Whatever the operation did, the picture it left reads back within bounds.
  image.get_pixel(image.width() - 1, image.height() - 1);
  image.bytes();
  return 0;
}
