#include "runtime/browser.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "runtime/browser_engine.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_internal.h"
#include "runtime/http.h"
#include "runtime/program_log.h"
#include "runtime/text.h"

// Qt's own modules set the shared context through these.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace rt {
namespace {

constexpr int kCommandLine = 1;
// Window handles are the browser ids moved out of the range of small numbers,
// so a stray integer is not taken for a browser.
constexpr std::int64_t kHandleBase = 0x10000;
constexpr const char* kModuleName = "liblarkspan_browser.so";

struct Stub {
  detail::BrowserEngineApi api;
  bool loaded = false;
  bool started = false;
};

Stub& stub() {
  static Stub s;
  return s;
}

// The engine module (a native path), found from the program's own folder the
// same way in the build tree and in an installation.
std::string browser_module_path() {
  const std::filesystem::path folder = native_path(executable_folder());
  return (folder / LARKSPAN_BROWSER_MODULE_FOLDER / kModuleName).lexically_normal().string();
}

// The engine draws through an OpenGL context shared with the window system's.
// Made at start-up (the shared-contexts attribute before the application) it
// would load the GL driver into every run, browser or not; made here, before
// the engine module loads, only a run that opens a browser pays for it. This
// is the engine's own late set-up, done before its load sees no shared context.
void share_gl_contexts() {
  detail::run_blocking([] {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  });
}

// Loaded once; a module that is missing or does not load is looked for again
// next time, and each time the seller is told which file it is.
const detail::BrowserEngineApi* engine_api() {
  static std::mutex mutex;
  std::string failure;
  // Before the lock: it waits for the window thread, which may itself be
  // asking for the engine.
  static std::atomic<bool> gl_shared{false};
  if (!gl_shared.exchange(true)) share_gl_contexts();
  {
    std::lock_guard lock(mutex);
    if (stub().loaded) return &stub().api;
    const std::string path = browser_module_path();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Fill = void (*)(detail::BrowserEngineApi*);
    auto fill = module ? reinterpret_cast<Fill>(::dlsym(module, "larkspan_browser_engine")) : nullptr;
    if (fill) {
      fill(&stub().api);
      stub().loaded = true;
      return &stub().api;
    }
    const char* why = ::dlerror();
    failure = "浏览器组件无法加载，网页登录窗口不能显示，请重新安装软件。\n文件：" + from_native_path(path);
    if (why) failure += "\n" + from_native_path(why);
  }
  std::string line = failure;
  std::replace(line.begin(), line.end(), '\n', ' ');
  log_line(line);
  // Outside the lock: the box pumps events, and whatever runs meanwhile may ask again.
  MessageBoxOptions options;
  options.icon = Icon::Warning;
  message_box(failure, "提示", options);
  return nullptr;
}

// The engine's calls once it runs; null before, so nothing loads it early.
const detail::BrowserEngineApi* running() { return stub().started ? engine_api() : nullptr; }

void append_flag(const std::string& flag) {
  const char* old = ::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = old ? old : "";
  const std::string name = flag.substr(0, flag.find('='));
  if ((" " + flags).find(" " + name) != std::string::npos) return;
  if (!flags.empty()) flags += ' ';
  flags += flag;
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

// "HOST:PORT:TO:TOPORT" entries of the HTTP host map as the engine's
// resolver rules, so the browser reaches the same loopback servers.
std::string resolver_rules() {
  std::string rules;
  for (const std::string& entry : http_host_map()) {
    const auto c1 = entry.find(':');
    const auto c2 = c1 == std::string::npos ? c1 : entry.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    if (!rules.empty()) rules += ',';
    rules += "MAP " + entry.substr(0, c2) + " " + entry.substr(c2 + 1);
  }
  return rules;
}

std::atomic<int> g_root_override{-1};

bool runs_as_root() {
  const int forced = g_root_override.load();
  return forced >= 0 ? forced == 1 : ::geteuid() == 0;
}

// The engine ends the whole process (exit, not an error it returns) when it
// is started by root with its sandbox on. Switched off by the seller's own
// setting it runs.
bool engine_refuses_this_user() {
  if (!runs_as_root() || ::getenv("QTWEBENGINE_DISABLE_SANDBOX")) return false;
  const char* flags = ::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  return !flags || (" " + std::string(flags) + " ").find(" --no-sandbox ") == std::string::npos;
}

}  // namespace

namespace testing {
void set_runs_as_root(int root) { g_root_override = root; }
}  // namespace testing

void prepare_browser_engine() { append_flag("--touch-events=enabled"); }

void browser_take_command_line_switches(const std::vector<std::string>& arguments) {
  const auto from = std::find(arguments.begin(), arguments.end(), "--webEngineArgs");
  for (auto it = from == arguments.end() ? from : from + 1; it != arguments.end(); ++it) {
    if (!it->starts_with("--")) continue;
    std::string flag = *it;
    // Quoted: the engine splits its flags at blanks outside quotes.
    if (const std::size_t equals = flag.find('='); flag.find(' ') != std::string::npos &&
                                                   equals != std::string::npos &&
                                                   flag.find('"') == std::string::npos)
      flag = flag.substr(0, equals + 1) + '"' + flag.substr(equals + 1) + '"';
    append_flag(flag);
  }
}

void browser_start_engine(const BrowserEngineOptions& options, BrowserHandlers handlers) {
  if (!stub().started) {
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    browser_take_command_line_switches(arguments);
  }
  if (!stub().started && engine_refuses_this_user()) {
    const std::string why =
        "浏览器不能以系统管理员（root）身份启动，网页登录窗口不能显示。请以普通用户身份运行本软件。";
    log_line(why);
    MessageBoxOptions box;
    box.icon = Icon::Warning;
    message_box(why, "提示", box);
    return;
  }
  const detail::BrowserEngineApi* api = engine_api();
  if (!api) return;
  if (!stub().started) {
    if (handlers.command_line) handlers.command_line(kCommandLine);
    // Quoted: the engine splits its flags at blanks outside quotes.
    if (const std::string rules = resolver_rules(); !rules.empty())
      append_flag("--host-resolver-rules=\"" + rules + "\"");
    // The engine's own pages (errors, dialogs) speak the program's language,
    // not the language of the process locale.
    if (!options.locale.empty()) append_flag("--lang=" + options.locale);
  }
  detail::BrowserEngineEvents events;
  if (auto h = handlers.address_change)
    events.address_change = [h](int browser, int frame, const std::string& url) {
      return h(browser, frame, utf8_to_gb(url));
    };
  events.browser_created = handlers.browser_created;
  events.load_end = handlers.load_end;
  api->start(native_path(options.cache_folder), options.accept_language, native_path(http_extra_ca_file()),
             std::move(events),
             [](std::function<void()> fn) { detail::before_forms_shutdown(std::move(fn)); });
  stub().started = true;
}

bool browser_engine_started() { return stub().started; }

void browser_append_switch(int command_line, std::string_view name, std::string_view value) {
  if (command_line != kCommandLine || stub().started || name.empty()) return;
  std::string flag(name);
  if (!flag.starts_with("--")) flag = "--" + flag;
  if (!value.empty()) flag += "=" + std::string(value);
  append_flag(flag);
}

int browser_create(std::string_view url, const Panel& host, int width, int height) {
  const detail::BrowserEngineApi* api = running();
  QFrame* panel = detail::widget_as<QFrame>(UnitAccess::core(host));
  return api && panel ? api->create(gb_to_utf8(url), panel, width, height) : 0;
}

std::int64_t browser_window_handle(int browser) {
  const detail::BrowserEngineApi* api = running();
  return api && api->alive(browser) ? kHandleBase + browser : 0;
}

int browser_from_window(std::int64_t window_handle) {
  const std::int64_t browser = window_handle - kHandleBase;
  if (browser <= 0 || browser > 0x7fffffff) return 0;
  const detail::BrowserEngineApi* api = running();
  return api && api->alive(static_cast<int>(browser)) ? static_cast<int>(browser) : 0;
}

int browser_main_frame(int browser) {
  const detail::BrowserEngineApi* api = running();
  return api ? api->main_frame(browser) : 0;
}

bool browser_load_url(int frame, std::string_view url) {
  const detail::BrowserEngineApi* api = running();
  return api && api->load_url(frame, gb_to_utf8(url));
}

std::string browser_frame_url(int frame) {
  const detail::BrowserEngineApi* api = running();
  return api ? utf8_to_gb(api->frame_url(frame)) : std::string();
}

bool browser_execute_script(int frame, std::string_view script) {
  const detail::BrowserEngineApi* api = running();
  return api && api->execute(frame, gb_to_utf8(script));
}

void browser_evaluate(int frame, std::string_view script, std::function<void(const std::string&)> done) {
  const detail::BrowserEngineApi* api = running();
  if (!api) {
    if (done) done({});
    return;
  }
  api->evaluate(frame, gb_to_utf8(script), [done](const std::string& result) {
    if (done) done(utf8_to_gb(result));
  });
}

void browser_request_cookies(std::function<void(const std::string& cookie_list, int count)> done) {
  const detail::BrowserEngineApi* api = running();
  if (!api) {
    if (done) done("{\"cookies\":[]}", 0);
    return;
  }
  api->request_cookies(std::move(done));
}

}  // namespace rt
