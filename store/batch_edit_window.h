// The batch-edit window "批量编辑商品": opened from the main list's submenu
// "批量编辑" with the selected products, it reads one change and runs it over
// them on a worker after backing up their files (store/batch_edit.h).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"
#include "store/batch_edit.h"

namespace lark {

// What the window edits (see BatchEditSettings), set by the menu entries.
inline std::atomic<BatchTarget> BatchEditKind{BatchTarget::None};
inline std::atomic<BatchPrice> BatchEditPriceKind{BatchPrice::None};
// 1 from the start of the backup to the end of the run.
inline std::atomic<int> BatchEditRunning{0};
// 1 asks the run to stop before its next product; it is the run's stop source.
inline std::atomic<int> BatchEditStopRequested{0};
// 1 when the stop came from closing the window: the program ends after the run.
inline std::atomic<int> BatchEditEndAfterStop{0};

// The products captured when the window opened: "<row>---<ProductKey>---<title>".
TextArray batch_edit_selection();

struct BatchEditWindowHooks {
  // Hides the collect window when it is loaded and shown.
  std::function<void()> hide_collect_window;
};
void set_batch_edit_window_hooks(BatchEditWindowHooks hooks);

const std::vector<rt::UnitSpec>& batch_edit_window_units();

// The submenu's entries: 标题 … 其他, in menu order.
void add_batch_edit_entries(rt::Menu submenu);

// Captures the selected rows and loads the window anew (modeless, no owner);
// with nothing selected the seller is told and nothing opens. While a run is
// going it only brings the window to the front.
void open_batch_edit_window();
rt::Window batch_edit_window();

// Shows the group of the target and fits the window around it.
void layout_batch_edit_window(const rt::Window& window, BatchTarget target);
// "清空重选": empties the edit boxes and unticks the option boxes.
void clear_batch_edit_inputs();
// "显示主界面": the main window back from minimised, both windows in front.
void show_main_window_on_top();
// The window's close query: true when no run is going; otherwise asks
// whether to stop, and keeps the window either way.
bool confirm_batch_edit_close();

// The check of the window's settings against the main window's editor (for
// BatchTarget::Other): the settings, or the refusal to show.
struct BatchEditCheck {
  std::optional<BatchEditSettings> settings;
  std::string refusal;
};
BatchEditCheck read_batch_edit_settings(const rt::Window& window, const rt::Window& main_window,
                                        BatchTarget target, BatchPrice price);

// "批量编辑": checks the settings on the window thread, then starts the run.
void start_batch_edit();
void batch_edit_thread();
// The run itself, on the worker: backup, then every captured product.
void run_batch_edit();

}  // namespace lark
