/*
 * Resizes, flattens, pads and crops RGBA pictures held as four bytes per pixel. Resizing is
 * separable: make_taps builds, for each axis, the source pixels and 14-bit fixed-point weights
 * behind every target pixel. resample_picture first filters each source row sideways into an
 * intermediate buffer, then filters that buffer's columns into the output. to_byte rounds each
 * accumulated sum back to a byte.
 */
#include "runtime/image_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/image_codecs.h"

namespace rt {
namespace {

constexpr int kWeightBits = 14;
// A weight of one is 16384, so a full-weight byte gives at most 255 * 16384 = 4177920, far inside
// int32.
constexpr int kWeightOne = 1 << kWeightBits;

// The source pixels and fixed-point weights behind each target pixel of one axis.
struct Taps {
  std::vector<int> first;             // first source index per target pixel
  std::vector<int> count;             // number of taps per target pixel
  std::vector<std::int32_t> weights;  // `max_taps` slots per target pixel
  int max_taps = 0;
};

Taps make_taps(int in_size, int out_size) {
  Taps t;
  const double scale = static_cast<double>(in_size) / out_size;
  const double radius = scale > 1.0 ? scale : 1.0;  // triangle widened when shrinking
  // The window reaches radius on each side of the centre, plus one pixel of slack per side: scale
  // 2.5 gives 3 * 2 + 2 = 8 slots.
  t.max_taps = static_cast<int>(std::ceil(radius)) * 2 + 2;
  t.first.resize(out_size);
  t.count.resize(out_size);
  t.weights.assign(static_cast<std::size_t>(out_size) * t.max_taps, 0);
  std::vector<double> w(t.max_taps);
  for (int i = 0; i < out_size; ++i) {
    // Target pixel i's centre, in source coordinates.
    const double centre = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - radius)));
    const int hi = std::min(in_size - 1, static_cast<int>(std::ceil(centre + radius)));
    int n = 0;
    double sum = 0;
    int start = lo;
    for (int j = lo; j <= hi && n < t.max_taps; ++j) {
      const double v = 1.0 - std::fabs((j + 0.5 - centre) / radius);
      if (v <= 0) {
        // Leading zero weights move the start on, so first[i] is the first tap with weight.
        if (n == 0) start = j + 1;
        continue;
      }
      w[n++] = v;
      sum += v;
    }
    // If no tap got weight, the nearest source pixel takes the full weight.
    if (n == 0) {  // a target pixel between two sources at exact distance: take the nearest
      start = std::clamp(static_cast<int>(centre), 0, in_size - 1);
      w[0] = 1;
      sum = 1;
      n = 1;
    }
    std::int32_t* out = &t.weights[static_cast<std::size_t>(i) * t.max_taps];
    std::int32_t total = 0;
    int biggest = 0;
    for (int k = 0; k < n; ++k) {
      // Dividing by sum keeps a window clipped at the picture's edge summing to one. For 4 to 2
      // pixels at i = 0: centre 1, radius 2, weights 0.75, 0.75 and 0.25 over sum 1.75 round to
      // 7022, 7022 and 2341.
      out[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * kWeightOne));
      total += out[k];
      if (out[k] > out[biggest]) biggest = k;
    }
    // Rounding left 7022 + 7022 + 2341 = 16385, so the first biggest tap drops to 7021.
    out[biggest] += kWeightOne - total;  // the weights add up to exactly one
    t.first[i] = start;
    t.count[i] = n;
  }
  return t;
}

inline std::uint8_t to_byte(std::int32_t acc) {
  // Adding half a unit before the shift rounds to the nearest byte.
  const std::int32_t v = (acc + (kWeightOne >> 1)) >> kWeightBits;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

bool resample_picture(const Picture& in, int width, int height, Picture& out) {
  // Cleared first, so every false return leaves out empty.
  out = Picture{};
  // The buffer must hold at least width * height * 4 bytes, or the row reads below would overrun
  // it.
  if (in.empty() || !image_detail::pixels_allowed(width, height) ||
      in.rgba.size() < static_cast<std::size_t>(in.width) * in.height * 4)
    return false;
  if (width == in.width && height == in.height) {
    out = in;
    return true;
  }
  const Taps hx = make_taps(in.width, width);
  const Taps vy = make_taps(in.height, height);

  // Rows are stretched sideways first, then the columns of that result.
  const std::size_t mid_stride = static_cast<std::size_t>(width) * 4;
  // The intermediate has the target width and the source height.
  std::vector<std::uint8_t> mid(mid_stride * in.height);
  const std::size_t in_stride = static_cast<std::size_t>(in.width) * 4;
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.rgba.data() + in_stride * y;
    std::uint8_t* dst = mid.data() + mid_stride * y;
    for (int x = 0; x < width; ++x) {
      const std::int32_t* w = &hx.weights[static_cast<std::size_t>(x) * hx.max_taps];
      const std::uint8_t* s = src + static_cast<std::size_t>(hx.first[x]) * 4;
      std::int32_t r = 0, g = 0, b = 0, a = 0;
      for (int k = 0; k < hx.count[x]; ++k, s += 4) {
        r += w[k] * s[0];
        g += w[k] * s[1];
        b += w[k] * s[2];
        a += w[k] * s[3];
      }
      dst[4 * x] = to_byte(r);
      dst[4 * x + 1] = to_byte(g);
      dst[4 * x + 2] = to_byte(b);
      dst[4 * x + 3] = to_byte(a);
    }
  }

  out.width = width;
  out.height = height;
  out.rgba.resize(mid_stride * height);
  // One 32-bit accumulator per byte of a target row, reset for each row.
  std::vector<std::int32_t> acc(mid_stride);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* w = &vy.weights[static_cast<std::size_t>(y) * vy.max_taps];
    for (int k = 0; k < vy.count[y]; ++k) {
      // The taps stay within 0 and in.height - 1, so each row read lies inside mid.
      const std::uint8_t* row = mid.data() + mid_stride * (vy.first[y] + k);
      const std::int32_t wk = w[k];
      for (std::size_t i = 0; i < mid_stride; ++i) acc[i] += wk * row[i];
    }
    std::uint8_t* dst = out.rgba.data() + mid_stride * y;
    for (std::size_t i = 0; i < mid_stride; ++i) dst[i] = to_byte(acc[i]);
  }
  // has_alpha is worked out from the output rather than copied from the input.
  image_detail::update_has_alpha(out);
  return true;
}

void flatten_onto_white(Picture& picture) {
  if (!picture.has_alpha) return;
  // The bound skips any trailing bytes short of a whole pixel.
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    const std::uint8_t a = picture.rgba[i + 3];
    for (int c = 0; c < 3; ++c) picture.rgba[i + c] = image_detail::over_white(picture.rgba[i + c], a);
    picture.rgba[i + 3] = 255;
  }
  picture.has_alpha = false;
}

bool pad_picture_white(const Picture& in, int left, int top, int right, int bottom, Picture& out) {
  out = Picture{};
  if (in.empty() || left < 0 || top < 0 || right < 0 || bottom < 0) return false;
  // Summed in 64 bits, so large pads cannot overflow before pixels_allowed checks them.
  const std::int64_t w = std::int64_t{in.width} + left + right;
  const std::int64_t h = std::int64_t{in.height} + top + bottom;
  if (!image_detail::pixels_allowed(w, h)) return false;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  // Every byte starts at 255, which leaves the padding opaque white. The source rows are then
  // copied to offset ((y + top) * w + left) * 4.
  out.rgba.assign(static_cast<std::size_t>(w * h * 4), 255);
  const std::size_t in_stride = static_cast<std::size_t>(in.width) * 4;
  for (int y = 0; y < in.height; ++y) {
    std::memcpy(out.rgba.data() + ((static_cast<std::size_t>(y) + top) * w + left) * 4,
                in.rgba.data() + in_stride * y, in_stride);
  }
  // The padding is opaque, so only the input's own alpha matters.
  out.has_alpha = in.has_alpha;
  return true;
}

bool crop_picture(const Picture& in, int x, int y, int width, int height, Picture& out) {
  out = Picture{};
  // 64-bit sums keep x + width from overflowing int before the bounds check.
  if (in.empty() || x < 0 || y < 0 || width <= 0 || height <= 0 || std::int64_t{x} + width > in.width ||
      std::int64_t{y} + height > in.height)
    return false;
  out.width = width;
  out.height = height;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  out.rgba.resize(stride * height);
  for (int r = 0; r < height; ++r) {
    std::memcpy(out.rgba.data() + stride * r,
                in.rgba.data() + ((static_cast<std::size_t>(y) + r) * in.width + x) * 4, stride);
  }
  image_detail::update_has_alpha(out);
  return true;
}

}  // namespace rt
