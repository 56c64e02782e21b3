// Commands of the window system: message boxes, input box, file and folder
// dialogs, clipboard, opening web addresses, the tray icon. All may be called
// from any thread; dialogs called from a worker are shown by the window thread
// while the worker waits for the answer. Tests answer them through
// runtime/forms_testing.h, so no test waits on a dialog.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"

namespace rt {

// Button sets and answers carry the classic message-box numbers, so code that
// computes with them ("answer minus 1") keeps working.
enum class Buttons {
  Ok = 0,
  OkCancel = 1,
  AbortRetryIgnore = 2,
  YesNoCancel = 3,
  YesNo = 4,
  RetryCancel = 5
};
enum class Icon { None = 0, Error = 0x10, Question = 0x20, Warning = 0x30, Information = 0x40 };
enum class Answer { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxOptions {
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  const Window* owner = nullptr;  // none: the box belongs to no window
  int timeout_ms = 0;             // > 0: closes itself after that long, answering Answer::None
  // Yes/No boxes whose buttons say what they do: their captions, and the
  // answer Enter gives (closing the box gives it too).
  std::string yes_caption, no_caption;
  Answer default_answer = Answer::None;
};
// A modal message box; returns the button chosen (closing it counts as Cancel,
// or as the only button's answer).
Answer message_box(std::string_view text, std::string_view title, MessageBoxOptions options = {});
// A box a job shows the seller: its text is also the job's outcome on its end
// line, so the log tells what the seller was told. Outside a job it is
// message_box alone.
Answer job_message_box(std::string_view text, std::string_view title, MessageBoxOptions options = {});
// The usual warning: title "提示", OK button, exclamation icon.
void warn(std::string_view text, const Window* owner = nullptr);

// A one-line input box; nullopt when cancelled.
std::optional<std::string> input_box(std::string_view prompt, std::string_view title,
                                     std::string_view initial = {}, const Window* owner = nullptr);

// Filters in the classic form "描述|*.ext|描述2|*.a;*.b" (empty: every file).
// Paths are program text; empty (or no paths) when cancelled.
struct FileDialogOptions {
  std::string title;
  std::string filter;
  std::string folder;     // initial folder
  std::string file_name;  // proposed name (save dialog)
  // Save dialog: added to a name chosen without an extension (".txt").
  std::string default_suffix;
  const Window* owner = nullptr;
};
std::string open_file_dialog(const FileDialogOptions& options);
std::vector<std::string> open_files_dialog(const FileDialogOptions& options);
std::string save_file_dialog(const FileDialogOptions& options);
std::string folder_dialog(const FileDialogOptions& options);
// The classic filter as the window system writes it ("描述 (*.ext);;…").
std::string dialog_filter(std::string_view classic);

std::string clipboard_text();
void set_clipboard_text(std::string_view text);

// Opens an http(s) address in the desktop's browser. Anything else (files,
// other schemes, malformed text) is refused and returns false.
bool open_url(std::string_view url);
// Shows a local folder in the desktop's file manager (never through a shell).
// Only a folder that exists is opened; anything else returns false.
bool open_folder(std::string_view path);

enum class TrayEvent { LeftClick, LeftDoubleClick, RightClick };

// The program's icon in the notification area. Where the desktop has no
// notification area, `available()` is false and nothing is shown: the caller
// must then keep its window reachable (not hide it into the tray); right-click
// menus are popped up at the mouse instead.
class TrayIcon {
 public:
  TrayIcon() = default;
  // Creates the icon with a tip; `png` is the icon picture (empty: the program's default).
  static TrayIcon create(std::string_view tip, std::string_view png = {});
  static bool available();  // the desktop has a notification area
  bool valid() const;
  void set_tip(std::string_view tip);
  std::string tip() const;
  void on_event(std::function<void(TrayEvent)> handler);
  // Pops `menu` up at the mouse (the tray's context menu).
  void popup_menu(const Menu& menu);
  void remove();

 private:
  struct Core;
  explicit TrayIcon(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
  friend class TrayAccess;
};

}  // namespace rt
