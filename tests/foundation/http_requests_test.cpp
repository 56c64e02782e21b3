/*
 * Runs http_request against loopback fake servers and checks what reaches the wire and what comes
 * back. It covers the usual header lines and when they are added, redirects with their headers and
 * cookies, cookie merging, methods and bodies, proxies and where credentials go, and each failure
 * with its cause text and log line. Each test starts its own FakeHttpServer, registers routes,
 * issues requests and then reads the requests the server recorded. Failures must end within a time
 * bound and give status 0 and an empty body, unless the server answered with an error status.
 */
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

// The usual lines in the order with_usual_headers writes them when none are given; "URL" stands
// where the request's own address goes, as the Referer.
const char* const kDefaults =
    "Accept: */*\r\n"
    "Referer: URL\r\n"
    "Accept-Language: zh-cn\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
    "Content-Type: application/x-www-form-urlencoded";

std::string with_url(std::string text, const std::string& url) {
  // Replaces only the first "URL", which kDefaults holds once, in the Referer line.
  return text.replace(text.find("URL"), 3, url);
}

TEST(HttpRequests, EmptyHeaderTextGetsTheFiveUsualLinesOnTheWire) {
  FakeHttpServer site;
  site.on("GET", "*", "/p", FakeReply{.body = "body"});
  site.start();
  std::string url = site.base_url() + "/p";

  const HttpResult result = http_request(url);
  EXPECT_EQ(result.body, "body");
  EXPECT_EQ(result.status, 200);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.cause(), "");
  // With empty given text, the built header text is exactly kDefaults with the address as Referer.
  EXPECT_EQ(with_usual_headers("", url), with_url(kDefaults, url));
  auto got = site.requests().at(0);
  EXPECT_EQ(got.header("Accept"), "*/*");
  EXPECT_EQ(got.header("Referer"), url);
  EXPECT_EQ(got.header("Accept-Language"), "zh-cn");
  EXPECT_EQ(got.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  // Accept-Encoding is not among the usual lines.
  EXPECT_FALSE(got.has_header("Accept-Encoding"));

  // Without the usual lines only what was given travels.
  site.clear_requests();
  // With usual_headers false, only the given lines are sent.
  http_request(url, {.headers = "X-Token: t", .usual_headers = false});
  got = site.requests().at(0);
  EXPECT_EQ(got.header("X-Token"), "t");
  for (const char* name : {"Referer", "Accept-Language", "Content-Type"})
    EXPECT_FALSE(got.has_header(name)) << name;
}

TEST(HttpRequests, UsualLinesAreAddedOnlyForNamesNotWrittenExactly) {
  FakeHttpServer site;
  site.on("*", "*", "/p", FakeReply{});
  site.start();
  std::string url = site.base_url() + "/p";

  const std::string given = "User-Agent: Mine/1.0\r\nX-Token:  abc ";
  // Given lines come first and unchanged; each usual line follows only if its name is not already
  // written, so User-Agent is not added twice.
  EXPECT_EQ(with_usual_headers(given, url),
            "User-Agent: Mine/1.0\r\nX-Token:  abc \r\nAccept: */*\r\nReferer: " + url +
                "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
  http_request(url, {.headers = given});
  auto got = site.requests().at(0);
  // The text keeps the spaces around "abc", but the header the server recorded reads "abc".
  EXPECT_EQ(got.header("User-Agent"), "Mine/1.0");
  EXPECT_EQ(got.header("X-Token"), "abc");

  // Names match only when written exactly: "user-agent" does not count, so the default User-Agent
  // line is added as well.
  EXPECT_NE(with_usual_headers("user-agent: mine", url).find("\r\nUser-Agent: Mozilla/4.0"),
            std::string::npos);
}

TEST(HttpRequests, RedirectFollowedOrKept) {
  FakeHttpServer site;
  site.on("GET", "login.example.com", "/a",
          FakeReply{.status = 302,
                    .headers = {{"Location", "http://login.example.com/b"}, {"Set-Cookie", "s=1; path=/"}}});
  site.on("GET", "login.example.com", "/b", FakeReply{.headers = {{"set-cookie", "t=2"}}, .body = "final"});
  site.start();

  // With redirects off the 302 is the result itself: it counts as ok, and its Location and
  // Set-Cookie stay in the headers text.
  HttpResult result = http_request("http://login.example.com/a", {.transfer = {.follow_redirects = false}});
  EXPECT_EQ(result.status, 302);
  EXPECT_TRUE(result.ok());
  EXPECT_NE(result.headers.find("Location: http://login.example.com/b\r\n"), std::string::npos);
  EXPECT_NE(result.headers.find("Set-Cookie: s=1; path=/\r\n"), std::string::npos);
  EXPECT_EQ(site.request_count(), 1u);

  result = http_request("http://login.example.com/a");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "final");
  // Only the final answer's headers; every answer is kept with its own.
  EXPECT_EQ(result.headers.find("Location"), std::string::npos);
  EXPECT_NE(result.headers.find("set-cookie: t=2\r\n"), std::string::npos);
  ASSERT_EQ(result.answers.size(), 2u);
  EXPECT_NE(result.answers[0].raw_headers.find("Set-Cookie: s=1"), std::string::npos);
  // Index 0 is the first call's /a, index 1 the second call's /a and index 2 its /b, which must
  // carry the cookie the 302 set.
  EXPECT_EQ(site.requests().at(2).cookie("s"), "1");
}

TEST(HttpRequests, CookiesGoFirstAsGiven) {
  FakeHttpServer site;
  site.on("GET", "*", "/c", FakeReply{});
  site.start();
  http_request(site.base_url() + "/c", {.headers = "X-A: 1", .cookies = "a=1; c=3; e=5"});
  // Given cookies travel as one Cookie header in the given order; with none given, no Cookie
  // header is sent at all.
  EXPECT_EQ(site.requests().at(0).header("Cookie"), "a=1; c=3; e=5");
  site.clear_requests();
  http_request(site.base_url() + "/c");
  EXPECT_FALSE(site.requests().at(0).has_header("Cookie"));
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
    // The merge is written back into `cookies` and also returned. Answer cookies come first in
    // their own order, then the earlier ones the answer did not name. A "deleted" value drops the
    // name, and of repeated names the first stays: "a=1; c=3" with "a=9; d=4" gives "a=9; d=4;
    // c=3".
    EXPECT_EQ(merge_cookies(cookies, answer), c.merged) << c.cookies << " + " << c.answer;
    EXPECT_EQ(cookies, c.merged);
    // The answer argument is rewritten too, left with no spaces.
    EXPECT_EQ(answer.find(' '), std::string::npos);
  }
}

TEST(HttpRequests, MethodsAndBodies) {
  FakeHttpServer site;
  site.on("*", "*", "/m", FakeReply{.body = "m"});
  site.start();
  std::string url = site.base_url() + "/m";
  const std::string bytes("\0\1bytes", 7);
  struct Case {
    const char* method;
    std::string body;
  } cases[] = {{"GET", ""}, {"POST", bytes}, {"POST", "k=v"}, {"PUT", "k=v"}, {"DELETE", ""}, {"HEAD", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    site.clear_requests();
    const HttpResult result = http_request(url, {.method = c.method, .body = c.body});
    ASSERT_EQ(site.request_count(), 1u);
    EXPECT_EQ(site.requests()[0].method, c.method);
    EXPECT_EQ(site.requests()[0].body, c.body);
    // HEAD gets no body back even though the route has one, while the byte body with zero bytes in
    // it must arrive whole.
    EXPECT_EQ(result.body, std::string(c.method) == "HEAD" ? "" : "m");
  }
}

TEST(HttpRequests, ProxyGetsTheRequestAndTheCredentialsGoWhereAsked) {
  FakeHttpServer proxy;
  proxy.on("GET", "*", "/p", FakeReply{.body = "via proxy"});
  proxy.start();

  const HttpResult result =
      http_request("http://origin.example/p",
                   {.transfer = {.proxy = proxy.authority(), .proxy_user = "u", .proxy_password = "pw"}});
  EXPECT_EQ(result.body, "via proxy");
  auto got = proxy.requests().at(0);
  // Through a proxy the request line carries the full target address, and Host stays the origin's.
  EXPECT_EQ(got.target, "http://origin.example/p");
  EXPECT_EQ(got.host, "origin.example");
  EXPECT_EQ(got.header("Proxy-Authorization"), "Basic dTpwdw==");

  // Through a borrowed request object as through the request's own.
  const std::string kBasic = "Basic dTpwdw==";
  struct {
    bool for_proxy;
    bool borrowed;
    std::string to_proxy, to_server;
  } cases[] = {
      {true, false, kBasic, ""},
      {true, true, kBasic, ""},
      {false, false, "", kBasic},
      {false, true, "", kBasic},
  };
  // credentials_for_proxy decides the header: Proxy-Authorization to the proxy when true,
  // Authorization to the server when false. A borrowed request_object must give the same result on
  // the wire as the request's own object.
  for (const auto& c : cases) {
    rt::WinHttpRequest object;
    SCOPED_TRACE(testing::Message() << "for proxy " << c.for_proxy << ", borrowed " << c.borrowed);
    proxy.clear_requests();
    EXPECT_EQ(http_request("http://origin.example/p",
                           {.credentials_for_proxy = c.for_proxy,
                            .transfer = {.proxy = proxy.authority(),
                                         .proxy_user = "u",
                                         .proxy_password = "pw",
                                         .request_object = c.borrowed ? &object : nullptr}})
                  .body,
              "via proxy");
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), c.to_proxy);
    EXPECT_EQ(proxy.requests()[0].header("Authorization"), c.to_server);
  }

  // Without a proxy nobody receives proxy credentials.
  FakeHttpServer site;
  site.on("GET", "*", "/p", FakeReply{});
  site.start();
  http_request(site.base_url() + "/p", {.headers = "Proxy-Authorization: Basic dTpwdw=="});
  // A Proxy-Authorization line written in the headers text is not sent when no proxy is set.
  EXPECT_FALSE(site.requests().at(0).has_header("Proxy-Authorization"));
}

TEST(HttpRequests, FailuresReadAsEmptyBodyAndStatusZero) {
  FakeHttpServer site;
  site.on("GET", "*", "/slow", FakeReply{.body = "late", .stall = std::chrono::seconds(30)});
  site.start();
  const testsupport::RefusingPort closed;
  std::string refused = closed.url("/x");

  // A stall past the timeout, a port that refuses, and an address that does not parse all end
  // within 15 seconds with an empty body, status 0, empty headers and a cause.
  for (const std::string& url : {site.base_url() + "/slow", refused, std::string("not a url")}) {
    auto began = std::chrono::steady_clock::now();
    const HttpResult result = http_request(url, {.transfer = {.timeout = 1}});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15)) << url;
    EXPECT_EQ(result.body, "") << url;
    EXPECT_EQ(result.status, 0) << url;
    EXPECT_EQ(result.headers, "") << url;
    EXPECT_FALSE(result.ok()) << url;
    EXPECT_NE(result.cause(), "") << url;
  }
}

// Every hostile host ends the request with its cause in the seller's words,
// and the program log names scheme, host and path, never the query string.
// (The default limits of pages are the collect window's tests' business.)
TEST(HttpRequests, EachFailureSaysWhatWentWrong) {
  const testsupport::ProgramLogScope log_scope("fetch");
  FakeHttpServer site;
  // The endless route keeps sending its 64 KiB, so only the 1 MiB cap ends it; the drip route
  // sends slowly enough that the 1.5 s total time runs out.
  site.on("GET", "*", "/endless", FakeReply{.body = std::string(64 * 1024, 'x'), .endless = true});
  site.on("GET", "*", "/drip", FakeReply{.body = "<html>", .drip = std::chrono::milliseconds(100)});
  site.on("GET", "*", "/bad", FakeReply{.status = 502, .body = "Bad Gateway"});
  site.on("GET", "*", "/empty", FakeReply{.status = 502});
  site.start();
  FakeHttpServer trusted(FakeHttpServer::Https);  // keeps the trusted CA configured
  trusted.start();
  // Its certificate chains to a CA the client does not trust, so the request to pay.example.com
  // must fail as Certificate.
  FakeHttpServer rogue(FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("GET", "pay.example.com", "/pay", FakeReply{.body = "x"});
  rogue.start();
  const testsupport::RefusingPort closed;
  const std::string refused = closed.url("/gone");

  const std::int64_t kMiB = 1 << 20;
  const struct {
    std::string url;
    HttpRequest request;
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
      // A gateway that says nothing has still answered: its status is the cause.
      {site.base_url() + "/empty", {}, rt::HttpFailure::HttpStatus, "服务器返回 502", ""},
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
    const HttpResult result = http_request(c.url, c.request);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60)) << c.url;
    EXPECT_EQ(result.failure, c.failure) << c.url;
    EXPECT_EQ(result.cause(), c.cause) << c.url;
    EXPECT_FALSE(result.ok()) << c.url;
    // An HTTP error status fails the result but not the transfer: the status and body are kept,
    // and transfer.failure stays None with no cause.
    if (c.failure == rt::HttpFailure::HttpStatus) {
      EXPECT_EQ(result.status, 502);
      EXPECT_EQ(result.body, c.url.ends_with("/empty") ? "" : "Bad Gateway")
          << "an error status keeps what the server said";
      EXPECT_EQ(result.transfer.failure, rt::HttpFailure::None)
          << "an error status is no failure of the transfer";
      EXPECT_EQ(result.transfer.cause, "") << c.url;
    } else {
      // A transfer failure empties the body and zeroes the status, and the transfer's cause is the
      // same as the result's.
      EXPECT_EQ(result.transfer.cause, c.cause) << c.url;
      EXPECT_EQ(result.status, 0) << c.url;
      EXPECT_EQ(result.body, "") << c.url;
    }
  }
  // The log is read as UTF-8 and converted to the program's text, so the literal log lines compare
  // byte for byte.
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  for (const auto& c : cases) {
    if (c.logged.empty()) continue;
    // Each line reads "传输失败：" followed by scheme, host and path, then the cause.
    EXPECT_NE(log.find("传输失败：" + c.logged), std::string::npos) << c.logged << "\n" << log;
  }
  // Every query above carried k=S3CRET; none of it may reach the log.
  EXPECT_EQ(log.find("S3CRET"), std::string::npos) << log;
}

// The transfer settings reach the request whole: the whole request's time
// a caller gives (what is left of an item's time), the cap and the kind an
// API answer is read by.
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
  // A JSON kind says "应答过大" where a page says "页面过大" for the same cap, so the cause's wording
  // depends on the kind.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.cause);
    const HttpResult result = http_request(site.base_url() + c.path, {.transfer = c.transfer});
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.cause(), c.cause);
  }
}

// Stop ends a request at once, whatever the host is doing, and says so.
TEST(HttpRequests, StopEndsAnyRequestAtOnce) {
  FakeHttpServer site;
  site.on("GET", "*", "/slow", FakeReply{.body = "late", .stall = std::chrono::seconds(60)});
  site.on("GET", "*", "/drip", FakeReply{.body = "<html>", .drip = std::chrono::milliseconds(100)});
  site.start();
  for (const char* path : {"/slow", "/drip"}) {
    site.clear_requests();
    std::atomic<int> stop{0};
    // The presser waits until the server has recorded the request, so the stop arrives during the
    // transfer and not before it starts.
    std::thread presser([&] {
      while (site.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stop = 1;
    });
    HttpResult result;
    const auto began = std::chrono::steady_clock::now();
    {
      // The scope makes the request watch `stop`; the flag outlives both the scope and the presser
      // thread.
      rt::JobStopScope scope(stop);
      result = http_request(site.base_url() + path);
    }
    presser.join();
    // The /slow stall alone lasts 60 s, so finishing under 30 s shows that the stop cut it short;
    // both paths must report Stopped with "已停止".
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << path;
    EXPECT_EQ(result.failure, rt::HttpFailure::Stopped) << path;
    EXPECT_EQ(result.cause(), "已停止") << path;
  }
}

}  // namespace
