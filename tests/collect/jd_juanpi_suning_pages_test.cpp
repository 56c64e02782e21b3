/*
 * Tests three item branches, parse_jd_page, parse_juanpi_page and parse_suning_page, by two
 * routes. collect_record runs end to end against FakeHttpServer hosts serving fixture pages, and
 * expect_record checks each record field while the server's request log shows what was asked and
 * with which headers. run_branch calls a branch directly with one page and a queue of canned
 * replies, and returns the record, the requests made and the number of pauses. The last test feeds
 * pages and replies cut short by cuts_of, to show that broken input still gives a record whose
 * 商品存在 is "0" or "1".
 */
#include "collect/jd_juanpi_suning_pages.h"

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

const std::string kJd = "https://img.jd.example-cdn.com/";

TEST(JdPages, PagePriceServiceAndDescriptionGiveTheRecord) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "item.jd.com", "/100200.html", FakeReply{.body = read_fixture("collect/jd_item.html")});
  // The price service is asked again while an answer has no "p" field. Two of these, then a priced
  // reply, give exactly three price requests.
  const FakeReply no_price{.body = "[{\"id\":\"J_100200\",\"m\":\"5999.00\"}]"};
  site.on("GET", "p.3.cn", "/prices/mgets",
          std::vector<FakeReply>{
              no_price, no_price,
              FakeReply{.body = "[{\"id\":\"J_100200\",\"p\":\"4999.00\",\"m\":\"5999.00\"}]"}});
  // the first description answer is empty and is asked for once more
  site.on(
      "GET", "cd.jd.example-cdn.com", "/description/channel",
      std::vector<FakeReply>{FakeReply{.body = " "}, FakeReply{.body = read_fixture("collect/jd_desc.js")}});
  site.start();
  const std::string url = "https://item.jd.com/100200.html";
  std::string item_url = url;
  const std::string record = collect_record(item_url);
  // Each colour has its own SKU image, so every skuMap row for 黑色 carries c1 and every row for 白色
  // carries c2.
  const std::string c1 = kJd + "popWaterMark/jfs/t1/c1.jpg", c2 = kJd + "popWaterMark/jfs/t1/c2.jpg";
  expect_record(record, url,
                {{"商品存在", "1"},
                 {"商品标题", "京东手机 X1【图片 价格 品牌 报价】"},
                 {"商品货号", "JD-9"},
                 {"商品价格", "4999"},
                 {"商品颜色", list({"黑色", "白色"})},
                 {"商品尺码", list({"128G", "256G"})},
                 {"商品skuMap", list({sku({"0", "黑色", "128G", c1, "4999", "0", "100", "0", "1"}),
                                      sku({"0", "黑色", "256G", c1, "4999", "0", "100", "0", "1"}),
                                      sku({"0", "白色", "128G", c2, "4999", "0", "100", "0", "1"}),
                                      sku({"0", "白色", "256G", c2, "4999", "0", "100", "0", "1"})})},
                 // a list of five keeps its last two
                 {"商品属性", list({"机身颜色:黑", "内存:128G"})},
                 {"商品主图", list({kJd + "popWaterMark/jfs/t1/a.jpg", kJd + "popWaterMark/jfs/t1/b.jpg"})},
                 {"商品SKU图", list({c1, c2})},
                 {"商品详情图", list({kJd + "d/1.jpg", kJd + "d/2.jpg"})},
                 {"平台编号", "10"}});

  // Requests are split by host to count the price and description calls. Every request on every
  // host is also checked for having no Cookie header.
  std::vector<testsupport::FakeRequest> prices, descriptions;
  for (const auto& r : site.requests()) {
    if (r.host == "p.3.cn") prices.push_back(r);
    if (r.host == "cd.jd.example-cdn.com") descriptions.push_back(r);
    EXPECT_FALSE(r.has_header("Cookie"));
  }
  // Three price requests: the two no_price answers plus the one that finally has "p".
  ASSERT_EQ(prices.size(), 3u);
  EXPECT_EQ(prices[0].query,
            "type=1&area=3_51036_2984_0.544160403&pdtk=&pduid=15388742161471862925932&pdpin=&pin=null&pdbp=0"
            "&skuIds=J_100200&ext=11000000&source=item-pc");
  EXPECT_EQ(prices[0].header("Referer"), url);
  // Two description requests: the blank first answer is asked again, with the item number from the
  // URL as skuId.
  ASSERT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(descriptions[1].query, "skuId=100200");
  EXPECT_EQ(descriptions[1].header("Referer"), url);
}

TEST(JdPages, IdParametersColoursAndPrice) {
  struct Case {
    std::string page;
    std::deque<std::string> replies;
    std::string field, expected;
  };
  // A page with only this title has no skuid, no parameter list and no colour block, so each case
  // exercises one fallback.
  const std::string title = "<title>T-京东</title>";
  const std::string parameters = "<ul class=\"parameter2 p-parameter-list\">";
  const Case cases[] = {
      // no skuid in the page: the id from the URL
      {title, {"{\"p\":\"9\"}"}, "商品价格", "9"},
      {title + parameters + "<li title='a'>a</li><li title='b'>b</li></ul>",
       {},
       "商品属性",
       list({"a", "b"})},
      {title + "<div id=\"choose-attr-1\"><div data-value=\"红\"></div><div data-value=\"蓝\"></div><div "
               "id=\"choose-amount\">",
       {},
       "商品颜色",
       list({"红", "蓝"})},
      {title + "<div id=\"choose-attr-1\"></div><div id=\"choose-amount\">", {}, "商品颜色", "图片色"},
      // the title of the product block wins over the page title
      {title + "<div class=\"p-info lh\"><div class=\"p-name\">块标题</div></div>", {}, "商品标题", "块标题"},
  };
  for (const Case& c : cases) {
    const BranchRun run = run_branch(parse_jd_page, 10, "https://item.jd.com/100300.html", c.page, c.replies);
    EXPECT_EQ(fields_of(run.record)[c.field], c.expected) << c.page;
    ASSERT_FALSE(run.requests.empty());
    // Whatever the page holds, the first request is the price request, and its skuIds comes from
    // the number in the URL (100300).
    EXPECT_NE(run.requests[0].url.find("skuIds=J_100300&"), std::string::npos);
  }

  // Never a "p": a thousand tries, each followed by a pause, and no price; the stop ends them at once.
  BranchRun run = run_branch(parse_jd_page, 10, "https://item.jd.com/1.html", title);
  EXPECT_EQ(run.pauses, 1000);
  EXPECT_EQ(fields_of(run.record)["商品价格"], "0");
  run = run_branch(parse_jd_page, 10, "https://item.jd.com/1.html", title, {}, true);
  EXPECT_EQ(run.pauses, 1);
}

TEST(JuanpiPages, PageAndSkuServiceGiveTheRecord) {
  FakeHttpServer pages(FakeHttpServer::Https);
  // The item page is served over HTTPS and the SKU service over plain HTTP; both must be reached
  // from the one URL.
  FakeHttpServer service(FakeHttpServer::Http);
  pages.on("GET", "www.juanpi.com", "/deal/900300",
           FakeReply{.body = read_fixture("collect/juanpi_item.html")});
  service.on("POST", "m.juanpi.com", "/shop/getSku",
             FakeReply{.body = read_fixture("collect/juanpi_sku.json")});
  pages.start();
  service.start();
  const std::string url = "https://www.juanpi.com/deal/900300";
  std::string item_url = url;
  const std::string record = collect_record(item_url);
  const std::string img = "https://s2.jp.example-cdn.com/";
  expect_record(
      record, url,
      {{"商品存在", "1"},
       {"商品标题", "卷皮连衣裙"},
       {"商品价格", "29.9"},
       {"商品颜色", "红色"},
       {"商品尺码", list({"S", "M"})},
       {"商品skuMap", list({sku({"0", "红色", "S", img + "c1_800x800.jpg", "29.9", "0", "100", "0", "1"}),
                            sku({"0", "红色", "M", img + "c1_800x800.jpg", "29.9", "0", "100", "0", "1"})})},
       // read from the item page's parameter table
       {"商品属性", list({"面料", "棉"})},
       // "//" and "https:" addresses both end up https
       {"商品主图", list({img + "a_800x800.jpg", img + "b_800x800.jpg"})},
       {"商品SKU图", img + "c1_800x800.jpg"},
       {"商品详情图", img + "d1.jpg"},
       {"平台编号", "11"}});
  const auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The SKU service gets a single form POST whose gid is the deal number from the URL.
  EXPECT_EQ(sent[0].body, "gid=900300");
  EXPECT_EQ(sent[0].header("Referer"), url);
  EXPECT_FALSE(sent[0].has_header("Cookie"));
}

TEST(SuningPages, PagePriceAndBatchPicturesGiveTheRecord) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "product.suning.com", "/0070067633/10580.html",
          FakeReply{.body = read_fixture("collect/suning_item.html")});
  site.on("GET", "pas.suning.com", "/nspcsale_*", FakeReply{.body = read_fixture("collect/suning_price.js")});
  site.on("GET", "product.suning.com", "/pds-web/ajax/batchMainPicutures/*",
          FakeReply{.body = read_fixture("collect/suning_pictures.js")});
  site.start();
  const std::string url = "https://product.suning.com/0070067633/10580.html";
  std::string item_url = url;
  // a SKU image per size keeps the pictures as collected
  const std::string record = collect_record(item_url, 1);
  const std::string img = "https://image.sn.example-cdn.com/";
  expect_record(
      record, url,
      {{"商品存在", "1"},
       {"商品标题", "苏宁 电饭煲"},
       {"商品价格", "299"},
       {"商品原价", "399"},
       {"商品颜色", "白色"},
       {"商品尺码", "3L"},
       {"商品skuMap", sku({"0", "白色", "3L", img + "c_800x800.jpg", "299", "399", "100", "0", "1"})},
       {"商品属性", "品牌:美的"},
       {"商品主图", img + "a.jpg"},
       // the first block's pictures, then the batch pictures
       {"商品SKU图", list({img + "c_800x800.jpg", "http://image.suning.cn/uimg/b2c/x.jpg"})},
       {"商品详情图", img + "d.jpg"},
       {"平台编号", "12"}});
  const auto sent = site.requests();
  // Three requests, in order: the item page, the price script, then the batch pictures.
  ASSERT_EQ(sent.size(), 3u);
  // The price path holds the shop number and the item number padded with zeros to twelve digits:
  // 10580 becomes 000000010580.
  EXPECT_EQ(
      sent[1].path,
      "/nspcsale_2_000000010580_000000010580_0070067633_30_022_0220101_361003_1000289_9281_12250_normal___"
      "normal_0.35_1_.html");
  EXPECT_EQ(sent[1].query, "callback=pcData");
  // The pictures path joins the shop number and the padded item number with "-".
  EXPECT_EQ(sent[2].path,
            "/pds-web/ajax/batchMainPicutures/0070067633-000000010580/getMainPictureCallBack.html");
  EXPECT_EQ(sent[2].query, "callback=getMainPictureCallBack");
}

TEST(JdJuanpiSuningPages, BadPagesAndRepliesGiveCompleteRecords) {
  struct Site {
    SiteBranch branch;
    int number;
    std::string url, page;
    std::vector<std::string> replies;
  };
  const Site sites[] = {
      {parse_jd_page,
       10,
       "https://item.jd.com/100200.html",
       read_fixture("collect/jd_item.html"),
       {read_fixture("collect/jd_desc.js")}},
      {parse_juanpi_page,
       11,
       "https://www.juanpi.com/deal/1",
       utf8_to_ansi(read_fixture("collect/juanpi_item.html")),
       {read_fixture("collect/juanpi_sku.json")}},
      {parse_suning_page,
       12,
       "https://product.suning.com/1/2.html",
       utf8_to_ansi(read_fixture("collect/suning_item.html")),
       {read_fixture("collect/suning_price.js"), read_fixture("collect/suning_pictures.js")}},
  };
  for (const Site& s : sites) {
    // Every cut of the page, plus the whole page converted, is paired with every cut of every
    // reply.
    std::vector<std::string> pages = cuts_of(s.page);
    pages.push_back(gbk_to_utf8(s.page));
    for (const std::string& page : pages) {
      for (const std::string& reply : s.replies) {
        for (const std::string& cut : cuts_of(reply)) {
          // The same cut reply is queued three times, so a branch that asks again still gets
          // broken input instead of running out of replies.
          const BranchRun run = run_branch(s.branch, s.number, s.url, page, {cut, cut, cut});
          const std::string found = fields_of(run.record)["商品存在"];
          EXPECT_TRUE(found == "0" || found == "1");
        }
      }
    }
    // An empty page must give the record that expect_missing accepts.
    expect_missing(run_branch(s.branch, s.number, s.url, "").record);
  }
}

}  // namespace
