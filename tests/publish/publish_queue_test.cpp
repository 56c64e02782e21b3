// Long publish runs against the loopback open platform: a queue of 1,000
// products stopped after a chosen goods request, stopped inside a resend
// loop, and killed outright in a separate process; and the send mode chosen
// by the window's auto-submit box.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/codings.h"
#include "foundation/service_settings.h"
#include "platform/open_platform_settings.h"
#include "platform/router_api.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_result_text.h"
#include "publish/publish_settings.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/program_log.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "store/app_flags.h"
#include "store/batch_edit.h"
#include "store/main_list.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/publish/publish_window_fixture.h"
#include "tests/support/http_environment.h"
#include "tests/support/killed_publish_run.h"
#include "tests/support/lock_holder.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using publishtest::StoredProduct;
using testsupport::PlatformAnswer;
using testsupport::PlatformRequest;

constexpr int kProducts = 1000;

bool is_goods_request(const PlatformRequest& r) {
  return r.method == "pdd.goods.add" || r.method == "pdd.goods.edit.goods.commit";
}

std::string setting(std::string_view key) { return rt::ini_read(lark::config_path(), "设置", key); }

// Status, result and goods id of a product as one whole: a success carries
// its goods id in both places; anything else is the untouched product.
enum class Held { Result, Untouched, Broken };
Held held(const lark::TextArray& f) {
  if (f.size() != 59) return Held::Broken;
  if (f[1] == "0" && f[2] == "未发布" && f[55].empty()) return Held::Untouched;
  if (f[1] == "1" && f[2].starts_with("发布成功") && !f[55].empty() &&
      lark::goods_id_of_result(f[2]) == f[55])
    return Held::Result;
  return Held::Broken;
}

class PublishQueueRun : public publishtest::PublishWindowFixture {
 protected:
  void SetUp() override {
    platform_.start();
    lark::CurrentShop shop = lark::current_shop();
    shop.shop_id = "45";
    lark::set_current_shop(shop);
    PublishWindowFixture::SetUp();
  }

  // `n` publishable products in one file, with their main-list rows.
  std::vector<StoredProduct> products(int n) {
    const std::string picture = publishtest::write_picture(testsupport::home_path("pic.jpg"));
    std::vector<lark::TextArray> all;
    for (int i = 0; i < n; ++i)
      all.push_back(publishtest::publishable_fields("连衣裙" + std::to_string(i), {picture}));
    const std::vector<StoredProduct> stored =
        publishtest::store_products_at_once(testsupport::home_path("goods/20240101_商品数据.dat"), all);
    std::vector<lark::TextArray> rows;
    for (std::size_t i = 0; i < stored.size(); ++i)
      rows.push_back(lark::list_row_cells(all[i], "未发布", stored[i].key));
    lark::append_list_rows(main_list_, rows);
    return stored;
  }
  // How the platform answers the n-th goods request of the test (from 1),
  // whichever of the two methods the settings choose.
  void answer_goods(std::function<PlatformAnswer(int n)> choose) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
      platform_.on_method_answer(method,
                                 [counter, choose](const PlatformRequest&) { return choose(++*counter); });
  }
  // One product whose goods request outlived the receive limit, published in
  // `window`: held (status 4) until the seller has looked in the shop.
  StoredProduct held_by_a_late_answer(rt::Window& window) {
    lark::set_router_receive_limit_seconds(1);
    answer_goods([](int) { return PlatformAnswer::slow(std::chrono::seconds(10)); });
    const std::vector<StoredProduct> all = products(1);
    window = start(items(all));
    finish();
    lark::set_router_receive_limit_seconds(0);
    return all[0];
  }
  std::size_t goods_requests() const {
    return platform_.request_count("pdd.goods.add") + platform_.request_count("pdd.goods.edit.goods.commit");
  }
  static std::string list_status(const rt::Window& window) {
    return window.list_view(lark::kPublishList).cell(0, 2);
  }
  static std::string last_log_line(const rt::Window& window) {
    const lark::TextArray lines = lark::split_text(window.edit_box(lark::kPublishLog).text(), "\r\n");
    return lines.empty() ? "" : lines.back().substr(lines.back().find(']') + 1);
  }

  testsupport::FakeOpenPlatform platform_;
};

TEST_F(PublishQueueRun, AutoSubmitBoxChoosesHowTheNextProductIsSent) {
  struct Case {
    bool tick;
    const char* method;
    const char* result_start;
  } cases[] = {{true, "pdd.goods.add", "发布成功，已提交审核"},
               {false, "pdd.goods.edit.goods.commit", "发布成功，已保存到编辑中"}};
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(2);
  rt::Window window = lark::show_publish_window({});
  for (std::size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.method);
    rt::CheckBox box = window.check_box("选择框_发布设置_发布后自动上架");
    if (box.checked() != c.tick) rt::testing::click(box);
    EXPECT_EQ(setting("发布设置_发布后自动上架"), c.tick ? "1" : "0");
    platform_.clear_requests();
    start({all[i].item});
    finish();
    const auto sent = platform_.requests(c.method);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        platform_.request_count("pdd.goods.add") + platform_.request_count("pdd.goods.edit.goods.commit"),
        1u);
    const lark::TextArray f = fields(all[i].key);
    EXPECT_EQ(f[1], "1");
    EXPECT_TRUE(f[2].starts_with(c.result_start)) << f[2];
    EXPECT_EQ(held(f), Held::Result);
  }
}

// The run's end line in the program log says what it did, with the first
// cause of a failure: a maintainer reads the run from the log alone.
TEST_F(PublishQueueRun, TheRunsEndLineInTheLogSaysWhatItDid) {
  rt::testing::RecordPauses no_waits;
  const testsupport::ProgramLogScope log_scope("larkspan");
  answer_goods(
      [](int n) { return n == 1 ? PlatformAnswer::own() : PlatformAnswer::error(10000, u8"标题违规"); });
  const std::vector<StoredProduct> all = products(3);
  start(items(all));
  finish();
  std::string cause = fields(all[1].key)[2];
  if (cause.empty()) cause = "?";
  const std::string end = "：已发布 1，暂缓 0，失败 2（首个原因：" + cause + "）\n";
  std::string log;
  EXPECT_TRUE(testsupport::pump_until([&] {
    log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
    return log.find(end) != std::string::npos;
  })) << end
      << "stored: " << fields(all[0].key)[2] << " | " << cause << " | " << fields(all[2].key)[2] << "\n"
      << log;
  EXPECT_NE(log.find(" 完成：发布商品（用时 "), std::string::npos) << log;
}

// A run the seller stopped is told as stopped, not as finished: the
// products after the stop were never sent.
TEST_F(PublishQueueRun, AStoppedRunsEndLineSaysItStopped) {
  rt::testing::RecordPauses no_waits;
  const testsupport::ProgramLogScope log_scope("larkspan");
  answer_goods([](int) { return PlatformAnswer::own(); });
  platform_.on_request([](const PlatformRequest& r) {
    if (is_goods_request(r)) lark::PublishStopFlag = 1;
  });
  start(items(products(3)));
  finish();
  std::string log;
  EXPECT_TRUE(testsupport::pump_until([&] {
    log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
    return log.find("：发布商品（用时 ") != std::string::npos;
  })) << log;
  EXPECT_NE(log.find(" 中途停止：发布商品（用时 "), std::string::npos) << log;
}

// Stopped once the k-th goods request of 1,000 has been answered (the
// source relation that follows it is on its way): nothing more is sent, the
// products up to k hold their results and the rest are as they were.
TEST_F(PublishQueueRun, StopAfterAGoodsRequestLeavesTheRestUntouched) {
  constexpr int k = 3;
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(kProducts);
  std::atomic<int> goods{0}, relations{0}, after_stop{0};
  platform_.on_request([&](const PlatformRequest& r) {
    if (lark::PublishStopFlag.load() == 1) ++after_stop;
    if (is_goods_request(r)) ++goods;
    if (r.method == "pdd.goods.relation.set" && ++relations == k) lark::PublishStopFlag = 1;
  });
  const rt::Window window = start(items(all));
  finish();
  EXPECT_EQ(goods.load(), k);
  EXPECT_LE(after_stop.load(), 1);
  EXPECT_EQ(last_log_line(window), "已停止发布");
  EXPECT_EQ(lark::PublishStopFlag.load(), 0);
  EXPECT_TRUE(window.button(lark::kStartPublishButton).enabled());
  for (int i = 0; i < kProducts; ++i) {
    const lark::TextArray f = fields(all[static_cast<std::size_t>(i)].key);
    const Held h = held(f);
    if (i < k) {
      EXPECT_EQ(h, Held::Result) << i << ": " << (f.size() > 2 ? f[2] : "");
    } else {
      ASSERT_EQ(h, Held::Untouched) << i << ": " << f[2];
    }
  }
  // The lists say what the records say.
  const rt::ListView list = window.list_view(lark::kPublishList);
  EXPECT_EQ(list.row_count(), kProducts);
  EXPECT_EQ(list.cell(0, 2), fields(all[0].key)[2]);
  EXPECT_EQ(main_list_.cell(0, lark::kColumnStatus), fields(all[0].key)[2]);
  EXPECT_EQ(list.cell(k, 2), "");
}

// The platform answers "调用过于频繁" without end: a stop ends the resends
// and the run, and the product is left as it was.
TEST_F(PublishQueueRun, StopDuringTooFrequentResendsEndsTheRun) {
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(kProducts);
  platform_.set_fallback("pdd.goods.edit.goods.commit", PlatformAnswer::too_frequent());
  std::atomic<int> goods{0};
  platform_.on_request([&goods](const PlatformRequest& r) {
    if (is_goods_request(r) && ++goods == 5) lark::PublishStopFlag = 1;
  });
  const rt::Window window = start(items(all));
  finish();
  EXPECT_LE(goods.load(), 6);
  EXPECT_EQ(last_log_line(window), "已停止发布");
  EXPECT_EQ(lark::PublishStopFlag.load(), 0);
  EXPECT_EQ(held(fields(all[0].key)), Held::Untouched);
  EXPECT_EQ(held(fields(all[1].key)), Held::Untouched);
}

constexpr const char* kNoAnswer = "平台无应答（网络错误或超时），商品可能已创建，请到店铺后台核对后再发布";
// The same when the request failed for a cause the seller can act on.
constexpr const char* kTimedOut = "平台无应答（等待应答超时），商品可能已创建，请到店铺后台核对后再发布";

// The goods are made but their answer comes after the receive limit: the
// product is held, later runs leave it alone, and it goes out again only when
// the seller, having looked in the shop, says so.
TEST_F(PublishQueueRun, GoodsAnsweredTooLateAreNotSentAgainUntilTheSellerSaysSo) {
  rt::testing::RecordPauses no_waits;
  lark::set_router_receive_limit_seconds(1);
  struct Restore {
    ~Restore() { lark::set_router_receive_limit_seconds(0); }
  } restore;
  answer_goods(
      [](int n) { return n == 1 ? PlatformAnswer::slow(std::chrono::seconds(10)) : PlatformAnswer::own(); });
  const std::vector<StoredProduct> all = products(1);
  const std::string& key = all[0].key;

  rt::Window window = start(items(all));
  finish();
  ASSERT_EQ(goods_requests(), 1u);
  lark::TextArray f = fields(key);
  EXPECT_EQ(f[1], "4");
  EXPECT_EQ(f[2], kTimedOut);
  EXPECT_EQ(list_status(window), kTimedOut);
  EXPECT_EQ(main_list_.cell(0, lark::kColumnStatus), kTimedOut);

  // Run again: nothing sent, the record kept, the seller told what to do.
  window = start(items(all));
  finish();
  EXPECT_EQ(goods_requests(), 1u);
  EXPECT_EQ(fields(key), f);
  EXPECT_EQ(list_status(window), lark::kHeldProductResult);
  EXPECT_EQ(last_log_line(window), "已发布结束，发布结果请看列表中的发布状态！");

  // The seller has looked: the popup entry lets it go out again.
  rt::ListView list = window.list_view(lark::kPublishList);
  rt::testing::click_row(list, 0);
  rt::testing::right_click(list);
  rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
  f = fields(key);
  EXPECT_EQ(f[1], "0");
  EXPECT_EQ(f[2], "未发布");
  EXPECT_EQ(list_status(window), "未发布");
  EXPECT_EQ(main_list_.cell(0, lark::kColumnStatus), "未发布");
  // Nothing held is left to release: the seller is told so.
  rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
  ASSERT_FALSE(rt::testing::shown_dialogs().empty());
  EXPECT_EQ(rt::testing::shown_dialogs().back().text, "选中的商品没有等待核对的发布结果");

  window = start(items(all));
  finish();
  EXPECT_EQ(goods_requests(), 2u);
  EXPECT_EQ(held(fields(key)), Held::Result);
}

// 核对后重新发布 whose write fails leaves the product held and says so: it
// must not tell the seller that nothing chosen was waiting to be checked.
TEST_F(PublishQueueRun, AReleaseWhoseWriteFailsIsNotToldAsNothingHeld) {
  rt::testing::RecordPauses no_waits;
  struct Restore {
    ~Restore() { rt::testing::set_record_write_fault({}); }
  } restore;
  rt::Window window;
  const std::vector<StoredProduct> all = {held_by_a_late_answer(window)};
  ASSERT_EQ(fields(all[0].key)[1], "4");

  rt::testing::set_record_write_fault([](std::string_view) { return true; });
  rt::ListView list = window.list_view(lark::kPublishList);
  rt::testing::click_row(list, 0);
  rt::testing::right_click(list);
  const std::size_t dialogs = rt::testing::shown_dialogs().size();
  rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
  rt::testing::set_record_write_fault({});
  EXPECT_EQ(fields(all[0].key)[1], "4");
  ASSERT_GT(rt::testing::shown_dialogs().size(), dialogs);
  EXPECT_NE(rt::testing::shown_dialogs().back().text, "选中的商品没有等待核对的发布结果");
}

// A product listed on two rows of the publish list is one hold: chosen on
// both and released, it is written once and both rows show it released,
// with nothing told, as for a product on one row.
TEST_F(PublishQueueRun, AProductOnTwoRowsIsReleasedOnceAndBothRowsShowIt) {
  rt::testing::RecordPauses no_waits;
  rt::Window window;
  const std::vector<StoredProduct> all = {held_by_a_late_answer(window)};
  ASSERT_EQ(fields(all[0].key)[1], "4");

  window = start(items({all[0], all[0]}));
  finish();
  rt::ListView list = window.list_view(lark::kPublishList);
  ASSERT_EQ(list.row_count(), 2);
  for (int row : {0, 1}) {
    ASSERT_EQ(list.cell(row, 2), lark::kHeldProductResult) << row;
    list.set_selected(row, true);
  }
  const std::size_t dialogs = rt::testing::shown_dialogs().size();
  rt::testing::right_click(list);
  rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
  EXPECT_EQ(fields(all[0].key)[2], "未发布");
  EXPECT_EQ(list.cell(0, 2), "未发布");
  EXPECT_EQ(list.cell(1, 2), "未发布");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), dialogs);
}

// The seller reads 核对后重新发布's question while the publish list is
// filled afresh (a one-click move ending meanwhile): the answer shows on the
// rows that hold the product then, never on the row that took its place.
TEST_F(PublishQueueRun, AnAnswerGivenWhileTheListIsFilledAfreshShowsOnTheProductsRow) {
  const std::vector<StoredProduct> all = products(2);
  const std::string parent = lark::program_identity(::getppid());
  ASSERT_FALSE(parent.empty());
  const std::string elsewhere = "other-host/" + parent.substr(parent.find('/') + 1) + "/3";
  ASSERT_EQ(lark::update_product(lark::local_store(), all[0].key,
                                 {{2, "4"}, {3, lark::goods_request_mark(elsewhere, "2026-01-02 03:04:05")}}),
            lark::ProductResult::Done);
  rt::Window window = lark::show_publish_window(items({all[0]}));
  rt::ListView list = window.list_view(lark::kPublishList);
  list.set_cell(0, 2, std::string(lark::kHeldProductResult));
  rt::testing::push_box_wait([&] { lark::show_publish_window(items({all[1], all[0]})); });
  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::click_row(list, 0);
  rt::testing::right_click(list);
  rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
  ASSERT_EQ(fields(all[0].key)[1], "0");
  ASSERT_EQ(list.row_count(), 2);
  EXPECT_EQ(list.cell(0, 2), "") << "the row of a product nobody asked about";
  EXPECT_EQ(list.cell(1, 2), "未发布");
}

// Stop while a goods request waits for its answer, by the stop button, by
// closing the window and confirming, or by the window going: the request
// runs to its end, what it did is recorded, and a second run sends nothing.
TEST_F(PublishQueueRun, StopDuringAGoodsRequestKeepsWhatItDidAndTheNextRunSendsNothing) {
  enum class Stop { Button, Close, Destroy };
  struct Case {
    const char* name;
    Stop stop;
    PlatformAnswer answer;
    const char* second_run;  // what the second run shows
  } cases[] = {
      {"stop button, answered", Stop::Button, PlatformAnswer::own(), "已经发布过了"},
      {"stop button, connection lost", Stop::Button, PlatformAnswer::closed(),
       lark::kHeldProductResult.data()},
      {"window closed, answered", Stop::Close, PlatformAnswer::own(), "已经发布过了"},
      {"window gone, connection lost", Stop::Destroy, PlatformAnswer::closed(),
       lark::kHeldProductResult.data()},
  };
  const std::vector<StoredProduct> all = products(static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    rt::testing::RecordPauses no_waits;
    const std::size_t before = goods_requests();
    answer_goods(
        [&c](int n) { return n == 1 ? PlatformAnswer::held_back(c.answer) : PlatformAnswer::own(); });
    rt::Window window = start({all[i].item});
    ASSERT_TRUE(testsupport::pump_until([&] { return platform_.held_answers() == 1; }));
    // The answer goes once the stop is in: the button and the closing raise
    // the stop flag. A window going stops its run only as its deletion is
    // pumped, which joins the run, so that answer goes at once; it is let go
    // from another thread all the same.
    std::thread release([this, gone = c.stop == Stop::Destroy] {
      if (!gone) testsupport::pump_until([] { return lark::PublishStopFlag.load() == 1; });
      platform_.release_answers();
    });
    switch (c.stop) {
      case Stop::Button:
        rt::testing::click(window.button(lark::kStopPublishButton));
        break;
      case Stop::Close:
        rt::testing::push_answer(rt::Answer::Yes);
        window.close();
        break;
      case Stop::Destroy:
        window.destroy();
        break;
    }
    release.join();
    finish();
    EXPECT_EQ(goods_requests(), before + 1);
    const lark::TextArray f = fields(all[i].key);
    if (c.answer.kind == PlatformAnswer::Kind::own) {
      EXPECT_EQ(held(f), Held::Result) << f[2];
    } else {
      EXPECT_EQ(f[1], "4");
      EXPECT_EQ(f[2], kNoAnswer);
    }
    if (c.stop != Stop::Destroy) {
      EXPECT_EQ(last_log_line(window), "已停止发布");
      EXPECT_EQ(lark::PublishStopFlag.load(), 0);
    }

    window = start({all[i].item});
    finish();
    EXPECT_EQ(goods_requests(), before + 1);
    EXPECT_EQ(list_status(window), c.second_run);
    EXPECT_EQ(fields(all[i].key), f);
  }
}

// Another window or another Larkspan sends, publishes or has refused the
// same product while this run uploads its pictures: the goods request's mark
// is stored only when what decided the sending is still what this run read,
// so this one never makes the goods a second time. The record keeps what the
// other run stored, also when this run's uploads then fail: its failure
// written over the other's result would free goods that are in the shop, or
// may be, for the next run to send again.
TEST_F(PublishQueueRun, AProductAnotherRunSentMeanwhileIsNotSentAgain) {
  rt::testing::RecordPauses no_waits;
  const std::string published = "发布成功，已提交审核，商品ID：999，店铺ID：45，编辑ID：7";
  const struct {
    const char* what;
    lark::ProductFieldValues other;
    std::string_view shown;
    bool uploads_fail = false;
    bool saved_here = false;  // the change is this program's own 保存
  } cases[] = {
      {"marked", {{2, "4"}, {3, std::string(lark::kGoodsRequestOnItsWay)}}, lark::kHeldProductResult},
      {"marked by a program still waiting",
       {{2, "4"},
        {3, lark::goods_request_mark(lark::program_identity(::getppid()) + "/5", "2026-01-02 03:04:05")}},
       lark::kRequestOutElsewhereResult},
      {"published", {{2, "1"}, {3, published}, {56, "999"}}, lark::kPublishedElsewhereResult},
      {"refused", {{2, "2"}, {3, "类目不存在，错误代码：70031"}}, lark::kChangedElsewhereResult},
      {"given another goods id", {{56, "998"}}, lark::kChangedElsewhereResult},
      {"saved in this program", {{3, "已保存"}, {54, "1893456000"}}, lark::kSavedHereResult, false, true},
      {"saved in another program", {{3, "已保存"}, {54, "1893456001"}}, lark::kChangedElsewhereResult},
      {"published, uploads fail",
       {{2, "1"}, {3, published}, {56, "999"}},
       lark::kPublishedElsewhereResult,
       true},
      {"saved in this program, uploads fail",
       {{3, "已保存"}, {54, "1893456002"}},
       lark::kSavedHereResult,
       true,
       true},
      {"held elsewhere, uploads fail",
       {{2, "4"}, {3, lark::goods_request_mark("other-host/1/1/1")}},
       "这个商品的发布请求由另一台电脑“other-"
       "host”上的程序发出（发出时间未记录），本程序无法得知平台是否已创建"
       "商品，请到店铺后台核对；未创建时右键选择“核对后重新发布”",
       true},
  };
  const std::vector<StoredProduct> all = products(static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string key = all[i].key;
    std::atomic<bool> changed{false};
    platform_.on_request([&](const PlatformRequest& r) {
      if (r.method != "pdd.goods.image.upload" || changed.exchange(true)) return;
      EXPECT_EQ(lark::update_product(lark::local_store(), key, c.other), lark::ProductResult::Done);
      if (c.saved_here)
        lark::note_changed_here(lark::ChangeHere::Saved, key, c.other.back().second, fields(key)[1],
                                "已保存");
    });
    platform_.set_fallback("pdd.goods.image.upload", c.uploads_fail
                                                         ? PlatformAnswer::error(50001, "图片服务繁忙")
                                                         : PlatformAnswer::own());
    const lark::TextArray before = fields(key);
    const rt::Window window = start({all[i].item});
    finish();
    platform_.on_request({});
    EXPECT_TRUE(changed.load());
    EXPECT_EQ(goods_requests(), 0u);
    EXPECT_EQ(list_status(window), c.shown);
    lark::TextArray expected = before;
    for (const auto& [field, value] : c.other) expected[static_cast<std::size_t>(field - 1)] = value;
    EXPECT_EQ(fields(key), expected);
  }
}

// The seller deletes the product (删除选中) in this program while the run
// uploads its pictures: nothing goes out, and the row tells the seller's own
// deletion, not a change another program made.
TEST_F(PublishQueueRun, ADeletionInThisProgramDuringTheRunIsToldAsTheSellers) {
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(1);
  rt::testing::click_row(main_list_, 0);
  std::atomic<bool> deleted{false};
  // On the platform's thread, as 删除选中 runs on a store job's.
  platform_.on_request([&](const PlatformRequest& r) {
    if (r.method == "pdd.goods.image.upload" && !deleted.exchange(true)) lark::soft_delete_products(false);
  });
  const rt::Window window = start({all[0].item});
  finish();
  platform_.on_request({});
  EXPECT_TRUE(deleted.load());
  EXPECT_EQ(goods_requests(), 0u);
  EXPECT_EQ(fields(all[0].key)[1], "3");
  EXPECT_EQ(list_status(window), "发布期间商品已在本程序中删除，本次未发出");
}

// The seller changes the product in this program while the run gets it
// ready: a 批量设置 of its title, alone or after a 保存 in the editor. The
// goods never go out with values the seller has replaced, and a row that
// tells why nothing went out names no other program: none was at work.
TEST_F(PublishQueueRun, TheSellersOwnChangesDuringTheRunAreNeitherSentStaleNorToldAsAnotherProgram) {
  rt::testing::RecordPauses no_waits;
  const struct {
    const char* what;
    bool saved_first;  // a 保存 in this program's editor before the 批量设置
  } cases[] = {
      {"批量设置 of the title", false},
      {"保存, then 批量设置 of the title", true},
  };
  const std::vector<StoredProduct> all = products(static_cast<int>(std::size(cases)));
  const std::string new_title = "改过的标题";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    platform_.clear_requests();
    const std::string key = all[i].key;
    std::atomic<bool> changed{false};
    // On the platform's thread, as the seller's windows run their store work on theirs.
    platform_.on_request([&](const PlatformRequest& r) {
      if (r.method != "pdd.goods.image.upload" || changed.exchange(true)) return;
      if (c.saved_first) {
        // As the editor's 保存 stores it and notes it as this program's own.
        EXPECT_EQ(lark::update_product(lark::local_store(), key, {{3, "已保存"}, {54, "1893456000"}}),
                  lark::ProductResult::Done);
        lark::note_changed_here(lark::ChangeHere::Saved, key, "1893456000", fields(key)[1], "已保存");
      }
      lark::BatchEditSettings edit;
      edit.target = lark::BatchTarget::Title;
      edit.mode = lark::BatchMode::ReplaceAll;
      edit.replacement = new_title;
      EXPECT_EQ(lark::run_batch_edit_items(edit, {all[i].item}, main_list_, {}).edited, 1);
    });
    const rt::Window window = start({all[i].item});
    finish();
    platform_.on_request({});
    ASSERT_TRUE(changed.load());
    ASSERT_EQ(fields(key)[3], new_title);
    for (const PlatformRequest& r : platform_.requests())
      if (is_goods_request(r)) {
        EXPECT_NE(r.param("goods_name").find(lark::gbk_to_utf8(new_title)), std::string::npos)
            << "goods sent with the title the seller replaced: " << r.param("goods_name");
      }
    if (goods_requests() == 0) {
      EXPECT_EQ(list_status(window).find("其他程序"), std::string::npos) << list_status(window);
      EXPECT_NE(list_status(window), lark::kChangedElsewhereResult);
    }
  }
}

// The platform made the goods and answered, but another program held the
// product's file just then (a program stopped while it wrote), so the
// success could not be stored. This program knew the goods id: no later run
// may tell the product as one whose publish got no answer, and once the file
// is free the goods id is kept, in the record or on the row.
TEST_F(PublishQueueRun, GoodsMadeWhileAnotherProgramHeldTheFileAreNotToldAsUnanswered) {
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(1);
  const std::string key = all[0].key;
  const std::string day_file = lark::split_text(key, "---")[0];
  rt::recorddb_release_all();
  std::unique_ptr<testsupport::LockHolder> stuck;
  // Taken as the platform answers: the goods request itself went out and was read.
  answer_goods([&](int) {
    stuck = testsupport::LockHolder::table_writer(rt::native_path(day_file));
    return PlatformAnswer::own();
  });
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  rt::Window window = start(items(all));
  finish();
  rt::testing::set_lock_wait_bound({});
  ASSERT_TRUE(stuck && stuck->holding());
  stuck.reset();
  ASSERT_EQ(goods_requests(), 1u);
  const std::string first = list_status(window);
  const std::string goods_id = lark::goods_id_of_result(first);
  ASSERT_FALSE(goods_id.empty()) << first;

  window = start(items(all));
  finish();
  EXPECT_EQ(goods_requests(), 1u);
  const std::string again = list_status(window);
  const lark::TextArray f = fields(key);
  EXPECT_EQ(again.find("未得到平台应答"), std::string::npos) << again;
  EXPECT_TRUE(f[55] == goods_id || again.find(goods_id) != std::string::npos)
      << "the goods id " << goods_id << " is lost: " << f[1] << " " << f[2] << " / " << again;
}

// The seller deletes the product (删除选中) while its goods request waits for
// the answer: the goods the answer names are kept with it, and the deletion
// stands, as it stands over a held product. The late answer does not bring
// the product back into the lists the seller emptied.
TEST_F(PublishQueueRun, ADeletionWhileTheGoodsRequestIsOutStands) {
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(1);
  const std::string key = all[0].key;
  platform_.script("pdd.goods.add", {PlatformAnswer::held_back()});
  platform_.script("pdd.goods.edit.goods.commit", {PlatformAnswer::held_back()});
  const rt::Window window = start(items(all));
  ASSERT_TRUE(testsupport::pump_until([this] { return platform_.held_answers() == 1; }));
  rt::testing::click_row(main_list_, 0);
  lark::soft_delete_products(false);
  ASSERT_EQ(fields(key)[1], "3");
  platform_.release_answers();
  finish();
  EXPECT_EQ(goods_requests(), 1u);
  const lark::TextArray f = fields(key);
  EXPECT_EQ(f[1], "3") << f[2];
  EXPECT_FALSE(f[55].empty());
  EXPECT_EQ(lark::goods_id_of_result(f[2]), f[55]) << f[2];
}

// 核对后重新发布 releases a hold, never a goods request that a running
// program still waits on: this run's own, while its answer is out, or one of
// another program that still runs. Marks of programs that are gone (their
// process ended, or its id now names a process begun later) are released.
TEST_F(PublishQueueRun, ReleaseLeavesARequestStillWaitedOnHeld) {
  rt::testing::RecordPauses no_waits;
  const std::vector<StoredProduct> all = products(1);
  const std::string key = all[0].key;
  platform_.script("pdd.goods.add", {PlatformAnswer::held_back()});
  platform_.script("pdd.goods.edit.goods.commit", {PlatformAnswer::held_back()});
  rt::Window window = start(items(all));
  ASSERT_TRUE(testsupport::pump_until([this] { return platform_.held_answers() == 1; }));
  const lark::TextArray out = fields(key);
  ASSERT_EQ(out[1], "4");
  const std::string owner = lark::goods_request_mark_owner(out[2]);
  EXPECT_TRUE(lark::own_goods_request(owner)) << out[2];
  // The mark says when it was made, "YYYY-MM-DD hh:mm:ss".
  EXPECT_EQ(lark::read_goods_request_mark(out[2]).sent_at.size(), 19u) << out[2];
  const auto release = [&window] {
    rt::ListView list = window.list_view(lark::kPublishList);
    rt::testing::click_row(list, 0);
    rt::testing::right_click(list);
    rt::testing::choose_menu_item(rt::testing::last_popup(), std::string(lark::kReleaseHeldCaption));
  };
  release();
  EXPECT_EQ(fields(key), out);
  EXPECT_EQ(list_status(window), "本程序的发布请求仍在等待平台应答，不能重新发布");
  ASSERT_FALSE(rt::testing::shown_dialogs().empty());
  EXPECT_EQ(rt::testing::shown_dialogs().back().text,
            "1个商品的发布请求仍在等待平台应答，未重新发布；请等发布结束后再核对");
  platform_.release_answers();
  finish();
  EXPECT_EQ(goods_requests(), 1u);
  EXPECT_EQ(held(fields(key)), Held::Result);

  // Marks stored by other programs. One whose sender cannot be looked at (a
  // program of another computer, the copy of a marked product) is released
  // only when the seller, asked in a box naming the computer and the time,
  // says 是; a mark of an older version names no time and still reads.
  const std::string me = lark::program_identity(::getpid());
  const std::string parent = lark::program_identity(::getppid());
  ASSERT_FALSE(me.empty());
  ASSERT_FALSE(parent.empty());
  const std::string elsewhere = "other-host/" + parent.substr(parent.find('/') + 1) + "/3";
  constexpr const char* kWaitedOn = "另一程序的发布请求仍在等待平台应答，不能重新发布";
  const struct {
    const char* what;
    std::string result;
    std::optional<rt::Answer> seller;  // the answer to the box, when one is asked
    std::string asked;                 // what the box says
    const char* row;
  } marks[] = {
      {"a running program",
       lark::goods_request_mark(parent + "/3", "2026-01-02 03:04:05"),
       {},
       {},
       kWaitedOn},
      {"a program of another computer, confirmed", lark::goods_request_mark(elsewhere, "2026-01-02 03:04:05"),
       rt::Answer::Yes,
       "这个商品的发布请求由另一台电脑“other-host”上的程序于 2026-01-02 03:04:05 "
       "发出，本程序无法得知平台是否已创建商品。\r\n请先到店铺后台核对：商品未创建时选“是”重新发布；"
       "已创建时选“否”，商品保持暂缓。",
       "未发布"},
      {"a program of another computer, an older mark, kept",
       std::string(lark::kGoodsRequestOnItsWay) + "（发出程序：" + elsewhere + "）", rt::Answer::No,
       "这个商品的发布请求由另一台电脑“other-host”上的程序发出（发出时间未记录），本程序无法得知平台是否已"
       "创建商品。\r\n请先到店铺后台核对：商品未创建时选“是”重新发布；已创建时选“否”，商品保持暂缓。",
       lark::kHeldProductResult.data()},
      {"the copy of a product this program still sends",
       lark::copied_product_result(lark::goods_request_mark(me + "/9", "2026-01-02 03:04:05")),
       rt::Answer::Yes,
       "这个商品来自导入的数据副本，其发布请求由电脑“" + lark::goods_request_host(me) +
           "”上的程序于 2026-01-02 03:04:05 发出，本程序无法得知平台是否已创建商品。\r\n请先到店铺后台核对："
           "商品未创建时选“是”重新发布；已创建时选“否”，商品保持暂缓。",
       "未发布"},
      // Its original's sender runs on this computer and still waits: no
      // look in the shop can tell yet, so nobody is asked and it stays held.
      {"the copy of a request a running program still waits on",
       lark::copied_product_result(lark::goods_request_mark(parent + "/3", "2026-01-02 03:04:05")),
       {},
       {},
       kWaitedOn},
      {"a process begun later under the id", lark::goods_request_mark(me + "1/3"), {}, {}, "未发布"},
      {"a mark naming no program", std::string(lark::kGoodsRequestOnItsWay), {}, {}, "未发布"},
  };
  for (const auto& m : marks) {
    SCOPED_TRACE(m.what);
    ASSERT_EQ(lark::update_product(lark::local_store(), key, {{2, "4"}, {3, m.result}}),
              lark::ProductResult::Done);
    window.list_view(lark::kPublishList).set_cell(0, 2, std::string(lark::kHeldProductResult));
    const std::size_t told = rt::testing::shown_dialogs().size();
    if (m.seller) rt::testing::push_answer(*m.seller);
    release();
    const std::vector<rt::testing::ShownDialog> shown = rt::testing::shown_dialogs();
    if (m.seller) {
      ASSERT_GT(shown.size(), told);
      EXPECT_EQ(shown[told].text, m.asked);
    }
    const bool released = std::string_view(m.row) == "未发布";
    EXPECT_EQ(fields(key)[1], released ? "0" : "4");
    if (!released) {
      EXPECT_EQ(fields(key)[2], m.result);
    }
    EXPECT_EQ(list_status(window), m.row);
  }
}

// Killed in the middle of a run, once the platform has read a goods request:
// the file opens and reads, every product before holds its whole result, the
// one in flight is held (its goods may have been made), the rest are as they
// were, and the next run sends nothing for the held one.
TEST_F(PublishQueueRun, KilledRunLeavesWholeResultsOrOldFields) {
  constexpr int k = 4;
  const std::vector<StoredProduct> all = products(kProducts);
  std::vector<std::string> queue;
  for (const StoredProduct& p : all) queue.push_back(p.item);
  std::atomic<int> goods{0};
  const int status = testsupport::run_killed_publish(
      LARKSPAN_PUBLISH_QUEUE_HELPER, queue, platform_, "45",
      [&goods](const PlatformRequest& r) { return is_goods_request(r) && ++goods == k; });
  ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended on its own: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(goods.load(), k);

  for (int i = 0; i < kProducts; ++i) {
    const lark::ProductFields read =
        lark::read_product(lark::local_store(), all[static_cast<std::size_t>(i)].key);
    ASSERT_EQ(read.result, lark::ProductResult::Done) << i;
    const Held h = held(read.values);
    if (i < k - 1) {
      EXPECT_EQ(h, Held::Result) << i;
    } else if (i == k - 1) {
      EXPECT_EQ(read.values[1], "4");
      // The mark names the killed run, which no longer waits on it.
      const std::string owner = lark::goods_request_mark_owner(read.values[2]);
      EXPECT_FALSE(owner.empty()) << read.values[2];
      EXPECT_FALSE(lark::goods_request_waited_on(owner)) << owner;
    } else {
      ASSERT_EQ(h, Held::Untouched) << i << ": " << read.values[2];
    }
  }

  rt::testing::RecordPauses no_waits;
  const lark::TextArray in_flight = fields(all[k - 1].key);
  const rt::Window window = start({all[k - 1].item});
  finish();
  EXPECT_EQ(goods_requests(), static_cast<std::size_t>(k));
  EXPECT_EQ(list_status(window), lark::kHeldProductResult);
  EXPECT_EQ(fields(all[k - 1].key), in_flight);
}

// Kills swept over whole runs of two products: at requests of every kind
// the platform reads (pictures, spec ids, the goods request, the relation
// sent once its answer came, the next product's first once the result was
// written), and at moments spread evenly over a run (the marks and the
// result writes fall between requests). After each kill every product
// reads; one whose goods request reached the platform holds its whole
// result or is held, never its old fields; and the next run publishes the
// untouched ones and sends no product's goods a second time.
TEST_F(PublishQueueRun, KillsSweptOverARunLoseNoResultAndSendNothingTwice) {
  constexpr int kPerRound = 2;
  // Timed kills: spread evenly rather than at random, so that a few rounds
  // cover the run (each round costs two runs of the helper).
  constexpr int kTimedKills = 4;
  const std::string picture = publishtest::write_picture(testsupport::home_path("pic.jpg"));
  int round = 0;
  // A file of fresh products a round, their titles naming the round.
  const auto fresh = [&] {
    ++round;
    std::vector<lark::TextArray> all;
    for (int i = 0; i < kPerRound; ++i)
      all.push_back(publishtest::publishable_fields("连衣裙" + std::to_string(round * 10 + i), {picture}));
    return publishtest::store_products_at_once(
        testsupport::home_path("goods/round" + std::to_string(round) + "_商品数据.dat"), all);
  };
  // The goods requests the platform has read, by the goods' name.
  const auto goods_sent = [this] {
    std::map<std::string, int> sent;
    for (const PlatformRequest& r : platform_.requests())
      if (is_goods_request(r)) ++sent[r.param("goods_name")];
    return sent;
  };
  const auto sent_for = [](const std::map<std::string, int>& sent, const lark::TextArray& f) {
    const auto found = sent.find(lark::gbk_to_utf8(f[3]));
    return found == sent.end() ? 0 : found->second;
  };
  const auto run_whole = [this](const std::vector<StoredProduct>& all) {
    const pid_t pid =
        testsupport::start_publish_helper(LARKSPAN_PUBLISH_QUEUE_HELPER, items(all), platform_, "45");
    return testsupport::wait_publish_helper(pid);
  };

  // Checks the products of a killed run, then runs them again whole.
  const auto check_and_rerun = [&](const std::vector<StoredProduct>& all) {
    std::map<std::string, lark::TextArray> after_kill;
    const std::map<std::string, int> sent = goods_sent();
    for (const StoredProduct& p : all) {
      SCOPED_TRACE(p.key);
      const lark::ProductFields read = lark::read_product(lark::local_store(), p.key);
      ASSERT_EQ(read.result, lark::ProductResult::Done);
      const int n = sent_for(sent, read.values);
      EXPECT_LE(n, 1);
      if (read.values[1] == std::to_string(lark::kHeldStatus)) {
        // Marked before its request left; the request may or may not have.
        const std::string owner = lark::goods_request_mark_owner(read.values[2]);
        EXPECT_FALSE(owner.empty()) << read.values[2];
        EXPECT_FALSE(lark::goods_request_waited_on(owner)) << owner;
      } else if (held(read.values) == Held::Untouched) {
        EXPECT_EQ(n, 0) << "goods made for a product left as it was";
      } else {
        EXPECT_EQ(held(read.values), Held::Result) << read.values[2];
        EXPECT_EQ(n, 1);
      }
      after_kill[p.key] = read.values;
    }
    ASSERT_EQ(run_whole(all), 0);
    const std::map<std::string, int> sent_again = goods_sent();
    for (const StoredProduct& p : all) {
      SCOPED_TRACE(p.key);
      const lark::TextArray& before = after_kill[p.key];
      const lark::TextArray now = fields(p.key);
      ASSERT_EQ(now.size(), 59u);
      EXPECT_EQ(sent_for(sent_again, now), held(before) == Held::Untouched ? 1 : sent_for(sent, before));
      if (held(before) == Held::Untouched)
        EXPECT_EQ(held(now), Held::Result) << now[2];
      else
        EXPECT_EQ(now, before);
    }
  };

  // One whole run first: how many requests a round makes and how long it takes.
  const std::vector<StoredProduct> first = fresh();
  platform_.clear_requests();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_whole(first), 0);
  auto span = std::chrono::steady_clock::now() - t0;

  // At the first request of each kind (pictures, spec ids, the goods
  // request, the relation sent once its answer came) and at the one after
  // that relation, once the result was written: the later requests of a
  // kind repeat what the first reaches.
  const std::vector<PlatformRequest> whole = platform_.requests();
  std::vector<std::size_t> kill_points;  // 1-based
  std::set<std::string> seen_kinds;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (seen_kinds.insert(whole[i].method).second) kill_points.push_back(i + 1);
    if (whole[i].method == "pdd.goods.relation.set" && seen_kinds.insert("after relation").second &&
        i + 1 < whole.size())
      kill_points.push_back(i + 2);
  }
  for (const char* kind :
       {"pdd.goods.image.upload", "pdd.goods.spec.id.get", "pdd.goods.relation.set", "after relation"})
    EXPECT_TRUE(seen_kinds.count(kind)) << kind;
  for (const std::size_t at : kill_points) {
    SCOPED_TRACE("killed at request " + std::to_string(at) + ", " + whole[at - 1].method);
    const std::vector<StoredProduct> all = fresh();
    std::atomic<std::size_t> seen{0};
    const int status =
        testsupport::run_killed_publish(LARKSPAN_PUBLISH_QUEUE_HELPER, items(all), platform_, "45",
                                        [&](const PlatformRequest&) { return ++seen == at; });
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended on its own: " << status;
    check_and_rerun(all);
  }

  // Between requests, at moments spread over the length of a run.
  int landed = 0;
  for (int k = 0; k < kTimedKills; ++k) {
    SCOPED_TRACE("killed at " + std::to_string(2 * k + 1) + "/" + std::to_string(2 * kTimedKills) +
                 " of a run");
    const std::vector<StoredProduct> all = fresh();
    const pid_t pid =
        testsupport::start_publish_helper(LARKSPAN_PUBLISH_QUEUE_HELPER, items(all), platform_, "45");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(span * (2 * k + 1) / (2 * kTimedKills));
    ::kill(pid, SIGKILL);
    const int status = testsupport::wait_publish_helper(pid);
    if (WIFSIGNALED(status))
      ++landed;
    else
      span /= 2;  // runs go faster than the first one measured: aim earlier
    check_and_rerun(all);
  }
  // A machine too busy to start the helper in time lands fewer; none is a sweep of nothing.
  EXPECT_GT(landed, 0);
}

}  // namespace

namespace {

// A copy of goods the shop may hold, let go on the seller's 是 and refused
// before its goods request, still names those goods: the next run asks
// again instead of sending a copy of them unasked.
TEST_F(PublishQueueRun, AProductRefusedBeforeItsRequestKeepsTheGoodsItNames) {
  const std::string picture = publishtest::write_picture(testsupport::home_path("pic.jpg"));
  lark::TextArray fields = publishtest::publishable_fields("连衣裙", {picture});
  fields[lark::kGoodsIdField - 1] = "777";
  fields[lark::kMarketPriceField - 1] = "0";  // refused before anything goes out
  const std::vector<StoredProduct> stored =
      publishtest::store_products_at_once(testsupport::home_path("goods/20240101_商品数据.dat"), {fields});
  lark::append_list_rows(main_list_, {lark::list_row_cells(fields, "未发布", stored[0].key)});
  const auto questions = [] {
    std::size_t n = 0;
    for (const auto& d : rt::testing::shown_dialogs())
      n += d.kind == "message" && d.text.find("777") != std::string::npos;
    return n;
  };
  for (std::size_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    rt::testing::push_answer(rt::Answer::Yes);
    start(items(stored));
    finish();
    EXPECT_EQ(questions(), run);
    const lark::TextArray after = lark::read_product(lark::local_store(), stored[0].key).values;
    ASSERT_EQ(after.size(), 59u);
    EXPECT_EQ(after[lark::kProductResultField - 1], "市场价为0，禁止发布");
    EXPECT_EQ(after[lark::kGoodsIdField - 1], "777");
  }
  EXPECT_EQ(goods_requests(), 0u);
}

}  // namespace
