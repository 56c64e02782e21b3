// The user's actions played from tests: each emits what the real action would.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QValidator>
#include <QWheelEvent>

#include "runtime/forms_internal.h"
#include "runtime/forms_testing.h"
#include "runtime/qt_text.h"

namespace rt::testing {
namespace {

// Runs f on the window thread with the unit's widget cast to W, and returns after it has run. When
// the unit has no widget, or its widget is not a W, f is skipped and the call does nothing.
template <class W, class F>
void as_user(const Unit& unit, F f) {
  const auto& core = UnitAccess::core(unit);
  detail::run_blocking([&] {
    if (W* w = detail::widget_as<W>(core)) f(w);
  });
}

// Sends one left-button mouse event to the middle of the widget, so a 100x40 widget gets the point
// (50, 20). The held-buttons state is LeftButton for press and double-click but NoButton for
// release, since the button is up after it.
void send_mouse(QWidget* w, QEvent::Type type) {
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent event(type, local, w->mapToGlobal(local), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// Follows a slash-separated caption path one level per call: for "File/Open" the head is "File",
// and the search goes on into File's submenu with "Open". A head that matches but has no submenu
// is passed over, so a later action with the same caption can still match; no match gives null.
QAction* find_action(QMenu* menu, const QString& path) {
  const qsizetype slash = path.indexOf(QLatin1Char('/'));
  const QString head = slash < 0 ? path : path.left(slash);
  for (QAction* a : menu->actions()) {
    if (a->text() != head) continue;
    if (slash < 0) return a;
    if (a->menu()) return find_action(a->menu(), path.mid(slash + 1));
  }
  return nullptr;
}

}  // namespace

// A button gets click(), so its own signals fire, and a disabled button ignores it. Any other
// widget gets a press and a release at its middle.
void click(const Unit& unit) {
  as_user<QWidget>(unit, [](QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->isEnabled()) b->click();
      return;
    }
    send_mouse(w, QEvent::MouseButtonPress);
    send_mouse(w, QEvent::MouseButtonRelease);
  });
}

void turn_wheel(const Unit& unit, int notches) {
  as_user<QWidget>(unit, [notches](QWidget* w) {
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    // The angle delta is vertical at DefaultDeltasPerStep (120) per notch, so 2 notches send 240
    // and -1 sends -120; the pixel delta is empty.
    QWheelEvent event(local, w->mapToGlobal(local), QPoint(),
                      QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
  });
}

void double_click(const Label& unit) {
  as_user<QLabel>(unit, [](QLabel* l) { send_mouse(l, QEvent::MouseButtonDblClick); });
}

void type_text(const EditBox& box, std::string_view text) {
  as_user<QWidget>(box, [&](QWidget* w) {
    QString t = to_qstring(text);
    // Windows line breaks become single newlines before the text is checked or set.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      // Typing what the box's filter refuses leaves it as it was.
      int at = static_cast<int>(t.size());
      if (line->validator() && line->validator()->validate(t, at) == QValidator::Invalid) return;
      {
        // The guard spans only setText; textEdited, the signal a typing user makes, is emitted
        // after the guard has ended.
        detail::Programmatic guard;
        line->setText(t);
      }
      emit line->textEdited(t);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      // Multi-line boxes take the text with no filter check and no edited signal of their own.
      plain->setPlainText(t);
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      rich->setPlainText(t);
    }
  });
}

void choose(const Combo& combo, int index) {
  as_user<QComboBox>(combo, [index](QComboBox* c) {
    {
      detail::Programmatic guard;
      // As with typing, the index is set under the guard and activated, the signal of a user's
      // choice, is emitted outside it. The index is not range-checked here.
      c->setCurrentIndex(index);
    }
    emit c->activated(index);
  });
}

void choose_tab(const TabControl& tabs, int index) {
  as_user<QTabWidget>(tabs, [index](QTabWidget* t) { t->setCurrentIndex(index); });
}

void click_row(const ListView& list, int row, int column) {
  as_user<QTreeWidget>(list, [=](QTreeWidget* t) {
    // A row past the end gives no item, and nothing happens.
    QTreeWidgetItem* item = t->topLevelItem(row);
    if (!item) return;
    t->setCurrentItem(item, column);  // selects it as a click would
    emit t->itemClicked(item, column);
  });
}

void double_click_row(const ListView& list, int row, int column) {
  as_user<QTreeWidget>(list, [=](QTreeWidget* t) {
    QTreeWidgetItem* item = t->topLevelItem(row);
    if (!item) return;
    t->setCurrentItem(item, column);
    emit t->itemDoubleClicked(item, column);
  });
}

void click_column(const ListView& list, int column) {
  // Only the header's click signal is emitted, for any column number given.
  as_user<QTreeWidget>(list, [column](QTreeWidget* t) { emit t->header()->sectionClicked(column); });
}

void edit_cell(const Grid& grid, int row, int column, std::string_view text) {
  as_user<QTableWidget>(grid, [&](QTableWidget* g) {
    // Cells outside the grid are ignored. An empty cell first gets a new item, made under the
    // guard; setting its text then runs unguarded, as an edit.
    if (row < 0 || column < 0 || row >= g->rowCount() || column >= g->columnCount()) return;
    QTableWidgetItem* item = g->item(row, column);
    if (!item) {
      detail::Programmatic guard;
      item = new QTableWidgetItem();
      g->setItem(row, column, item);
    }
    item->setText(to_qstring(text));
  });
}

void right_click(const Unit& unit) {
  as_user<QWidget>(unit, [](QWidget* w) {
    // Only widgets with a custom context-menu policy get the request, at their middle in local
    // coordinates; others do nothing.
    if (w->contextMenuPolicy() == Qt::CustomContextMenu)
      emit w->customContextMenuRequested(w->rect().center());
  });
}

void press_key(const Window& window, int key) {
  const auto& core = WindowAccess::core(window);
  if (!core) return;
  // Classic key numbers map to Qt keys: 27 Escape, 13 Return, 46 Delete, and 112 to 123 the F
  // keys, so 115 gives F4. Other numbers pass through unchanged.
  int qt_key = key;
  if (key == 27) qt_key = Qt::Key_Escape;
  if (key == 13) qt_key = Qt::Key_Return;
  if (key == 46) qt_key = Qt::Key_Delete;
  if (key >= 112 && key <= 123) qt_key = Qt::Key_F1 + (key - 112);
  detail::run_blocking([&] {
    QWidget* top = core->widget.data();
    if (!top) return;
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the focused widget when it is inside this window, else to the window itself.
    QWidget* target = focus && focus->window() == top ? focus : top;
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // The press handler may have closed the window or moved focus, so both are read again before
    // the release.
    top = core->widget.data();
    if (!top) return;
    focus = QApplication::focusWidget();
    QKeyEvent release(QEvent::KeyRelease, qt_key, Qt::NoModifier);
    QCoreApplication::sendEvent(focus && focus->window() == top ? focus : top, &release);
  });
}

void click_tool_button(const ToolBar& bar, std::string_view caption) {
  as_user<QToolBar>(bar, [&](QToolBar* b) {
    for (QAction* a : b->actions())
      if (a->text() == to_qstring(caption) && a->isEnabled()) {
        a->trigger();
        return;
      }
  });
}

void choose_menu_item(const Menu& menu, std::string_view caption) {
  const auto& core = MenuAccess::core(menu);
  if (!core) return;
  detail::run_blocking([&] {
    // The item must be enabled and visible, as a user could not pick it otherwise.
    if (QMenu* m = core->menu.data())
      if (QAction* a = find_action(m, to_qstring(caption)); a && a->isEnabled() && a->isVisible())
        a->trigger();
  });
}

void click_link(const HtmlView& view, std::string_view url) {
  as_user<QTextBrowser>(view, [&](QTextBrowser* b) { emit b->anchorClicked(QUrl(to_qstring(url))); });
}

void fire(const Timer& timer) {
  const auto& core = TimerAccess::core(timer);
  if (!core) return;
  bool undeclared = false;
  std::string name;
  detail::run_blocking([&] {
    QTimer* t = core->timer.data();
    if (!t) return;
    // A single-shot timer is stopped first, so it does not fire again by itself.
    if (t->isSingleShot()) t->stop();
    if (*core->handler) {
      auto handler = *core->handler;
      handler();
    } else {
      // Only a flag and the name are kept here; the error is thrown after run_blocking returns, on
      // the test's thread.
      undeclared = true;
      name = from_qstring(t->objectName());
    }
  });
  // A timer without a handler is one the window's code never declared: the
  // test has the name wrong, and firing it would test nothing.
  if (undeclared)
    throw UnitError("timer \"" + name + "\" fired but the window's code never gave it a handler");
}

}  // namespace rt::testing
