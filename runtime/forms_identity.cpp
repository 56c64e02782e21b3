#include "runtime/forms_identity.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <cstdio>
#include <string_view>

#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/qt_text.h"
#include "runtime/text.h"

namespace rt {
namespace {

int g_signal_pipe[2] = {-1, -1};

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void set_termination_signals_held(bool held) {
  sigset_t termination;
  ::sigemptyset(&termination);
  for (const int signal : kTerminationSignals) ::sigaddset(&termination, signal);
  ::pthread_sigmask(held ? SIG_BLOCK : SIG_UNBLOCK, &termination, nullptr);
}

void on_termination_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

void print(const std::string& program_text) {
  const std::string text = gb_to_utf8(program_text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Qt's window options, which the window system takes off the command line
// itself ("-platform offscreen", "--style=fusion"): true when `arg` is one,
// with `takes_value` when the next argument is its value.
bool window_system_option(std::string_view arg, bool& takes_value) {
  static constexpr std::string_view with_value[] = {
      "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
      "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
      "style",       "stylesheet",         "qmljsdebugger"};
  static constexpr std::string_view plain[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  takes_value = false;
  for (const std::string_view known : with_value) {
    if (name == known) {
      takes_value = equals == std::string_view::npos;
      return true;
    }
  }
  for (const std::string_view known : plain)
    if (name == known && equals == std::string_view::npos) return true;
  return false;
}

void print_error(const std::string& program_text) {
  const std::string text = gb_to_utf8(program_text);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int answer_program_options(int argc, char** argv, const ProgramIdentity& identity) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print(identity.help);
      return 0;
    }
    if (arg == "--version") {
      print(identity.name + " " + identity.version);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // What follows these is no option of ours: the end of the options, and
    // the browser engine's own switches.
    if (arg == "--" || arg == "--webEngineArgs") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    bool takes_value = false;
    if (window_system_option(arg, takes_value)) {
      i += takes_value ? 1 : 0;
      continue;
    }
    print_error(identity.name + "：未知的选项“" + from_native_path(std::string(arg)) + "”\n请用“" +
                identity.name + " --help”查看可用的选项。\n");
    return 2;
  }
  return -1;
}

bool load_qt_chinese_texts() {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  auto* translator = new QTranslator(app);
  // "qt" gathers the catalogues of every Qt module: qtbase, qtwebengine …
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void apply_program_identity(const ProgramIdentity& identity) {
  if (!QCoreApplication::instance()) return;
  const QString name = to_qstring(identity.name);
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(to_qstring(identity.version));
  QGuiApplication::setDesktopFileName(name);
  // The installed theme icon where there is one, else the compiled-in picture.
  QApplication::setWindowIcon(
      QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".png"))));
  load_qt_chinese_texts();
}

void hold_termination_signals() { set_termination_signals_held(true); }

void end_on_termination_signals() {
  // Whatever happens here, a signal held since the start is let go: one
  // that came meanwhile is acted on now, by the handler or as by default.
  struct Release {
    ~Release() { set_termination_signals_held(false); }
  } release;
  if (!QCoreApplication::instance() || g_signal_pipe[0] >= 0) return;
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
    char byte;
    while (::read(g_signal_pipe[0], &byte, 1) > 0) {
    }
    notifier->setEnabled(false);
    end_program(0);
  });
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kTerminationSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace rt
