// The collector's cookies, kept per site as browsers keep them: each cookie
// under the host or domain that set it, with its path, Secure flag, expiry
// and whether it belongs to its host only. A request carries only the
// cookies that match its URL, so a page of one site never sees the seller's
// sessions at another. The login browser hands its cookies over in this
// shape; tests fill the store directly.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/http_requests.h"

namespace lark {

struct SiteCookie {
  std::string domain;  // lower case, no leading "."
  std::string name, value;
  std::string path = "/";
  bool secure = false;        // sent over https only
  bool host_only = false;     // sent to `domain` itself, not to hosts under it
  std::int64_t expires = 0;   // Unix time; 0 for a cookie that lasts the session
  bool from_browser = false;  // handed over by the login browser
};

class SiteCookieStore {
 public:
  // Adds or replaces (same domain, host-only flag, path and name) one cookie;
  // an expired one removes its namesake instead.
  void add(SiteCookie cookie);
  // Puts the "name=value; name=value" pairs under `domain` (a leading "." is
  // ignored) for every path, replacing pairs of the same name there.
  void set(std::string_view domain, std::string_view cookie_text);
  // "name=value; …" of the live cookies an https or http request to `url`
  // carries: most specific domain first, then longest path.
  std::string header_for_url(std::string_view url) const;
  // The header an https request to the root of `host` carries.
  std::string header_for_host(std::string_view host) const;
  // Keeps the Set-Cookie lines of one answer that came from `url`. A Domain
  // attribute may widen a cookie to a parent of the host that is not a
  // public suffix; a cookie naming another site or a public suffix, or
  // marked Secure on a plain http answer, is refused. A value "deleted", a
  // Max-Age of 0 or less and an Expires in the past remove the cookie.
  void store_response(std::string_view url, std::string_view response_headers);
  // The login browser's cookie list: replaces every cookie the browser gave
  // before (cookies kept from the collector's own answers stay). Of several
  // cookies with the same domain, path and name the first counts.
  void replace_browser_cookies(std::vector<SiteCookie> cookies);
  void clear();
  // The live cookies held for exactly this domain, as a header text.
  std::string cookies_of_domain(std::string_view domain) const;
  // Every live cookie.
  std::vector<SiteCookie> cookies() const;

 private:
  void put(SiteCookie cookie);
  void drop_expired() const;

  mutable std::mutex mutex_;
  mutable std::vector<SiteCookie> cookies_;
};

// The one store of the collector.
SiteCookieStore& site_cookie_store();
// Makes the login browser's cookies reach site_cookie_store().
void take_browser_cookies();

// The host of an http(s) URL in lower case, without port and user part; "" when there is none.
std::string host_of_url(std::string_view url);

// http_request with the store's cookies for the URL in place of the request's
// (none at all for a plain http URL); the cookies of every answer, redirects
// included, go back into the store under the host that sent them. A null
// store sends no cookies and keeps none.
HttpResult request_with_site_cookies(std::string_view url, HttpRequest request, SiteCookieStore* store);

}  // namespace lark
