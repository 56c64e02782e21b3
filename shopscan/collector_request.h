// Tallyfold's one way to the network: a synchronous request with the default
// header block, cookies in and out, the redirect switch, a proxy and time-outs.
// A request that fails (no answer, refused certificate, time-out, cancelled by
// a stop) gives an empty body, and the result says what went wrong.
#pragma once

#include <string>
#include <string_view>

#include "foundation/http_requests.h"

namespace lark {

struct CollectorRequestArgs {
  int method = 0;                  // 1 POST, anything else GET
  std::string body_text;           // sent when body_bytes is empty
  std::string* cookies = nullptr;  // in/out: sent as "Cookie", the answer's merged in
  std::string* headers = nullptr;  // in/out: CR LF separated lines; empty gets the default block
  std::string body_bytes;          // sent instead of body_text when not empty
  int proxy_credentials_flag = 1;  // 1: the credentials go to the proxy
  HttpTransferSettings transfer;   // kind Json for the JSON(P) answers
};

// The header lines used when the caller gives none.
std::string collector_default_headers(std::string_view url);

HttpResult collector_request(std::string_view url, const CollectorRequestArgs& args = {});

// What an answer of collector_request says beyond its body, read from its
// headers: the name=value pairs its Set-Cookie lines set, "; "-joined, and
// its Location value (without one, the whole header text).
std::string answer_set_cookies(const HttpResult& answer);
std::string answer_location(const HttpResult& answer);

}  // namespace lark
