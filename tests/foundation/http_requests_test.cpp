#include "foundation/http_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/files.h"
#include "runtime/http_testing.h"
#include "runtime/jobs.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/refusing_port.h"

using namespace lark;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;

namespace {

const char* const kDefaults =
    "Accept: */*\r\n"
    "Referer: URL\r\n"
    "Accept-Language: zh-cn\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
    "Content-Type: application/x-www-form-urlencoded";

std::string with_url(std::string text, const std::string& url) {
  return text.replace(text.find("URL"), 3, url);
}

TEST(HttpRequests, EmptyHeaderTextGetsTheFiveDefaultsOnTheWire) {
  FakeHttpServer site;
  site.on("GET", "*", "/p", FakeReply{.body = "body"});
  site.start();
  std::string url = site.base_url() + "/p";

  std::string headers;
  int status = -1;
  EXPECT_EQ(http_request_winhttp(url, {.headers = &headers, .status = &status}), "body");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(headers, with_url(kDefaults, url));
  auto got = site.requests().at(0);
  EXPECT_EQ(got.header("Accept"), "*/*");
  EXPECT_EQ(got.header("Referer"), url);
  EXPECT_EQ(got.header("Accept-Language"), "zh-cn");
  EXPECT_EQ(got.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(got.has_header("Accept-Encoding"));
}

TEST(HttpRequests, DefaultsAreAddedOnlyForNamesNotWrittenExactly) {
  FakeHttpServer site;
  site.on("*", "*", "/p", FakeReply{});
  site.start();
  std::string url = site.base_url() + "/p";

  std::string given = "User-Agent: Mine/1.0\r\nX-Token:  abc ";
  http_request_winhttp(url, {.headers = &given});
  EXPECT_EQ(given, "User-Agent: Mine/1.0\r\nX-Token:  abc \r\nAccept: */*\r\nReferer: " + url +
                       "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
  auto got = site.requests().at(0);
  EXPECT_EQ(got.header("User-Agent"), "Mine/1.0");
  EXPECT_EQ(got.header("X-Token"), "abc");

  std::string lower = "user-agent: mine";
  http_request_winhttp(url, {.headers = &lower});
  EXPECT_NE(lower.find("\r\nUser-Agent: Mozilla/4.0"), std::string::npos);
}

TEST(HttpRequests, RedirectFollowedOrKeptWithItsCookies) {
  FakeHttpServer site;
  site.on("GET", "login.example.com", "/a",
          FakeReply{.status = 302,
                    .headers = {{"Location", "http://login.example.com/b"}, {"Set-Cookie", "s=1; path=/"}}});
  site.on("GET", "login.example.com", "/b", FakeReply{.headers = {{"set-cookie", "t=2"}}, .body = "final"});
  site.start();

  std::string response_headers, response_cookies;
  int status = 0;
  std::string body =
      http_request_winhttp("http://login.example.com/a", {.response_cookies = &response_cookies,
                                                          .response_headers = &response_headers,
                                                          .status = &status,
                                                          .transfer = {.follow_redirects = false}});
  EXPECT_EQ(status, 302);
  EXPECT_NE(response_headers.find("Location: http://login.example.com/b\r\n"), std::string::npos);
  EXPECT_NE(response_headers.find("Set-Cookie: s=1; path=/\r\n"), std::string::npos);
  EXPECT_EQ(response_cookies, "s=1");
  EXPECT_EQ(site.request_count(), 1u);

  body = http_request_winhttp(
      "http://login.example.com/a",
      {.response_cookies = &response_cookies, .response_headers = &response_headers, .status = &status});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "final");
  // Only the final answer's headers, its lower-case Set-Cookie normalised.
  EXPECT_EQ(response_headers.find("Location"), std::string::npos);
  EXPECT_NE(response_headers.find("Set-Cookie: t=2\r\n"), std::string::npos);
  EXPECT_EQ(response_cookies, "t=2");
  EXPECT_EQ(site.requests().at(2).cookie("s"), "1");
}

TEST(HttpRequests, SecondRoutineSendsCookiesAndMergesTheAnswer) {
  FakeHttpServer site;
  site.on("GET", "*", "/c",
          FakeReply{.headers = {{"Set-Cookie", "a=9; path=/"},
                                {"SET-COOKIE", "c=deleted; path=/"},
                                {"Set-Cookie", "d=4"}}});
  site.start();

  std::string cookies = "a=1; c=3; e=5", response_cookies;
  http_request_winhttp_v2(site.base_url() + "/c",
                          {.cookies = &cookies, .response_cookies = &response_cookies});
  EXPECT_EQ(site.requests().at(0).header("Cookie"), "a=1; c=3; e=5");
  EXPECT_EQ(response_cookies, "a=9;c=deleted;d=4");
  EXPECT_EQ(cookies, "a=9; d=4; e=5");

  // The first routine leaves the caller's cookies as they were.
  std::string kept = "a=1";
  http_request_winhttp(site.base_url() + "/c", {.cookies = &kept, .response_cookies = &response_cookies});
  EXPECT_EQ(kept, "a=1");
  EXPECT_EQ(response_cookies, "a=9; c=deleted; d=4");
}

TEST(HttpRequests, MergeCookies) {
  struct Case {
    const char *cookies, *answer, *merged;
  } cases[] = {
      {"a=1; c=3", "a=9; d=4", "a=9; d=4; c=3"},
      {"a=1; c=3", "c=deleted", "a=1"},
      {"", "x=1", "x=1"},
      {"a=1; a=2; flag", "", "a=1; flag"},
      {"a = 1\xA1\xA1; b=2", "b=3; b=3", "b=3; a=1"},
  };
  for (const Case& c : cases) {
    std::string cookies = c.cookies, answer = c.answer;
    EXPECT_EQ(merge_cookies(cookies, answer), c.merged) << c.cookies << " + " << c.answer;
    EXPECT_EQ(cookies, c.merged);
    EXPECT_EQ(answer.find(' '), std::string::npos);
  }
}

TEST(HttpRequests, MethodsAndBodies) {
  FakeHttpServer site;
  site.on("*", "*", "/m", FakeReply{.body = "m"});
  site.start();
  std::string url = site.base_url() + "/m";
  struct Case {
    bool v2;
    int method;
    const char* sent;
  } cases[] = {{false, 0, "GET"},   {false, 1, "POST"}, {false, 3, "GET"}, {true, 3, "PUT"},
               {true, 4, "DELETE"}, {true, 9, "GET"},   {true, -1, "GET"}, {false, 2, "HEAD"}};
  for (const Case& c : cases) {
    site.clear_requests();
    HttpRequestArgs args{.method = c.method};
    std::string body = c.v2 ? http_request_winhttp_v2(url, args) : http_request_winhttp(url, args);
    ASSERT_EQ(site.request_count(), 1u);
    EXPECT_EQ(site.requests()[0].method, c.sent) << c.v2 << " " << c.method;
    EXPECT_EQ(body, std::string(c.sent) == "HEAD" ? "" : "m");
  }

  site.clear_requests();
  http_request_winhttp(url, {.method = 1, .body_text = "text", .body_bytes = std::string("\0\1bytes", 7)});
  EXPECT_EQ(site.requests().at(0).body, std::string("\0\1bytes", 7));
  site.clear_requests();
  web_request_v2(url, 1, {}, nullptr, "k=v");
  EXPECT_EQ(site.requests().at(0).body, "k=v");
}

TEST(HttpRequests, ProxyGetsTheRequestAndOnlyItGetsTheCredentials) {
  FakeHttpServer proxy;
  proxy.on("GET", "*", "/p", FakeReply{.body = "via proxy"});
  proxy.start();

  std::string body = http_request_winhttp(
      "http://origin.example/p",
      {.transfer = {.proxy = proxy.authority(), .proxy_user = "u", .proxy_password = "pw"}});
  EXPECT_EQ(body, "via proxy");
  auto got = proxy.requests().at(0);
  EXPECT_EQ(got.target, "http://origin.example/p");
  EXPECT_EQ(got.host, "origin.example");
  EXPECT_EQ(got.header("Proxy-Authorization"), "Basic dTpwdw==");

  proxy.clear_requests();
  http_request_winhttp_v2(
      "http://origin.example/p",
      {.transfer = {.proxy = proxy.authority(), .proxy_user = "u", .proxy_password = "pw"}});
  EXPECT_EQ(proxy.requests().at(0).header("Proxy-Authorization"), "Basic dTpwdw==");

  // Any other flag: the first routine sends the credentials nowhere, the
  // second to the server. Both routines share the transfer settings, so a
  // borrowed request object must not carry the first routine's credentials
  // to the proxy behind its own header's back.
  const std::string kBasic = "Basic dTpwdw==";
  struct {
    bool v2;
    int proxy_authorization;
    bool borrowed;
    std::string to_proxy, to_server;
  } cases[] = {
      {false, 1, true, kBasic, ""}, {false, 0, false, "", ""},    {false, 0, true, "", ""},
      {false, 2, true, "", ""},     {true, 1, true, kBasic, ""},  {true, 0, false, "", kBasic},
      {true, 0, true, "", kBasic},  {true, 2, false, "", kBasic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "v2 " << c.v2 << ", flag " << c.proxy_authorization << ", borrowed "
                                    << c.borrowed);
    rt::WinHttpRequest object;
    const HttpRequestArgs args{.proxy_authorization = c.proxy_authorization,
                               .transfer = {.proxy = proxy.authority(),
                                            .proxy_user = "u",
                                            .proxy_password = "pw",
                                            .request_object = c.borrowed ? &object : nullptr}};
    proxy.clear_requests();
    EXPECT_EQ(c.v2 ? http_request_winhttp_v2("http://origin.example/p", args)
                   : http_request_winhttp("http://origin.example/p", args),
              "via proxy");
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), c.to_proxy);
    EXPECT_EQ(proxy.requests()[0].header("Authorization"), c.to_server);
  }

  // Without a proxy nobody receives proxy credentials.
  FakeHttpServer site;
  site.on("GET", "*", "/p", FakeReply{});
  site.start();
  std::string headers = "Proxy-Authorization: Basic dTpwdw==";
  http_request_winhttp(site.base_url() + "/p", {.headers = &headers});
  EXPECT_FALSE(site.requests().at(0).has_header("Proxy-Authorization"));
}

TEST(HttpRequests, FailuresReadAsEmptyBodyAndStatusZero) {
  FakeHttpServer site;
  site.on("GET", "*", "/slow", FakeReply{.body = "late", .stall = std::chrono::seconds(30)});
  site.start();
  const testsupport::RefusingPort closed;
  std::string refused = closed.url("/x");

  for (const std::string& url : {site.base_url() + "/slow", refused, std::string("not a url")}) {
    std::string response_headers = "old", response_cookies = "old";
    int status = -1;
    auto began = std::chrono::steady_clock::now();
    std::string body = http_request_winhttp_v2(url, {.response_cookies = &response_cookies,
                                                     .response_headers = &response_headers,
                                                     .status = &status,
                                                     .transfer = {.timeout = 1}});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15)) << url;
    EXPECT_EQ(body, "") << url;
    EXPECT_EQ(status, 0) << url;
    EXPECT_EQ(response_headers, "") << url;
    EXPECT_EQ(response_cookies, "") << url;
  }
}

// Every hostile host ends the request with its cause in the seller's words,
// and the program log names scheme, host and path, never the query string.
// (The default limits of pages are the collect window's tests' business.)
TEST(HttpFetch, EachFailureSaysWhatWentWrong) {
  const testsupport::ProgramLogScope log_scope("fetch");
  FakeHttpServer site;
  site.on("GET", "*", "/endless", FakeReply{.body = std::string(64 * 1024, 'x'), .endless = true});
  site.on("GET", "*", "/drip", FakeReply{.body = "<html>", .drip = std::chrono::milliseconds(100)});
  site.on("GET", "*", "/bad", FakeReply{.status = 502, .body = "Bad Gateway"});
  site.start();
  FakeHttpServer trusted(FakeHttpServer::Https);  // keeps the trusted CA configured
  trusted.start();
  FakeHttpServer rogue(FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("GET", "pay.example.com", "/pay", FakeReply{.body = "x"});
  rogue.start();
  const testsupport::RefusingPort closed;
  const std::string refused = closed.url("/gone");

  const std::int64_t kMiB = 1 << 20;
  const struct {
    std::string url;
    HttpOptions options;
    rt::HttpFailure failure;
    std::string cause;
    std::string logged;  // "" when the log is not the point
  } cases[] = {
      {site.base_url() + "/endless?k=S3CRET",
       {.transfer = {.body_cap = kMiB}},
       rt::HttpFailure::OverLimit,
       "页面过大",
       site.base_url() + "/endless 页面过大（"},
      {site.base_url() + "/endless",
       {.transfer = {.kind = rt::HttpBodyKind::Json, .body_cap = kMiB}},
       rt::HttpFailure::OverLimit,
       "应答过大",
       ""},
      {site.base_url() + "/drip?k=S3CRET",
       {.transfer = {.total_ms = 1500}},
       rt::HttpFailure::NoAnswerInTime,
       "等待应答超时",
       site.base_url() + "/drip 等待应答超时（"},
      {site.base_url() + "/bad?k=S3CRET",
       {},
       rt::HttpFailure::HttpStatus,
       "服务器返回 502",
       site.base_url() + "/bad 服务器返回 502"},
      {refused + "?k=S3CRET",
       {},
       rt::HttpFailure::CouldNotConnect,
       "无法连接服务器",
       refused + " 无法连接服务器（"},
      {"https://pay.example.com/pay?k=S3CRET",
       {},
       rt::HttpFailure::Certificate,
       "证书无效",
       "https://pay.example.com/pay 证书无效（"},
  };
  for (const auto& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    const HttpResult result = http_fetch(c.url, c.options);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60)) << c.url;
    EXPECT_EQ(result.failure, c.failure) << c.url;
    EXPECT_EQ(result.cause, c.cause) << c.url;
    EXPECT_FALSE(result.ok()) << c.url;
    if (c.failure == rt::HttpFailure::HttpStatus) {
      EXPECT_EQ(result.status, 502);
      EXPECT_EQ(result.body, "Bad Gateway") << "an error status keeps what the server said";
    } else {
      EXPECT_EQ(result.status, 0) << c.url;
      EXPECT_EQ(result.body, "") << c.url;
    }
  }
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  for (const auto& c : cases) {
    if (c.logged.empty()) continue;
    EXPECT_NE(log.find("传输失败：" + c.logged), std::string::npos) << c.logged << "\n" << log;
  }
  EXPECT_EQ(log.find("S3CRET"), std::string::npos) << log;

  // The old routines still see a failure as an empty body and status 0.
  int status = -1;
  EXPECT_EQ(http_request_winhttp(site.base_url() + "/bad", {.status = &status}), "Bad Gateway");
  EXPECT_EQ(status, 502);
  EXPECT_EQ(http_request_winhttp(refused, {.status = &status}), "");
  EXPECT_EQ(status, 0);
}

// The older routines hand their transfer settings on whole: the whole
// request's time a caller gives (what is left of an item's time), the cap and
// the kind an API answer is read by.
TEST(HttpRequests, TheTransferSettingsReachTheRequest) {
  // Both answers end well inside the kind's own cap and time, so a setting
  // that does not reach the request lets them through.
  FakeHttpServer site;
  site.on("GET", "*", "/late", FakeReply{.body = "late", .stall = std::chrono::seconds(3)});
  site.on("GET", "*", "/big", FakeReply{.body = std::string(2 << 20, 'x')});
  site.start();
  const struct {
    std::string path;
    HttpTransferSettings transfer;
    rt::HttpFailure failure;
    std::string cause;
  } cases[] = {
      {"/late", {.total_ms = 1500}, rt::HttpFailure::NoAnswerInTime, "等待应答超时"},
      {"/big", {.body_cap = 1 << 20}, rt::HttpFailure::OverLimit, "页面过大"},
      {"/big", {.kind = rt::HttpBodyKind::Json, .body_cap = 1 << 20}, rt::HttpFailure::OverLimit, "应答过大"},
  };
  for (const bool v2 : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "v2 " << v2 << " " << c.path << " " << c.cause);
      HttpResult result;
      int status = -1;
      const HttpRequestArgs args{.status = &status, .result = &result, .transfer = c.transfer};
      const std::string url = site.base_url() + c.path;
      EXPECT_EQ(v2 ? http_request_winhttp_v2(url, args) : http_request_winhttp(url, args), "");
      EXPECT_EQ(status, 0);
      EXPECT_EQ(result.failure, c.failure);
      EXPECT_EQ(result.cause, c.cause);
    }
  }
}

// Stop ends a request at once, whatever the host is doing, and says so.
TEST(HttpFetch, StopEndsAnyRequestAtOnce) {
  FakeHttpServer site;
  site.on("GET", "*", "/slow", FakeReply{.body = "late", .stall = std::chrono::seconds(60)});
  site.on("GET", "*", "/drip", FakeReply{.body = "<html>", .drip = std::chrono::milliseconds(100)});
  site.start();
  for (const char* path : {"/slow", "/drip"}) {
    site.clear_requests();
    std::atomic<int> stop{0};
    std::thread presser([&] {
      while (site.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stop = 1;
    });
    HttpResult result;
    const auto began = std::chrono::steady_clock::now();
    {
      rt::JobStopScope scope(stop);
      result = http_fetch(site.base_url() + path);
    }
    presser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << path;
    EXPECT_EQ(result.failure, rt::HttpFailure::Stopped) << path;
    EXPECT_EQ(result.cause, "已停止") << path;
  }
}

}  // namespace
