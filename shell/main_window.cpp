#include "shell/main_window.h"

#include <string>

#include "platform/shop_session.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "shell/app_settings.h"
#include "shell/start_window.h"
#include "shell/startup_loaders.h"
#include "shell/window_slot.h"
#include "store/list_commands.h"

namespace lark {
namespace {

WindowSlot g_main_window;
rt::Guarded<rt::FileDialogOptions> g_product_file_dialog;

void on_startup_timer(const rt::Window& window) {
  window.timer("时钟_初始化").stop();
  if (rt::Window start = start_window(); start.loaded()) start.destroy();
  load_spec_names(window);
  rt::Window target = window;
  target.set_enabled(true);
}

void install_session_hooks(rt::Window& window) {
  SessionWindowHooks hooks;
  hooks.main_window = [] { return main_window(); };
  // The category units only, until the frame's own switch covers every editing button.
  hooks.set_main_buttons_enabled = [](bool disabled) {
    const rt::Window w = main_window();
    for (std::string_view unit : {kCategoryCombo, kFastRefreshButton, kNormalRefreshButton})
      w.unit(unit).set_enabled(!disabled);
  };
  hooks.write_setting = [](std::string_view key, std::string_view value) {
    return write_setting(key, value);
  };
  hooks.start_freight_templates = [] {};  // freight templates are not part of the program yet
  set_session_window_hooks(std::move(hooks));
  bind_session_units(window);
}

// The tip label shows a short confirmation ("已复制") that clears itself.
void show_tip_label(int kind) {
  const rt::Window window = main_window();
  if (!window.loaded()) return;
  static constexpr const char* kTips[] = {"", "已保存", "已创建", "已复制"};
  if (kind >= 0 && kind <= 3) window.label("标签_小提示").set_text(kTips[kind]);
  window
      .timer("时钟_小提示",
             [] {
               const rt::Window w = main_window();
               w.timer("时钟_小提示").stop();
               w.label("标签_小提示").set_text("");
             })
      .set_interval(5000);
}

void on_created(rt::Window& window) {
  g_main_window.set(window);
  install_session_hooks(window);
  bind_main_list(window);
  set_tip_routine(show_tip_label);
  window.set_caption(std::string(kProductName) + "V" + kVersionText);
  bind_settings_controls(window);
  load_settings(window, false);
  window.set_enabled(false);
  window.timer("时钟_初始化", [] { on_startup_timer(main_window()); }).start_once(1);
}

}  // namespace

rt::Window load_main_window() {
  rt::Window::Options options;
  return rt::Window::load("main_window", on_created, options);
}

rt::Window main_window() { return g_main_window.get(); }

rt::FileDialogOptions product_file_dialog() { return g_product_file_dialog.get(); }

void set_product_file_dialog_defaults() {
  g_product_file_dialog.with([](rt::FileDialogOptions& dialog) {
    dialog.folder = rt::join_path(rt::program_folder(), "goods");
    dialog.filter = "商品数据文件（*.dat）|*.dat";
  });
}

}  // namespace lark
