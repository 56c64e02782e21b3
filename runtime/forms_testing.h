// Test seams of the window system: scripted dialogs, a recorded end command,
// and the user's actions (clicks, typing, choosing) played from code. Only
// tests call these; with scripting on, no dialog is ever shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"
#include "runtime/forms_commands.h"

namespace rt::testing {

// While on, message boxes, input boxes and file dialogs are not shown but
// recorded and answered from the queued answers; with none queued, a message
// box answers its cancelling button (Cancel, No, Abort; OK for a lone OK), an
// input box and the file dialogs answer "cancelled". open_url and open_folder
// record instead of opening, and neither end_program nor terminate_process()
// (runtime/process.h) ends the process. The shared test main turns it on.
void script_dialogs(bool on);
bool dialogs_scripted();

void push_answer(Answer answer);                     // next message box
void push_input(std::optional<std::string> answer);  // next input box
void push_file(std::string path);                    // next file/folder dialog ("" = cancelled)
void push_files(std::vector<std::string> paths);     // next multi-file dialog
// The next message box runs `meanwhile`, on the thread that shows it, before
// it is answered, as a user who takes a while to answer: what `meanwhile`
// waits for happens with the box up.
void push_box_wait(std::function<void()> meanwhile);

struct ShownDialog {
  std::string kind;  // "message", "input", "open", "open_many", "save", "folder"
  std::string title;
  std::string text;  // message or prompt
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  std::string owner;   // form of the owner window, empty when none
  std::string filter;  // classic filter of file dialogs
  std::string folder;  // initial folder of file dialogs
  std::string answer;  // what was answered (message boxes: the answer number)
  // Message boxes with captioned buttons: the captions and the default answer.
  std::string yes_caption, no_caption;
  Answer default_answer = Answer::None;
};
std::vector<ShownDialog> shown_dialogs();
std::vector<std::string> opened_urls();
std::vector<std::string> opened_folders();  // by open_folder, as given
// Forgets the queues, the records and a recorded end command.
void reset();

// The end command under scripting: whether it came, with which code, and how
// often the exit routine ran.
bool end_requested();
int end_code();
int exit_routine_runs();

// Loads a window from Designer XML given by the test as program text (shown, not modal).
Window load_form_text(std::string_view form, std::string_view ui_xml,
                      std::function<void(Window&)> on_created = {});

// The next window loaded modally runs `act` once it is shown, inside its own
// modal loop, as a user would act on it; when `act` leaves the window open it
// is destroyed then, so the load returns. Scripts are used in the order
// queued; a modal window with none queued waits for its own code to close it.
void push_modal_script(std::function<void(Window&)> act);

// The user's actions. Each runs the handlers a real user action would run, on
// the window thread, and returns after they have run.
void click(const Unit& unit);  // buttons, check boxes, radios, labels, picture boxes
void double_click(const Label& unit);
void type_text(const EditBox& box, std::string_view text);  // replaces the text as typing would
void choose(const Combo& combo, int index);
void choose_tab(const TabControl& tabs, int index);
void click_row(const ListView& list, int row, int column = 0);  // also selects it
void double_click_row(const ListView& list, int row, int column = 0);
void click_column(const ListView& list, int column);
void edit_cell(const Grid& grid, int row, int column, std::string_view text);
void right_click(const Unit& unit);
// Turns the mouse wheel by `notches` over the middle of the unit; positive
// away from the user.
void turn_wheel(const Unit& unit, int notches);
void press_key(const Window& window, int key);  // classic key number, as Window::on_key_down reports it
void click_tool_button(const ToolBar& bar, std::string_view caption);
void choose_menu_item(const Menu& menu, std::string_view caption);  // "a/b" reaches a submenu item
void click_link(const HtmlView& view, std::string_view url);
void tray_event(const TrayIcon& tray, TrayEvent event);
// The menu last popped up (by Menu::popup or the tray), or an empty handle.
Menu last_popup();
// Fires a timer as if its time had come. A timer the window's code never
// gave a handler (a misspelt name makes a new, silent one) is a UnitError.
void fire(const Timer& timer);

}  // namespace rt::testing
