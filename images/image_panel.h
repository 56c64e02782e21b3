// The image page of the main window's editor: the product's image list with
// its editing buttons, the preview boxes, the image save folder, the export of
// pictures and the unified detail images the publish worker inserts into
// every product.
//
// images/ knows neither the store nor the shell: shell binds the panel and
// hands it the save folder through hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "images/unified_detail_images.h"
#include "runtime/forms.h"
#include "runtime/ini.h"

namespace lark {

inline constexpr std::string_view kImageList = "超级列表框_商品图片列表";
inline constexpr std::string_view kImageGroupWindowTimer = "时钟_载入图片窗口";

struct ImagePanelHooks {
  // The image save folder as the settings hold it.
  std::function<std::string()> save_folder;
  // Stores a newly chosen folder, trimmed and as chosen (without a separator
  // added): writes "图片_保存目录" and replaces the settings' folder, without a
  // settings reload. Failed, with why, when it cannot be written.
  std::function<rt::IniWritten(const std::string& folder)> store_save_folder;
  // Hides the collect window when the image-group window opens.
  std::function<void()> hide_collect_window;
};
void set_image_panel_hooks(ImagePanelHooks hooks);
ImagePanelHooks image_panel_hooks();

// Binds the panel's handlers and declares the timer 时钟_载入图片窗口.
void bind_image_panel(const rt::Window& main_window);
// The units the panel addresses, for the form check.
const std::vector<rt::UnitSpec>& image_panel_units();

// The locations of the list when the image-group window was last opened.
TextArray existing_images_snapshot();

// ---- Handlers (window thread) -----------------------------------------------------

void open_image_group_window(const rt::Window& window);
void reopen_image_group_window(const rt::Window& window);
void move_images_up(const rt::Window& window);
void move_images_down(const rt::Window& window);
void move_images_to_top(const rt::Window& window);
void move_images_to_bottom(const rt::Window& window);
void move_images_to_group(const rt::Window& window);
void remove_images_from_group(const rt::Window& window);
void copy_images_to_group(const rt::Window& window);
void clear_image_group(const rt::Window& window);
void choose_image_save_folder(const rt::Window& window);
void open_image_save_folder(const rt::Window& window);
void open_preview_link(const rt::Window& window);
void set_unified_detail_images(const rt::Window& window);
void export_selected_images(const rt::Window& window);
// The list's current row moved: that row's picture in 图片框_详情图预览.
void show_selected_image_preview(const rt::Window& window, int row);

// `count` letters: mode 0 lower case, mode 1 upper case, any other mode
// alternating lower (odd positions) and upper (even positions).
std::string random_letters(int count, int mode);

}  // namespace lark
