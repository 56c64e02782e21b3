// The platform-login window: a browser where the seller signs in to a source
// site (modes 0 Taobao, 1 1688, 2 Tmall) or authorises the program for a
// shop (mode 3). It is made once and afterwards only hidden and shown, so
// the browser keeps its sign-ins.
//
// Shop authorisation: the authorisation page carries a fresh random `state`;
// the code is taken only from a navigation to the configured callback
// address with that state, and that navigation is refused, so the code never
// travels on to the callback page. A code is taken once an opening of the
// window: the address reported again never starts a second exchange of it.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser_binding.h"
#include "runtime/forms.h"

namespace lark {

// 0 Taobao, 1 1688, 2 Tmall, 3 shop authorisation; set by the openers.
inline std::atomic<int> PlatformLoginMode{0};

inline constexpr const char* kTaobaoLoginPageKey = "登录页_淘宝";
inline constexpr const char* kAlibabaLoginPageKey = "登录页_阿里";
inline constexpr const char* kTmallLoginPageKey = "登录页_天猫";
inline constexpr const char* kOAuthCallbackKey = "开放平台授权回调地址";
inline constexpr const char* kLoginSteps = "登录步骤：1.登录 2.点击-已登录 3.关闭此窗口";

const std::vector<rt::UnitSpec>& platform_login_window_units();

// Sets the mode, then shows the window (loading it the first time) at the
// mode's start page.
void open_platform_login(int mode);
// The window while it is loaded, else an empty handle.
rt::Window platform_login_window();
// Applies PlatformLoginMode to the window's title, captions and start page.
void prepare_login_window();
std::string login_start_url();
std::string login_action_word();

// The handlers of the main window's 时钟_重新登录店铺 and 时钟_载入登录窗口.
void bind_platform_login_timers(const rt::Window& main_window);

// ---- the authorisation page and the code

// The callback address ("服务" setting; by default the vendor's page), ""
// when there is neither a setting nor a vendor.
std::string oauth_callback_url();
// The authorisation page with this state, "" when the client id or the
// callback is missing.
std::string authorisation_page_url(std::string_view state);
// A fresh state for the next authorisation page (128 random bits).
std::string new_authorisation_state();

struct CodeCapture {
  bool callback = false;  // the address is the callback's: refuse the navigation
  std::string code;       // the code, when the state matched
};
// Reads an address the browser is about to visit or has reached.
CodeCapture capture_oauth_code(std::string_view url, std::string_view callback,
                               std::string_view expected_state);

// The statement that puts `value` into the element `selector` finds, both as
// JS string literals.
std::string fill_value_script(std::string_view selector, std::string_view value);
std::string focus_script(std::string_view selector);
// Whether a page at `url` may be given the shop's back-office login.
bool may_fill_login(std::string_view url, int mode);

// The work of the browser's address-change and load-end callbacks.
bool login_address_change(const BrowserObject& browser, const BrowserFrame& frame, const std::string& url);
void login_load_end(const BrowserObject& browser, const BrowserFrame& frame, int status, int flag);

// Re-authorisation loads another shop's login into the current shop; unless
// that shop registers, hiding the window puts the current shop's own back.
void begin_reauthorisation(const std::string& shop_id);
// Called when a registration ended; `registered` keeps the loaded login.
void end_reauthorisation(bool registered);
// The shop being re-authorised, "" when none.
std::string reauthorised_shop_id();

}  // namespace lark
