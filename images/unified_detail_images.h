// "统一设置详情图" of the main window's image page: detail pictures the
// seller chose once, inserted into every product the publish worker publishes.
#pragma once

#include <string>

namespace lark {

struct UnifiedDetailImages {
  int enabled = 0;     // 1: inserted into every published product
  int position = 1;    // 0: before the product's own detail pictures, 1: after them
  std::string images;  // an ImageList ("*M*-*FG2*"-joined)
};
// One consistent copy; the publish worker takes one per product.
UnifiedDetailImages unified_detail_images();
void set_unified_detail_images_value(UnifiedDetailImages value);

}  // namespace lark
