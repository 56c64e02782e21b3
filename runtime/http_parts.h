// What the pieces of the HTTP transfer (runtime/http*.cpp) share among
// themselves; no other code includes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/http.h"

namespace rt::http_parts {

bool iequals(std::string_view a, std::string_view b);
bool starts_with_nocase(std::string_view text, std::string_view prefix);

struct BodyLimits {
  std::int64_t cap;
  long total_ms;
  const char* what;
  const char* too_large;  // the seller's words for a body over the cap
};
BodyLimits body_limits(HttpBodyKind kind);

std::string proxy_host_port(std::string_view proxy);

}  // namespace rt::http_parts
