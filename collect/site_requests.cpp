#include "collect/site_requests.h"

#include "foundation/http_requests.h"
#include "foundation/misc_helpers.h"
#include "platform/shop_session_globals.h"

namespace lark {

namespace {
thread_local SitePause pause_override;
}

std::string fetch_without_cookies(const SiteRequest& request) {
  std::string headers = request.headers;
  return web_request_v2b(request.url, request.method, {}, &headers, request.body);
}

bool pause_unless_stopped(int microseconds) {
  if (pause_override) return pause_override(microseconds);
  if (job_stop_requested()) return false;
  delay_us(microseconds);
  return !job_stop_requested();
}

SitePauseOverride::SitePauseOverride(SitePause pause) : previous_(std::move(pause_override)) {
  pause_override = std::move(pause);
}

SitePauseOverride::~SitePauseOverride() { pause_override = std::move(previous_); }

}  // namespace lark
