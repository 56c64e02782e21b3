/*
 * Exercises collector_request against fake HTTP servers that record every request they receive:
 * the headers it sends and writes back, the cookies and redirect target it hands back, where proxy
 * credentials end up, and how it fails. Each test registers replies by method, host and path,
 * starts the server, then inspects requests() after the call. clear_requests() between cases keeps
 * index 0 on the newest request. Every failure case expects an empty body.
 */
#include "shopscan/collector_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/http.h"
#include "runtime/jobs.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/pump_until.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

// Serves both as the request target and as the expected Referer value in the default headers.
constexpr const char* kUrl = "https://shopsearch.taobao.com/search?q=1";

TEST(CollectorRequest, DefaultHeadersAreSentAndWrittenBack) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "shopsearch.taobao.com", "/search", FakeReply{.body = "页"});
  site.start();
  std::string headers;
  // With headers pointing at an empty string, the call fills it with the default block, equal to
  // collector_default_headers(kUrl): CRLF-joined lines, Referer first, no trailing CRLF.
  EXPECT_EQ(lark::collector_request(kUrl, {.headers = &headers}).body, "页");
  EXPECT_EQ(headers, lark::collector_default_headers(kUrl));
  EXPECT_TRUE(headers.starts_with(std::string("Referer: ") + kUrl + "\r\nAccept: */*\r\n"));
  EXPECT_FALSE(headers.ends_with("\r\n"));
  const auto request = site.requests().at(0);
  EXPECT_EQ(request.header("Referer"), kUrl);
  EXPECT_EQ(request.header("Accept-Language"), "zh-cn");
  EXPECT_TRUE(
      request.header("User-Agent").starts_with("Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; K9TQW;"));
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");

  // Caller-supplied header text replaces the defaults entirely. The single User-Agent line is sent
  // the same with or without its trailing CRLF, and Referer is then not sent at all.
  for (std::string one_line :
       {std::string("User-Agent: Tallyfold"), std::string("User-Agent: Tallyfold\r\n")}) {
    site.clear_requests();
    lark::collector_request(kUrl, {.headers = &one_line});
    EXPECT_EQ(site.requests().at(0).header("User-Agent"), "Tallyfold");
    EXPECT_FALSE(site.requests().at(0).has_header("Referer"));
  }
}

TEST(CollectorRequest, CookiesAndLocationComeBack) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "shopsearch.taobao.com", "/search",
          FakeReply{.headers = {{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "b=2; path=/"}}});
  site.on("GET", "shopsearch.taobao.com", "/moved",
          FakeReply{.status = 302, .headers = {{"Location", "https://shop.m.taobao.com/x"}}});
  site.start();

  // The cookie string is sent as given, and afterwards it holds the new cookies first, then the
  // old ones not overwritten: "old=9; a=0" plus "a=1; b=2" gives "a=1; b=2; old=9".
  std::string cookies = "old=9; a=0";
  const lark::HttpResult answer = lark::collector_request(kUrl, {.cookies = &cookies});
  EXPECT_EQ(site.requests().at(0).header("Cookie"), "old=9; a=0");
  EXPECT_EQ(lark::answer_set_cookies(answer), "a=1; b=2");
  EXPECT_EQ(cookies, "a=1; b=2; old=9");
  const std::string location = lark::answer_location(answer);
  EXPECT_EQ(location, answer.headers) << "without a Location line, the whole header text";
  EXPECT_NE(location.find("Set-Cookie: b=2"), std::string::npos);

  // With follow_redirects off, the 302 answer itself comes back, so its Location line is what
  // answer_location returns.
  EXPECT_EQ(lark::answer_location(lark::collector_request("https://shopsearch.taobao.com/moved",
                                                          {.transfer = {.follow_redirects = false}})),
            "https://shop.m.taobao.com/x");
}

// The request goes through the proxy; its credentials go to the proxy under
// flag 1 and to the server under any other, borrowed request object or not.
TEST(CollectorRequest, ProxyCredentialsGoWhereTheFlagSays) {
  FakeHttpServer proxy;
  proxy.on("GET", "*", "/p", FakeReply{.body = "via proxy"});
  proxy.start();
  const std::string kBasic = "Basic dTpwdw==";
  struct {
    int flag;
    bool borrowed;
    std::string to_proxy, to_server;
  } cases[] = {{1, false, kBasic, ""}, {1, true, kBasic, ""}, {0, true, "", kBasic}, {2, false, "", kBasic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", borrowed " << c.borrowed);
    rt::WinHttpRequest object;
    proxy.clear_requests();
    EXPECT_EQ(lark::collector_request("http://origin.example/p",
                                      {.proxy_credentials_flag = c.flag,
                                       .transfer = {.proxy = proxy.authority(),
                                                    .proxy_user = "u",
                                                    .proxy_password = "pw",
                                                    .request_object = c.borrowed ? &object : nullptr}})
                  .body,
              "via proxy");
    ASSERT_EQ(proxy.request_count(), 1u);
    // The proxy receiving the absolute URL as its target shows the request really went through it.
    EXPECT_EQ(proxy.requests()[0].target, "http://origin.example/p");
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), c.to_proxy);
    EXPECT_EQ(proxy.requests()[0].header("Authorization"), c.to_server);
  }
}

TEST(CollectorRequest, FailuresGiveAnEmptyBody) {
  // The answer would come long after the request's own limit of 15 seconds;
  // each bound below sits between the limit that should end the request and
  // the one that ends it when that fails, far from both.
  FakeHttpServer slow(FakeHttpServer::Https);
  slow.on("GET", "shopsearch.taobao.com", "/search",
          FakeReply{.body = "late", .stall = std::chrono::seconds(60)});
  slow.start();

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(lark::collector_request(kUrl, {.transfer = {.timeout = 1}}).body, "");
  // The 10-second bound lies between the 1-second time-out and the 60-second stall, so passing
  // means the time-out ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "time-out of one second";

  // A stop of the running work ends the request in flight.
  std::atomic<int> stop{0};
  std::string body = "unset";
  std::thread worker([&] {
    rt::JobStopScope scope(stop);
    body = lark::collector_request(kUrl).body;
  });
  // The count is 2 because the timed-out request above was the first. Waiting for the second makes
  // sure the worker's request is in flight before the stop is raised.
  const bool in_flight = testsupport::pump_until([&] { return slow.request_count() == 2; });
  started = std::chrono::steady_clock::now();
  // The worker's JobStopScope watches this atomic, so setting it should end the pending request
  // well before the 60-second stall.
  stop = 1;
  worker.join();
  EXPECT_TRUE(in_flight) << slow.request_count() << " requests reached the host";
  EXPECT_EQ(body, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  slow.stop();

  // Presents a certificate from an authority the client does not accept, so the request must fail
  // with an empty body.
  FakeHttpServer impostor(FakeHttpServer::Https, {.untrusted_ca = true});
  impostor.on("GET", "shopsearch.taobao.com", "/search", FakeReply{.body = "forged"});
  impostor.start();
  EXPECT_EQ(lark::collector_request(kUrl).body, "") << "certificates are always checked";
}

}  // namespace
