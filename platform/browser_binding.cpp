/*
 * Binds the embedded browser engine to the program. The id wrappers pass their calls to rt::
 * functions. start_browser_engine gives the engine lambdas that, at each event, fetch the current
 * handler through browser_event_handler and call its virtual method. The default handler adds one
 * command-line switch and stores the created browser's window handle. It passes address-change and
 * load-end events to the login callbacks that set_login_callbacks keeps in a guarded global.
 * init_browser_kit runs the load step, sets BrowserKitLoaded, then registers the class
 * identifiers.
 */
#include "platform/browser_binding.h"

#include <memory>
#include <vector>

#include "runtime/browser.h"
#include "runtime/files.h"
#include "runtime/guarded.h"

namespace lark {
namespace {

rt::Guarded<std::shared_ptr<BrowserEventHandler>> g_handler;
rt::Guarded<LoginCallbacks> g_login;
rt::Guarded<std::vector<int>> g_registered;

// Returns by value, so the caller invokes its own copy of the pair; a later set_login_callbacks
// does not alter callbacks already fetched.
LoginCallbacks login_callbacks() { return g_login.get(); }

}  // namespace

// A zero id short-circuits before the engine is called, so a null frame answers false without
// reaching the engine.
bool BrowserFrame::load_url(std::string_view url) const { return id_ && rt::browser_load_url(id_, url); }
bool BrowserFrame::execute_script(std::string_view script) const {
  return id_ && rt::browser_execute_script(id_, script);
}
std::string BrowserFrame::get_url() const { return id_ ? rt::browser_frame_url(id_) : std::string(); }

BrowserFrame BrowserObject::main_frame() const { return BrowserFrame(id_ ? rt::browser_main_frame(id_) : 0); }
std::int64_t BrowserObject::window_handle() const { return id_ ? rt::browser_window_handle(id_) : 0; }

bool BrowserCommandLine::append_switch_with_value(std::string_view name, std::string_view value) const {
  if (!id_) return false;
  // The engine call returns nothing, so true only means the id was non-zero, not that the switch
  // was taken.
  rt::browser_append_switch(id_, name, value);
  return true;
}

// The Flash switches of old are gone: they loaded a plugin from a path read
// out of the registry.
void BrowserEventHandler::on_command_line(const BrowserCommandLine& command_line) {
  command_line.append_switch_with_value("--touch-events", "enabled");
}

bool BrowserEventHandler::on_address_change(const BrowserObject& browser, const BrowserFrame& frame,
                                            const std::string& url) {
  const LoginCallbacks login = login_callbacks();
  // With no address_change callback set, every navigation is allowed.
  return login.address_change ? login.address_change(browser, frame, url) : true;
}

void BrowserEventHandler::on_browser_created(const BrowserObject& browser) {
  // Each created browser overwrites the global, so it holds the most recent browser's handle.
  BrowserWindowHandle = browser.window_handle();
}

void BrowserEventHandler::on_load_end(const BrowserObject& browser, const BrowserFrame& frame, int status,
                                      int flag) {
  // A flag of 0 ends the event here, before the login callbacks are fetched; only non-zero flags
  // reach load_end.
  if (flag == 0) return;
  if (const LoginCallbacks login = login_callbacks(); login.load_end)
    login.load_end(browser, frame, status, flag);
}

void set_login_callbacks(LoginCallbacks callbacks) { g_login.set(std::move(callbacks)); }

std::shared_ptr<BrowserEventHandler> browser_event_handler() {
  return g_handler.with([](std::shared_ptr<BrowserEventHandler>& handler) {
    // A missing handler is replaced by a default one and stored, so later calls return that same
    // instance until set_browser_event_handler replaces it.
    if (!handler) handler = std::make_shared<BrowserEventHandler>();
    return handler;
  });
}

void set_browser_event_handler(std::shared_ptr<BrowserEventHandler> handler) {
  g_handler.set(std::move(handler));
}

void prepare_browser_kit() { rt::prepare_browser_engine(); }

int init_browser_kit() {
  load_browser_kit();
  // Set after the load step and before registration, so it is already 1 while the classes
  // register.
  BrowserKitLoaded = 1;
  register_browser_classes();
  return 0;
}

// The engine is part of the program and was prepared before the window
// system; there is no library to load.
void load_browser_kit() {}

void register_browser_classes() {
  // set replaces the whole list, so a second call still leaves one copy of the five identifiers,
  // in this order.
  g_registered.set({kBrowserCommandLineClass, kBrowserObjectClass, kBrowserFrameClass, kBrowserRequestClass,
                    kScriptResultClass});
}

std::vector<int> registered_browser_classes() { return g_registered.get(); }

void start_browser_engine() {
  rt::BrowserEngineOptions options;
  options.cache_folder = rt::join_path(rt::program_folder(), "User Data");
  // The handler is looked up at each event, so a handler replaced later
  // (tests, a new run) still gets them.
  rt::BrowserHandlers handlers;
  // Each lambda wraps the raw ints in the id classes; an id of 0 becomes a null wrapper whose
  // calls do nothing.
  handlers.command_line = [](int id) { browser_event_handler()->on_command_line(BrowserCommandLine(id)); };
  handlers.address_change = [](int browser, int frame, const std::string& url) {
    return browser_event_handler()->on_address_change(BrowserObject(browser), BrowserFrame(frame), url);
  };
  handlers.browser_created = [](int browser) {
    browser_event_handler()->on_browser_created(BrowserObject(browser));
  };
  handlers.load_end = [](int browser, int frame, int status, int flag) {
    browser_event_handler()->on_load_end(BrowserObject(browser), BrowserFrame(frame), status, flag);
  };
  rt::browser_start_engine(options, std::move(handlers));
}

BrowserObject browser_from_window(std::int64_t window_handle) {
  return BrowserObject(rt::browser_from_window(window_handle));
}

// The flag is ignored. A non-empty URL or an empty callback makes this a no-op, and the callback
// is never called.
void request_browser_cookies(std::string_view url, int /*flag*/, BrowserCookieCallback callback,
                             int user_data) {
  // Only the whole cookie list is ever asked for.
  if (!url.empty() || !callback) return;
  // callback and user_data are captured by value, so the callback object lives until the engine
  // answers, after this function has returned.
  rt::browser_request_cookies([callback, user_data](const std::string& list, int count) {
    // The list is the program's own copy already.
    callback(list, count, user_data);
  });
}

}  // namespace lark
