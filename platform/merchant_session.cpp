/*
 * Talks to the shop platform's OAuth endpoint and merchant back office on behalf of the current
 * shop. A token request builds a JSON body from the configured client id and secret. It reads the
 * answer as a grant or a refusal, then writes the grant into the current shop through
 * update_current_shop, which can decline the write. Back-office calls go through
 * back_office_request, which joins the configured origin with a path and turns the UTF-8 answer
 * into program text; answers_for_the_session then decides whether that reply says anything of the
 * cookie. The two logins share read_login and differ only in request shape and member paths.
 */
#include "platform/merchant_session.h"

#include <utility>
#include <vector>

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "foundation/json_xml_tree.h"
#include "foundation/misc_helpers.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_answers.h"
#include "platform/shop_session_globals.h"
#include "runtime/guarded.h"
#include "store/local_store.h"
#include "store/shop_store.h"

namespace lark {
namespace {

// Set as the message of a mode-0 request before anything else, and again after a usable grant;
// every failure path in between replaces it with its own text.
constexpr std::string_view kNoCodeMessage = "api code为空，请重新获取授权";
// The platform's refresh tokens are used for thirty days after they were issued.
constexpr long long kRefreshLifetimeSeconds = 2592000;
// The text that read_login, check_session and present_or_empty compare against as the value of an
// absent member.
constexpr std::string_view kNull = "{null}";

// Holds the program's instance; merchant_session reads it and set_merchant_session replaces it,
// each through the guard.
rt::Guarded<std::shared_ptr<MerchantSession>> g_session;

// A JSON object of string members in the given order, as UTF-8 bytes; the
// writer escapes every value exactly once.
std::string json_body(const std::vector<std::pair<std::string_view, std::string>>& members) {
  JsonDocument doc = JsonDocument::new_object();
  for (const auto& [key, value] : members) doc.set_member({}, key, JsonDocument::new_string(value));
  // Built as program text first and converted to UTF-8 once at the end, so the wire carries UTF-8
  // whatever the values held.
  return gbk_to_utf8(doc.to_text());
}

// A member read as text whether the platform sent it as a string or a number.
std::string member_text(JsonDocument& doc, std::string_view path) {
  if (!doc.exists(path)) return {};
  if (doc.node_kind(path) == kJsonString) return doc.get_string(path);
  // A number is taken as its JSON text, so an owner_id sent as 12345 reads as "12345" and passes
  // all_digits; a literal null reads as "", like a missing member.
  const std::string text = doc.to_text(path);
  return text == "null" ? std::string() : text;
}

// Turns the absent-member marker into "" and leaves every other text, an empty one included, as it
// is.
std::string present_or_empty(const std::string& value) { return value == kNull ? std::string() : value; }

// Headers for the back office's JSON calls: Host comes from the configured host, and Origin and
// Referer come from its HTTPS origin, so changing the host setting moves all three together.
std::string json_headers() {
  const std::string origin = back_office_origin();
  return "Host:" + back_office_host() +
         "\r\n"
         "Accept: application/json, text/javascript, */*; q=0.01\r\n"
         "Origin:" +
         origin +
         "\r\n"
         "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/50.0.2661.102 Safari/537.36\r\n"
         "Content-Type: application/json; charset=UTF-8\r\n"
         "Referer:" +
         origin + "/Pdd.html\r\n";
}

// A back-office request with its status and cause; the body is UTF-8 on the
// wire and program text here.
HttpResult back_office_request(std::string_view path, int method, std::string headers, std::string_view body,
                               std::string cookie) {
  const std::string url = back_office_origin() + std::string(path);
  // Method 1 is POST and any other value GET; the cookie travels apart from the header text.
  HttpResult result = http_request(url, {.method = method == 1 ? "POST" : "GET",
                                         .headers = std::move(headers),
                                         .cookies = std::move(cookie),
                                         .body = std::string(body)});
  // Converted whatever the status, so callers search an error body for markers in program text
  // too.
  result.body = utf8_to_ansi(result.body);
  return result;
}

// An answer that says something of the session: any the back office gave,
// refusing the cookie (401, 403) included. No answer, or another error
// status (a gateway's 502, a 404, a 429), says nothing of it.
bool answers_for_the_session(const HttpResult& result) {
  return result.ok() || result.status == 401 || result.status == 403;
}

// What a seller is told of a back office that gave no answer, with its cause.
std::string unreachable_back_office_text(const std::string& cause) {
  // An empty cause is told as a failure to connect.
  return "网页后台没有应答（" + (cause.empty() ? std::string("无法连接") : cause) + "），请稍后再试";
}

// Every login member is trimmed of blanks, so a padded "true" or id still compares equal.
std::string trimmed(const JsonXmlTree& tree, const std::string& path) {
  return trim_blanks(tree.get_text(path));
}

// Where a login answer keeps its members; the two logins name them apart.
struct LoginPaths {
  const char *auth, *mall_id, *nickname, *mobile, *user_name, *user_id, *pass_id;
};

// Reads a login answer (after its "\u" escapes are resolved, every value
// trimmed) into `out`: true when it signed in; otherwise `error` is the back
// office's code and the message its reason.
bool read_login(const std::string& answer, const LoginPaths& paths, MerchantSession::LoginResult& out,
                std::string& error) {
  // The unescaped text is kept in out.answer and is also what the tree parses, so a caller sees
  // the same text the members were read from.
  out.answer = json_unescape_text(answer);
  JsonXmlTree tree;
  tree.parse_json(out.answer);
  const std::string auth = trimmed(tree, paths.auth);
  out.mall_id = trimmed(tree, paths.mall_id);
  out.nickname = trimmed(tree, paths.nickname);
  out.mobile = trimmed(tree, paths.mobile);
  out.user_name = trimmed(tree, paths.user_name);
  out.user_id = trimmed(tree, paths.user_id);
  if (paths.pass_id) out.pass_id = trimmed(tree, paths.pass_id);
  // Sign-in needs all three: a mobile and a mall id present, and the auth member exactly "true";
  // any other auth value, even "1", is a failure.
  if (out.mobile != kNull && out.mall_id != kNull && auth == "true") {
    out.message = "登录成功";
    return true;
  }
  // On failure the members come from the top level of the answer, whatever the login's paths, and
  // mobile is read again from there, replacing the one read by path.
  error = trimmed(tree, "error_code");
  out.message = trimmed(tree, "error_msg");
  out.mobile = trimmed(tree, "mobile");
  return false;
}

}  // namespace

std::shared_ptr<MerchantSession> merchant_session() {
  std::shared_ptr<MerchantSession> session = g_session.get();
  // With nothing set, a new instance is returned without being stored, so each such call gets a
  // separate one and g_session stays empty.
  return session ? session : std::make_shared<MerchantSession>();
}

void set_merchant_session(std::shared_ptr<MerchantSession> session) { g_session.set(std::move(session)); }

// ---- tokens -----------------------------------------------------------------

TokenOutcome MerchantSession::request_token(int mode) {
  // A code is sent once, whether or not an answer comes: a code left behind
  // could later be exchanged by someone who did not capture it.
  return mode == 0 ? exchange_code(OAuthCode.with([](std::string& held) { return std::exchange(held, {}); }))
                   : token_request(1, {});
}

// OAuthCode is not touched; an empty code still comes back as NoCode from token_request.
TokenOutcome MerchantSession::exchange_code(const std::string& code) { return token_request(0, code); }

// Runs in a fixed order: configuration, the request, the answer's shape, a refusal reason, the
// HTTP status, the grant's members, and last the guarded write to the current shop. Each step that
// fails returns with its own message and the default NoUsableToken; only a kept write yields
// Usable.
TokenOutcome MerchantSession::token_request(int mode, const std::string& code) {
  TokenOutcome out;
  if (mode == 0) {
    out.message = kNoCodeMessage;
    if (code.empty()) {
      out.result = TokenResult::NoCode;
      return out;
    }
  }
  // Taken before the request, so the write below can tell whether the shop or its refresh token
  // changed while the answer was awaited.
  const CurrentShop start = current_shop();
  const std::string client_id = open_platform_client_id();
  const std::string secret = open_platform_client_secret();
  // The id and secret have no built-in value, so an unconfigured program stops here without
  // sending anything.
  if (client_id.empty() || secret.empty()) {
    out.message = "未配置开放平台应用ID和密钥，无法获取授权";
    return out;
  }
  // Mode 0 sends the code. Mode 1 sends the refresh token the shop held at the start, which is
  // empty when the shop has none.
  const std::string body = mode == 0 ? json_body({{"client_id", client_id},
                                                  {"code", code},
                                                  {"grant_type", "authorization_code"},
                                                  {"client_secret", secret}})
                                     : json_body({{"client_id", client_id},
                                                  {"grant_type", "refresh_token"},
                                                  {"client_secret", secret},
                                                  {"refresh_token", start.refresh_token}});
  CallAnswer reply;
  reply.result =
      http_request(oauth_token_url(), {.method = "POST",
                                       .headers = "Content-Type: application/json; charset=UTF-8\r\n",
                                       .body = body,
                                       .transfer = {.kind = rt::HttpBodyKind::Json}});
  // No answer (status 0) leaves the text empty: the reply then tells its own transfer's cause.
  reply.text = utf8_to_ansi(reply.result.body);
  const std::string& answer = reply.text;
  const int status = reply.result.status;
  // The answer must parse as a JSON object before any member is read; a body that only starts like
  // one but fails to parse is told the same way as no answer.
  JsonDocument doc;
  // Told as every other platform answer is: a proxy that refused or an error
  // page is no word of the platform's.
  if (status == 0 || !starts_as_json_object(answer) || !doc.parse(answer, true) ||
      doc.node_kind() != kJsonObject) {
    out.message = "未获得授权（" + unusable_answer_text(reply) + "）";
    return out;
  }
  // The reason comes from error_response when is_refusal_answer finds one, or else from a
  // top-level error_msg or sub_msg; it stays empty when the answer names neither.
  std::string reason;
  if (is_refusal_answer(doc))
    reason = refusal_words(member_text(doc, "error_response.error_msg"),
                           member_text(doc, "error_response.sub_msg"));
  else if (doc.exists("error_msg") || doc.exists("sub_msg"))
    reason = refusal_words(member_text(doc, "error_msg"), member_text(doc, "sub_msg"));
  // Outside 2xx the answer counts as a refusal only when it gave a reason; a JSON error without
  // one is told like an unusable answer.
  if (status < 200 || status > 299) {
    out.refused = !reason.empty();
    out.message = !reason.empty() ? reason : "未获得授权（" + unusable_answer_text(reply) + "）";
    return out;
  }
  // Neither a grant nor a refusal: JSON of another shape, no answer to read.
  if (reason.empty() && !doc.exists("access_token")) {
    out.message = "未获得授权（" + std::string(kUnreadableAnswer) + "）";
    return out;
  }
  const std::string token = member_text(doc, "access_token");
  // A missing expires_in counts as 0, which the check below rejects.
  const long long expires_in = doc.exists("expires_in") ? doc.get_int64("expires_in") : 0;
  const std::string owner_id = member_text(doc, "owner_id");
  const std::string refresh = member_text(doc, "refresh_token");
  // A 2xx answer with a reason but no token, or a token with a non-positive lifetime or a
  // non-numeric owner, is reported as a refusal; the platform's reason wins over the generic text
  // when there is one.
  if (token.empty() || expires_in <= 0 || !all_digits(owner_id)) {
    out.refused = true;
    out.message = !reason.empty() ? reason : "授权服务器没有给出可用的授权";
    return out;
  }

  // Expiries are stored as text seconds: with now 1000 and expires_in 86400, token_expiry becomes
  // "87400" and refresh_expiry becomes "2593000".
  const long long now = store_unix_ms() / 1000;
  // Returning false from the lambda declines the write. The result in written then chooses between
  // Usable and the switched-shop message.
  const bool written = update_current_shop([&](CurrentShop& shop) {
    // A refresh belongs to the shop and refresh token it started with; after a
    // switch or a newer authorisation its answer is stale.
    if (mode == 1 && (shop.shop_id != start.shop_id || shop.refresh_token != start.refresh_token ||
                      (!shop.shop_id.empty() && shop.shop_id != owner_id)))
      return false;
    // A code of another shop makes that shop the current one, with nothing of
    // the shop that was current: its name, back-office login and cookie are
    // not the new shop's.
    if (mode == 0 && shop.shop_id != owner_id) shop = CurrentShop{};
    shop.token = token;
    shop.token_expiry = std::to_string(now + expires_in);
    // A grant without a new refresh token keeps the old one, yet the refresh lifetime below
    // restarts either way.
    if (!refresh.empty()) shop.refresh_token = refresh;
    shop.refresh_expiry = std::to_string(now + kRefreshLifetimeSeconds);
    // Set last, so a mode-0 grant for another shop, whose record was just reset, carries the owner
    // id as its shop id.
    shop.shop_id = owner_id;
    return true;
  });
  if (!written) {
    out.message = "店铺已切换，本次授权未保存";
    return out;
  }
  // The owner globals change only after the write was kept, so a stale or declined grant leaves
  // them as they were.
  TokenOwnerId.set(owner_id);
  TokenOwnerName.set(member_text(doc, "owner_name"));
  out.result = TokenResult::Usable;
  out.message.clear();
  if (mode == 0) out.message = kNoCodeMessage;
  return out;
}

TokenResult MerchantSession::fetch_token(int mode, std::string& message) {
  const TokenOutcome outcome = request_token(mode);
  // The message is passed on for every NoUsableToken outcome and every mode-0 outcome; NoCode
  // cannot come from mode 1, and a usable refresh leaves message untouched.
  if (outcome.result == TokenResult::NoUsableToken || mode == 0) message = outcome.message;
  return outcome.result;
}

// ---- back office --------------------------------------------------------------

std::string SessionCheck::unreachable_text() const { return unreachable_back_office_text(cause); }

// Tries /mall first and asks /userinfo when that body has no "mall_id"; only the last answer is
// judged.
SessionCheck MerchantSession::check_session() {
  const std::string cookie = current_shop().cookie;
  HttpResult answer = back_office_request("/mall", 0, json_headers(), {}, cookie);
  if (find_text(answer.body, "mall_id") <= 0)
    answer = back_office_request("/userinfo", 0, json_headers(), {}, cookie);
  SessionCheck out;
  // Unreachable clears BackOfficeUserId, so an id from an earlier check does not outlive a lost
  // connection.
  if (!answers_for_the_session(answer)) {
    BackOfficeUserId.set({});
    out.state = SessionState::Unreachable;
    out.status = answer.status;
    out.cause = answer.cause();
    return out;
  }
  JsonXmlTree tree;
  tree.parse_json(answer.body);
  const std::string mall = tree.get_text("mall_id");
  const std::string name = tree.get_text("username");
  out.user_id = present_or_empty(tree.get_text("id"));
  BackOfficeUserId.set(out.user_id);
  out.mall_id = present_or_empty(mall);
  out.user_name = present_or_empty(name);
  // Live needs both mall_id and username in the answer. A 401 or 403 body without them yields
  // Ended, with whatever id it held already stored.
  out.state = mall != kNull && name != kNull ? SessionState::Live : SessionState::Ended;
  return out;
}

MerchantSession::LoginResult MerchantSession::back_office_login(std::string_view user_name,
                                                                std::string_view password,
                                                                std::string_view captcha,
                                                                std::string_view sms_code,
                                                                std::string_view cookie) {
  // The account, password and captcha are trimmed; the SMS code is sent as given and may be empty.
  const std::string user = trim_blanks(user_name), pass = trim_blanks(password), code = trim_blanks(captcha);
  if (user.empty() || pass.empty() || code.empty()) {
    return {.state = LoginState::MissingInput, .message = "账号、密码、验证码都不能为空，请填写"};
  }
  // Read from the CaptchaToken global; fetch_captcha hands its token to its caller through the
  // parameter, not to this global.
  const std::string token = CaptchaToken.get();
  if (token.empty()) {
    return {.state = LoginState::NoCaptchaToken, .message = "验证码token空缺"};
  }
  // Every field is URL-encoded for the form body with the same flags.
  const std::string body =
      "username=" + url_encode(user, true, true) + "&password=" + url_encode(pass, true, true) +
      "&authCode=" + url_encode(code, true, true) + "&verificationCode=" + url_encode(sms_code, true, true) +
      "&token=" + url_encode(token, true, true);
  const std::string origin = back_office_origin();
  const std::string headers =
      "Host:" + back_office_host() +
      "\r\n"
      "Accept: */*\r\n"
      "Origin:" +
      origin +
      "\r\n"
      "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like "
      "Gecko) Chrome/50.0.2661.102 Safari/537.36\r\n"
      "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
      "Referer:" +
      origin + "/Pdd.html\r\n";
  // Posted with the caller's cookie, not the current shop's.
  const HttpResult answer = back_office_request("/auth", 1, headers, body, std::string(cookie));
  if (!answers_for_the_session(answer)) {
    return {.state = LoginState::Unreachable, .message = unreachable_back_office_text(answer.cause())};
  }
  LoginResult out;
  std::string error;
  // The form login's members sit under userInfo and have no PASS_ID, so pass_id stays empty. Error
  // code 2000021 becomes SmsCodeAsked; any other failure becomes Refused.
  if (read_login(answer.body,
                 {"authResult", "userInfo.mallId", "userInfo.nickname", "userInfo.mobile",
                  "userInfo.username", "userInfo.id", nullptr},
                 out, error))
    out.state = LoginState::LoggedIn;
  else
    out.state = error == "2000021" ? LoginState::SmsCodeAsked : LoginState::Refused;
  return out;
}

MerchantSession::LoginResult MerchantSession::chat_login(std::string_view user_name,
                                                         std::string_view password, std::string_view cookie) {
  const std::string user = trim_blanks(user_name), pass = trim_blanks(password);
  if (user.empty() || pass.empty()) {
    return {.state = LoginState::MissingInput, .message = "账号、密码都不能为空，请填写"};
  }
  // Only the account is URL-encoded before it goes into the JSON body; the trimmed password goes
  // in as text for json_body to escape.
  const std::string body = json_body({{"username", url_encode(user, true, true)}, {"password", pass}});
  const std::string headers =
      "Referer: file:///index.html#pages/login\r\n"
      "User-Agent: android Mozilla/5.0 (Linux; Android 7.1.1; OD105 Build/NMF26F; wv) AppleWebKit/537.36 "
      "(KHTML, "
      "like Gecko) Version/4.0 Chrome/53.0.2785.97 Mobile Safari/537.36  pddmt_android_version/1.10.0 "
      "pddmt_android_build/1100 pddmt_android_channel/gw\r\n"
      "Content-Type: application/json; charset=utf-8\r\n"
      "Content-Length: 55\r\n"
      "Host:" +
      back_office_host() + "\r\n";
  // Posted to the same back-office host as the form login, with the caller's cookie.
  const HttpResult answer = back_office_request("/chats/auth", 1, headers, body, std::string(cookie));
  if (!answers_for_the_session(answer)) {
    return {.state = LoginState::Unreachable, .message = unreachable_back_office_text(answer.cause())};
  }
  LoginResult out;
  std::string error;
  // Chat answers keep their members at the top level and include PASS_ID; codes 2000021 and 10008
  // both become SmsCodeAsked.
  if (read_login(answer.body, {"auth", "mall_id", "nickname", "mobile", "username", "id", "PASS_ID"}, out,
                 error))
    out.state = LoginState::LoggedIn;
  else
    out.state = error == "2000021" || error == "10008" ? LoginState::SmsCodeAsked : LoginState::Refused;
  return out;
}

std::string MerchantSession::fetch_captcha(std::string& token) {
  // Six random characters make each captcha URL distinct. No headers or cookie are sent and the
  // status is not checked; the token and the picture are whatever lies between their markers in
  // the body.
  const std::string url = back_office_origin() + "/captchaCode/getCaptchaCode?rd=" + random_text(6);
  const std::string answer = http_request(url).body;
  token = text_between(answer, "\"token\":\"", "\"");
  // The picture is the base64 text after the data-URI marker, up to the closing quote and brace,
  // unescaped first so escaped slashes decode.
  return decode_base64_text(json_unescape_text(text_between(answer, ";base64,", "\"}")));
}

MerchantSession::SmsCodeResult MerchantSession::request_login_sms_code(std::string_view account) {
  const HttpResult answer =
      back_office_request("/earth/api/user/getLoginVerificationCode", 1, json_headers(),
                          json_body({{"username", std::string(account)}}), current_shop().cookie);
  if (!answers_for_the_session(answer))
    return {.state = SmsCodeState::Unreachable, .message = unreachable_back_office_text(answer.cause())};
  JsonXmlTree tree;
  tree.parse_json(answer.body);
  // Sent only when success reads exactly "true"; an absent errorCode or errorMsg becomes "" before
  // use.
  return {.state = tree.get_text("success") == "true" ? SmsCodeState::Sent : SmsCodeState::Refused,
          .error_code = text_to_int64(present_or_empty(tree.get_text("errorCode"))),
          .message = present_or_empty(tree.get_text("errorMsg"))};
}

bool all_digits(std::string_view text) {
  // Empty text is rejected, so a missing owner_id fails the grant check in token_request.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string decode_base64_text(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  // Only the low bits matter: older bits shift out of the unsigned buffer, and the mask keeps the
  // eight wanted ones.
  unsigned buffer = 0;
  int bits = 0;
  // Each character adds six bits, and a byte is emitted whenever eight are waiting: "TWE=" gives
  // 19, 22 and 4, emitting 77 ('M') after W and 97 ('a') after E, then stops at '='.
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    // Characters outside the alphabet, such as line breaks, are skipped without consuming bits.
    if (v < 0) continue;
    buffer = (buffer << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits short of a full byte are dropped.
  return out;
}

}  // namespace lark
