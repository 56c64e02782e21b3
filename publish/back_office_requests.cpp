/*
 * Builds and sends the back office's JSON POST requests. The two header sets share one template.
 * JsonBody writes an object member by member. coded_body sorts a reply by its code into an
 * expected, refusal or other shape. back_office_post sends with the current shop's cookie,
 * converts the body from GBK to UTF-8 and the reply back to program text. A caller picks a header
 * set, builds a body, posts it, then reads the answer with the goods reader or the code reader.
 */
#include "publish/back_office_requests.h"

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "platform/open_platform_settings.h"
#include "store/shop_store.h"

namespace lark {
namespace {

// The two sets differ only in origin and user agent. The referer is the origin with a fixed page
// path appended, and each header line ends in CRLF.
std::string header_lines(std::string_view origin, std::string_view user_agent) {
  return "Host:" + back_office_host() +
         "\r\n"
         "Accept: application/json, text/javascript, */*; q=0.01\r\n"
         "Origin:" +
         std::string(origin) + "\r\nUser-Agent: " + std::string(user_agent) +
         "\r\n"
         "Content-Type: application/json; charset=UTF-8\r\n"
         "Referer:" +
         std::string(origin) + "/Pdd.html\r\n";
}

}  // namespace

std::string back_office_headers_a() {
  return header_lines(back_office_origin(),
                      "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                      "Chrome/55.0.2883.87 Safari/537.36");
}

std::string back_office_headers_b() {
  return header_lines("http://" + back_office_host(),
                      "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                      "Chrome/50.0.2661.102 Safari/537.36");
}

void JsonBody::key(std::string_view name) {
  // body_ starts as "{", so a size above 1 means a member is already written and a comma must come
  // first. For example, "{" becomes "{\"a\":1", then "{\"a\":1,\"b\":…".
  if (body_.size() > 1) body_ += ",";
  body_ += JsonDocument::new_string(name).to_text() + ":";
}

JsonBody& JsonBody::text(std::string_view name, std::string_view value) {
  key(name);
  body_ += JsonDocument::new_string(value).to_text();
  return *this;
}

JsonBody& JsonBody::number(std::string_view name, std::string_view digits) {
  key(name);
  // Text that fails the digit check goes out as 0, so the body stays valid JSON: "12ab" and ""
  // both become 0.
  body_ += valid_platform_id(digits) ? std::string(digits) : std::string("0");
  return *this;
}

JsonBody& JsonBody::number(std::string_view name, long long value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

bool valid_platform_id(std::string_view id) {
  // Twenty digits bound the length. "00123" passes, since leading zeros are allowed, while "-5"
  // and "1.0" fail.
  if (id.empty() || id.size() > 20) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {

// The back office's answer with its code under `code`, its words under `words` and `sub`.
AnswerBody coded_body(const CallAnswer& answer, JsonDocument& reply, const char* code, const char* words,
                      const char* sub) {
  // A reply that is not JSON gives a default AnswerBody, and reply holds nothing usable.
  if (!is_json_answer(answer.text, reply)) return {};
  const std::optional<std::int64_t> said = answer_code(reply, code);
  if (!said) return {AnswerBody::Shape::Other, {}};
  // The code is compared as decimal text, so 1000000 in the reply matches kBackOfficeSuccess. Any
  // other number is a refusal.
  if (std::to_string(*said) == kBackOfficeSuccess) return {AnswerBody::Shape::Expected, {}};
  // sub_msg is read only when present, so a refusal without it passes an empty second part to
  // refusal_words.
  const bool has_sub = reply.exists(sub);
  return {AnswerBody::Shape::Refusal,
          refusal_words(reply.get_string(words), has_sub ? reply.get_string(sub) : std::string())};
}

}  // namespace

AnswerBody back_office_goods_body(const CallAnswer& answer, JsonDocument& reply) {
  return coded_body(answer, reply, "errorCode", "errorMsg", "sub_msg");
}

AnswerBody back_office_code_body(const CallAnswer& answer, JsonDocument& reply) {
  return coded_body(answer, reply, "error_code", "error_msg", "sub_msg");
}

CallAnswer back_office_post(std::string_view path, const std::string& headers, std::string_view body) {
  HttpResult result =
      http_request(back_office_origin() + std::string(path), {.method = "POST",
                                                              .headers = headers,
                                                              .cookies = current_shop().cookie,
                                                              .body = gbk_to_utf8(body),
                                                              .transfer = {.follow_redirects = false}});
  // An empty reply stays empty instead of going through the conversion.
  std::string answer = result.body.empty() ? std::string() : utf8_to_ansi(result.body);
  return {std::move(answer), std::move(result)};
}

}  // namespace lark
