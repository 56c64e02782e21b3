/*
 * Fakes the open platform's router on a loopback HTTPS server: each POST to the router host's
 * "/api/router" goes through Impl::answer, which parses the form or JSON body, judges client id,
 * token, timestamp and signature, then picks a reply. Tests steer replies per method with scripted
 * queues, fallbacks, choosers, held or slow answers and replacement handlers; otherwise the fake's
 * own models answer image uploads, spec ids, templates and goods submissions. All shared state
 * sits in Impl behind one mutex, while test callbacks run outside it. start() must come before the
 * client calls: it writes the credentials into the settings and swaps the current shop's token,
 * which the destructor puts back.
 */
#include "tests/fakes/fake_open_platform.h"

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <stdexcept>

#include "foundation/service_settings.h"
#include "platform/open_platform_settings.h"
#include "runtime/ini.h"
#include "store/shop_store.h"

namespace testsupport {

namespace {

using nlohmann::json;

// Ten minutes either way, as a platform tolerates a seller's clock.
constexpr std::int64_t kClockSlackSeconds = 600;

// Gives the value of one hex digit in either case, or -1 for any other character so the caller
// refuses the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8: lead bytes 0x80 to 0xC1 and above 0xF4 fail at once; after decoding, overlong
// three- and four-byte forms, surrogates and code points past 0x10FFFF fail too. Example: E2 82 AC
// decodes to 0x20AC and passes, while E0 80 80 decodes to 0 and fails the overlong test.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence needing more bytes than remain fails here; a two-byte lead as the last byte gives
    // i + 1 == size.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

// Decodes one form-encoded name or value: "+" becomes a space, "%XY" one byte, and the result must
// be valid UTF-8, so a bad escape or broken encoding makes the whole body unreadable.
bool form_decode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      // A "%" needs two characters after it: "%4" at the end fails instead of reading past the
      // input.
      if (i + 2 >= in.size()) return false;
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return valid_utf8(out);
}

// Writes the digest as uppercase hex, two digits per byte, so MD5's 16 bytes give 32 characters.
std::string md5_upper_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

// Strict base64: the standard alphabet, padded to a multiple of four.
bool base64_decode(std::string_view in, std::string& out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  // "=" is taken only in the last group and only in its third or fourth place, and no alphabet
  // character may follow it: "QQ==" gives one byte, "QQ=A" is refused.
  if (in.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    std::uint32_t group = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in[i + k];
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        ++pad;
        group <<= 6;
        continue;
      }
      const std::size_t v = alphabet.find(c);
      if (v == std::string::npos || pad > 0) return false;
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // The 24-bit group holds up to three bytes; each pad drops one from the end.
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The platform's error envelope; sub_code is always empty here.
std::string error_json(std::int64_t code, std::string_view message) {
  return json{{"error_response", {{"error_code", code}, {"error_msg", message}, {"sub_code", ""}}}}.dump();
}

FakeReply json_reply(std::string body) {
  return FakeReply{.body = std::move(body), .content_type = "application/json;charset=UTF-8"};
}

// The response member of a method: "pdd.goods.image.upload" answers in
// "goods_image_upload_response".
std::string response_member(std::string_view method) {
  std::string name(method.starts_with("pdd.") ? method.substr(4) : method);
  for (char& c : name)
    if (c == '.') c = '_';
  return name + "_response";
}

}  // namespace

// Splits on "&": empty pieces from a leading, doubled or trailing "&" are skipped, a piece without
// "=" gets an empty value, and a name given twice fails the whole body. Example: "a=1&&b" reads as
// a="1", b=""; "a=1&a=2" fails with "parameter a given twice".
PlatformBody parse_form_body(std::string_view body) {
  PlatformBody read;
  std::size_t start = 0;
  // Running while start equals the size lets the last piece be read; the empty piece met there
  // ends the loop.
  while (start <= body.size()) {
    const std::size_t amp = std::min(body.find('&', start), body.size());
    const std::string_view piece = body.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) {
      if (amp == body.size()) break;
      continue;
    }
    const std::size_t eq = piece.find('=');
    std::string name, value;
    if (!form_decode(piece.substr(0, eq), name) ||
        !form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1), value)) {
      // Only the first 40 characters of the undecodable piece go into the message.
      read.error = "cannot decode \"" + std::string(piece.substr(0, 40)) + "\"";
      return read;
    }
    if (!read.params.emplace(name, value).second) {
      read.error = "parameter " + name + " given twice";
      return read;
    }
  }
  read.ok = true;
  return read;
}

// Only a top-level object passes; string members keep their text and any other member is kept as
// its JSON dump, so 5 becomes "5" and [1] becomes "[1]".
PlatformBody parse_json_body(std::string_view body) {
  PlatformBody read;
  json root;
  try {
    root = json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    read.error = e.what();
    return read;
  }
  if (!root.is_object()) {
    read.error = "not a JSON object";
    return read;
  }
  for (auto it = root.begin(); it != root.end(); ++it)
    read.params[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
  read.ok = true;
  return read;
}

// Hashes secret, then each name and value except "sign" in the order the params iterate, then
// secret again. Example: a=1 and b=2 in that order with secret S hash "Sa1b2S".
std::string platform_signature(const PlatformParams& params, std::string_view secret) {
  std::string text(secret);
  for (const auto& [name, value] : params)
    if (name != "sign") text += name + value;
  text += secret;
  return md5_upper_hex(text);
}

// A request without a "sign" parameter never matches.
bool platform_signature_matches(const PlatformParams& params, std::string_view secret) {
  const auto sign = params.find("sign");
  return sign != params.end() && sign->second == platform_signature(params, secret);
}

std::string PlatformRequest::param(const std::string& name) const {
  const auto it = read.params.find(name);
  return it == read.params.end() ? std::string() : it->second;
}

// The default answer: the request's verdict and the method's model decide what is sent.
PlatformAnswer PlatformAnswer::own() { return {}; }
PlatformAnswer PlatformAnswer::success(std::string json_text) {
  return {.kind = Kind::success, .body = std::move(json_text)};
}
PlatformAnswer PlatformAnswer::error(std::int64_t code, std::string message) {
  return {.kind = Kind::error, .code = code, .message = std::move(message)};
}
PlatformAnswer PlatformAnswer::too_frequent() {
  return {.kind = Kind::too_frequent, .code = 70031, .message = u8"调用过于频繁，请调整调用频率"};
}
PlatformAnswer PlatformAnswer::malformed() { return {.kind = Kind::malformed}; }
PlatformAnswer PlatformAnswer::http_error(int status) { return {.kind = Kind::http_error, .status = status}; }
PlatformAnswer PlatformAnswer::closed() { return {.kind = Kind::closed}; }
// Keeps the default kind, so the request is answered as own() but only after the delay, which the
// server serves as a stall.
PlatformAnswer PlatformAnswer::slow(std::chrono::milliseconds delay) { return {.delay = delay}; }
// Keeps the given answer's kind and delay and only marks it to wait for release_answers().
PlatformAnswer PlatformAnswer::held_back(PlatformAnswer then) {
  then.held = true;
  return then;
}

// Each of these must be present in a goods submission; goods() names the first one missing in this
// order.
const std::vector<std::string>& FakeOpenPlatform::goods_members() {
  static const std::vector<std::string> names = {
      "cat_id",           "second_hand",      "goods_type",    "country_id",       "warehouse",
      "is_customs",       "is_pre_sale",      "pre_sale_time", "is_refundable",    "shipment_limit_second",
      "is_folt",          "goods_name",       "tiny_name",     "market_price",     "goods_desc",
      "customer_num",     "buy_limit",        "order_limit",   "fabric",           "fabric_content",
      "out_goods_id",     "cost_template_id", "image_url",     "thumb_url",        "hd_thumb_url",
      "carousel_gallery", "detail_gallery",   "sku_list",      "goods_properties",
  };
  return names;
}

// The members of goods_members() whose values must be JSON arrays.
const std::vector<std::string>& FakeOpenPlatform::goods_json_members() {
  static const std::vector<std::string> names = {"carousel_gallery", "detail_gallery", "sku_list",
                                                 "goods_properties"};
  return names;
}

// Served by pdd.goods.mall.template.get for any cat_id not given through set_template().
std::vector<TemplateModule> FakeOpenPlatform::default_template() {
  return {TemplateModule{.id = 7001,
                         .properties = {{.id = 8001, .pid = 1601, .name_alias = u8"生产日期"},
                                        {.id = 8002, .pid = 1602, .name_alias = u8"保质期"}}}};
}

// URLs count from one: index 0 is "1.jpeg".
std::string FakeOpenPlatform::image_url(std::size_t index) {
  return "https://img.pddpic.com/open-fake/goods/" + std::to_string(index + 1) + ".jpeg";
}

struct FakeOpenPlatform::Impl {
  // A kept connection holds one of the server's threads while idle: enough
  // threads for every connection the client's engines keep.
  explicit Impl(bool keep_alive)
      : server(FakeHttpServer::Https, {.pool_size = keep_alive ? 64 : 0, .keep_alive = keep_alive}) {}
  FakeHttpServer server;
  // Fixed credentials: start() writes the client id and secret into the settings and the token
  // into the current shop; judge() compares the first two and signs with the secret.
  std::string client_id = "5c1d2e3f40516273849a5b6c7d8e9f00";
  std::string secret = "9ad7be585af5466fc472cd07769f987935ff62b5";
  std::string token = "fake-shop-token-7f3e";
  std::optional<std::string> replaced_token;  // the current shop's token before start()

  mutable std::mutex lock;
  // Answers queued per method, taken front first, one per request.
  std::map<std::string, std::deque<PlatformAnswer>> scripts;
  // Answer for a method whose queue is empty; it stays until replaced.
  std::map<std::string, PlatformAnswer> fallbacks;
  std::function<void(const PlatformRequest&)> observer;
  std::function<void(const PlatformRequest&)> watcher;
  // Held while an observer runs: replacing the observer waits for a call in
  // flight, so a test's observer never runs after the test took it away.
  std::shared_mutex observer_running;
  std::map<std::string, std::function<std::string(const PlatformRequest&)>> methods;
  std::map<std::string, std::function<PlatformAnswer(const PlatformRequest&)>> choosers;
  std::map<std::string, std::vector<TemplateModule>> templates;
  std::vector<std::string> uploads;
  // Spec ids already issued, keyed by parent spec id and spec name.
  std::map<std::pair<std::string, std::string>, std::int64_t> spec_ids;
  std::int64_t next_spec_id = 5200001;
  std::int64_t next_goods_id = 300000001;
  std::int64_t next_commit_id = 80000001;
  std::vector<PlatformRequest> log;
  std::condition_variable release_cv;
  std::uint64_t releases = 0;  // release_answers() calls so far
  // Set by the destructor so every held answer ends at once.
  bool closing = false;
  // Requests now waiting in hold_until_released(), as held_answers() reports.
  std::size_t holding = 0;

  // Blocks a server thread until a release_answers() call made after it began, until closing, or
  // 30 seconds at most. The count is read on entry, so an earlier release does not free it, and
  // one release frees every answer held at that moment.
  void hold_until_released() {
    std::unique_lock<std::mutex> guard(lock);
    const std::uint64_t seen = releases;
    ++holding;
    release_cv.wait_for(guard, std::chrono::seconds(30), [&] { return releases != seen || closing; });
    --holding;
  }

  // Chooses the parser by Content-Type and records the first failed check as the verdict, in the
  // order body, client_id, access_token, timestamp, sign. signature_ok is set whenever the body
  // parsed, even if an earlier check failed.
  PlatformRequest judge(const FakeRequest& http) const {
    PlatformRequest r;
    r.content_type = http.header("Content-Type");
    r.body = http.body;
    r.json = r.content_type.starts_with("application/json");
    r.read = r.json ? parse_json_body(r.body) : parse_form_body(r.body);
    r.method = r.param("type");
    if (!r.read.ok) {
      r.verdict = "body: " + r.read.error;
      return r;
    }
    r.signature_ok = platform_signature_matches(r.read.params, secret);
    const std::string timestamp = r.param("timestamp");
    // JSON bodies carry a 13-digit timestamp and form bodies a 10-digit one; only the first ten
    // digits are compared with time(nullptr), within 600 seconds either way.
    const std::size_t digits = r.json ? 13 : 10;
    if (r.param("client_id") != client_id) {
      r.verdict = "client_id";
    } else if (r.param("access_token") != token) {
      r.verdict = "access_token";
    } else if (timestamp.size() != digits || !all_digits(timestamp) ||
               std::llabs(std::stoll(timestamp.substr(0, 10)) - std::time(nullptr)) > kClockSlackSeconds) {
      r.verdict = "timestamp";
    } else if (!r.signature_ok) {
      r.verdict = "sign";
    }
    return r;
  }

  // Any other verdict, such as a body that could not be read, maps to kBadParameter.
  static std::int64_t verdict_code(const std::string& verdict) {
    if (verdict == "client_id") return kBadClient;
    if (verdict == "access_token") return kBadToken;
    if (verdict == "timestamp") return kBadTimestamp;
    if (verdict == "sign") return kBadSignature;
    return kBadParameter;
  }

  static std::string refusal(const std::string& verdict) {
    return error_json(verdict_code(verdict),
                      verdict == "sign" ? std::string(u8"签名错误") : std::string(u8"参数错误：") + verdict);
  }

  // Used by answer(), which runs without the lock when it reaches a method's own answer.
  std::string own_answer_locked(const PlatformRequest& r) {
    std::lock_guard<std::mutex> guard(lock);
    return own_answer(r);
  }

  // The method's own answer; called under the lock.
  std::string own_answer(const PlatformRequest& r) {
    const std::string& m = r.method;
    if (m == "pdd.goods.image.upload") return upload(r);
    if (m == "pdd.goods.spec.id.get") return spec_id(r);
    if (m == "pdd.goods.mall.template.get") return mall_template(r);
    if (m == "pdd.goods.add" || m == "pdd.goods.edit.goods.commit") return goods(r);
    if (m == "pdd.goods.relation.set")
      return json{{"goods_relation_set_response", {{"is_success", true}}}}.dump();
    // A method with no model here gets kUnknownMethod, with its name in the message.
    return error_json(kUnknownMethod, u8"接口不存在：" + m);
  }

  // Accepts only a JPEG data URL in strict base64 whose bytes begin FF D8 and are at least four
  // long; each accepted image is kept in upload order.
  std::string upload(const PlatformRequest& r) {
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    const std::string image = r.param("image");
    std::string bytes;
    if (!image.starts_with(prefix) || !base64_decode(std::string_view(image).substr(prefix.size()), bytes))
      return error_json(kBadParameter, u8"图片格式错误");
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8)
      return error_json(kBadParameter, u8"图片不是JPEG");
    uploads.push_back(std::move(bytes));
    // The URL comes from the image's position: the first upload answers 1.jpeg, the second 2.jpeg.
    return json{{"goods_image_upload_response", {{"image_url", image_url(uploads.size() - 1)}}}}.dump();
  }

  // One id per pair of parent and name: the first new pair gets 5200001, the next new one 5200002,
  // and asking the first pair again returns 5200001.
  std::string spec_id(const PlatformRequest& r) {
    const std::string parent = r.param("parent_spec_id"), name = r.param("spec_name");
    if (!all_digits(parent) || name.empty()) return error_json(kBadParameter, u8"规格参数错误");
    auto [it, added] = spec_ids.emplace(std::make_pair(parent, name), next_spec_id);
    if (added) ++next_spec_id;
    return json{{"goods_spec_id_get_response",
                 {{"parent_spec_id", std::stoll(parent)}, {"spec_id", it->second}, {"spec_name", name}}}}
        .dump();
  }

  std::string mall_template(const PlatformRequest& r) {
    const std::string cat_id = r.param("cat_id");
    if (!all_digits(cat_id)) return error_json(kBadParameter, u8"类目ID错误");
    const auto found = templates.find(cat_id);
    json modules = json::array();
    for (const TemplateModule& module : found == templates.end() ? default_template() : found->second) {
      json properties = json::array();
      for (const TemplateProperty& p : module.properties)
        properties.push_back({{"id", p.id}, {"pid", p.pid}, {"name_alias", p.name_alias}});
      modules.push_back({{"id", module.id}, {"propertys", properties}});
    }
    return json{{"mall_template_get_response", {{"id", 1}, {"modules", modules}}}}.dump();
  }

  // Both pdd.goods.add and pdd.goods.edit.goods.commit draw fresh goods and commit ids on every
  // accepted call; only the response member differs.
  std::string goods(const PlatformRequest& r) {
    for (const std::string& name : goods_members())
      if (!r.read.params.count(name)) return error_json(kBadParameter, u8"缺少参数：" + name);
    for (const std::string& name : goods_json_members()) {
      // The value is wrapped as {"v": ...} and parsed; an array passes because parse_json_body
      // keeps a non-string member as its dump, which then begins with "[".
      const PlatformBody inner = parse_json_body("{\"v\":" + r.param(name) + "}");
      if (!inner.ok || !inner.params.at("v").starts_with("["))
        return error_json(kBadParameter, u8"参数不是JSON数组：" + name);
    }
    const std::int64_t goods_id = next_goods_id++, commit_id = next_commit_id++;
    const std::string member = r.method == "pdd.goods.add" ? "goods_add_response" : "goods_update_response";
    return json{{member, {{"goods_id", goods_id}, {"goods_commit_id", commit_id}}}}.dump();
  }

  // Judges the request, logs it, then picks the answer: a scripted one first, else a chooser, else
  // a fallback, else own(); callbacks run after the lock is let go.
  FakeReply answer(const FakeRequest& http) {
    PlatformRequest request = judge(http);
    std::function<void(const PlatformRequest&)> watch, fixture_watch;
    std::function<std::string(const PlatformRequest&)> method_answer;
    std::function<PlatformAnswer(const PlatformRequest&)> choose;
    PlatformAnswer chosen;
    bool scripted = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      log.push_back(request);
      watch = observer;
      fixture_watch = watcher;
      if (auto it = methods.find(request.method); it != methods.end()) method_answer = it->second;
      // Indexing creates an empty queue for a method never scripted, which then falls through to
      // the fallback.
      auto& queue = scripts[request.method];
      if (!queue.empty()) {
        chosen = std::move(queue.front());
        queue.pop_front();
        scripted = true;
      } else if (auto it = fallbacks.find(request.method); it != fallbacks.end()) {
        chosen = it->second;
      }
      // A chooser is consulted only when no scripted answer was taken, and its result replaces a
      // fallback.
      if (auto it = choosers.find(request.method); it != choosers.end() && !scripted) choose = it->second;
    }
    if (fixture_watch || watch) {
      // The shared lock lets requests observe at once while on_request() and watch_requests() wait
      // for calls holding it.
      std::shared_lock running(observer_running);
      if (fixture_watch) fixture_watch(request);
      if (watch) watch(request);
    }
    if (choose) chosen = choose(request);

    FakeReply reply;
    switch (chosen.kind) {
      case PlatformAnswer::Kind::own:
        // Only own answers depend on the verdict; scripted, fallback or chosen answers of other
        // kinds go out even for a bad signature or token.
        if (!request.accepted())
          reply = json_reply(refusal(request.verdict));
        else
          reply = json_reply(method_answer ? method_answer(request) : own_answer_locked(request));
        break;
      case PlatformAnswer::Kind::success:
        reply = json_reply(chosen.body);
        break;
      case PlatformAnswer::Kind::error:
      case PlatformAnswer::Kind::too_frequent:
        reply = json_reply(error_json(chosen.code, chosen.message));
        break;
      case PlatformAnswer::Kind::malformed:
        // The JSON stops right after "id": so any parser of the answer must fail.
        reply = json_reply("{\"" + response_member(request.method) + "\":{\"id\":");
        break;
      case PlatformAnswer::Kind::http_error:
        reply = FakeReply{.status = chosen.status,
                          .body = "<html><body><h1>" + std::to_string(chosen.status) + "</h1></body></html>"};
        break;
      case PlatformAnswer::Kind::closed:
        // An empty body that announces 256 bytes: the server cuts the answer off, so the client
        // sees the connection close early.
        reply = FakeReply{.content_type = "application/json", .declared_length = 256};
        break;
    }
    // The hold comes after the answer is built and before the stall, on the server thread serving
    // the request.
    if (chosen.held) hold_until_released();
    reply.stall = chosen.delay;
    return reply;
  }
};

FakeOpenPlatform::FakeOpenPlatform() : FakeOpenPlatform(false) {}

FakeOpenPlatform::FakeOpenPlatform(bool keep_alive) : d_(std::make_unique<Impl>(keep_alive)) {
  // Every router call from the code under test lands here; other paths get the server's 404.
  d_->server.on("POST", lark::router_host(), "/api/router",
                [this](const FakeRequest& request) { return d_->answer(request); });
}

FakeOpenPlatform::~FakeOpenPlatform() {
  {
    // A held answer would keep the server from stopping.
    std::lock_guard<std::mutex> guard(d_->lock);
    // Set before stopping: stop() waits for the server's threads, and a held answer would keep one
    // waiting up to 30 seconds.
    d_->closing = true;
  }
  d_->release_cv.notify_all();
  d_->server.stop();
  // Only a started fake has a token to put back.
  if (d_->replaced_token) {
    lark::update_current_shop([&](lark::CurrentShop& shop) {
      shop.token = *d_->replaced_token;
      return true;
    });
  }
}

void FakeOpenPlatform::start() {
  // Writes the credentials under the settings section before listening, so the client reads them
  // on its next call.
  if (!rt::ini_write(lark::config_path(), "服务", lark::kClientIdKey, d_->client_id) ||
      !rt::ini_write(lark::config_path(), "服务", lark::kClientSecretKey, d_->secret))
    throw std::runtime_error("cannot write the open platform's settings");
  lark::update_current_shop([&](lark::CurrentShop& shop) {
    // Saved only once: a second start() still restores the token from before the first.
    if (!d_->replaced_token) d_->replaced_token = shop.token;
    shop.token = d_->token;
    return true;
  });
  d_->server.start();
}

FakeHttpServer& FakeOpenPlatform::server() { return d_->server; }
const std::string& FakeOpenPlatform::client_id() const { return d_->client_id; }
const std::string& FakeOpenPlatform::secret() const { return d_->secret; }
const std::string& FakeOpenPlatform::token() const { return d_->token; }

void FakeOpenPlatform::script(const std::string& method, std::vector<PlatformAnswer> answers) {
  std::lock_guard<std::mutex> guard(d_->lock);
  // Appended behind any answers not yet used for that method.
  for (PlatformAnswer& answer : answers) d_->scripts[method].push_back(std::move(answer));
}

void FakeOpenPlatform::set_fallback(const std::string& method, PlatformAnswer answer) {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->fallbacks[method] = std::move(answer);
}

void FakeOpenPlatform::on_method(const std::string& method,
                                 std::function<std::string(const PlatformRequest&)> answer) {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->methods[method] = std::move(answer);
}

void FakeOpenPlatform::on_method_answer(const std::string& method,
                                        std::function<PlatformAnswer(const PlatformRequest&)> choose) {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->choosers[method] = std::move(choose);
}

void FakeOpenPlatform::on_request(std::function<void(const PlatformRequest&)> observer) {
  {
    std::lock_guard<std::mutex> guard(d_->lock);
    d_->observer = std::move(observer);
  }
  // Taking the lock exclusively waits for an observer call already holding the shared lock, so one
  // running at the swap has finished when this returns.
  std::lock_guard running(d_->observer_running);
}

void FakeOpenPlatform::watch_requests(std::function<void(const PlatformRequest&)> watcher) {
  {
    std::lock_guard<std::mutex> guard(d_->lock);
    d_->watcher = std::move(watcher);
  }
  std::lock_guard running(d_->observer_running);
}

// Frees the answers held now; answers that begin holding later wait for the next call.
void FakeOpenPlatform::release_answers() {
  {
    std::lock_guard<std::mutex> guard(d_->lock);
    ++d_->releases;
  }
  d_->release_cv.notify_all();
}

std::size_t FakeOpenPlatform::held_answers() const {
  std::lock_guard<std::mutex> guard(d_->lock);
  return d_->holding;
}

void FakeOpenPlatform::set_template(const std::string& cat_id, std::vector<TemplateModule> modules) {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->templates[cat_id] = std::move(modules);
}

std::vector<std::string> FakeOpenPlatform::uploaded_images() const {
  std::lock_guard<std::mutex> guard(d_->lock);
  return d_->uploads;
}

std::int64_t FakeOpenPlatform::spec_id(const std::string& parent_spec_id,
                                       const std::string& spec_name) const {
  std::lock_guard<std::mutex> guard(d_->lock);
  const auto it = d_->spec_ids.find({parent_spec_id, spec_name});
  // 0 for a pair the client never asked for.
  return it == d_->spec_ids.end() ? 0 : it->second;
}

std::vector<PlatformRequest> FakeOpenPlatform::requests() const {
  std::lock_guard<std::mutex> guard(d_->lock);
  return d_->log;
}

// Filters a fresh copy of the whole log, taken under the lock.
std::vector<PlatformRequest> FakeOpenPlatform::requests(std::string_view method) const {
  std::vector<PlatformRequest> out;
  for (PlatformRequest& r : requests())
    if (r.method == method) out.push_back(std::move(r));
  return out;
}

std::size_t FakeOpenPlatform::request_count(std::string_view method) const {
  // An empty method counts every logged request.
  return method.empty() ? requests().size() : requests(method).size();
}

void FakeOpenPlatform::clear_requests() {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->log.clear();
}

}  // namespace testsupport
