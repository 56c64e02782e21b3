/*
 * Checks set_goods_sale_status_or_delete against the loopback shop: mode "1" lists goods and mode
 * "2" unlists them through the open platform, and mode "3" deletes them through the back office.
 * Each call returns a code as text and may rewrite the caller's message; "0" comes back when
 * nothing could be sent or no usable answer arrived. The fixture opens the back-office session and
 * sets the shop and user ids that the calls read. Each test then checks the returned code, the
 * message, the goods' state and what the fakes recorded.
 */
#include "publish/goods_sale_status.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/codings.h"
#include "runtime/jobs.h"
#include "tests/publish/goods_shop_support.h"

using namespace lark;
using goodstest::GoodsShopTest;
using testsupport::GoodsFault;

namespace {

using SaleStatusTest = GoodsShopTest;

// Goods added without .on_sale start on sale, which is why 103 is still on sale after its refused
// unlisting.
TEST_F(SaleStatusTest, ListingAndUnlistingMoveTheGoodsAndReportThePlatformsWord) {
  shop_.add_goods({.id = 101, .name = u8"连衣裙", .on_sale = false});
  shop_.add_goods({.id = 102, .name = u8"衬衫"});
  shop_.add_goods({.id = 103, .name = u8"短裤"});
  // The fake platform refuses 103 with this code and message, and both must come back to the
  // caller unchanged.
  shop_.fault(103, {.kind = GoodsFault::Kind::error, .code = 20031, .message = u8"商品状态异常"});
  struct Case {
    std::string id, mode, code, message;
    bool on_sale_after;
  } cases[] = {
      {"101", "1", "1000000", "调用方的话", true},  // success leaves the caller's text
      {"102", "2", "1000000", "调用方的话", false},
      {"103", "2", "20031", "商品状态异常", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string message = "调用方的话";
    // A success returns "1000000" and leaves the message as it was, unlike a refusal, which
    // replaces it.
    EXPECT_EQ(set_goods_sale_status_or_delete(c.id, c.mode, message), c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(shop_.on_sale(std::stoll(c.id)), c.on_sale_after);
  }
  // The fake platform judges each sale-status request it received, and its verdict is printed when
  // one was not accepted.
  for (const auto& r : platform_.requests("pdd.goods.sale.status.set"))
    EXPECT_TRUE(r.accepted()) << r.verdict;
  // Operations record only the changes the shop made, as "sale <id> <on_sale flag>".
  EXPECT_EQ(shop_.operations(), (std::vector<std::string>{"sale 101 1", "sale 102 0"}));  // 103 was refused
}

TEST_F(SaleStatusTest, DeletionSendsTheBackOfficeItsBodyAsUtf8WithTheCookie) {
  shop_.add_goods({.id = 201, .name = u8"旧款", .on_sale = false});
  std::string message = "?";
  // A successful deletion empties the message, where a successful listing leaves it alone.
  EXPECT_EQ(set_goods_sale_status_or_delete("201", "3", message), "1000000");
  EXPECT_EQ(message, "");
  EXPECT_FALSE(shop_.has_goods(201));

  const auto sent = shop_.delete_requests();
  ASSERT_EQ(sent.size(), 1u);
  // The body carries the goods id, the fixture's WorkingShopId 445566, its login name and its
  // BackOfficeUserId 9001.
  EXPECT_EQ(sent[0].body, u8R"({"goods_id":201,"mall_id":445566,"creator":"小店主","creator_id":"9001"})");
  EXPECT_EQ(sent[0].host, "mms.pinduoduo.com");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_EQ(sent[0].header("Origin"), "https://mms.pinduoduo.com");
  EXPECT_EQ(sent[0].header("Referer"), "https://mms.pinduoduo.com/Pdd.html");
  // Only the browser version inside the User-Agent is pinned.
  EXPECT_NE(sent[0].header("User-Agent").find("Chrome/55.0.2883.87"), std::string::npos);
  EXPECT_EQ(sent[0].cookie("PASS_ID"), "goods-session");

  // The back office's refusal comes back as it said it, in program text.
  shop_.add_goods({.id = 202, .name = u8"在售"});
  // Goods that are still on sale are refused by the fake back office, and its code comes back as
  // decimal text.
  EXPECT_EQ(set_goods_sale_status_or_delete("202", "3", message),
            std::to_string(testsupport::FakeShop::kOnSaleRefusal));
  EXPECT_EQ(message, "在售商品不能删除");
  EXPECT_TRUE(shop_.has_goods(202));
}

// Every case is refused before any request is made. An unknown or empty mode leaves the message
// "原样" untouched. An id that is not plain digits, is empty, or has 21 digits is refused in any
// mode. The bad shop ids are used with mode 3, where the shop id goes into the deletion body.
TEST_F(SaleStatusTest, WhatCannotBeSentSendsNothing) {
  struct Case {
    std::string id, mode, shop_id, message;
  } cases[] = {
      {"101", "9", goodstest::kShopId, "原样"},
      {"101", "", goodstest::kShopId, "原样"},
      {"1 OR 1", "2", goodstest::kShopId, "商品ID错误"},
      {"1 OR 1", "3", goodstest::kShopId, "商品ID错误"},
      {"123456789012345678901", "1", goodstest::kShopId, "商品ID错误"},
      {"", "2", goodstest::kShopId, "商品ID错误"},
      {"101", "3", "445566,\"x\":1", "店铺ID错误"},
      {"101", "3", "", "店铺ID错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + "/" + c.mode + "/" + c.shop_id);
    // Each case sets its own shop id, and TearDown empties it again after the test.
    WorkingShopId.set(c.shop_id);
    std::string message = "原样";
    EXPECT_EQ(set_goods_sale_status_or_delete(c.id, c.mode, message), "0");
    EXPECT_EQ(message, c.message);
  }
  // No request on either side shows that all checking is done before anything is sent.
  EXPECT_EQ(platform_.request_count(), 0u);
  EXPECT_TRUE(shop_.delete_requests().empty());
}

TEST_F(SaleStatusTest, NoAnswerAndAnUnreadableOneAreFailuresWithACause) {
  shop_.add_goods({.id = 301, .name = u8"一", .on_sale = false});
  // With .times = 1 the fault spoils only the next answer, so the next fault can be set on the
  // same goods.
  shop_.fault(301, {.kind = GoodsFault::Kind::malformed, .times = 1});
  std::string message;
  EXPECT_EQ(set_goods_sale_status_or_delete("301", "2", message), "0");
  EXPECT_EQ(message, "平台应答无法识别");
  shop_.fault(301, {.kind = GoodsFault::Kind::http_error, .times = 1});
  EXPECT_EQ(set_goods_sale_status_or_delete("301", "2", message), "0");
  EXPECT_EQ(message, "平台应答出错（服务器返回 500）");

  // An HTML page in place of JSON counts as unreadable, the same as a malformed platform answer.
  shop_.break_deletes({.body = "<html>busy</html>"});
  EXPECT_EQ(set_goods_sale_status_or_delete("301", "3", message), "0");
  EXPECT_EQ(message, "平台应答无法识别");
  // A declared length of 64 with no body to match it is reported as no answer, not as an
  // unreadable one.
  shop_.break_deletes({.content_type = "application/json", .declared_length = 64});
  EXPECT_EQ(set_goods_sale_status_or_delete("301", "3", message), "0");
  EXPECT_EQ(message, "平台无应答（网络错误或超时）");
  EXPECT_TRUE(shop_.has_goods(301));
}

TEST_F(SaleStatusTest, EndlessResendsEndWhenTheJobIsStopped) {
  shop_.add_goods({.id = 401, .name = u8"忙"});
  // With .times = -1 every request is answered "too frequent", so only the stop can end the
  // resends.
  shop_.fault(401, {.kind = GoodsFault::Kind::too_frequent, .times = -1});
  std::atomic<int> stop{0};
  int pauses_seen = 0;
  // Three requests and three pauses: the stop set during the third pause ends the resends before a
  // fourth request.
  rt::testing::RecordPauses pauses([&](long long) {
    if (++pauses_seen == 3) stop = 1;
  });
  rt::JobStopScope scope(stop);
  std::string message;
  // The last refusal's code is returned, with its words kept in the message.
  EXPECT_EQ(set_goods_sale_status_or_delete("401", "2", message), "70031");
  EXPECT_NE(message.find("调用过于频繁"), std::string::npos);
  EXPECT_EQ(platform_.request_count("pdd.goods.sale.status.set"), 3u);
  EXPECT_TRUE(shop_.on_sale(401));
}

}  // namespace
