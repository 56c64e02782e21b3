// Grids, status and tool bars, HTML views, menus and timers.
#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <algorithm>
#include <memory>

#include "runtime/forms_internal.h"
#include "runtime/qt_text.h"

namespace rt {

using detail::act;
using detail::get;
using detail::Programmatic;
using detail::rebind;

// ---- Grid ----

namespace {
// Returns the item at (row, column), or null when either index falls outside the current grid
// size. With create set, an empty in-range cell gets a new item handed to the table with setItem,
// so text or flags can then be stored. Example: in a 3x2 grid, (3,0) gives null even with create,
// while an unset (2,1) gets a fresh item.
QTableWidgetItem* grid_item(QTableWidget* g, int row, int column, bool create) {
  // The bounds check comes first, so create never adds items outside the table.
  if (row < 0 || column < 0 || row >= g->rowCount() || column >= g->columnCount()) return nullptr;
  QTableWidgetItem* item = g->item(row, column);
  if (!item && create) {
    item = new QTableWidgetItem();
    g->setItem(row, column, item);
  }
  return item;
}
}  // namespace

int Grid::row_count() const {
  return get<QTableWidget>(core_, 0, [](QTableWidget* g) { return g->rowCount(); });
}
void Grid::set_row_count(int rows) {
  act<QTableWidget>(core_, [rows](QTableWidget* g) {
    // The guard is in scope while the row count changes; on_cell_edited's handler checks
    // detail::programmatic() and skips itemChanged signals while it is set, so changes made by
    // code never reach that handler.
    Programmatic guard;
    // Negative counts are clamped, so set_row_count(-5) empties the grid instead of failing.
    g->setRowCount(std::max(0, rows));
  });
}
int Grid::column_count() const {
  return get<QTableWidget>(core_, 0, [](QTableWidget* g) { return g->columnCount(); });
}
void Grid::set_column_count(int columns) {
  act<QTableWidget>(core_, [columns](QTableWidget* g) {
    Programmatic guard;
    // Negative counts are clamped to 0, which removes every column.
    g->setColumnCount(std::max(0, columns));
  });
}
void Grid::set_column_titles(const std::vector<std::string>& titles) {
  QStringList list;
  for (const auto& s : titles) list << to_qstring(s);
  act<QTableWidget>(core_, [list](QTableWidget* g) {
    Programmatic guard;
    // The column count follows the number of titles, so three titles leave exactly three columns
    // even if there were more before; an empty list removes all columns.
    g->setColumnCount(static_cast<int>(list.size()));
    g->setHorizontalHeaderLabels(list);
  });
}
std::string Grid::column_title(int column) const {
  return get<QTableWidget>(core_, std::string(), [column](QTableWidget* g) {
    // A column without a header item, or one out of range, reads as an empty string.
    QTableWidgetItem* h = g->horizontalHeaderItem(column);
    return h ? from_qstring(h->text()) : std::string();
  });
}
void Grid::insert_row(int index) {
  act<QTableWidget>(core_, [index](QTableWidget* g) {
    Programmatic guard;
    // An index out of range appends: with 4 rows, insert_row(-1) and insert_row(9) both insert at
    // 4, and so does insert_row(4).
    g->insertRow(index < 0 || index > g->rowCount() ? g->rowCount() : index);
  });
}
void Grid::delete_row(int row) {
  act<QTableWidget>(core_, [row](QTableWidget* g) {
    Programmatic guard;
    // Rows out of range are ignored without error.
    if (row >= 0 && row < g->rowCount()) g->removeRow(row);
  });
}
void Grid::clear() {
  act<QTableWidget>(core_, [](QTableWidget* g) {
    Programmatic guard;
    // Only rows are dropped; columns and their titles stay.
    g->setRowCount(0);
  });
}
std::string Grid::cell(int row, int column) const {
  return get<QTableWidget>(core_, std::string(), [=](QTableWidget* g) {
    // create is false, so reading never adds items; unset or out-of-range cells read as empty.
    QTableWidgetItem* item = grid_item(g, row, column, false);
    return item ? from_qstring(item->text()) : std::string();
  });
}
void Grid::set_cell(int row, int column, std::string_view text) {
  act<QTableWidget>(core_, [=, s = to_qstring(text)](QTableWidget* g) {
    Programmatic guard;
    if (QTableWidgetItem* item = grid_item(g, row, column, true)) item->setText(s);
  });
}
void Grid::set_cell_read_only(int row, int column, bool on) {
  act<QTableWidget>(core_, [=](QTableWidget* g) {
    Programmatic guard;
    // Only the editable flag is toggled and other flags are kept; an unset in-range cell gets an
    // empty item to carry the flag.
    if (QTableWidgetItem* item = grid_item(g, row, column, true))
      item->setFlags(on ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable);
  });
}
int Grid::current_row() const {
  return get<QTableWidget>(core_, -1, [](QTableWidget* g) { return g->currentRow(); });
}
int Grid::current_column() const {
  return get<QTableWidget>(core_, -1, [](QTableWidget* g) { return g->currentColumn(); });
}
void Grid::set_current(int row, int column) {
  act<QTableWidget>(core_, [=](QTableWidget* g) {
    Programmatic guard;
    g->setCurrentCell(row, column);
  });
}
std::vector<int> Grid::selected_rows() const {
  return get<QTableWidget>(core_, std::vector<int>(), [](QTableWidget* g) {
    std::vector<int> rows;
    // selectedRows lists only rows whose columns are all selected; when none are, the rows of
    // individually selected items are used instead. Sorting and unique then give each row once in
    // ascending order, e.g. items (2,0), (0,1), (2,1) give [0, 2].
    for (const QModelIndex& i : g->selectionModel()->selectedRows()) rows.push_back(i.row());
    if (rows.empty())
      for (QTableWidgetItem* item : g->selectedItems()) rows.push_back(item->row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
  });
}
void Grid::on_cell_edited(std::function<void(int, int)> handler) {
  act<QTableWidget>(core_, [handler](QTableWidget* g) {
    // itemChanged also fires for text that set_cell writes, so the programmatic check keeps only
    // user edits; a null handler is tolerated.
    rebind(g, "edited", QObject::connect(g, &QTableWidget::itemChanged, g, [handler](QTableWidgetItem* item) {
             if (!detail::programmatic() && handler) handler(item->row(), item->column());
           }));
  });
}
void Grid::on_cell_clicked(std::function<void(int, int)> handler) {
  act<QTableWidget>(core_, [handler](QTableWidget* g) {
    // Unlike edits, clicks have no programmatic filter; the handler gets the row and column of the
    // clicked cell.
    rebind(g, "clicked", QObject::connect(g, &QTableWidget::cellClicked, g, [handler](int r, int c) {
             if (handler) handler(r, c);
           }));
  });
}

// ---- StatusBar ----

namespace {
// Parts are the bar's direct child labels tagged with the rt_part property, ordered by that number
// rather than by child order; other labels on the bar are left out.
QList<QLabel*> parts_of(QStatusBar* bar) {
  QList<QLabel*> parts;
  for (QLabel* l : bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (l->property("rt_part").isValid()) parts << l;
  std::sort(parts.begin(), parts.end(), [](QLabel* a, QLabel* b) {
    return a->property("rt_part").toInt() < b->property("rt_part").toInt();
  });
  return parts;
}
QLabel* add_part(QStatusBar* bar, int index, int width) {
  auto* label = new QLabel(bar);
  label->setProperty("rt_part", index);
  if (width > 0) label->setMinimumWidth(width);
  // A positive width gives a fixed minimum and stretch 0; zero or less gives stretch 1, so such
  // parts share the space left. Example: widths {100, 0, 80} give a 100-wide part, a stretching
  // part, and an 80-wide part.
  bar->addWidget(label, width > 0 ? 0 : 1);
  return label;
}
}  // namespace

void StatusBar::set_parts(const std::vector<int>& widths) {
  act<QStatusBar>(core_, [widths](QStatusBar* bar) {
    // The old parts are deleted first, so indices restart at 0 and parts_of never mixes old and
    // new tags.
    for (QLabel* l : parts_of(bar)) delete l;
    for (std::size_t i = 0; i < widths.size(); ++i) add_part(bar, static_cast<int>(i), widths[i]);
  });
}
int StatusBar::part_count() const {
  return get<QStatusBar>(core_, 0, [](QStatusBar* bar) { return static_cast<int>(parts_of(bar).size()); });
}
std::string StatusBar::part_text(int part) const {
  return get<QStatusBar>(core_, std::string(), [part](QStatusBar* bar) {
    const auto parts = parts_of(bar);
    // A part out of range reads as an empty string.
    return part >= 0 && part < parts.size() ? from_qstring(parts[part]->text()) : std::string();
  });
}
void StatusBar::set_part_text(int part, std::string_view text) {
  act<QStatusBar>(core_, [part, t = to_qstring(text)](QStatusBar* bar) {
    // Negative parts are ignored; writing past the end grows the bar, so with 1 part,
    // set_part_text(3, ...) adds parts 1 to 3 at width 120 each and then sets part 3.
    if (part < 0) return;
    auto parts = parts_of(bar);
    while (parts.size() <= part) parts << add_part(bar, static_cast<int>(parts.size()), 120);
    parts[part]->setText(t);
  });
}

// ---- ToolBar ----

namespace {
// Returns the first action whose text equals caption exactly; with duplicate captions only the
// first can be reached.
QAction* tool_action(QToolBar* bar, const QString& caption) {
  for (QAction* a : bar->actions())
    if (a->text() == caption) return a;
  return nullptr;
}
}  // namespace

void ToolBar::add_button(std::string_view caption) {
  // Buttons get no handler of their own; their clicks reach on_button_clicked through the bar's
  // actionTriggered signal.
  act<QToolBar>(core_, [c = to_qstring(caption)](QToolBar* bar) { bar->addAction(c); });
}
std::vector<std::string> ToolBar::captions() const {
  return get<QToolBar>(core_, std::vector<std::string>(), [](QToolBar* bar) {
    std::vector<std::string> out;
    for (QAction* a : bar->actions())
      if (!a->isSeparator()) out.push_back(from_qstring(a->text()));
    return out;
  });
}
void ToolBar::set_button_enabled(std::string_view caption, bool on) {
  act<QToolBar>(core_, [c = to_qstring(caption), on](QToolBar* bar) {
    if (QAction* a = tool_action(bar, c)) a->setEnabled(on);
  });
}
void ToolBar::on_button_clicked(std::function<void(const std::string&)> handler) {
  act<QToolBar>(core_, [handler](QToolBar* bar) {
    // The handler gets only the caption, so buttons that share a caption cannot be told apart.
    rebind(bar, "clicked", QObject::connect(bar, &QToolBar::actionTriggered, bar, [handler](QAction* a) {
             if (handler) handler(from_qstring(a->text()));
           }));
  });
}

// ---- HtmlView ----

void HtmlView::set_html(std::string_view html) {
  act<QTextBrowser>(core_, [h = to_qstring(html)](QTextBrowser* b) { b->setHtml(h); });
}
std::string HtmlView::html() const {
  // toHtml builds a full document from the browser's content, so this is not the exact string
  // given to set_html.
  return get<QTextBrowser>(core_, std::string(), [](QTextBrowser* b) { return from_qstring(b->toHtml()); });
}
void HtmlView::set_plain_text(std::string_view text) {
  act<QTextBrowser>(core_, [t = to_qstring(text)](QTextBrowser* b) { b->setPlainText(t); });
}
void HtmlView::on_link_clicked(std::function<void(const std::string&)> handler) {
  act<QTextBrowser>(core_, [handler](QTextBrowser* b) {
    // With both link options off, the browser does not navigate on a click, so the content stays
    // and the URL only reaches the handler.
    b->setOpenLinks(false);
    b->setOpenExternalLinks(false);
    rebind(b, "link", QObject::connect(b, &QTextBrowser::anchorClicked, b, [handler](const QUrl& url) {
             if (handler) handler(from_qstring(url.toString()));
           }));
  });
}

// ---- Menu ----

namespace {
template <class F>
void on_menu(const std::shared_ptr<detail::MenuCore>& core, F f) {
  // A null core is ignored; the menu pointer is checked inside the posted task because the menu
  // may be gone by the time it runs.
  if (!core) return;
  detail::post([core, f] {
    if (QMenu* m = core->menu.data()) f(m);
  });
}
QAction* menu_action(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (a->text() == caption) return a;
  return nullptr;
}
}  // namespace

bool Menu::valid() const {
  if (!core_) return false;
  return detail::read([&] { return !core_->menu.isNull(); }, false);
}
void Menu::add_item(std::string_view caption, std::function<void()> handler) {
  on_menu(core_, [c = to_qstring(caption), handler](QMenu* m) {
    QAction* a = m->addAction(c);
    // The action is the connection's context, so the connection ends when the action is deleted,
    // e.g. by clear. A repeated caption adds another action.
    QObject::connect(a, &QAction::triggered, a, [handler] {
      if (handler) handler();
    });
  });
}
Menu Menu::add_submenu(std::string_view caption) {
  auto sub = std::make_shared<detail::MenuCore>();
  // The new core is returned at once, but its menu is set only when the posted task runs; if the
  // parent menu is gone by then it stays empty, and the submenu's posted calls do nothing.
  on_menu(core_, [c = to_qstring(caption), sub](QMenu* m) { sub->menu = m->addMenu(c); });
  return Menu(sub);
}
void Menu::add_separator() {
  on_menu(core_, [](QMenu* m) { m->addSeparator(); });
}
void Menu::set_item_enabled(std::string_view caption, bool on) {
  on_menu(core_, [c = to_qstring(caption), on](QMenu* m) {
    if (QAction* a = menu_action(m, c)) a->setEnabled(on);
  });
}
void Menu::set_item_checked(std::string_view caption, bool on) {
  on_menu(core_, [c = to_qstring(caption), on](QMenu* m) {
    if (QAction* a = menu_action(m, c)) {
      // Made checkable first, because setChecked has no effect on an action that is not checkable.
      a->setCheckable(true);
      a->setChecked(on);
    }
  });
}
void Menu::set_item_visible(std::string_view caption, bool on) {
  on_menu(core_, [c = to_qstring(caption), on](QMenu* m) {
    if (QAction* a = menu_action(m, c)) a->setVisible(on);
  });
}
bool Menu::item_visible(std::string_view caption) const {
  if (!core_) return false;
  const QString c = to_qstring(caption);
  return detail::read(
      [&] {
        QMenu* m = core_->menu.data();
        // A missing menu or caption reads as not visible.
        QAction* a = m ? menu_action(m, c) : nullptr;
        return a != nullptr && a->isVisible();
      },
      false);
}
std::vector<std::string> Menu::captions() const {
  if (!core_) return {};
  return detail::read(
      [&] {
        std::vector<std::string> out;
        if (QMenu* m = core_->menu.data())
          for (QAction* a : m->actions())
            out.push_back(a->isSeparator() ? std::string() : from_qstring(a->text()));
        return out;
      },
      std::vector<std::string>());
}
void Menu::clear() {
  on_menu(core_, [](QMenu* m) { m->clear(); });
}
void Menu::popup() const {
  if (!core_) return;
  detail::post([core = core_] {
    if (QMenu* m = core->menu.data()) {
      detail::note_popup(core);
      // The cursor position is read when the posted task runs, not when popup() was called.
      m->popup(QCursor::pos());
    }
  });
}
void Menu::popup(Point at) const {
  if (!core_) return;
  detail::post([core = core_, at] {
    if (QMenu* m = core->menu.data()) {
      detail::note_popup(core);
      // at is passed to QMenu::popup, which takes it as a global screen position.
      m->popup(QPoint(at.x, at.y));
    }
  });
}

// ---- Timer ----

namespace {
template <class F>
void on_timer(const std::shared_ptr<const detail::TimerCore>& core, F f) {
  if (!core) return;
  detail::post([core, f] {
    if (QTimer* t = core->timer.data()) f(t);
  });
}
}  // namespace

bool Timer::valid() const {
  if (!core_) return false;
  return detail::read([&] { return !core_->timer.isNull(); }, false);
}
void Timer::set_interval(int milliseconds) {
  on_timer(core_, [milliseconds](QTimer* t) {
    // Zero or a negative interval stops the timer instead of starting it.
    if (milliseconds <= 0) {
      t->stop();
      return;
    }
    // set_interval repeats until stopped; start_once below differs only in setting single-shot.
    t->setSingleShot(false);
    t->start(milliseconds);
  });
}
void Timer::start_once(int milliseconds) {
  on_timer(core_, [milliseconds](QTimer* t) {
    if (milliseconds <= 0) {
      t->stop();
      return;
    }
    t->setSingleShot(true);
    t->start(milliseconds);
  });
}
void Timer::stop() {
  on_timer(core_, [](QTimer* t) { t->stop(); });
}
int Timer::interval() const {
  if (!core_) return 0;
  return detail::read(
      [&] {
        QTimer* t = core_->timer.data();
        // An inactive timer reports 0 whatever interval is set, so after stop() or after a single
        // shot fires, interval() is 0.
        return t && t->isActive() ? t->interval() : 0;
      },
      0);
}
// True only when interval() is positive, which here means the timer exists and is running.
bool Timer::active() const { return interval() > 0; }

}  // namespace rt
