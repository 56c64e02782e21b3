/*
 * Sends one request through http_request and carries the caller's header and cookie strings across
 * it. When the caller gives no headers, a default block built from the URL is used. Cookies go out
 * from the caller's string, and the answer's Set-Cookie pairs are merged back into it.
 * answer_set_cookies and answer_location read the answer's raw header text, split on CR LF.
 * collector_request uses answer_set_cookies for that cookie round trip.
 */
#include "shopscan/collector_request.h"

#include "foundation/http_requests.h"
#include "foundation/text_helpers.h"

namespace lark {

// The Referer line is the requested URL itself. The lines are joined by CR LF with no CR LF after
// the last one.
std::string collector_default_headers(std::string_view url) {
  std::string block = "Referer: ";
  block += url;
  block +=
      "\r\nAccept: */*"
      "\r\nAccept-Language: zh-cn"
      "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; K9TQW; .NET CLR 2.0.50727; .NET "
      "CLR "
      "3.0.04506.648; .NET CLR 3.5.21022)"
      "\r\nContent-Type: application/x-www-form-urlencoded";
  return block;
}

HttpResult collector_request(std::string_view url, const CollectorRequestArgs& args) {
  // Certificates are always verified: the old tolerance for untrusted or
  // mismatched certificates is not carried over.
  std::string local_headers;
  // With a caller's pointer, an empty string is filled with the default block in place, so the
  // caller's next request sends that block unchanged.
  std::string& headers = args.headers ? *args.headers : local_headers;
  if (headers.empty()) headers = collector_default_headers(url);
  std::string local_cookies;
  // Without a pointer, the answer's cookies are merged into a local string and are gone once the
  // call returns.
  std::string& cookies = args.cookies ? *args.cookies : local_cookies;
  // No answer leaves body, headers and status empty: the caller's failure.
  HttpResult result = http_request(url, {.method = args.method == 1 ? "POST" : "GET",
                                         .headers = headers,
                                         .usual_headers = false,
                                         .cookies = cookies,
                                         .body = !args.body_bytes.empty() ? args.body_bytes : args.body_text,
                                         .credentials_for_proxy = args.proxy_credentials_flag == 1,
                                         .transfer = args.transfer});
  // The merge strips the blanks of what it is given.
  std::string merged = answer_set_cookies(result);
  merge_cookies(cookies, merged);
  return result;
}

// Any header line containing "Set-Cookie" adds its text from "Set-Cookie:" up to the next ";". For
// example, "Set-Cookie: a=1; path=/" and "Set-Cookie: b=2; HttpOnly" give "a=1; b=2".
std::string answer_set_cookies(const HttpResult& answer) {
  std::string returned;
  for (const std::string& line : split_text(answer.headers, "\r\n")) {
    if (line.find("Set-Cookie") == std::string::npos) continue;
    if (!returned.empty()) returned += "; ";
    returned += trim_blanks(text_between_first(line, "Set-Cookie:", ";"));
  }
  return returned;
}

// The match is case-sensitive, and each matching line overwrites the one before, so the last
// Location line wins.
std::string answer_location(const HttpResult& answer) {
  std::string location;
  for (const std::string& line : split_text(answer.headers, "\r\n"))
    if (line.find("Location:") != std::string::npos) location = header_line_value(line);
  return location.empty() ? answer.headers : location;
}

}  // namespace lark
