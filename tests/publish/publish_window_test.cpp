// The publish window and its worker offscreen: settings boxes, starting and
// stopping, waits, the outcomes of products that cannot be published, and
// where results land. Products here end before anything is sent, so no
// platform is needed; runs that send goods are in the queue tests.
#include "publish/publish_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/service_settings.h"
#include "platform/shop_session.h"
#include "publish/publish_result_text.h"
#include "publish/publish_settings.h"
#include "publish/publish_worker.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "store/app_flags.h"
#include "store/main_list.h"
#include "tests/publish/publish_window_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using lark::ProductResult;
using publishtest::StoredProduct;

constexpr const char* kRefused = "加价幅度超过原商品10%，禁止发布";
constexpr const char* kEndLine = "已发布结束，发布结果请看列表中的发布状态！";

std::string setting(std::string_view key) { return rt::ini_read(lark::config_path(), "设置", key); }
void set_setting(std::string_view key, std::string_view value) {
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", key, value));
}

// The log's lines without their time prefix.
std::vector<std::string> log_lines(const rt::Window& window) {
  std::vector<std::string> lines;
  for (std::string line : lark::split_text(window.edit_box(lark::kPublishLog).text(), "\r\n")) {
    if (line.starts_with("[") && line.size() > 10 && line[9] == ']') line.erase(0, 10);
    lines.push_back(line);
  }
  return lines;
}

class PublishWindow : public publishtest::PublishWindowFixture {
 protected:
  // Products the checks refuse, stored, with their main-list rows.
  std::vector<StoredProduct> refused(int n) {
    std::vector<StoredProduct> products;
    for (int i = 0; i < n; ++i)
      products.push_back(publishtest::store_product(
          lark::local_store(), publishtest::refused_fields("商品" + std::to_string(i)), i));
    publishtest::add_main_rows(main_list_, lark::local_store(), products);
    return products;
  }
  // The main-list status of the row holding the key.
  std::string main_status(const std::string& key) {
    const std::vector<int> rows = lark::find_rows_with_key(main_list_, key);
    return rows.empty() ? "<no row>" : main_list_.cell(rows.front(), lark::kColumnStatus);
  }

  // Clicks 开始发布 and waits for the run to end.
  rt::Window run(const lark::TextArray& queue) {
    rt::Window window = start(queue);
    finish();
    return window;
  }
};

TEST_F(PublishWindow, EachSettingBoxWritesItsKeyAndTheSettingsFollow) {
  const rt::Window window = lark::show_publish_window({});
  for (const lark::PublishSettingBox& box : lark::publish_setting_boxes()) {
    SCOPED_TRACE(std::string(box.key));
    rt::CheckBox check = window.check_box(box.box);
    rt::testing::click(check);
    EXPECT_EQ(setting(box.key), "1");
    EXPECT_TRUE(lark::publish_settings().*box.flag);
    rt::testing::click(check);
    EXPECT_EQ(setting(box.key), "0");
    EXPECT_FALSE(lark::publish_settings().*box.flag);
  }
}

TEST_F(PublishWindow, IntervalIsStoredAsTypedAndReadByTheRule) {
  const rt::Window window = lark::show_publish_window({});
  rt::EditBox interval = window.edit_box(lark::kPublishIntervalBox);
  rt::testing::type_text(interval, " -5 ");
  EXPECT_EQ(setting(lark::kPublishIntervalKey), "-5");
  rt::testing::click(window.button(lark::kStartPublishButton));
  finish();
  EXPECT_EQ(interval.text(), "3");
  EXPECT_EQ(lark::publish_settings().interval_seconds, 3);

  set_setting(lark::kPublishIntervalKey, "");
  lark::load_publish_settings();
  EXPECT_EQ(interval.text(), "0");
  EXPECT_EQ(lark::publish_settings().interval_seconds, 0);
}

// The interval typed as sellers type it; one that does not read starts no
// run (a typo is no wish to publish without a pause) and stays in the box.
TEST_F(PublishWindow, IntervalIsReadAsWrittenOrTheStartIsRefused) {
  const rt::Window window = lark::show_publish_window({});
  rt::EditBox interval = window.edit_box(lark::kPublishIntervalBox);
  const struct {
    const char* typed;
    int used;  // -1: refused
  } rows[] = {
      {"１０", 10}, {"1,000", 1000}, {"10秒", 10},        {"", 0},      {"1,0", -1}, {"abc5", -1},
      {"1e2", -1},  {"1.5", -1},     {"12345678901", -1}, {"12元", -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    const std::size_t before = rt::testing::shown_dialogs().size();
    rt::testing::type_text(interval, r.typed);
    rt::testing::click(window.button(lark::kStartPublishButton));
    finish();
    const auto shown = rt::testing::shown_dialogs();
    if (r.used >= 0) {
      EXPECT_EQ(shown.size(), before);
      EXPECT_EQ(lark::publish_settings().interval_seconds, r.used);
      EXPECT_EQ(interval.text(), std::to_string(r.used));
    } else {
      ASSERT_EQ(shown.size(), before + 1);
      EXPECT_EQ(shown.back().text.find("商品发布间隔“" + std::string(r.typed) + "”无法识别为秒数"), 0u)
          << shown.back().text;
      EXPECT_EQ(lark::PublishingFlag.load(), 0);
      EXPECT_EQ(interval.text(), r.typed);
    }
  }
}

TEST_F(PublishWindow, StartWithoutAuthorisationOpensTheShopLogin) {
  lark::ShopAuthorisedFlag = 0;
  const rt::Window window = lark::show_publish_window(items(refused(1)));
  rt::testing::click(window.button(lark::kStartPublishButton));
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  EXPECT_EQ(main_.timer(lark::kReloginTimer).interval(), 1);
  EXPECT_EQ(lark::PublishingFlag.load(), 0);

  // Started by a one-click move instead, the seller is told.
  main_.timer(lark::kReloginTimer).stop();
  lark::start_publishing();
  const auto dialogs = rt::testing::shown_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "请先授权店铺");
  EXPECT_EQ(dialogs[0].icon, rt::Icon::Warning);
  EXPECT_EQ(dialogs[0].owner, "publish_window");
  EXPECT_EQ(main_.timer(lark::kReloginTimer).interval(), 1);
  EXPECT_EQ(lark::PublishingFlag.load(), 0);
}

TEST_F(PublishWindow, OneClickMoveStartsPublishingOnceAndClearsTheFlag) {
  const std::vector<StoredProduct> products = refused(1);
  lark::PublishAfterMoveFlag = 1;
  lark::show_publish_window(items(products));
  // Running before the window thread gets back to anything else.
  EXPECT_EQ(lark::PublishingFlag.load(), 1);
  EXPECT_EQ(lark::PublishAfterMoveFlag.load(), 0);
  finish();
  EXPECT_EQ(fields(products[0].key)[2], kRefused);

  ASSERT_EQ(lark::update_product(lark::local_store(), products[0].key, {{2, "0"}, {3, "未发布"}}),
            lark::ProductResult::Done);
  lark::show_publish_window(items(products));
  EXPECT_EQ(lark::PublishingFlag.load(), 0);
  EXPECT_EQ(fields(products[0].key)[2], "未发布");
}

TEST_F(PublishWindow, ClosingWhilePublishingAsksAndTheWindowStays) {
  set_setting(lark::kPublishIntervalKey, "100");
  const std::vector<StoredProduct> products = refused(3);
  rt::Window window = lark::show_publish_window(items(products));
  rt::testing::click(window.button(lark::kStartPublishButton));
  ASSERT_TRUE(testsupport::pump_until([&] {
    const auto lines = log_lines(window);
    return !lines.empty() && lines.back() == "100秒后继续，请等待...";
  }));
  // Shown again meanwhile, the list keeps the run's products.
  lark::show_publish_window({});
  EXPECT_EQ(window.list_view(lark::kPublishList).row_count(), 3);

  rt::testing::push_answer(rt::Answer::No);
  window.close();
  ASSERT_TRUE(window.loaded());
  EXPECT_EQ(lark::PublishingFlag.load(), 1);
  EXPECT_EQ(lark::PublishStopFlag.load(), 0);
  const auto dialogs = rt::testing::shown_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "正在发布商品，请问是否停止？");
  EXPECT_EQ(dialogs[0].buttons, rt::Buttons::YesNo);
  EXPECT_EQ(dialogs[0].icon, rt::Icon::Warning);

  rt::testing::push_answer(rt::Answer::Yes);
  window.close();
  ASSERT_TRUE(window.loaded());
  finish();
  EXPECT_EQ(log_lines(window).back(), "已停止发布");
  EXPECT_EQ(lark::PublishStopFlag.load(), 0);
  EXPECT_EQ(fields(products[1].key)[2], "未发布");
  EXPECT_TRUE(window.button(lark::kStartPublishButton).enabled());

  window.close();  // nothing runs now
  EXPECT_FALSE(window.loaded());
}

TEST_F(PublishWindow, PopupCopiesTheGoodsIdOfAPublishedRow) {
  const rt::Window window = lark::show_publish_window(items(refused(2)));
  rt::ListView list = window.list_view(lark::kPublishList);
  list.set_cell(1, 2, lark::publish_success_text(true, "123", "45", "678"));
  rt::testing::click_row(list, 1);
  rt::testing::right_click(list);
  const rt::Menu menu = rt::testing::last_popup();
  ASSERT_TRUE(menu.valid());
  EXPECT_EQ(menu.captions(),
            (std::vector<std::string>{"商品预览", "复制商品ID", "复制商品标题", "在网页后台编辑",
                                      "打开编辑列表页", "复制网页编辑网址", "核对后重新发布"}));
  rt::testing::choose_menu_item(menu, "复制商品ID");
  EXPECT_EQ(rt::clipboard_text(), "123");
  rt::testing::choose_menu_item(menu, "复制商品标题");
  EXPECT_EQ(rt::clipboard_text(), "商品1");
}

// Three products: the interval's one-second steps and one more after each
// but the last.
TEST_F(PublishWindow, WaitsTheIntervalInSecondStepsBetweenProducts) {
  struct Case {
    const char* interval;
    std::size_t pauses;
  } cases[] = {{"5", 12}, {"0", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    set_setting(lark::kPublishIntervalKey, c.interval);
    const std::vector<StoredProduct> products = refused(3);
    rt::testing::RecordPauses pauses;
    const rt::Window window = run(items(products));
    EXPECT_EQ(pauses.pauses(), std::vector<long long>(c.pauses, 1000000));
    for (const StoredProduct& p : products) {
      const lark::TextArray f = fields(p.key);
      EXPECT_EQ(f[1], "2");
      EXPECT_EQ(f[2], kRefused);
      EXPECT_EQ(f[55], " ");
      EXPECT_EQ(main_status(p.key), kRefused);
    }
    EXPECT_EQ(log_lines(window).back(), kEndLine);
    EXPECT_TRUE(window.button(lark::kStartPublishButton).enabled());
  }
}

TEST_F(PublishWindow, StopDuringAWaitEndsTheRunAndLeavesTheRestUntouched) {
  set_setting(lark::kPublishIntervalKey, "5");
  const std::vector<StoredProduct> products = refused(3);
  rt::Window window = lark::show_publish_window(items(products));
  int seen = 0;
  rt::testing::RecordPauses pauses([&seen](long long) {
    if (++seen == 2) lark::stop_publishing();
  });
  rt::testing::click(window.button(lark::kStartPublishButton));
  finish();
  EXPECT_LE(pauses.pauses().size(), 3u);
  EXPECT_EQ(log_lines(window).back(), "已停止发布");
  EXPECT_EQ(lark::PublishStopFlag.load(), 0);
  EXPECT_EQ(fields(products[0].key)[2], kRefused);
  for (std::size_t i = 1; i < products.size(); ++i) {
    EXPECT_EQ(fields(products[i].key)[1], "0");
    EXPECT_EQ(fields(products[i].key)[2], "未发布");
  }
}

// Every item gets a result in its own row, and each result lands in the
// main-list rows that hold its product, wherever they stand now.
TEST_F(PublishWindow, OutcomesOfProductsThatCannotBePublished) {
  lark::LocalStore& store = lark::local_store();
  lark::TextArray published_fields = publishtest::refused_fields("已发布的");
  published_fields[1] = "1";
  published_fields[2] = lark::publish_success_text(true, "9", "45", "8");
  const StoredProduct published = publishtest::store_product(store, published_fields, 0);

  // A product file of an older layout, 50 fields a record.
  const std::string short_file = testsupport::home_path("goods/20200101_商品数据.dat");
  std::vector<rt::RecordField> names;
  for (int i = 0; i < 50; ++i)
    names.push_back({lark::product_field_names()[static_cast<std::size_t>(i)], i == 0});
  ASSERT_TRUE(rt::RecordDb::create(short_file, names, lark::product_table_password()));
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(short_file, lark::product_table_password()));
    lark::TextArray values = publishtest::refused_fields("旧商品");
    values[0] = "1";
    values.resize(50);
    ASSERT_TRUE(db.begin() && db.append(values) && db.commit());
  }
  rt::recorddb_release_all();
  const std::string short_key = short_file + "---1";

  const std::string broken_file = testsupport::home_path("goods/20200102_商品数据.dat");
  ASSERT_TRUE(rt::write_file(broken_file, std::string(4096, 'x')));
  const StoredProduct dashed = publishtest::store_product(store, publishtest::refused_fields("A---B"), 9);
  const std::string missing_key = lark::split_text(dashed.key, "---")[0] + "---999";

  const lark::TextArray queue = {
      published.item,
      "5---" + short_key + "---旧商品",
      "6---" + broken_file + "---1---坏文件",
      "7---" + missing_key + "---不存在",
      "没有键的项目",
      "3---" + dashed.item.substr(dashed.item.find("---") + 3),  // a row index that is no longer right
  };
  // The main list holds the products in another order than the queue says.
  publishtest::add_main_rows(main_list_, store, {dashed, published});
  std::vector<std::string> messages;
  lark::set_store_message_box([&messages](std::string_view text) { messages.emplace_back(text); });

  rt::testing::RecordPauses pauses;
  const rt::Window window = run(queue);
  lark::set_store_message_box({});

  const rt::ListView list = window.list_view(lark::kPublishList);
  ASSERT_EQ(list.row_count(), 6);
  EXPECT_EQ(list.cell(5, 1), "A---B");
  const std::vector<std::string> expected = {"已经发布过了", "商品信息不完整",     "打开商品数据失败",
                                             "未找到商品",   "发布商品数据不完整", kRefused};
  for (int row = 0; row < 6; ++row)
    EXPECT_EQ(list.cell(row, 2), expected[static_cast<std::size_t>(row)]) << row;

  // Skipped: the record unchanged, the lists told, no wait after it.
  EXPECT_EQ(fields(published.key)[1], "1");
  EXPECT_EQ(fields(published.key)[2], published_fields[2]);
  EXPECT_EQ(main_status(published.key), "已经发布过了");
  const lark::TextArray old = lark::read_product(store, short_key).values;
  ASSERT_EQ(old.size(), 50u);
  EXPECT_EQ(old[1], "2");
  EXPECT_EQ(old[2], "商品信息不完整");
  EXPECT_EQ(fields(dashed.key)[2], kRefused);
  EXPECT_EQ(main_status(dashed.key), kRefused);
  EXPECT_EQ(main_list_.row_count(), 2);
  EXPECT_EQ(pauses.pauses().size(), 4u);
  EXPECT_EQ(log_lines(window).back(), kEndLine);
}

// A product whose day file another program is in the middle of writing:
// the read gives up, and the seller is told which program holds the file,
// as a pick or an export that gives up tells it, not only that it failed.
TEST_F(PublishWindow, AProductBehindAStuckWriterNamesTheWriter) {
  const std::vector<StoredProduct> products = refused(1);
  rt::recorddb_release_all();
  const std::string day_file = lark::split_text(products[0].key, "---")[0];
  const auto stuck = testsupport::LockHolder::table_writer(rt::native_path(day_file));
  ASSERT_TRUE(stuck->holding());
  std::vector<std::string> said;
  lark::set_store_message_box([&said](std::string_view text) { said.emplace_back(text); });
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  const rt::Window window = run(items(products));
  rt::testing::set_lock_wait_bound({});
  lark::set_store_message_box({});
  const std::string result = window.list_view(lark::kPublishList).cell(0, 2);
  said.push_back(result);
  for (const auto& d : rt::testing::shown_dialogs()) said.push_back(d.text);
  EXPECT_EQ(std::count_if(
                said.begin(), said.end(),
                [&](const std::string& text) { return text.find(stuck->as_told()) != std::string::npos; }),
            1)
      << result;
}

// Products of one day file that another program is stuck in the middle of
// writing: the run waits out that holder once, as a batch edit of the same
// products does, not a whole wait again for each product after the first.
TEST_F(PublishWindow, ProductsBehindOneStuckWriterWaitForItOnceARun) {
  const std::vector<StoredProduct> products = refused(3);
  rt::recorddb_release_all();
  const std::string day_file = lark::split_text(products[0].key, "---")[0];
  for (const StoredProduct& p : products) ASSERT_EQ(lark::split_text(p.key, "---")[0], day_file);
  const auto stuck = testsupport::LockHolder::table_writer(rt::native_path(day_file));
  ASSERT_TRUE(stuck->holding());
  std::atomic<int> waits_run_out{0};
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  // The window's own reading of the listed products, before the run, waits once too.
  const rt::Window window = lark::show_publish_window(items(products));
  lark::wait_publishing();
  rt::testing::set_before_holder_look([&] { ++waits_run_out; });
  rt::testing::click(window.button(lark::kStartPublishButton));
  finish();
  rt::testing::set_before_holder_look({});
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(waits_run_out.load(), 1) << "each product waited for the holder again";
  const rt::ListView list = window.list_view(lark::kPublishList);
  ASSERT_EQ(list.row_count(), 3);
  for (int row = 0; row < 3; ++row)
    EXPECT_NE(list.cell(row, 2).find(stuck->as_told()), std::string::npos) << list.cell(row, 2);
}

TEST_F(PublishWindow, RandomOrderPublishesEachProductOnce) {
  set_setting("发布设置_发布顺序随机模式", "1");
  const std::vector<StoredProduct> products = refused(6);
  const rt::Window window = run(items(products));
  const rt::ListView list = window.list_view(lark::kPublishList);
  for (int row = 0; row < 6; ++row) EXPECT_EQ(list.cell(row, 2), kRefused);
  std::size_t results = 0;
  for (const std::string& line : log_lines(window)) results += line == kRefused;
  EXPECT_EQ(results, 1u);  // the log holds the last product's lines only
  for (const StoredProduct& p : products) EXPECT_EQ(fields(p.key)[1], "2");
}

TEST_F(PublishWindow, EndMessageFollowsItsSetting) {
  for (const char* on : {"1", "0"}) {
    SCOPED_TRACE(on);
    rt::testing::reset();
    set_setting("发布设置_发布后有信息提示", on);
    const rt::Window window = run(items(refused(1)));
    EXPECT_EQ(log_lines(window).back(), kEndLine);
    const auto dialogs = rt::testing::shown_dialogs();
    if (std::string(on) == "1") {
      ASSERT_EQ(dialogs.size(), 1u);
      EXPECT_EQ(dialogs[0].text, kEndLine);
      EXPECT_EQ(dialogs[0].icon, rt::Icon::Information);
      EXPECT_EQ(dialogs[0].owner, "publish_window");
    } else {
      EXPECT_TRUE(dialogs.empty());
    }
  }
}

// A result and an edit of other fields of the same product, at the same
// time: one write each, so neither is lost.
TEST(PublishResults, ResultsAndOtherWritesOfTheSameRecordsBothLast) {
  lark::LocalStore& store = lark::local_store();
  store.make_working_folders();
  std::vector<StoredProduct> products;
  for (int i = 0; i < 150; ++i)
    products.push_back(
        publishtest::store_product(store, publishtest::refused_fields("t" + std::to_string(i)), i));
  const lark::PublishRun run{};  // no window: store only
  std::thread editor([&] {
    for (std::size_t i = 0; i < products.size(); ++i)
      EXPECT_EQ(lark::update_product(store, products[i].key,
                                     {{4, "改" + std::to_string(i)}, {54, "1700000000000"}}),
                lark::ProductResult::Done);
  });
  for (std::size_t i = 0; i < products.size(); ++i)
    lark::record_publish_result(run, "结果" + std::to_string(i), lark::kPublishFailedStatus,
                                static_cast<int>(i), products[i].key, true, "77");
  editor.join();
  for (std::size_t i = 0; i < products.size(); ++i) {
    const lark::TextArray f = lark::read_product(store, products[i].key).values;
    ASSERT_EQ(f.size(), 59u);
    EXPECT_EQ(f[1], "2");
    EXPECT_EQ(f[2], "结果" + std::to_string(i));
    EXPECT_EQ(f[55], "77");
    EXPECT_EQ(f[3], "改" + std::to_string(i));
    // Each write stamps the saved time: the later one's, never older than the edit's.
    EXPECT_GE(std::stoll(f[53]), 1700000000000LL) << f[53];
  }
  rt::recorddb_release_all();
}

TEST(PublishResults, AFailedResultWriteIsShownWithTheResult) {
  const lark::PublishRun run{};
  const std::string shown =
      lark::record_publish_result(run, "发布成功", lark::kPublishedStatus, 0,
                                  testsupport::home_path("goods/19990101_商品数据.dat") + "---1", true, "5");
  EXPECT_EQ(shown, "发布成功，结果保存失败");
}

TEST(PublishQueueItems, SplitIntoAtMostFourParts) {
  struct Case {
    const char* item;
    lark::TextArray parts;
  } cases[] = {
      {"0---/g/a.dat---3---标题", {"0", "/g/a.dat", "3", "标题"}},
      {"0---/g/a.dat---3---A---B", {"0", "/g/a.dat", "3", "A---B"}},
      {"0---/g/a.dat---3---", {"0", "/g/a.dat", "3", ""}},
      {"0---/g/a.dat---3", {"0", "/g/a.dat", "3"}},
      {"abc", {"abc"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lark::split_queue_item(c.item), c.parts) << c.item;
}

}  // namespace
