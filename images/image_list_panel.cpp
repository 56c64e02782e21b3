/*
 * Reads the main window's image list back. collect_image_groups tallies rows by group name and can
 * also gather their locations. read_image_list_column flattens one column, and
 * selected_image_group reads the group radios of either window.
 */
#include "images/image_list_panel.h"

namespace lark {

void collect_image_groups(rt::ListView list, bool gather, ImageGroups& groups) {
  if (gather) groups = ImageGroups{};
  // Counts restart on each call even without gather, so repeated recaptions never add up; without
  // gather the four lists are left as they were.
  groups.main_count = groups.sku_count = groups.carousel_count = groups.detail_count = 0;
  const std::vector<std::string> names = list.column_texts(0);
  const std::vector<std::string> locations = list.column_texts(1);
  for (std::size_t row = 0; row < names.size(); ++row) {
    // A location column shorter than the name column gives empty locations rather than reading
    // past its end.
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
  // Both captions are rewritten on each call; the first keeps its current title unless that title
  // is empty.
  list.set_columns({list.column_title(0).empty() ? "图片组" : list.column_title(0),
                    "图片 [ 主图：" + std::to_string(groups.main_count) + "  SKU图：" +
                        std::to_string(groups.sku_count) + "  轮播图：" +
                        std::to_string(groups.carousel_count) + "  详情图：" +
                        std::to_string(groups.detail_count) + " ]"});
}

int read_image_list_column(rt::ListView list, int column, TextArray& out) {
  const std::vector<std::string> texts = list.column_texts(column);
  for (const std::string& text : texts)
    if (!text.empty()) out.push_back(text);
  // Empty cells are skipped but still counted: three rows with one blank location push two texts
  // and return 3.
  return static_cast<int>(texts.size());
}

std::string selected_image_group(const rt::Window& window) {
  for (const char* name : {"单选框_图组1", "单选框_图组2", "单选框_图组3", "单选框_图组4"}) {
    const rt::Radio radio = window.radio(name);
    if (radio.checked()) return radio.text();
  }
  return {};
}

}  // namespace lark
