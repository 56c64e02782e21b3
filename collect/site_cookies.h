// The collector's cookies, kept per site: a request carries only the cookies
// whose domain is its host or a parent of it, so a page of one site never
// sees the seller's sessions at another. Until the login browser fills it,
// the store is filled by whoever holds the cookies (tests among them).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/http_requests.h"

namespace lark {

class SiteCookieStore {
 public:
  // Puts the "name=value; name=value" pairs under `domain` (a leading "." is
  // ignored), replacing pairs of the same name there.
  void set(std::string_view domain, std::string_view cookie_text);
  // "name=value; …" of every cookie that matches the host, most specific domain first.
  std::string header_for_host(std::string_view host) const;
  // Keeps the Set-Cookie lines of an answer from `host`, each under its
  // Domain attribute when that names the host or a parent of it, else under
  // the host. A value "deleted" removes the cookie.
  void store_response(std::string_view host, std::string_view response_headers);
  void clear();
  // The cookies held for exactly this domain, as a header text.
  std::string cookies_of_domain(std::string_view domain) const;

 private:
  struct Cookie {
    std::string domain, name, value;
  };
  void put(std::string domain, std::string name, std::string value);

  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

// The one store of the collector.
SiteCookieStore& site_cookie_store();

// The host of an http(s) URL in lower case, without port and user part; "" when there is none.
std::string host_of_url(std::string_view url);

// http_request_winhttp_v2 with the store's cookies for the URL's host in
// place of a cookie text; the answer's cookies go back into the store. A
// null store sends no cookies and keeps none.
std::string request_with_site_cookies(std::string_view url, HttpRequestArgs args, SiteCookieStore* store);

}  // namespace lark
