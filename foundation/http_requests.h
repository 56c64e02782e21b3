// The requests behind most pages and API answers: one synchronous request on
// the calling thread, described by one HttpRequest and answered by one
// HttpResult that says everything the answer said and what went wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/http.h"

namespace lark {

// How a request travels and how much it may take.
struct HttpTransferSettings {
  std::string proxy;  // "host:port"
  std::string proxy_user;
  std::string proxy_password;
  int timeout = 0;    // seconds to connect and between bytes: -1 the request object's own, 0 or less 15
  long total_ms = 0;  // the whole request; 0 the kind's own
  rt::HttpBodyKind kind = rt::HttpBodyKind::Page;  // Json for API answers: it sets the caps
  std::int64_t body_cap = 0;                       // below the kind's, for answers known to be small
  bool follow_redirects = true;
  bool repeatable = false;  // may reach the server twice without harm (rt::HttpTransfer::set_repeatable)
  rt::WinHttpRequest* request_object = nullptr;  // borrowed instead of a new one
};

struct HttpRequest {
  std::string method = "GET";  // sent as given
  // "Name: value" lines joined by CR LF, sent in their order after the
  // Cookie line; a line without a name is left out.
  std::string headers;
  // Adds the usual lines the header text does not name (with_usual_headers).
  bool usual_headers = true;
  std::string cookies;  // "a=1; b=2", sent as the Cookie line when not empty
  std::string body;
  // With a proxy user: the credentials go to the proxy, or when false to the server.
  bool credentials_for_proxy = true;
  HttpTransferSettings transfer;
};

struct HttpResult {
  int status = 0;                       // 0 when no answer came
  std::string headers;                  // the final answer's header lines, CR LF separated
  std::string body;                     // kept for an error status too: APIs explain themselves there
  std::vector<rt::HttpAnswer> answers;  // every answer, redirects included
  // HttpStatus for an answer of 400 or above (or one its reader refuses by
  // its status); else how the transfer failed, None when it did not.
  rt::HttpFailure failure = rt::HttpFailure::None;
  // How the transfer itself ended: what of the request left, the redirect
  // it stopped at. An error status is an answer, no failure of the transfer.
  rt::HttpOutcome transfer;

  bool ok() const { return failure == rt::HttpFailure::None; }
  // The one cause of a failure in the seller's words: "服务器返回 502" for a
  // refused status, whatever the body held; the transfer's words ("页面过大",
  // "等待应答超时" …) when no answer came. Empty when nothing went wrong.
  std::string cause() const;
};

// An answer of status 400 or above is a failure (HttpStatus) whose body is
// kept. Failures and error statuses go to the program log with scheme, host
// and path only.
HttpResult http_request(std::string_view url, const HttpRequest& request = {});

// The header text with the usual lines it does not name yet, in this order:
// Accept, Referer (the URL), Accept-Language, User-Agent, Content-Type (a
// form). A name counts only written exactly so ("User-Agent:").
std::string with_usual_headers(std::string headers, std::string_view url);

// The seller's words for an error status: "服务器返回 502".
std::string http_status_cause(int status);

// Answer cookies first and winning over old ones of the same name; a cookie
// the server set to "deleted" disappears. Blanks are removed from both
// variables; the merged text replaces `cookies` and is returned.
std::string merge_cookies(std::string& cookies, std::string& response_cookies);

}  // namespace lark
