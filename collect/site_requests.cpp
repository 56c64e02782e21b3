/*
 * Sends one branch request without cookies and folds its result into a SiteReply, with
 * page_fetch_failure deciding which statuses count as failures; pause_unless_stopped hands waits
 * to the running job.
 */
#include "collect/site_requests.h"

#include "foundation/http_requests.h"
#include "runtime/jobs.h"

namespace lark {

SiteReply fetch_without_cookies(const SiteRequest& request) {
  // Method 1 sends POST; 0 and any other value send GET.
  HttpResult fetched = http_request(request.url, {.method = request.method == 1 ? "POST" : "GET",
                                                  .headers = request.headers,
                                                  .body = request.body,
                                                  .transfer = {.total_ms = request.total_ms}});
  std::string failure = page_fetch_failure(fetched);
  return {.body = std::move(fetched.body), .failure = std::move(failure)};
}

std::string page_fetch_failure(const HttpResult& fetched) {
  // A 404 or 410 is an answer: no failure is given, and the body is kept.
  const bool gone = fetched.status == 404 || fetched.status == 410;
  return fetched.ok() || gone ? std::string() : fetched.cause();
}

bool pause_unless_stopped(int microseconds) { return rt::job_pause(microseconds); }

}  // namespace lark
