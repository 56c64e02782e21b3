// The image-group window: the product's existing pictures and local picture
// files in a thumbnail grid; a click on a picture's check box appends it at
// once to the main window's image list under the ticked group, so the order
// of the clicks is the upload order.
#pragma once

#include <string>
#include <vector>

#include "runtime/forms.h"

namespace lark {

inline constexpr const char* kPictureFilesFilter = "图片文件，可多选和全选|*.JPG;*.JPEG;*.BMP;*.GIF;*.PNG";

// Opens a fresh window (not modal) over `main_window`, whose image list it fills.
rt::Window load_image_group_window(const rt::Window& main_window);
// The open window, or an empty handle.
rt::Window image_group_window();

// Shows the existing images (mode 1) or imports local files (mode 2) into the grid.
void load_group_window_images(const rt::Window& window, int mode);
// Appends every ticked picture, in grid order, to the main list under the
// ticked group, and unticks it.
void add_ticked_images_to_group(const rt::Window& window);
// The action a button press left for the reopened window, run once.
void run_pending_group_window_action(const rt::Window& window);

// 1 while "导入本地图片后同时显示现有图" was last ticked; kept across openings.
int show_existing_with_import();
// 0 none, 1 show the existing images, 2 import local files.
int pending_group_window_action();

const std::vector<rt::UnitSpec>& image_group_window_units();

}  // namespace lark
