// The main window's image list 超级列表框_商品图片列表 (group, location per
// row) read back into its four groups, and the preview of one picture in the
// editor's preview boxes.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "images/image_preview.h"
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

// Appends the non-empty texts of one column, in row order; returns the row count.
int read_image_list_column(rt::ListView list, int column, TextArray& out);

// The caption of the first ticked radio of 单选框_图组1 … 单选框_图组4 of the
// window (the main window or the image-group window); empty when none is ticked.
std::string selected_image_group(const rt::Window& window);

}  // namespace lark
