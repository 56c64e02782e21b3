// The requests and waits of the site branches go through two hooks, so that
// a branch can be run on given replies without a network or a clock (tests,
// the fuzzer) while the collector sends real requests and pauses inside its job.
#pragma once

#include <functional>
#include <string>

namespace lark {

struct SiteRequest {
  std::string url;
  int method = 0;       // 0 GET, 1 POST
  std::string headers;  // header text; the request routine completes it
  std::string body;     // sent as bytes
};

// The reply body; "" when the request failed.
using SiteFetch = std::function<std::string(const SiteRequest& request)>;
// Waits; false when the running job was asked to stop (the caller gives up at once).
using SitePause = std::function<bool(int microseconds)>;

// One request without cookies: no branch request may carry the seller's sessions.
std::string fetch_without_cookies(const SiteRequest& request);

// The job's pause: ends early, giving false, when the job is asked to stop.
bool pause_unless_stopped(int microseconds);

}  // namespace lark
