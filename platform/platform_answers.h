// How every reader of the platform's answers tells one that is not what it
// asked for: none came, it cannot be read, or the platform refused. One
// rule, so the same answer reads the same in every window.
#pragma once

#include <string>
#include <string_view>

#include "foundation/http_requests.h"

namespace lark {

class JsonDocument;

// A platform or back-office answer as program text, with the result of the
// request that brought it. A reader tells a missing answer by its own
// request's result, never by what another transfer left behind.
struct CallAnswer {
  std::string text;  // "" when no answer came or nothing was sent
  HttpResult result;
  // Why the call sent nothing before any transfer began (the app's
  // credentials are not set): no answer was asked for, so none is missing.
  std::string unsent_why;
};

// Reads a router answer into `reply`. The platform always answers with an
// object, so anything else (an empty answer, an error page) is no answer,
// however leniently it would parse.
bool is_json_answer(std::string_view answer, JsonDocument& reply);
// The first test of that rule, for a reader that parses the answer its own way.
bool starts_as_json_object(std::string_view answer);

// "平台无应答（…）" with the cause `transfer` failed with ("证书无效",
// "无法解析主机", "连接超时" …), or "网络错误或超时" when it has none to
// tell; "平台应答跳转（302），未能跟随：…" when the platform answered with a
// redirect that could not be followed, and "平台应答跳转（302），未跟随" for
// one the call does not follow (the back office's).
std::string no_answer_text(const rt::HttpOutcome& transfer);
inline constexpr std::string_view kUnreadableAnswer = "平台应答无法识别";
// Why a platform call's `answer` is of no use: its unsent_why when it sent
// nothing, no_answer_text() of its transfer when no answer came,
// kUnreadableAnswer when what came cannot be read as an answer.
std::string unusable_answer_text(const CallAnswer& answer);
// The words a refusal of the platform or the back office is told with: its
// error_msg, else its sub_msg, else a plain text; never nothing, as a row
// or log line with no cause tells the seller nothing.
std::string refusal_words(std::string_view error_msg, std::string_view sub_msg);

// Why a router answer is not the `response` object its method answers
// with, "" when it is: unusable_answer_text() for none or an unreadable
// one, refusal_words() for the router's error_response, kUnreadableAnswer
// for JSON of another shape. `reply` holds the answer read.
std::string router_answer_failure(const CallAnswer& answer, std::string_view response, JsonDocument& reply);

}  // namespace lark
