#include "collect/site_cookies.h"

#include <algorithm>

#include "foundation/text_helpers.h"

namespace lark {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string normal_domain(std::string_view domain) {
  std::string d = lower_ascii(trim_blanks(domain));
  while (!d.empty() && d.front() == '.') d.erase(d.begin());
  return d;
}

// The host is the domain or lies under it.
bool domain_matches(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

void SiteCookieStore::put(std::string domain, std::string name, std::string value) {
  auto same = [&](const Cookie& c) { return c.domain == domain && c.name == name; };
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), same), cookies_.end());
  if (value == "deleted" || value.ends_with("=deleted")) return;
  cookies_.push_back({std::move(domain), std::move(name), std::move(value)});
}

void SiteCookieStore::set(std::string_view domain, std::string_view cookie_text) {
  const std::string d = normal_domain(domain);
  if (d.empty()) return;
  std::lock_guard lock(mutex_);
  for (const std::string& pair : split_text(cookie_text, ";")) {
    const std::string item = trim_blanks(pair);
    const std::size_t eq = item.find('=');
    if (item.empty() || eq == 0 || eq == std::string::npos) continue;
    put(d, trim_blanks(item.substr(0, eq)), trim_blanks(item.substr(eq + 1)));
  }
}

std::string SiteCookieStore::header_for_host(std::string_view host) const {
  const std::string h = lower_ascii(host);
  std::lock_guard lock(mutex_);
  std::vector<const Cookie*> sent;
  for (const Cookie& c : cookies_) {
    if (domain_matches(h, c.domain)) sent.push_back(&c);
  }
  std::stable_sort(sent.begin(), sent.end(),
                   [](const Cookie* a, const Cookie* b) { return a->domain.size() > b->domain.size(); });
  std::string header;
  for (const Cookie* c : sent) {
    if (!header.empty()) header += "; ";
    header += c->name + "=" + c->value;
  }
  return header;
}

std::string SiteCookieStore::cookies_of_domain(std::string_view domain) const {
  const std::string d = normal_domain(domain);
  std::lock_guard lock(mutex_);
  std::string header;
  for (const Cookie& c : cookies_) {
    if (c.domain != d) continue;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

void SiteCookieStore::store_response(std::string_view host, std::string_view response_headers) {
  const std::string h = lower_ascii(host);
  if (h.empty()) return;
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
    std::string domain = h;
    for (std::size_t i = 1; i < attributes.size(); ++i) {
      const std::string attribute = trim_blanks(attributes[i]);
      if (lower_ascii(attribute.substr(0, 7)) != "domain=") continue;
      // A site may widen a cookie to a parent of its own host, never to another site.
      const std::string named = normal_domain(attribute.substr(7));
      if (named.find('.') != std::string::npos && domain_matches(h, named)) domain = named;
    }
    put(domain, trim_blanks(pair.substr(0, eq)), trim_blanks(pair.substr(eq + 1)));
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
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return lower_ascii(rest.substr(0, rest.find(']') + 1));
  return lower_ascii(rest.substr(0, rest.find(':')));
}

std::string request_with_site_cookies(std::string_view url, HttpRequestArgs args, SiteCookieStore* store) {
  if (!store) {
    args.cookies = nullptr;
    return http_request_winhttp_v2(url, args);
  }
  const std::string host = host_of_url(url);
  std::string cookies = store->header_for_host(host);
  std::string response_headers;
  args.cookies = &cookies;
  std::string* caller_headers = args.response_headers;
  args.response_headers = &response_headers;
  std::string body = http_request_winhttp_v2(url, args);
  store->store_response(host, response_headers);
  if (caller_headers) *caller_headers = response_headers;
  return body;
}

}  // namespace lark
