#include "tests/support/http_environment.h"

#include <stdlib.h>

#include <string>
#include <string_view>

#include "runtime/http.h"

namespace testsupport {

namespace {

// "HOST:PORT:CONNECT-HOST:CONNECT-PORT"; malformed entries are skipped.
void map_entry(std::string_view entry) {
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return;
    parts[i] = entry.substr(0, colon);
    entry.remove_prefix(colon + 1);
  }
  parts[3] = entry;
  const int port = ::atoi(std::string(parts[1]).c_str());
  const int to_port = ::atoi(std::string(parts[3]).c_str());
  if (parts[0].empty() || parts[2].empty() || port <= 0 || to_port <= 0) return;
  rt::http_map_host(parts[0], port, parts[2], to_port);
}

}  // namespace

void http_settings_from_environment() {
  // The programs honour the proxy variables; tests talk only to their own
  // loopback fakes, and a test of the proxy sets its own.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    ::unsetenv(name);
  if (const char* map = ::getenv(kHttpConnectToVariable)) {
    std::string_view rest = map;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      map_entry(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  if (const char* ca = ::getenv(kHttpCaFileVariable)) rt::http_set_extra_ca_file(ca);
}

}  // namespace testsupport
