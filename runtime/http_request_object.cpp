// The request object over one transfer at a time, its answer read whole.
#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/http.h"
#include "runtime/http_parts.h"

namespace rt {

using namespace http_parts;

namespace {

// The response body of the thread's last request object, kept for its next
// one. Grown for each page anew, a page sent without a length doubled its
// way up to its size through fresh blocks, and whenever the allocator gave
// those from new pages (as it does for large blocks until one is handed
// back) every page of every step faulted in: a thousand a 2 MB item page.
// Pages past this size are rare enough to pay for their own.
thread_local std::string t_spare_body;
constexpr std::size_t kSpareBodyLimit = 4 << 20;

}  // namespace

WinHttpRequest::WinHttpRequest() = default;
WinHttpRequest::~WinHttpRequest() {
  if (body_.capacity() > t_spare_body.capacity() && body_.capacity() <= kSpareBodyLimit) {
    body_.clear();
    t_spare_body.swap(body_);
  }
}

void WinHttpRequest::set_timeouts(long resolve_ms, long connect_ms, long /*send_ms*/, long receive_ms) {
  connect_ms_ =
      (resolve_ms > 0 && connect_ms > 0) ? resolve_ms + connect_ms : std::max(resolve_ms, connect_ms);
  receive_ms_ = receive_ms;
}

void WinHttpRequest::set_proxy(std::string proxy) { proxy_ = std::move(proxy); }

void WinHttpRequest::set_credentials(std::string user, std::string password, bool for_proxy) {
  (for_proxy ? proxy_user_ : user_) = std::move(user);
  (for_proxy ? proxy_password_ : password_) = std::move(password);
}

void WinHttpRequest::set_follow_redirects(bool follow) { follow_ = follow; }
void WinHttpRequest::set_repeatable(bool repeatable) { repeatable_ = repeatable; }

void WinHttpRequest::open(std::string method, std::string url) {
  method_ = std::move(method);
  url_ = std::move(url);
  repeatable_ = false;
  request_headers_.clear();
  body_.clear();
  headers_.clear();
  answers_.clear();
  status_ = 0;
  outcome_ = {};
}

void WinHttpRequest::set_request_header(std::string_view name, std::string_view value) {
  request_headers_.emplace_back(std::string(name), std::string(value));
}

bool WinHttpRequest::send(std::string body) {
  body_.clear();
  headers_.clear();
  answers_.clear();
  status_ = 0;
  outcome_ = {};
  if (url_.empty()) {
    outcome_.failure = HttpFailure::Broken;
    outcome_.cause = "网址为空";
    outcome_.request_unsent = true;
    return false;
  }
  HttpTransfer transfer;
  transfer.set_method(method_);
  transfer.set_url(url_);
  for (const auto& [name, value] : request_headers_) transfer.set_header(name, value);
  transfer.set_follow_redirects(follow_);
  transfer.set_repeatable(repeatable_);
  transfer.set_proxy(proxy_);
  transfer.set_proxy_credentials(proxy_user_, proxy_password_);
  transfer.set_server_credentials(user_, password_);
  transfer.set_timeouts(connect_ms_, receive_ms_);
  transfer.set_body_kind(body_kind_);
  transfer.set_body_cap(body_cap_);
  transfer.set_total_timeout(total_ms_);
  if (!body.empty()) transfer.set_body(std::move(body));
  const bool answered = transfer.start();
  answers_ = transfer.answers();
  const auto failed = [&] {
    outcome_ = transfer.outcome();
    if (!transfer.failed()) {
      outcome_.failure = HttpFailure::Broken;
      outcome_.cause = "网络错误";
    }
    return false;
  };
  if (!answered) return failed();
  if (body_.capacity() < t_spare_body.capacity()) body_.swap(t_spare_body);
  // A body growing past what a thread keeps would free the kept buffer it
  // took and not be kept itself: the thread's next page, 2 MB sent chunked,
  // would fault every page of a new one. The buffer goes back first.
  const auto grow = [&](std::size_t to) {
    if (to <= body_.capacity()) return;
    if (to <= kSpareBodyLimit || body_.capacity() <= t_spare_body.capacity() ||
        body_.capacity() > kSpareBodyLimit) {
      body_.reserve(to);
      return;
    }
    std::string grown;
    grown.reserve(to);
    grown.append(body_);
    body_.clear();
    t_spare_body.swap(body_);
    body_.swap(grown);
  };
  // The body is sized once from the answer's length where it gives one (never
  // past the cap), and keeps its room for the object's next request, instead
  // of growing by doubling each time.
  const std::int64_t cap =
      body_cap_ > 0 ? std::min(body_cap_, body_limits(body_kind_).cap) : body_limits(body_kind_).cap;
  if (const std::int64_t announced = method_ == "HEAD" ? -1 : transfer.announced_length(); announced > 0)
    grow(static_cast<std::size_t>(std::min(announced, cap)));
  char piece[16384];
  long n;
  while ((n = transfer.read(piece, sizeof piece)) > 0) {
    const std::size_t needed = body_.size() + static_cast<std::size_t>(n);
    if (needed > body_.capacity()) grow(std::max(needed, 2 * body_.capacity()));
    body_.append(piece, static_cast<std::size_t>(n));
  }
  if (n < 0) {
    body_.clear();
    return failed();  // cut off or timed out: the answer counts as absent
  }
  status_ = transfer.status();
  outcome_ = transfer.outcome();
  const std::string& raw = transfer.raw_headers();
  std::size_t first = raw.find("\r\n");
  headers_ = first == std::string::npos ? std::string{} : raw.substr(first + 2);
  if (headers_.ends_with("\r\n\r\n")) headers_.resize(headers_.size() - 2);
  if (headers_ == "\r\n") headers_.clear();
  return true;
}

}  // namespace rt
