/*
 * Tests the client of the open platform's router. It signs a call by sorting whole "key=value"
 * pairs, removing each pair's first "=", wrapping the text in the secret and taking an upper-case
 * MD5. Calls go out either as a form body or as a JSON body with placeholder-split members. The
 * fixture writes the client id and secret into the 服务 section of the configuration and installs a
 * shop token. router() then registers replies on a fake HTTPS server, and each test compares the
 * exact request with a signature built independently. Other checks cover resends while calls come
 * too often, connection reuse, and refusal when a credential is blank.
 */
#include "platform/router_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "foundation/codings.h"
#include "foundation/service_settings.h"
#include "platform/open_platform_settings.h"
#include "platform/shop_session_globals.h"
#include "runtime/http_testing.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_open_platform.h"

using namespace lark;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

// Every expected signature below is derived from these values, which SetUp writes before each
// test.
const std::string kClientId = "0123456789abcdef0123456789abcdef";
const std::string kSecret = "00112233445566778899aabbccddeeff00112233";
const std::string kToken = "tok-5a1b";
// The fake server answers POST /api/router only for this host, and JSON calls must also carry it
// as the Host header.
const std::string kRouterHost = "gw-api.pinduoduo.com";

// Expected signs are md5_upper(secret + signing text + secret).
std::string md5_upper(const std::string& bytes) { return md5_hex_upper(bytes); }

// The request's parameters as the platform reads them.
std::map<std::string, std::string> form_params(const std::string& body) {
  return testsupport::parse_form_body(body).params;
}
std::map<std::string, std::string> json_params(const std::string& body) {
  // A body that does not parse fails the test here, and whatever parameters were read are still
  // returned.
  const testsupport::PlatformBody read = testsupport::parse_json_body(body);
  EXPECT_TRUE(read.ok) << read.error;
  return read.params;
}

// True when the platform's own signature check accepts the parameters.
bool platform_accepts(const std::map<std::string, std::string>& params) {
  // The fake platform's own check, compared against the client's signing; for one case below the
  // two disagree on purpose.
  return testsupport::platform_signature_matches(params, kSecret);
}

class RouterApiTest : public ::testing::Test {
 protected:
  // Also called again inside NothingIsSentWithoutClientIdOrSecret to restore both credentials
  // before one is blanked.
  void SetUp() override {
    set(kClientIdKey, kClientId);
    set(kClientSecretKey, kSecret);
    CurrentShop shop;
    shop.token = kToken;
    set_current_shop(shop);
  }
  void TearDown() override { set_current_shop({}); }

  // An ASSERT inside this helper ends only the helper on failure, not the calling test.
  static void set(const char* key, const std::string& value) {
    ASSERT_TRUE(rt::ini_write(config_path(), "服务", key, value));
  }

  // A fake router answering `replies` in turn; started.
  FakeHttpServer& router(std::vector<FakeReply> replies = {FakeReply{.body = "{}"}}) {
    server_.on("POST", kRouterHost, "/api/router", std::move(replies));
    server_.start();
    return server_;
  }

  // Returns an empty request when none arrived, so later checks fail instead of indexing an empty
  // list.
  FakeRequest only_request() {
    auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? FakeRequest{} : requests.front();
  }

  FakeHttpServer server_{FakeHttpServer::Https};
};

// The expected signing text: the common pairs in whole-pair order with "="
// removed, and the caller's pairs (given already joined) in their places.
std::string signing_text(const std::string& method, const std::string& timestamp,
                         const std::string& before_common,
                         const std::string& between_data_type_and_timestamp = {}) {
  // Example: for method m, timestamp 123 and between "page1page_size20", the text is
  // "access_token" + token + "client_id" + id + "data_typeJSON" + "page1page_size20" +
  // "timestamp123" + "typem". Caller pairs beginning with "p" fall between data_type and
  // timestamp, and pairs such as "a1=1" sort before access_token.
  return before_common + "access_token" + kToken + "client_id" + kClientId + "data_typeJSON" +
         between_data_type_and_timestamp + "timestamp" + timestamp + "type" + method;
}

TEST(SortAndJoinPairs, ComparesWholePairsInByteOrder) {
  struct Case {
    TextArray pairs;
    std::string joined;
  } cases[] = {
      {{"b=2", "a=1"}, "a1b2"},
      {{"a=2", "a1=1"}, "a11a2"},    // "1" sorts before "=", so the longer key comes first
      {{"k=a=b", "j=c"}, "jcka=b"},  // only the first "=" goes
      {{"中=1", "z=2"}, "z2中1"},    // code-page bytes above every ASCII byte
      {{"b=1", "b=1", "a=0"}, "a0b1b1"},
      {{}, ""},
  };
  // Copied because sort_and_join_pairs sorts the array it is given, which is checked after the
  // call.
  for (auto& c : cases) {
    TextArray pairs = c.pairs;
    EXPECT_EQ(sort_and_join_pairs(pairs), c.joined);
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
  }
}

// The body keeps a fixed field order (client_id, type, access_token, data_type, timestamp, then
// the caller's pairs as given, then sign); only the signing text is sorted. The timestamp here has
// 10 digits.
TEST_F(RouterApiTest, FreightTemplateRequestIsSignedOverSortedPairsAndSentAsForm) {
  router({FakeReply{.body = u8"{\"ok\":\"运费\"}", .content_type = "application/json"}});
  const std::string method = "pdd.goods.logistics.template.get";
  EXPECT_EQ(call_open_api(method, "page=1&page_size=20").text, "{\"ok\":\"运费\"}");

  const FakeRequest got = only_request();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/api/router");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  const std::string ts = form_params(got.body)["timestamp"];
  ASSERT_EQ(ts.size(), 10u);
  const std::string sign = md5_upper(kSecret + signing_text(method, ts, "", "page1page_size20") + kSecret);
  EXPECT_EQ(got.body, "client_id=" + kClientId + "&type=" + method + "&access_token=" + kToken +
                          "&data_type=JSON&timestamp=" + ts + "&page=1&page_size=20&sign=" + sign);
  EXPECT_TRUE(platform_accepts(form_params(got.body)));
}

// In the "prefix key" case the whole-pair sort gives "a11a2", but a sort by key alone would put
// "a2" first, so the fake platform's check rejects that request.
TEST_F(RouterApiTest, FormValuesCrossEncodedOnceAndAreSignedAsThePlatformReadsThem) {
  struct Case {
    const char* name;
    std::string method;
    std::string extra;
    bool encoded;
    std::string wire;           // the caller's pairs as they appear in the body
    std::string before_common;  // signed pairs sorting before access_token
    std::string after_type;     // signed pairs sorting after type
    bool documented_check_agrees;
  } cases[] = {
      // whole pairs: a1=1 < a=2 < access_token=...; a key sort would put "a" first
      {"prefix key", "pdd.goods.list.get", "a=2&a1=1", false, "a=2&a1=1", "a11a2", "", false},
      {"question mark kept", "pdd.goods.list.get", "url=x?y", false, "url=x%3Fy", "", "urlx?y", true},
      {"equals in value", "pdd.goods.list.get", "v=a=b", false, "v=a%3Db", "", "va=b", true},
      // "&" separates pairs before anything is decoded
      {"ampersand", "pdd.goods.list.get", "v=a&w=b", false, "v=a&w=b", "", "vawb", true},
      {"plain specials", "pdd.goods.list.get", "v=a+b%c\"'\\ 你", false, "v=a%2Bb%25c%22%27%5C%20%E4%BD%A0",
       "", "va+b%c\"'\\ 你", true},
      {"encoded", "pdd.goods.spec.id.get", "v=%E4%BD%A0", true, "v=%E4%BD%A0", "", "v你", true},
      {"encoded percent", "pdd.goods.spec.id.get", "v=100%25", true, "v=100%25", "", "v100%", true},
      {"encoded plus", "pdd.goods.spec.id.get", "v=a+b%2B", true, "v=a+b%2B", "", "va b+", true},
      // no second decoding for any method
      {"relation", "pdd.goods.relation.set", "u=x%2Fy", false, "u=x%252Fy", "", "ux%2Fy", true},
  };
  router();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    // With the encoded flag set, values already percent-encoded go out as they are and are signed
    // decoded. Without it, each value is encoded once and signed as given.
    call_open_api(c.method, c.extra, c.encoded);
    const FakeRequest got = only_request();
    const std::string ts = form_params(got.body)["timestamp"];
    const std::string text = signing_text(c.method, ts, c.before_common) + c.after_type;
    // The signing text is hashed as UTF-8, so the "你" in the cases is converted from the program's
    // code page first.
    const std::string sign = md5_upper(kSecret + gbk_to_utf8(text) + kSecret);
    EXPECT_EQ(got.body, "client_id=" + kClientId + "&type=" + c.method + "&access_token=" + kToken +
                            "&data_type=JSON&timestamp=" + ts + "&" + c.wire + "&sign=" + sign);
    EXPECT_EQ(platform_accepts(form_params(got.body)), c.documented_check_agrees);
  }
}

TEST_F(RouterApiTest, TokenWithFormCharactersIsEncodedAndSignedAsRead) {
  CurrentShop shop;
  shop.token = "t+k&1%=";
  set_current_shop(shop);
  router();
  call_open_api("pdd.goods.list.get", "page=1");
  const FakeRequest got = only_request();
  // The token is percent-encoded in the form body, yet reads back as the raw token, which is what
  // gets signed.
  EXPECT_NE(got.body.find("&access_token=t%2Bk%261%25%3D&"), std::string::npos) << got.body;
  EXPECT_EQ(form_params(got.body)["access_token"], "t+k&1%=");
  EXPECT_TRUE(platform_accepts(form_params(got.body)));

  server_.clear_requests();
  call_router_api_signed("pdd.goods.image.upload", "");
  EXPECT_EQ(json_params(only_request().body)["access_token"], "t+k&1%=");
  EXPECT_TRUE(platform_accepts(json_params(only_request().body)));
}

// The JSON body carries a 13-digit timestamp as an unquoted number. Origin and Referer are taken
// from the two site settings written above, and each header must appear exactly once.
TEST_F(RouterApiTest, JsonCallWithoutMembersSendsTheSixCommonMembersAndFixedHeaders) {
  set(kOpenSiteOriginKey, "https://open.example.com");
  set(kOpenSiteRootKey, "https://open.example.com/");
  router();
  const std::string method = "pdd.goods.image.upload";
  call_router_api_signed(method, "");

  const FakeRequest got = only_request();
  const std::string ts = json_params(got.body)["timestamp"];
  ASSERT_EQ(ts.size(), 13u);
  const std::string sign = md5_upper(kSecret + signing_text(method, ts, "") + kSecret);
  EXPECT_EQ(got.body, "{\"type\":\"" + method + "\",\"data_type\":\"JSON\",\"timestamp\":" + ts +
                          ",\"client_id\":\"" + kClientId + "\",\"access_token\":\"" + kToken +
                          "\",\"sign\":\"" + sign + "\"}");
  EXPECT_TRUE(platform_accepts(json_params(got.body)));
  const std::pair<const char*, std::string> headers[] = {
      {"Host", kRouterHost},
      {"Accept", "application/json"},
      {"Origin", "https://open.example.com"},
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/55.0.2883.87 "
       "Safari/537.36"},
      {"Content-Type", "application/json;charset=UTF-8"},
      {"Referer", "https://open.example.com/"},
      {"Accept-Language", "zh-cn"},
  };
  for (const auto& [name, value] : headers) {
    EXPECT_EQ(got.header(name), value) << name;
    EXPECT_EQ(got.header_count(name), 1u) << name;
  }
}

// Placeholders are numbered from 1, so "{brdm1brdm}" must be replaced without touching
// "{brdm10brdm}" to "{brdm12brdm}", whose text also begins with "{brdm1".
TEST_F(RouterApiTest, JsonMembersAreSignedWholeByPlaceholder) {
  // Twelve members, so the placeholders of member 1 and 10 to 12 are both in
  // play; member 1's value holds "&" and "=", which must not split it.
  std::string members;
  std::map<std::string, std::string> expected;
  const char* keys[] = {"ka", "kb", "kc", "kd", "ke", "kf", "kg", "kh", "ki", "kj", "kk", "kl"};
  for (int i = 0; i < 12; ++i) {
    const std::string value = i == 0 ? "x&y=z" : "v" + std::to_string(i + 1);
    members += std::string(i ? "," : "") + "\"" + keys[i] + "\":\"" + value + "\"";
    expected[keys[i]] = value;
  }
  router();
  const std::string method = "pdd.goods.image.upload";
  call_router_api_signed(method, members);

  const FakeRequest got = only_request();
  const std::string ts = json_params(got.body)["timestamp"];
  std::string signed_members;
  // std::map iterates in key order, so the members are signed as ka through kl, all sorting
  // between data_typeJSON and timestamp.
  for (const auto& [key, value] : expected) signed_members += key + value;
  const std::string sign = md5_upper(kSecret + signing_text(method, ts, "", signed_members) + kSecret);
  // The members follow access_token unchanged and precede sign.
  EXPECT_NE(got.body.find("\"access_token\":\"" + kToken + "\"," + members + ",\"sign\":\"" + sign + "\"}"),
            std::string::npos)
      << got.body;
  EXPECT_TRUE(platform_accepts(json_params(got.body)));
}

TEST_F(RouterApiTest, JsonValuesAreSignedAsParsedWithoutPercentDecoding) {
  router();
  const std::string method = "pdd.goods.add";
  const std::string members =
      "\"goods_name\":\"\\u7ea2\\u8272 红\",\"memo\":\"a\\\"b\\\\\",\"rate\":\"100%25\"";
  // The signing values are the parsed ones: characters for "\u" escapes, a
  // plain quote and backslash, and "%25" left as it stands.
  const std::string signed_members = "goods_name红色 红memoa\"b\\rate100%25";
  // Both values of the decode flag must yield the same signature, since JSON values are never
  // percent-decoded.
  for (const bool decode : {true, false}) {
    SCOPED_TRACE(decode);
    server_.clear_requests();
    call_router_api_signed(method, members, decode);
    const FakeRequest got = only_request();
    // The body goes out as UTF-8, members unchanged.
    EXPECT_NE(got.body.find(gbk_to_utf8(members)), std::string::npos);
    const std::string& body = got.body;
    const std::string ts = json_params(body)["timestamp"];
    const std::string sign =
        md5_upper(kSecret + gbk_to_utf8(signing_text(method, ts, "", signed_members)) + kSecret);
    EXPECT_EQ(json_params(body)["sign"], sign);
    EXPECT_TRUE(platform_accepts(json_params(body)));
  }

  // Other methods send the program text's own bytes.
  server_.clear_requests();
  // Here the members must appear as the program text's own bytes, unconverted.
  call_router_api_signed("pdd.goods.image.upload", members, true);
  EXPECT_NE(only_request().body.find(members), std::string::npos);
}

// Each busy answer is followed by one recorded pause of 500000 and a resend of the identical body,
// with the same timestamp and sign. The JSON call afterwards gets its answer with a single
// request.
TEST_F(RouterApiTest, ResendsTheSameBodyWhileCallsComeTooOften) {
  const FakeReply busy{.body = u8"{\"error_response\":{\"error_msg\":\"调用过于频繁\"}}"};
  router({busy, busy, FakeReply{.body = "{\"goods_list_get_response\":{}}"}});
  rt::testing::RecordPauses pauses;
  EXPECT_EQ(call_open_api("pdd.goods.list.get", "page=1").text, "{\"goods_list_get_response\":{}}");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[2].body, requests[0].body);
  EXPECT_EQ(pauses.pauses(), (std::vector<long long>{500000, 500000}));

  server_.clear_requests();
  EXPECT_EQ(call_router_api_signed("pdd.goods.image.upload", "").text, "{\"goods_list_get_response\":{}}");
  EXPECT_EQ(server_.request_count(), 1u);
}

// The stop is set inside the pause hook once two requests have arrived. The call then returns the
// last busy text, and leaving JobStopScope clears the stop request again.
TEST_F(RouterApiTest, ResendEndsWhenTheJobIsStopped) {
  router({FakeReply{.body = u8"调用过于频繁"}});
  std::atomic<int> stop{0};
  // The stop button is pressed during the pause after the second call.
  rt::testing::RecordPauses pauses([&](long long) {
    if (server_.request_count() >= 2) stop = 1;
  });
  std::string answer;
  {
    JobStopScope scope(stop);
    answer = call_open_api("pdd.goods.list.get", "").text;
  }
  EXPECT_EQ(answer, "调用过于频繁");
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_FALSE(job_stop_requested());
}

// A give-up limit of 1200 ms, with pauses of 500000 each, still allows a few resends per call. The
// limit is restored to 30000 afterwards for later tests.
TEST_F(RouterApiTest, ResendOutsideAJobGivesUpWithTheLastBusyAnswer) {
  router({FakeReply{.body = u8"调用过于频繁"}});
  set_router_busy_give_up_ms(1200);
  const std::string form = call_open_api("pdd.goods.list.get", "").text;
  const std::string json = call_router_api_signed("pdd.goods.image.upload", "").text;
  set_router_busy_give_up_ms(30000);
  EXPECT_EQ(form, "调用过于频繁");
  EXPECT_EQ(json, "调用过于频繁");
  EXPECT_GE(server_.request_count(), 4u);  // resent a few times each before giving up
}

// Kept connections carry every call but the two that create goods: libcurl
// resends a request by itself when a kept connection proves closed, and a
// product must never reach the shop twice.
TEST(RouterConnections, CallsThatCreateGoodsAlwaysGoOnANewConnection) {
  // Kept far longer than a crowded machine may take between two calls, and
  // closed by the client at the end, so that the server stops at once.
  FakeHttpServer server(FakeHttpServer::Https, {.keep_alive = true, .keep_alive_seconds = 600});
  // The destructor runs even when an ASSERT below ends the test early, closing kept connections so
  // the server can stop at once.
  struct CloseKept {
    ~CloseKept() { rt::testing::close_kept_connections(); }
  } close_kept;
  server.on("POST", kRouterHost, "/api/router", FakeReply{.body = "{}"});
  server.start();
  ASSERT_TRUE(rt::ini_write(config_path(), "服务", kClientIdKey, kClientId));
  ASSERT_TRUE(rt::ini_write(config_path(), "服务", kClientSecretKey, kSecret));
  CurrentShop shop;
  shop.token = kToken;
  set_current_shop(shop);
  struct Call {
    const char* method;
    bool json;
    bool kept_connection;  // one an earlier call opened
  } calls[] = {
      {"pdd.goods.spec.id.get", false, false},
      {"pdd.goods.image.upload", true, true},
      {"pdd.goods.add", true, false},
      {"pdd.goods.relation.set", false, true},
      {"pdd.goods.edit.goods.commit", true, false},
  };
  // The results are discarded; only the requests the server records matter.
  for (const Call& c : calls)
    c.json ? call_router_api_signed(c.method, "\"a\":\"1\"", true) : call_open_api(c.method, "a=1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(calls));
  std::set<int> opened;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The client port identifies the TCP connection, so a port seen before means a kept connection
    // was reused. spec.id.get opens a new one and image.upload reuses it. goods.add and
    // edit.goods.commit each open their own, while relation.set reuses an earlier one.
    EXPECT_EQ(opened.count(requests[i].client_port) == 1, calls[i].kept_connection) << calls[i].method;
    opened.insert(requests[i].client_port);
  }
  set_current_shop({});
}

TEST_F(RouterApiTest, NothingIsSentWithoutClientIdOrSecret) {
  router();
  for (const char* key : {kClientIdKey, kClientSecretKey}) {
    SCOPED_TRACE(key);
    // Re-running SetUp restores both credentials, so each pass blanks exactly one key.
    SetUp();
    set(key, "");
    EXPECT_EQ(call_open_api("pdd.goods.list.get", "").text, "");
    EXPECT_EQ(call_router_api_signed("pdd.goods.image.upload", "").text, "");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(RouterApiTest, NoAnswerGivesAnEmptyText) {
  set(kRouterHostKey, "127.0.0.1:1");  // nothing listens there
  EXPECT_EQ(call_open_api("pdd.goods.list.get", "").text, "");
  EXPECT_EQ(call_router_api_signed("pdd.goods.image.upload", "").text, "");
}

TEST(SplitJsonMembers, GivesPlaceholderPairsAndParsedSigningValues) {
  TextArray pairs, values;
  const std::string object = "{\"a\":\"x\\\"y\",\"b\":\"\\u4f60%41\",\"c\":5,\"d\":[1,\"&\"]}";
  // Returns the members joined as "key=value" with parsed values. String escapes are read, while
  // "%41" is left as it stands, and arrays and numbers keep their raw text.
  EXPECT_EQ(split_json_members(object, pairs, values), "a=x\"y&b=你%41&c=5&d=[1,\"&\"]");
  EXPECT_EQ(pairs, (TextArray{"a={brdm1brdm}", "b={brdm2brdm}", "c={brdm3brdm}", "d={brdm4brdm}"}));
  EXPECT_EQ(values, (TextArray{"x\"y", "你%41", "5", "[1,\"&\"]"}));

  // An empty object returns empty text and leaves both arrays as the previous call filled them.
  EXPECT_EQ(split_json_members("{}", pairs, values), "");
  EXPECT_EQ(pairs.size(), 4u);  // left as they were
}

}  // namespace
