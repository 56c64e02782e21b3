// The program's side of the embedded browser: loading it at start-up, the
// engine settings, the thin wrappers around its ids, the event handler whose
// callbacks the login window fills with work, and the cookie request.
//
// Wrappers hold one id; an id of 0 makes every method do nothing and answer
// 0, false or an empty text. Copies share the id: the browser's objects live
// as long as the browser, so there is nothing to count.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lark {

// 1 once init_browser_kit has run.
inline std::atomic<int> BrowserKitLoaded{0};
// The window handle of the last browser created; 0 before.
inline std::atomic<std::int64_t> BrowserWindowHandle{0};

inline constexpr int kBrowserCommandLineClass = 32001;
inline constexpr int kBrowserObjectClass = 32002;
inline constexpr int kBrowserFrameClass = 32003;
inline constexpr int kBrowserRequestClass = 32004;
inline constexpr int kScriptResultClass = 32007;

class BrowserFrame {
 public:
  BrowserFrame() = default;
  explicit BrowserFrame(int id) : id_(id) {}
  bool is_null() const { return id_ == 0; }
  int id() const { return id_; }
  bool load_url(std::string_view url) const;
  bool execute_script(std::string_view script) const;
  std::string get_url() const;

 private:
  int id_ = 0;
};

class BrowserObject {
 public:
  BrowserObject() = default;
  explicit BrowserObject(int id) : id_(id) {}
  bool is_null() const { return id_ == 0; }
  int id() const { return id_; }
  BrowserFrame main_frame() const;
  std::int64_t window_handle() const;

 private:
  int id_ = 0;
};

class BrowserCommandLine {
 public:
  BrowserCommandLine() = default;
  explicit BrowserCommandLine(int id) : id_(id) {}
  bool is_null() const { return id_ == 0; }
  bool append_switch_with_value(std::string_view name, std::string_view value) const;

 private:
  int id_ = 0;
};

// The callbacks handed to the browser. The login window binds the work of
// the address-change and load-end callbacks (set_login_callbacks), so this
// layer does not depend on the window.
class BrowserEventHandler {
 public:
  virtual ~BrowserEventHandler() = default;
  virtual void on_command_line(const BrowserCommandLine& command_line);
  // False refuses a navigation that has not happened yet.
  virtual bool on_address_change(const BrowserObject& browser, const BrowserFrame& frame,
                                 const std::string& url);
  virtual void on_browser_created(const BrowserObject& browser);
  virtual void on_load_end(const BrowserObject& browser, const BrowserFrame& frame, int status, int flag);
};

struct LoginCallbacks {
  std::function<bool(const BrowserObject&, const BrowserFrame&, const std::string& url)> address_change;
  std::function<void(const BrowserObject&, const BrowserFrame&, int status, int flag)> load_end;
};
void set_login_callbacks(LoginCallbacks callbacks);

// The program's one handler, made and released with the global objects; a
// plain one when the program has none (tests).
std::shared_ptr<BrowserEventHandler> browser_event_handler();
void set_browser_event_handler(std::shared_ptr<BrowserEventHandler> handler);

// Before the window system starts (run_larkspan and the test main).
void prepare_browser_kit();
// The start-up step: loads the kit and registers the wrapper classes.
int init_browser_kit();
void load_browser_kit();
void register_browser_classes();
// The registrations made so far, in order (class identifiers).
std::vector<int> registered_browser_classes();
// Starts the engine with its profile in "<program folder>/User Data" (once a
// run; each call hands over the current handler).
void start_browser_engine();
BrowserObject browser_from_window(std::int64_t window_handle);
// Every caller asks for all cookies (an empty URL); the callback gets the
// cookie list text, its count and the user data, on the window thread.
using BrowserCookieCallback = std::function<int(const std::string& cookie_list, int count, int user_data)>;
void request_browser_cookies(std::string_view url, int flag, BrowserCookieCallback callback, int user_data);

}  // namespace lark
