#include "images/upload_resize.h"

#include <cstdlib>

#include "images/gdip_image.h"
#include "images/raster_image.h"
#include "runtime/image.h"
#include "runtime/image_resample.h"

namespace lark {
namespace {

constexpr double kTolerance = 1e-7;
constexpr int kMaxWidth = 800;
constexpr int kDetailMaxHeight = 1500;
constexpr int kMinSide = 50;
constexpr int kLowestQuality = 31;

// The first frame laid over white, or why there is none.
rt::DecodeResult decode_flat(std::string_view bytes, rt::Picture& picture) {
  if (bytes.size() < 5) return {{rt::DecodeProblem::unreadable, 0, 0, 0}};
  const rt::DecodeResult decoded = rt::decode_image(bytes, picture, rt::FrameChoice::first);
  if (decoded) rt::flatten_onto_white(picture);
  return decoded;
}

bool fits(const std::string& jpeg, std::int32_t limit_kb) {
  return static_cast<double>(jpeg.size()) / 1024.0 <= limit_kb + kTolerance;
}

std::string encode_jpeg(const rt::Picture& picture, int quality) {
  return rt::encode_image(picture, rt::ImageEncoding::jpeg, quality);
}

// The highest quality that fits, found by halving the range: the size falls
// as the quality falls, so this is the quality a step-by-step descent would
// stop at, in at most eight encodings instead of seventy.
std::string encode_jpeg_within(const rt::Picture& picture, std::int32_t limit_kb) {
  std::string best = encode_jpeg(picture, 100);
  if (best.empty() || fits(best, limit_kb)) return best;
  int lo = kLowestQuality, hi = 99;
  std::string found, lowest;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    std::string jpeg = encode_jpeg(picture, mid);
    if (mid == kLowestQuality) lowest = jpeg;
    if (fits(jpeg, limit_kb)) {
      found = std::move(jpeg);
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (!found.empty()) return found;
  return lowest.empty() ? encode_jpeg(picture, kLowestQuality) : lowest;
}

bool stretch(rt::Picture& p, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  rt::Picture out;
  if (!rt::resample_picture(p, static_cast<int>(width), static_cast<int>(height), out)) return false;
  p = std::move(out);
  return true;
}

bool pad(rt::Picture& p, int left, int top, int right, int bottom) {
  rt::Picture out;
  if (!rt::pad_picture_white(p, left, top, right, bottom, out)) return false;
  p = std::move(out);
  return true;
}

bool cut(rt::Picture& p, int width, int height) {
  // Fewer than two rows or columns left is refused, as the raster crop does.
  if (width < 2 || height < 2) return false;
  rt::Picture out;
  if (!rt::crop_picture(p, 0, 0, width, height, out)) return false;
  p = std::move(out);
  return true;
}

// The geometry of the upload preparation on the decoded picture.
bool fit_to_box(rt::Picture& p, std::int64_t W, std::int64_t H, UploadImageKind kind) {
  std::int64_t w = p.width, h = p.height;
  if (w > kMaxWidth) {
    h = h * kMaxWidth / w;
    w = kMaxWidth;
    if (h == 0 || !stretch(p, w, h)) return false;
  }
  if (h == 0 || w < kMinSide || h < kMinSide) return false;
  const double t = static_cast<double>(W) / static_cast<double>(H);
  double r = static_cast<double>(w) / static_cast<double>(h);

  if (kind == 3) {
    if (h > kDetailMaxHeight) {
      if (!stretch(p, w * kDetailMaxHeight / h, kDetailMaxHeight)) return false;
      w = p.width;
      h = p.height;
    }
    if (w < 480) {
      const int band = static_cast<int>((480 - w) / 2 + 1);
      if (!pad(p, band, 0, band, 0)) return false;
    }
    return true;
  }

  // White bands bring the picture to the box's ratio; a square picture for a
  // square box is left alone, but the main image pads squares too.
  if (std::abs(r - 1) > kTolerance || kind == 0) {
    if (r - t < -kTolerance) {
      const int band = static_cast<int>((h * W / H - w) / 2);
      if (band > 0 && !pad(p, band, 0, band, 0)) return false;
    } else if (r - t > kTolerance) {
      const int band = static_cast<int>((w * H / W - h) / 2);
      if (band > 0 && !pad(p, 0, band, 0, band)) return false;
    }
  }
  w = p.width;
  h = p.height;
  r = static_cast<double>(w) / static_cast<double>(h);
  // The bands are whole pixels; what an odd difference left over is cut off.
  if (r - t < -kTolerance) {
    const std::int64_t c = h * W / H - w;  // rows off the bottom
    if (c > 0 && !cut(p, static_cast<int>(w), static_cast<int>(h - c))) return false;
  } else if (r - t > kTolerance) {
    const std::int64_t c = w * H / W - h;  // columns off the right
    if (c > 0 && !cut(p, static_cast<int>(w - c), static_cast<int>(h))) return false;
  }

  if (kind == 0 || kind == 1 || kind == 4 || kind == 5) return stretch(p, W, H);
  if (kind == 2 && p.width < 480) return stretch(p, 480, std::int64_t{p.height} * 480 / p.width);
  return true;
}

}  // namespace

UploadBox upload_box_for_group(std::string_view group_name) {
  if (group_name == "主图") return {750, 352, 0};
  if (group_name == "SKU图") return {480, 480, 1};
  if (group_name == "轮播图") return {480, 480, 2};
  if (group_name == "缩略图200") return {200, 200, 5};
  if (group_name == "缩略图400") return {400, 400, 4};
  return {480, 1500, 3};
}

std::int32_t upload_size_limit_kb(UploadImageKind kind, bool fast_upload_mode) {
  if (kind == 0 || kind == 4 || kind == 5) return 90;
  if (kind == 1) return 100;
  return fast_upload_mode ? 200 : 900;
}

PreparedPicture resize_image_for_upload(std::string& picture, std::int32_t box_width, std::int32_t box_height,
                                        UploadImageKind kind, bool fast_upload_mode) {
  // One decode and one final encoding: the intermediate stages stay pixels,
  // so no quality is lost between them.
  rt::Picture p;
  // A few bytes are too few to say anything of; the caller tells them its own way.
  if (box_width <= 0 || box_height <= 0 || picture.size() < 5) {
    picture.clear();
    return {};
  }
  const rt::DecodeResult decoded = decode_flat(picture, p);
  if (!decoded || !fit_to_box(p, box_width, box_height, kind)) {
    picture.clear();
    return {{}, decoded.failure};
  }
  picture = encode_jpeg_within(p, upload_size_limit_kb(kind, fast_upload_mode));
  return {picture, {}};
}

std::string compress_image_to_size(std::string& picture, std::int32_t limit_kb) {
  rt::Picture p;
  picture = decode_flat(picture, p) ? encode_jpeg_within(p, limit_kb) : std::string();
  return picture;
}

void read_image_size(std::string_view picture, std::int32_t& width, std::int32_t& height) {
  GdipImage image;
  image.load_bytes(picture);
  image.read_size(width, height);
}

std::string scale_image_on_canvas(std::string& picture, std::int32_t width, std::int32_t height) {
  rt::Picture p;
  if (!decode_flat(picture, p)) {
    picture.clear();
    return {};
  }
  picture = encode_jpeg(p, 100);
  if (!stretch(p, width, height)) return {};
  return rt::encode_image(p, rt::ImageEncoding::bmp);
}

std::string join_image_bytes_horizontal(std::string_view first, std::string_view second) {
  RasterImage image;
  image.load_image(first);
  return reencode_image(image.join_horizontal(first, second), kEncoderJpeg);
}

std::string join_image_bytes_vertical(std::string_view first, std::string_view second) {
  RasterImage image;
  image.load_image(first);
  // The first argument of the raster join lies below, so `first` ends up on top.
  return reencode_image(image.join_vertical(second, first), kEncoderJpeg);
}

}  // namespace lark
