// The settings the stores read. The settings loader fills them from
// "Config.ini" whenever it re-reads the settings; the stores only read them.
#pragma once

#include <string>

namespace lark {

struct StoreSettings {
  // "图片_保存目录", trimmed; empty means "<program folder>/download/".
  std::string image_save_folder;
};

StoreSettings store_settings();
void set_store_settings(const StoreSettings& settings);

}  // namespace lark
