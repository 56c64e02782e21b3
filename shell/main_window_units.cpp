/*
 * Lists, for each window the shell works on, the units its code expects with their kinds. Each
 * list is built once, on its first call, into a function-local static and returned by reference,
 * so every caller shares one vector for the program's life. The main window's list also takes in
 * the units of the settings and the readers.
 */
#include "shell/main_window_units.h"

#include <string>

#include "shell/app_settings.h"
#include "store/main_window_readers.h"

namespace lark {

const std::vector<rt::UnitSpec>& main_window_units() {
  using K = rt::UnitKind;
  namespace u = main_window_unit;
  // An immediately called lambda builds the list, so the setting keys and reader lists are read
  // only on the first call.
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> all = {
        {std::string(u::kToolBar), K::ToolBar},
        {std::string(u::kStatusBar), K::StatusBar},
        {std::string(u::kShopLabel), K::Label},
        {"图片框_右上角1", K::PictureBox},
        {"图片框_右上角2", K::PictureBox},
        {std::string(u::kNoticePanel), K::Panel},
        {std::string(u::kCloseNotice), K::Button},
        {"标签38", K::Label},
        {"标签_小提示", K::Label},
        {std::string(u::kTabs), K::TabControl},
        {"编辑框_更新日志", K::EditBox},
        {"超级链接框1", K::Hyperlink},
        {"超级链接框2", K::Hyperlink},
        {"图片框1", K::PictureBox},
        {std::string(u::kProductList), K::ListView},
    };
    // Each setting key adds its control with the unit kind matching its control kind. Keys of
    // other kinds add nothing, and a control named by two keys appears twice.
    for (const SettingKey& key : setting_keys()) {
      if (key.kind == SettingControl::CheckBox) all.push_back({std::string(key.control), K::CheckBox});
      if (key.kind == SettingControl::EditBox) all.push_back({std::string(key.control), K::EditBox});
      if (key.kind == SettingControl::NoticePanel) all.push_back({std::string(key.control), K::Panel});
    }
    // The publish-default and spec readers' units follow, in that order, after the frame's own.
    for (const auto* readers : {&publish_default_units(), &spec_units()})
      all.insert(all.end(), readers->begin(), readers->end());
    return all;
  }();
  return units;
}

const std::vector<rt::UnitSpec>& start_window_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = {
      {"图片框_logo", K::PictureBox},
      {"编辑框_通知", K::EditBox},
      {"超文本浏览框_统计", K::HtmlView},
      {"标签_提示", K::Label},
  };
  return units;
}

const std::vector<rt::UnitSpec>& updater_window_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = {
      {"标签1", K::Label},
      {"进度条1", K::ProgressBar},
      {"按钮_停止", K::Button},
      {"按钮_下载", K::Button},
  };
  return units;
}

const std::vector<rt::UnitSpec>& download_page_window_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = {
      {"标签1", K::Label},
      {"编辑框_新版下载网址", K::EditBox},
      {"按钮_下载", K::Button},
      {"超级链接框1", K::Hyperlink},
  };
  return units;
}

}  // namespace lark
