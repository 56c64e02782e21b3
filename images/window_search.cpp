/*
 * Finds a visible window of the running program by title or form-name text, and shows message
 * boxes owned by it. find_process_window rescans the window list, pausing between passes, until a
 * window fits or the time-out passes. show_owned_message_box falls back to that search when no
 * owner is given, and message_box_style turns the classic style flags into buttons and an icon.
 */
#include "images/window_search.h"

#include <chrono>

#include "foundation/process_helpers.h"
#include "foundation/text_helpers.h"
#include "runtime/forms_commands.h"
#include "runtime/jobs.h"
#include "runtime/text.h"

namespace lark {
namespace {

constexpr long long kYearMs = 31'536'000;

// A positive position from find_text counts as found; an empty sought text matches any non-empty
// text.
bool contains(std::string_view text, std::string_view sought) {
  if (sought.empty()) return !text.empty();
  return find_text(text, sought) > 0;
}

}  // namespace

WindowHandle find_process_window(int process_id, const WindowSearch& search) {
  if (process_id != current_process_id()) return {};
  // A missing time-out and -1 both fall back to kYearMs.
  const long long timeout = !search.timeout_ms || *search.timeout_ms == -1 ? kYearMs : *search.timeout_ms;
  const auto start = std::chrono::steady_clock::now();
  const std::string title_text = search.title.value_or("");
  const std::string class_text = search.class_name.value_or("");
  const bool both = search.title.has_value() && search.class_name.has_value();
  for (;;) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (elapsed.count() >= timeout) return {};
    const auto windows = rt::visible_windows();
    // With no visible window the search ends at once instead of waiting out the time-out.
    if (windows.empty()) return {};
    for (const rt::Window& window : windows) {
      if (!both) return window;
      // Either text is enough, so with both texts given one match suffices.
      if (contains(window_title_text(window), title_text) || contains(window_class_name(window), class_text))
        return window;
    }
    // Nothing fits yet: let the window thread breathe before the next pass.
    rt::job_pause(20'000);
  }
}

int window_process_id(const WindowHandle& window) { return window.loaded() ? current_process_id() : 0; }

std::string window_title_text(const WindowHandle& window) { return window.caption(); }

std::string window_class_name(const WindowHandle& window) {
  const std::string& form = window.form();
  std::size_t end = 0;
  while (end < form.size()) {
    // Steps over whole characters; a two-byte character at bytes 48 and 49 gives next 50, so the
    // name is cut to 48 bytes.
    const std::size_t next = end + rt::gb_char_length(form, end);
    if (next > 49) break;
    end = next;
  }
  return form.substr(0, end);
}

rt::MessageBoxOptions message_box_style(int style, const rt::Window* owner) {
  rt::MessageBoxOptions options;
  const int buttons = style & 0x0F;
  // Button codes 6 to 15 fall back to OK.
  options.buttons = buttons <= 5 ? static_cast<rt::Buttons>(buttons) : rt::Buttons::Ok;
  switch (style & 0xF0) {
    case 0x10:
      options.icon = rt::Icon::Error;
      break;
    case 0x20:
      options.icon = rt::Icon::Question;
      break;
    case 0x30:
      options.icon = rt::Icon::Warning;
      break;
    case 0x40:
      options.icon = rt::Icon::Information;
      break;
    default:
      options.icon = rt::Icon::None;
      break;
  }
  options.owner = owner;
  return options;
}

int show_owned_message_box(std::string_view text, int style, std::string_view title,
                           const WindowHandle* owner) {
  WindowHandle found;
  if (!owner) {
    found = find_process_window(current_process_id());
    owner = &found;
  }
  // An unloaded owner, such as the empty handle from a failed search, gives an unowned box.
  const rt::Window* owning = owner->loaded() ? owner : nullptr;
  return static_cast<int>(rt::message_box(text, title, message_box_style(style, owning))) - 1;
}

}  // namespace lark
