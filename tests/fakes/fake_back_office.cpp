#include "tests/fakes/fake_back_office.h"

#include "runtime/text.h"

namespace testsupport {

FakeBackOffice::FakeBackOffice() {
  for (const char* method : {"GET", "POST"})
    server_.on(method, kHost, "/*", [this](const FakeRequest& r) { return answer(r); });
  server_.start();
}

void FakeBackOffice::set_session_cookie(std::string cookie) {
  std::lock_guard lock(mu_);
  cookie_ = std::move(cookie);
}

void FakeBackOffice::set_session_answers(std::string mall, std::string userinfo) {
  std::lock_guard lock(mu_);
  mall_ = std::move(mall);
  userinfo_ = std::move(userinfo);
}

void FakeBackOffice::set_reply(const std::string& path, FakeReply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

void FakeBackOffice::on_path(const std::string& path, FakeHandler handler) {
  std::lock_guard lock(mu_);
  handlers_[path] = std::move(handler);
}

bool FakeBackOffice::has_session(const FakeRequest& request) const {
  std::lock_guard lock(mu_);
  // A session needs a non-empty cookie_ that appears anywhere within the request's Cookie header.
  return !cookie_.empty() && request.header("Cookie").find(cookie_) != std::string::npos;
}

std::size_t FakeBackOffice::count(const std::string& path) const {
  std::size_t n = 0;
  // Counts exact path matches among all recorded requests, including those given a 404.
  for (const FakeRequest& r : server_.requests())
    if (r.path == path) ++n;
  return n;
}

FakeReply FakeBackOffice::answer(const FakeRequest& request) {
  FakeHandler handler;
  {
    std::lock_guard lock(mu_);
    // A key ending in "*" matches by prefix. When several keys match, the last one in iteration
    // order wins.
    for (const auto& [path, h] : handlers_)
      if (path == request.path ||
          (path.ends_with("*") && request.path.starts_with(path.substr(0, path.size() - 1))))
        handler = h;
  }
  // The handler is copied out and called after the lock is released, so it runs without holding
  // mu_.
  if (handler) return handler(request);
  std::lock_guard lock(mu_);
  FakeReply reply;
  reply.content_type = "application/json";
  if (request.path == "/mall" || request.path == "/userinfo") {
    const bool session = !cookie_.empty() && request.header("Cookie").find(cookie_) != std::string::npos;
    // The expired-session text, mall_ and userinfo_ all pass through gb_to_utf8.
    reply.body = rt::gb_to_utf8(!session ? R"({"error_code":43001,"error_msg":"会话已过期"})"
                                : request.path == "/mall" ? mall_
                                                          : userinfo_);
    return reply;
  }
  const auto it = replies_.find(request.path);
  if (it != replies_.end()) return it->second;
  // Unknown paths get a 404 with the JSON content type and an empty body.
  reply.status = 404;
  return reply;
}

}  // namespace testsupport
