/*
 * Keeps a process-wide, mutex-guarded cookie jar for source-site requests, applying host, path,
 * Secure, Max-Age and Expires rules. Cookies enter from the Set-Cookie headers of HTTP answers,
 * from plain "name=value" text, from single additions and from the browser's own cookies. All of
 * them go through put, which replaces or deletes by domain, name and path. Reading by URL drops
 * expired entries, picks cookies by host, path and secure flag, and sends each name once.
 * request_with_site_cookies ties the jar to http_request: it attaches cookies only to https
 * requests and stores the cookies of every answer.
 */
#include "collect/site_cookies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/text_helpers.h"
#include "platform/shop_registration.h"
#include "runtime/http.h"
#include "runtime/public_suffix.h"

namespace lark {

namespace {

std::string normal_domain(std::string_view domain) {
  std::string d = lower_ascii(trim_blanks(domain));
  while (!d.empty() && d.front() == '.') d.erase(d.begin());
  return d;
}

// The host is the domain or lies under it.
bool domain_matches(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  // For example, "a.b.com" lies under "b.com" but "xb.com" does not, because a dot must come right
  // before the domain.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  // Cookie path "/a" fits "/a" and "/a/b" but not "/ab"; cookie path "/a/" fits "/a/b".
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An expires of 0 marks a session cookie, which never expires here.
bool expired(const SiteCookie& c, std::int64_t now) { return c.expires != 0 && c.expires <= now; }

// The scheme is compared case-insensitively on the URL's first eight characters.
bool is_https(std::string_view url) { return lower_ascii(url.substr(0, 8)) == "https://"; }

// The path of a URL, "/" when it has none.
std::string path_of_url(std::string_view url) {
  const std::size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  const std::size_t slash = rest.find_first_of("/?#");
  if (slash == std::string_view::npos || rest[slash] != '/') return "/";
  rest = rest.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

// The path a cookie gets when its answer names none: the URL's directory.
std::string default_path(std::string_view url) {
  const std::string path = path_of_url(url);
  const std::size_t last = path.rfind('/');
  // "/a/b" gives "/a", while "/a" and "/" give "/".
  return last == 0 || last == std::string::npos ? "/" : path.substr(0, last);
}

// An HTTP date ("Sun, 06 Nov 2094 08:49:37 GMT", also with "-" between the
// parts) as Unix time; 0 when it cannot be read.
std::int64_t parse_http_date(std::string_view text) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  // Minute and second start at 0, but hour starts at -1, so a time that cannot be read leaves the
  // date refused.
  int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
  std::string token;
  auto take = [&] {
    if (token.empty()) return;
    const bool digits = std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Tokens are classified in order. The first token with two colons is the time, the first of
    // one or two digits the day, and the first of two to four digits the year. The first word of
    // three letters or more gives the month from its first three letters, so weekday names match
    // no month.
    if (hour < 0 && std::count(token.begin(), token.end(), ':') == 2) {
      if (std::sscanf(token.c_str(), "%d:%d:%d", &hour, &minute, &second) != 3) hour = -1;
    } else if (digits && day < 0 && token.size() <= 2) {
      day = std::stoi(token);
    } else if (digits && year < 0 && token.size() >= 2 && token.size() <= 4) {
      year = std::stoi(token);
      // A year token only arises once the day is set, so "06-Nov-94" reads day 6 and year 1994.
      // Two-digit years below 70 fall in the 2000s.
      if (token.size() == 2) year += year < 70 ? 2000 : 1900;
    } else if (month < 0 && token.size() >= 3) {
      const std::string m = lower_ascii(token.substr(0, 3));
      for (int i = 0; i < 12; ++i)
        if (m == months[i]) month = i;
    }
    token.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '-' || c == '\t') {
      take();
    } else {
      token += c;
    }
  }
  take();
  // A missing part or an out-of-range value makes the whole date 0, and years before 1601 are
  // refused.
  if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 || second > 59)
    return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, matching the GMT of HTTP dates.
  const std::int64_t t = ::timegm(&tm);
  return t == 0 ? 1 : t;  // the epoch itself is long past, not "no date"
}

std::string header_of(std::vector<const SiteCookie*>& sent) {
  // Longer domains come first, then longer paths; the stable sort keeps store order among equals.
  std::stable_sort(sent.begin(), sent.end(), [](const SiteCookie* a, const SiteCookie* b) {
    if (a->domain.size() != b->domain.size()) return a->domain.size() > b->domain.size();
    return a->path.size() > b->path.size();
  });
  // A name goes out once: the cookie of the closest domain and longest path.
  std::string header;
  // For example, a=1 for "b.com" and a=2 for "s.b.com", both fitting s.b.com, send only "a=2".
  std::vector<const std::string*> names;
  for (const SiteCookie* c : sent) {
    if (std::any_of(names.begin(), names.end(), [&](const std::string* n) { return *n == c->name; }))
      continue;
    names.push_back(&c->name);
    if (!header.empty()) header += "; ";
    header += c->name + "=" + c->value;
  }
  return header;
}

}  // namespace

// Every shown caller holds mutex_ while calling put.
void SiteCookieStore::put(SiteCookie cookie) {
  // A removal reaches the name under that domain whatever path it was set
  // for: sites that delete rarely repeat the path.
  const bool removal =
      cookie.value == "deleted" || cookie.value.ends_with("=deleted") || expired(cookie, now_unix());
  // A plain set replaces only the cookie with the same domain, name, host_only and path. A removal
  // erases every cookie of that domain and name and adds nothing. A past expiry, such as the 1
  // that store_response gives for Max-Age=0, also counts as a removal.
  auto same = [&](const SiteCookie& c) {
    return c.domain == cookie.domain && c.name == cookie.name &&
           (removal || (c.host_only == cookie.host_only && c.path == cookie.path));
  };
  std::erase_if(cookies_, same);
  if (!removal) cookies_.push_back(std::move(cookie));
}

// Each reader calls this under mutex_ before it looks at cookies_, which this const method prunes.
void SiteCookieStore::drop_expired() const {
  const std::int64_t now = now_unix();
  std::erase_if(cookies_, [now](const SiteCookie& c) { return expired(c, now); });
}

void SiteCookieStore::add(SiteCookie cookie) {
  cookie.domain = normal_domain(cookie.domain);
  if (cookie.domain.empty() || cookie.name.empty()) return;
  // A missing or relative path becomes "/".
  if (cookie.path.empty() || cookie.path.front() != '/') cookie.path = "/";
  std::lock_guard lock(mutex_);
  put(std::move(cookie));
}

void SiteCookieStore::replace_browser_cookies(std::vector<SiteCookie> cookies) {
  std::lock_guard lock(mutex_);
  // All cookies from the earlier browser batch go first, so cookies the browser no longer has
  // vanish. Cookies learned from answers stay unless a browser cookie with the same key replaces
  // them.
  std::erase_if(cookies_, [](const SiteCookie& c) { return c.from_browser; });
  std::vector<SiteCookie> taken;
  for (SiteCookie& cookie : cookies) {
    cookie.domain = normal_domain(cookie.domain);
    if (cookie.domain.empty() || cookie.name.empty()) continue;
    if (cookie.path.empty() || cookie.path.front() != '/') cookie.path = "/";
    // Within one batch, the first of identical cookies wins.
    const bool repeated = std::any_of(taken.begin(), taken.end(), [&](const SiteCookie& t) {
      return t.domain == cookie.domain && t.path == cookie.path && t.name == cookie.name &&
             t.host_only == cookie.host_only;
    });
    if (repeated) continue;
    cookie.from_browser = true;
    taken.push_back(cookie);
    put(std::move(cookie));
  }
}

void SiteCookieStore::set(std::string_view domain, std::string_view cookie_text) {
  const std::string d = normal_domain(domain);
  if (d.empty()) return;
  std::lock_guard lock(mutex_);
  // Text like "a=1; b=2" yields two cookies for the domain. A part without "=" or starting with it
  // is skipped, while an empty value passes.
  for (const std::string& pair : split_text(cookie_text, ";")) {
    const std::string item = trim_blanks(pair);
    const std::size_t eq = item.find('=');
    if (item.empty() || eq == 0 || eq == std::string::npos) continue;
    put({.domain = d, .name = trim_blanks(item.substr(0, eq)), .value = trim_blanks(item.substr(eq + 1))});
  }
}

std::string SiteCookieStore::header_for_url(std::string_view url) const {
  const std::string host = host_of_url(url);
  if (host.empty()) return {};
  const bool secure = is_https(url);
  const std::string path = path_of_url(url);
  std::lock_guard lock(mutex_);
  drop_expired();
  std::vector<const SiteCookie*> sent;
  for (const SiteCookie& c : cookies_) {
    // A host-only cookie needs the exact host; others also fit its subdomains.
    const bool host_fits = c.host_only ? host == c.domain : domain_matches(host, c.domain);
    // Secure cookies go out only over https.
    if (host_fits && path_matches(path, c.path) && (secure || !c.secure)) sent.push_back(&c);
  }
  return header_of(sent);
}

std::string SiteCookieStore::header_for_host(std::string_view host) const {
  // Only cookies whose path is "/" fit the root path asked for here, and secure ones are included
  // because the URL is https.
  return header_for_url("https://" + lower_ascii(host) + "/");
}

std::string SiteCookieStore::cookies_of_domain(std::string_view domain) const {
  const std::string d = normal_domain(domain);
  std::lock_guard lock(mutex_);
  drop_expired();
  std::string header;
  for (const SiteCookie& c : cookies_) {
    // The domain must match exactly: parent-domain cookies are left out and no host, path or
    // secure check applies. A name set under two paths appears twice.
    if (c.domain != d) continue;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

std::vector<SiteCookie> SiteCookieStore::cookies() const {
  std::lock_guard lock(mutex_);
  drop_expired();
  return cookies_;
}

void SiteCookieStore::store_response(std::string_view url, std::string_view response_headers) {
  const std::string host = host_of_url(url);
  if (host.empty()) return;
  const bool secure_origin = is_https(url);
  // A host in brackets, or made only of digits and dots, is taken as an address.
  const bool ip_host = host.front() == '[' || host.find_first_not_of("0123456789.") == std::string::npos;
  const std::int64_t now = now_unix();
  std::lock_guard lock(mutex_);
  for (const std::string& line : split_text(response_headers, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || lower_ascii(trim_blanks(line.substr(0, colon))) != "set-cookie")
      continue;
    const TextArray attributes = split_text(line.substr(colon + 1), ";");
    if (attributes.empty()) continue;
    const std::string pair = trim_blanks(attributes[0]);
    const std::size_t eq = pair.find('=');
    if (eq == 0 || eq == std::string::npos) continue;
    // Without a Domain attribute, the cookie belongs to the answering host alone, at the directory
    // of the URL.
    SiteCookie cookie{.domain = host,
                      .name = trim_blanks(pair.substr(0, eq)),
                      .value = trim_blanks(pair.substr(eq + 1)),
                      .path = default_path(url),
                      .host_only = true};
    bool refused = false, has_max_age = false;
    for (std::size_t i = 1; i < attributes.size(); ++i) {
      const std::string attribute = trim_blanks(attributes[i]);
      const std::size_t a_eq = attribute.find('=');
      const std::string key = lower_ascii(trim_blanks(attribute.substr(0, a_eq)));
      const std::string value =
          a_eq == std::string::npos ? std::string() : trim_blanks(attribute.substr(a_eq + 1));
      if (key == "domain" && !value.empty()) {
        const std::string named = normal_domain(value);
        if (named != host && ip_host) {
          refused = true;  // an address has no parent domain
        } else if (named == host) {
          cookie.host_only = rt::is_public_suffix(named);  // a suffix can only ever be its own host
        } else if (domain_matches(host, named) && !rt::is_public_suffix(named)) {
          cookie.domain = named;
          cookie.host_only = false;
        } else {
          refused = true;  // another site, or everybody under a public suffix
        }
      } else if (key == "path" && value.starts_with('/')) {
        cookie.path = value;
      } else if (key == "secure") {
        cookie.secure = true;
      } else if (key == "max-age" && !value.empty()) {
        char* end = nullptr;
        const long long seconds = std::strtoll(value.c_str(), &end, 10);
        if (end && *end == '\0') {
          has_max_age = true;
          // Max-Age of 0 or below stores expires 1, long past, so put removes the cookie. A
          // positive value is capped at 400 days, and Max-Age=60 gives now + 60. Since this
          // assigns expires whatever came before, Max-Age wins over Expires in either order.
          cookie.expires = seconds <= 0 ? 1 : now + std::min<long long>(seconds, 400LL * 24 * 3600);
        }
      } else if (key == "expires" && !has_max_age) {
        // An unreadable date leaves the cookie a session cookie.
        if (const std::int64_t at = parse_http_date(value)) cookie.expires = at;
      }
    }
    // A plain-http answer may not plant a cookie that claims https only.
    if (refused || (cookie.secure && !secure_origin)) continue;
    put(std::move(cookie));
  }
}

void SiteCookieStore::clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

SiteCookieStore& site_cookie_store() {
  static SiteCookieStore store;
  return store;
}

std::string host_of_url(std::string_view url) {
  const std::size_t scheme = url.find("://");
  // A URL without "://" has no host.
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // An IPv6 literal keeps its brackets and loses only the port after them.
  if (!rest.empty() && rest.front() == '[') return lower_ascii(rest.substr(0, rest.find(']') + 1));
  return lower_ascii(rest.substr(0, rest.find(':')));
}

HttpResult request_with_site_cookies(std::string_view url, HttpRequest request, SiteCookieStore* store) {
  // Session cookies never travel in clear, whatever their flags say.
  request.cookies = store && is_https(url) ? store->header_for_url(url) : std::string();
  HttpResult result = http_request(url, request);
  if (store)
    for (const rt::HttpAnswer& answer : result.answers) store->store_response(answer.url, answer.raw_headers);
  return result;
}

void take_browser_cookies() {
  // The sink replaces the browser part of the shared store with each batch it gets, carrying every
  // browser cookie field across one to one.
  set_browser_cookie_sink([](const std::vector<BrowserCookie>& cookies) {
    std::vector<SiteCookie> kept;
    kept.reserve(cookies.size());
    for (const BrowserCookie& c : cookies)
      kept.push_back({.domain = c.domain,
                      .name = c.name,
                      .value = c.value,
                      .path = c.path,
                      .secure = c.secure,
                      .host_only = c.host_only,
                      .expires = c.expires});
    site_cookie_store().replace_browser_cookies(std::move(kept));
  });
}

}  // namespace lark
