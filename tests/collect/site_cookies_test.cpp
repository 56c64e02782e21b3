/*
 * Tests the site cookie store in four ways: a redirect through the fake HTTPS server, a table of
 * Set-Cookie lines checked against the Cookie header of a later URL, expiry removing kept cookies,
 * and a plain http request that carries no cookies. It also tests how leading_integer clamps.
 * Every table case gets its own SiteCookieStore, so no case sees another's cookies. The server
 * tests register their routes before start() and then read back the requests the server recorded.
 */
#include "collect/site_cookies.h"

#include <gtest/gtest.h>

#include "collect/item_page_parser.h"
#include "tests/fakes/fake_http_server.h"

using namespace lark;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;

namespace {

// The 302 from a.example.com sets hop=a and points to b.example.com, which sets end=b.
// request_with_site_cookies follows the redirect, and each cookie must be filed under the host
// that answered, not the final one. The later /again request proves hop=a is sent back to a.
TEST(SiteCookies, EachAnswerOfARedirectKeepsItsCookiesUnderItsOwnHost) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on(
      "GET", "a.example.com", "/start",
      FakeReply{.status = 302,
                .headers = {{"Location", "https://b.example.com/final"}, {"Set-Cookie", "hop=a; Path=/"}}});
  site.on("GET", "b.example.com", "/final",
          FakeReply{.headers = {{"Set-Cookie", "end=b; Path=/"}}, .body = "ok"});
  site.on("GET", "a.example.com", "/again", FakeReply{.body = "again"});
  site.start();

  SiteCookieStore store;
  EXPECT_EQ(request_with_site_cookies("https://a.example.com/start", {}, &store).body, "ok");
  EXPECT_EQ(store.header_for_host("a.example.com"), "hop=a");
  EXPECT_EQ(store.header_for_host("b.example.com"), "end=b");

  // Drops the two recorded hops, so request_count and requests()[0] see only the /again request.
  site.clear_requests();
  EXPECT_EQ(request_with_site_cookies("https://a.example.com/again", {}, &store).body, "again");
  ASSERT_EQ(site.request_count(), 1u);
  EXPECT_EQ(site.requests()[0].header("Cookie"), "hop=a");
}

TEST(SiteCookies, AnswersAreKeptAsBrowsersKeepThem) {
  // Each case sets one cookie from from_url, then compares header_for_url(to_url) with sent; ""
  // means the cookie was refused or does not apply there.
  struct Case {
    const char* name;
    std::string from_url;    // where the answer came from
    std::string set_cookie;  // its Set-Cookie line
    std::string to_url;      // a later request
    std::string sent;        // the Cookie header it carries
  } cases[] = {
      {"public suffix refused", "https://evil.com.cn/", "c=1; Domain=.com.cn", "https://shop.com.cn/", ""},
      {"public suffix not kept for its sender", "https://evil.com.cn/", "c=1; Domain=.com.cn",
       "https://evil.com.cn/", ""},
      {"parent widened", "https://www.shop.com.cn/", "c=1; Domain=.shop.com.cn", "https://img.shop.com.cn/",
       "c=1"},
      {"another site refused", "https://a.example.com/", "c=1; Domain=example.org", "https://example.org/",
       ""},
      {"address not widened", "http://10.0.0.1/", "c=1; Domain=0.0.1", "http://20.0.0.1/", ""},
      {"host only", "https://www.example.com/", "c=1", "https://sub.www.example.com/", ""},
      {"host itself", "https://www.example.com/", "c=1", "https://www.example.com/", "c=1"},
      {"secure not in clear", "https://www.example.com/", "c=1; Secure", "http://www.example.com/", ""},
      {"secure over https", "https://www.example.com/", "c=1; secure", "https://www.example.com/", "c=1"},
      {"secure from http refused", "http://www.example.com/", "c=1; Secure", "https://www.example.com/", ""},
      {"path kept", "https://www.example.com/", "c=1; Path=/shop", "https://www.example.com/other", ""},
      {"path matches below", "https://www.example.com/", "c=1; Path=/shop", "https://www.example.com/shop/x",
       "c=1"},
      {"default path", "https://www.example.com/a/b/page", "c=1", "https://www.example.com/a/b/other", "c=1"},
      {"default path elsewhere", "https://www.example.com/a/b/page", "c=1", "https://www.example.com/a/", ""},
      {"max-age 0", "https://www.example.com/", "c=1; Max-Age=0", "https://www.example.com/", ""},
      {"expired date", "https://www.example.com/", "c=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT",
       "https://www.example.com/", ""},
      {"future date", "https://www.example.com/", "c=1; Expires=Fri, 01-Jan-2100 00:00:00 GMT",
       "https://www.example.com/", "c=1"},
      {"max-age wins over a past date", "https://www.example.com/",
       "c=1; Max-Age=600; Expires=Thu, 01 Jan 2015 00:00:00 GMT", "https://www.example.com/", "c=1"},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT_EQ, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    SiteCookieStore store;
    store.store_response(c.from_url, "HTTP/1.1 200 OK\r\nSet-Cookie: " + c.set_cookie + "\r\n\r\n");
    EXPECT_EQ(store.header_for_url(c.to_url), c.sent);
  }
}

TEST(SiteCookies, ExpiryRemovesAKeptCookie) {
  SiteCookieStore store;
  const std::string url = "https://www.example.com/";
  // a=1 has no lifetime and b=2 lasts 600 seconds; both are sent, joined with "; " in the order
  // they were set.
  store.store_response(url, "Set-Cookie: a=1\r\nSet-Cookie: b=2; Max-Age=600\r\n");
  EXPECT_EQ(store.header_for_url(url), "a=1; b=2");
  // A past Expires and a negative Max-Age for names already kept both remove them, so the header
  // becomes empty.
  store.store_response(
      url, "Set-Cookie: a=x; Expires=Thu, 01 Jan 2015 00:00:00 GMT\r\nSet-Cookie: b=y; Max-Age=-1\r\n");
  EXPECT_EQ(store.header_for_url(url), "");
  // An expires of 1000 counts as already past, so add keeps nothing.
  store.add({.domain = "www.example.com", .name = "old", .value = "1", .expires = 1000});
  EXPECT_TRUE(store.cookies().empty());
}

TEST(SiteCookies, NoCookiesTravelToAPlainHttpUrl) {
  FakeHttpServer site(FakeHttpServer::Http);
  site.on("GET", "www.example.com", "/page", FakeReply{.body = "x"});
  site.start();
  SiteCookieStore store;
  store.set("example.com", "session=1");
  EXPECT_EQ(request_with_site_cookies("http://www.example.com/page", {}, &store).body, "x");
  ASSERT_EQ(site.request_count(), 1u);
  EXPECT_FALSE(site.requests()[0].has_header("Cookie"));
}

TEST(LeadingInteger, SaturatesInsteadOfWrapping) {
  // leading_integer reads the integer at the front: "12.9" gives 12, a text with no digits gives
  // 0, and values past int range stop at INT_MAX or INT_MIN instead of wrapping.
  const std::pair<const char*, int> cases[] = {
      {"12.9", 12}, {"-3", -3}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"x", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(leading_integer(text), value) << text;
}

}  // namespace
