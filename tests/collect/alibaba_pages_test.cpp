/*
 * Checks how the 1688 collector builds a product record. A fake HTTPS server serves item, mobile
 * and description fixtures, or offers are fed straight to parse_1688_page. The tests then compare
 * the record's fields, the requests sent with their cookies and referers, and what a mobile page
 * that failed reports.
 */
#include "collect/alibaba_pages.h"

#include <gtest/gtest.h>

#include "foundation/codings.h"
#include "site_record_support.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/test_home.h"

using namespace lark;
using namespace sitetest;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::read_fixture;

namespace {

const std::string kImg = "https://cbu01.example-cdn.com/";

// The full road: the item page leads to the mobile page, and the offer there leads to the
// description script, whose images become 商品详情图.
TEST(AlibabaPages, MobileOfferAndDescriptionGiveTheRecord) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "detail.1688.com", "/offer/5550.html",
          FakeReply{.body = read_fixture("collect/alibaba_item.html")});
  site.on("GET", "m.1688.com", "/offer/5550.html",
          FakeReply{.body = read_fixture("collect/alibaba_mobile.html")});
  site.on("GET", "desc.1688.example-cdn.com", "/offer/5550.js",
          FakeReply{.body = read_fixture("collect/alibaba_desc.js")});
  site.start();
  SiteCookieStore cookies;
  cookies.set("1688.com", "cookie2=ali");
  const std::string item_url = "https://detail.1688.com/offer/5550.html";
  std::string url = item_url, record;
  // The cookie is stored for "1688.com" only, so the test can see which hosts receive it.
  parse_item_page(url, record, 1, cookies, 0, 0, 0);
  expect_record(
      record, item_url,
      {{"商品存在", "1"},
       {"商品标题", "夏季 T恤 1.5代"},
       {"商品货号", "T-55"},
       {"商品价格", "11.5-13.5"},
       {"商品原价", "11.5-13.5"},
       {"有无区间价", "1"},
       {"商品颜色", list({"红色", "蓝色"})},
       {"商品尺码", list({"S", "M"})},
       // per-SKU prices; a discount of 0 takes the list price; a key the map lacks reads 0
       {"商品skuMap", list({sku({"0", "红色", "S", kImg + "img/r.jpg", "12.5", "13.5", "30", "0", "1"}),
                            sku({"0", "红色", "M", kImg + "img/r.jpg", "13.5", "13.5", "0", "0", "1"}),
                            sku({"0", "蓝色", "S", "0", "11", "11.5", "5", "0", "1"}),
                            sku({"0", "蓝色", "M", "0", "0", "0", "0", "0", "1"})})},
       {"商品属性", list({"货号:T-55", "材质:棉"})},
       {"商品主图", list({kImg + "img/a.jpg", kImg + "img/b.jpg"})},
       {"商品SKU图", list({kImg + "img/r.jpg", "0"})},
       {"商品详情图", list({kImg + "d/1.jpg", "http://cbu01.example-cdn.com/d/3.gif", kImg + "d/2.png"})},
       {"平台编号", "3"}});
  // parse_item_page leaves `url` pointing at the mobile page it read the offer from.
  EXPECT_EQ(url, "https://m.1688.com/offer/5550.html");

  // The three requests in order: the item page carries the stored cookie, the mobile page carries
  // the item address as Referer and no cookie, and the description script carries no cookie.
  const auto sent = site.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("Cookie"), "cookie2=ali");
  EXPECT_EQ(sent[1].host, "m.1688.com");
  EXPECT_EQ(sent[1].header("Referer"), item_url);
  EXPECT_FALSE(sent[1].has_header("Cookie"));
  EXPECT_EQ(sent[2].host, "desc.1688.example-cdn.com");
  EXPECT_FALSE(sent[2].has_header("Cookie"));
}

// Wraps an offer's JSON in the window.wingxViewData[0] script the parser looks for, so each case
// states only the offer.
std::string mobile_page(const std::string& offer) {
  return gbk_to_utf8("<html><head></head><script>window.wingxViewData[0]=" + offer + "</script></html>");
}

TEST(AlibabaPages, PriceRangesPropertiesAndItemCode) {
  const std::string url = "https://detail.1688.com/offer/1.html";
  struct Case {
    std::string offer;
    Fields expected;
  };
  // In the third case only the skuMap key "红&gt;1.5米" matches an entry: discountPrice 6 becomes
  // its group-buy price, price 7 its single-buy price and canBookCount 2 its stock. 红 S has no
  // key, so every amount in it reads 0.
  const Case cases[] = {
      // one price range, unquoted with a decimal point, no per-SKU prices
      {"{\"subject\":\"T\",\"skuPrice\":\"\",\"skuPriceRanges\":[[2,12.5]],"
       "\"skuProps\":[{\"value\":[{\"name\":\"红\"},{\"name\":\"蓝\"}]}]}",
       {{"有无区间价", "0"},
        {"商品价格", "12.5"},
        {"商品skuMap", list({sku({"0", "红", "0", "0", "12.5", "12.5", "0", "0", "1"}),
                             sku({"0", "蓝", "0", "0", "12.5", "12.5", "0", "0", "1"})})}}},
      // no price ranges at all: the offer's price and a stock of 100
      {"{\"subject\":\"T\",\"skuPrice\":null,\"price\":\"9.9\"}",
       {{"有无区间价", "0"},
        {"商品价格", "9.9"},
        {"商品skuMap", sku({"0", "图片色", "0", "0", "9.9", "9.9", "100", "0", "1"})}}},
      // three properties: the second and third both give sizes; 型号 sets the item code
      {"{\"subject\":\"T\",\"skuPrice\":\"5\",\"skuProps\":[{\"value\":[{\"name\":\"红\"}]},{\"value\":[{"
       "\"name\":\"S\"}]},"
       "{\"value\":[{\"name\":\"1.5米\"}]}],\"skuMap\":{\"红&gt;1.5米\":{\"price\":\"7\",\"discountPrice\":"
       "\"6\","
       "\"canBookCount\":2}},\"productFeatureList\":[{\"name\":\"型号\",\"value\":\"X-1\"}]}",
       {{"商品尺码", list({"S", "1.5米"})},
        {"商品货号", "X-1"},
        {"商品skuMap", list({sku({"0", "红", "S", "0", "0", "0", "0", "0", "1"}),
                             sku({"0", "红", "1.5米", "0", "6", "7", "2", "0", "1"})})}}},
  };
  for (const Case& c : cases) {
    // Only the listed fields are compared, and the offer text goes with a failure so the case can
    // be found.
    const BranchRun run = run_branch(parse_1688_page, 3, url, "", {mobile_page(c.offer)});
    Fields f = fields_of(run.record);
    for (const auto& [name, want] : c.expected) EXPECT_EQ(f[name], want) << c.offer << " " << name;
  }
}

// Offers that cannot be read must give a missing-item record. After that, every cut of the mobile
// fixture, plus the whole fixture in ANSI coding, is paired with every cut of the description.
// Each pair must still give a record whose 商品存在 is 0 or 1.
TEST(AlibabaPages, BadMobilePagesGiveCompleteRecords) {
  const std::string url = "https://detail.1688.com/offer/5550.html";
  const std::string page = read_fixture("collect/alibaba_mobile.html");
  // No readable offer: no item.
  for (const std::string& mobile : {std::string(), std::string("<html>登录</html>"),
                                    mobile_page("{\"subject\":null}"), mobile_page("not json")}) {
    expect_missing(run_branch(parse_1688_page, 3, url, "", {mobile}).record);
  }
  std::vector<std::string> pages = cuts_of(page);
  // The same page in another coding, which must not break the record either.
  pages.push_back(utf8_to_ansi(page));
  for (const std::string& mobile : pages) {
    for (const std::string& desc : cuts_of(read_fixture("collect/alibaba_desc.js"))) {
      const BranchRun run = run_branch(parse_1688_page, 3, url, "", {mobile, desc});
      const std::string found = fields_of(run.record)["商品存在"];
      EXPECT_TRUE(found == "0" || found == "1");
    }
  }
}

// The offer is read from the mobile page alone: one that did not come is no
// missing item, and the caller learns why; a page the site says is gone is.
TEST(AlibabaPages, AMobilePageThatDidNotComeSaysWhy) {
  FakeHttpServer site(FakeHttpServer::Https);
  // "*" answers every offer path on the item host, so both cases get the same item page.
  site.on("GET", "detail.1688.com", "*", FakeReply{.body = read_fixture("collect/alibaba_item.html")});
  // A 502 is a failure the caller is told of, while the 404 below is taken as an item that is gone
  // and reports nothing.
  site.on("GET", "m.1688.com", "/offer/1.html", FakeReply{.status = 502, .body = "Bad Gateway"});
  site.on("GET", "m.1688.com", "/offer/2.html", FakeReply{.status = 404, .body = ""});
  site.start();
  const struct {
    const char* url;
    const char* failure;
  } cases[] = {{"https://detail.1688.com/offer/1.html", "服务器返回 502"},
               {"https://detail.1688.com/offer/2.html", ""}};
  for (const auto& c : cases) {
    SiteCookieStore cookies;
    std::string url = c.url, record, failure;
    // The returned text is the failure. Either way the record says the item is missing.
    failure = parse_item_page(url, record, 0, cookies, 0, 0, 0);
    EXPECT_EQ(failure, c.failure) << c.url;
    EXPECT_EQ(fields_of(record)["商品存在"], "0") << c.url;
  }
}

}  // namespace
