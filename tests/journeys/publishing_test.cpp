// Publishing the day's three products: 一键搬家 moves them and publishes
// them; the platform receives one signed goods request for each, with the
// seller's values; the rows and records say so; publishing again, after a
// stop, or after saving a held product never makes the goods twice.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "platform/router_api.h"
#include "runtime/files.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "store/data_transfer.h"
#include "store/list_commands.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/support/killed_publish_run.h"
#include "tests/support/program_log_scope.h"

namespace journey {
namespace {

// How long Larkspan waits for the answer to a goods request the platform
// holds back. The check that no goods go twice reads the mark of that request
// when it reaches the platform; on a busy machine under the checkers it has
// reached it only after a one-second wait ran out and the hold replaced the
// mark, hiding the request from the check.
constexpr int kHeldAnswerLimitSeconds = 3 * testsupport::kCheckerSlowdown;

class Publishing : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    sites = std::make_unique<SourceSites>(picture_bytes());
    authorise_shop();
    choose_category_and_template();
  }
  void TearDown() override {
    lark::set_router_receive_limit_seconds(0);  // also after a failed step
    Journey::TearDown();
    sites.reset();
  }
  // 一键搬家 of the three items and the publish run it starts.
  rt::Window move_and_publish() {
    rt::Window window = move_three_items();
    EXPECT_EQ(list.row_count(), 3);
    keys.clear();
    for (int row = 0; row < list.row_count(); ++row) keys.push_back(key(row));
    return window;
  }

  // Every product published once: one goods request per product over every
  // run so far, a success in its record, distinct goods ids. The rows of the
  // last run show the result, or "已经发布过了" for a product it skipped
  // because an earlier run had published it.
  void expect_each_published_once(const rt::Window& window, const std::set<int>& published_before) {
    std::map<std::string, int> sent;
    for (const PlatformRequest& r : goods_requests()) ++sent[r.param("goods_name")];
    std::set<std::string> goods_ids;
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const TextArray f = record(keys[static_cast<std::size_t>(row)]);
      ASSERT_EQ(f.size(), 59u);
      EXPECT_EQ(sent[lark::gbk_to_utf8(f[3])], 1) << f[3];
      EXPECT_EQ(f[1], "1");
      EXPECT_TRUE(f[2].starts_with("发布成功")) << f[2];
      EXPECT_FALSE(f[55].empty());
      EXPECT_EQ(lark::goods_id_of_result(f[2]), f[55]);
      EXPECT_NE(f[2].find(std::string("店铺ID：") + kShopId), std::string::npos) << f[2];
      goods_ids.insert(f[55]);
      const std::string shown = published_before.contains(row) ? "已经发布过了" : f[2];
      EXPECT_EQ(list.cell(row, lark::kColumnStatus), shown);
      EXPECT_EQ(window.list_view(lark::kPublishList).cell(row, 2), shown);
    }
    EXPECT_EQ(goods_ids.size(), 3u);
    EXPECT_EQ(goods_requests().size(), 3u) << window.edit_box(lark::kPublishLog).text();
  }
  // 一键搬家 and its run, whose first goods the platform makes but answers
  // only after Larkspan has stopped waiting: the goods may exist, so that
  // product is held. Its record.
  TextArray move_and_publish_first_held() {
    lark::set_router_receive_limit_seconds(kHeldAnswerLimitSeconds);
    for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
      platform.script(method, {PlatformAnswer::held_back()});
    const rt::Window window = move_and_publish();
    platform.release_answers();
    lark::set_router_receive_limit_seconds(0);
    EXPECT_EQ(goods_requests().size(), 3u) << window.edit_box(lark::kPublishLog).text();
    const TextArray held = record(keys[0]);
    EXPECT_EQ(held[1], "4");
    return held;
  }
  // The fault lets the product of row 0 go out once more, the goods id it
  // kept asked about and the seller's 是 given: the goods check catches the
  // fourth goods request.
  void expect_the_check_catches_row_0_sent_again() {
    rt::testing::click_row(list, 0);
    const std::size_t told = warnings().size();
    rt::testing::push_answer(rt::Answer::Yes);
    publish_selected();
    ASSERT_EQ(warnings().size(), told + 1);
    ASSERT_EQ(goods_requests().size(), 4u);
    expect_the_check_catches_goods_sent_again(1);
  }
  // What went out again, `goods` goods, is the check's to catch, not the
  // journey's to answer for.
  void expect_the_check_catches_goods_sent_again(int goods) {
    ::testing::TestPartResultArray caught;
    {
      const ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &caught);
      expect_no_goods_sent_twice();
    }
    EXPECT_EQ(caught.size(), goods);
    for (int i = 0; i < caught.size(); ++i)
      EXPECT_NE(std::string(caught.GetTestPartResult(i).message()).find("goods sent more than once"),
                std::string::npos)
          << caught.GetTestPartResult(i).message();
    platform.clear_requests();
    std::lock_guard lock(ledger_lock);
    ledger.clear();
  }
  std::set<int> published_rows() const {
    std::set<int> rows;
    for (int row = 0; row < 3; ++row)
      if (record(keys[static_cast<std::size_t>(row)])[1] == "1") rows.insert(row);
    return rows;
  }

  // 一键搬家 with its publish run stopped when `stop_at` arrives at the
  // platform (as 停止发布 does).
  rt::Window move_and_publish_stopped_at(const std::function<bool(const PlatformRequest&)>& stop_at) {
    std::atomic<bool> stopped{false};
    platform.on_request([&](const PlatformRequest& r) {
      if (!stopped && stop_at(r)) {
        stopped = true;
        lark::PublishStopFlag = 1;
      }
    });
    rt::Window run = move_and_publish();
    platform.on_request({});
    EXPECT_TRUE(stopped.load());
    EXPECT_NE(run.edit_box(lark::kPublishLog).text().find("已停止发布"), std::string::npos)
        << run.edit_box(lark::kPublishLog).text();
    return run;
  }
  // The stopped run, then 发布商品 on all three again.
  void stop_then_publish_again(const std::function<bool(const PlatformRequest&)>& stop_at) {
    move_and_publish_stopped_at(stop_at);
    const std::set<int> before = published_rows();
    EXPECT_LT(before.size(), 3u);
    list.select_all(true);
    expect_each_published_once(publish_selected(), before);
  }

  std::unique_ptr<SourceSites> sites;
  std::vector<std::string> keys;
};

TEST_F(Publishing, EachProductIsPublishedOnceWithTheSellersValues) {
  const rt::Window window = move_and_publish();
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 3u) << window.edit_box(lark::kPublishLog).text();
  for (std::size_t i = 0; i < goods.size(); ++i) {
    SCOPED_TRACE(i);
    const PlatformRequest& r = goods[i];
    const TextArray f = record(keys[i]);
    EXPECT_TRUE(r.accepted()) << r.verdict;
    EXPECT_TRUE(r.signature_ok);
    EXPECT_EQ(r.param("goods_name"), lark::gbk_to_utf8(f[3]));
    EXPECT_EQ(r.param("goods_desc"), lark::gbk_to_utf8(kDescription));
    EXPECT_EQ(r.param("out_goods_id"), "E1");
    EXPECT_EQ(r.param("cat_id"), "50010850");
    EXPECT_EQ(r.param("cost_template_id"), "11");
  }
  expect_each_published_once(window, {});

  // 发布商品 again on the same three: nothing goes to the platform.
  list.select_all(true);
  expect_each_published_once(publish_selected(), {0, 1, 2});
}

TEST_F(Publishing, AStopBetweenProductsThenARestartPublishesEachOnce) {
  stop_then_publish_again([](const PlatformRequest& r) { return r.method == "pdd.goods.relation.set"; });
}

TEST_F(Publishing, AStopWhileTheGoodsRequestWaitsForALateAnswerPublishesEachOnce) {
  // The first goods request is answered late, after the seller stopped the run.
  for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
    platform.script(method, {PlatformAnswer::slow(1500ms)});
  stop_then_publish_again(is_goods_request);
}

// The platform makes the first goods but answers only after Larkspan has
// stopped waiting (past the receive limit), while the seller presses stop: the
// goods may exist, so the product is held and the next run leaves it alone.
TEST_F(Publishing, AStopWhileTheAnswerIsPastTheReceiveLimitHoldsTheProduct) {
  lark::set_router_receive_limit_seconds(kHeldAnswerLimitSeconds);
  for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
    platform.script(method, {PlatformAnswer::held_back()});
  const rt::Window run = move_and_publish_stopped_at(is_goods_request);
  platform.release_answers();
  lark::set_router_receive_limit_seconds(0);
  ASSERT_EQ(goods_requests().size(), 1u) << run.edit_box(lark::kPublishLog).text();
  const TextArray held = record(keys[0]);
  EXPECT_EQ(held[1], "4");
  EXPECT_EQ(held[2], "平台无应答（等待应答超时），商品可能已创建，请到店铺后台核对后再发布");
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), held[2]);

  list.select_all(true);
  const rt::Window again = publish_selected();
  EXPECT_EQ(goods_requests().size(), 3u) << again.edit_box(lark::kPublishLog).text();
  EXPECT_EQ(again.list_view(lark::kPublishList).cell(0, 2), lark::kHeldProductResult);
  EXPECT_EQ(record(keys[0]), held);
}

// Two Larkspan programs on one folder publish the same products at once (a
// second copy started by mistake, or a colleague's on a shared folder): the
// platform receives exactly one goods request per product, and each record
// holds the goods that request made.
TEST_F(Publishing, TwoProgramsPublishingTheSameProductsSendEachOnce) {
  for (int round = 0; round < 3; ++round) collect({kTaobaoItem, k1688Item, kPinduoduoItem}, "按钮_采集商品");
  ASSERT_EQ(list.row_count(), 9);
  list.select_all(true);
  const TextArray queue = lark::selected_products();
  ASSERT_EQ(queue.size(), 9u);
  const pid_t other =
      testsupport::start_publish_helper(LARKSPAN_PUBLISH_QUEUE_HELPER, queue, platform, kShopId, "other.txt");
  ASSERT_GT(other, 0);
  const rt::Window window = publish_selected();
  const int status = testsupport::wait_publish_helper(other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(goods_requests().size(), 9u) << window.edit_box(lark::kPublishLog).text();
  const std::map<std::string, std::set<std::string>> sent = goods_request_owners();
  std::set<std::string> goods_ids;
  for (int row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    const auto requests = sent.find(key(row));
    ASSERT_NE(requests, sent.end()) << lark::gbk_to_utf8(key(row));
    EXPECT_EQ(requests->second.size(), 1u);
    const TextArray f = record(key(row));
    EXPECT_EQ(f[1], "1");
    EXPECT_EQ(lark::goods_id_of_result(f[2]), f[55]) << lark::gbk_to_utf8(f[2]);
    goods_ids.insert(f[55]);
  }
  EXPECT_EQ(goods_ids.size(), 9u);
}

// The journeys' own check tells products apart by themselves, not by the
// goods name: a product that some fault lets go out a second time under a
// new title is caught, though no goods name went out twice.
TEST_F(Publishing, TheCheckCatchesARenamedProductSentTwice) {
  move_and_publish();
  ASSERT_EQ(goods_requests().size(), 3u);
  // The fault: the record forgets it was published, and the seller renames it.
  ASSERT_EQ(
      lark::update_product(lark::local_store(), keys[0], {{2, "0"}, {3, "未发布"}, {4, "改过名的连衣裙"}}),
      lark::ProductResult::Done);
  expect_the_check_catches_row_0_sent_again();
}

// The same check tells goods apart as the platform would see them: a copy
// brought back through 导出全部 → 导入数据 is the goods it was copied from, so
// a fault that sends the copy of published goods again is caught, though the
// copy is another product of another file.
TEST_F(Publishing, TheCheckCatchesACopySentTwice) {
  move_and_publish();
  ASSERT_EQ(goods_requests().size(), 3u);
  ASSERT_NO_FATAL_FAILURE(export_all_and_import());
  ASSERT_NE(key(0), keys[0]);
  ASSERT_EQ(record(key(0))[1], "0");  // the copy of published goods comes back unpublished
  expect_the_check_catches_row_0_sent_again();
}

// 导出全部 → 导入数据 of published goods, as when the seller moves to another
// computer, and a newly collected product beside the copies: 发布商品 lists
// each copy as goods the shop may hold already, and the run asks once for all
// three. On 否 only the new product goes out, each copy's row says why it
// did not and its record stays 未发布; on 是 each copy goes out once.
TEST_F(Publishing, ACopyOfGoodsTheShopHasGoesOutOnlyOnTheSellersYes) {
  move_and_publish();
  ASSERT_EQ(goods_requests().size(), 3u);
  ASSERT_NO_FATAL_FAILURE(export_all_and_import());
  collect({kTaobaoItem}, "按钮_采集商品");
  ASSERT_EQ(list.row_count(), 4);
  std::vector<TextArray> copies;
  for (int row = 0; row < 3; ++row) {
    copies.push_back(record(key(row)));
    ASSERT_EQ(copies.back()[1], "0");
    ASSERT_EQ(copies.back()[2], "未发布");
    ASSERT_EQ(copies.back()[55], record(keys[static_cast<std::size_t>(row)])[55]);
  }
  const std::string fresh = key(3);
  ASSERT_TRUE(lark::trim_blanks(record(fresh)[55]).empty());
  const auto id = [&copies](int row) { return copies[static_cast<std::size_t>(row)][55]; };

  list.select_all(true);
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
  rt::Window window = lark::publish_window();
  ASSERT_TRUE(window.loaded());
  rt::ListView published = window.list_view(lark::kPublishList);
  ASSERT_TRUE(testsupport::pump_until([&] { return !published.cell(0, 2).empty(); }));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(published.cell(row, 2),
              "当前店铺可能已有此商品（商品ID：" + id(row) + "），开始发布时将询问是否再次发布")
        << row;
  EXPECT_EQ(published.cell(3, 2), "");

  std::string question = std::string("3个商品带有商品ID，当前店铺（店铺ID：") + kShopId +
                         "）可能已有这些商品，再次发布会在店铺中创建重复的商品：";
  for (int row = 0; row < 3; ++row)
    question += "\r\n" + copies[static_cast<std::size_t>(row)][3] + "（商品ID：" + id(row) + "）";
  question += "\r\n是：仍然作为新商品发布；否：跳过这些商品";

  std::size_t told = warnings().size();
  rt::testing::push_answer(rt::Answer::No);
  rt::testing::click(window.button(lark::kStartPublishButton));
  finish_publishing();
  ASSERT_EQ(warnings().size(), told + 1);
  EXPECT_EQ(warnings().back(), question);
  const std::vector<PlatformRequest> after_no = goods_requests();
  ASSERT_EQ(after_no.size(), 4u) << window.edit_box(lark::kPublishLog).text();
  EXPECT_EQ(after_no.back().param("goods_name"), lark::gbk_to_utf8(record(fresh)[3]));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const std::string skipped =
        "当前店铺可能已有此商品（商品ID：" + id(row) + "），未选择再次发布，本次未发出";
    EXPECT_EQ(published.cell(row, 2), skipped);
    EXPECT_EQ(list.cell(row, lark::kColumnStatus), skipped);
    EXPECT_EQ(record(key(row)), copies[static_cast<std::size_t>(row)]);
  }
  EXPECT_TRUE(record(fresh)[2].starts_with("发布成功")) << record(fresh)[2];

  list.select_all(true);
  told = warnings().size();
  rt::testing::push_answer(rt::Answer::Yes);
  window = publish_selected();
  ASSERT_EQ(warnings().size(), told + 1);
  EXPECT_EQ(warnings().back(), question);
  const std::vector<PlatformRequest> after_yes = goods_requests();
  ASSERT_EQ(after_yes.size(), 7u) << window.edit_box(lark::kPublishLog).text();
  std::map<std::string, int> sent;
  for (std::size_t i = 4; i < after_yes.size(); ++i) ++sent[after_yes[i].param("goods_name")];
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const TextArray f = record(key(row));
    EXPECT_EQ(sent[lark::gbk_to_utf8(f[3])], 1);
    EXPECT_EQ(f[1], "1");
    EXPECT_TRUE(f[2].starts_with("发布成功")) << f[2];
  }
  EXPECT_EQ(window.list_view(lark::kPublishList).cell(3, 2), "已经发布过了");
  // The seller's 是 sent the goods of the moved products again, as asked.
  expect_the_check_catches_goods_sent_again(3);
}

// The same holds when the seller saved the copy since it came back: a 保存
// gives the product a new saved time, and the goods stay the same goods.
TEST_F(Publishing, TheCheckCatchesACopySentTwiceAfterTheSellerSavedIt) {
  move_and_publish();
  ASSERT_EQ(goods_requests().size(), 3u);
  ASSERT_NO_FATAL_FAILURE(export_all_and_import());
  ASSERT_NE(key(0), keys[0]);
  ASSERT_EQ(record(key(0))[1], "0");
  pick(0);
  rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "88");
  click("按钮_保存商品");
  ASSERT_EQ(record(key(0))[23], "88.00");
  ASSERT_NE(record(key(0))[53], record(keys[0])[53]);
  expect_the_check_catches_row_0_sent_again();
}

// A held product is deleted (删除选中), then everything is exported and the
// file imported, as when the seller moves to another computer: the copy of
// the deleted product is still held, and 发布商品 leaves it alone.
TEST_F(Publishing, AHeldProductStaysHeldThroughDeletionExportAndImport) {
  const testsupport::ProgramLogScope log_scope("larkspan");
  const TextArray held = move_and_publish_first_held();

  rt::testing::click_row(list, 0);
  menu("删除选中");
  lark::wait_store_jobs(10000);
  rt::process_events();
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), "已删除");
  EXPECT_EQ(record(keys[0])[1], "3");
  // The log the seller opens says what the deletion did.
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  EXPECT_NE(log.find("：删除商品（用时 "), std::string::npos) << log;
  EXPECT_NE(log.find("：商品 1 个：已删除 1，失败 0"), std::string::npos) << log;

  ASSERT_NO_FATAL_FAILURE(export_all_and_import());
  ASSERT_EQ(list.row_count(), 3);
  const TextArray copy = record(key(0));
  EXPECT_EQ(copy[1], "4");
  EXPECT_EQ(copy[2], held[2]);
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), held[2]);

  rt::testing::click_row(list, 0);
  const rt::Window again = publish_selected();
  EXPECT_EQ(goods_requests().size(), 3u) << again.edit_box(lark::kPublishLog).text();
  EXPECT_EQ(again.list_view(lark::kPublishList).cell(0, 2), lark::kHeldProductResult);
  EXPECT_EQ(record(key(0)), copy);
}

// The data folder comes from a computer that stopped while a goods request
// was out (or the computer was renamed since): the mark names a program that
// no one here can look at. Every run leaves the product held and says so
// truly; 核对后重新发布 asks the seller, naming the computer and the moment
// the request left, and keeps the hold on 否. On 是 the product goes out,
// once.
TEST_F(Publishing, AHoldFromAnotherComputerEndsOnTheSellersWord) {
  collect({kTaobaoItem, k1688Item, kPinduoduoItem}, "按钮_采集商品");
  ASSERT_EQ(list.row_count(), 3);
  keys.clear();
  for (int row = 0; row < list.row_count(); ++row) keys.push_back(key(row));
  const std::string mark = lark::goods_request_mark("old-pc/4242/987654/1", "2026-12-01 09:30:00");
  ASSERT_EQ(lark::update_product(lark::local_store(), keys[0], {{2, "4"}, {3, mark}}),
            lark::ProductResult::Done);

  list.select_all(true);
  rt::Window window = publish_selected();
  EXPECT_EQ(goods_requests().size(), 2u) << window.edit_box(lark::kPublishLog).text();
  rt::ListView published = window.list_view(lark::kPublishList);
  EXPECT_EQ(
      published.cell(0, 2),
      "这个商品的发布请求由另一台电脑“old-pc”上的程序于 2026-12-01 09:30:00 发出，本程序无法得知平台是否已"
      "创建商品，请到店铺后台核对；未创建时右键选择“核对后重新发布”");
  EXPECT_EQ(record(keys[0])[2], mark);

  const std::string asked =
      "这个商品的发布请求由另一台电脑“old-pc”上的程序于 2026-12-01 09:30:00 发出，本程序无法得知平台是否已"
      "创建商品。\r\n请先到店铺后台核对：商品未创建时选“是”重新发布；已创建时选“否”，商品保持暂缓。";
  for (const rt::Answer seller : {rt::Answer::No, rt::Answer::Yes}) {
    rt::testing::click_row(published, 0);
    rt::testing::right_click(published);
    rt::testing::push_answer(seller);
    const std::size_t told = warnings().size();
    rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
    ASSERT_EQ(warnings().size(), told + 1);
    EXPECT_EQ(warnings().back(), asked);
    EXPECT_EQ(record(keys[0])[1], seller == rt::Answer::Yes ? "0" : "4");
  }
  EXPECT_EQ(published.cell(0, 2), "未发布");
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), "未发布");

  rt::testing::click_row(list, 0);
  window = publish_selected();
  EXPECT_EQ(goods_requests().size(), 3u) << window.edit_box(lark::kPublishLog).text();
  EXPECT_TRUE(record(keys[0])[2].starts_with("发布成功")) << record(keys[0])[2];
}

// A held product is corrected in the editor and saved, with 保存 and with
// 保存发布: it stays held, the editor and the list say so, and nothing of it
// goes to the platform again.
TEST_F(Publishing, AnAnswerPastTheReceiveLimitHoldsTheProductBack) {
  const TextArray held = move_and_publish_first_held();
  EXPECT_TRUE(held[2].ends_with(lark::kCheckShopMark)) << held[2];
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), held[2]);

  const std::string title = held[3];
  for (const char* button : {"按钮_保存商品", "按钮_保存并发布商品"}) {
    SCOPED_TRACE(button);
    pick(0);
    EXPECT_EQ(main.label(lark::kHoldLabel).text(), lark::kHeldOnShowText);
    rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "88");
    list.select_all(true);
    const std::size_t told = warnings().size();
    click(button);
    ASSERT_EQ(warnings().size(), told + 1);
    EXPECT_EQ(warnings().back(), lark::kHeldSavedMessage);
    EXPECT_EQ(record(keys[0])[23], "88.00");
    EXPECT_EQ(record(keys[0])[1], "4");
    EXPECT_EQ(record(keys[0])[2], held[2]);
    EXPECT_EQ(list.cell(0, lark::kColumnStatus), held[2]);

    rt::Window again;
    if (std::string_view(button) == "按钮_保存商品") {
      list.select_all(true);
      again = publish_selected();
    } else {  // 保存发布 opened the publish window with the selected products
      again = lark::publish_window();
      ASSERT_TRUE(again.loaded());
      rt::testing::click(again.button(lark::kStartPublishButton));
      finish_publishing();
    }
    EXPECT_EQ(goods_requests().size(), 3u) << again.edit_box(lark::kPublishLog).text();
    EXPECT_EQ(again.list_view(lark::kPublishList).cell(0, 2), lark::kHeldProductResult);
    EXPECT_EQ(record(keys[0])[2], held[2]);
    for (int row = 1; row < 3; ++row) {
      EXPECT_EQ(again.list_view(lark::kPublishList).cell(row, 2), "已经发布过了") << row;
      EXPECT_EQ(record(keys[static_cast<std::size_t>(row)])[1], "1") << row;
    }
  }
  EXPECT_EQ(record(keys[0])[3], title);
}

}  // namespace
}  // namespace journey
