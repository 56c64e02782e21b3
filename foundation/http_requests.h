// The request routines behind most pages and API answers: one synchronous
// request on the calling thread through a request object, default headers for
// the ones the caller left out, cookies in and out. Failures are never thrown:
// the caller sees an empty body and status 0.
#pragma once

#include <string>
#include <string_view>

namespace rt {
class WinHttpRequest;
}

namespace lark {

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
  bool no_redirect = false;
  std::string body_bytes;  // sent instead of body_text when not empty
  std::string proxy;       // "host:port"
  int timeout = 0;         // seconds; -1 leaves the object's own, 0 or less 15 s
  std::string proxy_user;
  std::string proxy_password;
  int proxy_authorization = 1;
  rt::WinHttpRequest* request_object = nullptr;  // borrowed instead of a new one
  bool repeatable = false;  // may reach the server twice without harm (rt::HttpTransfer::set_repeatable)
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
