// How every reader of the platform's answers tells one that is not what it
// asked for: none came, it cannot be read, or the platform refused. One
// rule, so the same answer reads the same in every window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// How a reader found the body of an answer: the shape it reads, the
// platform's refusal (refusal_words()), JSON of another shape, or
// nothing it could read as JSON at all (no body, a page, a cut answer).
struct AnswerBody {
  enum class Shape { NotRead, Expected, Refusal, Other };
  Shape shape = Shape::NotRead;
  std::string refusal;  // refusal_words() of a Refusal
};

// The one reading of why an answer is of no use to its reader, so each
// shape reads the same in every window and log; "" for the shape the reader
// reads. In order: the call's unsent_why; the platform's refusal in its own
// words, whatever the status; "连接平台失败（…）" for a request of which
// nothing left (no connection, a proxy that refused, a certificate refused),
// so no goods can have been made; "平台应答跳转（302）…" for a redirect;
// "平台无应答（…）" with its cause for a request that left and got no answer
// ("等待应答超时", or "网络错误或超时" with none more telling);
// "平台应答出错（服务器返回 502）" for an error status the body does not
// explain; kUnreadableAnswer for any other body that is not the expected one.
std::string answer_failure(const CallAnswer& answer, const AnswerBody& body);
// "平台无应答（…）" or the redirect's words for a transfer that brought no
// answer, as answer_failure tells it.
std::string no_answer_text(const rt::HttpOutcome& transfer);
inline constexpr std::string_view kUnreadableAnswer = "平台应答无法识别";
// answer_failure() of an answer whose body the reader could not read.
std::string unusable_answer_text(const CallAnswer& answer);
// The words a refusal of the platform or the back office is told with: its
// error_msg with its sub_msg after it in brackets, or the one of them that
// holds the other's words alone, else whichever of them says something,
// else a plain text; never nothing, as a row or log line with no cause
// tells the seller nothing.
std::string refusal_words(std::string_view error_msg, std::string_view sub_msg);

// Whether `reply` is the platform's refusal: an error_response object. A
// member of that name of another kind (null, a text, a list) refuses
// nothing: the answer is JSON of another shape.
bool is_refusal_answer(JsonDocument& reply);
// The back office's outcome code under `code`: a whole number, or nullopt
// when it is missing or of another kind (null, "1000000"), which makes the
// answer JSON of another shape, never a refusal without a reason.
std::optional<std::int64_t> answer_code(JsonDocument& reply, std::string_view code);

// How a router reader finds `reply`, read from an answer: its
// error_response, the `response` object its method answers with, where
// `has` says the reader finds what it reads in it, or another shape.
AnswerBody router_answer_body(JsonDocument& reply, std::string_view response,
                              const std::function<bool(JsonDocument&)>& has = {});
// Why a router answer is not the `response` object its method answers
// with, "" when it is (answer_failure()). `reply` holds the answer read.
std::string router_answer_failure(const CallAnswer& answer, std::string_view response, JsonDocument& reply);

}  // namespace lark
