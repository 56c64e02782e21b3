// What happens to the browser's cookies after a sign-in: they go to the
// collector's cookie store site by site, and after a shop authorisation
// (login mode 3) the captured code is exchanged for a token, the shop's name
// asked for, and the shop stored and listed.
//
// Cookies, tokens and the code are secrets: never logged or shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"

namespace lark {

// One cookie of the browser's list.
struct BrowserCookie {
  std::string name, value;
  std::string domain;  // without a leading "."
  std::string path = "/";
  bool secure = false;
  bool host_only = false;
  std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie
};

// Host names and cookie domains compare in ASCII lower case.
std::string lower_ascii(std::string_view text);

// The cookies of a list text ({"cookies":[…]}), in its order.
std::vector<BrowserCookie> parse_browser_cookies(std::string_view cookie_list);
// Would a request to `host` carry this cookie?
bool cookie_fits_host(const BrowserCookie& cookie, std::string_view host);
// "name=value; …" of the cookies an https request to `host` carries, in list
// order, the first cookie of a name only.
std::string cookie_header_for_host(const std::vector<BrowserCookie>& cookies, std::string_view host);

// Where the browser's cookies go for the collector (installed by it): each
// non-empty list replaces what the browser gave before.
using BrowserCookieSink = std::function<void(const std::vector<BrowserCookie>& cookies)>;
void set_browser_cookie_sink(BrowserCookieSink sink);

// The cookie callback of the login window (window thread). A count below 1
// changes nothing. In mode 3 with cookies of the back office, the shop
// registration starts on a worker (one at a time) with OAuthCode, which it
// takes; a code that starts no registration is dropped.
int on_browser_cookies(const std::string& cookie_list, int count, int user_data);
// The cookie callback after the window captured an authorisation code, in
// any mode: the seller went through the authorisation page, so the shop is
// registered as in mode 3. Where it cannot be, the code is dropped and the
// seller told.
int on_captured_code_cookies(const std::string& cookie_list, int count);
// Waits for a registration that is running (tests, program exit).
void wait_shop_registration();

// The registration itself (runs on the worker): exchange of the code the
// sign-in captured, name, store, list. `back_office_cookie` becomes the
// shop's cookie only when the exchange works.
void register_shop(const std::string& back_office_cookie, const std::string& code);

// The shop's name from the platform's mall-info page, "" when none came.
// The shop id must be digits; it goes into the path.
std::string mall_name_of(const std::string& shop_id);
// The name, or the shop id itself when no name was found.
std::string fetch_mall_name(const std::string& shop_id);

// Appends the current shop's row to the shop manager's list.
void add_shop_list_row(const rt::Window& window, const rt::ListView& list);
// The row of the current shop: 序号 (given), name, id, login, expiry, "正常".
std::vector<std::string> current_shop_row(int number);

}  // namespace lark
