// The vendor's notice of the day in a window of its own, which can insist on
// staying open for a while before the seller may close it.
#pragma once

#include <string>
#include <string_view>

#include "runtime/forms.h"

namespace lark {

inline constexpr std::string_view kNoticeTimer = "时钟_通知计时";
inline constexpr std::string_view kShowNoticeTimer = "时钟_显示通知";

// The notice text (NoticeWindowText); "/换行" marks its line breaks until the
// window has shown it.
std::string notice_window_text();
void set_notice_window_text(std::string text);

// Seconds the window stays open from the version page's field 16: none for
// 0 or less (or no number), 30 for 1, otherwise that many.
int notice_min_seconds(std::string_view field);

// Opens the notice window modally, without owner; returns when it has closed.
void open_notice_window();

// Handler of the main window's 时钟_显示通知: the notice, when the version
// page asks for one.
void on_show_notice_timer(const rt::Window& main_window);

}  // namespace lark
