// The main window's frame: toolbar, tray icon and tray menu, docking at a
// screen edge, the session tick, short tips, the long-job switch and the
// rules for closing and exiting.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"
#include "runtime/forms_commands.h"

namespace lark {

inline constexpr std::string_view kStartupTimer = "时钟_初始化";
inline constexpr std::string_view kSessionTickTimer = "时钟_打开计时";
inline constexpr std::string_view kDockTimer = "时钟_靠侧边";
inline constexpr std::string_view kTipTimer = "时钟_小提示";
inline constexpr std::string_view kTrayMenu = "托盘菜单";
inline constexpr std::string_view kTipLabel = "标签_小提示";

// One toolbar caption and what it opens; an entry without an opener tells
// the seller that its window is not there yet.
struct ToolbarEntry {
  std::string_view caption;
  std::function<void()> open;
};
void bind_toolbar(const rt::Window& main_window, std::vector<ToolbarEntry> entries);
// "提示" "<caption>功能暂未开放，敬请期待！", owned by the main window.
void show_not_built(std::string_view caption);

// Edge docking: what one tick does to a window at (left, top) of that size
// on a screen `screen_width` wide with the mouse at (x, y).
struct DockStep {
  bool moves = false;
  int left = 0, top = 0;  // where it goes when it moves
  int on_top = -1;        // 1 on, 0 off, -1 unchanged
};
DockStep dock_step(int left, int top, int width, int height, int screen_width, int x, int y);

// Disables (true) or enables the editing buttons, the category units and the
// toolbar while a long job runs.
void set_main_buttons_enabled(bool disabled);
// The tip label's routine behind show_tip (store/list_commands.h): kind 1
// "已保存", 2 "已创建", 3 "已复制", 0 empty, others unchanged; cleared after 5 s.
void show_main_tip(int kind);
// show_tip for callers off the window thread: runs it there, later.
void show_tip_thread(int kind);

// What the frame needs of the publish window when the seller exits from the
// tray; the publish window installs it once it exists.
struct PublishExitHooks {
  std::function<bool()> window_loaded;
  std::function<void()> stop_publishing;
  std::function<bool()> worker_running;
  std::function<void()> destroy_window;
};
void set_publish_exit_hooks(PublishExitHooks hooks);

// The session check the tick starts every 50 minutes (tests count it).
void set_session_check_starter(std::function<void()> start);
int session_tick_count();

// Binds the frame's units, timers and window events, and sets up the tray
// icon when the seller wants one and the desktop has a tray.
void bind_frame(const rt::Window& main_window);
// The tray icon (empty when there is none).
rt::TrayIcon main_tray_icon();
// The tray menu's "退出": stops publishing, then ends the process at once.
void exit_from_tray();

}  // namespace lark
