/*
 * Loads form files into top-level Qt windows and gives out Window handles that reach each widget
 * through a shared WindowCore, which keeps the form name, the widget pointer, the closing flags,
 * the handlers, timers, menus and job stoppers. Event filters turn Qt close, move, key, mouse and
 * wheel events into calls on handlers stored on that core or on the filter. Unit lookups find
 * named child widgets, including "name#n" copies, and check their class against a UnitKind. Widget
 * work goes through run_blocking, post or read. When a widget is destroyed, the jobs of it and of
 * every window it owns stop first, then its destroyed handler runs, and then its handlers are
 * dropped.
 */
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUiLoader>
#include <QWheelEvent>
#include <algorithm>

#include "runtime/forms_internal.h"
#include "runtime/forms_testing.h"
#include "runtime/qt_text.h"

namespace rt {
namespace detail {
namespace {

// Close query, destruction and position events of one window.
class WindowFilter : public QObject {
 public:
  // Parented to the widget, so Qt deletes the filter with it. The filter holds the core only
  // weakly, so it never keeps the core alive. KeyFilter finds the filter by its object name among
  // the window's direct children.
  WindowFilter(QWidget* widget, std::weak_ptr<WindowCore> core) : QObject(widget), core_(std::move(core)) {
    setObjectName(QStringLiteral("__rt_window"));
  }
  // Empty once every strong handle and the load registry have let the core go.
  std::shared_ptr<WindowCore> core() const { return core_.lock(); }

  // Acts only on events of the widget it belongs to, and returns true only to swallow a close the
  // query refused.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto core = core_.lock();
    if (!core || watched != parent()) return false;
    switch (event->type()) {
      case QEvent::Close: {
        // destroy sets force_close, so it skips the query. The handler is copied first so that it
        // stays alive even if it replaces core->close_query while it runs. A false answer ignores
        // the event and the window stays open.
        if (!core->force_close && core->close_query) {
          auto query = core->close_query;
          if (!query()) {
            event->ignore();
            return true;
          }
        }
        // Marked closing before Qt handles the close, so loaded() and visible_windows() already
        // leave the window out while the close and the deletion it triggers run.
        core->closing = true;
        return false;
      }
      // Each of these events calls position_changed, so a single drag or resize can call it many
      // times.
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
        if (core->position_changed) {
          auto handler = core->position_changed;
          handler();
        }
        return false;
      default:
        return false;
    }
  }

 private:
  std::weak_ptr<WindowCore> core_;
};

// The classic number of a key, 0 for keys the windows' code never asks about.
int classic_key(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

// Key presses reach the focused unit first and its window only when the unit
// ignores them, so windows hear their keys from one filter on the program:
// once per press, at its first receiver, before that unit acts on it.
class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The press is remembered only by its address. Clearing it on release keeps a later press that
    // happens to be created at the same address from being taken for the one already heard.
    if (event->type() == QEvent::KeyRelease) heard_ = nullptr;
    // An ignored press travels on to the parents as the same event: heard once.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || event == heard_) return false;
    heard_ = event;
    // window() is the top-level widget. Only windows made by load_window carry a WindowFilter, so
    // keys in any other window reach no handler.
    auto* filter = static_cast<QWidget*>(watched)->window()->findChild<WindowFilter*>(
        QStringLiteral("__rt_window"), Qt::FindDirectChildrenOnly);
    auto core = filter ? filter->core() : nullptr;
    const int key = classic_key(static_cast<QKeyEvent*>(event)->key());
    if (core && core->key_down && key != 0) {
      // The handler is copied so that it survives if it replaces core->key_down during the call.
      auto handler = core->key_down;
      handler(key);
    }
    // Always false, so the focused unit still receives and acts on the key.
    return false;
  }

 private:
  const QEvent* heard_ = nullptr;  // compared, never read
};

// One per unit, found again by its object name, with handlers filled in through mouse_handlers.
// Only the left button counts: a press calls left_down, a release calls click and a double click
// calls double_click.
class MouseFilter : public QObject {
 public:
  explicit MouseFilter(QWidget* widget) : QObject(widget) { setObjectName(QStringLiteral("__rt_mouse")); }
  MouseHandlers handlers;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A press a unit inside ignores travels on to its container: it belongs to
    // the inner unit, so a panel hears only presses on its own empty parts.
    if (mouse->button() != Qt::LeftButton ||
        static_cast<QWidget*>(watched)->childAt(mouse->position().toPoint()))
      return false;
    auto h = type == QEvent::MouseButtonPress     ? handlers.left_down
             : type == QEvent::MouseButtonRelease ? handlers.click
                                                  : handlers.double_click;
    // Reports the unit the filter belongs to, not the watched object, which for a scrolling unit
    // can be its viewport.
    if (h) h(copy_index(static_cast<QWidget*>(parent())));
    return false;
  }
};

// The wheel over a unit and everything inside it. Qt passes an ignored wheel
// event on to the parents only when the platform sent it, so the filter
// watches every widget of the subtree itself, and the ones added later.
class WheelFilter : public QObject {
 public:
  // Watches the root and every widget already inside it; later widgets are added through
  // ChildAdded.
  explicit WheelFilter(QWidget* root) : QObject(root) {
    setObjectName(QStringLiteral("__rt_wheel"));
    watch(root);
  }
  std::function<void(int)> handler;

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A widget added anywhere in a watched subtree gets the filter, together with any children it
    // already has.
    if (event->type() == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
      return false;
    }
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
    // Fine-grained wheels send parts of a notch; they add up to whole ones.
    rest_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
    const int notches = rest_ / QWheelEvent::DefaultDeltasPerStep;
    rest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0 && handler) {
      auto h = handler;
      // Notches are turned into lines. With a scroll-lines setting of 3, one notch up passes 3 and
      // one notch down passes -3.
      h(notches * QApplication::wheelScrollLines());
    }
    // Every wheel event in the subtree is swallowed, even one that gives no whole notch, so the
    // units inside never scroll on their own.
    return true;
  }

 private:
  void watch(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* inner : widget->findChildren<QWidget*>()) inner->installEventFilter(this);
  }
  // One running remainder shared by every widget the filter watches.
  int rest_ = 0;
};

// For example, "main" gives ":/forms/main.ui" in the Qt resources.
std::string form_path(std::string_view form) { return ":/forms/" + std::string(form) + ".ui"; }

void fail(const std::string& form, std::string_view unit, const std::string& why) {
  // Produces, for example: window "main", unit "ok": no such unit.
  throw UnitError("window \"" + form + "\", unit \"" + std::string(unit) + "\": " + why);
}

// Copy 0 looks up the plain name and a positive copy looks up "name#copy", so "ok" with copy 2
// looks up "ok#2". A negative copy finds nothing. A window whose widget is gone still gives a
// UnitCore, but one with no widget.
std::shared_ptr<const UnitCore> find_unit(const std::shared_ptr<WindowCore>& window, std::string_view name,
                                          UnitKind kind, int copy = 0) {
  // An empty handle throws, while a destroyed window does not.
  if (!window) throw UnitError("unit \"" + std::string(name) + "\" asked of an empty window handle");
  auto core = std::make_shared<UnitCore>();
  core->form = window->form;
  core->name = std::string(name);
  core->kind = kind;
  enum { kFound, kGone, kMissing, kWrongKind } state = kFound;
  std::string actual;
  // state, actual and core are read after run_blocking returns, so the code relies on the lambda
  // having finished by then.
  run_blocking([&] {
    QWidget* top = window->widget.data();
    if (!top) {
      state = kGone;
      return;
    }
    const QString wanted =
        copy > 0 ? to_qstring(name) + QLatin1Char('#') + QString::number(copy) : to_qstring(name);
    auto* w = copy < 0 ? nullptr : top->findChild<QWidget*>(wanted);
    // findChild never returns the widget it is called on, so the window itself is matched here,
    // and only by its plain name.
    if (!w && copy == 0 && top->objectName() == wanted) w = top;
    if (!w) {
      state = kMissing;
    } else if (!has_kind(w, kind)) {
      state = kWrongKind;
      actual = w->metaObject()->className();
    } else {
      core->widget = w;
    }
  });
  // A destroyed window gives a handle that does nothing, like the window's own handles.
  if (state == kMissing)
    fail(window->form, name, copy == 0 ? "no such unit" : "no copy " + std::to_string(copy));
  if (state == kWrongKind)
    fail(window->form, name, std::string("is a ") + actual + ", expected " + unit_kind_name(kind));
  return core;
}

}  // namespace

// qobject_cast also accepts subclasses. QTextBrowser derives from QTextEdit, so it is kept out of
// EditBox and counted as HtmlView instead. Label, PictureBox and Hyperlink all accept any QLabel,
// so this check cannot tell them apart.
bool has_kind(QWidget* w, UnitKind kind) {
  const QString cls = QString::fromLatin1(w->metaObject()->className());
  switch (kind) {
    case UnitKind::Any:
      return true;
    case UnitKind::Button:
      return qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w);
    case UnitKind::EditBox:
      return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
             (qobject_cast<QTextEdit*>(w) && !qobject_cast<QTextBrowser*>(w));
    case UnitKind::Label:
    case UnitKind::PictureBox:
    case UnitKind::Hyperlink:
      return qobject_cast<QLabel*>(w) != nullptr;
    case UnitKind::CheckBox:
      return qobject_cast<QCheckBox*>(w) != nullptr;
    case UnitKind::Radio:
      return qobject_cast<QRadioButton*>(w) != nullptr;
    case UnitKind::Combo:
      return qobject_cast<QComboBox*>(w) != nullptr;
    case UnitKind::Group:
      return qobject_cast<QGroupBox*>(w) != nullptr;
    case UnitKind::Panel:
      // Panel compares the exact class name, so subclasses such as QLabel (a QFrame) or QGroupBox
      // (a QWidget) are not panels.
      return cls == QLatin1String("QFrame") || cls == QLatin1String("QWidget");
    case UnitKind::ProgressBar:
      return qobject_cast<QProgressBar*>(w) != nullptr;
    case UnitKind::ScrollBar:
      return qobject_cast<QScrollBar*>(w) != nullptr;
    case UnitKind::TabControl:
      return qobject_cast<QTabWidget*>(w) != nullptr;
    case UnitKind::DatePicker:
      return qobject_cast<QDateTimeEdit*>(w) != nullptr;
    case UnitKind::ListView:
      return qobject_cast<QTreeWidget*>(w) != nullptr;
    case UnitKind::Grid:
      return qobject_cast<QTableWidget*>(w) != nullptr;
    case UnitKind::StatusBar:
      return qobject_cast<QStatusBar*>(w) != nullptr;
    case UnitKind::ToolBar:
      return qobject_cast<QToolBar*>(w) != nullptr;
    case UnitKind::HtmlView:
      return qobject_cast<QTextBrowser*>(w) != nullptr;
  }
  // Reached only by a value that names none of the enumerators.
  return false;
}

// Creates the filter the first time it is asked for and returns a reference to its handlers, which
// lives as long as the widget does. Later calls for the same widget find the same filter.
MouseHandlers& mouse_handlers(QWidget* widget) {
  auto* filter = widget->findChild<MouseFilter*>(QStringLiteral("__rt_mouse"), Qt::FindDirectChildrenOnly);
  if (!filter) {
    filter = new MouseFilter(widget);
    widget->installEventFilter(filter);
    // Mouse events of scrolling units go to their viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(filter);
  }
  return filter->handlers;
}

// A second call replaces the handler but keeps the filter and its remainder of part-notches.
void watch_wheel(QWidget* widget, std::function<void(int)> handler) {
  auto* filter = widget->findChild<WheelFilter*>(QStringLiteral("__rt_wheel"), Qt::FindDirectChildrenOnly);
  if (!filter) filter = new WheelFilter(widget);
  filter->handler = std::move(handler);
}

// The value is laid out as 0x00BBGGRR. For example, 0x0000FF gives pure red and 0xFF0000 gives
// pure blue, while the top byte is ignored. from_qcolor is the reverse and drops alpha.
QColor to_qcolor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
std::uint32_t from_qcolor(const QColor& c) {
  return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16);
}

}  // namespace detail

using detail::post;
using detail::read;
using detail::run_blocking;

// Used in the wrong-kind error messages. Label, PictureBox and Hyperlink share one check but keep
// distinct names.
const char* unit_kind_name(UnitKind kind) {
  switch (kind) {
    case UnitKind::Any:
      return "unit";
    case UnitKind::Button:
      return "button";
    case UnitKind::EditBox:
      return "edit box";
    case UnitKind::Label:
      return "label";
    case UnitKind::CheckBox:
      return "check box";
    case UnitKind::Radio:
      return "radio button";
    case UnitKind::Combo:
      return "combo box";
    case UnitKind::Group:
      return "group box";
    case UnitKind::PictureBox:
      return "picture box";
    case UnitKind::Panel:
      return "panel";
    case UnitKind::ProgressBar:
      return "progress bar";
    case UnitKind::ScrollBar:
      return "scroll bar";
    case UnitKind::TabControl:
      return "tab control";
    case UnitKind::DatePicker:
      return "date picker";
    case UnitKind::Hyperlink:
      return "hyperlink";
    case UnitKind::ListView:
      return "report list view";
    case UnitKind::Grid:
      return "grid";
    case UnitKind::StatusBar:
      return "status bar";
    case UnitKind::ToolBar:
      return "tool bar";
    case UnitKind::HtmlView:
      return "HTML view";
  }
  return "unit";
}

// Null for no owner, for an empty handle, or once the owner's widget is gone.
QWidget* owner_widget(const Window* owner) {
  if (!owner) return nullptr;
  const auto& core = WindowAccess::core(*owner);
  return core ? core->widget.data() : nullptr;
}

// Loads with default Options.
Window Window::load(std::string_view form, std::function<void(Window&)> on_created) {
  return load(form, std::move(on_created), Options{});
}

namespace detail {
namespace {
// Every window loaded, in load order (window thread only).
std::vector<std::weak_ptr<WindowCore>> g_loaded_windows;

// The jobs of the windows `owner` owns, at any depth, taken from them. A
// window's deletion deletes the windows it owns, and ending a job waits for it
// while pumping events: pumped inside that deletion, the posted deletions run
// within it and free widgets twice. The owner ends them first, while the
// windows it owns still stand.
std::vector<std::function<void()>> take_jobs_of_owned_windows(const QObject* owner) {
  // Walks up through parentWidget, which crosses from one window to its owner. If A owns B and B
  // owns C, destroying A collects the stoppers of both B and C. The stoppers are moved out and
  // cleared, so none of them runs twice.
  std::vector<std::function<void()>> stoppers;
  for (const std::weak_ptr<WindowCore>& weak : g_loaded_windows) {
    auto core = weak.lock();
    QWidget* w = core ? core->widget.data() : nullptr;
    if (!w || w == owner) continue;
    while (w && w != owner) w = w->parentWidget();  // across windows, unlike isAncestorOf
    if (!w) continue;
    for (auto& stop : core->job_stoppers) stoppers.push_back(std::move(stop));
    core->job_stoppers.clear();
  }
  return stoppers;
}

// Our forms hold only built-in widgets. The loader's constructor loads every
// designer plugin found under the library paths (the web view's and the quick
// widget's, with the browser engine and the scene graph behind them) before
// any call could clear its plugin paths, so it is made once with those paths
// empty and kept for every form.
QUiLoader& form_loader() {
  // QPointer turns null if the loader, parented to the application, is deleted, and the loader is
  // then rebuilt. The saved library paths are put back at once, so the rest of the program keeps
  // them.
  static QPointer<QUiLoader> loader;
  if (!loader) {
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    loader = new QUiLoader(QCoreApplication::instance());
    QCoreApplication::setLibraryPaths(paths);
  }
  return *loader;
}
}  // namespace

// With open_form set, as in tests, the form is read from the buffer it fills; otherwise it is read
// from the resource file. On a missing form the lambda only sets a flag, and the error is thrown
// after run_blocking returns.
Window load_window(std::string_view form, const std::function<bool(QIODevice&)>& open_form,
                   std::function<void(Window&)> on_created, Window::Options options) {
  auto core = std::make_shared<WindowCore>();
  core->form = std::string(form);
  bool missing = false;
  run_blocking([&] {
    QBuffer buffer;
    QFile file(to_qstring(form_path(form)));
    QIODevice* device = &file;
    if (open_form) {
      device = &buffer;
      if (!open_form(buffer)) device = nullptr;
    } else if (!file.open(QIODevice::ReadOnly)) {
      device = nullptr;
    }
    QWidget* widget = device ? form_loader().load(device, nullptr) : nullptr;
    if (!widget) {
      missing = true;
      return;
    }
    if (QWidget* owner = owner_widget(options.owner))
      widget->setParent(owner, widget->windowFlags() | Qt::Window);
    // Closing then deletes the widget, and the deletion fires the destroyed connection below.
    widget->setAttribute(Qt::WA_DeleteOnClose);
    core->widget = widget;
    // Dead entries are pruned on each load, so the registry does not grow with windows that are
    // gone.
    std::erase_if(g_loaded_windows, [](const std::weak_ptr<WindowCore>& w) { return w.expired(); });
    g_loaded_windows.push_back(core);
    widget->installEventFilter(new WindowFilter(widget, core));
    std::weak_ptr<WindowCore> weak = core;
    // The lambda holds only a weak core, so this connection does not keep the core alive.
    QObject::connect(widget, &QObject::destroyed, QCoreApplication::instance(), [weak, widget] {
      auto c = weak.lock();
      if (!c) return;
      c->closing = true;
      // The jobs go first, so the window's own last words see no worker.
      auto stoppers = take_jobs_of_owned_windows(widget);
      for (auto& stop : c->job_stoppers) stoppers.push_back(std::move(stop));
      c->job_stoppers.clear();
      for (auto& stop : stoppers) stop();
      if (c->destroyed) {
        auto handler = c->destroyed;
        handler();
      }
      // Handlers usually hold a handle to their own window; dropping them
      // breaks that cycle so the gone window's core (and whatever the handlers
      // captured) is freed once the last outside handle goes.
      c->close_query = nullptr;
      c->destroyed = nullptr;
      c->position_changed = nullptr;
      // The timers themselves stay alive until the window deletes them, but their handlers are
      // emptied, so a last timeout does nothing.
      for (auto& [name, timer] : c->timers) *timer->handler = nullptr;
    });
    Window window = WindowAccess::make(core);
    // Runs before the window is shown, so the handler can set up units and handlers first.
    if (on_created) on_created(window);
    if (!core->widget || core->closing) return;  // the creation handler closed it
    if (options.modal) {
      // A window with an owner blocks only its owner's chain, while one without an owner blocks
      // the whole application.
      widget->setWindowModality(options.owner ? Qt::WindowModal : Qt::ApplicationModal);
      widget->show();
      // A queued test script runs once the modal loop is going, and afterwards destroys the window
      // if it is still open, so the loop ends.
      if (auto act = testing::next_modal_script()) {
        QTimer::singleShot(0, widget, [core, act] {
          Window shown = WindowAccess::make(core);
          act(shown);
          if (core->widget && !core->closing) shown.destroy();
        });
      }
      // This nested loop returns only when the widget is destroyed, so a modal load returns a
      // handle whose loaded() is already false.
      QEventLoop loop;
      QObject::connect(widget, &QObject::destroyed, &loop, &QEventLoop::quit);
      loop.exec();
    } else if (options.visible) {
      widget->show();
    }
  });
  // Produces, for example: window "main", unit "": form not found or unreadable.
  if (missing) fail(core->form, "", "form not found or unreadable");
  return WindowAccess::make(core);
}
}  // namespace detail

Window Window::load(std::string_view form, std::function<void(Window&)> on_created, Options options) {
  return detail::load_window(form, {}, std::move(on_created), options);
}

namespace testing {
// Loads the window from XML text instead of the resource file; the form name is still used for
// messages and on the core.
Window load_form_text(std::string_view form, std::string_view ui_xml,
                      std::function<void(Window&)> on_created) {
  const QByteArray xml = to_qstring(ui_xml).toUtf8();  // program text to the file's UTF-8
  return detail::load_window(
      form,
      [xml](QIODevice& device) {
        // The device is the QBuffer that load_window passes to open_form.
        auto& buffer = static_cast<QBuffer&>(device);
        buffer.setData(xml);
        return buffer.open(QIODevice::ReadOnly);
      },
      std::move(on_created), Window::Options{});
}
}  // namespace testing

// Gives the newest window first by walking load order backwards, and skips closing ones. Returns
// an empty list when forms_ready() is false.
std::vector<Window> visible_windows() {
  std::vector<Window> windows;
  if (!forms_ready()) return windows;
  detail::run_blocking([&] {
    for (auto it = detail::g_loaded_windows.rbegin(); it != detail::g_loaded_windows.rend(); ++it) {
      auto core = it->lock();
      if (!core || core->closing) continue;
      const QWidget* widget = core->widget.data();
      if (widget && widget->isVisible()) windows.push_back(WindowAccess::make(core));
    }
  });
  return windows;
}

bool Window::loaded() const {
  if (!core_) return false;
  return read([&] { return core_->widget && !core_->closing; }, false);
}

// A static empty string, so the returned reference stays valid even for an empty handle.
const std::string& Window::form() const {
  static const std::string empty;
  return core_ ? core_->form : empty;
}

// Each use defines Window::method(name), which throws UnitError on a missing unit or a wrong kind.
// The copy variant also adds method(name, copy); kinds given only RT_UNIT_LOOKUP have no copy
// overload.
#define RT_UNIT_LOOKUP(Type, method, Kind)                                         \
  Type Window::method(std::string_view name) const {                               \
    return UnitAccess::make<Type>(detail::find_unit(core_, name, UnitKind::Kind)); \
  }
// Kinds a form may copy are also looked up by copy number.
#define RT_UNIT_AND_COPY_LOOKUP(Type, method, Kind)                                      \
  RT_UNIT_LOOKUP(Type, method, Kind)                                                     \
  Type Window::method(std::string_view name, int copy) const {                           \
    return UnitAccess::make<Type>(detail::find_unit(core_, name, UnitKind::Kind, copy)); \
  }
RT_UNIT_AND_COPY_LOOKUP(Button, button, Button)
RT_UNIT_AND_COPY_LOOKUP(EditBox, edit_box, EditBox)
RT_UNIT_AND_COPY_LOOKUP(Label, label, Label)
RT_UNIT_AND_COPY_LOOKUP(CheckBox, check_box, CheckBox)
RT_UNIT_AND_COPY_LOOKUP(Radio, radio, Radio)
RT_UNIT_LOOKUP(Combo, combo, Combo)
RT_UNIT_AND_COPY_LOOKUP(Group, group, Group)
RT_UNIT_AND_COPY_LOOKUP(PictureBox, picture_box, PictureBox)
RT_UNIT_AND_COPY_LOOKUP(Panel, panel, Panel)
RT_UNIT_AND_COPY_LOOKUP(ProgressBar, progress_bar, ProgressBar)
RT_UNIT_LOOKUP(ScrollBar, scroll_bar, ScrollBar)
RT_UNIT_LOOKUP(TabControl, tab_control, TabControl)
RT_UNIT_LOOKUP(DatePicker, date_picker, DatePicker)
RT_UNIT_AND_COPY_LOOKUP(Hyperlink, hyperlink, Hyperlink)
RT_UNIT_LOOKUP(ListView, list_view, ListView)
RT_UNIT_LOOKUP(Grid, grid, Grid)
RT_UNIT_LOOKUP(StatusBar, status_bar, StatusBar)
RT_UNIT_LOOKUP(ToolBar, tool_bar, ToolBar)
RT_UNIT_LOOKUP(HtmlView, html_view, HtmlView)
RT_UNIT_AND_COPY_LOOKUP(Unit, unit, Any)
#undef RT_UNIT_AND_COPY_LOOKUP
#undef RT_UNIT_LOOKUP

bool Window::has_unit(std::string_view name, UnitKind kind) const {
  // Never throws. Unlike find_unit it does not match the window widget itself and takes no copy
  // number.
  if (!core_) return false;
  return read(
      [&] {
        QWidget* top = core_->widget.data();
        if (!top) return false;
        auto* w = top->findChild<QWidget*>(to_qstring(name));
        return w != nullptr && detail::has_kind(w, kind);
      },
      false);
}

// Keeps one TimerCore per name on the window, so a second call with the same name returns the same
// timer and replaces its handler only when given a non-empty one. The QTimer is a child of the
// window and dies with it. A name first asked for after the widget is gone gives a TimerCore with
// no QTimer.
Timer Window::timer(std::string_view name, std::function<void()> handler) const {
  if (!core_) return Timer();
  std::shared_ptr<detail::TimerCore> result;
  run_blocking([&] {
    auto& slot = core_->timers[std::string(name)];
    if (!slot) {
      slot = std::make_shared<detail::TimerCore>();
      if (QWidget* top = core_->widget.data()) {
        auto* t = new QTimer(top);
        t->setObjectName(to_qstring(name));
        auto fn = slot->handler;
        // The lambda captures the shared handler slot, not the function, so later replacements and
        // the clearing on destruction both take effect.
        QObject::connect(t, &QTimer::timeout, t, [fn] {
          if (*fn) {
            auto copy = *fn;  // the handler may replace itself
            copy();
          }
        });
        slot->timer = t;
      }
    }
    if (handler) *slot->handler = std::move(handler);
    result = slot;
  });
  return TimerAccess::make(result);
}

Job Window::start_job(std::function<void()> work, JobOptions options) const {
  std::weak_ptr<detail::WindowCore> weak = core_;
  // The job sees its owner as gone once the window is closing or its widget has been deleted.
  Job job = JobAccess::start_owned(std::move(work), std::move(options), [weak] {
    auto core = weak.lock();
    return core && core->widget && !core->closing;
  });
  bool owned = false;
  if (core_) {
    run_blocking([&] {
      if (!core_->widget || core_->closing) return;
      // Registered so that destroying the window, or the window that owns it, stops the job.
      core_->job_stoppers.push_back(JobAccess::stopper(job));
      owned = true;
    });
  }
  if (!owned) job.request_stop();  // a gone window's job ends at once
  return job;
}

// Cached per name on the core, so repeated calls give the same QMenu, parented to the window.
Menu Window::popup_menu(std::string_view name) const {
  if (!core_) return Menu();
  std::shared_ptr<detail::MenuCore> result;
  run_blocking([&] {
    auto& slot = core_->menus[std::string(name)];
    if (!slot) {
      slot = std::make_shared<detail::MenuCore>();
      if (QWidget* top = core_->widget.data()) {
        slot->menu = new QMenu(top);
        slot->menu->setObjectName(to_qstring(name));
      }
    }
    result = slot;
  });
  return MenuAccess::make(result);
}

// Cached per caption. A QMainWindow gets a real entry in its menu bar; any other window gets a
// standalone QMenu.
Menu Window::menu_bar_menu(std::string_view caption) const {
  if (!core_) return Menu();
  std::shared_ptr<detail::MenuCore> result;
  run_blocking([&] {
    auto& slot = core_->bar_menus[std::string(caption)];
    if (!slot) {
      slot = std::make_shared<detail::MenuCore>();
      if (auto* main = qobject_cast<QMainWindow*>(core_->widget.data())) {
        slot->menu = main->menuBar()->addMenu(to_qstring(caption));
      } else if (QWidget* top = core_->widget.data()) {
        slot->menu = new QMenu(to_qstring(caption), top);  // no menu bar: reachable as a popup
      }
    }
    result = slot;
  });
  return MenuAccess::make(result);
}

namespace {
template <class F>
void on_top(const std::shared_ptr<detail::WindowCore>& core, F f) {
  if (!core) return;
  post([core, f] {
    if (QWidget* w = core->widget.data()) f(w);
  });
}
template <class R, class F>
R from_top(const std::shared_ptr<detail::WindowCore>& core, R fallback, F f) {
  if (!core) return fallback;
  return read(
      [&] {
        QWidget* w = core->widget.data();
        return w ? f(w) : fallback;
      },
      fallback);
}
}  // namespace

std::string Window::caption() const {
  return from_top(core_, std::string(), [](QWidget* w) { return from_qstring(w->windowTitle()); });
}
void Window::set_caption(std::string_view text) {
  on_top(core_, [t = to_qstring(text)](QWidget* w) { w->setWindowTitle(t); });
}
int Window::left() const {
  return from_top(core_, 0, [](QWidget* w) { return w->x(); });
}
int Window::top() const {
  return from_top(core_, 0, [](QWidget* w) { return w->y(); });
}
int Window::width() const {
  return from_top(core_, 0, [](QWidget* w) { return w->width(); });
}
int Window::height() const {
  return from_top(core_, 0, [](QWidget* w) { return w->height(); });
}
void Window::move(int left, int top) {
  on_top(core_, [=](QWidget* w) { w->move(left, top); });
}
void Window::resize(int width, int height) {
  on_top(core_, [=](QWidget* w) { w->resize(width, height); });
}
// On an available area at (0,0) of 1920x1040, with an 800x600 frame, the window moves to (560,
// 220). The frame size is used so that the title bar counts.
void Window::centre() {
  on_top(core_, [](QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = w->frameGeometry().size();
    w->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
  });
}
void Window::show() {
  on_top(core_, [](QWidget* w) { w->show(); });
}
void Window::hide() {
  on_top(core_, [](QWidget* w) { w->hide(); });
}
bool Window::visible() const {
  return from_top(core_, false, [](QWidget* w) { return w->isVisible(); });
}
void Window::set_enabled(bool on) {
  on_top(core_, [on](QWidget* w) { w->setEnabled(on); });
}
bool Window::enabled() const {
  return from_top(core_, false, [](QWidget* w) { return w->isEnabled(); });
}
void Window::minimise() {
  // ORs the flag, so a maximised state is kept for restore.
  on_top(core_, [](QWidget* w) { w->setWindowState(w->windowState() | Qt::WindowMinimized); });
}
void Window::restore() {
  on_top(core_, [](QWidget* w) {
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
  });
}
bool Window::minimised() const {
  return from_top(core_, false, [](QWidget* w) { return (w->windowState() & Qt::WindowMinimized) != 0; });
}
void Window::bring_to_front() {
  on_top(core_, [](QWidget* w) {
    w->raise();
    w->activateWindow();
  });
}
void Window::set_always_on_top(bool on) {
  on_top(core_, [on](QWidget* w) {
    // Skipped when the flag already matches on a created window, because changing flags hides it
    // and would make it flicker. Before creation the flag is always set.
    if (w->testAttribute(Qt::WA_WState_Created) && ((w->windowFlags() & Qt::WindowStaysOnTopHint) != 0) == on)
      return;
    const bool shown = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) w->show();  // changing the flags hides a window
  });
}
bool Window::always_on_top() const {
  return from_top(core_, false,
                  [](QWidget* w) { return (w->windowFlags() & Qt::WindowStaysOnTopHint) != 0; });
}
void Window::set_opacity(int alpha) {
  // Alpha 0 to 255 maps to an opacity of 0 to 1. 128 gives about 0.502, 300 clamps to 1.0 and -5
  // clamps to 0, which makes the window fully transparent.
  on_top(core_, [alpha](QWidget* w) { w->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0); });
}

void Window::close() {
  // Goes through WindowFilter, so close_query can refuse.
  on_top(core_, [](QWidget* w) { w->close(); });
}
// Sets force_close so the close query is skipped, and sets closing before close() so the window
// already counts as gone. WA_DeleteOnClose then deletes the widget.
void Window::destroy() {
  if (!core_) return;
  post([core = core_] {
    QWidget* w = core->widget.data();
    if (!w) return;
    core->force_close = true;
    core->closing = true;
    w->close();
  });
}

void Window::on_close_query(std::function<bool()> handler) {
  // Posted like the widget calls, so it keeps its order relative to them. Each call replaces the
  // earlier handler.
  if (core_) post([core = core_, handler] { core->close_query = handler; });
}
void Window::on_destroyed(std::function<void()> handler) {
  if (core_) post([core = core_, handler] { core->destroyed = handler; });
}
void Window::on_position_changed(std::function<void()> handler) {
  if (core_) post([core = core_, handler] { core->position_changed = handler; });
}

void Window::on_key_down(std::function<void(int)> handler) {
  if (!core_) return;
  post([core = core_, handler] {
    // One KeyFilter for the whole program, installed on the application the first time any window
    // asks for keys. It is rebuilt only if it was deleted and an application exists.
    static QPointer<detail::KeyFilter> filter;
    if (!filter && QCoreApplication::instance()) {
      filter = new detail::KeyFilter;
      filter->setParent(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(filter);
    }
    core->key_down = handler;
  });
}

// Loads the form with both option flags off and no owner, then checks each spec: a missing name
// gives "main: ok missing", and a present name of the wrong kind gives "main: ok is not a button".
// A missing form gives one problem and stops there.
std::vector<std::string> check_form_units(std::string_view form, const std::vector<UnitSpec>& units) {
  std::vector<std::string> problems;
  Window window;
  try {
    window = Window::load(form, {}, Window::Options{false, false, nullptr});
  } catch (const UnitError&) {
    problems.push_back(std::string(form) + ": form not found");
    return problems;
  }
  for (const auto& spec : units) {
    if (window.has_unit(spec.name, UnitKind::Any)) {
      if (!window.has_unit(spec.name, spec.kind))
        problems.push_back(std::string(form) + ": " + spec.name + " is not a " + unit_kind_name(spec.kind));
    } else {
      problems.push_back(std::string(form) + ": " + spec.name + " missing");
    }
  }
  // destroy posts the close, so the window may still exist briefly after this returns.
  window.destroy();
  return problems;
}

std::vector<std::string> available_forms() {
  std::vector<std::string> forms;
  const QStringList names = QDir(QStringLiteral(":/forms")).entryList({QStringLiteral("*.ui")}, QDir::Files);
  // chopped(3) drops ".ui", so "about.ui" gives "about". The names are sorted by byte order.
  for (const QString& n : names) forms.push_back(from_qstring(n.chopped(3)));
  std::sort(forms.begin(), forms.end());
  return forms;
}

int screen_width() {
  // Uses the primary screen's full geometry, taskbars included, and gives 0 when there is no
  // screen.
  return read(
      [] {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->geometry().width() : 0;
      },
      0);
}
int screen_height() {
  return read(
      [] {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->geometry().height() : 0;
      },
      0);
}
bool can_place_windows() {
  // Wayland clients cannot place their own windows, so move and centre may have no effect there.
  // Also false when the read falls back.
  return read([] { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }, false);
}

Point cursor_position() {
  return read(
      [] {
        const QPoint p = QCursor::pos();
        return Point{p.x(), p.y()};
      },
      Point{});
}

}  // namespace rt
