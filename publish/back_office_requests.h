// The back office's JSON requests for goods and drafts: the two header sets,
// bodies written member by member, and one POST with the current shop's
// back-office cookie. The cookie goes to the back-office host and nowhere
// else: redirects are not followed.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform_answers.h"

namespace lark {

// The back office's success code.
inline constexpr std::string_view kBackOfficeSuccess = "1000000";

// Set A: HTTPS origin and referer, the newer user agent.
std::string back_office_headers_a();
// Set B: plain-HTTP origin and referer as header text (the request itself
// stays HTTPS), and the older user agent.
std::string back_office_headers_b();

// A JSON object written member by member in the order given: texts escaped
// once by the JSON writer, numbers only ever as plain digits.
class JsonBody {
 public:
  JsonBody& text(std::string_view key, std::string_view value);
  // `digits` must be checked digits (valid_platform_id) by the caller.
  JsonBody& number(std::string_view key, std::string_view digits);
  JsonBody& number(std::string_view key, long long value);
  // Program text of the whole object.
  std::string str() const { return body_ + "}"; }

 private:
  void key(std::string_view name);
  std::string body_ = "{";
};

// How the back office's answers read, for answer_failure(): its goods list
// answers {"errorCode":1000000,…} and refuses with another errorCode and
// its errorMsg; its other requests (drafts, deletion) answer {"error_code":
// 1000000,…} and refuse with another error_code, error_msg and sub_msg.
// JSON without the code is of another shape. `reply` holds the answer read.
AnswerBody back_office_goods_body(const CallAnswer& answer, JsonDocument& reply);
AnswerBody back_office_code_body(const CallAnswer& answer, JsonDocument& reply);

// 1 to 20 ASCII digits: goods, commit and shop ids as the platform gives them.
bool valid_platform_id(std::string_view id);

// POSTs `body` (program text, sent as UTF-8) to the back-office path. The
// answer is program text, "" when none came (or the running job was stopped),
// with the result of the request.
CallAnswer back_office_post(std::string_view path, const std::string& headers, std::string_view body);

}  // namespace lark
