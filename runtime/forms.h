// Windows and their units, for system code that must never see Qt.
//
// A window is loaded from "forms/<form>.ui" (compiled in as a resource). Units
// are found by their names (the widget's objectName) and an expected kind; a
// wrong name or kind throws rt::UnitError naming window and unit, so a form
// that does not match its code fails at once instead of silently doing nothing.
//
// Threads: every handle may be used from any thread. On the window thread a
// call acts at once; from a worker, writes are queued to the window thread in
// the order they were made and reads block until the window thread has
// answered (pending writes of that worker are done first). Handles of a
// destroyed window (or of a unit that is gone) do nothing and read as empty,
// 0 or false. Handlers always run on the window thread, and only for what the
// user does (clicks, typing, choosing): setting a property from code runs no
// handler.
//
// Texts are program text; multi-line edit boxes take and give CR LF line ends.
// Colours are 0x00BBGGRR integers (the list and label colours of the forms).
//
// Copies: a window can copy a unit of its form at run time (Window::copy_unit),
// each copy under a number of 1 or more. Copies share every handler bound on
// their template, before or after copying; the handlers whose function takes a
// `copy` number learn which copy raised the event (0: the template itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/jobs.h"

namespace rt {

namespace detail {
struct UnitCore;
struct WindowCore;
struct MenuCore;
struct TimerCore;
}  // namespace detail

// Thrown when a form has no unit of that name, or not of the kind the code expects.
class UnitError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

enum class UnitKind {
  Any,
  Button,       // QPushButton
  EditBox,      // QLineEdit or QPlainTextEdit
  Label,        // QLabel (also transparent labels)
  CheckBox,     // QCheckBox
  Radio,        // QRadioButton
  Combo,        // QComboBox
  Group,        // QGroupBox
  PictureBox,   // QLabel showing a picture
  Panel,        // QFrame: shape boxes and draw panels
  ProgressBar,  // QProgressBar
  ScrollBar,    // QScrollBar
  TabControl,   // QTabWidget
  DatePicker,   // QDateTimeEdit (and QDateEdit)
  Hyperlink,    // QLabel with a link
  ListView,     // QTreeWidget in report style
  Grid,         // QTableWidget
  StatusBar,    // QStatusBar
  ToolBar,      // QToolBar
  HtmlView,     // QTextBrowser
};
const char* unit_kind_name(UnitKind kind);

// Mouse position in screen pixels.
struct Point {
  int x = 0;
  int y = 0;
};

// ---------------------------------------------------------------------------
// Units
// ---------------------------------------------------------------------------

class Unit {
 public:
  Unit() = default;
  // False for an empty handle and once the window (or the unit) is destroyed.
  bool valid() const;
  const std::string& name() const;

  bool visible() const;
  void set_visible(bool on);
  bool enabled() const;
  void set_enabled(bool on);
  void set_focus();
  void set_text_colour(std::uint32_t colour);
  void set_background_colour(std::uint32_t colour);
  // The colours the unit draws its text and background in (a list's own
  // colours, which its cells have unless coloured).
  std::uint32_t text_colour() const;
  std::uint32_t background_colour() const;
  void set_tooltip(std::string_view text);
  // The pointing-hand mouse cursor over the unit (a unit that opens a link);
  // off: the normal cursor.
  void set_hand_cursor(bool on);
  bool hand_cursor() const;
  // Position relative to the parent unit, in pixels.
  int left() const;
  int top() const;
  int width() const;
  int height() const;
  void move(int left, int top, int width, int height);
  // Fixes the width, also where a layout places the unit.
  void set_width(int width);
  // Moves the unit into another container unit of its window, at `left`, `top`
  // within it; size and visibility stay.
  void move_into(const Unit& container, int left, int top);

  // A right click (or the context-menu key) on the unit; the point is on the screen.
  void on_right_click(std::function<void(Point)> handler);
  void on_right_click(std::function<void(int copy, Point)> handler);
  // The left mouse button pressed on the unit itself (not on a unit inside it).
  void on_left_down(std::function<void()> handler);
  void on_left_down(std::function<void(int copy)> handler);
  // The mouse wheel turned over the unit or over any unit inside it, now or
  // later (units inside hand their wheel to this handler instead of using it).
  // `steps` are the lines the desktop scrolls for the turn (three a notch
  // unless set otherwise), positive away from the user.
  void on_wheel(std::function<void(int steps)> handler);

 protected:
  explicit Unit(std::shared_ptr<const detail::UnitCore> core) : core_(std::move(core)) {}
  std::shared_ptr<const detail::UnitCore> core_;
  friend struct detail::WindowCore;
  friend class Window;
  friend class UnitAccess;
};

class Button : public Unit {
 public:
  Button() = default;
  std::string text() const;
  void set_text(std::string_view text);
  void on_click(std::function<void()> handler);
  void on_click(std::function<void(int copy)> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

// Check boxes and radio buttons.
class CheckBox : public Unit {
 public:
  CheckBox() = default;
  std::string text() const;
  void set_text(std::string_view text);
  bool checked() const;
  void set_checked(bool on);
  void on_click(std::function<void()> handler);  // after the state has changed
  void on_click(std::function<void(int copy)> handler);

 protected:
  using Unit::Unit;
  friend class Window;
};
class Radio : public CheckBox {
 public:
  Radio() = default;

 private:
  using CheckBox::CheckBox;
  friend class Window;
};

class EditBox : public Unit {
 public:
  EditBox() = default;
  std::string text() const;
  void set_text(std::string_view text);
  // Appends `text` and a line end at the end and scrolls it into view. This is
  // the one way to write a log box line: the text helpers' `append_log_line`
  // calls it; safe from any thread, lines keep their order.
  void append_line(std::string_view text);
  // Appends `text` as it is (no line end) at the end.
  void append_text(std::string_view text);
  bool read_only() const;
  void set_read_only(bool on);
  // What typing may put into a single-line box; text set from code is not checked.
  enum class InputFilter { AnyText, Decimal, WholeNumber };
  void set_input_filter(InputFilter filter);
  // What typing may put into a single-line box, by the program's own rule:
  // typing or pasting a text `may_hold` refuses leaves the box as it was.
  // Replaces the input filter; text set from code is not checked.
  void set_input_check(std::function<bool(std::string_view)> may_hold);
  bool multi_line() const;
  int line_count() const;  // lines of a multi-line box split at line ends; 0 when empty
  void select_all();
  // The user changed the text (typing, pasting, cutting).
  void on_edited(std::function<void()> handler);
  // Return pressed in a single-line box.
  void on_return(std::function<void()> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

class Label : public Unit {
 public:
  Label() = default;
  std::string text() const;
  void set_text(std::string_view text);
  void on_click(std::function<void()> handler);
  void on_click(std::function<void(int copy)> handler);
  void on_double_click(std::function<void()> handler);

 protected:
  using Unit::Unit;
  friend class Window;
};

class Hyperlink : public Label {
 public:
  Hyperlink() = default;
  std::string url() const;
  // Shows `caption` as a link to `url`; a user click opens it with open_url.
  void set_link(std::string_view caption, std::string_view url);

 private:
  using Label::Label;
  friend class Window;
};

class PictureBox : public Label {
 public:
  PictureBox() = default;
  // Shows an encoded picture (PNG, JPEG, GIF, BMP …); false (and cleared) when undecodable.
  bool set_image(std::string_view bytes);
  // Shows a picture file; false (and cleared) when missing or undecodable.
  bool set_image_file(std::string_view path);
  void clear_image();
  bool has_image() const;
  // Scaled to the box keeping its aspect (default), or shown at its own size.
  void set_scaled(bool on);
  // The classic border-style number: 0 no border, any other a frame.
  void set_border_style(int style);
  int border_style() const;

 private:
  using Label::Label;
  friend class Window;
};

class Group : public Unit {
 public:
  Group() = default;
  std::string title() const;
  void set_title(std::string_view text);

 private:
  using Unit::Unit;
  friend class Window;
};

// Shape boxes and draw panels: a plain frame that may show a background picture.
class Panel : public Unit {
 public:
  Panel() = default;
  // An encoded picture (PNG, JPEG, GIF, BMP …) as the background, fitted to
  // the panel keeping its aspect; false (and cleared) when undecodable. The
  // decoding and fitting happen on the calling thread, and the panel keeps
  // only the fitted picture.
  bool set_image(std::string_view bytes);
  void clear_image();
  bool has_image() const;

 private:
  using Unit::Unit;
  friend class Window;
};

class ProgressBar : public Unit {
 public:
  ProgressBar() = default;
  void set_range(int minimum, int maximum);
  int value() const;
  void set_value(int value);

 private:
  using Unit::Unit;
  friend class Window;
};

class ScrollBar : public Unit {
 public:
  ScrollBar() = default;
  void set_range(int minimum, int maximum);
  int value() const;
  void set_value(int value);
  void set_steps(int line, int page);
  void on_scrolled(std::function<void(int value)> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

class TabControl : public Unit {
 public:
  TabControl() = default;
  int current() const;  // 0-based, -1 when empty
  void set_current(int index);
  int count() const;
  std::string tab_text(int index) const;
  void set_tab_text(int index, std::string_view text);
  void on_changed(std::function<void(int index)> handler);  // the user picked a tab

 private:
  using Unit::Unit;
  friend class Window;
};

class Combo : public Unit {
 public:
  Combo() = default;
  int count() const;
  int add_item(std::string_view text, std::int64_t data = 0);  // returns its index
  // Appends many items (data 0) in one step; from a worker it is queued like
  // any write, so long lists do not cost one round trip per item.
  void add_items(const std::vector<std::string>& texts);
  void insert_item(int index, std::string_view text, std::int64_t data = 0);
  void remove_item(int index);
  void clear();
  std::string item_text(int index) const;
  std::int64_t item_data(int index) const;     // 0 when out of range
  int find_text(std::string_view text) const;  // -1 when absent
  int current() const;                         // -1 when none
  void set_current(int index);
  // The current item's text, or what is typed into an editable combo.
  std::string text() const;
  void set_text(std::string_view text);
  void on_selected(std::function<void(int index)> handler);  // the user chose an item
  void on_edited(std::function<void()> handler);             // the user typed (editable combos)

 private:
  using Unit::Unit;
  friend class Window;
};

class DatePicker : public Unit {
 public:
  DatePicker() = default;
  // "YYYY-MM-DD HH:MM:SS" (local time).
  std::string date_time() const;
  bool set_date_time(std::string_view text);  // also takes "YYYY-MM-DD"; false when unreadable
  void on_changed(std::function<void()> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

// Report-style list: rows of cells, column 0 being the row's caption.
class ListView : public Unit {
 public:
  ListView() = default;
  int column_count() const;
  void add_column(std::string_view title, int width = 100);
  void set_columns(const std::vector<std::string>& titles);  // replaces every column
  std::string column_title(int column) const;
  void set_column_width(int column, int width);

  int row_count() const;
  // Inserts a row with this caption at `index` (appended when index < 0 or past the end); returns its index.
  int insert_row(int index, std::string_view caption);
  int add_row(const std::vector<std::string>& cells);  // appended; returns its index
  // Appends whole rows (cell 0 is the caption) in one call, painting suspended
  // meanwhile; from a worker it is one trip to the window thread, not one per
  // cell. With `number_captions` each caption becomes the row's 1-based
  // position, counted where the rows land. Returns the first new row's index.
  int add_rows(const std::vector<std::vector<std::string>>& rows, bool number_captions = false);
  void delete_row(int row);
  void clear();
  std::string cell(int row, int column) const;  // empty when out of range
  void set_cell(int row, int column, std::string_view text);
  std::vector<std::string> row(int row) const;
  // One column of every row, in row order, in one call.
  std::vector<std::string> column_texts(int column) const;
  // One column of these rows ("" for a row out of range), in one call.
  std::vector<std::string> column_texts(int column, const std::vector<int>& rows) const;
  // For each text, the rows whose `column` holds exactly it, ascending; one
  // call for all of them. The list keeps an index of that column from the
  // first look-up on, kept true as rows are added, removed, rewritten and
  // sorted, so a look-up costs the rows found, not the rows listed.
  std::vector<std::vector<int>> rows_with_texts(int column, const std::vector<std::string>& texts) const;
  // Bulk operations for tools that read a whole list, work on it and write it
  // back: each is one trip to the window thread with painting suspended.
  // Every cell of every row (as many cells as the list has columns).
  std::vector<std::vector<std::string>> all_rows() const;
  // The rows become exactly these (cell 0 is the caption); selection is lost.
  void replace_rows(const std::vector<std::vector<std::string>>& rows);
  // Deletes the rows at these indexes (any order; repeats and ones out of
  // range are ignored); the selection is lost. With `number_captions` each
  // caption left becomes the row's 1-based position, in the same call.
  void delete_rows(const std::vector<int>& rows, bool number_captions = false);
  // Writes many cells in one call, painting suspended: a bulk command's rows
  // cost one trip to the window, not one per cell. Cells out of range are skipped.
  struct CellText {
    int row = 0, column = 0;
    std::string text;
  };
  void set_cells(const std::vector<CellText>& cells);
  // Writes one column from row 0 on, one text per row; rows past the texts keep theirs.
  void set_column_texts(int column, const std::vector<std::string>& texts);
  void set_cell_colours(int row, int column, std::uint32_t text_colour, std::uint32_t background);
  void clear_cell_colours(int row, int column);  // back to the list's own colours
  void clear_all_cell_colours();                 // every cell of every row
  // A cell's text and background colours; the list's own where it has none.
  std::uint32_t cell_text_colour(int row, int column) const;
  std::uint32_t cell_background(int row, int column) const;

  // Selection (the list allows several selected rows).
  std::vector<int> selected_rows() const;  // ascending
  bool is_selected(int row) const;
  void set_selected(int row, bool on);
  void select_all(bool on);
  // Selected rows become unselected and the others selected, a batch of
  // rows a turn of the window thread after one turn that reads them all.
  void invert_selection();
  int current_row() const;  // -1 when none
  void set_current_row(int row);
  void scroll_to(int row);
  // Rows may carry a check box in column 0.
  bool checked(int row) const;
  void set_checked(int row, bool on);
  // Sorts by one column, by text or numerically; rows move with all their cells.
  void sort(int column, bool ascending, bool numeric);

  void on_row_clicked(std::function<void(int row, int column)> handler);
  void on_row_double_clicked(std::function<void(int row, int column)> handler);
  void on_selection_changed(std::function<void()> handler);  // by the user
  // The current row moved by the user (a click or the keys); -1 when none.
  void on_current_row_changed(std::function<void(int row)> handler);
  void on_column_clicked(std::function<void(int column)> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

// Editable grid (the SKU table).
class Grid : public Unit {
 public:
  Grid() = default;
  int row_count() const;
  void set_row_count(int rows);
  int column_count() const;
  void set_column_count(int columns);
  void set_column_titles(const std::vector<std::string>& titles);  // also sets the count
  std::string column_title(int column) const;
  void insert_row(int index);  // appended when index < 0 or past the end
  void delete_row(int row);
  void clear();  // no rows; columns stay
  std::string cell(int row, int column) const;
  void set_cell(int row, int column, std::string_view text);
  void set_cell_read_only(int row, int column, bool on);
  int current_row() const;
  int current_column() const;
  void set_current(int row, int column);
  std::vector<int> selected_rows() const;
  void on_cell_edited(std::function<void(int row, int column)> handler);
  void on_cell_clicked(std::function<void(int row, int column)> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

class StatusBar : public Unit {
 public:
  StatusBar() = default;
  // Splits the bar into parts of these widths (the last part stretches when its width is 0).
  void set_parts(const std::vector<int>& widths);
  int part_count() const;
  std::string part_text(int part) const;
  void set_part_text(int part, std::string_view text);  // adds parts up to `part` when missing

 private:
  using Unit::Unit;
  friend class Window;
};

// A tool bar whose buttons are addressed by their captions.
class ToolBar : public Unit {
 public:
  ToolBar() = default;
  void add_button(std::string_view caption);
  std::vector<std::string> captions() const;
  void set_button_enabled(std::string_view caption, bool on);
  void on_button_clicked(std::function<void(const std::string& caption)> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

class HtmlView : public Unit {
 public:
  HtmlView() = default;
  void set_html(std::string_view html);
  std::string html() const;
  void set_plain_text(std::string_view text);
  // A link was clicked; nothing is opened unless the handler does it.
  void on_link_clicked(std::function<void(const std::string& url)> handler);

 private:
  using Unit::Unit;
  friend class Window;
};

// ---------------------------------------------------------------------------
// Menus and timers
// ---------------------------------------------------------------------------

// A menu built in code: a window's menu-bar menu or a popup menu. Items are
// addressed by caption (the first item of that caption).
class Menu {
 public:
  Menu() = default;
  bool valid() const;
  void add_item(std::string_view caption, std::function<void()> handler);
  Menu add_submenu(std::string_view caption);
  void add_separator();
  void set_item_enabled(std::string_view caption, bool on);
  void set_item_checked(std::string_view caption, bool on);  // makes the item checkable
  // A hidden item is neither shown nor chosen; a separator left first, last or
  // next to another one by hidden items is not shown either.
  void set_item_visible(std::string_view caption, bool on);
  bool item_visible(std::string_view caption) const;  // false when absent
  std::vector<std::string> captions() const;          // hidden items too; separators are empty captions
  void clear();
  // Pops the menu up at the mouse (or at `at`); returns at once, the chosen item's handler runs later.
  void popup() const;
  void popup(Point at) const;

 private:
  explicit Menu(std::shared_ptr<detail::MenuCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::MenuCore> core_;
  friend class Window;
  friend class TrayIcon;
  friend class MenuAccess;
};

// A named timer of a window. An interval of 0 stops it. Arming from a worker
// is carried to the window thread; the handler runs on the window thread.
class Timer {
 public:
  Timer() = default;
  bool valid() const;
  void set_interval(int milliseconds);  // periodic; 0 stops
  void start_once(int milliseconds);    // fires once; 0 stops
  void stop();
  int interval() const;  // 0 when stopped
  bool active() const;

 private:
  explicit Timer(std::shared_ptr<const detail::TimerCore> core) : core_(std::move(core)) {}
  std::shared_ptr<const detail::TimerCore> core_;
  friend class Window;
  friend class TimerAccess;
};

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

class Window {
 public:
  struct Options {
    bool modal = false;             // load returns only when the window has been destroyed
    bool visible = true;            // false: loaded hidden (ignored for modal windows)
    const Window* owner = nullptr;  // owned windows stay above and die with their owner
  };

  Window() = default;
  // Loads forms/<form>.ui. `on_created` runs inside the load, before the window
  // shows, and binds the handlers. Fails loudly (UnitError) when the form is missing.
  static Window load(std::string_view form, std::function<void(Window&)> on_created, Options options);
  static Window load(std::string_view form, std::function<void(Window&)> on_created = {});

  bool loaded() const;  // false once destroyed
  const std::string& form() const;

  // Units, found by name and kind (UnitError when absent or of another kind).
  Button button(std::string_view name) const;
  EditBox edit_box(std::string_view name) const;
  Label label(std::string_view name) const;
  CheckBox check_box(std::string_view name) const;
  Radio radio(std::string_view name) const;
  Combo combo(std::string_view name) const;
  Group group(std::string_view name) const;
  PictureBox picture_box(std::string_view name) const;
  Panel panel(std::string_view name) const;
  ProgressBar progress_bar(std::string_view name) const;
  ScrollBar scroll_bar(std::string_view name) const;
  TabControl tab_control(std::string_view name) const;
  DatePicker date_picker(std::string_view name) const;
  Hyperlink hyperlink(std::string_view name) const;
  ListView list_view(std::string_view name) const;
  Grid grid(std::string_view name) const;
  StatusBar status_bar(std::string_view name) const;
  ToolBar tool_bar(std::string_view name) const;
  HtmlView html_view(std::string_view name) const;
  Unit unit(std::string_view name) const;  // any kind
  bool has_unit(std::string_view name, UnitKind kind = UnitKind::Any) const;

  struct CopyOptions {
    const Unit* container = nullptr;  // where the copy goes; none: beside its template
    // Also copies the units inside the template (not earlier copies); each is
    // found by its own name and the same copy number.
    bool with_units_inside = false;
  };
  // Copies the form unit `template_name` (a panel, label, picture box, check
  // box, radio, button, group, edit box or progress bar) under the number
  // `copy` (1 or more). The copy has the template's properties as they are now
  // (size, position, texts, colours, pictures), starts hidden, and shares the
  // template's handlers. A copy already under that number is destroyed first.
  // UnitError when the template is missing or cannot be copied, or `copy` < 1.
  Unit copy_unit(std::string_view template_name, int copy, CopyOptions options) const;
  Unit copy_unit(std::string_view template_name, int copy) const;
  // Destroys every copy of a template (and what lies inside them); their
  // handles do nothing from then on.
  void destroy_copies(std::string_view template_name) const;
  // Copy `copy` of a unit by the template's name (0: the template itself);
  // UnitError when there is no such copy.
  Button button(std::string_view name, int copy) const;
  EditBox edit_box(std::string_view name, int copy) const;
  Label label(std::string_view name, int copy) const;
  CheckBox check_box(std::string_view name, int copy) const;
  Radio radio(std::string_view name, int copy) const;
  Group group(std::string_view name, int copy) const;
  PictureBox picture_box(std::string_view name, int copy) const;
  Panel panel(std::string_view name, int copy) const;
  ProgressBar progress_bar(std::string_view name, int copy) const;
  Hyperlink hyperlink(std::string_view name, int copy) const;
  Unit unit(std::string_view name, int copy) const;

  // A timer of this window by name, created on first use; `handler` (when
  // given) replaces its handler. Starts stopped.
  Timer timer(std::string_view name, std::function<void()> handler = {}) const;
  // Starts long work as a job owned by this window (runtime/jobs.h): it is
  // stopped and joined when the window is destroyed, and its deliveries and
  // on_finished reach the window only while it lives. On a window that is
  // gone the job is asked to stop at once.
  Job start_job(std::function<void()> work, JobOptions options = {}) const;
  // A popup menu of this window by name, created empty on first use.
  Menu popup_menu(std::string_view name) const;
  // A menu of the window's menu bar by caption, created on first use.
  Menu menu_bar_menu(std::string_view caption) const;

  std::string caption() const;
  void set_caption(std::string_view text);
  int left() const;
  int top() const;
  int width() const;
  int height() const;
  void move(int left, int top);
  void resize(int width, int height);
  void centre();
  void show();
  void hide();
  bool visible() const;
  void set_enabled(bool on);
  bool enabled() const;
  void minimise();
  void restore();  // back from minimised, shown
  bool minimised() const;
  void bring_to_front();
  void set_always_on_top(bool on);
  bool always_on_top() const;
  // 0 (invisible) … 255 (opaque); silently nothing where the platform cannot.
  void set_opacity(int alpha);

  // Asks the close query, then destroys the window unless refused.
  void close();
  // Destroys without asking.
  void destroy();

  // The user (or close()) wants to close: return false to keep the window.
  void on_close_query(std::function<bool()> handler);
  void on_destroyed(std::function<void()> handler);
  // Moved, resized, minimised or restored.
  void on_position_changed(std::function<void()> handler);
  // A key pressed anywhere in the window, before the unit with the focus sees
  // it. Keys carry their classic numbers: Esc 27, Return 13, Delete 46, F1 112
  // … F12 123, letters and digits their capital ASCII codes; other keys are
  // not reported.
  void on_key_down(std::function<void(int key)> handler);

  // Handles of the same window compare equal.
  bool operator==(const Window& other) const { return core_ == other.core_; }

 private:
  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::WindowCore> core_;
  friend class WindowAccess;
};

// The program's windows that are shown now (minimised ones too; not hidden or closed),
// the most recently loaded first.
std::vector<Window> visible_windows();

// One unit a window's code expects in its form.
struct UnitSpec {
  std::string name;
  UnitKind kind = UnitKind::Any;
};
// Problems of a form against what its code expects: one line per missing or
// mistyped unit ("<form>: <unit> missing" …); empty when all is well. The form
// is loaded hidden and destroyed again.
std::vector<std::string> check_form_units(std::string_view form, const std::vector<UnitSpec>& units);
// Names of the forms compiled in ("main_window", …), sorted.
std::vector<std::string> available_forms();

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

// Starts the window system on this thread (the window thread). Once per process;
// later calls do nothing. Program entries call it first.
void init_forms(int& argc, char** argv);
bool forms_ready();
// Closes the window system down (after the last run_event_loop); program
// entries call it before returning, so it goes before the statics it uses.
void shutdown_forms();

// Runs the message loop until the last window is closed or end_program; returns
// the exit code. The exit routine has run when it returns. When the end command
// came before the loop, returns at once.
int run_event_loop();

// The routine that runs when the program ends through the runtime (end command
// or the message loop ending); runs exactly once.
void set_exit_routine(std::function<void()> routine);

// The end command: ends the message loop, runs the exit routine (once) and ends
// the process with `code`. Works before the loop, inside it and from a worker
// (which then never returns). Under the test seam the process is not ended.
void end_program(int code = 0);

// Screen size and mouse position, in pixels.
int screen_width();
int screen_height();
Point cursor_position();
// False where the window system keeps windows where it wants them (Wayland):
// moving a window there does nothing, so nothing may rely on it.
bool can_place_windows();

}  // namespace rt
