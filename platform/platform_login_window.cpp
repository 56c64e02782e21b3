#include "platform/platform_login_window.h"
#include "platform/open_platform_settings_window.h"

#include <atomic>
#include <optional>
#include <set>
#include <utility>

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/vendor_service.h"
#include "platform/open_platform_settings.h"
#include "platform/shop_registration.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "runtime/browser.h"
#include "runtime/crypto.h"
#include "runtime/events.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/text.h"
#include "store/shop_store.h"

namespace lark {
namespace {

constexpr const char* kForm = "platform_login_window";
constexpr const char* kHostPanel = "外形框1";
constexpr const char* kRefreshButton = "按钮_平台登录_刷新";
constexpr const char* kConfirmButton = "按钮_平台登录_已登录";
constexpr const char* kCopyButton = "按钮_平台登录_复制账号";
constexpr const char* kHintLabel = "标签2";
constexpr int kBrowserWidth = 1191;
constexpr int kBrowserHeight = 527;

rt::Guarded<rt::Window> g_window;
rt::Guarded<std::string> g_start_url;
rt::Guarded<std::string> g_action_word{"登录"};
rt::Guarded<std::string> g_state;  // of the last authorisation page
// Digests of the codes this opening of the window captured. A code is good
// for one exchange: the engine may report the callback address again (a
// redirect seen twice, the landing reached again), and capturing it anew
// would exchange it a second time, which the platform refuses, telling the
// seller a good sign-in failed.
rt::Guarded<std::set<std::string>> g_taken_codes;
struct Reauthorisation {
  std::string shop_id;
  std::string login_name, password, cookie;  // the current shop's own
};
rt::Guarded<std::optional<Reauthorisation>> g_reauth;
std::atomic<bool> g_cookies_pending{false};

struct UrlParts {
  std::string scheme, host, path, query;
};

// scheme://[user@]host[:port]/path?query#fragment, scheme and host in lower case.
std::optional<UrlParts> split_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower_ascii(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  parts.host = lower_ascii(authority);
  if (parts.host.empty()) return std::nullopt;
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  const auto q = rest.find('?');
  parts.path = std::string(rest.substr(0, q));
  if (parts.path.empty()) parts.path = "/";
  if (q != std::string_view::npos) parts.query = std::string(rest.substr(q + 1));
  return parts;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first value of a query item, decoded; nullopt when absent.
std::optional<std::string> query_item(std::string_view query, std::string_view name) {
  for (const std::string& item : split_text(query, "&")) {
    const auto eq = item.find('=');
    const std::string key = percent_decode(item.substr(0, eq));
    if (key == name) return eq == std::string::npos ? std::string() : percent_decode(item.substr(eq + 1));
  }
  return std::nullopt;
}

// A JS string literal of program text, in ASCII alone. The text is read as
// characters first (a byte that starts no valid character becomes "?" and
// never takes the next byte with it), then everything but printable ASCII
// that is harmless in a script or a page is written as \uXXXX, so no input
// can end the literal.
std::string js_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kEscaped = "\"\\'<>&";
  std::string out = "\"";
  for (const char16_t unit : rt::gb_to_utf16(text)) {
    if (unit >= 0x20 && unit < 0x7F && kEscaped.find(static_cast<char>(unit)) == std::string_view::npos) {
      out += static_cast<char>(unit);
      continue;
    }
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
  }
  out += '"';
  return out;
}

rt::Window login_window() { return g_window.get(); }

// True the first time this opening sees `code`, whatever became of it then:
// a code once exchanged, refused or dropped is never sent again.
bool take_new_code(const std::string& code) {
  const std::string digest = rt::sha256_hex(code);
  return g_taken_codes.with([&](std::set<std::string>& taken) { return taken.insert(digest).second; });
}

// `captured`: the window has just taken a code, which registers a shop in any mode.
void request_cookies_then_hide(bool captured) {
  g_cookies_pending = true;
  request_browser_cookies(
      "", 0,
      [captured](const std::string& list, int count, int user_data) {
        const int started =
            captured ? on_captured_code_cookies(list, count) : on_browser_cookies(list, count, user_data);
        g_cookies_pending = false;
        if (!started) end_reauthorisation(false);
        return started;
      },
      0);
  login_window().hide();
}

void confirm_login() {
  const rt::Window window = login_window();
  const std::string w = login_action_word();
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNo;
  options.icon = rt::Icon::Warning;
  options.owner = &window;
  const rt::Answer answer = rt::message_box("请核对是否" + w + "成功，如果已" + w + "成功请点-是",
                                            "是否已" + w + "成功？", options);
  if (answer == rt::Answer::Yes) request_cookies_then_hide(false);
}

BrowserFrame login_main_frame() { return browser_from_window(BrowserWindowHandle).main_frame(); }

// The shown step: the mode's captions, then its start page.
void show_start_page() {
  prepare_login_window();
  login_main_frame().load_url(login_start_url());
}

void on_created(rt::Window& window) {
  g_window.set(window);
  window.button(kRefreshButton).on_click([] { login_main_frame().load_url(login_start_url()); });
  window.button(kCopyButton).on_click([] { rt::set_clipboard_text(current_shop().login_name); });
  window.button(kConfirmButton).on_click(confirm_login);
  // Only hidden: the browser keeps its sign-ins for the next opening.
  window.on_close_query([] {
    login_window().hide();
    if (!g_cookies_pending.load()) end_reauthorisation(false);
    return false;
  });
  set_login_callbacks({login_address_change, login_load_end});
  prepare_login_window();
  start_browser_engine();
  rt::browser_create(login_start_url(), window.panel(kHostPanel), kBrowserWidth, kBrowserHeight);
}

}  // namespace

const std::vector<rt::UnitSpec>& platform_login_window_units() {
  static const std::vector<rt::UnitSpec> units = {
      {kHostPanel, rt::UnitKind::Panel},      {"标签1", rt::UnitKind::Label},
      {kRefreshButton, rt::UnitKind::Button}, {kHintLabel, rt::UnitKind::Label},
      {kConfirmButton, rt::UnitKind::Button}, {kCopyButton, rt::UnitKind::Button},
  };
  return units;
}

rt::Window platform_login_window() {
  rt::Window window = login_window();
  return window.loaded() ? window : rt::Window();
}

void open_platform_login(int mode) {
  PlatformLoginMode = mode;
  g_taken_codes.set({});
  if (mode == 3) {
    // A new attempt: no code from an earlier one may be exchanged.
    OAuthCode.set({});
    if (open_platform_client_id().empty() || oauth_callback_url().empty()) {
      rt::MessageBoxOptions ask;
      ask.buttons = rt::Buttons::YesNo;
      ask.icon = rt::Icon::Warning;
      if (rt::message_box(missing_open_platform_settings_text(), "提示", ask) != rt::Answer::Yes ||
          !open_platform_settings_dialog(nullptr))
        return;
    }
  }
  if (rt::Window window = platform_login_window(); window.loaded()) {
    window.show();
    window.restore();
    window.centre();
    window.bring_to_front();
    show_start_page();
    return;
  }
  rt::Window::Options options;
  rt::Window window = rt::Window::load(kForm, on_created, options);
  window.centre();
}

std::string login_start_url() { return g_start_url.get(); }
std::string login_action_word() { return g_action_word.get(); }

void prepare_login_window() {
  const rt::Window window = login_window();
  const int mode = PlatformLoginMode;
  std::string word = "登录";
  std::string title;
  std::string start;
  bool copy_visible = false;
  switch (mode) {
    case 0:
      title = std::string("请先登录淘宝 - ") + kLoginSteps;
      start = service_setting(kTaobaoLoginPageKey, "https://www.taobao.com");
      break;
    case 1:
      title = std::string("请先登录阿里 - ") + kLoginSteps;
      start = service_setting(kAlibabaLoginPageKey, "https://www.1688.com");
      break;
    case 2:
      title = std::string("请先登录天猫 - ") + kLoginSteps;
      start = service_setting(kTmallLoginPageKey, "https://www.tmall.com/");
      break;
    case 3:
      title = "请先获取授权";
      word = "授权";
      copy_visible = true;
      start = authorisation_page_url(new_authorisation_state());
      break;
    default:
      break;
  }
  g_action_word.set(word);
  if (!start.empty()) g_start_url.set(start);
  if (!window.loaded()) return;
  rt::Window w = window;
  if (!title.empty()) w.set_caption(title);
  w.button(kConfirmButton).set_visible(true);
  w.button(kCopyButton).set_visible(copy_visible);
  w.button(kConfirmButton).set_text("我已" + word);
  w.label(kHintLabel).set_text("<—" + word + "成功后，请点击-我已" + word + "，千万不要忘记哦！！");
}

void bind_platform_login_timers(const rt::Window& main_window) {
  for (std::string_view name : {kReloginTimer, kLoginWindowTimer}) {
    const std::string timer(name);
    main_window.timer(name, [timer] {
      // Gone off while the main window closes (a close waits for its jobs,
      // pumping): a login window or box then would hold up the close.
      const rt::Window main = session_main_window();
      if (!main.loaded()) return;
      main.timer(timer).stop();
      open_platform_login(3);
    });
  }
}

std::string oauth_callback_url() {
  const std::string vendor = vendor_host();
  const std::string fallback = vendor.empty() ? std::string() : "http://" + vendor + "/brdapp/pdd/open.php";
  return trim_blanks(service_setting(kOAuthCallbackKey, fallback));
}

std::string authorisation_page_url(std::string_view state) {
  const std::string client_id = open_platform_client_id();
  const std::string callback = oauth_callback_url();
  if (client_id.empty() || callback.empty() || state.empty()) return {};
  return "https://" + back_office_host() + "/open.html?response_type=code&client_id=" + client_id +
         "&redirect_uri=" + callback + "&state=" + std::string(state);
}

std::string new_authorisation_state() {
  std::string state = rt::random_hex(16);
  g_state.set(state);
  return state;
}

CodeCapture capture_oauth_code(std::string_view url, std::string_view callback,
                               std::string_view expected_state) {
  CodeCapture out;
  const auto at = split_url(url);
  const auto target = split_url(callback);
  if (!at || !target || at->scheme != target->scheme || at->host != target->host || at->path != target->path)
    return out;
  out.callback = true;
  const auto state = query_item(at->query, "state");
  const auto code = query_item(at->query, "code");
  if (!state || expected_state.empty() || *state != expected_state || !code) return out;
  out.code = *code;
  return out;
}

std::string fill_value_script(std::string_view selector, std::string_view value) {
  return "document.querySelector(" + js_string(selector) + ")['value']=" + js_string(value) + ";";
}

std::string focus_script(std::string_view selector) {
  return "document.querySelector(" + js_string(selector) + ").focus();";
}

bool may_fill_login(std::string_view url, int mode) {
  if (mode != 3) return false;
  const auto at = split_url(url);
  if (!at || at->scheme != "https" || at->host != lower_ascii(back_office_host())) return false;
  return url.find("Pdd.html#/Login") != std::string_view::npos || url.find("login") != std::string_view::npos;
}

bool login_address_change(const BrowserObject& browser, const BrowserFrame&, const std::string& url) {
  const std::string host = back_office_host();
  for (const char* landing : {"/Pdd.html#/index", "/guide/traffic-guidance", "/Pdd.html#/mall"}) {
    if (url.find(host + landing) == std::string::npos) continue;
    // After a sign-in the back office lands here: go on to the authorisation.
    std::string state = g_state.get();
    if (state.empty()) state = new_authorisation_state();
    // Loaded once this navigation has been answered, not from inside it.
    if (const std::string page = authorisation_page_url(state); !page.empty())
      rt::post_to_window_thread([frame = browser.main_frame(), page] { frame.load_url(page); });
    break;
  }
  const CodeCapture capture = capture_oauth_code(url, oauth_callback_url(), g_state.get());
  if (!capture.callback) return true;
  if (!capture.code.empty() && take_new_code(capture.code)) {
    OAuthCode.set(capture.code);
    request_cookies_then_hide(true);
  }
  return false;
}

void login_load_end(const BrowserObject&, const BrowserFrame& frame, int, int flag) {
  if (flag == 0) return;
  if (!may_fill_login(frame.get_url(), PlatformLoginMode)) return;
  const CurrentShop shop = current_shop();
  frame.execute_script(fill_value_script("#usernameId", shop.login_name));
  frame.execute_script(focus_script("#passwordId"));
  frame.execute_script(fill_value_script("#passwordId", shop.password));
}

void begin_reauthorisation(const std::string& shop_id) {
  const CurrentShop shop = current_shop();
  g_reauth.with([&](std::optional<Reauthorisation>& reauth) {
    // A second re-authorisation keeps the first one's own login to put back.
    if (reauth)
      reauth->shop_id = shop_id;
    else
      reauth = Reauthorisation{shop_id, shop.login_name, shop.password, shop.cookie};
  });
}

void end_reauthorisation(bool registered) {
  const std::optional<Reauthorisation> reauth =
      g_reauth.with([](std::optional<Reauthorisation>& held) { return std::exchange(held, std::nullopt); });
  if (!reauth || registered) return;
  update_current_shop([&](CurrentShop& shop) {
    shop.login_name = reauth->login_name;
    shop.password = reauth->password;
    shop.cookie = reauth->cookie;
    return true;
  });
}

std::string reauthorised_shop_id() {
  return g_reauth.with(
      [](const std::optional<Reauthorisation>& reauth) { return reauth ? reauth->shop_id : std::string(); });
}

}  // namespace lark
