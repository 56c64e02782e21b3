// The one-click jobs in the real window against the loopback shop, their
// request bodies and readers, and the goods-link reader of list rows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "publish/goods_link_reader.h"
#include "publish/one_click_requests.h"
#include "publish/one_click_window.h"
#include "runtime/forms_testing.h"
#include "store/goods_link.h"
#include "tests/publish/goods_shop_support.h"
#include "tests/support/pump_until.h"

using namespace lark;
using goodstest::GoodsShopTest;
using testsupport::GoodsFault;
using testsupport::pump_until;

namespace {

// goods_list_body fills is_onsale, sold_out, page and mall_id from its arguments in that order,
// while size stays 15. commit_list_body takes start and check_status, with length fixed at 15.
TEST(OneClickBodies, AreTheBackOfficesTemplatesForOrdinaryValues) {
  struct Case {
    std::string body, expected;
  } cases[] = {
      {goods_list_body("1", 0, 3, "445566"),
       R"({"sort_by":"id","sort_type":"DESC","is_onsale":1,"sold_out":0,"size":15,"page":3,"mall_id":445566})"},
      {goods_list_body("0", 1, 1, "7"),
       R"({"sort_by":"id","sort_type":"DESC","is_onsale":0,"sold_out":1,"size":15,"page":1,"mall_id":7})"},
      {commit_list_body("15", "3"), R"({"start":15,"length":15,"check_status":"3"})"},
      {submit_commit_body("80000001"), R"({"goods_commit_id":"80000001"})"},
      // Outside text is escaped once, never spliced in raw.
      {commit_list_body("0", "0\",\"x\":\"1"), R"({"start":0,"length":15,"check_status":"0\",\"x\":\"1"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.body, c.expected);
}

// Only the shop id and session cookie are set here; office_ answers each path with whatever reply
// a case gives it.
class OneClickReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::WorkingShopId.set(goodstest::kShopId);
    lark::update_current_shop([](lark::CurrentShop& shop) {
      shop.cookie = goodstest::kSessionCookie;
      return true;
    });
  }
  void TearDown() override { lark::WorkingShopId.set(""); }
  testsupport::FakeBackOffice office_;
};

// A goods list is read by its "errorCode" and a draft list by its "error_code"; the other name
// counts as no code. A total of 0 or below gives code "0" and no ids even when a list is present.
// A missing list keeps the code, with no ids and no failure. Answers that are refused or are not
// JSON give a failure.
TEST_F(OneClickReaders, GoodsListReadsErrorCodeAndDraftListsReadErrorUnderscoreCode) {
  const std::string goods_path = "/vodka/v2/mms/query/display/mall/goodsList";
  const std::string commits_path = "/glide/v2/mms/query/commit/list";
  struct Case {
    const char* name;
    std::string goods_answer, goods_code;
    std::size_t goods_ids;
    bool goods_failed;
  } cases[] = {
      {"two goods", R"({"errorCode":1000000,"result":{"total":2,"goods_list":[{"id":5},{"id":4}]}})",
       "1000000", 2, false},
      {"the drafts' name", R"({"error_code":1000000,"result":{"total":2,"goods_list":[{"id":5}]}})", "", 0,
       true},
      {"total 0", R"({"errorCode":1000000,"result":{"total":0,"goods_list":[{"id":5}]}})", "0", 0, false},
      {"total below 0", R"({"errorCode":1000000,"result":{"total":-1}})", "0", 0, false},
      {"no list", R"({"errorCode":1000000,"result":{"total":3}})", "1000000", 0, false},
      {"refused", R"({"errorCode":43001,"errorMsg":"会话已过期"})", "43001", 0, true},
      {"no JSON", "<html></html>", "", 0, true},
  };
  // Pauses are recorded rather than waited out, so the readers' pauses cost the test no time.
  rt::testing::RecordPauses pauses;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    office_.set_reply(goods_path, {.body = c.goods_answer});
    const BackOfficeGoodsRead read = list_back_office_goods("1", 1, 0);
    EXPECT_EQ(read.code, c.goods_code);
    EXPECT_EQ(read.ids.size(), c.goods_ids);
    EXPECT_EQ(!read.failure.empty(), c.goods_failed) << read.failure;
  }

  // Draft ids are taken whether they are sent as numbers or as strings, as 11 and "12" show.
  struct DraftCase {
    const char* name;
    std::string answer;
    int code, total;
    std::size_t ids;
  } drafts[] = {
      {"two commits", R"({"error_code":1000000,"result":{"total":2,"list":[{"id":11},{"id":"12"}]}})",
       1000000, 2, 2},
      {"the goods list's name", R"({"errorCode":1000000,"result":{"total":2,"list":[{"id":11}]}})", 0, 0, 0},
      {"total 0", R"({"error_code":1000000,"result":{"total":0,"list":[{"id":11}]}})", 0, 0, 0},
      {"no list", R"({"error_code":1000000,"result":{"total":4}})", 1000000, 4, 0},
  };
  for (const DraftCase& c : drafts) {
    SCOPED_TRACE(c.name);
    office_.set_reply(commits_path, {.body = c.answer});
    const DraftCommitsRead read = list_draft_commits("0", "0");
    EXPECT_EQ(read.code, c.code);
    EXPECT_EQ(read.total, c.total);
    EXPECT_EQ(read.ids.size(), c.ids);
  }
}

// A window holding one tree widget, so that the reader works on a real list view.
constexpr const char* kListForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>rows</class><widget class="QWidget" name="rows">
 <property name="geometry"><rect><x>0</x><y>0</y><width>400</width><height>200</height></rect></property>
 <widget class="QTreeWidget" name="超级列表框_商品列表">
  <property name="geometry"><rect><x>0</x><y>0</y><width>400</width><height>200</height></rect></property>
 </widget>
</widget><resources/><connections/></ui>)";

// Ids are taken only from text that begins as a success, and each id only when it is plain digits.
// Order 1 puts the status in column 1 and the title in column 2; order 0 swaps them. "12a" loses
// the goods id but keeps commit 678, so each id is checked on its own.
TEST(GoodsLinkReader, TakesOnlyPlainIdsOfASuccessText) {
  rt::Window w = rt::testing::load_form_text("rows", kListForm);
  rt::ListView list = w.list_view("超级列表框_商品列表");
  list.set_columns({"序号", "一", "二"});
  const std::string ok = "发布成功，已提交审核，商品ID：123，店铺ID：45，编辑ID：678";
  struct Case {
    std::string status;
    int order;
    std::string goods, commit;
  } cases[] = {
      {ok, 1, "123", "678"},
      {"发布成功，已保存到编辑中，商品ID：9，店铺ID：45，编辑ID：10", 1, "9", "10"},
      {ok, 0, "123", "678"},  // the publish window's order
      {"0", 1, "", ""},
      {"类目错误，商品ID：123，编辑ID：5，错误代码：10000", 1, "", ""},  // a failure quoting ids
      {"发布成功，已提交审核，商品ID：12a，店铺ID：45，编辑ID：678", 1, "", "678"},
      {"发布成功，已提交审核，商品ID：javascript:x，店铺ID：45，编辑ID：../1?a#b", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    list.clear();
    if (c.order == 0)
      list.add_row({"1", "标题甲", c.status});
    else
      list.add_row({"1", c.status, "标题甲"});
    list.set_current_row(0);
    // The reader stores what it found, and goods_link_context returns that stored copy.
    read_goods_link_context(w, list, c.order);
    const GoodsLinkContext link = goods_link_context();
    EXPECT_EQ(link.GoodsLinkGoodsId, c.goods);
    EXPECT_EQ(link.GoodsLinkCommitId, c.commit);
    EXPECT_EQ(link.GoodsLinkTitle, "标题甲");
  }
  // No current row: nothing of the earlier row stays.
  list.add_row({"1", ok, "标题甲"});
  list.set_current_row(1);
  read_goods_link_context(w, list, 1);
  list.clear();
  read_goods_link_context(w, list, 1);
  const GoodsLinkContext link = goods_link_context();
  EXPECT_EQ(link.GoodsLinkGoodsId, "");
  EXPECT_EQ(link.GoodsLinkCommitId, "");
  EXPECT_EQ(link.GoodsLinkTitle, "");
  w.destroy();
}

// Opens the real one-click window under an owner window. Each login request is recorded as its
// mode rather than opening the login window.
class OneClickTest : public GoodsShopTest {
 protected:
  void SetUp() override {
    GoodsShopTest::SetUp();
    rt::testing::reset();
    set_one_click_login_opener([this](int mode) { login_modes_.push_back(mode); });
    owner_ = rt::testing::load_form_text("owner", goodstest::kOwnerForm);
    w_ = open_one_click_window(owner_);
    ASSERT_TRUE(w_.loaded());
  }
  void TearDown() override {
    // The request hook that some tests install is removed before the window is destroyed and the
    // fixture's state is reset.
    platform_.on_request(nullptr);
    if (w_.loaded()) w_.destroy();
    owner_.destroy();
    rt::wait_pumping(1000);
    set_one_click_login_opener(nullptr);
    GoodsShopTest::TearDown();
  }
  // Clicks a job button and waits for the job to end.
  void run(const std::string& caption) {
    // The "list all off-sale goods" button being enabled again marks the end of any job; it is
    // given up to 30 seconds.
    rt::testing::click(w_.button("按钮_" + caption));
    ASSERT_TRUE(pump_until([&] { return w_.button("按钮_一键上架所有已下架的商品").enabled(); },
                           std::chrono::seconds(30)));
  }
  std::vector<std::string> lines() { return goodstest::log_lines(w_.edit_box("编辑框_显示").text()); }
  std::vector<std::string> ops(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& op : shop_.operations())
      if (op.starts_with(prefix)) out.push_back(op);
    return out;
  }
  std::size_t count_lines_with(const std::string& part) {
    std::size_t n = 0;
    // The comparison adds 1 for each log line that contains the part.
    for (const std::string& line : lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  rt::Window owner_, w_;
  std::vector<int> login_modes_;
};

// Page 1 is read first for the total. The job then walks from page 3 down to page 1, and with 30
// goods page 3 is empty.
TEST_F(OneClickTest, UnlistingAllWalksThePagesBackwardsAndLeavesNothingOnSale) {
  rt::testing::RecordPauses pauses;  // the 0.1 s steps between goods
  shop_.add_many(30, 1);
  run("一键下架所有已上架的商品");
  EXPECT_EQ(ops("goods-list"), (std::vector<std::string>{"goods-list 1 0 1", "goods-list 1 0 3",
                                                         "goods-list 1 0 2", "goods-list 1 0 1"}));
  for (const auto& g : shop_.goods()) EXPECT_FALSE(g.on_sale) << g.id;
  EXPECT_EQ(count_lines_with("【成功】"), 30u);
  EXPECT_EQ(lines().size(), 30u);
  // Page 3 is empty; page 2 holds the oldest goods (15 … 1), page 1 the newest.
  EXPECT_EQ(lines().front(), "页数：2 商品个数：1/15 商品ID：15 【成功】");
  EXPECT_EQ(lines().back(), "页数：1 商品个数：15/15 商品ID：16 【成功】");
}

// With no goods the total read and the only page are both page 1, so it is read twice.
TEST_F(OneClickTest, AnEmptyShopReadsPageOneTwiceAndLogsNothing) {
  run("一键下架所有已上架的商品");
  EXPECT_EQ(ops("goods-list"), (std::vector<std::string>{"goods-list 1 0 1", "goods-list 1 0 1"}));
  EXPECT_TRUE(lines().empty());
}

// Deleting off-sale goods uses back-office deletes only, newest first, with no sale-status call.
// The sold-out job unlists goods 4 and leaves goods 3, which is on sale but not sold out.
TEST_F(OneClickTest, DeletingOffSaleGoesStraightToTheBackOfficeAndSoldOutUnlistsOnlySoldOutGoods) {
  shop_.add_goods({.id = 1, .name = "a", .on_sale = false});
  shop_.add_goods({.id = 2, .name = "b", .on_sale = false});
  shop_.add_goods({.id = 3, .name = "c"});
  shop_.add_goods({.id = 4, .name = "d", .sold_out = true});
  run("一键删除所有已下架的商品");
  EXPECT_EQ(ops("delete"), (std::vector<std::string>{"delete 2", "delete 1"}));
  EXPECT_TRUE(ops("sale").empty());
  run("一键下架所有已售罄的商品");
  EXPECT_EQ(ops("sale"), std::vector<std::string>{"sale 4 0"});
  EXPECT_TRUE(shop_.on_sale(3));
}

// With 20 goods, page 2 (ids 5 to 1) is read first and fails, giving one line. On page 1, 14 of
// ids 20 to 6 succeed, and goods 10 is logged with the platform's words.
TEST_F(OneClickTest, RefusalsAndFailedPagesAreLoggedAndTheRestIsDone) {
  rt::testing::RecordPauses pauses;  // the 0.1 s steps between goods
  shop_.add_many(20, 1);
  shop_.fault(10, {.kind = GoodsFault::Kind::error, .code = 20031, .message = u8"商品状态异常"});
  shop_.fail_goods_page(2);
  run("一键下架所有已上架的商品");
  EXPECT_EQ(count_lines_with("读取列表失败【系统繁忙】"), 1u);
  EXPECT_EQ(lines().front(), "页数：2 读取列表失败【系统繁忙】");
  EXPECT_EQ(count_lines_with("商品ID：10 【商品状态异常】"), 1u);
  EXPECT_EQ(count_lines_with("【成功】"), 14u);  // page 1: ids 20..6 but 10
}

// A list the back office will not give is told once, whichever job asked:
// the goods jobs read page 1 twice (once for the total), and the same refusal
// read twice is still one thing the seller should know.
TEST_F(OneClickTest, AListThatCannotBeReadIsToldOnce) {
  shop_.add_many(3, 1);
  shop_.add_goods({.id = 9, .name = "off", .on_sale = false});
  shop_.add_commit({.id = 80000001, .check_status = 0});
  shop_.fail_goods_page(1);
  shop_.fail_commit_lists();
  // Every job, whether it reads goods or drafts, must end with that one line and change nothing.
  for (const std::string job :
       {"一键下架所有已上架的商品", "一键上架所有已下架的商品", "一键下架所有已售罄的商品",
        "一键删除所有已下架的商品", "一键删除所有编辑中的商品", "一键提交审核所有编辑中的商品",
        "一键删除所有已驳回的商品"}) {
    SCOPED_TRACE(job);
    // The log is emptied before each job, so each check sees only that job's lines.
    w_.edit_box("编辑框_显示").set_text("");
    run(job);
    EXPECT_EQ(lines(), std::vector<std::string>{"页数：1 读取列表失败【系统繁忙】"});
  }
  EXPECT_TRUE(ops("sale").empty());
  EXPECT_TRUE(ops("delete").empty());
}

// A refusal the platform or the back office sent without its words still
// leaves a cause on the goods' log line, as a refusal of the goods request
// itself must: "【】" tells the seller nothing.
TEST_F(OneClickTest, RefusalsWithoutTheirWordsAreLoggedWithACause) {
  // Goods 1 is refused by the platform and goods 2 by the back office, both with empty words. Each
  // must still get exactly one line, and no line may hold "【】".
  rt::testing::RecordPauses pauses;  // the 0.1 s steps between goods
  shop_.add_goods({.id = 1, .name = "a"});
  shop_.add_goods({.id = 2, .name = "b", .on_sale = false});
  shop_.fault(1, {.kind = GoodsFault::Kind::error, .code = 20031, .message = ""});
  shop_.refuse_delete(2, 50001, "");
  run("一键下架所有已上架的商品");
  run("一键删除所有已下架的商品");
  ASSERT_EQ(count_lines_with("商品ID：1 "), 1u);
  ASSERT_EQ(count_lines_with("商品ID：2 "), 1u);
  for (const std::string& line : lines()) EXPECT_EQ(line.find("【】"), std::string::npos) << line;
}

// All 40 goods are refused on every request, so none move, and the back office answers every page
// with the same 15. The list is read once for the total and then for pages 3, 2 and 1. Each of the
// 15 distinct goods gets one request and one line.
TEST_F(OneClickTest, ABackOfficeServingOnePageAlwaysStillEndsAndActsOnceEach) {
  rt::testing::RecordPauses pauses;  // the 0.1 s steps between goods
  shop_.add_many(40, 1);
  for (int id = 1; id <= 40; ++id)  // refused, so the goods stay where they are
    shop_.fault(id,
                {.kind = GoodsFault::Kind::error, .code = 20031, .message = u8"商品状态异常", .times = -1});
  shop_.serve_same_page();
  run("一键下架所有已上架的商品");
  EXPECT_EQ(ops("goods-list").size(), 1u + 3u);
  EXPECT_EQ(platform_.request_count("pdd.goods.sale.status.set"), 15u);
  EXPECT_EQ(lines().size(), 15u);
}

TEST_F(OneClickTest, StopEndsTheJobAfterTheOperationInHandAndItsLine) {
  shop_.add_many(5, 1);
  // The second unlisting is answered only once the stop is in, so the stop
  // comes while it is in hand however slow the machine.
  std::atomic<int> unlistings{0};
  // From the second unlisting on, the platform answers only once the stop flag is set, so the stop
  // always arrives while that request is in hand.
  platform_.on_request([&unlistings](const testsupport::PlatformRequest& r) {
    if (r.method == "pdd.goods.sale.status.set" && ++unlistings >= 2)
      pump_until([] { return OneClickStopFlag.load() == 1; });
  });
  rt::testing::click(w_.button("按钮_一键下架所有已上架的商品"));
  ASSERT_TRUE(pump_until([&] { return platform_.request_count("pdd.goods.sale.status.set") == 2; }));
  rt::testing::click(w_.button("按钮_一键搞定_停止"));
  ASSERT_TRUE(pump_until([&] { return w_.button("按钮_一键上架所有已下架的商品").enabled(); }));
  EXPECT_EQ(platform_.request_count("pdd.goods.sale.status.set"), 2u);
  EXPECT_EQ(ops("sale").size(), 2u);  // the second one completed
  // Goods are taken newest first, so the two finished unlistings are 5 and 4.
  EXPECT_FALSE(shop_.on_sale(4));
  // What the stop let finish changed the shop, so it is told like the rest.
  EXPECT_EQ(lines(), (std::vector<std::string>{"页数：1 商品个数：1/5 商品ID：5 【成功】",
                                               "页数：1 商品个数：2/5 商品ID：4 【成功】"}));
}

TEST_F(OneClickTest, StopEndsEndlessResends) {
  shop_.add_many(2, 1);
  // Goods 2 is the newest and comes first, and it is answered "too frequent" for good.
  shop_.fault(2, {.kind = GoodsFault::Kind::too_frequent, .times = -1});
  rt::testing::click(w_.button("按钮_一键下架所有已上架的商品"));
  ASSERT_TRUE(pump_until([&] { return platform_.request_count("pdd.goods.sale.status.set") >= 2; }));
  rt::testing::click(w_.button("按钮_一键搞定_停止"));
  ASSERT_TRUE(pump_until([&] { return w_.button("按钮_一键上架所有已下架的商品").enabled(); }));
  // The job never reached goods 1, and the stopped resends log nothing.
  EXPECT_TRUE(shop_.on_sale(1));
  EXPECT_TRUE(lines().empty());
}

TEST_F(OneClickTest, WithoutABackOfficeSessionNothingIsReadAndTheLoginOpens) {
  // The back office now expects another session, so the shop's cookie no longer opens it.
  office_.set_session_cookie("PASS_ID=someone-else");
  run("一键删除所有编辑中的商品");
  ASSERT_TRUE(pump_until([&] { return !login_modes_.empty(); }));
  // The job asks for login mode 3 and shows one dialog owned by the one-click window before it
  // reads anything.
  EXPECT_EQ(login_modes_, std::vector<int>{3});
  const auto dialogs = rt::testing::shown_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "此操作需要重新授权，请先为此店铺授权");
  EXPECT_EQ(dialogs[0].owner, "one_click_window");
  EXPECT_TRUE(shop_.operations().empty());
}

// Draft lists are read at offset 0 for the total, then from the last page's offset down to 0. Both
// 20 and 30 drafts start at offset 15. With none, only the total read happens. With 20, page 2
// holds 5 drafts.
TEST_F(OneClickTest, DraftJobsWalkTheirPagesFromTheLast) {
  rt::testing::RecordPauses pauses;  // the 0.1 s steps between goods
  struct Case {
    int commits;
    std::vector<std::string> reads;
    std::size_t lines;
  } cases[] = {
      {20, {"commit-list 0 0", "commit-list 0 15", "commit-list 0 0"}, 20},
      {30, {"commit-list 0 0", "commit-list 0 15", "commit-list 0 0"}, 30},
      {0, {"commit-list 0 0"}, 0},
  };
  std::int64_t next = 80000001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commits);
    // The shop and window are reused across cases, so operations and the log are cleared, and the
    // ids carry on from next.
    shop_.clear_operations();
    w_.edit_box("编辑框_显示").set_text("");
    for (int i = 0; i < c.commits; ++i) shop_.add_commit({.id = next++, .check_status = 0});
    run("一键删除所有编辑中的商品");
    EXPECT_EQ(ops("commit-list"), c.reads);
    EXPECT_EQ(lines().size(), c.lines);
    if (c.commits == 20) {
      EXPECT_TRUE(lines().front().starts_with("页数：2 商品个数：1/5 ")) << lines().front();
      EXPECT_TRUE(lines().back().starts_with("页数：1 商品个数：15/15 ")) << lines().back();
    }
    EXPECT_TRUE(shop_.commits().empty());
  }
}

TEST_F(OneClickTest, DraftIdsThatAreNoNumberAreSkippedAndSubmitUsesHeaderSetB) {
  // A listed id of "../1" is not a number, so it is logged as skipped and must never reach a
  // request path.
  shop_.add_commit({.id = 1, .check_status = 0, .listed_id = "../1"});
  shop_.add_commit({.id = 2, .check_status = 0});
  run("一键提交审核所有编辑中的商品");
  EXPECT_EQ(lines(), (std::vector<std::string>{"页数：1 商品个数：1/2 商品ID：../1 【ID无效，已跳过】",
                                               "页数：1 商品个数：2/2 商品ID：2 【成功】"}));
  EXPECT_EQ(ops("commit-submit"), std::vector<std::string>{"commit-submit 2"});
  for (const auto& r : office_.requests()) {
    EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
    if (r.path != "/glide/v2/mms/edit/commit/submit") continue;
    EXPECT_EQ(r.body, R"({"goods_commit_id":"2"})");
    // Submitting uses http origins and an older browser version, unlike the https set that
    // deletion sends.
    EXPECT_EQ(r.header("Origin"), "http://mms.pinduoduo.com");
    EXPECT_EQ(r.header("Referer"), "http://mms.pinduoduo.com/Pdd.html");
    EXPECT_NE(r.header("User-Agent").find("Chrome/50.0.2661.102"), std::string::npos);
  }
  shop_.add_commit({.id = 3, .check_status = 3});
  // Rejected drafts (check_status 3) are deleted through a path that carries the draft id.
  run("一键删除所有已驳回的商品");
  EXPECT_EQ(ops("commit-delete"), std::vector<std::string>{"commit-delete 3"});
  EXPECT_EQ(office_.count("/glide/v2/mms/edit/commit/3/delete"), 1u);
}

TEST_F(OneClickTest, ClosingMidJobWaitsForTheOperationInHand) {
  shop_.add_many(4, 1);
  // Answered only once the closing window has asked the job to stop.
  platform_.on_request([](const testsupport::PlatformRequest& r) {
    // Each unlisting is answered only after closing the window has set the stop flag.
    if (r.method == "pdd.goods.sale.status.set") pump_until([] { return OneClickStopFlag.load() == 1; });
  });
  rt::testing::click(w_.button("按钮_一键下架所有已上架的商品"));
  ASSERT_TRUE(pump_until([&] { return platform_.request_count("pdd.goods.sale.status.set") == 1; }));
  w_.close();
  // Closing returns only once the job has ended, with the window unloaded.
  EXPECT_FALSE(w_.loaded());
  rt::wait_pumping(800000);
  // Only the operation in hand was carried out; no further goods were started after the close.
  EXPECT_EQ(ops("sale").size(), 1u);
  EXPECT_EQ(platform_.request_count("pdd.goods.sale.status.set"), 1u);
}

}  // namespace
