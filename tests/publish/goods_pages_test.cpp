/*
 * Tests fetch_shop_goods_pages against the fake shop from GoodsShopTest: which list pages it
 * requests, how many goods come back in its three parallel arrays and in what order, its log
 * lines, its returned code and message, and stopping between pages. The fixture's fetch wraps one
 * call and collects everything into a Read, while pages_asked reads the page parameter back from
 * each recorded pdd.goods.list.get request. Cases that share one fixture clear the recorded
 * requests first, so pages_asked sees only their own call.
 */
#include "publish/goods_pages.h"

#include <gtest/gtest.h>

#include <mutex>

#include "runtime/jobs.h"
#include "tests/publish/goods_shop_support.h"

using namespace lark;
using goodstest::GoodsShopTest;
using testsupport::PlatformAnswer;

namespace {

class GoodsPagesTest : public GoodsShopTest {
 protected:
  // One call's outputs: the ids, names and image arrays, which the checks expect to stay equal in
  // length, the returned code, the message out-parameter and the log lines.
  struct Read {
    TextArray ids, names, images;
    std::string code, message;
    std::vector<std::string> log;
  };
  Read fetch(std::string_view state, int first, int last, int filter = 0, std::string_view keyword = {}) {
    Read read;
    std::mutex mu;
    // The lock keeps the vector whole if the log is called from more than one thread. Each text
    // loses its last two characters, so expected lines are written without their line ending.
    LogBox log = [&](std::string_view text) {
      std::lock_guard lock(mu);
      read.log.emplace_back(text.substr(0, text.size() - 2));
    };
    // The return value is the platform's code, "0" when every page read succeeded; the message is
    // filled when a page is refused.
    read.code = fetch_shop_goods_pages(state, read.ids, read.names, read.images, log, first, last, filter,
                                       keyword, read.message);
    return read;
  }
  std::vector<std::string> pages_asked() {
    std::vector<std::string> pages;
    for (const auto& r : platform_.requests("pdd.goods.list.get")) pages.push_back(r.param("page"));
    return pages;
  }
};

// 250 on-sale goods at a page size of 100 give pages of 100, 100 and 50, then an empty fourth page
// that ends the walk. The one off-sale item is never counted, because state "1" asks for goods on
// sale.
TEST_F(GoodsPagesTest, PagesRunFromTheFirstBoxToTheLastAnEmptyPageOrTheEnd) {
  shop_.add_many(250);
  shop_.add_goods({.id = 9, .name = u8"下架的", .on_sale = false});
  struct Case {
    int first, last;
    std::vector<std::string> pages;
    std::size_t goods;
  } cases[] = {
      {0, 2, {"1", "2"}, 200},            // an empty first box reads as 1
      {1, 0, {"1"}, 100},                 // an empty last box: one page
      {5, 2, {"5"}, 0},                   // beyond the last page: that page only
      {1, 9, {"1", "2", "3", "4"}, 250},  // a short page goes on, an empty one ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    platform_.clear_requests();
    rt::testing::RecordPauses pauses;
    const Read read = fetch("1", c.first, c.last);
    EXPECT_EQ(pages_asked(), c.pages);
    EXPECT_EQ(read.ids.size(), c.goods);
    EXPECT_EQ(read.names.size(), c.goods);
    EXPECT_EQ(read.images.size(), c.goods);
    // A pause is recorded only between consecutive pages, each of 100000; pages 1 to 4 give three
    // pauses and a single page gives none.
    EXPECT_EQ(pauses.pauses(), std::vector<long long>(c.pages.size() - 1, 100000));
    EXPECT_EQ(read.code, "0");
    // The loading flag must be back at 0 once the call returns, whatever the case.
    EXPECT_EQ(GoodsLoadingFlag.load(), 0);
  }
  for (const auto& r : platform_.requests()) {
    EXPECT_TRUE(r.accepted()) << r.verdict;
    EXPECT_EQ(r.param("page_size"), "100");
    EXPECT_EQ(r.param("is_onsale"), "1");
  }
}

// State "0" reads only goods off sale, so item 14 is left out. Ids 11, 12 and 13 come back as 13,
// 12, 11, and the images turn with them, putting 11's address last.
TEST_F(GoodsPagesTest, ArraysEndReversedWithTheLastGoodsItemFirst) {
  shop_.add_goods(
      {.id = 11, .name = u8"甲", .image_url = "https://t00img.yangkeduo.com/goods/a.jpeg", .on_sale = false});
  shop_.add_goods({.id = 12, .name = u8"乙", .on_sale = false});
  shop_.add_goods({.id = 13, .name = u8"丙", .on_sale = false});
  shop_.add_goods({.id = 14, .name = u8"上架的"});
  const Read read = fetch("0", 1, 1);
  EXPECT_EQ(read.ids, (TextArray{"13", "12", "11"}));
  EXPECT_EQ(read.names, (TextArray{"丙", "乙", "甲"}));
  EXPECT_EQ(read.images.back(), "https://t00img.yangkeduo.com/goods/a.jpeg");
  EXPECT_EQ(read.log, std::vector<std::string>{"正在加载第1页商品，请等待..."});
}

// The first page is answered normally and the second refused, so page 3 is never asked for. The
// first page's 100 ids are kept, still reversed, and the refusal's code and message are returned.
TEST_F(GoodsPagesTest, ARefusedPageKeepsWhatWasRead) {
  shop_.add_many(250);
  platform_.script("pdd.goods.list.get",
                   {PlatformAnswer::own(), PlatformAnswer::error(10019, u8"授权已过期")});
  rt::testing::RecordPauses pauses;
  const Read read = fetch("1", 1, 3);
  EXPECT_EQ(pages_asked(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(read.ids.size(), 100u);
  EXPECT_EQ(read.ids.front(), "1099");  // reversed all the same
  EXPECT_EQ(read.code, "10019");
  EXPECT_EQ(read.message, "授权已过期");
}

// With filter 1 only titles containing the keyword stay: goods 1 and 3, reversed to 3, 1. A
// keyword matching nothing leaves every array empty.
TEST_F(GoodsPagesTest, TheKeywordKeepsMatchingTitlesOnly) {
  shop_.add_goods({.id = 1, .name = u8"夏季连衣裙"});
  shop_.add_goods({.id = 2, .name = u8"男士衬衫"});
  shop_.add_goods({.id = 3, .name = u8"连衣裙 长款"});
  Read read = fetch("1", 1, 1, 1, "连衣裙");
  EXPECT_EQ(read.ids, (TextArray{"3", "1"}));
  EXPECT_EQ(read.log.back(), "按关键词过滤:3/3商品，请等待...");
  read = fetch("1", 1, 1, 1, "羽绒服");
  EXPECT_TRUE(read.ids.empty());
  EXPECT_TRUE(read.images.empty());
}

// The pause recorder sets the stop flag at the first pause, and JobStopScope ties the walk to that
// flag. The walk therefore ends after page 1 and keeps its 100 goods.
TEST_F(GoodsPagesTest, StopEndsTheWalkAtThePauseBetweenPages) {
  shop_.add_many(350);
  std::atomic<int> stop{0};
  rt::testing::RecordPauses pauses([&](long long) { stop = 1; });
  rt::JobStopScope scope(stop);
  const Read read = fetch("1", 1, 4);
  EXPECT_EQ(pages_asked(), std::vector<std::string>{"1"});
  EXPECT_EQ(read.ids.size(), 100u);
}

}  // namespace
