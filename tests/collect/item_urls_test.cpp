/*
 * Tests the helpers that turn typed or imported item links into work for the collector.
 * split_url_line splits a line into its URL and "===" separated override parts. url_list_from_box
 * and url_list_text clean a list box or list file. read_override_amounts checks the price and
 * stock parts. normalize_item_url trims the URL, writes the trimmed form back into the caller's
 * string and gives a verdict. For wholesale hosts it fetches the page from a FakeHttpServer, looks
 * for a linked item id, and reports a failed fetch in fetch_failure rather than as a page without
 * a link.
 */
#include "collect/item_urls.h"

#include <gtest/gtest.h>

#include "foundation/codings.h"
#include "foundation/gzip_codec.h"
#include "store/sku_map.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/refusing_port.h"

namespace {

using lark::TextArray;
using V = lark::ItemUrlVerdict;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;

TEST(UrlLines, SplitPadsToAtLeastThreeOverrides) {
  struct Case {
    std::string line;
    std::string url;
    TextArray overrides;
  };
  // Short lines are padded with empty parts: "u===9.9" gives three overrides. Lines with more
  // parts keep all of them: six parts stay six.
  const Case cases[] = {
      {"u===", "u", {"", "", "", ""}},
      {"u===9.9", "u", {"9.9", "", ""}},
      {"u======T", "u", {"", "T", ""}},
      {"u===1===t===c===d===50", "u", {"1", "t", "c", "d", "50"}},
      {"u===1===t===c===d===50===x", "u", {"1", "t", "c", "d", "50", "x"}},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    // overrides starts non-empty, so each case also shows that a line with "===" replaces the
    // caller's contents instead of appending to them.
    TextArray overrides{"old"};
    EXPECT_EQ(lark::split_url_line(line, overrides), c.url) << c.line;
    EXPECT_EQ(overrides, c.overrides) << c.line;
    EXPECT_EQ(line, c.line) << "the line itself is not padded";
  }
  // A plain line leaves the caller's overrides alone; the worker gives each line its own.
  std::string plain = "https://item.taobao.com/item.htm?id=1";
  TextArray kept{"9.9", "t", ""};
  EXPECT_EQ(lark::split_url_line(plain, kept), plain);
  EXPECT_EQ(kept, (TextArray{"9.9", "t", ""}));
}

TEST(UrlLines, BoxLosesEverySpaceAndKeepsEmptyLines) {
  // Every ASCII and full-width space is removed, even inside the title part. The empty line
  // between u1 and u2 is kept, but the CR LF after u2 adds no trailing empty entry.
  EXPECT_EQ(lark::url_list_from_box(" u1 ===9.9===标 题　A\r\n\r\nu2\r\n"),
            (TextArray{"u1===9.9===标题A", "", "u2"}));
  EXPECT_TRUE(lark::url_list_from_box("").empty());
}

// A price or stock part is read as the editor's box reads it: "12 5" there
// is refused, so a URL line must not publish it as 125.00 because the list
// box loses its spaces first.
TEST(UrlLines, AmountPartsAreReadAsTheEditorsBoxesReadThem) {
  for (const auto& [typed, at] : {std::pair{"12 5", 0u}, {"1 200", 0u}, {"12　5", 0u}, {"1 000", 4u}}) {
    SCOPED_TRACE(typed);
    TextArray box(5);
    box[at] = typed;
    ASSERT_NE(lark::read_override_amounts(box, "编辑框"), "");
    // The twelve "=" after the first part are four more separators. With at == 0 the parts are
    // typed, "", "", "", "". With at == 4 they are "", "", "", "", typed.
    const std::string typed_line = std::string("https://item.taobao.com/item.htm?id=1===") +
                                   (at == 0 ? typed : "") + "============" + (at == 4 ? typed : "");
    // The list tab and the single-link tab read a line alike.
    for (std::string line : {lark::url_list_from_box(typed_line).front(), lark::clean_url_line(typed_line)}) {
      TextArray overrides;
      lark::split_url_line(line, overrides);
      // After the line is cleaned and split, the part at index at must still be refused. The
      // spaces must not vanish first and let "12 5" be accepted as 125.
      EXPECT_NE(lark::read_override_amounts(overrides, "网址行"), "") << overrides[at];
    }
  }
}

TEST(NormalizeItemUrl, AcceptanceInOrder) {
  struct Case {
    std::string url;
    lark::ItemUrlVerdict verdict;
    std::string written_back;
  };
  const Case cases[] = {
      {"  https://item.taobao.com/item.htm?id=1  ", V::Ready, "https://item.taobao.com/item.htm?id=1"},
      {"https://shop.example.com/x?from=tmall", V::Ready, "https://shop.example.com/x?from=tmall"},
      {"https://mobile.yangkeduo.com/goods.html?goods_id=5", V::Ready,
       "https://mobile.yangkeduo.com/goods.html?goods_id=5"},
      {"https://mobile.yangkeduo.com/goods.html#goods_id=5", V::UnknownSite,
       "https://mobile.yangkeduo.com/goods.html#goods_id=5"},
      {"https://plus.go2.cn/product/9.html", V::Ready, "https://www.go2.cn/product/9.html"},
      {"https://www.paipai.com/item/3", V::Ready, "https://www.paipai.com/item/3"},
      {"https://item.jd.hk/4.html", V::Ready, "https://item.jd.hk/4.html"},
      {"https://unknown.example.com/item/1", V::UnknownSite, "https://unknown.example.com/item/1"},
      {" 　 ", V::Empty, ""},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    const lark::ItemUrl item = lark::normalize_item_url(url);
    EXPECT_EQ(item.verdict, c.verdict) << c.url;
    EXPECT_EQ(url, c.written_back) << c.url;
    // normalised is filled only for Ready, and then it equals the string written back.
    EXPECT_EQ(item.normalised, c.verdict == V::Ready ? c.written_back : "") << c.url;
    EXPECT_EQ(item.fetch_failure, "") << c.url;
  }
}

TEST(NormalizeItemUrl, WholesalePagesResolveToTheLinkedTaobaoItem) {
  lark::GzipCodec codec;
  ASSERT_TRUE(codec.load());
  // The page body is gzip bytes, so its link is found only if the fetch decompresses what it gets.
  const std::string vvic_page =
      codec.compress(R"(<a href="https://item.taobao.com/item.htm?id=778899">货源</a>)");
  FakeHttpServer site(FakeHttpServer::Http);
  // "id=12amp;34" must come out as id=1234: the "amp;" between the digits is dropped and the two
  // digit runs are joined.
  site.on("GET", "www.17zwd.com", "/amp",
          FakeReply{.body = R"(<a href="https://item.taobao.com/item.htm?id=12amp;34">)"});
  // The first reply is blank and the second has the link. A blank page is asked for again, and the
  // http link comes back as https.
  site.on("GET", "www.17zwd.com", "/late",
          std::vector<FakeReply>{FakeReply{.body = "  "},
                                 FakeReply{.body = R"(<a href="http://item.taobao.com/item.htm?id=55">)"}});
  site.on("GET", "www.vvic.com", "/item/1", FakeReply{.body = vvic_page});
  // Relative links are read by their num_id or num_iid parameter, not by a full item link.
  site.on("GET", "www.ppkoo.com", "/p/1", FakeReply{.body = R"(<a href="/go?num_id=4455">)"});
  site.on("GET", "www.59pi.com", "/p/1", FakeReply{.body = R"(<a href="/jump?num_iid=6677">)"});
  site.on("GET", "www.wsy.com", "/letters",
          FakeReply{.body = R"(<a href="http://item.taobao.com/item.htm?id=12ab">)"});
  site.on("GET", "www.zkjie.com", "/none", FakeReply{.body = "<p>没有链接</p>"});
  // A 404 is an answer, not a fetch failure: the verdict is NoTaobaoLink and fetch_failure stays
  // empty.
  site.on("GET", "www.huoniuniu.com", "/gone", FakeReply{.status = 404, .body = ""});
  site.start();
  struct Case {
    std::string url;
    lark::ItemUrlVerdict verdict;
    std::string normalised;
  };
  const Case cases[] = {
      {"http://www.17zwd.com/amp", V::Ready, "https://item.taobao.com/item.htm?id=1234&"},
      {"http://www.17zwd.com/late", V::Ready, "https://item.taobao.com/item.htm?id=55&"},
      {"http://www.vvic.com/item/1", V::Ready, "https://item.taobao.com/item.htm?id=778899&"},
      {"http://www.ppkoo.com/p/1", V::Ready, "https://item.taobao.com/item.htm?id=4455&"},
      {"http://www.59pi.com/p/1", V::Ready, "https://item.taobao.com/item.htm?id=6677&"},
      // Page text only reaches a URL sent with Taobao cookies as digits.
      {"http://www.wsy.com/letters", V::NoTaobaoLink, ""},
      {"http://www.zkjie.com/none", V::NoTaobaoLink, ""},
      {"http://www.huoniuniu.com/gone", V::NoTaobaoLink, ""},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    const lark::ItemUrl item = lark::normalize_item_url(url);
    EXPECT_EQ(item.verdict, c.verdict) << c.url;
    EXPECT_EQ(item.normalised, c.normalised) << c.url;
    EXPECT_EQ(item.fetch_failure, "") << c.url;
  }
}

// A wholesale page that did not come is no page without a Taobao link: the
// caller learns why, and an error page's body is not read for a link.
TEST(NormalizeItemUrl, AWholesalePageThatDidNotComeSaysWhy) {
  const std::string linked = R"(<a href="https://item.taobao.com/item.htm?id=778899">)";
  FakeHttpServer site(FakeHttpServer::Http);
  // The 502 body holds a real item link. The verdict must still be PageFailed, which proves an
  // error body is never searched.
  site.on("GET", "www.17zwd.com", "/bad", FakeReply{.status = 502, .body = linked});
  site.on("GET", "www.vvic.com", "/bad", FakeReply{.status = 503, .body = ""});
  site.on("GET", "www.ppkoo.com", "/bad", FakeReply{.status = 500, .body = "num_id=4455\""});
  site.on("GET", "www.59pi.com", "/bad", FakeReply{.status = 502, .body = "jump?num_iid=6677\""});
  site.on("GET", "www.51zwd.com", "/gone", FakeReply{.status = 410, .body = linked});
  site.start();
  // RefusingPort maps the host to a port that refuses connections, which gives the no-connection
  // failure text instead of a status code.
  testsupport::RefusingPort closed;
  ASSERT_GT(closed.port(), 0);
  closed.map_host("www.wpw66.com", 80);
  struct Case {
    std::string url;
    lark::ItemUrlVerdict verdict;
    std::string failure;
  };
  const Case cases[] = {
      {"http://www.17zwd.com/bad", V::PageFailed, "服务器返回 502"},
      {"http://www.vvic.com/bad", V::PageFailed, "服务器返回 503"},
      {"http://www.ppkoo.com/bad", V::PageFailed, "服务器返回 500"},
      {"http://www.59pi.com/bad", V::PageFailed, "服务器返回 502"},
      {"http://www.wpw66.com/p/1", V::PageFailed, "无法连接服务器"},
      // The site said the page is gone: that is an answer, not a failure.
      {"http://www.51zwd.com/gone", V::NoTaobaoLink, ""},
  };
  const lark::SourceHostSnapshot hosts;
  for (const Case& c : cases) {
    std::string url = c.url;
    // This form passes an explicit SourceHostSnapshot; the earlier tests call the one-argument
    // form.
    const lark::ItemUrl item = lark::normalize_item_url(url, hosts);
    EXPECT_EQ(item.verdict, c.verdict) << c.url;
    EXPECT_EQ(item.fetch_failure, c.failure) << c.url;
    EXPECT_EQ(item.normalised, "") << c.url;
  }
}

TEST(UrlListFile, LinesTrimmedEmptyOnesDropped) {
  // A line holding only a full-width space counts as empty too, so this text gives an empty
  // string.
  EXPECT_EQ(lark::url_list_text("\r\n   \r\n　\r\n"), "");
  EXPECT_EQ(lark::url_list_text(" u1 \r\n\r\nu2===9.9"), "u1\r\nu2===9.9");
  // LF input is read, but the output is joined with CR LF and has no trailing line end.
  EXPECT_EQ(lark::url_list_text("u===9.9===标题\nu2\n"), "u===9.9===标题\r\nu2");
}

}  // namespace
