/*
 * Holds at most one decoded picture in a GdipImage, loaded from bytes or a file and saved as a
 * complete encoded file through the runtime codecs. Each load releases first, so a failed load
 * leaves nothing loaded, and the size is read on first request and cached. reencode_image decodes
 * and re-encodes in one call, and encoder_clsid turns identifier text into its 16-byte form.
 */
#include "images/gdip_image.h"

#include <algorithm>
#include <cctype>

#include "runtime/files.h"

namespace lark {
namespace {

// Quality the JPEG encoder uses when a conversion names none.
constexpr int kDefaultJpegQuality = 75;

bool known_format(EncoderFormat format) { return format >= kEncoderBmp && format <= kEncoderPng; }

rt::ImageEncoding encoding_of(EncoderFormat format) {
  // Numbers outside 1..5 fall back to BMP.
  return known_format(format) ? static_cast<rt::ImageEncoding>(format) : rt::ImageEncoding::bmp;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Non-hex characters give 0; clsid_from_text passes it only hex digits.
  return 0;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in the in-memory layout of a CLSID:
// the first three groups little-endian, the last eight bytes in text order.
std::string clsid_from_text(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  auto byte_at = [&](std::size_t i) {
    return static_cast<char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
  };
  std::string out(16, '\0');
  // With text {00112233-4455-6677-8899-AABBCCDDEEFF}, out holds 33 22 11 00 55 44 77 66, then 88
  // through FF as written.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[i] = byte_at(kOrder[i]);
  return out;
}

}  // namespace

void GdipImage::release() {
  image_.reset();
  width_ = 0;
  height_ = 0;
}

bool GdipImage::load_bytes(std::string_view bytes) {
  release();
  // Fewer than five bytes are refused without trying to decode.
  if (bytes.size() < 5) return false;
  rt::Picture picture;
  if (!rt::decode_image(bytes, picture, rt::FrameChoice::first)) return false;
  image_ = std::move(picture);
  return true;
}

bool GdipImage::load_file(std::string_view path) {
  release();
  if (path.empty()) return false;
  const std::int64_t size = rt::file_size(path);
  // The size is checked before reading, so a failed size query or an oversized file is refused
  // without loading it.
  if (size < 0 || static_cast<std::uint64_t>(size) > rt::kMaxImageInputBytes) return false;
  std::string bytes;
  if (!rt::read_file(path, bytes)) return false;
  rt::Picture picture;
  if (!rt::decode_image(bytes, picture, rt::FrameChoice::first)) return false;
  image_ = std::move(picture);
  return true;
}

std::string GdipImage::save_bytes(EncoderFormat format, std::optional<int> quality) const {
  if (!image_) return {};
  return rt::encode_image(*image_, encoding_of(format), std::clamp(quality.value_or(100), 0, 100));
}

bool GdipImage::save_file(std::string_view path, EncoderFormat format, std::optional<int> quality) const {
  if (!image_ || path.empty()) return false;
  const std::string bytes = save_bytes(format, quality);
  // Empty encoded bytes count as failure, and nothing is written.
  return !bytes.empty() && rt::write_file(path, bytes);
}

std::int32_t GdipImage::width() {
  std::int32_t w = 0, h = 0;
  read_size(w, h);
  return w;
}

std::int32_t GdipImage::height() {
  std::int32_t w = 0, h = 0;
  read_size(w, h);
  return h;
}

void GdipImage::read_size(std::int32_t& width, std::int32_t& height) {
  // A width_ of 0 marks the size as unread; a picture with a zero side is released, so later calls
  // give 0.
  if (image_ && width_ == 0) {
    width_ = image_->width;
    height_ = image_->height;
    if (width_ == 0 || height_ == 0) release();
  }
  width = width_;
  height = height_;
}

void GdipImage::encoder_clsid(EncoderFormat format, std::string& clsid) {
  static constexpr const char* kClsid[] = {
      "{557CF400-1A04-11D3-9A73-0000F81EF32E}", "{557CF401-1A04-11D3-9A73-0000F81EF32E}",
      "{557CF402-1A04-11D3-9A73-0000F81EF32E}", "{557CF405-1A04-11D3-9A73-0000F81EF32E}",
      "{557CF406-1A04-11D3-9A73-0000F81EF32E}"};
  // Format n takes entry n - 1; unknown formats take entry 0, which is BMP's.
  clsid = clsid_from_text(kClsid[known_format(format) ? format - 1 : 0]);
}

std::string reencode_image(std::string_view bytes, std::optional<EncoderFormat> format) {
  if (bytes.empty()) return {};
  begin_gdiplus();
  const EncoderFormat f = format.value_or(kEncoderBmp);
  std::string out;
  rt::Picture picture;
  // Animated input gives the frame with the longest delay, and quality 75 is passed for every
  // format.
  if (known_format(f) && rt::decode_image(bytes, picture, rt::FrameChoice::longest_delay)) {
    out = rt::encode_image(picture, encoding_of(f), kDefaultJpegQuality);
  }
  end_gdiplus();
  return out;
}

void start_gdiplus() { rt::init_image_codecs(); }
void begin_gdiplus() { rt::init_image_codecs(); }
void end_gdiplus() {}

}  // namespace lark
