/*
 * Shows the vendor's notice in a modal window that can refuse to close until a minimum number of
 * seconds has passed. on_created converts the stored text's line marks, reads the minimum from
 * version field 16, and wires up a timer and a close query. The timer's on_tick counts up and
 * updates the caption, and the close query may_close compares the same counters. The counters and
 * the window handle are file-wide state, set afresh on each creation.
 */
#include "shell/notice_window.h"

#include <algorithm>
#include <limits>

#include "foundation/text_helpers.h"
#include "foundation/vendor_service.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "store/local_store.h"

namespace lark {
namespace {

constexpr std::string_view kNoticeCaption = "通知";
constexpr std::size_t kMinSecondsField = 16;
constexpr std::size_t kShowNoticeField = 14;

rt::Guarded<std::string> g_notice_text;

// The window is opened once per run and lives on the window thread only.
int g_elapsed_seconds = 0;
int g_min_seconds = 0;
rt::Window g_notice;

// Seconds still to wait: with a minimum of 30, after 12 ticks it gives "18秒后可关闭".
std::string seconds_left_text() { return std::to_string(g_min_seconds - g_elapsed_seconds) + "秒后可关闭"; }

// With a minimum of 30, tick 1 shows 29 seconds left in the caption; tick 30 restores the bare
// caption and stops the timer.
void on_tick() {
  const rt::Window window = g_notice;
  ++g_elapsed_seconds;
  if (g_elapsed_seconds < g_min_seconds) {
    rt::Window(window).set_caption(std::string(kNoticeCaption) + " - " + seconds_left_text());
  } else {
    rt::Window(window).set_caption(kNoticeCaption);
    window.timer(kNoticeTimer).stop();
  }
}

bool may_close() {
  const rt::Window window = g_notice;
  if (g_min_seconds <= 0 || g_elapsed_seconds >= g_min_seconds) return true;
  rt::MessageBoxOptions options;
  options.icon = rt::Icon::Information;
  options.owner = &window;
  rt::message_box("请仔细看通知，很重要！" + seconds_left_text(), "提示", options);
  return false;
}

void on_created(rt::Window& window) {
  g_elapsed_seconds = 0;
  // The converted text is stored back, so later readers get real line breaks.
  std::string text = replace_all(notice_window_text(), "/换行", "\r\n");
  set_notice_window_text(text);
  window.edit_box("编辑框_通知").set_text(text);
  g_min_seconds = notice_min_seconds(version_info_field(kMinSecondsField));
  g_notice = window;
  window.timer(kNoticeTimer, [] { on_tick(); });
  window.on_close_query([] { return may_close(); });
  window.on_destroyed([] { g_notice = rt::Window(); });
  // Without a minimum the timer gets no interval, and may_close lets the window close at once.
  if (g_min_seconds > 0) window.timer(kNoticeTimer).set_interval(1000);
}

}  // namespace

std::string notice_window_text() { return g_notice_text.get(); }

void set_notice_window_text(std::string text) { g_notice_text.set(std::move(text)); }

int notice_min_seconds(std::string_view field) {
  const long long n = text_to_int64(field);
  if (n <= 0) return 0;
  // Examples: "1" gives 30, "45" gives 45, "0" or "-2" gives 0, and anything above the int range
  // is clamped to its maximum.
  return n == 1 ? 30 : int(std::min<long long>(n, std::numeric_limits<int>::max()));
}

void open_notice_window() {
  rt::Window::Options options;
  options.modal = true;
  rt::Window::load("notice_window", on_created, options);
}

void on_show_notice_timer(const rt::Window& main_window) {
  // Gone off while the main window closes, a notice would hold up the close.
  if (!main_window.loaded()) return;
  main_window.timer(kShowNoticeTimer).stop();
  if (!vendor_configured() || version_info_field(kShowNoticeField) == "0") return;
  open_notice_window();
}

}  // namespace lark
