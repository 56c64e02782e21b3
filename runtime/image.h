// Picture decoding and encoding over libjpeg-turbo, libpng, giflib and
// libtiff, plus our own BMP codec. Pictures come from the network, so every
// decoder checks its headers against the buffer, works in 64-bit sizes and
// refuses inputs above kMaxImageInputBytes and pictures above kMaxImagePixels.
// Failures are results (false, empty bytes); nothing throws or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

inline constexpr std::size_t kMaxImageInputBytes = std::size_t{64} << 20;
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;
// The program's own hand-offs between steps are uncompressed bitmaps, bounded
// by the picture limit rather than the input cap: a bitmap of an allowed
// picture may be larger than kMaxImageInputBytes. Whatever comes from outside
// (downloads, files) is capped at kMaxImageInputBytes where it is read.
inline constexpr std::size_t kMaxImageBitmapBytes = 4 * static_cast<std::size_t>(kMaxImagePixels) + 4096;
// No decode costs more than the largest canvas the picture limit allows: the
// canvas plus whatever the decoder keeps beside it (a progressive JPEG's
// coefficients, a TIFF strip decoded whole) stay within this.
inline constexpr std::int64_t kMaxDecodeBytes = 4 * kMaxImagePixels;

enum class ImageCodec { unknown, bmp, jpeg, png, gif, tiff };

// Encoders in the numbering the image classes use for them.
enum class ImageEncoding { bmp = 1, jpeg = 2, gif = 3, tiff = 4, png = 5 };

// Pixel format codes as the image classes store them, reported for the
// source of a decoded picture.
namespace pixel_format {
inline constexpr int k1bppIndexed = 0x30101;
inline constexpr int k4bppIndexed = 0x30402;
inline constexpr int k8bppIndexed = 0x30803;
inline constexpr int k16bppRGB555 = 0x21005;
inline constexpr int k16bppRGB565 = 0x21006;
inline constexpr int k16bppARGB1555 = 0x61007;
inline constexpr int k24bppRGB = 0x21808;
inline constexpr int k32bppRGB = 0x22009;
inline constexpr int k32bppARGB = 0x26200A;
inline constexpr int k32bppPARGB = 0xE200B;
inline constexpr int k32bppCMYK = 0x200F;
inline constexpr int k48bppRGB = 0x10300C;
inline constexpr int k64bppARGB = 0x34400D;
}  // namespace pixel_format

// A decoded picture: top-down rows of R, G, B, A bytes, alpha not premultiplied.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool has_alpha = false;  // some pixel is not fully opaque

  bool empty() const { return width <= 0 || height <= 0; }
};

struct ImageInfo {
  ImageCodec codec = ImageCodec::unknown;
  int width = 0;
  int height = 0;
  int pixel_format = 0;
};

// Which frame of an animated picture to decode.
enum class FrameChoice {
  first,
  longest_delay,  // the first frame of the longest delay; the first frame when no delay is above 0
};

ImageCodec detect_image_codec(std::string_view bytes);

// Reads the headers only; false when the bytes are no picture we decode.
bool read_image_info(std::string_view bytes, ImageInfo& info);

// Why a picture was not decoded.
enum class DecodeProblem {
  none,
  unreadable,   // no picture we decode: unknown format or headers that do not read
  damaged,      // headers read, but the data is cut, forged or broken
  too_costly,   // honest, but decoding would cost more than kMaxDecodeBytes
  unsupported,  // headers read, but in a coding or sample layout we do not decode
};

struct DecodeFailure {
  DecodeProblem problem = DecodeProblem::none;
  int width = 0, height = 0;    // as the headers claim; 0 when unread
  std::int64_t cost_bytes = 0;  // for too_costly: what decoding would have taken
};

// The cause as a seller reads it, e.g. "图片太大（6336×6336），未解码";
// empty for DecodeProblem::none.
std::string decode_failure_text(const DecodeFailure& failure);

// What a decode came to: the picture is in the caller's hands, or `failure`
// says why there is none.
struct DecodeResult {
  DecodeFailure failure;  // problem none when the picture decoded

  bool ok() const { return failure.problem == DecodeProblem::none; }
  explicit operator bool() const { return ok(); }
};

// Decodes into `out` (left as it was on failure). A failed decode is logged
// once per picture (the same bytes decoded again add no line).
DecodeResult decode_image(std::string_view bytes, Picture& out, FrameChoice frame = FrameChoice::first);

// A complete file of the chosen format; empty bytes when the picture is empty.
// BMP is 24-bit bottom-up with transparency laid over white; JPEG takes the
// quality 0..100; PNG and TIFF keep the alpha channel; GIF keeps fully
// transparent pixels transparent.
std::string encode_image(const Picture& picture, ImageEncoding encoding, int jpeg_quality = 75);

// A 24-bit bottom-up BMP file (54-byte header) whose pixel bytes, padding
// included, are all `fill`; empty when the size is not allowed.
std::string blank_bmp24(int width, int height, std::uint8_t fill);

// The first frame of the longest delay (hundredths of a second); 0 when no
// delay is above 0 or there are no frames.
std::size_t choose_longest_delay_frame(const std::vector<int>& delays);

// One-time codec set-up (silences the libraries' own error printing). Safe to
// call more than once and from any thread; the codec functions call it too.
void init_image_codecs();

}  // namespace rt
