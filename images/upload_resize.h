// Preparing a picture for upload as a goods image: brought to the box of its
// use (main, SKU, carousel, detail image, thumbnails) and saved as JPEG at the
// highest quality that fits the use's size limit. Every function works on its
// own buffers, so the publish worker and the retouch window may run at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/image.h"

namespace lark {

// 0 主图 750x352, 1 SKU图 480x480, 2 轮播图 480x480, 3 详情图 480x1500,
// 4 缩略图400 400x400, 5 缩略图200 200x200.
using UploadImageKind = std::int32_t;

struct UploadBox {
  std::int32_t width = 480;
  std::int32_t height = 1500;
  UploadImageKind kind = 3;
};

// The box and kind of an image group's name; any other name is a detail picture.
UploadBox upload_box_for_group(std::string_view group_name);

// The final size limit in KB of a kind; carousel and detail pictures get 200
// instead of 900 in fast upload mode ("发布设置_快速上传模式").
std::int32_t upload_size_limit_kb(UploadImageKind kind, bool fast_upload_mode);

// A picture prepared for upload: its JPEG, or why a picture that came did
// not decode.
struct PreparedPicture {
  std::string jpeg;
  rt::DecodeFailure failure;  // problem none unless the picture did not decode
};

// The prepared JPEG, also left in `picture`; empty bytes when the picture does
// not decode (the failure says why), the box is empty, or it is under 50
// pixels in either direction once at most 800 wide. Kinds 0, 1, 4 and 5 come
// out exactly W x H.
PreparedPicture resize_image_for_upload(std::string& picture, std::int32_t box_width, std::int32_t box_height,
                                        UploadImageKind kind, bool fast_upload_mode = false);

// JPEG at the highest quality from 100 down to 31 whose size is at most
// `limit_kb` KB (quality 31 when none is); also left in `picture`. Empty when
// the picture does not decode.
std::string compress_image_to_size(std::string& picture, std::int32_t limit_kb);

// The pixel size; 0 x 0 for bytes that do not decode.
void read_image_size(std::string_view picture, std::int32_t& width, std::int32_t& height);

// A BMP of exactly width x height with the whole picture stretched into it.
// The caller's bytes become the picture as JPEG of quality 100 (empty when it
// does not decode).
std::string scale_image_on_canvas(std::string& picture, std::int32_t width, std::int32_t height);

// JPEG of the two pictures side by side (first on the left) or one above the
// other (first on top); empty when the heights (widths) differ.
std::string join_image_bytes_horizontal(std::string_view first, std::string_view second);
std::string join_image_bytes_vertical(std::string_view first, std::string_view second);

}  // namespace lark
