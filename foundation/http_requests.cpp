/*
 * Sends one synchronous HTTP request through an rt::WinHttpRequest, and merges cookie texts.
 * http_request applies the transfer settings to the request object before open and the rest after
 * it. It turns the header text, optionally completed by with_usual_headers, into name and value
 * pairs that follow the Cookie line. It then sends and copies the answers, status, headers and
 * body into an HttpResult. Blank removal and cookie merging step through whole characters, since a
 * character of program text may span two bytes.
 */
#include "foundation/http_requests.h"

#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/http.h"
#include "runtime/program_log.h"
#include "runtime/text.h"

namespace lark {

namespace {

constexpr std::string_view kFullWidthBlank = "\xA1\xA1";

// Every blank, half- or full-width, removed; character by character so that
// no two-byte character is torn.
std::string remove_blanks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = rt::gb_char_length(text, i);
    std::string_view ch = text.substr(i, n);
    if (ch != " " && ch != kFullWidthBlank) out.append(ch);
    i += n;
  }
  return out;
}

void add_header_lines(std::vector<std::pair<std::string, std::string>>& out, std::string_view headers) {
  for (const std::string& line : split_text(headers, "\r\n")) {
    std::string name = header_line_name(line);
    if (name.empty()) continue;  // the request object would refuse it
    out.emplace_back(std::move(name), header_line_value(line));
  }
}

}  // namespace

std::string http_status_cause(int status) { return "服务器返回 " + std::to_string(status); }

std::string with_usual_headers(std::string headers, std::string_view url) {
  const std::pair<std::string_view, std::string> usual[] = {
      {"Accept:", "Accept: */*"},
      {"Referer:", "Referer: " + std::string(url)},
      {"Accept-Language:", "Accept-Language: zh-cn"},
      {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
      {"Content-Type:", "Content-Type: application/x-www-form-urlencoded"},
  };
  for (const auto& [searched, line] : usual) {
    // The test is a plain substring search, so a name counts as present wherever it appears in the
    // text, including inside another line's value.
    if (headers.find(searched) != std::string::npos) continue;
    if (!headers.empty()) headers += "\r\n";
    headers += line;
  }
  return headers;
}

std::string HttpResult::cause() const {
  // An error status is not a transfer failure, so its cause comes from the status number rather
  // than from transfer.cause.
  if (failure == rt::HttpFailure::HttpStatus) return http_status_cause(status);
  return ok() ? std::string() : transfer.cause;
}

HttpResult http_request(std::string_view url, const HttpRequest& request) {
  const HttpTransferSettings& transfer = request.transfer;
  rt::WinHttpRequest own;
  // A borrowed request object is configured and sent as it is; otherwise a fresh one lives only
  // for this call.
  rt::WinHttpRequest& object = transfer.request_object ? *transfer.request_object : own;
  if (transfer.timeout != -1) {
    // timeout is in seconds and sets all four timeouts alike: -1 leaves the object's own
    // untouched, 0 or less gives 15000 ms, and 20 gives 20000 ms.
    const long ms = transfer.timeout < 1 ? 15000 : transfer.timeout * 1000L;
    object.set_timeouts(ms, ms, ms, ms);
  }
  if (!transfer.proxy.empty()) object.set_proxy(transfer.proxy);
  object.set_body_kind(transfer.kind);
  object.set_body_cap(transfer.body_cap);
  object.set_total_timeout(transfer.total_ms);
  object.open(request.method, std::string(url));
  if (!transfer.proxy.empty() && !transfer.proxy_user.empty())
    object.set_credentials(transfer.proxy_user, transfer.proxy_password, request.credentials_for_proxy);
  object.set_follow_redirects(transfer.follow_redirects);
  object.set_repeatable(transfer.repeatable);
  // The certificate-error option is deliberately not offered: certificates are always checked.
  std::vector<std::pair<std::string, std::string>> headers;
  if (!request.cookies.empty()) headers.emplace_back("Cookie", request.cookies);
  add_header_lines(headers,
                   request.usual_headers ? with_usual_headers(request.headers, url) : request.headers);
  for (const auto& [name, value] : headers) object.set_request_header(name, value);

  HttpResult result;
  // Answers and the transfer outcome are copied even when send fails, so redirects and partial
  // progress stay visible. Status, headers and body are taken only from a real answer.
  const bool answered = object.send(request.body);
  result.answers = object.answers();
  result.transfer = object.outcome();
  if (!answered) {
    result.failure = object.failure();
    return result;
  }
  result.status = object.status();
  result.headers = object.all_response_headers();
  result.body = object.response_body();
  if (result.status >= 400) {
    result.failure = rt::HttpFailure::HttpStatus;
    rt::log_line("传输失败：" + rt::loggable_url(url) + " " + result.cause());
  }
  return result;
}

// Example: cookies "a=1; b=2" and response "b=3; c=deleted" collect b=3, c=deleted, a=1. The
// deleted cookie is then dropped, giving "b=3; a=1".
std::string merge_cookies(std::string& cookies, std::string& response_cookies) {
  cookies = remove_blanks(cookies);
  response_cookies = remove_blanks(response_cookies);
  auto name_of = [](const std::string& item) { return trim_blanks(item.substr(0, item.find('='))); };
  std::vector<std::string> items, names;
  for (const std::string& item : split_text(response_cookies, ";")) {
    if (item.empty()) continue;
    items.push_back(item);
    names.push_back(name_of(item));
  }
  for (const std::string& item : split_text(cookies, ";")) {
    if (item.empty()) continue;
    std::string name = name_of(item);
    bool known = false;
    // Only old cookies are checked against known names, so two response cookies with the same name
    // both stay unless they are identical.
    for (const std::string& n : names) known |= n == name;
    if (known) continue;
    items.push_back(item);
    names.push_back(name);
  }
  std::vector<std::string> kept;
  for (const std::string& item : items) {
    if (item.ends_with("=deleted")) continue;
    bool repeat = false;
    for (const std::string& k : kept) repeat |= k == item;
    if (!repeat) kept.push_back(item);
  }
  std::string merged;
  for (const std::string& item : kept) {
    if (!merged.empty()) merged += "; ";
    merged += item;
  }
  cookies = merged;
  return merged;
}

}  // namespace lark
