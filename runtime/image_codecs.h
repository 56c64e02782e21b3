// Per-format halves of runtime/image; only runtime/image*.cpp include this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/image.h"

namespace rt::image_detail {

// Width and height both positive and their product within kMaxImagePixels.
bool pixels_allowed(std::int64_t width, std::int64_t height);
// Small inputs must not cost huge memory: a canvas above kSmallCanvasBytes is
// allowed only when `input_bytes` could hold that many pixels at the format's
// densest coding (`pixels_per_byte`). Below it every allowed size passes.
inline constexpr std::int64_t kSmallCanvasBytes = std::int64_t{64} << 20;
bool data_can_fill(std::size_t input_bytes, std::int64_t width, std::int64_t height,
                   std::int64_t pixels_per_byte);
// Huffman coding spends at least one bit on every 8x8 block of the first
// component, so JPEG data (a file's or a TIFF strip's) holds at most this
// many pixels per byte. Arithmetic coding can spend less on a flat picture,
// but is held to the same: it is rare (browsers do not read it), and a cut
// arithmetic scan is otherwise a few KB that decode as a huge picture.
inline constexpr std::int64_t kJpegPixelsPerByte = 8 * 64;
// What a zlib stream truly holds, counted through a small scratch buffer
// instead of a canvas: padding inside the counted data (junk after the end,
// empty stored blocks) inflates to nothing. `pieces` are one stream in order;
// counting stops once `enough` bytes came out.
struct Inflated {
  std::uint64_t bytes = 0;
  bool ended = false;    // the stream's end and checksum were reached
  bool damaged = false;  // bad codes or a wrong checksum
};
Inflated inflate_count(const std::vector<std::string_view>& pieces, std::uint64_t enough = UINT64_MAX);
// How a codec's step came out: ok, or refused. A refusal whose cause the
// codec knows (the cost rule, a coding it does not read) carries it; a plain
// refusal ({}) is judged by decode_image from the headers.
struct CodecResult {
  bool ok = false;
  DecodeFailure failure;  // problem none unless the codec knows why
  std::string what;       // what was refused, for the log: "渐进式 JPEG", "TIFF（…）"

  explicit operator bool() const { return ok; }
};
inline CodecResult codec_ok() {
  CodecResult r;
  r.ok = true;
  return r;
}
// The one cost rule, checked before any canvas: the canvas plus
// `working_bytes` the decoder keeps beside it must stay within
// kMaxDecodeBytes. The rows a decoder works on at a time (up to
// kScratchRows rows of the canvas) are not counted. A refusal for cost
// carries too_costly and `what` ("渐进式 JPEG", "TIFF") for the log.
inline constexpr std::int64_t kScratchRows = 16;
CodecResult decode_cost_allowed(std::int64_t width, std::int64_t height, std::int64_t working_bytes,
                                std::string_view what);
// Sizes the picture's buffer (opaque black) once the cost rule allows it,
// with `working_bytes` beside it; refused when the size is not allowed.
CodecResult allocate_picture(Picture& picture, std::int64_t width, std::int64_t height,
                             std::int64_t working_bytes = 0, std::string_view what = {});
// The refusal of a picture whose headers read but whose coding or layout
// (`what`, for the log) no decoder here reads.
CodecResult unsupported_picture(std::int64_t width, std::int64_t height, std::string_view what);
// libjpeg's warnings that mean the data ran out or broke (not stray bytes).
bool jpeg_warning_is_damage(int msg_code);
// Whether a JPEG stream (a TIFF strip or tile, its tables kept apart in
// `tables` or in the stream) decodes whole, judged as a JPEG file is: read a
// row at a time through the JPEG decoder's own warnings, with no canvas.
// libtiff's decoder hears only the first of a stream's warnings.
bool jpeg_stream_whole(std::string_view tables, std::string_view bytes);
// What a JPEG stream's markers say before anything is decoded: its scans
// and its bytes of entropy-coded data (the only bytes that fill pixels;
// comments, other segments and restart markers do not).
struct JpegStreamSize {
  int scans = 0;
  std::size_t entropy_bytes = 0;
  std::size_t last_scan_bytes = 0;  // the entropy bytes of the last scan
};
JpegStreamSize jpeg_stream_size(std::string_view bytes);
// Sets has_alpha from the alpha bytes.
void update_has_alpha(Picture& picture);
// The colour laid over white, rounded: what a transparent pixel looks like flattened.
inline std::uint8_t over_white(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((2 * (channel * alpha + 255 * (255 - alpha)) + 255) / 510);
}

bool bmp_info(std::string_view bytes, ImageInfo& info);
CodecResult bmp_decode(std::string_view bytes, Picture& out);
std::string bmp_encode(const Picture& picture);

bool jpeg_info(std::string_view bytes, ImageInfo& info);
CodecResult jpeg_decode(std::string_view bytes, Picture& out);
std::string jpeg_encode(const Picture& picture, int quality);

bool png_info(std::string_view bytes, ImageInfo& info);
CodecResult png_decode(std::string_view bytes, Picture& out);
std::string png_encode(const Picture& picture);

bool gif_info(std::string_view bytes, ImageInfo& info);
CodecResult gif_decode(std::string_view bytes, Picture& out, FrameChoice frame);
std::string gif_encode(const Picture& picture);

bool tiff_info(std::string_view bytes, ImageInfo& info);
CodecResult tiff_decode(std::string_view bytes, Picture& out);
std::string tiff_encode(const Picture& picture);

}  // namespace rt::image_detail
