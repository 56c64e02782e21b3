// The collect window ("采集商品、一键搬家") and its worker: one URL, a URL list
// or a Pinduoduo shop becomes products through intake, optionally followed by
// a one-click move into the publish window; and the whole-shop window that
// starts the companion.
//
// The window is loaded hidden the first time it is asked for (its form is
// not needed before) and never destroyed: closing it stops the run, resets
// it and hides it. What it needs of the
// shell (the main window, the settings loader, the publish and login
// windows) comes through hooks, so collect/ includes no shell code.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

// 1 = the run stops after the current item (set by closing the window); it is
// the collect job's stop source too, so resends and downloads hear it.
inline std::atomic<int> CollectStopFlag{0};

// "正在加载第<i>/<n>个商品" of the running item; the image steps start their
// own progress lines with it.
std::string collect_progress_text();

struct CollectWindowHooks {
  std::function<rt::Window()> main_window;
  // Reloads the settings after the window wrote a key the loader mirrors.
  std::function<void()> load_settings;
  std::function<void(const rt::Window& window, int alpha)> set_window_alpha;
  std::function<void()> open_publish_window;
  // Empty until the platform-login window exists: the buttons then say so.
  std::function<void(int mode)> open_platform_login;
  std::function<void()> open_shop_manager;
};
void set_collect_window_hooks(CollectWindowHooks hooks);
// The image pipeline's progress and intake's messages go through the collect
// window from here on, whether or not it is loaded yet.
void install_collect_reports();

const std::vector<rt::UnitSpec>& collect_window_units();
const std::vector<rt::UnitSpec>& whole_shop_window_units();

// Loads the window hidden (once; later calls return the loaded one).
rt::Window load_collect_window();
// The window while it is loaded, else an empty handle.
rt::Window collect_window();
// Shows the loaded window (restored, centred, in front).
void show_collect_window();
// The whole-shop window, modal.
void open_whole_shop_window();

// Mode 0 collect, 1 one-click move, 2 download images only. The worker of
// the start buttons; runs on the collect job's thread.
void collect_items(int mode);
// Starts a run as the start buttons do, first waiting for a run that is
// still finishing, so that two never overlap.
void start_collect_run(int mode);
// The job of the last run (for callers that must wait for it).
void wait_collect_run();

void set_collect_busy(bool busy, bool keep_panel = false);

// The main-window editor's price, title, item code, description and stock as
// the seller typed them for a move (editor_typed_move_values); empty when
// nothing was typed. Any thread.
void read_overrides_from_editor(TextArray& overrides);

// Fills the multi-URL box from a text file the seller chooses.
void import_url_list_file();

// Starts the companion from beside the running program, or says it is missing.
void launch_shop_collector();

}  // namespace lark
