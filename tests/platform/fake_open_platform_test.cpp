// The loopback platform must refuse what the real one refuses, or every
// publishing test built on it would pass requests the platform turns away.
#include "tests/fakes/fake_open_platform.h"

#include <gtest/gtest.h>

#include <ctime>

#include "runtime/http.h"

using testsupport::FakeOpenPlatform;
using testsupport::parse_form_body;
using testsupport::parse_json_body;
using testsupport::platform_signature;
using testsupport::PlatformParams;

namespace {

// Form bodies decode "+" and %XX escapes and must be valid UTF-8. A name is split at its first
// "=", a bare name gets "", and a repeated name refuses the whole body. JSON bodies must be an
// object whose string and number values come back as text; raw control characters, bad UTF-8 and
// cut-off input are refused.
TEST(FakeOpenPlatformReaders, ReadBodiesAsThePlatformDoes) {
  struct Case {
    const char* name;
    bool json;
    std::string body;
    bool ok;
    PlatformParams params;
  } cases[] = {
      {"form escapes",
       false,
       "a=x+y%21&b=%E7%BA%A2&c=&d",
       true,
       {{"a", "x y!"}, {"b", u8"红"}, {"c", ""}, {"d", ""}}},
      {"form value with =", false, "a=b=c", true, {{"a", "b=c"}}},
      {"form broken escape", false, "a=%E", false, {}},
      {"form bad escape digit", false, "a=%G1", false, {}},
      {"form bad UTF-8", false, "a=\xBA\xEC", false, {}},
      {"form repeated name", false, "a=1&a=2", false, {}},
      {"json strings and numbers",
       true,
       u8"{\"a\":\"x\\\"y\",\"t\":1700000000000,\"c\":\"红\"}",
       true,
       {{"a", "x\"y"}, {"t", "1700000000000"}, {"c", u8"红"}}},
      {"json raw control character", true, "{\"a\":\"x\ty\"}", false, {}},
      {"json bad UTF-8", true, "{\"a\":\"\xBA\xEC\"}", false, {}},
      {"json not an object", true, "[1]", false, {}},
      {"json cut off", true, "{\"a\":", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::PlatformBody read = c.json ? parse_json_body(c.body) : parse_form_body(c.body);
    EXPECT_EQ(read.ok, c.ok) << read.error;
    if (c.ok) {
      EXPECT_EQ(read.params, c.params);
    }
  }
}

TEST(FakeOpenPlatformReaders, SignatureIsTheDocumentedOne) {
  // secret + "a1" + "b2" + secret, whatever "sign" holds; MD5 of "sxa1b2sx".
  EXPECT_EQ(platform_signature({{"b", "2"}, {"a", "1"}, {"sign", "X"}}, "sx"),
            "1C6851D4817914C5FC3D93A59B3304E5");
}

// A form call signed with `secret`, posted to the router; the answer.
std::string post_form(const std::string& method, const std::string& client, const std::string& token,
                      const std::string& timestamp, const std::string& secret) {
  // Six parameters are signed and sign is appended last; the values are joined without percent
  // escaping.
  const PlatformParams params = {{"client_id", client}, {"type", method},         {"access_token", token},
                                 {"data_type", "JSON"}, {"timestamp", timestamp}, {"goods_id", "1"}};
  std::string body;
  for (const auto& [name, value] : params) body += name + "=" + value + "&";
  rt::WinHttpRequest request;
  request.open("POST", "https://gw-api.pinduoduo.com/api/router");
  request.set_request_header("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_TRUE(request.send(body + "sign=" + platform_signature(params, secret)));
  return request.response_body();
}

// Each case changes one input from the good call, and the verdict names the field refused, "" when
// the call is accepted. A form timestamp given in milliseconds is refused like an old one.
TEST(FakeOpenPlatform, RefusesWrongClientTokenTimestampOrSignature) {
  FakeOpenPlatform platform;
  platform.start();
  const std::string id = platform.client_id(), token = platform.token(), secret = platform.secret();
  const std::string now = std::to_string(std::time(nullptr));
  struct Case {
    const char* name;
    std::string client, token, timestamp, secret;
    std::string verdict;
  } cases[] = {
      {"good", id, token, now, secret, ""},
      {"client", "0000", token, now, secret, "client_id"},
      {"token", id, "other", now, secret, "access_token"},
      {"old", id, token, "1500000000", secret, "timestamp"},
      {"milliseconds in a form", id, token, now + "000", secret, "timestamp"},
      {"secret", id, token, now, "wrong", "sign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so requests() holds only this case's call.
    platform.clear_requests();
    const std::string answer = post_form("pdd.goods.relation.set", c.client, c.token, c.timestamp, c.secret);
    const auto got = platform.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].verdict, c.verdict);
    // Only the wrong-secret case should fail the signature check.
    EXPECT_EQ(got[0].signature_ok, c.verdict != "sign");
    EXPECT_EQ(got[0].method, "pdd.goods.relation.set");
    // The method's own response comes back only when the call is accepted.
    EXPECT_EQ(answer.find("goods_relation_set_response") != std::string::npos, c.verdict.empty()) << answer;
  }
}

TEST(FakeOpenPlatform, AnswersByMethodName) {
  FakeOpenPlatform platform;
  platform.start();
  platform.on_method("pdd.goods.relation.set", [](const testsupport::PlatformRequest& r) {
    return "{\"echo\":\"" + r.param("goods_id") + "\"}";
  });
  const std::string now = std::to_string(std::time(nullptr));
  auto post = [&](const std::string& method) {
    return post_form(method, platform.client_id(), platform.token(), now, platform.secret());
  };
  EXPECT_EQ(post("pdd.goods.relation.set"), "{\"echo\":\"1\"}");
  // A method with no registered answer gets an error response with error_code 10001.
  EXPECT_NE(post("pdd.goods.unknown").find("\"error_code\":10001"), std::string::npos);
}

}  // namespace
