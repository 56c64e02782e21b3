// PNG over libpng's simplified interface, which handles every colour type,
// bit depth and transparency chunk and turns its own errors into results.
#include <png.h>

#include <algorithm>
#include <vector>

#include "runtime/image_codecs.h"

namespace rt::image_detail {
namespace {

// Deflate expands a byte into at most 1032 bytes, and a pixel takes at least
// one bit of them.
constexpr std::int64_t kDeflatePixelsPerByte = 1032 * 8;

bool begin(std::string_view bytes, png_image& image) {
  image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  if (!pixels_allowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

int source_pixel_format(const png_image& image) {
  const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
  if (image.format & PNG_FORMAT_FLAG_COLORMAP) {
    return alpha ? pixel_format::k32bppARGB : pixel_format::k8bppIndexed;
  }
  if (!(image.format & PNG_FORMAT_FLAG_COLOR)) {
    return alpha ? pixel_format::k32bppARGB : pixel_format::k8bppIndexed;
  }
  if (image.format & PNG_FORMAT_FLAG_LINEAR) {
    return alpha ? pixel_format::k64bppARGB : pixel_format::k48bppRGB;
  }
  return alpha ? pixel_format::k32bppARGB : pixel_format::k24bppRGB;
}

// The data of the IDAT chunks, in order: text and other chunks fill no pixel.
std::vector<std::string_view> image_data(std::string_view bytes) {
  const auto be32 = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
    return v;
  };
  std::vector<std::string_view> pieces;
  std::size_t pos = 8;
  while (pos + 8 <= bytes.size()) {
    const std::size_t length = be32(pos);
    const std::string_view type = bytes.substr(pos + 4, 4);
    if (type == "IDAT") pieces.push_back(bytes.substr(pos + 8, std::min(length, bytes.size() - pos - 8)));
    if (type == "IEND" || length > bytes.size() - pos - 8) break;
    pos += 12 + length;
  }
  return pieces;
}

// The fewest inflated bytes that can hold the picture's rows: its pixels'
// bits, without the filter bytes. Zero when the header cannot say.
std::uint64_t least_row_bytes(std::string_view bytes, const png_image& image) {
  if (bytes.size() < 26) return 0;
  const int depth = static_cast<unsigned char>(bytes[24]);
  int channels = 0;
  switch (static_cast<unsigned char>(bytes[25])) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
  }
  return std::uint64_t{image.width} * image.height * static_cast<std::uint64_t>(depth * channels) / 8;
}

// The bytes of the IDAT chunks.
std::size_t image_data_bytes(std::string_view bytes) {
  std::size_t total = 0;
  for (std::string_view piece : image_data(bytes)) total += piece.size();
  return total;
}

}  // namespace

bool png_info(std::string_view bytes, ImageInfo& info) {
  png_image image;
  if (!begin(bytes, image)) return false;
  info = {ImageCodec::png, static_cast<int>(image.width), static_cast<int>(image.height),
          source_pixel_format(image)};
  png_image_free(&image);
  return true;
}

CodecResult png_decode(std::string_view bytes, Picture& out) {
  png_image image;
  if (!begin(bytes, image)) return {};
  // Padding inside the image data (junk after the stream's end, empty stored
  // blocks, idle chunks) is counted by the first rule but inflates to
  // nothing: a canvas past the small size must be held by what truly inflates.
  const std::uint64_t least = least_row_bytes(bytes, image);
  const bool small = std::int64_t{image.width} * image.height * 4 <= kSmallCanvasBytes;
  if (!data_can_fill(image_data_bytes(bytes), image.width, image.height, kDeflatePixelsPerByte) ||
      (!small && inflate_count(image_data(bytes), least).bytes < least)) {
    png_image_free(&image);
    return {};
  }
  Picture pic;
  if (CodecResult allowed = allocate_picture(pic, image.width, image.height); !allowed) {
    png_image_free(&image);
    return allowed;
  }
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, pic.rgba.data(), 0, nullptr)) return {};
  update_has_alpha(pic);
  out = std::move(pic);
  return codec_ok();
}

std::string png_encode(const Picture& pic) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pic.width);
  image.height = static_cast<png_uint_32>(pic.height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgb;
  const void* pixels = pic.rgba.data();
  if (!pic.has_alpha) {
    // An opaque picture is written without the alpha channel, as it came.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(pic.rgba.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i < pic.rgba.size(); i += 4, j += 3) {
      rgb[j] = pic.rgba[i], rgb[j + 1] = pic.rgba[i + 1], rgb[j + 2] = pic.rgba[i + 2];
    }
    pixels = rgb.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace rt::image_detail
