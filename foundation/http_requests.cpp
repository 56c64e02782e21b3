#include "foundation/http_requests.h"

#include <vector>

#include "foundation/codings.h"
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

// Adds the default header lines that the header text does not name yet.
void complete_headers(std::string& headers, std::string_view url) {
  const std::pair<std::string_view, std::string> defaults[] = {
      {"Accept:", "Accept: */*"},
      {"Referer:", "Referer: " + std::string(url)},
      {"Accept-Language:", "Accept-Language: zh-cn"},
      {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
      {"Content-Type:", "Content-Type: application/x-www-form-urlencoded"},
  };
  for (const auto& [searched, line] : defaults) {
    if (headers.find(searched) != std::string::npos) continue;
    if (!headers.empty()) headers += "\r\n";
    headers += line;
  }
}

void add_header_lines(std::vector<std::pair<std::string, std::string>>& out, std::string_view headers) {
  for (const std::string& line : split_text(headers, "\r\n")) {
    std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;  // the request object would refuse it
    std::string name = trim_blanks(std::string_view(line).substr(0, colon));
    if (name.empty()) continue;
    out.emplace_back(std::move(name), trim_blanks(std::string_view(line).substr(colon + 1)));
  }
}

std::string cookies_of(std::string_view response_headers, bool ignore_case) {
  std::string out;
  for (const std::string& line : split_text(response_headers, "\r\n")) {
    if (line.find("Set-Cookie") == std::string::npos) continue;
    std::string taken;
    if (line.find(';') != std::string::npos) {
      taken = trim_blanks(text_between_first(line, "Set-Cookie:", ";", 1, ignore_case));
    } else {
      std::string rest = line;
      std::size_t at = rest.find("Set-Cookie:");
      if (at != std::string::npos) rest.erase(at, 11);
      taken = trim_blanks(rest);
    }
    out += taken;
    out += "; ";
  }
  if (out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

std::string request(std::string_view url, const HttpRequestArgs& args, bool v2) {
  com_initialize();
  static const char* const methods[] = {"GET", "POST", "HEAD", "PUT", "DELETE"};
  int method_count = v2 ? 5 : 3;
  HttpOptions options;
  options.method = args.method >= 0 && args.method < method_count ? methods[args.method] : "GET";
  options.transfer = args.transfer;
  const HttpTransferSettings& transfer = args.transfer;
  if (v2) {
    options.credentials_for_proxy = args.proxy_authorization == 1;
  } else {
    // This routine's proxy credentials travel only as its own header, never
    // through the request object.
    options.transfer.proxy_user.clear();
    options.transfer.proxy_password.clear();
    if (!transfer.proxy.empty() && !transfer.proxy_user.empty() && args.proxy_authorization == 1)
      options.headers.emplace_back("Proxy-Authorization", "Basic " + base64_encode(transfer.proxy_user + ":" +
                                                                                   transfer.proxy_password));
  }
  // The certificate-error option is deliberately not applied: certificates are always checked.

  std::string local_headers;
  std::string& headers = args.headers ? *args.headers : local_headers;
  complete_headers(headers, url);
  std::string local_cookies;
  std::string& cookies = args.cookies ? *args.cookies : local_cookies;
  if (!cookies.empty()) options.headers.emplace_back("Cookie", cookies);
  add_header_lines(options.headers, headers);
  options.body = !args.body_bytes.empty() ? args.body_bytes : args.body_text;

  // No answer leaves body, headers and status empty, which is how this
  // routine reports a failure: the outputs below are written either way.
  HttpResult result = http_fetch(url, options);
  std::string response_headers = result.headers;
  for (int at = 1; (at = find_text(response_headers, "Set-Cookie", at, true)) > 0; at += 10)
    response_headers.replace(std::size_t(at - 1), 10, "Set-Cookie");
  if (args.status) *args.status = result.status;
  std::string response_cookies = cookies_of(response_headers, v2);
  if (args.response_headers) *args.response_headers = response_headers;
  if (v2) merge_cookies(cookies, response_cookies);
  if (args.response_cookies) *args.response_cookies = response_cookies;
  com_uninitialize();
  std::string body = result.body;
  if (args.result) *args.result = std::move(result);
  return body;
}

}  // namespace

std::string http_status_cause(int status) { return "服务器返回 " + std::to_string(status); }

HttpResult http_fetch(std::string_view url, const HttpOptions& options) {
  const HttpTransferSettings& transfer = options.transfer;
  rt::WinHttpRequest own;
  rt::WinHttpRequest& object = transfer.request_object ? *transfer.request_object : own;
  if (transfer.timeout != -1) {
    const long ms = transfer.timeout < 1 ? 15000 : transfer.timeout * 1000L;
    object.set_timeouts(ms, ms, ms, ms);
  }
  if (!transfer.proxy.empty()) object.set_proxy(transfer.proxy);
  object.set_body_kind(transfer.kind);
  object.set_body_cap(transfer.body_cap);
  object.set_total_timeout(transfer.total_ms);
  object.open(options.method, std::string(url));
  if (!transfer.proxy.empty() && !transfer.proxy_user.empty())
    object.set_credentials(transfer.proxy_user, transfer.proxy_password, options.credentials_for_proxy);
  object.set_follow_redirects(transfer.follow_redirects);
  object.set_repeatable(transfer.repeatable);
  for (const auto& [name, value] : options.headers) object.set_request_header(name, value);

  HttpResult result;
  const bool answered = object.send(options.body);
  result.answers = object.answers();
  result.transfer = object.outcome();
  if (!answered) {
    result.failure = object.failure();
    result.cause = object.failure_text();
    return result;
  }
  result.status = object.status();
  result.headers = object.all_response_headers();
  result.body = object.response_body();
  if (result.status >= 400) {
    result.failure = rt::HttpFailure::HttpStatus;
    result.cause = http_status_cause(result.status);
    rt::log_line("传输失败：" + rt::loggable_url(url) + " " + result.cause);
  }
  return result;
}

std::string http_request_winhttp(std::string_view url, const HttpRequestArgs& args) {
  return request(url, args, false);
}

std::string http_request_winhttp_v2(std::string_view url, const HttpRequestArgs& args) {
  return request(url, args, true);
}

namespace {

HttpRequestArgs wrapper_args(int method, std::string_view proxy, std::string* headers, std::string* cookies,
                             int timeout, std::string* response_headers, std::string* response_cookies,
                             bool no_redirect, std::string_view proxy_user, std::string_view proxy_password,
                             int proxy_authorization) {
  return {.method = method,
          .cookies = cookies,
          .response_cookies = response_cookies,
          .headers = headers,
          .response_headers = response_headers,
          .proxy_authorization = proxy_authorization,
          .transfer = {.proxy = std::string(proxy),
                       .proxy_user = std::string(proxy_user),
                       .proxy_password = std::string(proxy_password),
                       .timeout = timeout,
                       .follow_redirects = !no_redirect}};
}

}  // namespace

std::string web_request(std::string_view url, int method, std::string_view proxy, std::string* headers,
                        std::string_view body_bytes, std::string* cookies, int timeout,
                        std::string* response_headers, int, std::string* response_cookies, bool no_redirect,
                        std::string_view proxy_user, std::string_view proxy_password,
                        int proxy_authorization) {
  HttpRequestArgs args =
      wrapper_args(method, proxy, headers, cookies, timeout, response_headers, response_cookies, no_redirect,
                   proxy_user, proxy_password, proxy_authorization);
  args.body_bytes = body_bytes;
  return http_request_winhttp(url, args);
}

std::string web_request_v2b(std::string_view url, int method, std::string_view proxy, std::string* headers,
                            std::string_view body_bytes, std::string* cookies, int timeout,
                            std::string* response_headers, int, std::string* response_cookies,
                            bool no_redirect, std::string_view proxy_user, std::string_view proxy_password,
                            int proxy_authorization) {
  HttpRequestArgs args =
      wrapper_args(method, proxy, headers, cookies, timeout, response_headers, response_cookies, no_redirect,
                   proxy_user, proxy_password, proxy_authorization);
  args.body_bytes = body_bytes;
  return http_request_winhttp_v2(url, args);
}

std::string web_request_v2(std::string_view url, int method, std::string_view proxy, std::string* headers,
                           std::string_view body_text, std::string* cookies, int,
                           std::string* response_headers, int timeout, std::string* response_cookies,
                           bool no_redirect, std::string_view proxy_user, std::string_view proxy_password,
                           int proxy_authorization) {
  HttpRequestArgs args =
      wrapper_args(method, proxy, headers, cookies, timeout, response_headers, response_cookies, no_redirect,
                   proxy_user, proxy_password, proxy_authorization);
  args.body_text = body_text;
  return http_request_winhttp_v2(url, args);
}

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

void com_initialize() {}
void com_uninitialize() {}
void com_initialize_v2() {}
void com_uninitialize_v2() {}

}  // namespace lark
