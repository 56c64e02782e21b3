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
  // Milliseconds for the whole request; 0 leaves the page limit of the transfer.
  long total_ms = 0;
};

struct SiteReply {
  std::string body;     // "" when no answer came (an error status keeps its body)
  std::string failure;  // why the reply did not come (page_fetch_failure), "" when it did
};

using SiteFetch = std::function<SiteReply(const SiteRequest& request)>;
// Waits; false when the running job was asked to stop (the caller gives up at once).
using SitePause = std::function<bool(int microseconds)>;

struct HttpResult;

// Why a page did not come, in the seller's words; empty when it came or when
// the site answered that there is no such page (404, 410): that is an answer.
std::string page_fetch_failure(const HttpResult& fetched);

// One request without cookies: no branch request may carry the seller's sessions.
SiteReply fetch_without_cookies(const SiteRequest& request);

// The job's pause: ends early, giving false, when the job is asked to stop.
bool pause_unless_stopped(int microseconds);

}  // namespace lark
