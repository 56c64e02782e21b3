// The merchant back office on a loopback HTTPS server at its real host: the
// session paths answer by the request's cookie, the login paths with what the
// test sets.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tests/fakes/fake_http_server.h"

namespace testsupport {

class FakeBackOffice {
 public:
  static constexpr const char* kHost = "mms.pinduoduo.com";

  FakeBackOffice();  // started

  // A request whose Cookie header holds this "name=value" has a session.
  void set_session_cookie(std::string cookie);
  // The answers of "/mall" and "/userinfo" to a request with the session
  // cookie (program text, sent as UTF-8); without it both answer an error.
  void set_session_answers(std::string mall, std::string userinfo);
  // Serves a path with a handler (the shop model's goods paths); a path
  // ending in "*" serves every path it begins. Called on the server thread,
  // after the fake's lock is let go.
  void on_path(const std::string& path, FakeHandler handler);
  // Whether the request carries the session cookie.
  bool has_session(const FakeRequest& request) const;
  // The answer of a login path ("/auth", "/chats/auth", the captcha and SMS paths).
  void set_reply(const std::string& path, FakeReply reply);

  std::vector<FakeRequest> requests() const { return server_.requests(); }
  std::size_t count(const std::string& path) const;

 private:
  FakeReply answer(const FakeRequest& request);

  mutable std::mutex mu_;
  std::string cookie_;
  std::string mall_ = R"({"mall_id":445566,"username":"小店主","id":9001})";
  std::string userinfo_ = R"({"mall_id":445566,"username":"小店主","id":9001})";
  std::map<std::string, FakeReply> replies_;
  std::map<std::string, FakeHandler> handlers_;
  FakeHttpServer server_{FakeHttpServer::Https};
};

}  // namespace testsupport
