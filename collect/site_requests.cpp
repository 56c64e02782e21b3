#include "collect/site_requests.h"

#include "foundation/http_requests.h"
#include "runtime/jobs.h"

namespace lark {

std::string fetch_without_cookies(const SiteRequest& request) {
  std::string headers = request.headers;
  return web_request_v2b(request.url, request.method, {}, &headers, request.body);
}

bool pause_unless_stopped(int microseconds) { return rt::job_pause(microseconds); }

}  // namespace lark
