// The main window's image list 超级列表框_商品图片列表 (group, location per
// row) read back into its four groups, and the preview of one picture in the
// editor's preview boxes.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

struct ImageGroups {
  TextArray main_images, sku_images, carousel_images, detail_images;
  int main_count = 0, sku_count = 0, carousel_count = 0, detail_count = 0;
};

// Counts the rows of each group ("主图", "SKU图", "轮播图", "详情图"; other
// rows are not counted) and captions the location column with the counts.
// With `gather` the four lists are emptied first and take each counted row's
// location in row order.
void collect_image_groups(rt::ListView list, bool gather, ImageGroups& groups);

// The picture the next preview shows.
void set_preview_image_location(std::string_view location);
std::string preview_image_location();

// Shows the preview location in 图片框_主图预览 (box 0) or 图片框_详情图预览
// (any other box) from a job of the window; an empty location shows nothing.
void show_image_preview_thread(const rt::Window& window, int box);

}  // namespace lark
