#include "platform/router_api.h"

#include <algorithm>
#include <functional>

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "foundation/misc_helpers.h"
#include "foundation/time_and_files.h"
#include "platform/open_platform_settings.h"
#include "platform/script_unescape.h"
#include "platform/shop_session_globals.h"
#include "platform/token_refresh.h"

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

std::string common_pairs(std::string_view client_id, std::string_view method, std::string_view token,
                         std::string_view timestamp) {
  std::string base = "client_id=";
  base.append(client_id).append("&type=").append(method).append("&access_token=").append(token);
  base.append("&data_type=JSON&timestamp=").append(timestamp);
  return base;
}

// Sends until the answer no longer asks to slow down, or the job is stopped.
std::string send_with_resend(const std::function<std::string()>& send) {
  std::string answer = utf8_to_ansi(send());
  while (find_text(answer, kTooFrequent) > 0 && !job_stop_requested()) {
    delay_us(kResendPauseUs);
    if (job_stop_requested()) break;
    answer = utf8_to_ansi(send());
  }
  return answer;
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

std::string split_json_members(std::string_view object_text, TextArray& pairs, TextArray& values,
                               bool decode) {
  JsonDocument doc;
  // Unicode escapes are resolved on reading, so a value's JSON text holds the
  // characters themselves, as the platform reads them.
  doc.parse(object_text, true);
  TextArray names;
  if (doc.member_names({}, names) <= 0) return {};
  pairs.clear();
  values.clear();
  std::string result;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& key = names[i];
    std::string v = doc.member({}, key).to_text();
    if (!v.empty() && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    if (i > 0) result += '&';
    result.append(key).append("=").append(v);
    pairs.push_back(key + "=" + placeholder(i + 1));
    if (decode) {
      std::string u = unescape_with_script(v);
      if (u.empty()) u = replace_all(json_unescape_text(std::string_view(v)), "\\\"", "\"");
      values.push_back(std::move(u));
    } else {
      values.push_back(std::move(v));
    }
  }
  return result;
}

std::string call_open_api(std::string_view method, std::string_view extra, bool encoded) {
  const Credentials app = credentials();
  if (!app.usable()) return {};
  return send_with_token_refresh([&](const std::string& token) {
    const std::string timestamp = unix_time_text(true);
    std::string base = common_pairs(app.client_id, method, token, timestamp);
    if (!extra.empty()) base.append("&").append(extra);

    std::string s = encoded ? replace_all(url_decode(base, true), "%", "%25") : base;
    TextArray pairs = split_text(s, "&");
    s = sort_and_join_pairs(pairs);
    s = escape_for_sign(std::string_view(s), 1);
    if (method == "pdd.goods.relation.set") s = url_decode(s, true);

    const std::string body = base + "&sign=" + router_signature(s, app.secret);
    const std::string url = router_url();
    return send_with_resend([&] {
      std::string headers;  // empty: the request routine's defaults, form encoding among them
      return web_request(url, 1, {}, &headers, body);
    });
  });
}

std::string call_router_api_signed(std::string_view method, std::string_view members, bool decode) {
  const Credentials app = credentials();
  if (!app.usable()) return {};
  return send_with_token_refresh([&](const std::string& token) {
    const std::string timestamp = unix_time_text(false);
    const std::string base = common_pairs(app.client_id, method, token, timestamp);

    TextArray pairs, values;
    split_json_members("{" + std::string(members) + "}", pairs, values, decode);
    for (std::string& pair : split_text(base, "&")) pairs.push_back(std::move(pair));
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
      std::string headers = header_text;
      HttpRequestArgs args;
      args.method = 1;
      args.body_bytes = body;
      args.headers = &headers;
      return http_request_winhttp(url, args);
    });
  });
}

}  // namespace lark
