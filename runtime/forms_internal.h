// Shared inner workings of runtime/forms*.cpp: the cores behind the handles
// and the carrying of calls to the window thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/forms.h"

class QMenu;

namespace rt::detail {

// Runs `fn` on the window thread: at once when already there (or when no
// window system exists), otherwise queued behind the earlier calls.
void post(std::function<void()> fn);
// Runs `fn` on the window thread and waits for it (pumping nothing: the caller
// is a worker, or it runs directly). False when the window thread went away
// before running it.
bool run_blocking(const std::function<void()>& fn);
// Runs `fn` when the window system is about to close down, before any of
// its objects go (parts that must tear down in their own order).
void before_forms_shutdown(std::function<void()> fn);
// Set when the window thread will run no more queued calls.
void mark_window_thread_gone();
// Lends post, run_blocking and the pump to runtime/events.
void install_window_thread_hooks();
// The window thread's end of the call queue: made when the window system
// starts, removed before it goes.
void start_window_queue();
void stop_window_queue();

template <class R, class F>
R read(F&& f, R fallback) {
  R result = fallback;
  run_blocking([&] { result = f(); });
  return result;
}

// True while code (not the user) changes a unit: handlers bound to signals
// that also fire on programmatic changes check it. Window thread only.
bool programmatic();
class Programmatic {
 public:
  Programmatic();
  ~Programmatic();
  Programmatic(const Programmatic&) = delete;
  Programmatic& operator=(const Programmatic&) = delete;
};

struct UnitCore {
  QPointer<QWidget> widget;
  std::string form;
  std::string name;
  UnitKind kind = UnitKind::Any;
};

struct TimerCore {
  QPointer<QTimer> timer;
  std::shared_ptr<std::function<void()>> handler = std::make_shared<std::function<void()>>();
};

struct MenuCore {
  QPointer<QMenu> menu;
};

struct WindowCore {
  QPointer<QWidget> widget;
  std::string form;
  bool closing = false;  // accepted close or destroy: gone as far as handles go
  bool force_close = false;
  std::function<bool()> close_query;
  std::function<void()> destroyed;
  std::function<void()> position_changed;
  std::function<void(int)> key_down;
  std::map<std::string, std::shared_ptr<TimerCore>> timers;
  std::map<std::string, std::shared_ptr<MenuCore>> menus;
  std::map<std::string, std::shared_ptr<MenuCore>> bar_menus;
  std::vector<std::function<void()>> job_stoppers;  // jobs the window started
};

// A destroyed copy lives on until the window thread's loop deletes it; its
// handles treat it as gone at once.
void mark_dropped(QWidget* widget);
inline bool dropped(const QWidget* widget) {
  return widget->testAttribute(Qt::WA_DontShowOnScreen) && widget->property("rt_dropped").toBool();
}

// The widget behind a unit handle cast to W, or null (wrong type, destroyed, empty).
template <class W>
W* widget_as(const std::shared_ptr<const UnitCore>& core) {
  if (!core) return nullptr;
  QWidget* w = core->widget.data();
  if (!w || dropped(w)) return nullptr;
  return qobject_cast<W*>(w);
}

// Acts on a unit's widget on the window thread (queued from workers).
template <class W, class F>
void act(const std::shared_ptr<const UnitCore>& core, F f) {
  if (!core) return;
  post([core, f] {
    if (W* w = widget_as<W>(core)) f(w);
  });
}
// Reads from a unit's widget on the window thread; `fallback` when it is gone.
template <class W, class R, class F>
R get(const std::shared_ptr<const UnitCore>& core, R fallback, F f) {
  if (!core) return fallback;
  return read(
      [&]() -> R {
        W* w = widget_as<W>(core);
        return w ? R(f(w)) : fallback;
      },
      fallback);
}

// Keeps one connection per (object, key): binding a handler again replaces it.
void rebind(QObject* object, const char* key, QMetaObject::Connection connection);

// The copy number of a copied unit's widget; 0 for the form's own units.
int copy_index(const QWidget* widget);
// Installs a handler on a widget, one per key. It is kept with the widget and
// installed again on each copy made of it, and on the copies it already has.
using Binder = std::function<void(QWidget*)>;
void bind_shared(QWidget* widget, const char* key, Binder binder);
// Gives a new copy its template's handlers and records it as a copy.
void share_bindings(QWidget* from, QWidget* copy);
// Every live copy of a template widget.
std::vector<QWidget*> copies_of(QWidget* widget);

template <class W>
void bind_unit(const std::shared_ptr<const UnitCore>& core, const char* key,
               std::function<void(W*)> install) {
  act<W>(core, [key, install](W* w) {
    bind_shared(w, key, [install](QWidget* x) {
      if (auto* t = qobject_cast<W*>(x)) install(t);
    });
  });
}

// The background picture of a panel, painted under its frame.
void paint_background(QWidget* widget);

// Does `widget` have the kind the code expects?
bool has_kind(QWidget* widget, UnitKind kind);

// Per-widget mouse handlers installed on demand (clicks on labels, left button
// down …); they get the widget's copy number.
struct MouseHandlers {
  std::function<void(int)> click;
  std::function<void(int)> double_click;
  std::function<void(int)> left_down;
};
MouseHandlers& mouse_handlers(QWidget* widget);
// Hands the wheel turned over `widget` or any widget inside it to `handler`
// (replacing an earlier one), following widgets added inside later.
void watch_wheel(QWidget* widget, std::function<void(int steps)> handler);

// Records a popped-up menu for the test seam.
void note_popup(const std::shared_ptr<MenuCore>& menu);
std::shared_ptr<MenuCore> last_popup();

// Colour 0x00BBGGRR as a Qt colour, and back.
QColor to_qcolor(std::uint32_t colour);
std::uint32_t from_qcolor(const QColor& colour);

}  // namespace rt::detail

namespace rt {
// Friends of the handle classes, giving runtime code the cores.
class UnitAccess {
 public:
  static const std::shared_ptr<const detail::UnitCore>& core(const Unit& u) { return u.core_; }
  template <class U>
  static U make(std::shared_ptr<const detail::UnitCore> core) {
    U u;
    static_cast<Unit&>(u).core_ = std::move(core);
    return u;
  }
};
class WindowAccess {
 public:
  static const std::shared_ptr<detail::WindowCore>& core(const Window& w) { return w.core_; }
  static Window make(std::shared_ptr<detail::WindowCore> core) { return Window(std::move(core)); }
};
class MenuAccess {
 public:
  static const std::shared_ptr<detail::MenuCore>& core(const Menu& m) { return m.core_; }
  static Menu make(std::shared_ptr<detail::MenuCore> core) { return Menu(std::move(core)); }
};
class TimerAccess {
 public:
  static const std::shared_ptr<const detail::TimerCore>& core(const Timer& t) { return t.core_; }
  static Timer make(std::shared_ptr<const detail::TimerCore> core) { return Timer(std::move(core)); }
};
// The widget of an owner window (null when none or destroyed); window thread only.
QWidget* owner_widget(const Window* owner);
}  // namespace rt

namespace rt::testing {
// Parts of testing::reset kept beside the state they clear.
void reset_dialogs();
// The script queued for the next modal window, or none.
std::function<void(Window&)> next_modal_script();
void reset_end();
}  // namespace rt::testing
