/*
 * Keeps the companion's main window in a guarded global that the status-line and message-box
 * helpers read, so each call sees the window last set, or an empty one after it is cleared. The
 * command line is read from argv after the program path, with a lone argument holding line breaks
 * split into several. The delay scales its amount to the wait's unit, and the timed box falls back
 * to the current process's window as owner.
 */
#include "shopscan/companion_services.h"

#include "foundation/process_helpers.h"
#include "images/window_search.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/text.h"

namespace lark {
namespace {

rt::Guarded<rt::Window> g_main_window;

// MessageBoxTimeout's answer for a box that closed itself.
constexpr int kTimedOutAnswer = 32000;

}  // namespace

TextArray command_line_list(const TextArray& arguments) {
  // A launcher hands the list as one argument, its lines ended as its
  // platform ends them.
  if (arguments.size() == 1 && arguments[0].find_first_of("\r\n") != std::string::npos)
    return rt::split_lines(arguments[0]);
  return arguments;
}

TextArray read_command_line(int argc, const char* const* argv) {
  TextArray arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(rt::from_native_path(argv[i]));
  return command_line_list(arguments);
}

void set_companion_main_window(const rt::Window& window) { g_main_window.set(window); }

rt::Window companion_main_window() { return g_main_window.get(); }

void set_status_text(std::string_view text) {
  const rt::Window window = companion_main_window();
  if (window.loaded()) window.status_bar("状态条1").set_part_text(0, text);
}

int pumping_delay(long long amount, int unit) {
  long long multiplier = unit;
  switch (unit) {
    case 0:
      multiplier = 1;
      break;
    case 1:
      multiplier = 1000;
      break;
    case 2:
      multiplier = 60000;
      break;
    case 3:
      multiplier = 3600000;
      break;
    default:
      break;
  }
  // The wait counts in microseconds (the lock retry's twenty waits of 50000 make its second),
  // hence the extra 1000: amount 2 in unit 1 gives 2 × 1000 × 1000 = 2000000, two seconds.
  rt::wait_pumping(amount * multiplier * 1000);
  return 1;
}

int show_timed_message_box(std::string_view text, int style, std::string_view title, const rt::Window* owner,
                           int timeout_ms) {
  rt::Window found;
  if (!owner) {
    found = find_process_window(current_process_id());
    owner = &found;
  }
  rt::MessageBoxOptions options = message_box_style(style, owner->loaded() ? owner : nullptr);
  options.timeout_ms = timeout_ms > 0 ? timeout_ms : 0;
  const rt::Answer answer = rt::message_box(text, title, options);
  // Answer::None maps to 32000 so that the shared subtraction of 1 gives callers 31999 for a box
  // that closed itself.
  return (answer == rt::Answer::None ? kTimedOutAnswer : static_cast<int>(answer)) - 1;
}

}  // namespace lark
