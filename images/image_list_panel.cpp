#include "images/image_list_panel.h"

#include <mutex>

#include "images/image_pipeline.h"

namespace lark {
namespace {

std::mutex g_preview_mutex;
std::string g_preview_location;

}  // namespace

void collect_image_groups(rt::ListView list, bool gather, ImageGroups& groups) {
  if (gather) groups = ImageGroups{};
  groups.main_count = groups.sku_count = groups.carousel_count = groups.detail_count = 0;
  const std::vector<std::string> names = list.column_texts(0);
  const std::vector<std::string> locations = list.column_texts(1);
  for (std::size_t row = 0; row < names.size(); ++row) {
    const std::string& location = row < locations.size() ? locations[row] : std::string();
    TextArray* target = nullptr;
    int* count = nullptr;
    if (names[row] == "主图")
      target = &groups.main_images, count = &groups.main_count;
    else if (names[row] == "SKU图")
      target = &groups.sku_images, count = &groups.sku_count;
    else if (names[row] == "轮播图")
      target = &groups.carousel_images, count = &groups.carousel_count;
    else if (names[row] == "详情图")
      target = &groups.detail_images, count = &groups.detail_count;
    if (!target) continue;
    ++*count;
    if (gather) target->push_back(location);
  }
  list.set_columns({list.column_title(0).empty() ? "分组" : list.column_title(0),
                    "图片 [ 主图：" + std::to_string(groups.main_count) + "  SKU图：" +
                        std::to_string(groups.sku_count) + "  轮播图：" +
                        std::to_string(groups.carousel_count) + "  详情图：" +
                        std::to_string(groups.detail_count) + " ]"});
}

void set_preview_image_location(std::string_view location) {
  std::lock_guard lock(g_preview_mutex);
  g_preview_location = location;
}

std::string preview_image_location() {
  std::lock_guard lock(g_preview_mutex);
  return g_preview_location;
}

void show_image_preview_thread(const rt::Window& window, int box) {
  std::string location = preview_image_location();
  if (location.empty()) return;
  window.start_job([window, box, location]() mutable {
    const std::string bytes = load_image_bytes(location);
    window.picture_box(box == 0 ? "图片框_主图预览" : "图片框_详情图预览").set_image(bytes);
  });
}

}  // namespace lark
