// The window system's life: start, message loop, the end command and its exit
// routine, and the tray icon.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "runtime/events.h"
#include "runtime/exit_events.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_internal.h"
#include "runtime/forms_testing.h"
#include "runtime/guarded.h"
#include "runtime/process.h"
#include "runtime/program_log.h"
#include "runtime/qt_text.h"

namespace rt {
namespace {

QApplication* g_app = nullptr;  // window thread only
Guarded<std::function<void()>> g_exit_routine;
std::atomic<bool> g_exit_ran{false};
std::atomic<int> g_exit_runs{0};
std::atomic<bool> g_end_requested{false};
std::atomic<int> g_end_code{0};
std::atomic<bool> g_in_loop{false};
// The window system keeps refusing to run any loop of this thread once told to
// quit, until its own main loop runs again; a test that ended the program
// leaves that behind for the next one (window thread only).
bool g_loops_told_to_quit = false;

std::vector<std::function<void()>> g_before_shutdown;  // window thread only

Guarded<std::shared_ptr<detail::MenuCore>> g_last_popup;

void run_exit_routine_once() {
  if (g_exit_ran.exchange(true)) return;
  if (const std::function<void()> routine = g_exit_routine.get()) routine();
  ++g_exit_runs;
}

// Runs on the window thread (or before any window system exists).
void end_here(int code) {
  const bool first = !g_end_requested.exchange(true);
  if (first) g_end_code = code;
  run_exit_routine_once();
  if (testing::dialogs_scripted()) {
    if (QCoreApplication::instance()) {
      QCoreApplication::exit(code);  // leaves every loop of this thread
      g_loops_told_to_quit = true;
    }
    return;
  }
  // The process ends here, not through the event loop's return where the
  // log is otherwise closed: its last line says the end was asked for.
  end_program_log(g_end_code);
  std::fflush(nullptr);
  std::_Exit(g_end_code);
}

}  // namespace

void init_forms(int& argc, char** argv) {
  if (QCoreApplication::instance()) return;
  g_app = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  detail::start_window_queue();
  detail::install_window_thread_hooks();
  qAddPostRoutine([] { detail::mark_window_thread_gone(); });
  // Statics made before the windows (a file's job handle) end after this.
  end_window_events_at_exit();
}

void detail::before_forms_shutdown(std::function<void()> fn) { g_before_shutdown.push_back(std::move(fn)); }

void shutdown_forms() {
  if (!g_app) return;
  for (auto& fn : std::exchange(g_before_shutdown, {})) fn();
  detail::mark_window_thread_gone();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  detail::stop_window_queue();
  delete g_app;
  g_app = nullptr;
}

bool forms_ready() { return QCoreApplication::instance() != nullptr; }

int run_event_loop() {
  if (g_end_requested) {
    run_exit_routine_once();
    return g_end_code;
  }
  int code = 0;
  if (QCoreApplication::instance()) {
    g_in_loop = true;
    code = QCoreApplication::exec();
    g_in_loop = false;
  }
  if (g_end_requested) code = g_end_code;
  run_exit_routine_once();
  return code;
}

void set_exit_routine(std::function<void()> routine) { g_exit_routine.set(std::move(routine)); }

void end_program(int code) {
  if (QCoreApplication::instance() == nullptr || on_window_thread()) {
    end_here(code);
    return;
  }
  // From a worker: the window thread runs the exit routine and ends the process.
  detail::post([code] { end_here(code); });
  if (testing::dialogs_scripted()) return;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

namespace detail {
void note_popup(const std::shared_ptr<MenuCore>& menu) { g_last_popup.set(menu); }
std::shared_ptr<MenuCore> last_popup() { return g_last_popup.get(); }
}  // namespace detail

namespace testing {
void reset_end() {
  if (g_loops_told_to_quit && QCoreApplication::instance() && on_window_thread()) {
    // The main loop clears the refusal when it starts and again when it ends.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    g_loops_told_to_quit = false;
  }
  g_end_requested = false;
  g_end_code = 0;
  g_exit_ran = false;
  g_exit_runs = 0;
}
bool end_requested() { return g_end_requested; }
int end_code() { return g_end_code; }
int exit_routine_runs() { return g_exit_runs; }
void reset() {
  reset_dialogs();
  reset_end();
  reset_self_terminations();
  g_last_popup.set(nullptr);
}
}  // namespace testing

// ---- TrayIcon ----

struct TrayIcon::Core {
  QPointer<QSystemTrayIcon> icon;  // null where the desktop has no notification area
  std::string tip;                 // window thread only
  std::function<void(TrayEvent)> handler;
  bool removed = false;
};

class TrayAccess {
 public:
  static const std::shared_ptr<TrayIcon::Core>& core(const TrayIcon& t) { return t.core_; }
};

namespace {
QIcon default_icon() {
  QPixmap pm(48, 48);
  pm.fill(QColor(0x2e, 0x7d, 0x32));
  QPainter p(&pm);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(30);
  f.setBold(true);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("L"));
  return QIcon(pm);
}
}  // namespace

bool TrayIcon::available() {
  return detail::read([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, false);
}

TrayIcon TrayIcon::create(std::string_view tip, std::string_view png) {
  auto core = std::make_shared<Core>();
  core->tip = std::string(tip);
  QByteArray bytes(png.data(), static_cast<qsizetype>(png.size()));
  detail::run_blocking([&] {
    if (!QCoreApplication::instance() || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    QIcon icon;
    QPixmap pm;
    if (!bytes.isEmpty() && pm.loadFromData(bytes)) icon = QIcon(pm);
    if (icon.isNull()) icon = default_icon();
    auto* tray = new QSystemTrayIcon(icon, QCoreApplication::instance());
    tray->setToolTip(to_qstring(tip));
    std::weak_ptr<Core> weak = core;
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [weak](QSystemTrayIcon::ActivationReason reason) {
                       auto c = weak.lock();
                       if (!c || !c->handler) return;
                       auto handler = c->handler;
                       switch (reason) {
                         case QSystemTrayIcon::Trigger:
                           handler(TrayEvent::LeftClick);
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           handler(TrayEvent::LeftDoubleClick);
                           break;
                         case QSystemTrayIcon::Context:
                           handler(TrayEvent::RightClick);
                           break;
                         default:
                           break;
                       }
                     });
    tray->show();
    core->icon = tray;
  });
  return TrayIcon(core);
}

bool TrayIcon::valid() const {
  if (!core_) return false;
  return detail::read([&] { return !core_->removed; }, false);
}
void TrayIcon::set_tip(std::string_view tip) {
  if (!core_) return;
  detail::post([core = core_, t = std::string(tip)] {
    core->tip = t;
    if (core->icon) core->icon->setToolTip(to_qstring(t));
  });
}
std::string TrayIcon::tip() const {
  if (!core_) return {};
  return detail::read([&] { return core_->tip; }, std::string());
}
void TrayIcon::on_event(std::function<void(TrayEvent)> handler) {
  if (!core_) return;
  detail::post([core = core_, handler] { core->handler = handler; });
}
void TrayIcon::popup_menu(const Menu& menu) { menu.popup(); }
void TrayIcon::remove() {
  if (!core_) return;
  detail::post([core = core_] {
    core->removed = true;
    core->handler = nullptr;
    delete core->icon.data();
  });
}

namespace testing {
void tray_event(const TrayIcon& tray, TrayEvent event) {
  const auto& core = TrayAccess::core(tray);
  if (!core) return;
  detail::run_blocking([&] {
    if (core->removed || !core->handler) return;
    auto handler = core->handler;
    handler(event);
  });
}
Menu last_popup() { return MenuAccess::make(detail::last_popup()); }
}  // namespace testing

}  // namespace rt
