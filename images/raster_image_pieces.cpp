// Trimming margins, cutting a picture into pieces (ink regions, column runs,
// equal slices) and keeping its most frequent colours or grey levels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "images/raster_image.h"
#include "images/raster_image_bytes.h"
#include "images/raster_luminance.h"
#include "images/raster_regions.h"
#include "runtime/image.h"

namespace lark {

namespace {

// The trims and the regions look at the blue byte alone.
bool is_white_mark(std::uint8_t blue) { return blue != 255; }
bool is_black_mark(std::uint8_t blue) { return blue != 0; }

bool is_exact_white(const std::uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }
bool is_exact_black(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// A piece also costs its header and object, so a flood of one-pixel pieces
// cannot fill memory while its pixels stay within the limit.
constexpr std::int64_t kPieceOverhead = 64;

// Sums the pixels of pieces about to be appended, refusing past the limit.
struct Budget {
  std::int64_t used = 0;
  bool take(std::int64_t w, std::int64_t h) {
    used += w * h + kPieceOverhead;
    return used <= rt::kMaxImagePixels;
  }
};

}  // namespace

// The rectangle (inclusive, inside the picture) as a picture of its own.
std::string RasterImage::cut(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) const {
  const std::int64_t nw = x2 - x1 + 1, nh = y2 - y1 + 1;
  std::string canvas = make_blank_bmp(static_cast<std::int32_t>(nw), static_cast<std::int32_t>(nh));
  if (canvas.empty()) return canvas;
  const std::int64_t stride = 3 * nw + bmp_fields::row_padding_24(nw);
  for (std::int64_t r = 0; r < nh; ++r)
    std::memcpy(canvas.data() + 54 + stride * r, pixel_at(x1, y1 + r), static_cast<std::size_t>(3 * nw));
  return canvas;
}

namespace {

// The box of the marks inside a rectangle of the picture; false without
// marks. Rows are B, G, R at base + stride * y + 3 * x.
template <class IsMark>
bool mark_box(const std::uint8_t* base, std::int64_t stride, regions::Box area, IsMark is_mark,
              regions::Box& box) {
  box = {area.right + 1, area.top + 1, area.left - 1, area.bottom - 1};
  for (std::int64_t y = area.bottom; y <= area.top; ++y) {
    const std::uint8_t* row = base + stride * y;
    for (std::int64_t x = area.left; x <= area.right; ++x) {
      if (!is_mark(row[3 * x])) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.bottom = std::min(box.bottom, y);
      box.top = std::max(box.top, y);
    }
  }
  return box.right >= box.left;
}

// What a trim keeps of `area`: the marks' box when a crop can take it (at
// least two pixels each way), else the whole area.
template <class IsMark>
regions::Box trimmed(const std::uint8_t* base, std::int64_t stride, regions::Box area, IsMark is_mark) {
  regions::Box box;
  if (mark_box(base, stride, area, is_mark, box) && box.width() >= 2 && box.height() >= 2) return box;
  return area;
}

}  // namespace

bool RasterImage::trim_black_margins() {
  if (!pixels_complete()) return false;
  regions::Box box;
  if (!mark_box(pixel_at(0, 0), row_stride, {0, 0, image_width - 1, image_height - 1}, is_black_mark, box))
    box = {0, 0, 0, 0};
  return crop(static_cast<std::int32_t>(box.left), static_cast<std::int32_t>(box.bottom),
              static_cast<std::int32_t>(box.right), static_cast<std::int32_t>(box.top));
}

std::int32_t RasterImage::trim_white_margins() {
  if (!pixels_complete()) return -1;
  regions::Box box;
  if (!mark_box(pixel_at(0, 0), row_stride, {0, 0, image_width - 1, image_height - 1}, is_white_mark, box))
    box = {0, 0, 0, 0};
  const bool cut_done = crop(static_cast<std::int32_t>(box.left), static_cast<std::int32_t>(box.bottom),
                             static_cast<std::int32_t>(box.right), static_cast<std::int32_t>(box.top));
  return cut_done ? static_cast<std::int32_t>(box.left) : -1;
}

void RasterImage::rotated_size(std::int32_t& width_out, std::int32_t& height_out) const {
  width_out = height_out = 0;
  if (image_width <= 0 || image_height <= 0) return;
  const double w = image_width, h = image_height;
  const float d = static_cast<float>(std::sqrt(w * w + h * h));
  const float a = static_cast<float>(std::atan(h / w));
  const double angle = static_cast<double>(a) + static_cast<double>(a);
  const double wide = std::fabs(static_cast<double>(d) * std::cos(angle));
  const double high = std::fabs(static_cast<double>(d) * std::sin(angle));
  // Both lie within the diagonal, far inside int32; the checks keep a
  // non-number from ever becoming an integer.
  if (std::isfinite(wide)) width_out = static_cast<std::int32_t>(std::floor(wide + 0.5));
  if (std::isfinite(high)) height_out = static_cast<std::int32_t>(std::floor(high + 0.5));
}

std::int32_t RasterImage::draw_region(const std::vector<RasterRegionPoint>& region,
                                      RasterImage& target) const {
  const std::int64_t w = image_width, h = image_height;
  std::int64_t left = w;
  regions::Box box = {w, h, -1, -1};
  for (const RasterRegionPoint& p : region) {
    const std::int64_t x = std::int64_t{p.x} - 2, y = std::int64_t{p.y} - 2;
    left = std::min(left, x);
    if (x < 0 || y < 0 || x >= w || y >= h) continue;  // nothing to draw there
    box = {std::min(box.left, x), std::min(box.bottom, y), std::max(box.right, x), std::max(box.top, y)};
  }
  // Drawn straight onto the box a trim would leave, the full size when it
  // would refuse.
  if (box.right < box.left || box.width() < 2 || box.height() < 2) box = {0, 0, w - 1, h - 1};
  target.load_bmp(
      make_blank_bmp(static_cast<std::int32_t>(box.width()), static_cast<std::int32_t>(box.height())));
  for (const RasterRegionPoint& p : region) {
    const std::int64_t x = std::int64_t{p.x} - 2, y = std::int64_t{p.y} - 2;
    if (x < box.left || y < box.bottom || x > box.right || y > box.top) continue;
    target.set_pixel(static_cast<std::int32_t>(x - box.left), static_cast<std::int32_t>(y - box.bottom), 0);
  }
  return static_cast<std::int32_t>(std::max<std::int64_t>(left, INT32_MIN));
}

void RasterImage::extract_regions(std::vector<RasterImage>& pictures, std::vector<std::int32_t>& lefts,
                                  std::int32_t min_pixels) const {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height;
  regions::InkMap map(pixel_at(0, 0), row_stride, w, h, is_white_mark);
  struct Piece {
    std::uint32_t start;
    regions::Box box;
  };
  std::vector<Piece> pieces;
  Budget budget;
  bool fits = true;
  map.scan(true, [&](std::uint32_t start) {
    regions::Box box;
    if (map.walk(start, box) < min_pixels || !fits) return;
    if (box.width() < 2 || box.height() < 2) box = {0, 0, w - 1, h - 1};
    fits = budget.take(box.width(), box.height());
    pieces.push_back({start, box});
  });
  if (!fits) return;
  for (const Piece& piece : pieces) {
    RasterImage drawn;
    drawn.load_bmp(make_blank_bmp(static_cast<std::int32_t>(piece.box.width()),
                                  static_cast<std::int32_t>(piece.box.height())));
    std::int64_t left = w;
    map.revisit(piece.start, [&](std::int64_t x, std::int64_t y) {
      left = std::min(left, x);
      std::memset(drawn.pixel_at(x - piece.box.left, y - piece.box.bottom), 0, 3);
    });
    pictures.push_back(std::move(drawn));
    lefts.push_back(static_cast<std::int32_t>(left));
  }
}

void RasterImage::split_columns(std::vector<RasterImage>& pictures, std::vector<std::int32_t>& lefts) const {
  if (!pixels_complete()) return;
  const std::int64_t w = image_width, h = image_height;
  std::vector<std::int64_t> starts, ends;
  for (std::int64_t x = 0; x < w; ++x) {
    if (starts.size() == ends.size()) {
      for (std::int64_t y = 0; y < h; ++y) {
        if (is_exact_black(pixel_at(x, y))) {
          starts.push_back(x);
          break;
        }
      }
    } else {
      std::int64_t white = 0;
      for (std::int64_t y = 0; y < h; ++y) white += is_exact_white(pixel_at(x, y));
      if (white == h) ends.push_back(x);
    }
  }
  if (ends.size() < starts.size()) ends.push_back(w);
  // Sizes first: each piece is its columns cropped (the whole picture when
  // the crop refuses), then trimmed to its marks.
  std::vector<regions::Box> boxes;
  Budget budget;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The crop refuses before it clamps the end back into the picture.
    regions::Box area = {starts[i], 0, std::min(ends[i], w - 1), h - 1};
    if (ends[i] <= starts[i] || h < 2) area = {0, 0, w - 1, h - 1};
    const regions::Box box = trimmed(pixel_at(0, 0), row_stride, area, is_white_mark);
    if (!budget.take(box.width(), box.height())) return;
    boxes.push_back(box);
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    RasterImage piece;
    piece.load_bmp(cut(boxes[i].left, boxes[i].bottom, boxes[i].right, boxes[i].top));
    pictures.push_back(std::move(piece));
    lefts.push_back(static_cast<std::int32_t>(starts[i]));
  }
}

void RasterImage::split_equal(std::vector<RasterImage>& pictures, std::vector<std::int32_t>& lefts,
                              std::int32_t n) const {
  pictures.clear();
  lefts.clear();
  // Slices of a picture without pixels would be n empty objects.
  if (n <= 0 || image_width <= 0 || image_height <= 0) return;
  const std::int64_t w = image_width, h = image_height;
  const std::int64_t p = w % n == 0 ? w / n : w / n + 1;
  // A refused crop leaves a copy of the whole picture; the budget stops a
  // large n long before n copies are made.
  struct Slice {
    regions::Box box;
    bool cropped;
  };
  std::vector<Slice> slices;
  Budget budget;
  for (std::int64_t i = 1; i <= n; ++i) {
    const std::int64_t left = (i - 1) * p, right = std::min(i * p - 1, w - 1);
    Slice slice = {{left, 0, right, h - 1}, right > left && h >= 2 && pixels_complete()};
    if (!slice.cropped) slice.box = {0, 0, w - 1, h - 1};
    if (!budget.take(slice.box.width(), slice.box.height())) return;
    slices.push_back(slice);
  }
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const regions::Box& box = slices[i].box;
    RasterImage piece;
    piece.load_bmp(slices[i].cropped ? cut(box.left, 0, box.right, h - 1) : bmp_bytes);
    pictures.push_back(std::move(piece));
    lefts.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(i) * p));
  }
}

namespace {

// Whitens every pixel whose bin is not among the k fullest; ties go to the
// higher bin.
template <class Bin>
void keep_top_bins(std::uint8_t* base, std::int64_t stride, std::int64_t w, std::int64_t h, std::size_t bins,
                   std::int32_t k, Bin bin_of) {
  std::vector<std::int64_t> counts(bins, 0);
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) ++counts[bin_of(base + stride * y + 3 * x)];
  std::vector<std::pair<std::int64_t, std::size_t>> ranking;
  for (std::size_t b = 0; b < bins; ++b)
    if (counts[b] > 0) ranking.emplace_back(counts[b], b);
  std::sort(ranking.begin(), ranking.end(), std::greater<>());
  std::vector<bool> kept(bins, false);
  for (std::size_t i = 0; i < ranking.size() && static_cast<std::int64_t>(i) < k; ++i)
    kept[ranking[i].second] = true;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t* p = base + stride * y + 3 * x;
      if (!kept[bin_of(p)]) std::memset(p, 255, 3);
    }
  }
}

}  // namespace

void RasterImage::keep_top_colors(std::int32_t k) {
  if (!pixels_complete()) return;
  keep_top_bins(pixel_at(0, 0), row_stride, image_width, image_height, 4096, k, [](const std::uint8_t* p) {
    return static_cast<std::size_t>((p[0] & 0xF0) * 16 + (p[1] & 0xF0) + (p[2] & 0xF0) / 16);
  });
}

void RasterImage::keep_top_grays(std::int32_t k) {
  if (!pixels_complete()) return;
  keep_top_bins(pixel_at(0, 0), row_stride, image_width, image_height, 256, k,
                [](const std::uint8_t* p) { return static_cast<std::size_t>(luminance::grey_level(p)); });
}

}  // namespace lark
