/*
 * Serves the token path and the router's category method on a loopback HTTPS server, after writing
 * the fixed client id and secret into the program's Config.ini. Setters and readers share one
 * mutex with the two request handlers, which run on the server's thread. Token requests carry JSON
 * and are checked for client credentials and a code or refresh token, and each success rotates
 * both tokens. Router calls carry a form body and are checked in a fixed order: signature, then
 * access token, then method. Set codes, tokens or replies before the code under test sends its
 * request.
 */
#include "tests/fakes/fake_token_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/open_platform_settings.h"
#include "runtime/crypto.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text.h"

namespace testsupport {
namespace {

// The file sits beside the running program, so the code under test reads the same file.
std::string config_file() { return rt::join_path(rt::program_folder(), "Config.ini"); }

// Each "%XY" becomes one byte, so UTF-8 sequences come back whole; "+" stays as it is, and a "%"
// in the last two places is copied literally.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on "&" and then on the first "="; only the value is decoded. A piece without "=" maps to
// an empty value, empty pieces are skipped, and a repeated key keeps its last value. An empty body
// gives an empty map.
std::map<std::string, std::string> form_params(const std::string& body) {
  std::map<std::string, std::string> params;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    if (!piece.empty())
      params[piece.substr(0, eq)] = eq == std::string::npos ? "" : percent_decoded(piece.substr(eq + 1));
    start = end + 1;
  }
  return params;
}

// The platform's documented check: every parameter but sign, sorted by key,
// key and value joined, framed by the secret; upper-case MD5 of the UTF-8 bytes
// (the values as decoded from the wire are UTF-8 already).
bool signed_correctly(std::map<std::string, std::string> params) {
  // The map comes by value, so erasing sign leaves the caller's parameters whole; std::map
  // iteration gives the key order, so {a:1, b:2} signs secret+"a1b2"+secret.
  const std::string sign = params["sign"];
  params.erase("sign");
  std::string s = FakeTokenServer::kSecret;
  for (const auto& [key, value] : params) s += key + value;
  s += FakeTokenServer::kSecret;
  // An empty or missing sign never passes, even if the hash of an empty value were to match.
  return !sign.empty() && rt::md5_hex(s, true) == sign;
}

// A member of a flat JSON object of strings, enough for the token bodies.
std::string json_member(const std::string& body, const std::string& key) {
  // Only matches a string value written with no space after the colon, and stops at the next
  // quote, so escaped quotes are not handled; a missing key gives "".
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t at = body.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  return body.substr(from, body.find('"', from) - from);
}

std::string error_json(int code, const std::string& message) {
  // The whole JSON goes through gb_to_utf8, so messages are written as program text and leave as
  // UTF-8.
  return rt::gb_to_utf8("{\"error_response\":{\"error_code\":" + std::to_string(code) + ",\"error_msg\":\"" +
                        message + "\"}}");
}

}  // namespace

FakeTokenServer::FakeTokenServer() {
  const std::string config = config_file();
  EXPECT_TRUE(rt::ini_write(config, "服务", lark::kClientIdKey, kClientId));
  EXPECT_TRUE(rt::ini_write(config, "服务", lark::kClientSecretKey, kSecret));
  server_.on("POST", "open-api.pinduoduo.com", "/oauth/token",
             [this](const FakeRequest& r) { return on_token(r); });
  server_.on("POST", "gw-api.pinduoduo.com", "/api/router",
             [this](const FakeRequest& r) { return on_router(r); });
  // The routes are registered before start(), so no request can arrive without a handler.
  server_.start();
}

void FakeTokenServer::set_code(std::string code) {
  std::lock_guard lock(mu_);
  code_ = std::move(code);
}
void FakeTokenServer::set_tokens(std::string access, std::string refresh) {
  std::lock_guard lock(mu_);
  access_ = std::move(access);
  refresh_ = std::move(refresh);
}
std::string FakeTokenServer::access_token() const {
  std::lock_guard lock(mu_);
  return access_;
}
std::string FakeTokenServer::refresh_token() const {
  std::lock_guard lock(mu_);
  return refresh_;
}
void FakeTokenServer::set_owner(std::string id, std::string name) {
  std::lock_guard lock(mu_);
  owner_id_ = std::move(id);
  owner_name_ = std::move(name);
}
void FakeTokenServer::set_expires_in(long long seconds) {
  std::lock_guard lock(mu_);
  expires_in_ = seconds;
}
void FakeTokenServer::set_token_reply(TokenReply reply) {
  std::lock_guard lock(mu_);
  token_reply_ = reply;
}
int FakeTokenServer::token_requests(const std::string& grant_type) const {
  std::lock_guard lock(mu_);
  const auto it = token_requests_.find(grant_type);
  return it == token_requests_.end() ? 0 : it->second;
}
void FakeTokenServer::set_categories(std::vector<FakeCategory> tree) {
  std::lock_guard lock(mu_);
  tree_ = std::move(tree);
}
void FakeTokenServer::set_too_frequent(int times) {
  std::lock_guard lock(mu_);
  too_frequent_ = times;
}
void FakeTokenServer::set_router_reply(RouterReply reply) {
  std::lock_guard lock(mu_);
  router_reply_ = reply;
}
void FakeTokenServer::set_raw_reply(std::optional<FakeReply> reply) {
  std::lock_guard lock(mu_);
  raw_reply_ = std::move(reply);
}
void FakeTokenServer::fail_children_of(long long id) {
  std::lock_guard lock(mu_);
  failing_parent_ = id;
}
std::vector<std::string> FakeTokenServer::router_bodies() const {
  std::lock_guard lock(mu_);
  return router_bodies_;
}
int FakeTokenServer::router_requests() const {
  std::lock_guard lock(mu_);
  return int(router_bodies_.size());
}

void FakeTokenServer::on_token_request(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  token_hook_ = std::move(hook);
}

FakeReply FakeTokenServer::on_token(const FakeRequest& request) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = token_hook_;
  }
  // The hook is copied under the lock and run without it, so it may call this server's setters
  // without deadlocking.
  if (hook) hook();
  std::lock_guard lock(mu_);
  const std::string& body = request.body;
  const std::string grant = json_member(body, "grant_type");
  // Counted before any override, so malformed, raw and refused answers all show up in
  // token_requests().
  ++token_requests_[grant];
  if (raw_reply_) return *raw_reply_;
  FakeReply reply;
  reply.content_type = "application/json";
  switch (token_reply_) {
    case TokenReply::Malformed:
      reply.body = "{\"access_token\":\"half";
      return reply;
    case TokenReply::ServerError:
      reply.status = 500;
      reply.body = "internal error";
      return reply;
    default:
      break;
  }
  // Malformed and ServerError answers skip this check, but Refused still needs good credentials
  // and then answers 10003 with status 200.
  if (json_member(body, "client_id") != kClientId || json_member(body, "client_secret") != kSecret) {
    reply.status = 400;
    reply.body = error_json(10001, "client 校验失败");
    return reply;
  }
  const bool by_code = grant == "authorization_code" && !code_.empty() && json_member(body, "code") == code_;
  const bool by_refresh =
      grant == "refresh_token" && !refresh_.empty() && json_member(body, "refresh_token") == refresh_;
  if (token_reply_ == TokenReply::Refused || !(by_code || by_refresh)) {
    reply.body = error_json(10003, "refresh_token已失效，请重新授权");
    return reply;
  }
  // A code is accepted once; the next request with it falls through to 10003.
  if (by_code) code_.clear();
  ++issued_;
  // The first issuance gives "acc-1-f00d" and "ref-1-beef". Replacing refresh_ makes the old
  // refresh token fail from now on.
  access_ = "acc-" + std::to_string(issued_) + "-f00d";
  refresh_ = "ref-" + std::to_string(issued_) + "-beef";
  long long expires = expires_in_;
  std::string owner = owner_id_;
  if (token_reply_ == TokenReply::ZeroExpiry) expires = 0;
  if (token_reply_ == TokenReply::NegativeExpiry) expires = -5;
  if (token_reply_ == TokenReply::LetterOwner) owner = "12a45";
  reply.body = "{";
  // NoToken still rotates access_, so access_token() reports a token the client never received.
  if (token_reply_ != TokenReply::NoToken) reply.body += "\"access_token\":\"" + access_ + "\",";
  reply.body += "\"expires_in\":" + std::to_string(expires) + ",\"refresh_token\":\"" + refresh_ +
                "\",\"owner_id\":\"" + owner + "\",\"owner_name\":\"" + rt::gb_to_utf8(owner_name_) + "\"}";
  return reply;
}

void FakeTokenServer::on_method(std::string type, MethodHandler handler) {
  std::lock_guard lock(mu_);
  methods_[std::move(type)] = std::move(handler);
}

std::vector<std::map<std::string, std::string>> FakeTokenServer::method_calls(const std::string& type) const {
  std::lock_guard lock(mu_);
  const auto it = method_calls_.find(type);
  return it == method_calls_.end() ? std::vector<std::map<std::string, std::string>>() : it->second;
}

void FakeTokenServer::on_router_request(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  router_hook_ = std::move(hook);
}

FakeReply FakeTokenServer::on_router(const FakeRequest& request) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = router_hook_;
  }
  if (hook) hook();
  std::lock_guard lock(mu_);
  // Recorded before any check, so router_bodies() also holds calls that were refused.
  router_bodies_.push_back(request.body);
  if (raw_reply_) return *raw_reply_;
  FakeReply reply;
  reply.content_type = "application/json";
  if (too_frequent_ != 0) {
    // A positive count refuses that many calls (2: the third call passes), while -1 is never
    // decremented and refuses every call.
    if (too_frequent_ > 0) --too_frequent_;
    reply.body = error_json(70031, "调用过于频繁，请调整调用频率");
    return reply;
  }
  if (router_reply_ == RouterReply::Malformed) {
    reply.body = "{\"goods_auth_cats_get_response\":";
    return reply;
  }
  if (router_reply_ == RouterReply::Refused) {
    reply.body = error_json(20004, "授权已取消");
    return reply;
  }
  if (router_reply_ == RouterReply::ServerError) {
    reply.status = 500;
    reply.body = "internal error";
    return reply;
  }
  std::map<std::string, std::string> params = form_params(request.body);
  if (params["client_id"] != kClientId || !signed_correctly(params)) {
    reply.body = error_json(10016, "签名校验失败");
    return reply;
  }
  if (access_.empty() || params["access_token"] != access_) {
    reply.body = error_json(10019, "access_token已过期");
    return reply;
  }
  // Registered methods take precedence, even over the category method. The handler runs with mu_
  // held, so it must not call this server's locking members. Calls are recorded only after the
  // signature and token checks.
  if (const auto method = methods_.find(params["type"]); method != methods_.end()) {
    method_calls_[params["type"]].push_back(params);
    reply.body = rt::gb_to_utf8(method->second(params));
    return reply;
  }
  if (params["type"] != "pdd.goods.authorization.cats") {
    reply.body = error_json(10000, "unknown method");
    return reply;
  }
  // A missing parent_cat_id asks for level-1 categories; a non-numeric one makes stoll throw.
  const long long parent = params.count("parent_cat_id") ? std::stoll(params["parent_cat_id"]) : 0;
  // A parent of 0 never fails, so fail_children_of(0) has no effect; the default of -1 matches no
  // request.
  if (parent != 0 && parent == failing_parent_) {
    reply.body = error_json(50000, "系统繁忙");
    return reply;
  }
  std::string list;
  // Keeps only the direct children of the parent, in the order they were set. leaf is always
  // false, and a parent with no children gets an empty array.
  for (const FakeCategory& c : tree_) {
    if (c.parent != parent) continue;
    if (!list.empty()) list += ",";
    list += "{\"cat_id\":" + std::to_string(c.id) + ",\"cat_name\":\"" + rt::gb_to_utf8(c.name) +
            "\",\"leaf\":false}";
  }
  reply.body = "{\"goods_auth_cats_get_response\":{\"goods_cats_list\":[" + list + "]}}";
  return reply;
}

}  // namespace testsupport
