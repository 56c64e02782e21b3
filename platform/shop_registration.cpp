/*
 * Registers a shop after the platform's browser authorisation. Browser cookies arrive as JSON, are
 * parsed and passed to an optional sink, and for an authorisation the cookie header for the
 * back-office host starts a background job. That job exchanges the code taken from OAuthCode,
 * fills the current shop with the cookie, name and login, saves it to the local store and updates
 * the shop manager's list. g_registering lets one registration run at a time, and g_job keeps the
 * last handle so the next start and wait_shop_registration wait for it outside the lock. Shop
 * names come from a mall info page on a configured host.
 */
#include "platform/shop_registration.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/time_and_files.h"
#include "platform/merchant_session.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_login_window.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/jobs.h"
#include "store/app_flags.h"
#include "store/local_store.h"
#include "store/shop_store.h"

namespace lark {
namespace {

// The one Pinduoduo API host the program asks for shop and goods pages.
constexpr const char* kPinduoduoApiHostKey = "拼多多_API主机";
// The fallback handed to service_setting; a setting that trims to blank makes mall_name_of return
// an empty name.
constexpr const char* kPinduoduoApiHost = "apiv3.yangkeduo.com";

// The cookie collector installed by set_browser_cookie_sink; take_browser_cookies calls it only
// when one is set.
rt::Hook<BrowserCookieSink> g_sink{"set_browser_cookie_sink"};
// The last registration job's handle, kept after the job ends so the next start can wait for it.
rt::Guarded<std::optional<rt::Job>> g_job;
// Set from a start until the job's body ends; the exchange makes a second start return 0 while it
// is set.
std::atomic<bool> g_registering{false};

constexpr std::string_view kCodeNotRegistered =
    "已取得店铺授权，但未取得店铺后台的登录信息，店铺未添加，请在店铺管理中重新授权";

}  // namespace

// Only the bytes A to Z are lowered; every other byte is copied as it is.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects an object with a "cookies" array, and text that fails to parse gives an empty list. A
// domain is lowered and loses one leading dot, so ".Foo" is kept as "foo", and an empty path
// becomes "/".
std::vector<BrowserCookie> parse_browser_cookies(std::string_view cookie_list) {
  std::vector<BrowserCookie> out;
  JsonDocument doc;
  if (!doc.parse(cookie_list)) return out;
  const int n = doc.member_count("cookies");
  for (int i = 0; i < n; ++i) {
    const std::string at = "cookies[" + std::to_string(i) + "].";
    BrowserCookie c;
    c.name = doc.get_string(at + "name");
    c.value = doc.get_string(at + "value");
    c.domain = lower_ascii(doc.get_string(at + "domain"));
    if (!c.domain.empty() && c.domain.front() == '.') c.domain.erase(0, 1);
    c.path = doc.get_string(at + "path");
    if (c.path.empty()) c.path = "/";
    c.secure = doc.get_bool(at + "secure");
    c.host_only = doc.get_bool(at + "host_only");
    c.expires = doc.get_int64(at + "expires");
    out.push_back(std::move(c));
  }
  return out;
}

// A cookie fits its own domain exactly and, unless it is host-only, any subdomain; the dot check
// keeps "xfoo" from matching the domain "foo", and an empty domain or host never fits.
bool cookie_fits_host(const BrowserCookie& cookie, std::string_view host) {
  const std::string h = lower_ascii(host);
  if (cookie.domain.empty() || h.empty()) return false;
  if (h == cookie.domain) return true;
  return !cookie.host_only && h.size() > cookie.domain.size() && h.ends_with(cookie.domain) &&
         h[h.size() - cookie.domain.size() - 1] == '.';
}

std::string cookie_header_for_host(const std::vector<BrowserCookie>& cookies, std::string_view host) {
  // As browsers send them: the closest domain and the longest path first, so
  // of two cookies of one name the one meant for this host counts.
  std::vector<const BrowserCookie*> sent;
  for (const BrowserCookie& c : cookies)
    if (cookie_fits_host(c, host)) sent.push_back(&c);
  // Longer domain first, then longer path; the sort is stable, so equal lengths keep the list's
  // order, and only the first cookie of each name is sent.
  std::stable_sort(sent.begin(), sent.end(), [](const BrowserCookie* a, const BrowserCookie* b) {
    if (a->domain.size() != b->domain.size()) return a->domain.size() > b->domain.size();
    return a->path.size() > b->path.size();
  });
  std::string header;
  TextArray names;
  for (const BrowserCookie* cookie : sent) {
    const BrowserCookie& c = *cookie;
    if (find_text_in_array(names, c.name)) continue;
    names.push_back(c.name);
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

void set_browser_cookie_sink(BrowserCookieSink sink) { g_sink.set(std::move(sink)); }

namespace {

// The last registration's handle, taken out so it is waited for with the lock let go.
std::optional<rt::Job> taken_registration_job() {
  // The exchange empties g_job while the lock is held, so only one caller gets a given handle to
  // wait on.
  return g_job.with([](std::optional<rt::Job>& job) { return std::exchange(job, std::nullopt); });
}

int start_registration(const std::string& back_office) {
  // While a registration runs, this start returns 0 without taking the code, and the caller then
  // clears it.
  if (g_registering.exchange(true)) return 0;
  // The code goes with this registration alone.
  std::string code = OAuthCode.with([](std::string& held) { return std::exchange(held, {}); });
  // The previous job has already cleared g_registering, so only its last step can remain; the wait
  // makes sure it is over before its handle is replaced.
  if (std::optional<rt::Job> finished = taken_registration_job()) finished->wait();
  rt::Job job = rt::Job::start(
      [back_office, code = std::move(code)] {
        register_shop(back_office, code);
        // The job clears the flag itself after register_shop returns, which lets the next start
        // through.
        g_registering = false;
      },
      {.name = "登记授权的店铺"});
  g_job.set(std::move(job));
  return 1;
}

// Hands the cookies to the collector and, for a shop authorisation, starts
// the registration. A code that does not get that far is dropped: no later
// check or sign-in may exchange it.
int take_browser_cookies(const std::string& cookie_list, int count, bool authorising) {
  // Each early return reports 0, and the code is dropped after the lambda.
  const int started = [&] {
    if (count < 1) return 0;
    const std::vector<BrowserCookie> cookies = parse_browser_cookies(cookie_list);
    if (cookies.empty()) return 0;
    // The sink gets the cookies on every sign-in, whether it authorises a shop or not.
    if (const BrowserCookieSink sink = g_sink.get()) sink(cookies);
    if (!authorising) return 0;
    // Only cookies that fit the back-office host go into the header; an empty header means no
    // registration.
    const std::string back_office = cookie_header_for_host(cookies, back_office_host());
    if (back_office.empty()) return 0;
    return start_registration(back_office);
  }();
  if (!started) OAuthCode.set({});
  return started;
}

}  // namespace

// Only while PlatformLoginMode is 3 can a cookie list start a registration; in any other mode the
// cookies only reach the sink.
int on_browser_cookies(const std::string& cookie_list, int count, int /*user_data*/) {
  // A source-site sign-in never touches the shop, whatever platform cookies
  // the browser still holds from an earlier authorisation.
  return take_browser_cookies(cookie_list, count, PlatformLoginMode == 3);
}

// Always treated as an authorisation; a list that starts no registration warns the seller, because
// by then the code has been dropped.
int on_captured_code_cookies(const std::string& cookie_list, int count) {
  const int started = take_browser_cookies(cookie_list, count, true);
  if (!started) {
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Warning;
    rt::message_box(kCodeNotRegistered, "提示", options);
  }
  return started;
}

void wait_shop_registration() {
  if (std::optional<rt::Job> job = taken_registration_job()) job->wait();
}

void register_shop(const std::string& back_office_cookie, const std::string& code) {
  const CurrentShop before = current_shop();
  // Runs on the job thread with the code taken at the start; a failed exchange ends the
  // re-authorisation as unsuccessful and shows the platform's message.
  const TokenOutcome exchanged = merchant_session()->exchange_code(code);
  const std::string& message = exchanged.message;
  if (exchanged.result != TokenResult::Usable) {
    end_reauthorisation(false);
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Warning;
    rt::message_box(message, "提示", options);
    return;
  }
  ShopAuthorisedFlag = 1;
  CategoryShopId.set({});
  const std::string shop_id = current_shop().shop_id;
  const std::string owner_name = TokenOwnerName.get();
  // The name falls back from the mall page's name to the token owner's name, then to the shop id
  // itself.
  std::string name = mall_name_of(shop_id);
  if (name.empty()) name = owner_name;
  if (name.empty()) name = shop_id;
  // The login filled into the page is this shop's only when it was the shop
  // being re-authorised (or, without a re-authorisation, the current one);
  // another shop never inherits it.
  const std::string reauthorised = reauthorised_shop_id();
  // Example: re-authorising shop A while the platform answers for shop B gives same_shop false, so
  // B gets neither A's password nor, without an owner name, A's login.
  const bool same_shop = reauthorised.empty() ? before.shop_id == shop_id : reauthorised == shop_id;
  CurrentShop shop;
  update_current_shop([&](CurrentShop& s) {
    s.cookie = back_office_cookie;
    s.shop_name = name;
    s.login_name = !owner_name.empty() ? owner_name : same_shop ? before.login_name : std::string();
    s.password = same_shop ? before.password : std::string();
    // The copy is taken inside the update, so the record below is written from the state this call
    // left.
    shop = s;
    return true;
  });
  end_reauthorisation(true);

  ShopRecord record;
  record.shop_id = shop.shop_id;
  record.shop_name = shop.shop_name;
  record.token = shop.token;
  record.token_expiry = shop.token_expiry;
  record.refresh_token = shop.refresh_token;
  record.refresh_expiry = shop.refresh_expiry;
  record.login_name = shop.login_name;
  record.password = shop.password;
  record.cookie = shop.cookie;
  const ShopResult saved = local_store().shop_record(ShopMode::Save, record);
  // Only an Added or Updated save touches the manager's list: Added appends a row, Updated
  // rewrites the row that shows this shop.
  if (saved == ShopResult::Added || saved == ShopResult::Updated)
    show_registered_shop(saved == ShopResult::Added);

  // Sets the main window's category timer to an interval of 1, the same step switch_shop takes
  // after a switch.
  if (const rt::Window main = session_main_window(); main.loaded())
    main.timer(kCategoryTimer).set_interval(1);
}

std::string mall_name_of(const std::string& shop_id) {
  // Only an all-digit id is looked up; any other id, a blank host, a status outside 200 to 299 or
  // a page without the member gives an empty name.
  if (!all_digits(shop_id)) return {};
  const std::string host = trim_blanks(service_setting(kPinduoduoApiHostKey, kPinduoduoApiHost));
  if (host.empty()) return {};
  const std::string headers =
      "Host:" + host + "\r\n" +
      "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/55.0.2883.87 Safari/537.36\r\n"
      "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\r\n";
  const HttpResult fetched = http_request("https://" + host + "/mall/" + shop_id + "/info",
                                          {.headers = headers, .transfer = {.kind = rt::HttpBodyKind::Json}});
  if (fetched.status < 200 || fetched.status > 299) return {};
  // The body is read as UTF-8 and unescaped before the search, and the name is the text between
  // the first "mall_name":" and the next quote.
  const std::string text = json_unescape_text(utf8_to_ansi(fetched.body));
  return text_between(text, "\"mall_name\":\"", "\"");
}

// Never empty for a non-empty id, because a failed lookup falls back to the id.
std::string fetch_mall_name(const std::string& shop_id) {
  std::string name = mall_name_of(shop_id);
  return name.empty() ? shop_id : name;
}

// Cells in list order: row number, name, id, login, the token expiry read as a Unix time, and the
// fixed state 正常; show_registered_shop writes from column 1, so the row's own number stays.
std::vector<std::string> current_shop_row(int number) {
  const CurrentShop shop = current_shop();
  return {std::to_string(number),
          shop.shop_name,
          shop.shop_id,
          shop.login_name,
          time_to_text(unix_time_to_datetime(text_to_int64(shop.token_expiry)), 1, 0),
          "正常"};
}

void add_shop_list_row(const rt::Window& window, const rt::ListView& list) {
  if (!window.loaded()) return;
  rt::ListView target = list;
  // The new row's number is one past the list's current row count.
  target.add_row(current_shop_row(list.row_count() + 1));
}

}  // namespace lark
