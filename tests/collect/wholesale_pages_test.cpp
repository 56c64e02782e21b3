/*
 * Tests the wholesale-site branches in four ways. Each fixture page, served by the fake server,
 * must give its full expected record through parse_item_page, and short hand-written pages check
 * single fields through run_branch. Every branch must also give a complete record on cut, wrongly
 * encoded or empty pages, and not-found pages must give the missing record. expect_record treats
 * any field a case does not name as "0", so each expected map lists only what the page supplies.
 */
#include "collect/wholesale_pages.h"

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

// One site: the host and path it is served at, its fixture file, and the fields its record must
// hold.
struct WholesaleCase {
  std::string host, path, fixture;
  Fields expected;
};

std::vector<WholesaleCase> wholesale_cases() {
  // Builds 商品skuMap: colours crossed with sizes, colour-major, rows joined with *M*-*FG2*. Each
  // row is "0", colour, size, image, price, list price, 100, 0, 1. For example, {"黑色"} by {"35",
  // "36"} gives two rows, for 35 and then 36.
  auto rows = [](std::initializer_list<std::string> colours, std::initializer_list<std::string> sizes,
                 const std::string& image, const std::string& price, const std::string& list_price) {
    std::string out;
    for (const std::string& colour : colours) {
      for (const std::string& size : sizes) {
        out += (out.empty() ? "" : "*M*-*FG2*") +
               sku({"0", colour, size, image, price, list_price, "100", "0", "1"});
      }
    }
    return out;
  };
  // k3_record is shared by three hosts that serve the same fixture, so all three must give one
  // record with 平台编号 7.
  const std::string k3 = "http://img03.k3.example-cdn.com/";
  const Fields k3_record = {{"商品存在", "1"},
                            {"商品标题", "K3 运动鞋"},
                            {"商品货号", "K3 运动鞋"},
                            {"商品价格", "99.9"},
                            {"商品颜色", list({"黑色", "白色"})},
                            {"商品尺码", list({"39", "40"})},
                            {"商品skuMap", rows({"黑色", "白色"}, {"39", "40"}, "0", "99.9", "0")},
                            {"商品属性", "鞋面:网布"},
                            {"商品主图", k3 + "a_750x750.jpg"},
                            {"商品SKU图", list({"0", "0"})},
                            {"商品详情图", k3 + "d1_750x750.jpg"},
                            {"平台编号", "7"}};
  // A site with colours but no sizes, such as bao66, uses {"0"} as its sizes in rows and leaves
  // 商品尺码 at the default "0".
  return {
      {"www.go2.cn",
       "/product/a88.html",
       "go2_item.html",
       {{"商品存在", "1"},
        {"商品标题", "女鞋 A88"},
        {"商品货号", "女鞋 A88"},
        {"商品价格", "45.5"},
        {"商品颜色", "黑色"},
        {"商品尺码", list({"35", "36"})},
        {"商品skuMap", rows({"黑色"}, {"35", "36"}, "0", "45.5", "0")},
        {"商品属性", "鞋面材质:头层牛皮"},
        {"商品主图", list({"https://img.go2.example-cdn.com/p/a_750.jpg",
                           "https://img.go2.example-cdn.com/p/b_750.jpg"})},
        // a location that is no web address is dropped
        {"商品详情图",
         list({"https://img.go2.example-cdn.com/d/1.jpg", "https://img.go2.example-cdn.com/d/2.jpg"})},
        {"平台编号", "5"}}},
      {"www.sooxie.com",
       "/item/1.html",
       "sooxie_item.html",
       {{"商品存在", "1"},
        {"商品标题", "新款 运动鞋跑步"},
        {"商品货号", "SX-01"},
        {"商品价格", "88"},
        {"商品颜色", list({"黑色", "白色"})},
        {"商品尺码", list({"39", "40"})},
        {"商品skuMap", rows({"黑色", "白色"}, {"39", "40"}, "0", "88", "0")},
        {"商品属性", list({"材质:PU", "季节:春"})},
        {"商品主图",
         list({"https://img.sooxie.example-cdn.com/a.jpg", "https://img.sooxie.example-cdn.com/b.jpg"})},
        {"商品SKU图", list({"0", "0"})},
        {"商品详情图", "https://img.sooxie.example-cdn.com/d1.jpg"},
        {"平台编号", "6"}}},
      {"www.bao66.cn",
       "/p/9.html",
       "bao66_item.html",
       {{"商品存在", "1"},
        {"商品标题", "BG-9 女包"},
        {"商品货号", "BG-9 女包"},
        {"商品价格", "120"},
        {"商品颜色", list({"黑色", "白色", "红色"})},
        {"商品skuMap", rows({"黑色", "白色", "红色"}, {"0"}, "0", "120", "0")},
        {"商品属性", list({"材质:PU", "风格:简约"})},
        {"商品主图", list({"http://img03.bao66.example-cdn.com/a_750x750.jpg",
                           "http://img03.bao66.example-cdn.com/b_750x750.jpg"})},
        {"商品SKU图", list({"0", "0", "0"})},
        {"商品详情图", "http://img03.bao66.example-cdn.com/d1_750x750.jpg"},
        {"平台编号", "7"}}},
      {"www.xingfujie.cn",
       "/p/3.html",
       "xingfujie_item.html",
       {{"商品存在", "1"},
        {"商品标题", "XF-3 单肩包"},
        {"商品货号", "XF-3 单肩包"},
        {"商品价格", "66"},
        {"商品颜色", list({"棕色", "黑色"})},
        {"商品尺码", list({"大号", "小号"})},
        {"商品skuMap", rows({"棕色", "黑色"}, {"大号", "小号"}, "0", "66", "0")},
        {"商品属性", "材质:牛皮"},
        {"商品主图", "http://img03.xfj.example-cdn.com/a_750x750.jpg"},
        {"商品SKU图", list({"0", "0"})},
        {"商品详情图", "http://img03.xfj.example-cdn.com/d1_750x750.jpg"},
        {"平台编号", "7"}}},
      {"www.k3.cn", "/p/1.html", "k3_item.html", k3_record},
      {"www.2tong.cn", "/p/1.html", "k3_item.html", k3_record},
      {"www.juyi5.cn", "/p/1.html", "k3_item.html", k3_record},
      {"www.mmgg.cn",
       "/p/5.html",
       "mmgg_item.html",
       {{"商品存在", "1"},
        {"商品标题", "MM 连衣裙"},
        {"商品货号", "MM 连衣裙"},
        {"商品价格", "59"},
        {"商品颜色", list({"红色", "蓝色"})},
        {"商品尺码", "S"},
        {"商品skuMap", rows({"红色", "蓝色"}, {"S"}, "0", "59", "0")},
        {"商品属性", "面料:棉"},
        {"商品主图", "https://img.mmgg.example-cdn.com/a.jpg"},
        {"商品SKU图", list({"0", "0"})},
        {"商品详情图", "https://img.mmgg.example-cdn.com/d.jpg"},
        {"平台编号", "8"}}},
      {"www.hznzcn.com",
       "/p/7.html",
       "hznzcn_item.html",
       {{"商品存在", "1"},
        {"商品标题", "韩版卫衣"},
        {"商品货号", "HZ-7"},
        {"商品价格", "35"},
        {"商品原价", "50"},
        {"商品颜色", "黑色"},
        {"商品尺码", "M"},
        {"商品skuMap", rows({"黑色"}, {"M"}, "https://img.hz.example-cdn.com/c1.jpg", "35", "50")},
        {"商品属性", "面料:棉"},
        {"商品主图", "https://img.hz.example-cdn.com/a.jpg"},
        {"商品SKU图", "https://img.hz.example-cdn.com/c1.jpg"},
        {"商品详情图", "https://img.hz.example-cdn.com/d.jpg"},
        {"平台编号", "9"}}},
      {"www.wbssfs.com",
       "/p/3.html",
       "wbssfs_item.html",
       {{"商品存在", "1"},
        {"商品标题", "春装外套"},
        {"商品货号", "WB-3"},
        {"商品价格", "128"},
        {"商品原价", "168"},
        {"商品颜色", "米白"},
        {"商品尺码", "L"},
        {"商品skuMap", rows({"米白"}, {"L"}, "0", "128", "168")},
        {"商品主图", "http://www.wbssfs.com/upfile/2020/a.jpg"},
        {"商品详情图", "http://www.wbssfs.com/upfile/d.jpg"},
        {"平台编号", "13"}}},
      {"www.zhe800.com",
       "/deal/1.html",
       "zhe800_item.html",
       {{"商品存在", "1"},
        {"商品标题", "折扣 T恤"},
        {"商品价格", "19.9"},
        {"商品原价", "39"},
        {"商品颜色", "红色"},
        {"商品尺码", "M"},
        {"商品skuMap", rows({"红色"}, {"M"}, "https://img.zhe.example-cdn.com/c_750x.jpg", "19.9", "39")},
        {"商品属性", "材质:棉"},
        {"商品主图", "https://img.zhe.example-cdn.com/a_750x.jpg"},
        {"商品SKU图", "https://img.zhe.example-cdn.com/c_750x.jpg"},
        {"商品详情图", "https://img.zhe.example-cdn.com/d.jpg"},
        {"平台编号", "14"}}},
      {"www.3e3e.cn",
       "/p/1.html",
       "3e3e_item.html",
       {{"商品存在", "1"},
        {"商品标题", "童装 AB"},
        {"商品价格", "25"},
        // no colour block
        {"商品颜色", "图片色"},
        {"商品尺码", list({"110", "120"})},
        {"商品skuMap", rows({"图片色"}, {"110", "120"}, "0", "25", "0")},
        {"商品属性", "面料:纯棉"},
        {"商品主图", "https://img.3e.example-cdn.com/a_750.jpg"},
        {"商品详情图", "https://img.3e.example-cdn.com/d.jpg"},
        {"平台编号", "16"}}},
  };
}

// All routes are registered before start(). Each URL then goes through the full parse_item_page
// path with no cookies and the settings off.
TEST(WholesalePages, EachSiteGivesItsRecord) {
  FakeHttpServer site(FakeHttpServer::Https);
  const auto cases = wholesale_cases();
  for (const WholesaleCase& c : cases) {
    site.on("GET", c.host, c.path, FakeReply{.body = read_fixture("collect/" + c.fixture)});
  }
  site.start();
  for (const WholesaleCase& c : cases) {
    std::string url = "https://" + c.host + c.path;
    expect_record(collect_record(url), url, c.expected);
  }
  // No branch of these sites asks for anything beyond its page.
  EXPECT_EQ(site.request_count(), cases.size());
}

// Each case runs one branch on a short page and checks one field. In the mmgg case, the title
// shows that *M*-*FG is taken out, including the copy formed when the inner one goes, which leaves
// "A0*平台编号1*1". The title therefore cannot split the record.
TEST(WholesalePages, MarkerEdgeCases) {
  struct Case {
    SiteBranch branch;
    std::string url, page, field, expected;
  };
  const Case cases[] = {
      // Bao66 colours separated by "," and by ";"
      {parse_bao66_page, "https://www.bao66.cn/1", "title\" content=\"T\" 颜色分类：a,b;c,d</p>", "商品颜色",
       list({"a", "b", "c", "d"})},
      // Bao66 main block falls back to the next div when there is no download record
      {parse_bao66_page, "https://www.bao66.cn/1",
       "title\" content=\"T\" \"img_slide <img src=\"http://img.x.cn/a_550x550.jpg\"><div class=", "商品主图",
       "http://img03.x.cn/a_750x750.jpg"},
      // Hznzcn titles: the second suffix, and neither suffix (no title, so no item)
      {parse_hznzcn_page, "https://www.hznzcn.com/1", "<title>卫衣-杭州女装网</title>", "商品标题", "卫衣"},
      {parse_hznzcn_page, "https://www.hznzcn.com/1", "<title>卫衣-别的网</title>", "商品存在", "0"},
      // Sooxie title loses the characters a file name cannot hold
      {parse_sooxie_page, "https://www.sooxie.com/1", "<title>a\\b:c?d\"e<f>g|h*i/j</title>", "商品标题",
       "abcdefghij"},
      // the record's own separators in a page split nothing
      {parse_mmgg_page, "https://www.mmgg.cn/1", "<h1>A*M*-*FG0*平台编号*M*-*F*M*-*FGG1*1</h1>", "商品标题",
       "A0*平台编号1*1"},
      // Go2 attribute without a value is left out
      {parse_go2_page, "https://www.go2.cn/1",
       "<title>T-x</title><div class=\"details-item\"><li class=\"a\">名 称<a class=\"b\" title=\" "
       "\"></li></div>",
       "商品属性", "0"},
  };
  for (const Case& c : cases) {
    // fields_of also fails the case unless all 26 fields stand in order and none is empty.
    const BranchRun run = run_branch(c.branch, 5, c.url, c.page);
    EXPECT_EQ(fields_of(run.record)[c.field], c.expected) << c.page;
  }
}

// Every branch, not only the matching one, runs on each fixture: cut at 0, 10, 30, 50, 70 and 90
// percent, converted as if it were UTF-8 to ANSI, and as if it were GBK to UTF-8. Each run must
// still give 商品存在 0 or 1 and make no request.
TEST(WholesalePages, BadPagesGiveCompleteRecords) {
  for (const WholesaleCase& c : wholesale_cases()) {
    const std::string page = read_fixture("collect/" + c.fixture);
    const std::string url = "https://" + c.host + c.path;
    for (SiteBranch branch : {parse_go2_page, parse_sooxie_page, parse_bao66_page, parse_mmgg_page,
                              parse_hznzcn_page, parse_wbssfs_page, parse_zhe800_page, parse_3e3e_page}) {
      std::vector<std::string> pages = cuts_of(page);
      pages.push_back(utf8_to_ansi(page));
      pages.push_back(gbk_to_utf8(page));
      for (const std::string& bad : pages) {
        const BranchRun run = run_branch(branch, 7, url, bad);
        const std::string found = fields_of(run.record)["商品存在"];
        EXPECT_TRUE(found == "0" || found == "1");
        EXPECT_TRUE(run.requests.empty());
      }
    }
    // Although it runs with site number 5, the empty page's record must show 平台编号 0, as for any
    // item not found.
    expect_missing(run_branch(parse_go2_page, 5, url, "").record);
  }
}

TEST(WholesalePages, NotFoundMarkersGiveNoItem) {
  FakeHttpServer site(FakeHttpServer::Https);
  const std::pair<const char*, const char*> pages[] = {
      {"www.go2.cn", "<html><title>404 - Go2</title></html>"},
      {"www.sooxie.com", "<p>您浏览的页面不存在</p>"},
      {"www.bao66.cn", "<p>该商品不存在或已删除</p>"},
      {"www.k3.cn", "<title>错误 404</title>"},
      {"www.mmgg.cn", "<title>页面找不到</title>"},
      {"www.hznzcn.com", "<p>你访问的页面不存在</p>"},
      {"www.wbssfs.com", "<title>_我本时尚</title>"},
      {"www.zhe800.com", "<p>您访问的页面不在地球</p>"},
      {"www.3e3e.cn", "<title>404-生意网</title>"},
  };
  // Every host answers the same /gone.html path; the route is told apart by host.
  for (auto [host, body] : pages) site.on("GET", host, "/gone.html", FakeReply{.body = body});
  site.start();
  for (auto [host, body] : pages) {
    std::string url = std::string("https://") + host + "/gone.html";
    // collect_record goes through parse_item_page, so the host must reach the right branch, whose
    // not-found marker then yields the missing record.
    expect_missing(collect_record(url));
  }
}

}  // namespace
