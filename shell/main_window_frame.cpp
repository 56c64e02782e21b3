#include "shell/main_window_frame.h"

#include <atomic>
#include <utility>

#include "foundation/misc_helpers.h"
#include "foundation/service_settings.h"
#include "foundation/vendor_service.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/jobs.h"
#include "runtime/process.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"
#include "shell/version_check.h"
#include "store/app_flags.h"
#include "store/data_transfer.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/shop_store.h"

namespace lark {
namespace {

constexpr int kDockIntervalMs = 100;
constexpr int kTipIntervalMs = 5000;
constexpr int kSessionTickMs = 60000;
constexpr int kTicksPerCheck = 50;
// The strip a docked window keeps on the screen.
constexpr int kStrip = 2;

constexpr std::string_view kLongJobUnits[] = {"按钮_新建商品",   "按钮_保存商品",      "按钮_保存并发布商品",
                                              "组合框_商品分类", "按钮_搜索分类",      "按钮_搜索分类_下一个",
                                              "按钮_更新分类",   "按钮_更新分类_正常", "工具条_顶部"};

rt::Hook<PublishExitHooks> g_publish_hooks{"set_publish_exit_hooks"};
rt::Guarded<std::function<void()>> g_session_check_starter;
rt::Guarded<rt::TrayIcon> g_tray;
std::atomic<int> g_session_ticks{0};

bool is_web_address(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The tray counts only where there is one: without it a hidden window could
// never be brought back.
bool tray_mode() { return g_tray.get().valid() && app_settings().tray_mode; }

// Taken out first, so the icon is removed with the lock let go.
void remove_main_tray_icon() {
  if (rt::TrayIcon tray = g_tray.with([](rt::TrayIcon& held) { return std::exchange(held, rt::TrayIcon()); });
      tray.valid())
    tray.remove();
}

void bring_forward(rt::Window window) {
  if (!window.visible()) window.show();
  window.restore();
  window.centre();
  window.set_always_on_top(true);
  delay_us(1000);
  window.set_always_on_top(false);
}

void on_dock_tick() {
  rt::Window window = main_window();
  if (!window.loaded()) return;
  const rt::Point cursor = rt::cursor_position();
  const DockStep step = dock_step(window.left(), window.top(), window.width(), window.height(),
                                  rt::screen_width(), cursor.x, cursor.y);
  if (step.moves) window.move(step.left, step.top);
  if (step.on_top >= 0) window.set_always_on_top(step.on_top == 1);
}

void on_position_changed() {
  rt::Window window = main_window();
  if (!window.loaded()) return;
  const bool minimised = window.minimised();
  if (app_settings().edge_docking && rt::can_place_windows()) {
    if (minimised)
      window.timer(kDockTimer).stop();
    else
      window.timer(kDockTimer).set_interval(kDockIntervalMs);
  }
  if (minimised) {
    window.set_always_on_top(true);
    if (tray_mode()) window.hide();
  } else {
    window.set_always_on_top(false);
  }
}

void on_session_tick() {
  const int ticks = ++g_session_ticks;
  SessionCheckedAt.with([](std::string& at) { at = std::to_string(text_to_int64(at) + 60); });
  if (ticks % kTicksPerCheck != 0) return;
  if (const std::function<void()> start = g_session_check_starter.get())
    start();
  else
    session_check_thread(false);
}

// Closing while an import or export runs would lose part of it: the job is
// asked to stop and ends the program itself once it has.
bool may_close() {
  if (DataJobRunning.load() != 1) return true;
  const rt::Window window = main_window();
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNo;
  options.icon = rt::Icon::Warning;
  options.owner = &window;
  const rt::Answer answer = rt::message_box(
      "正在导入或导出商品数据，现在停止部分商品数据将加载或导出不到，请问是否停止？", "提示", options);
  if (answer == rt::Answer::Yes) {
    DataJobStopRequested = 1;
    ExitAfterStop = 1;
    // The job may have ended while the seller read the box, before it could
    // see the answer: the program ends here then (or with the end reaching
    // the window, when that is still to come). A batch edit going on beside
    // it stops first, between two products.
    stop_jobs_and_end();
  } else {
    keep_running_after_stops();
  }
  return false;
}

void open_shop_page() {
  std::string shop_id = current_shop().shop_id;
  if (shop_id.empty()) shop_id = WorkingShopId.get();
  if (!all_digits(shop_id)) return;
  rt::open_url("https://" + service_setting("移动商品主机", "mobile.yangkeduo.com") +
               "/mall_page.html?mall_id=" + shop_id);
}

void open_field_address(std::size_t field) {
  const std::string address = version_info_field(field);
  if (address != "0" && is_web_address(address)) rt::open_url(address);
}

void on_minimise_item() {
  if (!tray_mode()) return;
  rt::Window window = main_window();
  window.hide();
  window.minimise();
}

void set_up_tray(const rt::Window& main) {
  rt::Menu menu = main.popup_menu(kTrayMenu);
  menu.clear();
  menu.add_item("最小化", on_minimise_item);
  menu.add_item("退出", exit_from_tray);
  if (!app_settings().tray_mode || !rt::TrayIcon::available()) return;
  rt::TrayIcon tray = rt::TrayIcon::create(app_product_name() + "V" + version_info_field(0) + "-【Brindle】");
  tray.on_event([menu](rt::TrayEvent event) {
    if (event == rt::TrayEvent::RightClick) {
      if (rt::TrayIcon icon = main_tray_icon(); icon.valid()) icon.popup_menu(menu);
      return;
    }
    if (rt::Window window = main_window(); window.loaded()) bring_forward(window);
  });
  g_tray.set(tray);
}

}  // namespace

void bind_toolbar(const rt::Window& main_window, std::vector<ToolbarEntry> entries) {
  main_window.tool_bar("工具条_顶部")
      .on_button_clicked([entries = std::move(entries)](const std::string& caption) {
        for (const ToolbarEntry& entry : entries) {
          if (entry.caption != caption) continue;
          if (entry.open)
            entry.open();
          else
            show_not_built(caption);
          return;
        }
        show_not_built(caption);
      });
}

void show_not_built(std::string_view caption) {
  const rt::Window window = main_window();
  rt::warn(std::string(caption) + "功能暂未开放，敬请期待！", window.loaded() ? &window : nullptr);
}

DockStep dock_step(int left, int top, int width, int height, int screen_width, int x, int y) {
  DockStep step;
  step.left = left;
  step.top = top;
  const bool inside = left <= x && x <= left + width && top <= y && y <= top + height;
  if (inside) {
    if (left >= 1) {
      if (left == screen_width - kStrip) {
        step.moves = true;
        step.left = screen_width - width;
      } else if (top < kStrip) {
        step.moves = true;
        step.top = 0;
      }
    } else {
      step.moves = true;
      step.left = 0;
    }
    step.on_top = 0;
    return step;
  }
  if (left >= 1) {
    if (left + width >= screen_width) {
      step.moves = true;
      step.left = screen_width - kStrip;
      step.on_top = 1;
    } else if (top < kStrip) {
      step.moves = true;
      step.top = kStrip - height;
      step.on_top = 1;
    }
  } else {
    step.moves = true;
    step.left = kStrip - width;
    step.on_top = 1;
  }
  return step;
}

void set_main_buttons_enabled(bool disabled) {
  const rt::Window window = main_window();
  if (!window.loaded()) return;
  for (const std::string_view unit : kLongJobUnits) window.unit(unit).set_enabled(!disabled);
}

void show_main_tip(int kind) {
  const rt::Window window = main_window();
  if (!window.loaded()) return;
  static constexpr const char* kTips[] = {"", "已保存", "已创建", "已复制"};
  if (kind >= 0 && kind <= 3) window.label(kTipLabel).set_text(kTips[kind]);
  window.timer(kTipTimer).set_interval(kTipIntervalMs);
}

void show_tip_thread(int kind) {
  rt::job_deliver([kind] { show_tip(kind); });
}

void set_publish_exit_hooks(PublishExitHooks hooks) { g_publish_hooks.set(std::move(hooks)); }

void set_session_check_starter(std::function<void()> start) { g_session_check_starter.set(std::move(start)); }

int session_tick_count() { return g_session_ticks; }

namespace {

// The seller's guide is installed beside the programs (cmake/layout.cmake),
// and kept at the same place in the build tree.
std::string seller_guide_folder() {
  std::string folder = rt::executable_folder();
  std::string_view relative = LARKSPAN_GUIDE_FOLDER;
  while (relative.starts_with("../")) {
    folder = folder.substr(0, folder.find_last_of('/'));
    relative.remove_prefix(3);
  }
  return rt::join_path(folder, relative);
}

// 使用说明's two links: the guide, and its folder for a desktop that opens
// the page as plain text (its pictures lie there).
void bind_guide_links(const rt::Window& main) {
  const std::string folder = seller_guide_folder();
  main.hyperlink("超级链接框1")
      .set_link("看教程：卖家指南", "file://" + rt::join_path(folder, "卖家指南.md"));
  main.hyperlink("超级链接框2").set_link("打开指南所在文件夹", "file://" + folder);
}

}  // namespace

void bind_frame(const rt::Window& main) {
  g_session_ticks = 0;
  remove_main_tray_icon();
  set_up_tray(main);
  main.timer(kSessionTickTimer, on_session_tick).set_interval(kSessionTickMs);
  main.timer(kDockTimer, on_dock_tick);
  // The tip's timer can go off while the window closes (a close waits for
  // the window's jobs, pumping): there is no tip to clear then.
  main.timer(kTipTimer, [] {
    const rt::Window window = main_window();
    if (!window.loaded()) return;
    window.timer(kTipTimer).stop();
    window.label(kTipLabel).set_text("");
  });
  // A wait for another program's lock (the goods folder, the settings file)
  // says whom it waits for where the seller looks after a click, and the
  // text goes when the wait ends; the label's handle does nothing once the
  // window has gone.
  rt::set_lock_wait_notice(
      [tip = main.label(kTipLabel)](const std::string& text) mutable { tip.set_text(text); });
  main.label("标签_店铺").on_click(open_shop_page);
  main.picture_box("图片框_右上角1").on_click([] { open_field_address(29); });
  main.picture_box("图片框_右上角2").on_click([] { open_field_address(32); });
  bind_guide_links(main);
  rt::Window window = main;
  window.on_position_changed(on_position_changed);
  window.on_close_query(may_close);
  // The program ends with its main window, without the exit routine.
  window.on_destroyed([] {
    remove_main_tray_icon();
    rt::terminate_process();
  });
}

rt::TrayIcon main_tray_icon() { return g_tray.get(); }

void exit_from_tray() {
  const PublishExitHooks hooks = g_publish_hooks.get();
  if (hooks.window_loaded && hooks.window_loaded()) {
    if (hooks.stop_publishing) hooks.stop_publishing();
    while (hooks.worker_running && hooks.worker_running()) delay_us(1000000);
    if (hooks.destroy_window) hooks.destroy_window();
  }
  rt::terminate_process();
}

}  // namespace lark
