// The scrollable picture grid of the image windows and the goods manager:
// picture panels five to a row, each with a caption check box under it,
// copied at run time from the owning window's templates (外形框3, 画板1,
// 选择框1, 图形按钮1, 纵向滚动条1, 进度条1 and a log box), in pages of 600
// pictures so no container grows past the height a widget can take. A job
// fills the panels one by one with small previews.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

// ---- The owning window's templates ------------------------------------------------

inline constexpr std::string_view kGridFirstPage = "外形框3";    // the first page; copies hold the others
inline constexpr std::string_view kGridPanel = "画板1";          // a picture
inline constexpr std::string_view kGridCheckBox = "选择框1";     // its caption box
inline constexpr std::string_view kGridHighlight = "图形按钮1";  // the frame round the pressed picture
inline constexpr std::string_view kGridScrollBar = "纵向滚动条1";
inline constexpr std::string_view kGridProgress = "进度条1";
// The same templates as entries of a window's unit list.
std::vector<rt::UnitSpec> thumbnail_grid_units();

// ---- Geometry --------------------------------------------------------------------

inline constexpr int kGridPageSize = 600;          // pictures per page
inline constexpr int kGridColumns = 5;             // pictures per row
inline constexpr int kGridRowHeight = 179;         // panel 126 + check box 36 + gap
inline constexpr int kGridColumnWidth = 166;       // panel 150 + gap
inline constexpr int kGridViewHeight = 541;        // the viewport, and the smallest page
inline constexpr int kGridFullPageHeight = 21484;  // 120 rows of a full page

struct ThumbnailPlace {
  int page = 0;  // 0: 外形框3; k: its k-th copy
  int left = 0;
  int top = 0;
};
// Where picture `i` (1-based) stands within its page.
ThumbnailPlace thumbnail_place(int i);
// Rows of `count` pictures: ⌈count / 5⌉.
int thumbnail_rows(int count);
// Heights of 外形框3 (first) and of its copies, for `count` pictures.
std::vector<int> thumbnail_page_heights(int count);
// How far 外形框3 moves up over the whole scroll: rows × 179 − 537.
std::int64_t thumbnail_scroll_range(int count);
// Three full rows fit the viewport; the scroll bar works only beyond that.
bool thumbnail_scroll_enabled(int count);
// Tops of 外形框3 and its `extra_pages` copies at scroll `position` of
// `maximum`, the first page being `first_height` high.
std::vector<int> thumbnail_page_tops(std::int64_t scroll_range, int position, int maximum, int first_height,
                                     int extra_pages);

// ---- The grid ----------------------------------------------------------------------

// What differs between the windows that own a grid.
struct ThumbnailGridOptions {
  std::string log_box = "编辑框_图片分组提示";
  // The loader's log line for picture i of n.
  std::function<std::string(int i, int n)> progress_line = [](int i, int n) {
    return "正在加载第" + std::to_string(i) + "/" + std::to_string(n) + "个图片";
  };
  // Shown when a build finds no picture; the owner decides how (an owned box
  // or a plain one).
  std::string empty_message = "还没有图片";
  std::function<void(const std::string& text)> show_empty;
  // Disabled while a build and its loader run.
  std::vector<std::string> import_buttons;
  // Asked when the window closes during a load; empty closes without asking.
  std::string close_question = "正在加载图片，现在停止有些图片将显示不出来，是否停止加载？";
  // Colours (0x00BBGGRR) the created handler gives the templates.
  std::uint32_t panel_background = 0xFFFFFF;
  std::uint32_t check_background = 0xFFFFFF;
  std::uint32_t highlight_background = 0xFFFFFF;
  // Runs on the window thread when the loader has ended (stopped or not).
  std::function<void()> on_loaded;
  // A press on picture i, after the highlight has moved to it.
  std::function<void(int i)> on_picture_pressed;
};

class ThumbnailGrid {
 public:
  ThumbnailGrid(rt::Window window, ThumbnailGridOptions options = {});
  ~ThumbnailGrid();  // stops and waits for the loader
  ThumbnailGrid(const ThumbnailGrid&) = delete;
  ThumbnailGrid& operator=(const ThumbnailGrid&) = delete;

  // The window's created step: template colours, cleared flags, and the
  // handlers of the scroll bar, the panels, 外形框3 and the highlight frame.
  void bind();

  // The pictures of the next build, in grid order; names are the text after
  // the last "/" or "\" of each location unless given.
  void set_images(TextArray images);
  void set_images(TextArray images, TextArray names);
  const TextArray& images() const { return images_; }
  const TextArray& names() const { return names_; }
  int count() const { return static_cast<int>(images_.size()); }

  // Empties the pictures, hides the highlight and puts 外形框3 back at top 0
  // and height 541. Stops a running loader first.
  void reset();
  // Removes the page, picture and caption copies of an earlier build; the
  // highlight frame goes back into the first page, hidden.
  void destroy_copies() const;
  // build_thumbnail_grid: stops and waits for a running loader, destroys the
  // copies of an earlier build, lays out the grid and starts the loader.
  void build();
  // The wheel over the grid or its scroll bar: moves by `delta` positions
  // (up for a positive one) and places the pages.
  void scroll_thumbnail_grid(int delta);
  void place_thumbnail_pages();
  // A press on panel `copy`: the highlight frame around it.
  void highlight_thumbnail(int copy);

  bool loading() const { return state_->loading.load() != 0; }
  // Asks the loader to stop before its next picture (and cuts a fetch short).
  void request_stop();
  // Stops the loader and waits for it, pumping.
  void stop_loading();
  // The may-close step: true to close. During a load it asks; OK stops the
  // loader and waits for it before answering.
  bool confirm_close_while_loading();

  // Menu "选择". A disabled check box keeps its state.
  // Adds "全选", "全不选", "反选" and "刷新" (no action) to `menu`; the grid
  // must outlive the menu's window.
  void add_selection_items(rt::Menu menu);
  void tick_all();
  void untick_all();
  void invert_ticks();

  rt::Panel panel(int i) const;         // picture i, 1-based
  rt::CheckBox check_box(int i) const;  // picture i, 1-based
  // 1-based numbers of the ticked pictures, in grid order.
  std::vector<int> ticked() const;
  rt::Window window() const { return window_; }
  // The picture the highlight frame stands around, 0 when it is hidden.
  int highlighted() const { return highlighted_; }
  int extra_pages() const { return extra_pages_; }

 private:
  // One per loader run, so a finished run's last steps never touch the next.
  struct State {
    std::atomic<int> loading{0};  // thumbnails_loading
    std::atomic<int> stop{0};     // stop_thumbnail_loading
    std::atomic<bool> retired{false};
  };
  void set_import_buttons(bool on) const;

  rt::Window window_;
  ThumbnailGridOptions options_;
  TextArray images_;
  TextArray names_;
  int built_ = 0;                  // pictures of the current build
  int highlighted_ = 0;            // picture the highlight frame stands around, 0: none
  int extra_pages_ = 0;            // copies of 外形框3
  std::int64_t scroll_range_ = 0;  // grid_scroll_range
  std::shared_ptr<State> state_ = std::make_shared<State>();
  rt::Job loader_;
};

// The name a grid shows for a location: after its last "/" or "\".
std::string thumbnail_name(std::string_view location);

// What one loader run works on, taken on the window thread when it starts.
struct ThumbnailLoad {
  TextArray images;
  std::vector<rt::Panel> panels;  // panels[i - 1] shows picture i
  rt::ProgressBar progress;
  rt::EditBox log;
  std::function<std::string(int i, int n)> progress_line;
};
// load_thumbnails_worker: for each picture, progress and log line, then its
// bytes ("\" made "/"), its preview and the panel's picture. `loading` is 1
// while a picture is under way. Ends before the next picture once the running
// job is asked to stop.
void load_thumbnails_worker(ThumbnailLoad load, std::atomic<int>& loading);

}  // namespace lark
