// Which proxy each hop of a transfer goes through, decided as libcurl decides
// it, so that a failure can name the proxy it failed at.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/http.h"
#include "runtime/http_parts.h"

namespace rt {

using namespace http_parts;

namespace http_parts {

// A proxy as host and port: its scheme and credentials never reach a box or the log.
std::string proxy_host_port(std::string_view proxy) {
  if (const std::size_t scheme = proxy.find("://"); scheme != std::string_view::npos)
    proxy.remove_prefix(scheme + 3);
  if (const std::size_t at = proxy.rfind('@'); at != std::string_view::npos) proxy.remove_prefix(at + 1);
  return std::string(proxy.substr(0, proxy.find('/')));
}

}  // namespace http_parts

namespace {

// The host of an address as libcurl matches it against no_proxy: without
// scheme, credentials, port and path, and an IPv6 address without brackets.
std::string_view url_host(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) return url.substr(1, url.find(']') - 1);
  return url.substr(0, url.find(':'));
}

// An IPv4 address in dotted form, as inet_pton takes it.
std::optional<std::uint32_t> ipv4_address(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

// Whether one no_proxy entry keeps `host` direct, by libcurl's rule: an IPv4
// host against an address or an address range ("127.0.0.0/8"); any other
// host (names, and IPv6 addresses, which libcurl compares as text) against
// a name, itself or as a domain it ends in, leading and trailing dots aside.
bool no_proxy_entry_matches(std::string_view host, std::string_view entry) {
  if (const std::optional<std::uint32_t> address = ipv4_address(std::string(host))) {
    const std::size_t slash = entry.find('/');
    const std::optional<std::uint32_t> network = ipv4_address(std::string(entry.substr(0, slash)));
    if (!network) return false;
    long bits = 32;
    if (slash != std::string_view::npos) bits = std::atol(std::string(entry.substr(slash + 1)).c_str());
    if (bits < 0 || bits > 32) return false;
    if (bits == 0 || bits == 32) return *address == *network;
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - bits);
    return ((*address ^ *network) & mask) == 0;
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty() || entry.size() > host.size()) return false;
  if (!iequals(host.substr(host.size() - entry.size()), entry)) return false;
  return entry.size() == host.size() || host[host.size() - entry.size() - 1] == '.';
}

// Whether a no_proxy list keeps `url` direct: "*" alone keeps every host
// direct; otherwise entries parted by commas or blanks.
bool no_proxy_keeps_direct(std::string_view url, std::string_view list) {
  if (list == "*") return true;
  const std::string_view host = url_host(url);
  if (host.empty()) return false;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of(", \t", at);
    const std::string_view entry = list.substr(at, end == std::string_view::npos ? list.npos : end - at);
    if (!entry.empty() && no_proxy_entry_matches(host, entry)) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// A variable of the environment as libcurl reads it: an empty one is unset.
const char* environment_value(const char* name) {
  const char* value = *name ? ::getenv(name) : nullptr;
  return value && *value ? value : nullptr;
}

}  // namespace

std::string http_hop_proxy(std::string_view url, std::string_view own_proxy) {
  // The caller's proxy carries every hop: libcurl is told to read no no_proxy
  // beside it (configure), so the machine's list never sends one around it.
  if (!own_proxy.empty()) return std::string(own_proxy);
  const char* list = environment_value("no_proxy");
  if (!list) list = environment_value("NO_PROXY");
  if (list && no_proxy_keeps_direct(url, list)) return {};
  // No other scheme is fetched: a hop to one fails before any connection.
  const bool https = starts_with_nocase(url, "https:");
  if (!https && !starts_with_nocase(url, "http:")) return {};
  // libcurl never reads HTTP_PROXY in capitals: a web server's CGI sets it from a request header.
  for (const char* name :
       {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "", "all_proxy", "ALL_PROXY"})
    if (const char* value = environment_value(name)) return value;
  return {};
}

}  // namespace rt
