// Small JPEG previews of pictures (the preview boxes, the thumbnail grids and
// the goods manager's tiles), and the two preview boxes of the main window's
// image panel.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/forms.h"

namespace lark {

// JPEG quality of a preview by the picture's size in whole KB: 20 from 2000
// KB, 30 from 1500 KB, 50 under 100 KB, 40 otherwise.
int preview_quality(std::size_t byte_count);

// The picture re-encoded as JPEG at preview_quality, also left in `picture`;
// empty bytes (and an emptied `picture`) when it does not decode, so callers
// get a decodable JPEG or nothing.
std::string compress_image_for_preview(std::string& picture);

// The picture the next preview request shows (URL or local path).
void set_preview_image_location(std::string_view location);
std::string preview_image_location();

// Shows the current preview location in 图片框_主图预览 (target 0) or
// 图片框_详情图预览 (any other target) from a job of the window. The location
// is taken now; a later request for the same box supersedes this one, cutting
// its fetch short, so only the latest request ever reaches the box. An empty
// location shows nothing and leaves the box as it is.
void show_image_preview_thread(const rt::Window& window, int target);

}  // namespace lark
