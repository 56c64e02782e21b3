// A loopback stand-in for the shop platform's open API router, for every test
// that publishes or manages goods. It serves HTTPS at the real router host
// through the host map, reads each request as the platform does (form bodies
// decoded as a form parser does, JSON bodies parsed strictly), checks the
// client id, the token, the timestamp and the signature with its own code,
// records everything, and answers by method.
//
// Every text the fake takes or gives is UTF-8, as on the wire: write the
// tests' Chinese as u8"…" (or convert program text with gbk_to_utf8).
//
//   testsupport::FakeOpenPlatform platform;
//   platform.start();                  // settings and shop token written
//   platform.script("pdd.goods.image.upload",
//                   {PlatformAnswer::too_frequent(), PlatformAnswer::error(10000, u8"图片过大")});
//   ... code under test ...
//   for (const auto& r : platform.requests("pdd.goods.image.upload")) EXPECT_TRUE(r.accepted());
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_http_server.h"

namespace testsupport {

// Parameters by name, values as the platform reads them (UTF-8).
using PlatformParams = std::map<std::string, std::string>;

// A body read as the platform reads it: `ok` false (with the reason in
// `error`) when a strict reader refuses it.
struct PlatformBody {
  bool ok = false;
  std::string error;
  PlatformParams params;
};

// "a=1&b=x+y%21": pieces at "&", name and value at the first "=", "+" a
// blank, "%XX" a byte; a broken escape, bad UTF-8 or a repeated name fails.
PlatformBody parse_form_body(std::string_view body);
// One JSON object, parsed strictly (raw control characters and bad UTF-8
// fail); strings give their content, other values their JSON text.
PlatformBody parse_json_body(std::string_view body);

// The documented rule: every parameter but "sign", sorted by name, each name
// followed by its value, the secret on both sides, MD5 of the UTF-8 bytes in
// upper-case hex.
std::string platform_signature(const PlatformParams& params, std::string_view secret);
// True when "sign" is present and equals platform_signature of the others.
bool platform_signature_matches(const PlatformParams& params, std::string_view secret);

// One request as the fake received and judged it.
struct PlatformRequest {
  std::string method;  // the "type" parameter
  std::string content_type;
  std::string body;  // raw bytes
  bool json = false;
  PlatformBody read;  // the parameters as the platform read them
  bool signature_ok = false;
  // Why the platform refused the request ("" when it accepted it): the body,
  // the client id, the token, the timestamp or the signature.
  std::string verdict;

  bool accepted() const { return verdict.empty(); }
  std::string param(const std::string& name) const;  // "" when absent
};

// How the platform answers one request.
struct PlatformAnswer {
  enum class Kind { own, success, error, too_frequent, malformed, http_error, closed };
  Kind kind = Kind::own;
  std::string body;  // success: the whole answer
  std::int64_t code = 0;
  std::string message;
  int status = 0;
  std::chrono::milliseconds delay{0};  // waits this long first
  bool held = false;                   // waits for release_answers() first

  // What the method itself answers (see FakeOpenPlatform).
  static PlatformAnswer own();
  // This JSON text as it stands.
  static PlatformAnswer success(std::string json);
  // {"error_response":{"error_code":code,"error_msg":message}}.
  static PlatformAnswer error(std::int64_t code, std::string message);
  // The platform's "调用过于频繁" refusal.
  static PlatformAnswer too_frequent();
  // A JSON answer cut off in the middle.
  static PlatformAnswer malformed();
  // An HTML page with this status.
  static PlatformAnswer http_error(int status = 500);
  // The connection closed before the answer was whole.
  static PlatformAnswer closed();
  // The method's own answer after `delay`.
  static PlatformAnswer slow(std::chrono::milliseconds delay);
  // `then` (the method's own answer unless given), held back until the test
  // calls FakeOpenPlatform::release_answers(): the request has done its work
  // (goods made, ids given) while the client still waits.
  static PlatformAnswer held_back(PlatformAnswer then = own());
};

struct TemplateProperty {
  std::int64_t id = 0;
  std::int64_t pid = 0;
  std::string name_alias;
};
struct TemplateModule {
  std::int64_t id = 0;
  std::vector<TemplateProperty> properties;
};

class FakeOpenPlatform {
 public:
  // Error codes of the fake's own refusals.
  static constexpr std::int64_t kBadParameter = 10000;
  static constexpr std::int64_t kUnknownMethod = 10001;
  static constexpr std::int64_t kBadClient = 10016;
  static constexpr std::int64_t kBadToken = 10019;
  static constexpr std::int64_t kBadTimestamp = 10020;
  static constexpr std::int64_t kBadSignature = 10021;

  // The 29 members a goods request must carry, and the four whose string
  // value must itself be a JSON array.
  static const std::vector<std::string>& goods_members();
  static const std::vector<std::string>& goods_json_members();

  FakeOpenPlatform();
  // `keep_alive`: connections stay open between calls, as the real platform's do.
  explicit FakeOpenPlatform(bool keep_alive);
  ~FakeOpenPlatform();  // stops the server
  FakeOpenPlatform(const FakeOpenPlatform&) = delete;
  FakeOpenPlatform& operator=(const FakeOpenPlatform&) = delete;

  // Listens, maps the router host to itself, writes the client id and secret
  // into section "服务" of the test's Config.ini and makes token() the current
  // shop's access token (the old token comes back when the fake goes).
  void start();
  // The server, for routes of other hosts or paths (token, back office).
  FakeHttpServer& server();

  const std::string& client_id() const;
  const std::string& secret() const;
  const std::string& token() const;

  // Answers the next requests of `method` in turn; once they are used up
  // the method answers with its fallback.
  void script(const std::string& method, std::vector<PlatformAnswer> answers);
  // What `method` answers when nothing is scripted (own() unless set).
  void set_fallback(const std::string& method, PlatformAnswer answer);
  // Serves `method` with the JSON text `answer` gives for each accepted
  // request, in place of the fake's own behaviour for it (other issues add
  // their methods this way). Called on the server thread.
  void on_method(const std::string& method, std::function<std::string(const PlatformRequest&)> answer);
  // Chooses the answer per request (a fault for one goods id, say) when
  // nothing is scripted; own() lets the method answer as usual. Called on the
  // server thread for every request of `method`, accepted or not.
  void on_method_answer(const std::string& method,
                        std::function<PlatformAnswer(const PlatformRequest&)> choose);
  // Called on the server thread for every request, after it was recorded
  // and before it is answered (a test stops its job from here).
  void on_request(std::function<void(const PlatformRequest&)> observer);
  // A second observer for a fixture's own bookkeeping, which on_request does
  // not replace: called the same way, before the on_request observer (so it
  // sees a request's sender as it was when the request came).
  void watch_requests(std::function<void(const PlatformRequest&)> watcher);
  // Lets the held_back() answers waiting now go (later ones wait for the next
  // call); one still held after 30 s goes by itself. held_answers() counts
  // those waiting now.
  void release_answers();
  std::size_t held_answers() const;

  // pdd.goods.mall.template.get: the modules of a category; every other
  // category gets one module with 生产日期 and 保质期.
  void set_template(const std::string& cat_id, std::vector<TemplateModule> modules);
  static std::vector<TemplateModule> default_template();

  // pdd.goods.image.upload: the JPEG bytes of every accepted upload, in order;
  // upload i (from 0) got the URL image_url(i).
  std::vector<std::string> uploaded_images() const;
  static std::string image_url(std::size_t index);

  // pdd.goods.spec.id.get: the id given to a name under a parent, 0 when none was.
  std::int64_t spec_id(const std::string& parent_spec_id, const std::string& spec_name) const;

  std::vector<PlatformRequest> requests() const;
  std::vector<PlatformRequest> requests(std::string_view method) const;
  std::size_t request_count(std::string_view method = {}) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace testsupport
