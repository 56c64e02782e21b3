// Finding a visible window of a process, and message boxes owned by the
// program's own window when the caller names no owner.
//
// A window handle is an rt::Window; the empty handle stands for "no window".
// Only the own process's windows can be seen: the id of any other process
// finds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/forms.h"
#include "runtime/forms_commands.h"

namespace lark {

using WindowHandle = rt::Window;

struct WindowSearch {
  std::optional<std::string> title;       // a text the window's title must contain
  std::optional<std::string> class_name;  // a text the window's class (its form name) must contain
  std::optional<int> timeout_ms;          // none or -1: a year
};

// The first visible top-level window of the process that fits the search:
// with at most one of the two texts, the first visible window fits whatever
// its title and class; with both, a window fits when its title contains the
// title text or its class contains the class text (an empty text is contained
// in any non-empty one). With both texts and no fitting window the search
// goes on, events running, until the time-out. With no visible window at all
// it gives up after one pass.
WindowHandle find_process_window(int process_id, const WindowSearch& search = {});

int window_process_id(const WindowHandle& window);  // 0 for the empty handle
std::string window_title_text(const WindowHandle& window);
// The form name, cut to 49 bytes without tearing a character.
std::string window_class_name(const WindowHandle& window);

// A message box owned by `owner`, or by the program's first visible window
// when none is given. `style` carries the classic flags: buttons in the low
// four bits, the icon in the next four. Returns the classic answer minus 1
// (OK 0, Cancel 1, …); a box that closed itself gives -1.
int show_owned_message_box(std::string_view text, int style = 0, std::string_view title = "友情提醒",
                           const WindowHandle* owner = nullptr);

// The classic flags as the window system's buttons and icon.
rt::MessageBoxOptions message_box_style(int style, const rt::Window* owner);

}  // namespace lark
