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
  int method = 0;                           // 1 POST, anything else GET
  std::string body_text;                    // sent when body_bytes is empty
  std::string* cookies = nullptr;           // in/out: sent as "Cookie", the answer's merged in
  std::string* returned_cookies = nullptr;  // out: the answer's name=value pairs, "; "-joined
  std::string* headers = nullptr;           // in/out: CR LF separated lines; empty gets the default block
  std::string* location = nullptr;          // out: the Location value, else the whole header text
  std::string body_bytes;                   // sent instead of body_text when not empty
  std::string* response_headers = nullptr;  // out
  int proxy_credentials_flag = 1;           // 1: the credentials go to the proxy
  HttpTransferSettings transfer;            // kind Json for the JSON(P) answers
};

// The header lines used when the caller gives none.
std::string collector_default_headers(std::string_view url);

HttpResult collector_request(std::string_view url, const CollectorRequestArgs& args = {});

}  // namespace lark
