// Margins, noise, halving, erosion and dilation along one direction, and
// thinning of black strokes: clean-up of text and line art.
#include <algorithm>
#include <cstring>

#include "images/raster_image.h"
#include "images/raster_image_bytes.h"

namespace lark {

namespace {

// Noise removal and halving look at the blue byte alone.
bool is_ink(std::uint8_t blue) { return blue < 255; }

bool is_white(const std::uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }
bool is_black(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// Deletion table of thinning, indexed by the white neighbours: 1 up-left
// (previous stored row), 2 up, 4 up-right, 8 left, 16 right, 32 down-left,
// 64 down, 128 down-right.
constexpr std::uint8_t kThinDelete[256] = {
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
    1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0,  //
    1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0,  //
};

}  // namespace

void RasterImage::clear_margins(std::int32_t left, std::int32_t first, std::int32_t right,
                                std::int32_t last) {
  if (!pixels_complete()) return;
  // A negative margin keeps nothing outside the picture to bring in.
  const std::int64_t x1 = std::max(left, 0), y1 = std::max(first, 0);
  const std::int64_t x2 = std::int64_t{image_width} - 1 - std::max(right, 0);
  const std::int64_t y2 = std::int64_t{image_height} - 1 - std::max(last, 0);
  std::string canvas = make_blank_bmp(image_width, image_height);
  if (canvas.empty()) return;
  for (std::int64_t y = y1; y <= y2 && x1 <= x2; ++y) {
    std::memcpy(canvas.data() + 54 + row_stride * y + 3 * x1, bmp_bytes.data() + 54 + row_stride * y + 3 * x1,
                static_cast<std::size_t>(3 * (x2 - x1 + 1)));
  }
  load_bmp(canvas);
}

void RasterImage::remove_noise(std::optional<std::int32_t> max_ink) {
  if (!pixels_complete()) return;
  const std::int32_t most = max_ink && *max_ink >= 0 && *max_ink <= 8 ? *max_ink : 3;
  const std::int64_t w = image_width, h = image_height, fw = w + 2;
  // The ink of a framed copy: the frame counts as white.
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(fw * (h + 2)), 0);
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x)
      ink[static_cast<std::size_t>(fw * (y + 1) + x + 1)] = is_ink(pixel_at(x, y)[0]);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::uint8_t* centre = ink.data() + fw * (y + 1) + x + 1;
      if (!*centre) continue;
      int count = 0;
      for (const std::int64_t row : {-fw, std::int64_t{0}, fw})
        count += centre[row - 1] + centre[row] + centre[row + 1];
      if (count <= most) std::memset(pixel_at(x, y), 255, 3);
    }
  }
  ink_matrix.clear();
  integral_matrix.clear();
}

void RasterImage::shrink_half() {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height;
  const std::int64_t w4 = w % 4 ? w + 4 - w % 4 : w, h4 = h % 4 ? h + 4 - h % 4 : h;
  const std::int64_t nw = w4 / 2, nh = h4 / 2;
  std::string out = make_blank_bmp(static_cast<std::int32_t>(nw), static_cast<std::int32_t>(nh));
  if (out.empty()) return;
  const std::int64_t out_stride = 3 * nw + bmp_fields::row_padding_24(nw);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (is_ink(pixel_at(x, y)[0])) std::memset(out.data() + 54 + out_stride * (y / 2) + 3 * (x / 2), 0, 3);
    }
  }
  load_bmp(out);
}

namespace {

// One step along rows or columns inside the one-pixel frame: a pixel that
// `changes` (given it and its two neighbours along the direction, as they
// were before the call) becomes `value` in the copy that replaces the picture.
template <class Changes>
void step_inside_frame(std::string& bytes, std::int64_t offset, std::int64_t stride, std::int64_t w,
                       std::int64_t h, bool horizontal, std::uint8_t value, Changes changes) {
  const std::int64_t step = horizontal ? 3 : stride;
  std::string out = bytes;
  const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
  for (std::int64_t y = 1; y <= h - 2; ++y) {
    for (std::int64_t x = 1; x <= w - 2; ++x) {
      const std::uint8_t* p = src + stride * y + 3 * x;
      if (changes(p, p - step, p + step)) std::memset(out.data() + offset + stride * y + 3 * x, value, 3);
    }
  }
  bytes = std::move(out);
}

}  // namespace

void RasterImage::erode(std::optional<bool> horizontal) {
  if (!pixels_complete()) return;
  step_inside_frame(bmp_bytes, pixel_offset, row_stride, image_width, image_height, horizontal.value_or(true),
                    255, [](const std::uint8_t* p, const std::uint8_t* before, const std::uint8_t* after) {
                      return !is_white(p) && (is_white(before) || is_white(after));
                    });
}

void RasterImage::dilate(std::optional<bool> horizontal) {
  if (!pixels_complete()) return;
  step_inside_frame(bmp_bytes, pixel_offset, row_stride, image_width, image_height, horizontal.value_or(true),
                    0, [](const std::uint8_t* p, const std::uint8_t* before, const std::uint8_t* after) {
                      return is_white(p) && (is_black(before) || is_black(after));
                    });
}

void RasterImage::morph_open() {
  erode();
  dilate();
}

void RasterImage::morph_close() {
  dilate();
  erode();
}

void RasterImage::thin() {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height;
  if (w < 3 || h < 3) return;
  // One byte per pixel of what the colour snapshot is asked: black, white or
  // neither. Deletions go to it and to the picture at once, since decisions
  // read only the snapshot.
  enum : std::uint8_t { kOther, kBlack, kWhite };
  std::vector<std::uint8_t> snap(static_cast<std::size_t>(w * h));
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::uint8_t* p = pixel_at(x, y);
      snap[static_cast<std::size_t>(w * y + x)] = is_black(p) ? kBlack : is_white(p) ? kWhite : kOther;
    }
  }
  auto white = [&](std::int64_t x, std::int64_t y) {
    return snap[static_cast<std::size_t>(w * y + x)] == kWhite ? 1 : 0;
  };
  // Deletes (x, y) when it is a black pixel with a white neighbour along
  // the pass's direction and the table allows it.
  auto try_delete = [&](std::int64_t x, std::int64_t y, bool along_rows) {
    if (snap[static_cast<std::size_t>(w * y + x)] != kBlack) return false;
    if (along_rows ? !(white(x - 1, y) || white(x + 1, y)) : !(white(x, y - 1) || white(x, y + 1)))
      return false;
    const int index = white(x - 1, y - 1) + 2 * white(x, y - 1) + 4 * white(x + 1, y - 1) +
                      8 * white(x - 1, y) + 16 * white(x + 1, y) + 32 * white(x - 1, y + 1) +
                      64 * white(x, y + 1) + 128 * white(x + 1, y + 1);
    if (!kThinDelete[index]) return false;
    snap[static_cast<std::size_t>(w * y + x)] = kWhite;
    std::memset(pixel_at(x, y), 255, 3);
    return true;
  };
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (std::int64_t y = 1; y <= h - 2; ++y) {
      for (std::int64_t x = 1; x <= w - 2; ++x) {
        if (try_delete(x, y, true)) {
          deleted = true;
          ++x;
        }
      }
    }
    for (std::int64_t x = 1; x <= w - 2; ++x) {
      for (std::int64_t y = 1; y <= h - 2; ++y) {
        if (try_delete(x, y, false)) {
          deleted = true;
          ++y;
        }
      }
    }
  }
}

}  // namespace lark
