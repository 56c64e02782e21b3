/*
 * Lays out numbered copies of a template panel and check box in a grid of page panels, loads each
 * picture's preview in a background job, and handles scrolling, highlighting and ticking. The free
 * functions hold the geometry, and ThumbnailGrid only turns their numbers into unit moves. build
 * needs set_images first: it stops any earlier loader, destroys the old copies, makes the page,
 * panel and check box copies, then starts a job that fills the panels in order. Each build swaps
 * in a fresh shared State and retires the old one, so a late finish from an earlier job changes
 * nothing. built_ bounds every lookup by copy number.
 */
#include "images/thumbnail_grid.h"

#include <algorithm>

#include "images/image_pipeline.h"
#include "images/image_preview.h"
#include "runtime/events.h"
#include "runtime/forms_commands.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

// Offset of the first column and row inside a page.
constexpr int kMargin = 12;
constexpr int kPanelHeight = 126;  // the check box stands right under the panel
// The highlight stands this many pixels up and left of the panel it marks.
constexpr int kHighlightInset = 6;

}  // namespace

// One spec per template unit, named as the grid looks them up.
std::vector<rt::UnitSpec> thumbnail_grid_units() {
  using K = rt::UnitKind;
  return {{std::string(kGridFirstPage), K::Panel},     {std::string(kGridPanel), K::Panel},
          {std::string(kGridCheckBox), K::CheckBox},   {std::string(kGridHighlight), K::Button},
          {std::string(kGridScrollBar), K::ScrollBar}, {std::string(kGridProgress), K::ProgressBar}};
}

// ---- Geometry --------------------------------------------------------------------

ThumbnailPlace thumbnail_place(int i) {
  // Numbers below 1 count as 1. The 0-based index is split into page, then column and row within
  // the page; with C columns, item C + 1 lands in row 1, column 0.
  const int index = std::max(i, 1) - 1;
  const int within = index % kGridPageSize;
  return {index / kGridPageSize, kMargin + kGridColumnWidth * (within % kGridColumns),
          kMargin + kGridRowHeight * (within / kGridColumns)};
}

// Ceiling division: a partly filled row still counts.
int thumbnail_rows(int count) { return count <= 0 ? 0 : (count + kGridColumns - 1) / kGridColumns; }

std::vector<int> thumbnail_page_heights(int count) {
  // Zero items still give one page, of height 4.
  const int pages = count <= 0 ? 1 : (count + kGridPageSize - 1) / kGridPageSize;
  if (pages == 1) return {thumbnail_rows(count) * kGridRowHeight + 4};
  std::vector<int> heights(static_cast<std::size_t>(pages), kGridFullPageHeight);
  const int last = thumbnail_rows(count - kGridPageSize * (pages - 1)) * kGridRowHeight + 4;
  // Every page but the last is a full page; the last is at least one view high, even if few rows
  // remain.
  heights.back() = std::max(last, kGridViewHeight);
  return heights;
}

std::int64_t thumbnail_scroll_range(int count) {
  // Negative when the rows are few: count 0 gives -537.
  return static_cast<std::int64_t>(thumbnail_rows(count)) * kGridRowHeight - 537;
}

// More than 15 items enables the bar.
bool thumbnail_scroll_enabled(int count) { return count > 15; }

std::vector<int> thumbnail_page_tops(std::int64_t scroll_range, int position, int maximum, int first_height,
                                     int extra_pages) {
  // Moves the pages up by the share position / maximum of the range, multiplied before dividing in
  // 64 bits: range 1000, position 3, maximum 10 gives -300. A maximum of 0 leaves the offset at 0.
  const std::int64_t offset = maximum > 0 ? -scroll_range * position / maximum : 0;
  std::vector<int> tops;
  for (int k = 0; k <= extra_pages; ++k)
    tops.push_back(static_cast<int>(offset + static_cast<std::int64_t>(first_height - 6) * k));
  return tops;
}

std::string thumbnail_name(std::string_view location) {
  // Cuts after the last slash or backslash: "a/b\c.jpg" gives "c.jpg"; a name with neither is kept
  // whole.
  const std::size_t cut = location.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? location : location.substr(cut + 1));
}

// ---- Loader ------------------------------------------------------------------------

void load_thumbnails_worker(ThumbnailLoad load, std::atomic<int>& loading) {
  // Stops at the shorter of the two lists, so a panel is never indexed past the end.
  const int count = static_cast<int>(std::min(load.images.size(), load.panels.size()));
  for (int i = 1; i <= count; ++i) {
    // The bar and log show item i before the stop test, so a stop still shows the item reached.
    load.progress.set_value(i);
    if (load.progress_line) load.log.append_line(load.progress_line(i, count));
    if (rt::job_stop_requested()) break;
    loading = 1;
    std::string location = load.images[static_cast<std::size_t>(i - 1)];
    // Backslashes become forward slashes before the bytes are fetched.
    std::replace(location.begin(), location.end(), '\\', '/');
    std::string bytes = load_image_bytes(location);
    compress_image_for_preview(bytes);
    // A fetch cut short by a stop leaves the panel as it is.
    if (!bytes.empty() || !rt::job_stop_requested())
      load.panels[static_cast<std::size_t>(i - 1)].set_image(bytes);
  }
  // Cleared after the loop, whether it ended or broke on a stop.
  loading = 0;
}

// ---- The grid ----------------------------------------------------------------------

ThumbnailGrid::ThumbnailGrid(rt::Window window, ThumbnailGridOptions options)
    : window_(std::move(window)), options_(std::move(options)) {}

// Stops any loader job before the grid's members go.
ThumbnailGrid::~ThumbnailGrid() { stop_loading(); }

void ThumbnailGrid::bind() {
  window_.panel(kGridPanel).set_background_colour(options_.panel_background);
  window_.check_box(kGridCheckBox).set_background_colour(options_.check_background);
  window_.unit(kGridHighlight).set_background_colour(options_.highlight_background);
  // Resets the flags of the current state, which build later replaces.
  state_->loading = 0;
  state_->stop = 0;
  window_.scroll_bar(kGridScrollBar).on_scrolled([this](int) { place_thumbnail_pages(); });
  // The wheel scrolls the grid wherever the pointer is over it: over the
  // pictures, their captions, the pages between them and the bar itself.
  // A grid that fits the view has its bar disabled and does not move.
  const auto wheel = [this](int steps) {
    if (window_.scroll_bar(kGridScrollBar).enabled()) scroll_thumbnail_grid(steps);
  };
  window_.scroll_bar(kGridScrollBar).on_wheel(wheel);
  window_.panel(kGridFirstPage).on_wheel(wheel);
  // Only a copy number above 0 highlights.
  window_.panel(kGridPanel).on_left_down([this](int copy) {
    if (copy > 0) highlight_thumbnail(copy);
  });
  // A press on a page's empty area hides the highlight and forgets the choice.
  window_.panel(kGridFirstPage).on_left_down([this] {
    window_.unit(kGridHighlight).set_visible(false);
    highlighted_ = 0;
    window_.scroll_bar(kGridScrollBar).set_focus();
  });
  window_.unit(kGridHighlight).on_left_down([this] { window_.scroll_bar(kGridScrollBar).set_focus(); });
}

void ThumbnailGrid::set_images(TextArray images) {
  TextArray names;
  for (const std::string& location : images) names.push_back(thumbnail_name(location));
  set_images(std::move(images), std::move(names));
}

void ThumbnailGrid::set_images(TextArray images, TextArray names) {
  // Pads or cuts the names to the image count, so build can read names_[i - 1] for every item.
  names.resize(images.size());
  images_ = std::move(images);
  names_ = std::move(names);
}

void ThumbnailGrid::reset() {
  stop_loading();
  images_.clear();
  names_.clear();
  window_.unit(kGridHighlight).set_visible(false);
  highlighted_ = 0;
  rt::Panel first = window_.panel(kGridFirstPage);
  // The first page goes back to the top, one view high.
  first.move(first.left(), 0, first.width(), kGridViewHeight);
}

void ThumbnailGrid::set_import_buttons(bool on) const {
  for (const std::string& name : options_.import_buttons) window_.button(name).set_enabled(on);
}

void ThumbnailGrid::destroy_copies() const {
  // The highlight may stand in a page copy; it stays a unit of the window.
  rt::Unit highlight = window_.unit(kGridHighlight);
  highlight.set_visible(false);
  highlight.move_into(window_.panel(kGridFirstPage), highlight.left(), highlight.top());
  window_.destroy_copies(kGridPanel);
  window_.destroy_copies(kGridCheckBox);
  window_.destroy_copies(kGridFirstPage);
}

void ThumbnailGrid::build() {
  const int count = this->count();
  // An empty list shows the message and leaves the grid as it was.
  if (count == 0) {
    if (options_.show_empty)
      options_.show_empty(options_.empty_message);
    else
      rt::message_box(options_.empty_message, "提示", {.icon = rt::Icon::Warning, .owner = &window_});
    return;
  }
  // The old loader is stopped before the copies it fills are destroyed; with built_ at 0, lookups
  // by number return nothing during the build.
  stop_loading();
  destroy_copies();
  highlighted_ = 0;
  built_ = 0;
  set_import_buttons(false);
  rt::ProgressBar progress = window_.progress_bar(kGridProgress);
  progress.set_range(0, count);
  progress.set_value(0);

  rt::Panel first = window_.panel(kGridFirstPage);
  const std::vector<int> heights = thumbnail_page_heights(count);
  extra_pages_ = static_cast<int>(heights.size()) - 1;
  std::vector<rt::Panel> pages{first};
  for (int k = 1; k <= extra_pages_; ++k) {
    rt::Unit page = window_.copy_unit(kGridFirstPage, k);
    // Each extra page starts one view height below the first page; place_thumbnail_pages sets its
    // real top when the grid scrolls.
    page.move(first.left(), first.top() + kGridViewHeight, first.width(), first.height());
    page.set_visible(true);
    pages.push_back(window_.panel(kGridFirstPage, k));
  }

  const rt::Panel panel_template = window_.panel(kGridPanel);
  const rt::CheckBox check_template = window_.check_box(kGridCheckBox);
  const int panel_w = panel_template.width(), panel_h = panel_template.height();
  const int check_w = check_template.width(), check_h = check_template.height();
  ThumbnailLoad load;
  load.images = images_;
  load.progress = progress;
  load.log = window_.edit_box(options_.log_box);
  load.progress_line = options_.progress_line;
  for (int i = 1; i <= count; ++i) {
    const ThumbnailPlace place = thumbnail_place(i);
    rt::Window::CopyOptions into;
    // Items of page 0 go into the default container, the rest into their page copy.
    if (place.page > 0) into.container = &pages[static_cast<std::size_t>(place.page)];
    rt::Unit panel = window_.copy_unit(kGridPanel, i, into);
    rt::Unit box = window_.copy_unit(kGridCheckBox, i, into);
    panel.move(place.left, place.top, panel_w, panel_h);
    // The check box sits kPanelHeight below the panel's top.
    box.move(place.left, place.top + kPanelHeight, check_w, check_h);
    window_.check_box(kGridCheckBox, i)
        .set_text("(" + std::to_string(i) + ")" + names_[static_cast<std::size_t>(i - 1)]);
    panel.set_visible(true);
    box.set_visible(true);
    load.panels.push_back(window_.panel(kGridPanel, i));
    progress.set_value(i);
    // Lets the window redraw and answer input while many copies are made.
    rt::process_events();
  }
  // Set only once every copy exists.
  built_ = count;

  progress.set_value(0);
  scroll_range_ = thumbnail_scroll_range(count);
  first.move(first.left(), first.top(), first.width(), heights[0]);
  for (int k = 1; k <= extra_pages_; ++k) {
    rt::Panel& page = pages[static_cast<std::size_t>(k)];
    page.move(page.left(), page.top(), page.width(), heights[static_cast<std::size_t>(k)]);
  }

  rt::ScrollBar bar = window_.scroll_bar(kGridScrollBar);
  // The bar counts items, one per step, the same maximum place_thumbnail_pages divides by.
  bar.set_range(0, count);
  bar.set_value(0);
  bar.set_steps(1, 1);
  bar.set_enabled(thumbnail_scroll_enabled(count));
  bar.set_focus();

  // Retiring the old state makes the earlier job's finish handler return early. The handler
  // captures copies of what it needs, not this.
  state_->retired = true;
  state_ = std::make_shared<State>();
  auto state = state_;
  rt::JobOptions job_options;
  job_options.name = "加载缩略图";
  job_options.stop_flag = &state->stop;
  job_options.on_finished = [window = window_, state, buttons = options_.import_buttons,
                             on_loaded = options_.on_loaded] {
    if (state->retired) return;
    state->loading = 0;
    state->stop = 0;
    for (const std::string& name : buttons) window.button(name).set_enabled(true);
    if (on_loaded) on_loaded();
  };
  loader_ =
      window_.start_job([load = std::move(load), state] { load_thumbnails_worker(load, state->loading); },
                        std::move(job_options));
}

void ThumbnailGrid::scroll_thumbnail_grid(int delta) {
  rt::ScrollBar bar = window_.scroll_bar(kGridScrollBar);
  const int maximum = built_;
  // Wheel steps are subtracted: a positive delta moves toward 0. The value is kept within 0 to
  // built_.
  bar.set_value(std::clamp(bar.value() - delta, 0, std::max(maximum, 0)));
  place_thumbnail_pages();
}

void ThumbnailGrid::place_thumbnail_pages() {
  rt::Panel first = window_.panel(kGridFirstPage);
  const std::vector<int> tops = thumbnail_page_tops(scroll_range_, window_.scroll_bar(kGridScrollBar).value(),
                                                    built_, first.height(), extra_pages_);
  first.move(first.left(), tops[0], first.width(), first.height());
  for (int k = 1; k <= extra_pages_; ++k) {
    rt::Panel page = window_.panel(kGridFirstPage, k);
    page.move(page.left(), tops[static_cast<std::size_t>(k)], page.width(), page.height());
  }
}

void ThumbnailGrid::highlight_thumbnail(int copy) {
  // Numbers outside the built copies are ignored.
  if (copy < 1 || copy > built_) return;
  const ThumbnailPlace place = thumbnail_place(copy);
  const rt::Panel page =
      place.page == 0 ? window_.panel(kGridFirstPage) : window_.panel(kGridFirstPage, place.page);
  const rt::Panel panel = window_.panel(kGridPanel, copy);
  rt::Unit highlight = window_.unit(kGridHighlight);
  // The highlight goes into the page that holds the panel, inset around it.
  highlight.move_into(page, panel.left() - kHighlightInset, panel.top() - kHighlightInset);
  highlight.set_visible(true);
  highlighted_ = copy;
  window_.scroll_bar(kGridScrollBar).set_focus();
  if (options_.on_picture_pressed) options_.on_picture_pressed(copy);
}

// Sets the flag and asks the job to stop, then returns.
void ThumbnailGrid::request_stop() {
  state_->stop = 1;
  loader_.request_stop();
}

void ThumbnailGrid::stop_loading() {
  if (!loader_.valid()) return;
  loader_.stop();
  state_->loading = 0;
}

bool ThumbnailGrid::confirm_close_while_loading() {
  // With no loader running, or no question set, closing goes ahead at once.
  if (!loader_.running() || options_.close_question.empty()) return true;
  const rt::Answer answer =
      rt::message_box(options_.close_question, "提示",
                      {.buttons = rt::Buttons::OkCancel, .icon = rt::Icon::Information, .owner = &window_});
  if (answer != rt::Answer::Ok) return false;
  stop_loading();
  return true;
}

void ThumbnailGrid::add_selection_items(rt::Menu menu) {
  menu.add_item("全选", [this] { tick_all(); });
  menu.add_item("全不选", [this] { untick_all(); });
  menu.add_item("反选", [this] { invert_ticks(); });
  menu.add_item("刷新", [] {});
}

void ThumbnailGrid::tick_all() {
  // Disabled boxes keep their state, here and in the two methods that follow.
  for (int i = 1; i <= built_; ++i) {
    rt::CheckBox box = check_box(i);
    if (box.enabled()) box.set_checked(true);
  }
}

void ThumbnailGrid::untick_all() {
  for (int i = 1; i <= built_; ++i) {
    rt::CheckBox box = check_box(i);
    if (box.enabled()) box.set_checked(false);
  }
}

void ThumbnailGrid::invert_ticks() {
  for (int i = 1; i <= built_; ++i) {
    rt::CheckBox box = check_box(i);
    if (box.enabled()) box.set_checked(!box.checked());
  }
}

rt::Panel ThumbnailGrid::panel(int i) const {
  // Out of range, a default-constructed panel is returned.
  return i >= 1 && i <= built_ ? window_.panel(kGridPanel, i) : rt::Panel();
}

rt::CheckBox ThumbnailGrid::check_box(int i) const {
  return i >= 1 && i <= built_ ? window_.check_box(kGridCheckBox, i) : rt::CheckBox();
}

// The 1-based numbers of the ticked boxes, in increasing order.
std::vector<int> ThumbnailGrid::ticked() const {
  std::vector<int> out;
  for (int i = 1; i <= built_; ++i)
    if (check_box(i).checked()) out.push_back(i);
  return out;
}

}  // namespace lark
