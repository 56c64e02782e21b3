#include "platform/router_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "foundation/misc_helpers.h"
#include "foundation/time_and_files.h"
#include "platform/open_platform_settings.h"
#include "platform/shop_session_globals.h"
#include "platform/token_refresh.h"
#include "runtime/jobs.h"
#include "runtime/program_log.h"

namespace lark {

namespace {

constexpr std::string_view kTooFrequent = "调用过于频繁";
constexpr int kResendPauseUs = 500000;

struct Credentials {
  std::string client_id;
  std::string secret;
  bool usable() const { return !client_id.empty() && !secret.empty(); }
};

Credentials credentials() { return {open_platform_client_id(), open_platform_client_secret()}; }

// The answer of a call that could not be signed: nothing left, so the
// platform cannot have acted on it and no answer is missing.
CallAnswer unsent_for_want_of_credentials() {
  CallAnswer answer;
  answer.result.transfer.request_unsent = true;
  answer.unsent_why = std::string(kNoCredentialsText);
  return answer;
}

// One parameter of a form call: the value as the platform reads it back, and
// as it crosses the wire.
struct FormParam {
  std::string key, value, wire;
};

// Values the router encodes itself cross the wire as UTF-8 percent escapes,
// so a "+", "&" or "%" in a token or value is read back as it was signed.
FormParam plain_param(std::string key, std::string value) {
  std::string wire = url_encode(value, true, true);
  return {std::move(key), std::move(value), std::move(wire)};
}

// How a form decoder reads an encoded value: "+" is a blank, escapes are UTF-8.
std::string form_decoded(std::string_view wire) { return url_decode(replace_all(wire, "+", " "), true); }

std::vector<FormParam> common_params(const std::string& client_id, std::string_view method,
                                     const std::string& token, const std::string& timestamp) {
  std::vector<FormParam> params;
  params.push_back(plain_param("client_id", client_id));
  params.push_back(plain_param("type", std::string(method)));
  params.push_back(plain_param("access_token", token));
  params.push_back(plain_param("data_type", "JSON"));
  params.push_back(plain_param("timestamp", timestamp));
  return params;
}

// Outside a job nobody can press stop, so a platform that keeps saying "too
// often" must not hold the calling thread for ever.
std::atomic<int> busy_give_up_ms{30000};
// Seconds a call waits for an answer that does not come; 0 is the request
// routine's own limit.
std::atomic<int> receive_limit_seconds{0};

// Sends until the answer no longer asks to slow down, or the job is stopped,
// or (outside a job) the give-up time has passed.
CallAnswer send_with_resend(const std::function<HttpResult()>& send) {
  const bool in_job = static_cast<bool>(rt::job_stop_check());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_give_up_ms.load());
  const auto answered = [&] {
    HttpResult result = send();
    std::string text = utf8_to_ansi(result.body);
    return CallAnswer{std::move(text), std::move(result)};
  };
  CallAnswer answer = answered();
  while (find_text(answer.text, kTooFrequent) > 0 && !job_stop_requested()) {
    if (!in_job && std::chrono::steady_clock::now() >= deadline) {
      rt::log_line("开放平台接口：" + std::to_string(busy_give_up_ms.load()) +
                   " 毫秒后仍提示调用过于频繁，放弃");
      break;
    }
    delay_us(kResendPauseUs);
    if (job_stop_requested()) break;
    answer = answered();
  }
  return answer;
}

// The calls that create goods: were one sent twice, the shop could end up with
// the product twice.
bool repeatable(std::string_view method) {
  return method != "pdd.goods.add" && method != "pdd.goods.edit.goods.commit";
}

std::string placeholder(std::size_t n) { return "{brdm" + std::to_string(n) + "brdm}"; }

// Every placeholder of a member replaced by its signing value in one pass, so
// a value that itself reads like a placeholder is signed as it stands.
std::string fill_placeholders(std::string_view text, const TextArray& values) {
  constexpr std::string_view open = "{brdm", close = "brdm}";
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = text.find(open, i);
    if (at == std::string_view::npos) break;
    std::size_t digits_end = at + open.size();
    while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9') ++digits_end;
    const std::string_view digits = text.substr(at + open.size(), digits_end - at - open.size());
    std::size_t n = 0;
    const bool well_formed = !digits.empty() && digits.size() < 10 && digits.front() != '0' &&
                             text.substr(digits_end, close.size()) == close;
    if (well_formed) n = std::stoul(std::string(digits));
    if (!well_formed || n < 1 || n > values.size()) {
      out.append(text.substr(i, at + 1 - i));
      i = at + 1;
      continue;
    }
    out.append(text.substr(i, at - i));
    out += values[n - 1];
    i = digits_end + close.size();
  }
  out.append(text.substr(i));
  return out;
}

std::string json_string(std::string_view value) { return JsonDocument::new_string(value).to_text(); }

}  // namespace

std::string load_failure_text(std::string_view what, std::string_view failure) {
  if (failure == kNoCredentialsText)
    return "未加载到" + std::string(what) + "：请先在“店铺管理 → 开放平台设置”中填写开放平台应用ID和密钥";
  return "未加载到" + std::string(what) + "（" + std::string(failure) + "），请重试";
}

std::string router_signature(std::string_view signing_text, std::string_view secret) {
  std::string framed(secret);
  framed.append(signing_text).append(secret);
  return md5_hex_upper(gbk_to_utf8(framed));
}

std::string sort_and_join_pairs(TextArray& pairs) {
  // Whole pairs in byte order (std::string compares bytes unsigned); equal
  // pairs are equal texts, so any sort gives the exchange sort's order.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const std::string& pair : pairs) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) {
      out += pair;
    } else {
      out.append(pair, 0, eq).append(pair, eq + 1);
    }
  }
  return out;
}

std::string split_json_members(std::string_view object_text, TextArray& pairs, TextArray& values) {
  JsonDocument doc;
  // Escapes are resolved on reading, so a value holds the characters the
  // platform's own parser sees.
  doc.parse(object_text, true);
  TextArray names;
  if (doc.member_names({}, names) <= 0) return {};
  pairs.clear();
  values.clear();
  std::string result;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& key = names[i];
    JsonDocument member = doc.member({}, key);
    std::string v = member.node_kind() == kJsonString ? member.get_string() : member.to_text();
    if (i > 0) result += '&';
    result.append(key).append("=").append(v);
    pairs.push_back(key + "=" + placeholder(i + 1));
    values.push_back(std::move(v));
  }
  return result;
}

CallAnswer call_open_api(std::string_view method, std::string_view extra, bool encoded) {
  const Credentials app = credentials();
  if (!app.usable()) return unsent_for_want_of_credentials();
  return send_with_token_refresh([&](const std::string& token) {
    std::vector<FormParam> params = common_params(app.client_id, method, token, unix_time_text(true));
    // Pairs are split at "&" before anything is decoded, as the platform does.
    for (const std::string& piece : split_text(extra, "&")) {
      if (piece.empty()) continue;
      const std::size_t eq = piece.find('=');
      std::string key = piece.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
      if (encoded) {
        std::string decoded = form_decoded(value);
        params.push_back({std::move(key), std::move(decoded), std::move(value)});
      } else {
        params.push_back(plain_param(std::move(key), std::move(value)));
      }
    }

    TextArray pairs;
    std::string body;
    for (const FormParam& p : params) {
      pairs.push_back(p.key + "=" + p.value);
      body.append(body.empty() ? "" : "&").append(p.key).append("=").append(p.wire);
    }
    body += "&sign=" + router_signature(sort_and_join_pairs(pairs), app.secret);
    const std::string url = router_url();
    return send_with_resend([&] {
      // No header lines: the usual ones, form encoding among them.
      return http_request(url, {.method = "POST",
                                .body = body,
                                .transfer = {.timeout = receive_limit_seconds.load(),
                                             .kind = rt::HttpBodyKind::Json,
                                             .repeatable = repeatable(method)}});
    });
  });
}

CallAnswer call_router_api_signed(std::string_view method, std::string_view members, bool) {
  const Credentials app = credentials();
  if (!app.usable()) return unsent_for_want_of_credentials();
  return send_with_token_refresh([&](const std::string& token) {
    const std::string timestamp = unix_time_text(false);

    TextArray pairs, values;
    split_json_members("{" + std::string(members) + "}", pairs, values);
    for (const FormParam& p : common_params(app.client_id, method, token, timestamp))
      pairs.push_back(p.key + "=" + p.value);
    const std::string s = fill_placeholders(sort_and_join_pairs(pairs), values);
    const std::string sign = router_signature(s, app.secret);

    std::string body =
        "{\"type\":" + json_string(method) + ",\"data_type\":\"JSON\",\"timestamp\":" + timestamp +
        ",\"client_id\":" + json_string(app.client_id) + ",\"access_token\":" + json_string(token) + ",";
    if (!members.empty()) body.append(members).append(",");
    body += "\"sign\":" + json_string(sign) + "}";
    if (method == "pdd.goods.add" || method == "pdd.goods.edit.goods.commit") body = gbk_to_utf8(body);

    const std::string url = router_url();
    const std::string header_text =
        "Host:" + router_host() +
        "\r\n"
        "Accept: application/json\r\n"
        "Origin:" +
        open_site_origin() +
        "\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/55.0.2883.87 Safari/537.36\r\n"
        "Content-Type: application/json;charset=UTF-8\r\n"
        "Referer:" +
        open_site_root() + "\r\n";
    return send_with_resend([&] {
      return http_request(url, {.method = "POST",
                                .headers = header_text,
                                .body = body,
                                .transfer = {.timeout = receive_limit_seconds.load(),
                                             .kind = rt::HttpBodyKind::Json,
                                             .repeatable = repeatable(method)}});
    });
  });
}

void set_router_busy_give_up_ms(int ms) { busy_give_up_ms = ms; }
void set_router_receive_limit_seconds(int seconds) { receive_limit_seconds = seconds; }

}  // namespace lark
