// The embedded browser: Chromium pages inside a window's panel, reached by
// small integer ids (browser, frame, command line) the way the login window's
// code expects of its browser kit. An id of 0, or of a browser that is gone,
// makes every call do nothing and read as empty, 0 or false.
//
// One engine and one persistent profile serve the whole run. The profile
// keeps its own copy of every cookie (fed by the cookie store's signals), so
// a cookie request answers with each cookie's domain, path, Secure flag,
// expiry and host-only flag.
//
// Pages are strangers: certificate errors are refused (a test's throw-away CA
// is trusted only by verifying the chain for the host), script results come
// back as data, and navigations can be refused by the address handler.
//
// Window thread only; handlers run on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"

namespace rt {

// Must run before the window system starts (init_forms): "--touch-events=enabled"
// joins the engine's switches (QTWEBENGINE_CHROMIUM_FLAGS), keeping what is
// there. The OpenGL context the engine shares with the windows is made only
// when the first browser starts, so a run without one never loads the GL
// driver. Links no browser code, so every windowed program may call it.
void prepare_browser_engine();

struct BrowserEngineOptions {
  std::string cache_folder;  // program text; made with mode 0700
  std::string locale = "zh-CN";
  std::string accept_language = "zh-CN,zh";
};

struct BrowserHandlers {
  // The engine's command line, before the engine starts.
  std::function<void(int command_line)> command_line;
  // A frame's address changed (main frame: a new page or a hash route) or a
  // frame is about to navigate (frame 0 for a frame inside the page).
  // Returning false refuses a navigation that has not happened yet.
  std::function<bool(int browser, int frame, const std::string& url)> address_change;
  std::function<void(int browser)> browser_created;
  // A page finished loading; flag 1 when it loaded, 0 when it failed.
  std::function<void(int browser, int frame, int status, int flag)> load_end;
};

// The engine's own switches, given on the program's command line after
// "--webEngineArgs", become part of the engine's flags: the engine reads its
// command line only when no flags come through its environment, and the
// program always sends some there. browser_start_engine takes them itself.
void browser_take_command_line_switches(const std::vector<std::string>& arguments);

// Starts the engine once (later calls only replace the handlers). Run by
// root with the engine's sandbox on, the engine would end the program: the
// seller is told why instead, and it does not start.
void browser_start_engine(const BrowserEngineOptions& options, BrowserHandlers handlers);
bool browser_engine_started();

// Appends a switch to the engine's command line while it has not started;
// a switch that is already there stays as it is.
void browser_append_switch(int command_line, std::string_view name, std::string_view value);

// A browser filling `host` (width × height) that loads `url`; its id, or 0
// when the engine is not started or the panel is gone.
int browser_create(std::string_view url, const Panel& host, int width, int height);
// The browser's window handle, and back.
std::int64_t browser_window_handle(int browser);
int browser_from_window(std::int64_t window_handle);
int browser_main_frame(int browser);

bool browser_load_url(int frame, std::string_view url);
std::string browser_frame_url(int frame);
// Runs a script in the frame; its result is not looked at.
bool browser_execute_script(int frame, std::string_view script);
// Runs a script and hands its result to `done` as text ("" for none).
void browser_evaluate(int frame, std::string_view script, std::function<void(const std::string&)> done);

// Every cookie of the profile as {"cookies":[{"name","value","domain","path",
// "secure","expires","host_only"}…]} with their count, handed to `done` on
// the window thread once the cookie signals still under way have arrived.
void browser_request_cookies(std::function<void(const std::string& cookie_list, int count)> done);

namespace testing {
// 1: runs as root, 0: does not, -1: as the process really does.
void set_runs_as_root(int root);
}  // namespace testing

}  // namespace rt
