#include "shell/main_window.h"

#include <mutex>
#include <string>

#include "platform/shop_session.h"
#include "runtime/files.h"
#include "shell/app_settings.h"
#include "shell/start_window.h"
#include "shell/startup_loaders.h"
#include "shell/window_slot.h"
#include "store/app_flags.h"
#include "store/list_commands.h"
#include "store/product_editor.h"

namespace lark {
namespace {

std::mutex g_dialog_mutex;
WindowSlot g_main_window;
rt::FileDialogOptions g_product_file_dialog;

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

// The products of the selected rows to the publish window; until that window
// is part of the program the seller is told so.
void open_publish_window() {
  const rt::Window window = main_window();
  if (CollectingFlag.load() == 1) return rt::warn("正在采集商品，采集完才能发布，请等待...", &window);
  TextArray queue;
  if (collect_selected_products(queue) <= 0) return;
  rt::warn("发布商品功能暂未开放，敬请期待！", &window);
}

void on_created(rt::Window& window) {
  g_main_window.set(window);
  install_session_hooks(window);
  bind_main_list(window);
  bind_product_editor(window);
  set_open_publish_window(open_publish_window);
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

rt::FileDialogOptions product_file_dialog() {
  std::lock_guard lock(g_dialog_mutex);
  return g_product_file_dialog;
}

void set_product_file_dialog_defaults() {
  std::lock_guard lock(g_dialog_mutex);
  g_product_file_dialog.folder = rt::join_path(rt::program_folder(), "goods");
  g_product_file_dialog.filter = "商品数据文件（*.dat）|*.dat";
}

}  // namespace lark
