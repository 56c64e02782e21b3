// The picture layer the image subsystem decodes and encodes through: one
// loaded picture (GdipImage), the conversion of picture bytes into another
// format (reencode_image), and the module start-up step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/image.h"

namespace lark {

// 1 BMP, 2 JPEG, 3 GIF, 4 TIFF, 5 PNG.
using EncoderFormat = std::int32_t;
inline constexpr EncoderFormat kEncoderBmp = 1;
inline constexpr EncoderFormat kEncoderJpeg = 2;
inline constexpr EncoderFormat kEncoderGif = 3;
inline constexpr EncoderFormat kEncoderTiff = 4;
inline constexpr EncoderFormat kEncoderPng = 5;

class GdipImage {
 public:
  GdipImage() = default;
  ~GdipImage() { release(); }
  GdipImage(const GdipImage&) = delete;  // a loaded picture has one owner
  GdipImage& operator=(const GdipImage&) = delete;
  GdipImage(GdipImage&&) = default;
  GdipImage& operator=(GdipImage&&) = default;

  void release();
  // The first frame of an animated picture, as it was loaded.
  bool load_bytes(std::string_view bytes);
  bool load_file(std::string_view path);
  // The picture as a complete file; empty when nothing is loaded. Quality
  // (JPEG only) defaults to 100 and is clamped to 0..100. Formats outside
  // 1..5 write BMP.
  std::string save_bytes(EncoderFormat format, std::optional<int> quality = std::nullopt) const;
  bool save_file(std::string_view path, EncoderFormat format,
                 std::optional<int> quality = std::nullopt) const;
  std::int32_t width();
  std::int32_t height();
  void read_size(std::int32_t& width, std::int32_t& height);
  // The 16-byte identifier of the format's encoder; BMP's outside 1..5.
  static void encoder_clsid(EncoderFormat format, std::string& clsid);

 private:
  std::optional<rt::Picture> image_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// The picture as a complete file of `format` (default BMP); of an animated
// picture, the first frame of the longest delay. Empty bytes for empty
// input, a format outside 1..5 or bytes that do not decode.
std::string reencode_image(std::string_view bytes, std::optional<EncoderFormat> format = std::nullopt);

// Module start-up step: readies the codecs once for the whole process.
void start_gdiplus();
// The per-call start and shutdown around reencode_image; the codecs need no
// reference counting, so these only make sure the start-up has happened.
void begin_gdiplus();
void end_gdiplus();

}  // namespace lark
