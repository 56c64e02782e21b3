#include "collect/mogujie_pages.h"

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

const std::string kImg = "https://s.mgj.example-cdn.com/";

TEST(MogujiePages, PageAndDetailServiceGiveTheRecord) {
  FakeHttpServer pages(FakeHttpServer::Https);
  FakeHttpServer service(FakeHttpServer::Http);
  pages.on("GET", "shop.mogujie.com", "/detail/1mxyz",
           FakeReply{.body = read_fixture("collect/mogujie_item.html")});
  service.on("GET", "shop.mogujie.com", "/ajax/mgj.pc.detailinfo/v1",
             FakeReply{.body = read_fixture("collect/mogujie_detail.json")});
  pages.start();
  service.start();
  const std::string item_url = "https://shop.mogujie.com/detail/1mxyz";
  std::string url = item_url;
  const std::string record = collect_record(url);
  expect_record(
      record, item_url,
      {{"商品存在", "1"},
       {"商品标题", "蘑菇街 针织衫"},
       {"商品描述", "柔软 针织"},
       {"商品价格", "69.00"},
       {"商品原价", "79.00"},
       // one colour with two SKUs
       {"商品颜色", list({"白色", "黑色"})},
       {"商品尺码", list({"S", "M"})},
       // the second SKU: stockId for the missing xdSkuId, list price for nowprice 0
       {"商品skuMap", list({sku({"x1", "白色", "S", kImg + "c1.jpg", "59.00", "79.00", "10", "0", "1"}),
                            sku({"s2", "白色", "M", kImg + "c1.jpg", "79.00", "79.00", "3", "0", "1"}),
                            sku({"x3", "黑色", "M", "0", "69.00", "79.00", "0", "0", "1"})})},
       // an empty value reads "1"; a parameter without a key is left out
       {"商品属性", list({"材质:棉", "厚薄:1"})},
       {"商品主图", list({kImg + "a.jpg", kImg + "b.jpg"})},
       {"商品SKU图", list({kImg + "c1.jpg", "0"})},
       {"详情图类型", "1"},
       {"商品详情图", kImg + "m1.jpg"},
       {"商品介绍图", kImg + "p1.jpg"},
       // anchor "details", and one the table does not name
       {"商品穿着图", list({kImg + "w1.jpg", kImg + "w2.jpg"})},
       {"商品整体图", kImg + "o1.jpg"},
       {"商品尺码说明", "平铺测量误差1-2cm"},
       // a short row padded with "-", a long one cut to the header
       {"商品尺码表",
        "\"S\":{\"肩宽\":\"40\",\"胸围\":\"90\"},\"M\":{\"肩宽\":\"42\",\"胸围\":\"-\"},"
        "\"L\":{\"肩宽\":\"44\",\"胸围\":\"98\"}"},
       {"商品分类", "34"},
       {"平台编号", "2"}});
  EXPECT_EQ(url, "http://shop.mogujie.com/ajax/mgj.pc.detailinfo/v1?_ajax=1&itemId=1mxyz");
  const auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "_ajax=1&itemId=1mxyz");
  EXPECT_EQ(sent[0].header("Referer"), url);
  EXPECT_FALSE(sent[0].has_header("Cookie"));
  EXPECT_EQ(pages.request_count(), 1u);
}

TEST(MogujiePages, SalesMarkerWaitIsBoundedAndHearsTheStop) {
  const std::string page = "<span itemprop=\"name\">T</span>";
  const std::string url = "https://shop.mogujie.com/detail/1";
  std::deque<std::string> replies(10, "<span class=\"goods-title\"><span itemprop=\"name\">T</span>");
  BranchRun run = run_branch(parse_mogujie_page, 2, url, page, replies);
  // ten re-fetches, then the detail request
  EXPECT_EQ(run.requests.size(), 11u);
  EXPECT_EQ(run.pauses, 10);
  EXPECT_EQ(run.requests[0].url, url);
  EXPECT_EQ(run.requests[0].headers, "Referer: " + url + "\r\n");

  // re-fetched pages arrive as the site sends them
  run = run_branch(parse_mogujie_page, 2, url, page,
                   {gbk_to_utf8("goods-title\"><span itemprop=\"name\">T</span>累计销量")});
  EXPECT_EQ(run.requests.size(), 2u);
  EXPECT_EQ(fields_of(run.record)["商品标题"], "T");

  run = run_branch(parse_mogujie_page, 2, url, page, {}, true);
  EXPECT_EQ(run.pauses, 1);
  expect_missing(run.record);
}

TEST(MogujiePages, SizeTableRows) {
  const struct {
    std::string reply, table;
  } cases[] = {
      {"rule:{tables:[[[尺码,胸围],[S,90],[M,94]]],x", "\"S\":{\"胸围\":\"90\"},\"M\":{\"胸围\":\"94\"}"},
      // "|" in a cell becomes "-"
      {"tables:[[[尺码,胸围],[S,88|90]]],x", "\"S\":{\"胸围\":\"88-90\"}"},
      {"tables:[[[尺码,胸围,腰围],[S,,70]]],x", "\"S\":{\"胸围\":\"\",\"腰围\":\"70\"}"},
      // an empty cell where the row is cut leaves it out of step with the header: no table
      {"tables:[[[尺码,胸围,腰围],[M,1,2],[S,,,70]]],x", ""},
      {"no table here", ""},
      {"tables:[[[尺码,胸围]]],x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mogujie_size_table(c.reply), c.table) << c.reply;
}

TEST(MogujiePages, BadPagesAndRepliesGiveCompleteRecords) {
  const std::string page = read_fixture("collect/mogujie_item.html");
  const std::string detail = read_fixture("collect/mogujie_detail.json");
  std::vector<std::string> pages = cuts_of(page);
  pages.push_back(page + "<p>商品不存在</p>");
  for (const std::string& bad : pages) {
    for (const std::string& reply : cuts_of(detail)) {
      std::deque<std::string> replies(10, bad);
      replies.push_back(reply);
      const BranchRun run =
          run_branch(parse_mogujie_page, 2, "https://shop.mogujie.com/detail/1", bad, replies);
      const Fields f = fields_of(run.record);
      EXPECT_TRUE(f.at("商品存在") == "0" || f.at("商品存在") == "1");
      EXPECT_LE(run.requests.size(), 11u);
    }
  }
  // A detail reply that is not JSON: the page's values stay, the detail kind is still 1.
  const BranchRun run = run_branch(parse_mogujie_page, 2, "https://shop.mogujie.com/detail/1",
                                   utf8_to_ansi(page), {"<html>busy</html>"});
  const Fields f = fields_of(run.record);
  EXPECT_EQ(f.at("商品标题"), "蘑菇街 针织衫");
  EXPECT_EQ(f.at("详情图类型"), "1");
  EXPECT_EQ(f.at("商品描述"), "0");
}

}  // namespace
