// The open platform's token path and the router's category method, on a
// loopback HTTPS server reached at the real host names. It writes the test's
// client id and secret into "服务", checks them on every token request and
// checks each router call's signature and access token.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/fake_http_server.h"

namespace testsupport {

struct FakeCategory {
  long long id = 0;
  std::string name;
  long long parent = 0;  // 0: a level-1 category
};

class FakeTokenServer {
 public:
  static constexpr const char* kClientId = "0123456789abcdef0123456789abcdef";
  static constexpr const char* kSecret = "00112233445566778899aabbccddeeff00112233";

  enum class TokenReply {
    Normal,
    Refused,
    Malformed,
    ServerError,
    NoToken,
    ZeroExpiry,
    NegativeExpiry,
    LetterOwner
  };
  enum class RouterReply { Normal, Malformed, ServerError, Refused };

  FakeTokenServer();  // started

  // What the platform accepts now. A code is good once; refresh tokens rotate.
  void set_code(std::string code);
  void set_tokens(std::string access, std::string refresh);
  std::string access_token() const;
  std::string refresh_token() const;
  void set_owner(std::string id, std::string name);
  void set_expires_in(long long seconds);
  void set_token_reply(TokenReply reply);
  // Runs on the server's thread as each token request arrives, before it is answered.
  void on_token_request(std::function<void()> hook);
  // Token requests received for a grant type ("authorization_code", "refresh_token").
  int token_requests(const std::string& grant_type) const;

  void set_categories(std::vector<FakeCategory> tree);
  // The next `times` router calls answer "调用过于频繁" (-1: every call).
  void set_too_frequent(int times);
  void set_router_reply(RouterReply reply);
  // Every token and router call gets this answer as it stands (an error
  // page, a refusal, JSON of another shape); nullopt: the platform's own.
  void set_raw_reply(std::optional<FakeReply> reply);
  // Asking for the children of this category fails.
  void fail_children_of(long long id);
  // Runs on the server's thread as each router call arrives, before it is answered.
  void on_router_request(std::function<void()> hook);
  // The bodies of the router calls received (signature and token checked or not).
  std::vector<std::string> router_bodies() const;
  int router_requests() const;

  // Answers another router method, after the signature and token checks: the
  // handler gets the parameters as the platform reads them (UTF-8) and returns
  // the answer as program text.
  using MethodHandler = std::function<std::string(const std::map<std::string, std::string>& params)>;
  void on_method(std::string type, MethodHandler handler);
  // The parameters of the calls of one method, in order.
  std::vector<std::map<std::string, std::string>> method_calls(const std::string& type) const;

  FakeHttpServer& server() { return server_; }

 private:
  FakeReply on_token(const FakeRequest& request);
  FakeReply on_router(const FakeRequest& request);

  mutable std::mutex mu_;
  std::function<void()> token_hook_;
  std::function<void()> router_hook_;
  std::string code_, access_, refresh_, owner_id_ = "1234567", owner_name_ = "测试店主";
  long long expires_in_ = 86400;
  int issued_ = 0;
  TokenReply token_reply_ = TokenReply::Normal;
  std::map<std::string, int> token_requests_;
  std::vector<FakeCategory> tree_;
  int too_frequent_ = 0;
  RouterReply router_reply_ = RouterReply::Normal;
  std::optional<FakeReply> raw_reply_;
  long long failing_parent_ = -1;
  std::vector<std::string> router_bodies_;
  std::map<std::string, MethodHandler> methods_;
  std::map<std::string, std::vector<std::map<std::string, std::string>>> method_calls_;
  FakeHttpServer server_{FakeHttpServer::Https};
};

}  // namespace testsupport
