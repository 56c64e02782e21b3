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

// Cursor over the fuzzer bytes; once they run out byte() keeps returning 0, so parameters never
// read past the end and the picture gets whatever is left.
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
    // Cases 0 and 1 give the int32 edges, 2 gives 0 to -255, 3 builds four bytes big-endian, and 4
    // to 7 give 0 to 63: bytes 03 00 00 01 00 give 256.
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
  // The picture is only what the three reads above did not consume.
  const std::string bytes(reinterpret_cast<const char*>(in.data), in.size);

  lark::RasterImage image;
  image.load_bmp(bytes);
  // Larger pictures are skipped to keep each run fast; the product is taken in 64 bits so that it
  // cannot overflow.
  if (static_cast<std::int64_t>(image.width()) * image.height() > 1'000'000) return 0;
  // 61 choices: 0 to 52 are named, and 53 to 60 fall to the sort at the end.
  switch (op % 61) {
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
      // bounded keeps positive sizes under 300 but passes INT_MAX, INT_MIN and negatives through
      // unchanged.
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
      // The arguments are swapped so that each coordinate gets both orders.
      image.get_gray(b, a);
      break;
    case 13: {
      std::string out;
      // a % 2 is -1 for odd negative a, which is still true, so a = -3 saves as png.
      image.save_bytes(out, a % 2 ? "png" : "bmp");
      break;
    }
    case 14:
      // a % 8 runs from -7 to 7, so negative radii are tried while the size stays small.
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
      // Unreduced here, so extreme radii reach the filter.
      image.median_filter(a);
      break;
    case 19: {
      std::vector<std::int64_t> ends;
      // Each argument runs from -499 to 499.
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
      image.emboss();
      image.engrave();
      break;
    case 23:
      image.solarize(a);
      break;
    case 24:
      // Negative b arrives as a large unsigned value.
      image.diffuse(static_cast<std::uint32_t>(b));
      break;
    case 25:
      image.gaussian_blur();
      image.gradient_magnitude();
      break;
    case 26:
      image.sketch(a);
      break;
    case 27:
      image.tint_channel(a);
      image.to_gray();
      break;
    case 28:
      image.binarize(a);
      image.adjust_brightness(b);
      break;
    case 29:
      image.blacken_non_white();
      image.mean_gray();
      break;
    case 30:
      // Raw and bounded values are mixed, so edge values meet ordinary ones in the same call.
      image.clear_margins(a, b, bounded(a), bounded(b));
      break;
    case 31:
      image.remove_noise(a);
      break;
    case 32:
      image.shrink_half();
      break;
    case 33:
      image.erode(a % 2 == 0);
      image.dilate(b % 2 == 0);
      break;
    case 34:
      image.morph_open();
      image.morph_close();
      break;
    case 35:
      image.thin();
      break;
    case 36:
      image.build_ink_matrix();
      // Written at (a, b) and read at (b, a), so the read often lands on another cell or outside
      // the matrix.
      image.set_matrix_value(a, b, a);
      image.matrix_value(b, a);
      image.build_integral_matrix();
      // One rectangle has bounded extents and one has fully raw ones.
      image.count_ink(a, b, bounded(b), bounded(a));
      image.count_ink(b, a, a, b);
      break;
    case 37:
      image.remove_sparse_rows(a);
      image.remove_sparse_columns(b);
      break;
    case 38:
      image.blank_sparse_rows(a);
      image.blank_sparse_columns(b);
      break;
    case 39:
      image.adaptive_threshold();
      break;
    case 40:
      image.remove_small_regions(a);
      break;
    case 41:
      image.strip_end_pixels();
      break;
    case 42:
      image.threshold_by_color(a, b % 6);
      image.threshold_by_gray(b, a);
      break;
    case 43:
      image.filter_regions_by_area(a, b % 6);
      break;
    case 44:
      image.trim_black_margins();
      break;
    case 45:
      image.trim_white_margins();
      break;
    case 46: {
      std::int32_t w = 0, h = 0;
      image.rotated_size(w, h);
      break;
    }
    case 47:
    case 48:
    case 49: {
      std::vector<lark::RasterImage> pieces;
      std::vector<std::int32_t> lefts;
      // op % 61 picks exactly one of the three splitters.
      if (op % 61 == 47) image.extract_regions(pieces, lefts, a);
      if (op % 61 == 48) image.split_columns(pieces, lefts);
      if (op % 61 == 49) image.split_equal(pieces, lefts, bounded(a));
      // Reading each piece's last pixel tests its stated size; an empty piece asks for (-1, -1).
      for (const auto& p : pieces) p.get_pixel(p.width() - 1, p.height() - 1);
      break;
    }
    case 50:
      image.keep_top_colors(a);
      break;
    case 51:
      image.keep_top_grays(a);
      break;
    case 52: {
      std::vector<lark::RasterRegionPoint> region;
      for (std::size_t i = 0; i + 1 < bytes.size() && i < 64; i += 2)
        region.push_back({static_cast<std::int8_t>(bytes[i]) * (a % 3 == 0 ? 1 : 1 << 24), bytes[i + 1]});
      lark::RasterImage target;
      image.draw_region(region, target);
      target.get_pixel(target.width() - 1, target.height() - 1);
      break;
    }
    default: {
      // Trailing bytes beyond a multiple of four are dropped; memcpy avoids reading int32 values
      // from unaligned addresses.
      std::vector<std::int32_t> v(bytes.size() / 4);
      if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
      lark::sort_int_array(v, a % 2 == 0);
      break;
    }
  }
  // Whatever the operation did, the picture it left reads back within bounds.
  image.get_pixel(image.width() - 1, image.height() - 1);
  // Reading the bytes back walks the whole buffer the operation left behind.
  image.bytes();
  return 0;
}
