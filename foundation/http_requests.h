// The requests behind most pages and API answers: one synchronous request on
// the calling thread through a request object. http_fetch says everything the
// answer said and what went wrong; the older routines below are built on it,
// with default headers for the ones the caller left out, cookies in and out,
// and failures seen only as an empty body and status 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/http.h"

namespace lark {

// What the typed call and the older routines share: how a request travels
// and how much it may take.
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

struct HttpOptions {
  std::string method = "GET";
  // Sent in this order, as given; no defaults are added.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  HttpTransferSettings transfer;
  bool credentials_for_proxy = true;  // false: the credentials go to the server
};

struct HttpResult {
  int status = 0;                       // 0 when no answer came
  std::string headers;                  // the final answer's header lines, CR LF separated
  std::string body;                     // kept for an error status too: APIs explain themselves there
  std::vector<rt::HttpAnswer> answers;  // every answer, redirects included
  rt::HttpFailure failure = rt::HttpFailure::None;
  // What went wrong in the seller's words ("页面过大", "等待应答超时",
  // "服务器返回 502" …); empty when nothing did.
  std::string cause;
  // How the transfer itself ended, the words for a box that says no answer
  // came among them. An error status is an answer: no failure of the transfer.
  rt::HttpOutcome transfer;

  bool ok() const { return failure == rt::HttpFailure::None; }
};

// An answer of status 400 or above is a failure (HttpStatus) whose body is
// kept. Failures and error statuses go to the program log with scheme, host
// and path only.
HttpResult http_fetch(std::string_view url, const HttpOptions& options = {});

// The seller's words for an error status: "服务器返回 502".
std::string http_status_cause(int status);

// The optional arguments of both routines. Pointers name the caller's
// variables: in/out ones are read and written, out ones only written; a null
// pointer is an argument not given.
struct HttpRequestArgs {
  int method = 0;                           // 0 GET, 1 POST, 2 HEAD; v2 also 3 PUT, 4 DELETE; else GET
  std::string body_text;                    // sent when body_bytes is empty
  std::string* cookies = nullptr;           // "a=1; b=2"; in (v2: in/out, merged with the answer's)
  std::string* response_cookies = nullptr;  // out: first name=value of each Set-Cookie, "; "-joined
  std::string* headers = nullptr;  // in/out: "Name: value" lines joined by CR LF; completed with defaults
  std::string* response_headers = nullptr;  // out: the answer's header lines, CR LF separated
  int* status = nullptr;                    // out: HTTP status, 0 when no answer came
  std::string body_bytes;                   // sent instead of body_text when not empty
  // With a proxy and a user: 1 sends the credentials to the proxy (the first
  // routine as a Proxy-Authorization header, the second through the request
  // object); anything else, the first routine sends none and the second
  // gives them to the server.
  int proxy_authorization = 1;
  HttpResult* result = nullptr;  // out: the whole answer and what went wrong
  HttpTransferSettings transfer;
};

// Serves the shop platform client, publishing and the vendor service.
std::string http_request_winhttp(std::string_view url, const HttpRequestArgs& args = {});
// Serves the collectors: PUT and DELETE too, proxy credentials on the request
// object, and the answer's cookies merged into *args.cookies.
std::string http_request_winhttp_v2(std::string_view url, const HttpRequestArgs& args = {});

// Thin wrappers. Every argument is handed on as given, so an omitted proxy
// authorisation arrives as 0.
std::string web_request(std::string_view url, int method = 0, std::string_view proxy = {},
                        std::string* headers = nullptr, std::string_view body_bytes = {},
                        std::string* cookies = nullptr, int timeout = 0,
                        std::string* response_headers = nullptr, int ignored = 0,
                        std::string* response_cookies = nullptr, bool no_redirect = false,
                        std::string_view proxy_user = {}, std::string_view proxy_password = {},
                        int proxy_authorization = 0);
std::string web_request_v2b(std::string_view url, int method = 0, std::string_view proxy = {},
                            std::string* headers = nullptr, std::string_view body_bytes = {},
                            std::string* cookies = nullptr, int timeout = 0,
                            std::string* response_headers = nullptr, int ignored = 0,
                            std::string* response_cookies = nullptr, bool no_redirect = false,
                            std::string_view proxy_user = {}, std::string_view proxy_password = {},
                            int proxy_authorization = 0);
// The body is text here, and the time-out is the ninth argument (the seventh is not read).
std::string web_request_v2(std::string_view url, int method = 0, std::string_view proxy = {},
                           std::string* headers = nullptr, std::string_view body_text = {},
                           std::string* cookies = nullptr, int ignored = 0,
                           std::string* response_headers = nullptr, int timeout = 0,
                           std::string* response_cookies = nullptr, bool no_redirect = false,
                           std::string_view proxy_user = {}, std::string_view proxy_password = {},
                           int proxy_authorization = 0);

// Answer cookies first and winning over old ones of the same name; a cookie
// the server set to "deleted" disappears. Blanks are removed from both
// variables; the merged text replaces `cookies` and is returned.
std::string merge_cookies(std::string& cookies, std::string& response_cookies);

// Per-thread set-up of the platform's object system. Nothing needs it here;
// they remain so that callers keep their shape.
void com_initialize();
void com_uninitialize();
void com_initialize_v2();
void com_uninitialize_v2();

}  // namespace lark
