// Handing the picture out as a file or bytes of a named format.
#include "images/gdip_image.h"
#include "images/raster_image.h"
#include "runtime/files.h"

namespace lark {

namespace {

// The encoder a format name asks for: 0 for "bmp", which needs none; -1 for a
// name that is refused. Only ASCII letters are folded, so the bytes of a
// double-byte character never match a letter.
EncoderFormat encoder_for_name(std::optional<std::string_view> format) {
  std::string name(format.value_or("bmp"));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "bmp") return 0;
  if (name == "jpg") return kEncoderJpeg;
  if (name == "gif") return kEncoderGif;
  if (name == "tif" || name == "tiff") return kEncoderTiff;
  if (name == "png") return kEncoderPng;
  return -1;
}

}  // namespace

bool RasterImage::save_file(std::string_view path, std::optional<std::string_view> format) const {
  const EncoderFormat encoder = encoder_for_name(format);
  // An empty object or a failed conversion writes nothing: an empty file in
  // place of a good picture would be a loss reported as success.
  if (encoder < 0 || path.empty() || !pixels_complete()) return false;
  if (encoder == 0) return rt::write_file(path, bmp_bytes);
  const std::string converted = reencode_image(bmp_bytes, encoder);
  return !converted.empty() && rt::write_file(path, converted);
}

bool RasterImage::save_bytes(std::string& out, std::optional<std::string_view> format) const {
  const EncoderFormat encoder = encoder_for_name(format);
  if (encoder < 0) return false;
  if (!pixels_complete()) {
    out.clear();
    return false;
  }
  out = encoder == 0 ? bmp_bytes : reencode_image(bmp_bytes, encoder);
  return !out.empty();
}

}  // namespace lark
