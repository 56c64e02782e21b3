#include "collect/site_requests.h"

#include "foundation/http_requests.h"
#include "runtime/jobs.h"

namespace lark {

std::string fetch_without_cookies(const SiteRequest& request) {
  std::string headers = request.headers;
  HttpResult fetched;
  std::string body = http_request_winhttp_v2(request.url, {.method = request.method,
                                                           .headers = &headers,
                                                           .body_bytes = request.body,
                                                           .proxy_authorization = 0,
                                                           .result = &fetched,
                                                           .transfer = {.total_ms = request.total_ms}});
  if (request.failure) *request.failure = page_fetch_failure(fetched);
  return body;
}

std::string page_fetch_failure(const HttpResult& fetched) {
  const bool gone = fetched.status == 404 || fetched.status == 410;
  return fetched.ok() || gone ? std::string() : fetched.cause;
}

bool pause_unless_stopped(int microseconds) { return rt::job_pause(microseconds); }

}  // namespace lark
