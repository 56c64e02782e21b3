/*
 * Checks that the pinduoduo and weidian collectors turn item pages and their goods APIs into
 * complete records. Each test either serves fixtures from a fake HTTPS server and calls
 * parse_item_page, or feeds queued replies to one branch through run_branch. Around these calls
 * the tests check the record's fields, the URLs, queries and headers each request carried, how
 * many attempts were made and the failure text returned. Item pages and replies that are empty,
 * not JSON, cut short or refused must still give a record whose 商品存在 is "0" or "1".
 */
#include "collect/pinduoduo_weidian_pages.h"

#include <gtest/gtest.h>

#include "runtime/http.h"
#include "runtime/http_testing.h"
#include "runtime/jobs.h"
#include "site_record_support.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/refusing_port.h"
#include "tests/support/test_home.h"

using namespace lark;
using namespace sitetest;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::read_fixture;

namespace {

// Image host prefixes that the expected image URLs in the records below must start with.
const std::string kPdd = "https://img.pdd.example-cdn.com/";
const std::string kWd = "https://si.wd.example-cdn.com/";

// Expected pinduoduo record, shared by the raw and escaped goods fixtures and by the empty item
// page, since the goods come only from the API reply.
Fields pinduoduo_record() {
  return {{"商品存在", "1"},
          {"商品标题", "拼团 纯棉T恤"},
          {"商品描述", "柔软 透气"},
          {"商品价格", "49.00"},
          {"商品原价", "59.00"},
          {"商品颜色", list({"红色", "白色"})},
          {"商品尺码", list({"M", "L"})},
          // group price 0: the normal price; the second spec named 颜色 gives the colour
          {"商品skuMap", list({sku({"11", "红色", "M", kPdd + "s1.jpg", "59.00", "59.00", "10", "0", "1"}),
                               sku({"12", "白色", "L", "0", "49.00", "59.00", "5", "0", "1"})})},
          {"商品主图", kPdd + "main.jpg"},
          {"商品SKU图", list({kPdd + "s1.jpg", "0"})},
          // gallery types 2, 1, 2: the type-2 images last first
          {"商品详情图", list({kPdd + "c.jpg", kPdd + "a.jpg"})},
          {"商品介绍图", kPdd + "b.jpg"},
          {"商品穿着图", kPdd + "thumb.jpg"},
          {"商品整体图", kPdd + "hd.jpg"},
          {"商品市场价", "129.00"},
          {"商品分类", "9813"},
          {"平台编号", "15"}};
}

TEST(PinduoduoPages, GoodsReplyRawOrEscapedGivesTheRecord) {
  rt::testing::RecordPauses no_wait;
  // The goods come from the API whatever the page says, even when it comes back empty.
  const std::pair<const char*, std::string> cases[] = {
      {"collect/pinduoduo_goods.json", read_fixture("collect/pinduoduo_item.html")},
      {"collect/pinduoduo_goods_escaped.json", read_fixture("collect/pinduoduo_item.html")},
      {"collect/pinduoduo_goods.json", ""},
  };
  // A new server for each case, so requests() holds only this case's two requests: the item page,
  // then the goods API.
  for (const auto& [fixture, page] : cases) {
    SCOPED_TRACE(std::string(fixture) + (page.empty() ? ", empty page" : ""));
    FakeHttpServer site(FakeHttpServer::Https);
    site.on("GET", "mobile.yangkeduo.com", "/goods.html", FakeReply{.body = page});
    site.on("GET", "apiv3.yangkeduo.com", "/v3/goods/880001", FakeReply{.body = read_fixture(fixture)});
    site.start();
    SiteCookieStore cookies;
    // The cookie is stored for the domain, yet the API request must carry no Cookie header.
    cookies.set("yangkeduo.com", "PDDAccessToken=secret");
    const std::string item_url = "https://mobile.yangkeduo.com/goods.html?goods_id=880001&refer=share";
    std::string url = item_url, record;
    // url is in and out: it goes in as the item URL and comes back as the API URL checked below.
    parse_item_page(url, record, 0, cookies, 0, 0, 0);
    expect_record(record, item_url, pinduoduo_record());
    EXPECT_EQ(url, "https://apiv3.yangkeduo.com/v3/goods/880001?");

    const auto sent = site.requests();
    ASSERT_EQ(sent.size(), 2u) << fixture;
    EXPECT_EQ(sent[1].host, "apiv3.yangkeduo.com");
    EXPECT_EQ(sent[1].query, "");
    // The Referer is the item URL cut after goods_id, so "&refer=share" does not reach the API.
    EXPECT_EQ(sent[1].header("Referer"), "https://mobile.yangkeduo.com/goods.html?goods_id=880001");
    EXPECT_EQ(sent[1].header("Origin"), "https://mobile.yangkeduo.com");
    EXPECT_EQ(sent[1].header("Accept"), "application/json, text/javascript, */*; q=0.01");
    EXPECT_FALSE(sent[1].has_header("Cookie"));
  }
}

TEST(PinduoduoPages, GoodsIdAttemptsAndMissingGoods) {
  const std::string goods = read_fixture("collect/pinduoduo_goods.json");
  // Replies are handed out in order; stop raises the job's stop before the run; requests is the
  // expected request count and found the expected 商品存在.
  struct Case {
    std::string url;
    std::deque<std::string> replies;
    bool stop;
    std::size_t requests;
    std::string found;
  };
  // Worked case: with replies "{}", "{}", "{}", goods, the run stops after three requests without
  // reaching goods, so 商品存在 is "0". A reply that is not JSON is expected to lead to five requests.
  const Case cases[] = {
      // the id is the rest of the URL when no "&" follows
      {"https://mobile.yangkeduo.com/goods.html?goods_id=880001", {goods}, false, 1, "1"},
      // an empty reply is asked for once more within the attempt
      {"https://mobile.yangkeduo.com/goods.html?goods_id=880001", {"", goods}, false, 2, "1"},
      // three attempts at most; a reply that names no goods is no item
      {"https://mobile.yangkeduo.com/goods.html?goods_id=880001", {"{}", "{}", "{}", goods}, false, 3, "0"},
      {"https://mobile.yangkeduo.com/goods.html?goods_id=880001", {"<html>busy</html>"}, false, 5, "0"},
      // the job's stop ends the attempts at once
      {"https://mobile.yangkeduo.com/goods.html?goods_id=880001", {"{}"}, true, 1, "0"},
      // an id that is not 1 to 20 digits is never sent
      {"https://mobile.yangkeduo.com/goods.html?goods_id=88%2F..%2F1&x=1", {goods}, false, 0, "0"},
      {"https://mobile.yangkeduo.com/goods.html?goods_id=123456789012345678901", {goods}, false, 0, "0"},
      {"https://mobile.yangkeduo.com/goods.html?x=1", {goods}, false, 0, "0"},
  };
  for (const Case& c : cases) {
    // Platform number 15 is passed in, and the record must keep it whether or not the goods were
    // found.
    const BranchRun run = run_branch(parse_pinduoduo_page, 15, c.url, "<html></html>", c.replies, c.stop);
    EXPECT_EQ(run.requests.size(), c.requests) << c.url;
    Fields f = fields_of(run.record);
    EXPECT_EQ(f["商品存在"], c.found) << c.url;
    EXPECT_EQ(f["平台编号"], "15") << c.url;
    if (c.found == "0") expect_missing(run.record, "15");
  }
}

// Three requests are expected in order: the item page, the item information, then the description.
TEST(WeidianPages, ItemInformationAndDescriptionGiveTheRecord) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "weidian.com", "/item.html", FakeReply{.body = "<html></html>"});
  site.on("GET", "thor.weidian.com", "/detail/getItemInfo/1.0",
          FakeReply{.body = read_fixture("collect/weidian_item_info.json")});
  site.on("GET", "thor.weidian.com", "/detail/getDetailDesc/1.0",
          FakeReply{.body = read_fixture("collect/weidian_desc.json")});
  site.start();
  const std::string item_url = "https://weidian.com/item.html?itemID=2233445566";
  std::string url = item_url;
  const std::string record = collect_record(url);
  expect_record(
      record, item_url,
      {{"商品存在", "1"},
       {"商品标题", "微店 手工皂"},
       {"商品描述", "手工制作 ISBN编号:978-7-0"},
       // titles split at ";", at ",", one part, three parts
       {"商品颜色", list({"玫瑰", "薄荷", "柠檬", "图片色"})},
       {"商品尺码", list({"大块", "小块", "0"})},
       {"商品skuMap", list({sku({"501", "玫瑰", "大块", kWd + "sku/r.jpg", "19.90", "25.00", "3", "0", "1"}),
                            sku({"502", "薄荷", "小块", "0", "20.00", "20.00", "0", "0", "1"}),
                            sku({"503", "柠檬", "0", kWd + "l.jpg", "15.00", "15.00", "7", "0", "1"}),
                            sku({"504", "图片色", "0", "0", "15.00", "15.00", "1", "0", "1"})})},
       {"商品属性", "978-7-0"},
       {"商品主图", list({kWd + "a.jpg", kWd + "b.jpg"})},
       {"商品SKU图", list({kWd + "sku/r.jpg", "0", kWd + "l.jpg", "0"})},
       {"商品详情图", kWd + "d1.jpg"},
       {"平台编号", "0"}});

  const auto sent = site.requests();
  ASSERT_EQ(sent.size(), 3u);
  // The item id is sent as URL-encoded JSON in param, where braces and quotes are escaped and the
  // colon is not; the key is spelled vitemId here and vItemId for the description.
  EXPECT_EQ(sent[1].query, "param=%7B%22vitemId%22:%222233445566%22%7D");
  EXPECT_EQ(sent[2].path, "/detail/getDetailDesc/1.0");
  EXPECT_EQ(sent[2].query, "param=%7B%22vItemId%22:%222233445566%22%7D");
  EXPECT_EQ(sent[1].header("Referer"), "https://weidian.com/item.html?itemID=2233445566");
  EXPECT_EQ(sent[1].header("Origin"), "https://weidian.com");
}

TEST(WeidianPages, NoSkusAndFailedReplies) {
  const std::string url = "https://weidian.com/item.html?itemID=77&wfr=c";
  // No SKU list: one entry at the item's price and stock.
  BranchRun run = run_branch(parse_weidian_page, 0, url, "",
                             {"{\"result\":{\"default_model\":{\"item_info\":{\"item_name\":\"T\",\"origin_"
                              "price\":\"9.5\",\"stock\":\"12.7\"}}}}"});
  Fields f = fields_of(run.record);
  EXPECT_EQ(f["商品skuMap"], sku({"0", "图片色", "0", "0", "9.50", "9.50", "12", "0", "1"}));
  EXPECT_EQ(f["商品价格"], "9.50");
  // The first request is the information API, since the item page is passed in directly rather
  // than fetched.
  EXPECT_EQ(run.requests.at(0).url,
            "https://thor.weidian.com/detail/getItemInfo/1.0?param=%7B%22vitemId%22:%2277%22%7D");

  // Each case must give a no-item record: an error status with no result, a body that is not JSON,
  // no reply at all, and an itemID holding an encoded quote and brace. None may lead to more than
  // one request.
  const std::pair<std::string, std::deque<std::string>> missing[] = {
      {url, {"{\"status\":{\"description\":\"系统开小差，请稍后重试\"}}"}},
      {url, {"<html>not json</html>"}},
      {url, {}},
      {"https://weidian.com/item.html?itemID=7%22%7D", {}},
  };
  for (const auto& [item_url, replies] : missing) {
    run = run_branch(parse_weidian_page, 0, item_url, "", replies);
    expect_missing(run.record);
    EXPECT_LE(run.requests.size(), 1u);
  }
}

// A goods interface that failed says why, as an item page that did not come
// does; and the item's requests share the time of one page, so a host that
// drips is asked once.
TEST(PinduoduoWeidianPages, AGoodsReplyThatDidNotComeNamesItsCause) {
  // PageTotalLimit makes the item's requests share one page's time, so the drip below runs the
  // time out after one request.
  rt::testing::RecordPauses no_wait;
  const rt::testing::PageTotalLimit limit(1500);
  const testsupport::RefusingPort refusing;
  enum Api { Answers, Refuses };
  struct Case {
    const char* url;
    const char* api_host;
    const char* api_path;
    Api api;
    FakeReply reply;
    std::string cause;
    std::size_t most_api_requests;
  };
  // A 502 with an HTML body, and a JSON start that arrives in 100 ms drips and never completes.
  const FakeReply bad_gateway{.status = 502, .body = "<html>bad gateway</html>"};
  const FakeReply drips{.body = "{\"goods_name\":", .drip = std::chrono::milliseconds(100)};
  const char* const pdd = "https://mobile.yangkeduo.com/goods.html?goods_id=880001";
  const char* const wd = "https://weidian.com/item.html?itemID=2233445566";
  // The pinduoduo API may be tried up to six times after a 502 or a refused connection, but only
  // once when it drips; weidian's information API is asked at most once in every case.
  const Case cases[] = {
      {pdd, "apiv3.yangkeduo.com", "/v3/goods/880001", Answers, bad_gateway, "服务器返回 502", 6},
      {pdd, "apiv3.yangkeduo.com", "/v3/goods/880001", Refuses, {}, "无法连接服务器", 6},
      {pdd, "apiv3.yangkeduo.com", "/v3/goods/880001", Answers, drips, "等待应答超时", 1},
      {wd, "thor.weidian.com", "/detail/getItemInfo/1.0", Answers, bad_gateway, "服务器返回 502", 1},
      {wd, "thor.weidian.com", "/detail/getItemInfo/1.0", Refuses, {}, "无法连接服务器", 1},
      {wd, "thor.weidian.com", "/detail/getItemInfo/1.0", Answers, drips, "等待应答超时", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.cause);
    FakeHttpServer site(FakeHttpServer::Https);
    site.on("GET", "mobile.yangkeduo.com", "/goods.html", FakeReply{.body = "<html></html>"});
    site.on("GET", "weidian.com", "/item.html", FakeReply{.body = "<html></html>"});
    if (c.api == Answers) site.on("GET", c.api_host, c.api_path, c.reply);
    site.start();
    // Sends port 443 of the API host to a loopback port that refuses connections; the mapping is
    // removed after the call so later cases reach the fake server again.
    if (c.api == Refuses) rt::http_map_host(c.api_host, 443, "127.0.0.1", refusing.port());
    SiteCookieStore cookies;
    std::string url = c.url, record, failure;
    failure = parse_item_page(url, record, 0, cookies, 0, 0, 0);
    if (c.api == Refuses) rt::http_unmap_host(c.api_host, 443);
    EXPECT_EQ(failure, c.cause);
    // The expected no-item record carries platform 15 for pinduoduo and 0 for weidian, matching
    // what parse_item_page chose from the URL.
    expect_missing(record, std::string(c.url) == pdd ? "15" : "0");
    std::size_t api_requests = 0;
    // Counts only requests to the API host, adding the comparison's 0 or 1 for each request.
    for (const auto& r : site.requests()) api_requests += r.host == c.api_host;
    EXPECT_LE(api_requests, c.most_api_requests);
  }
}

// Every cut that cuts_of gives of each goods fixture is sent to both branches, and each must still
// end with 商品存在 "0" or "1".
TEST(PinduoduoWeidianPages, BadRepliesGiveCompleteRecords) {
  for (const char* fixture : {"collect/pinduoduo_goods.json", "collect/pinduoduo_goods_escaped.json",
                              "collect/weidian_item_info.json"}) {
    for (const std::string& cut : cuts_of(read_fixture(fixture))) {
      const std::pair<SiteBranch, const char*> branches[] = {
          {parse_pinduoduo_page, "https://mobile.yangkeduo.com/goods.html?goods_id=1"},
          {parse_weidian_page, "https://weidian.com/item.html?itemID=1"}};
      for (auto [branch, url] : branches) {
        // Six copies of the same cut, so every retry the branch makes sees the same bad reply.
        const BranchRun run = run_branch(branch, 15, url, "", {cut, cut, cut, cut, cut, cut});
        const std::string found = fields_of(run.record)["商品存在"];
        EXPECT_TRUE(found == "0" || found == "1");
      }
    }
  }
}

}  // namespace
