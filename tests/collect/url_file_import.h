// 导入网址 as the seller does it, in the collect window alone (no main window
// hooks it up): the import mode ticked, the file chosen in its dialog, the
// button clicked. The window lives as long as the object.
#pragma once

#include <string>
#include <string_view>

#include "collect/collect_window.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"

namespace testsupport {

class UrlFileImport {
 public:
  UrlFileImport() : window_(lark::load_collect_window()) {}
  ~UrlFileImport() { window_.destroy(); }
  UrlFileImport(const UrlFileImport&) = delete;
  UrlFileImport& operator=(const UrlFileImport&) = delete;

  // The URL box's text after importing the file at `path`.
  std::string import(std::string_view path) {
    if (!window_.check_box("选择框_导入模式").checked())
      rt::testing::click(window_.check_box("选择框_导入模式"));
    rt::EditBox box = window_.edit_box("编辑框_商品网址_多个");
    box.set_text("");
    rt::testing::push_file(std::string(path));
    rt::testing::click(window_.button("按钮_导入网址数据"));
    return box.text();
  }
  rt::Window window() const { return window_; }

 private:
  rt::testing::QuietHooks quiet_{"set_collect_window_hooks"};
  rt::Window window_;
};

}  // namespace testsupport
