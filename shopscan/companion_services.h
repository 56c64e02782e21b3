// Small services every part of Tallyfold uses: the command line, the status
// line, a pumping delay and the timed message box.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

// The arguments after the program's own path, as program text. Exactly one
// argument holding CR LF is taken as several, split at CR LF.
TextArray read_command_line(int argc, const char* const* argv);
TextArray command_line_list(const TextArray& arguments);

// The window the services below write to and own their boxes by; set when
// the companion window is created, emptied when it goes.
void set_companion_main_window(const rt::Window& window);
rt::Window companion_main_window();

// The first section of the status bar 状态条1. Safe from any thread.
void set_status_text(std::string_view text);

// Waits `amount` in `unit` (0 ms, 1 s, 2 min, 3 h; another unit value is the
// multiplier itself) while window events keep running. Returns 1.
int pumping_delay(long long amount, int unit = 0);

// A message box like show_owned_message_box that closes itself after
// `timeout_ms` (0: never); its answer minus 1, or 31999 when it timed out.
int show_timed_message_box(std::string_view text, int style = 0, std::string_view title = "友情提醒",
                           const rt::Window* owner = nullptr, int timeout_ms = 0);

}  // namespace lark
