/*
 * Tests list_mall_goods_urls, which asks the mall goods API page by page and turns each goods_id
 * into a goods URL. The list() helper serves every /v2/mall/ request through a test callback and
 * runs the lister over a first/last page range. It keeps the requests sent, each progress label,
 * the last page's text and the failure text returned. ShopLoadingStopFlag is a global, so it is
 * cleared before and after each test, because one reply sets it in the middle of a run.
 */
#include "collect/mall_goods_lister.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collect/item_page_parser.h"
#include "tests/fakes/fake_http_server.h"

namespace {

using lark::TextArray;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

constexpr const char* kApiHost = "apiv3.yangkeduo.com";
const std::string kGoods = "https://mobile.yangkeduo.com/goods.html?goods_id=";

// Ids are joined with a trailing comma that pop_back removes: {1, 2} gives two entries. With no
// ids nothing is popped, which gives {"goods_list":[]}.
std::string goods_page(std::initializer_list<int> ids) {
  std::string text = R"({"goods_list":[)";
  for (int id : ids) text += R"({"goods_id":)" + std::to_string(id) + R"(,"goods_name":"g"},)";
  if (ids.size() > 0) text.pop_back();
  return text + "]}";
}

int page_of(const FakeRequest& r) {
  const auto at = r.query.find("page=");
  // std::stoi stops at the "&" after the number, so "page=3&size=50" gives 3. A request without
  // page= counts as page 0.
  return at == std::string::npos ? 0 : std::stoi(r.query.substr(at + 5));
}

class MallLister : public ::testing::Test {
 protected:
  void SetUp() override { lark::ShopLoadingStopFlag = 0; }
  void TearDown() override { lark::ShopLoadingStopFlag = 0; }

  TextArray list(std::string shop, int first, int last, std::function<FakeReply(const FakeRequest&)> pages) {
    FakeHttpServer api(FakeHttpServer::Https);
    api.on("GET", kApiHost, "/v2/mall/*", std::move(pages));
    api.start();
    // urls starts as {"stale"}, and no expected list contains it, so each run checks that the
    // lister clears its output instead of appending.
    TextArray urls{"stale"};
    std::string last_text;
    failure = lark::list_mall_goods_urls(
        shop, urls, [this](std::string_view t) { labels.emplace_back(t); }, first, last, last_text);
    requests = api.requests();
    last_page_text = last_text;
    return urls;
  }
  std::vector<int> pages_asked() const {
    std::vector<int> pages;
    for (const FakeRequest& r : requests) pages.push_back(page_of(r));
    return pages;
  }

  std::vector<std::string> labels;
  std::vector<FakeRequest> requests;
  std::string last_page_text;
  std::string failure;
};

TEST_F(MallLister, ReadsPagesUntilAnEmptyListWithTheHeaderBlock) {
  const TextArray urls = list("778899", 0, 0, [](const FakeRequest& r) {
    const int page = page_of(r);
    // Pages 1 to 3 give ids page*10+1 and page*10+2 (page 2 gives 21 and 22). Page 4 is empty and
    // ends the run after six goods.
    return FakeReply{.body = page <= 3 ? goods_page({page * 10 + 1, page * 10 + 2}) : R"({"goods_list":[]})"};
  });
  EXPECT_EQ(pages_asked(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(urls, (TextArray{kGoods + "11", kGoods + "12", kGoods + "21", kGoods + "22", kGoods + "31",
                             kGoods + "32"}));
  EXPECT_EQ(last_page_text, R"({"goods_list":[]})");
  EXPECT_EQ(labels.back(), "共采集到6个商品");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "正在加载第2页，请等待..."), labels.end());

  const FakeRequest& first = requests.front();
  EXPECT_EQ(first.path, "/v2/mall/778899/goods");
  // The first request asks for page 1 in pages of 50, sorted by PRIORITY.
  EXPECT_EQ(first.query, "page=1&size=50&sort_type=PRIORITY");
  EXPECT_EQ(first.header("Host"), kApiHost);
  EXPECT_EQ(first.header("AccessToken"), "null");
  EXPECT_EQ(first.header("Accept"), "application/json, text/javascript, */*; q=0.01");
  EXPECT_EQ(first.header("Origin"), "https://mobile.yangkeduo.com");
  EXPECT_EQ(first.header("Referer"), "https://mobile.yangkeduo.com/");
  EXPECT_EQ(first.header("Content-Type"), "application/x-www-form-urlencoded;charset=UTF-8");
  EXPECT_NE(first.header("User-Agent").find("Chrome/45.0.2454.101"), std::string::npos);
}

TEST_F(MallLister, EndRules) {
  struct Case {
    const char* name;
    int first, last;
    std::function<FakeReply(const FakeRequest&)> pages;
    std::vector<int> asked;
    TextArray urls;
    std::string failure = "";
  };
  const std::string error_page =
      std::string(R"({"error_msg":")") + std::string(lark::kMallApiErrorText) + "\"}";
  // The cases show the range rules: first 0 starts at page 1, last 0 sets no end, and first 9 with
  // last 0 starts at page 9.
  const Case cases[] = {
      {"one page of a range",
       2,
       2,
       [](const FakeRequest& r) { return FakeReply{.body = goods_page({page_of(r)})}; },
       {2},
       {kGoods + "2"}},
      {"escaped error text",
       0,
       0,
       [&](const FakeRequest&) { return FakeReply{.body = error_page}; },
       {1},
       {}},
      {"a page that fails midway keeps the earlier goods",
       0,
       0,
       [](const FakeRequest& r) {
         // A failed page keeps the goods already listed. Its status goes into the failure text,
         // and no further page is asked for.
         return page_of(r) == 1 ? FakeReply{.body = goods_page({7})} : FakeReply{.status = 500, .body = ""};
       },
       {1, 2},
       {kGoods + "7"},
       "第2页获取失败（服务器返回 500）"},
      {"a first page that fails",
       0,
       0,
       [](const FakeRequest&) { return FakeReply{.status = 502, .body = "Bad Gateway"}; },
       {1},
       {},
       "第1页获取失败（服务器返回 502）"},
      {"a server that ignores the page",
       0,
       0,
       [](const FakeRequest&) { return FakeReply{.body = goods_page({5})}; },
       {1, 2},
       {kGoods + "5"}},
      {"a duplicate id is kept",
       1,
       1,
       [](const FakeRequest&) {
         // Duplicates inside one page are not removed; only a repeated page ends the run.
         return FakeReply{.body = goods_page({8, 8})};
       },
       {1},
       {kGoods + "8", kGoods + "8"}},
      // The list is known by its shape, not by its key's name.
      {"a goods list that is no list",
       0,
       0,
       [](const FakeRequest&) { return FakeReply{.body = R"({"goods_list":{"x":1}})"}; },
       {1},
       {},
       "第1页获取失败（" + std::string(lark::kNotAnItemPage) + "）"},
      {"a page that only quotes the key",
       0,
       0,
       [](const FakeRequest&) {
         return FakeReply{.body = R"(<html><script>var k = "goods_list";</script></html>)"};
       },
       {1},
       {},
       "第1页获取失败（" + std::string(lark::kNotAnItemPage) + "）"},
      {"a first page after the last",
       9,
       0,
       [](const FakeRequest&) { return FakeReply{.body = R"({"goods_list":[]})"}; },
       {9},
       {}},
  };
  for (const Case& c : cases) {
    labels.clear();
    EXPECT_EQ(list("1", c.first, c.last, c.pages), c.urls) << c.name;
    EXPECT_EQ(pages_asked(), c.asked) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    if (!c.failure.empty()) {
      // On failure the last label is the failure text followed by the count of goods kept, e.g.
      // two failed pages with one good before give "，共采集到1个商品".
      EXPECT_EQ(labels.back(), c.failure + "，共采集到" + std::to_string(c.urls.size()) + "个商品") << c.name;
    }
  }
}

TEST_F(MallLister, StopDuringAPageKeepsThatPageAndAsksNoMore) {
  const TextArray urls = list("1", 0, 0, [](const FakeRequest& r) {
    // The flag is set while page 2 is being answered: page 2's goods are still kept, and page 3 is
    // never asked for.
    if (page_of(r) == 2) lark::ShopLoadingStopFlag = 1;
    return FakeReply{.body = goods_page({page_of(r)})};
  });
  EXPECT_EQ(pages_asked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(urls, (TextArray{kGoods + "1", kGoods + "2"}));
}

TEST_F(MallLister, ShopIdIsPercentEncoded) {
  list("12/../x?y", 1, 1, [](const FakeRequest&) { return FakeReply{.body = "{}"}; });
  ASSERT_EQ(requests.size(), 1u);
  // "/" becomes %2F and "?" becomes %3F, while the dots stay, so the shop id cannot change the
  // request's path or query.
  EXPECT_EQ(requests[0].target, "/v2/mall/12%2F..%2Fx%3Fy/goods?page=1&size=50&sort_type=PRIORITY");
}

}  // namespace
