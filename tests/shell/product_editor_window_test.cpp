// The single-product editor in a real main window: products made by intake
// with local pictures are picked, shown, edited and saved back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "foundation/numbers.h"
#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "platform/merchant_session.h"
#include "platform/session_jobs.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_result_text.h"
#include "publish/publish_worker.h"
#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/program_log.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/app_flags.h"
#include "store/batch_edit_window.h"
#include "store/data_transfer.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor.h"
#include "store/product_intake.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_hold.h"
#include "store/store_jobs.h"
#include "tests/support/closing_window.h"
#include "tests/support/hang_guard.h"
#include "tests/support/joining_thread.h"
#include "tests/support/lock_holder.h"
#include "tests/support/main_window_combos.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using namespace std::chrono_literals;
using lark::TextArray;
const std::string P = "*M*-*FG3*";
const std::string E = "*M*-*FG2*";

std::string sku(const std::string& colour, const std::string& size, const std::string& group,
                const std::string& stock) {
  return "1" + P + colour + P + size + P + "0" + P + group + P + group + P + stock + P + "0" + P + "1";
}

// A collected item with two colours and one size, priced 50 (红) and 60 (蓝).
std::string item(const std::string& title) {
  const std::string picture = testsupport::fixture_path("grey_128.jpg");
  return lark::make_collected_item({{1, "https://item.example.com/1"},
                                    {2, "1"},
                                    {3, title},
                                    {6, "50"},
                                    {7, "60"},
                                    {8, "红" + E + "蓝"},
                                    {9, "S"},
                                    {10, sku("红", "S", "50", "7") + E + sku("蓝", "S", "60", "8")},
                                    {12, picture},
                                    {13, picture},
                                    {16, picture},  // 商品介绍图: the carousel
                                    {26, "1"}});
}

class ProductEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    open_main_window();
  }
  void open_main_window() {
    window = lark::load_main_window();
    rt::testing::fire(window.timer("时钟_初始化"));
    lark::wait_startup_shop_check();
    rt::testing::reset();  // without a shop, start-up asked for the shop manager
    list = window.list_view(lark::kMainListUnit);
    grid = window.grid(lark::kSkuGridUnit);
    testsupport::fill_category_combos(window);
    lark::ShopAuthorisedFlag = 1;
  }
  void TearDown() override {
    lark::set_store_clock({});
    lark::wait_store_jobs(10000);
    if (rt::Window b = lark::batch_edit_window(); b.loaded()) b.destroy();
    testsupport::pump_until([] { return !lark::product_editor_loading(); });
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    lark::ShopAuthorisedFlag = 0;
    lark::CollectingFlag = 0;
    lark::set_store_message_box({});
    lark::set_editor_state({});
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  std::string add(const std::string& title) {
    lark::add_product_record(0, item(title), {});
    return list.cell(list.row_count() - 1, lark::kColumnProductKey);
  }
  void pick(int row) {
    rt::testing::click_row(list, row);
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::product_editor_loading(); }));
  }
  // Another program stuck in the middle of a write to the file of `key`
  // (its path in `path`); the store's handle on the file is let go first.
  std::unique_ptr<testsupport::LockHolder> stuck_writer(const std::string& key, std::string& path) {
    std::string number;
    EXPECT_TRUE(lark::split_product_key(key, path, number));
    rt::recorddb_release_all();
    return testsupport::LockHolder::table_writer(rt::native_path(path));
  }
  // Shows the first product with its title typed over, then lets another
  // program stick in a write to its file (`path`).
  std::unique_ptr<testsupport::LockHolder> typed_over_a_stuck_file(const std::string& shown,
                                                                   std::string& path) {
    pick(0);
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
    auto stuck = stuck_writer(shown, path);
    EXPECT_TRUE(stuck->holding());
    return stuck;
  }
  // Shows `shown` typed over with another program stuck in a write to its
  // file, then does `front` with `behind` done inside its wait (both on the
  // window thread): the give-up it answers is returned, the writer gone.
  std::string behind_a_stuck_wait(const std::string& shown, const std::function<void()>& front,
                                  const std::function<void()>& behind) {
    std::string path;
    auto stuck = typed_over_a_stuck_file(shown, path);
    rt::testing::set_lock_wait_bound(300ms);
    std::thread([&] { rt::post_to_window_thread(behind); }).join();
    front();
    rt::testing::set_lock_wait_bound({});
    return gave_up_text(*stuck, path);
  }
  static std::string gave_up_text(const testsupport::LockHolder& stuck, const std::string& path) {
    return "商品数据文件正被" + stuck.as_told() + "占用，等待超时：" + path;
  }
  TextArray record(std::string key) {
    TextArray fields;
    EXPECT_EQ(lark::local_store().product_record(3, &fields, &key, "\n").result, lark::ProductResult::Done);
    return fields;
  }
  // Another program sets every group price of an item() to 39 meanwhile.
  void set_group_prices_elsewhere(const std::string& key) {
    ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                   {{7, "39"},
                                    {11, sku("红", "S", "39", "7") + E + sku("蓝", "S", "39", "8")},
                                    {54, lark::next_saved_time(record(key)[53])}}),
              lark::ProductResult::Done);
  }
  std::string box(std::string_view name) { return window.edit_box(name).text(); }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }
  void click(std::string_view button) { rt::testing::click(window.button(button)); }
  void menu(std::string_view caption) {
    rt::testing::right_click(list);
    rt::testing::choose_menu_item(rt::testing::last_popup(), caption);
  }
  std::string note() { return window.label("标签_商品分类模板提示").text(); }
  // Starts a batch edit that puts "新" before the title of every listed product.
  void start_batch_prefix() {
    list.select_all(true);
    menu("批量编辑/标题");
    const rt::Window batch = lark::batch_edit_window();
    rt::testing::click(batch.radio("单选框_增加"));
    rt::testing::click(batch.check_box("选择框_前缀"));
    rt::testing::type_text(batch.edit_box("编辑框_前缀"), "新");
    rt::testing::click(batch.button("按钮_批量编辑"));
  }

  rt::Window window;
  rt::ListView list;
  rt::Grid grid;
  std::vector<std::string> messages;
};

TEST(ProductEditorForm, MainWindowHasTheEditorUnits) {
  EXPECT_EQ(rt::check_form_units("main_window", lark::product_editor_units()), std::vector<std::string>{});
}

TEST_F(ProductEditorWindow, PickShowsTheRecordAndAnUnchangedPickReloadsNothing) {
  add("第一件");
  const std::string key = add("第二件");
  ASSERT_TRUE(messages.empty()) << messages.front();
  const TextArray fields = record(key);
  window.combo("组合框_商品分类").set_current(0);
  pick(1);

  const std::pair<std::string_view, int> shown[] = {
      {"编辑框_商品标题", 4},    {"编辑框_商品描述", 5},  {"编辑框_商品价格", 7}, {"编辑框_商品单买价", 8},
      {"编辑框_商品市场价", 24}, {"编辑框_商品库存", 53}, {"编辑框_商品货号", 6}};
  for (auto [name, field] : shown) EXPECT_EQ(box(name), fields[static_cast<std::size_t>(field - 1)]) << name;
  EXPECT_EQ(box("编辑框_商品颜色"), "红,蓝");
  EXPECT_EQ(box("编辑框_商品尺码"), "S");
  EXPECT_TRUE(window.radio("单选框_商品类型_普通").checked());
  EXPECT_EQ(window.combo("组合框_商品分类").current(), 1);
  EXPECT_EQ(window.combo("组合框_运费模板").current(), 0);
  ASSERT_EQ(grid.row_count(), 3);
  EXPECT_EQ(grid.cell(0, 1), "颜色");
  EXPECT_EQ(grid.cell(1, 1), "红");
  EXPECT_EQ(grid.cell(2, 1), "蓝");
  EXPECT_EQ(grid.cell(2, 5), "8");
  EXPECT_EQ(window.label("透明标签_商品数据_SKUMAP_当前SKU数量").text(), "当前SKU数量：2");
  rt::ListView images = window.list_view(lark::kImageListUnit);
  EXPECT_EQ(images.column_texts(0), (std::vector<std::string>{"主图", "SKU图", "轮播图"}));
  EXPECT_EQ(images.column_title(1), "图片 [ 主图：1  SKU图：1  轮播图：1  详情图：0 ]");
  EXPECT_EQ(lark::editor_state().EditorProductKey, key);
  EXPECT_TRUE(testsupport::pump_until([&] { return window.picture_box("图片框_主图预览").has_image(); }));

  window.edit_box("编辑框_商品标题").set_text("改过未存");
  pick(1);
  EXPECT_EQ(box("编辑框_商品标题"), "改过未存");
  EXPECT_TRUE(warnings().empty());
  rt::testing::push_answer(rt::Answer::No);  // another row: asked first, the typing goes
  pick(0);
  EXPECT_EQ(box("编辑框_商品标题"), "第一件");
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kUnsavedChangesQuestion)});
}

// A main window loaded again has shown no product yet: what the seller
// types into its boxes for 一键搬家 is typing, even where the window before
// it showed the same words.
TEST_F(ProductEditorWindow, AWindowLoadedAgainTakesItsBoxesAsTyped) {
  add("第一件");
  pick(0);
  const std::string title = box("编辑框_商品标题");
  ASSERT_EQ(title, "第一件");
  testsupport::pump_until([] { return !lark::product_editor_loading(); });
  window.destroy();
  rt::wait_pumping(1000);
  lark::set_editor_state({});
  open_main_window();
  window.edit_box("编辑框_商品标题").set_text(title);
  EXPECT_THAT(lark::editor_typed_move_values(), ::testing::Contains(title));
}

// A pick's read runs to its end: dropping a job's handle stops the job, so
// the pick waits on the read's handle before it lets the handle go.
TEST_F(ProductEditorWindow, APicksReadIsNotStoppedAtItsStart) {
  add("第一件");
  rt::start_program_log("larkspan");
  pick(0);
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  EXPECT_EQ(box("编辑框_商品标题"), "第一件");
  EXPECT_NE(log.find(" 完成：读取商品（用时 "), std::string::npos) << log;
  EXPECT_EQ(log.find("中途停止"), std::string::npos) << log;
}

TEST_F(ProductEditorWindow, SaveReconcilesTheRecordAndRewritesItsRow) {
  add("上面的");
  const std::string key = add("要改的");
  pick(1);
  list.delete_row(0);  // the row above goes; the product's row moves up

  rt::testing::edit_cell(grid, 2, 5, "20");  // 蓝's stock
  rt::testing::edit_cell(grid, 1, 3, "55");  // 红's group price: now a range
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红，蓝，绿");
  click("按钮_保存商品");
  ASSERT_TRUE(warnings().empty()) << warnings().front();

  const TextArray f = record(key);
  EXPECT_EQ(f[2], "已保存");
  EXPECT_EQ(f[6], "55.00-60.00");
  EXPECT_EQ(f[8], "红,蓝,绿");
  EXPECT_EQ(f[9], "S");
  const TextArray entries = lark::split_text(f[10], E);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(lark::split_text(entries[2], P)[1], "绿");
  EXPECT_EQ(lark::split_text(entries[2], P)[6], "200");  // the default stock
  EXPECT_EQ(f[50], "1");
  EXPECT_EQ(f[52], "227");
  EXPECT_EQ(f[53].size(), 13u);
  // A publish run that finds the product changed tells this save, the
  // seller's own in this program, from another program's.
  EXPECT_EQ(lark::changed_product_result(key, f[1], f[2], f[53]), lark::kSavedHereResult);
  EXPECT_EQ(lark::changed_product_result(key, f[1], f[2], "1"), lark::kChangedElsewhereResult);
  EXPECT_EQ(list.cell(0, 1), "已保存");
  EXPECT_EQ(list.cell(0, 5), "55.00-60.00");
  EXPECT_EQ(list.cell(0, 9), "红,蓝,绿");
  EXPECT_EQ(box("编辑框_商品库存"), "227");
  EXPECT_EQ(grid.row_count(), 4);
  EXPECT_EQ(window.label("标签_小提示").text(), "已保存");
}

// 预售时间 as sellers type it; days that do not read save nothing and name
// the box, never a shipment date read from the leading digits.
TEST_F(ProductEditorWindow, PresaleDaysAreReadAsTypedOrTheSaveIsRefused) {
  const std::string key = add("预售的");
  pick(0);
  rt::testing::click(window.radio("单选框_商品预售_是"));
  const struct {
    const char* typed;
    std::int64_t days;  // 0: refused
  } rows[] = {{"1,0", 0}, {"-5", 0}, {"1e2", 0}, {"12345678901", 0}, {"１０", 10}, {"1,000", 1000}, {"", 15}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    const std::size_t before = warnings().size();
    const std::string stored_before = record(key)[43];
    rt::testing::type_text(window.edit_box("编辑框_预售时间"), r.typed);
    click("按钮_保存商品");
    const std::int64_t now = lark::text_to_integer(lark::unix_time_text(true));
    if (r.days == 0) {
      ASSERT_EQ(warnings().size(), before + 1);
      EXPECT_EQ(warnings().back(), "预售时间“" + std::string(r.typed) + "”无法识别为天数，请填写整数天数");
      EXPECT_EQ(record(key)[43], stored_before);
    } else {
      EXPECT_EQ(warnings().size(), before);
      EXPECT_NEAR(static_cast<double>(lark::text_to_integer(record(key)[43])),
                  static_cast<double>(now + r.days * 86400), 5);
    }
  }
}

TEST_F(ProductEditorWindow, SaveAndPublishWhileCollectingOpensNothing) {
  add("一件");
  pick(0);
  list.set_selected(0, true);
  lark::CollectingFlag = 1;
  click("按钮_保存并发布商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"正在采集商品，采集完才能发布，请等待..."});
}

TEST_F(ProductEditorWindow, NewBlankProductIsFilledInAndSaved) {
  click("按钮_新建商品");
  click("按钮_新建商品");
  ASSERT_EQ(list.row_count(), 2);
  EXPECT_EQ(list.column_texts(lark::kColumnTitle),
            (std::vector<std::string>{"新建空白商品", "新建空白商品"}));
  EXPECT_EQ(window.label("标签_小提示").text(), "已创建");

  // The blank product shows one empty SKU row and takes what the seller types.
  const std::string key = list.cell(1, lark::kColumnProductKey);
  pick(1);
  EXPECT_EQ(grid.row_count(), 2);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "春季连衣裙");
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红,蓝");
  rt::testing::type_text(window.edit_box("编辑框_商品尺码"), "S,M");
  rt::testing::type_text(window.edit_box("编辑框_商品价格"), "19.9");
  rt::testing::type_text(window.edit_box("编辑框_商品单买价"), "25");
  rt::testing::type_text(window.edit_box("编辑框_商品市场价"), "39");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  const TextArray f = record(key);
  EXPECT_EQ(f[3], "春季连衣裙");
  EXPECT_EQ(f[23], "39.00");
  EXPECT_EQ(f[6], "19.90");
  EXPECT_EQ(f[8], "红,蓝");
  EXPECT_EQ(f[9], "S,M");
  const TextArray entries = lark::split_text(f[10], E);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3], "0" + P + "蓝" + P + "M" + P + "0" + P + "19.90" + P + "25.00" + P + "200" + P + "0");
  EXPECT_EQ(list.cell(1, lark::kColumnTitle), "春季连衣裙");
  EXPECT_EQ(grid.row_count(), 5);

  lark::ShopAuthorisedFlag = 0;
  click("按钮_新建商品");
  EXPECT_EQ(window.timer("时钟_重新登录店铺").interval(), 1);
  lark::ShopAuthorisedFlag = 1;
  window.combo("组合框_商品分类").clear();
  click("按钮_新建商品");
  EXPECT_EQ(list.row_count(), 2);
  EXPECT_EQ(warnings(), std::vector<std::string>{"商品分类为空，请更新商品分类后操作"});
}

// While a store call waits for another program, the window thread holds no
// lock of the store: what a seller does meanwhile queues behind the call and
// goes through once the other program lets go. Each road runs, in the wait,
// a handler that waits for a worker queued on the store.
TEST_F(ProductEditorWindow, WhatTheSellerDoesWhileTheStoreWaitsForAnotherProgramGoesThrough) {
  enum class Road {
    second_new_product,
    pick_in_new_product,
    pick_in_save,
    close_batch_edit_go_on,
    close_batch_edit_stop,
    close_with_list_job
  };
  const struct {
    const char* name;
    Road road;
  } cases[] = {
      {"新建商品 again while 新建商品 waits for the goods folder", Road::second_new_product},
      {"a pick while 新建商品 waits for the goods folder", Road::pick_in_new_product},
      {"a pick while a save waits for the day file", Road::pick_in_save},
      {"the batch-edit window closed, 否, while 新建商品 waits", Road::close_batch_edit_go_on},
      {"the batch-edit window closed, 是, while 新建商品 waits", Road::close_batch_edit_stop},
      // Last: it takes the main window away.
      {"the main window closed with a list job while 新建商品 waits", Road::close_with_list_job},
  };
  std::int64_t day = 1900000000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::HangGuard guard(c.name, std::chrono::seconds(30) * testsupport::kCheckerSlowdown);
    // A day of its own: the first product of the day makes its file.
    day += 86400000;
    lark::set_store_clock([at = day] { return at; });
    const std::string first = add("一件");
    add("另一件");
    pick(0);
    const int rows = list.row_count();
    std::string path, number;
    ASSERT_TRUE(lark::split_product_key(first, path, number));
    lark::set_store_clock([at = day + 86400000] { return at; });

    std::unique_ptr<testsupport::LockHolder> other =
        c.road == Road::pick_in_save ? testsupport::LockHolder::table_writer(rt::native_path(path))
                                     : std::make_unique<testsupport::LockHolder>(
                                           rt::native_path(rt::join_path(rt::program_folder(), "goods")));
    ASSERT_TRUE(other->holding());
    if (c.road == Road::pick_in_save)
      rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
    const bool batch_road = c.road == Road::close_batch_edit_go_on || c.road == Road::close_batch_edit_stop;
    // A checker build on a busy machine takes longer to begin a batch edit
    // than 新建商品 waits for an idle holder: the wait must outlast it here.
    if (batch_road)
      rt::testing::set_lock_wait_bound(std::chrono::seconds(20) * testsupport::kCheckerSlowdown);
    // The other program lets go only once the seller's action has begun in
    // the wait: a lock the window thread kept would stop that action for good.
    std::atomic<bool> begun{false};
    std::thread letting_go([&] {
      if (testsupport::pump_until([&] { return begun.load(); })) std::this_thread::sleep_for(300ms);
      other.reset();
    });
    bool picked = false, batch_at_store = false;
    std::vector<std::string> titles;
    std::thread([&] {
      rt::post_to_window_thread([&] {
        // A batch road has begun once the window is closed: the run must still be queued then.
        if (!batch_road) begun = true;
        switch (c.road) {
          case Road::second_new_product:
            click("按钮_新建商品");
            break;
          case Road::pick_in_new_product:
          case Road::pick_in_save:
            // The typing of a save under way is asked about; 否 shows the other product.
            if (c.road == Road::pick_in_save) rt::testing::push_answer(rt::Answer::No);
            rt::testing::click_row(list, 1);
            picked = testsupport::pump_until([] { return !lark::product_editor_loading(); });
            break;
          case Road::close_with_list_job:
            list.set_selected(1, true);
            menu("删除选中");
            // Time for the job to reach the store; should it start later, it
            // is only stopped before it gets there.
            rt::wait_pumping(300000);
            window.destroy();
            break;
          case Road::close_batch_edit_go_on:
          case Road::close_batch_edit_stop: {
            titles = list.column_texts(lark::kColumnTitle);
            start_batch_prefix();
            // The run's backup is a store call: it queues behind 新建商品.
            const rt::Window batch = lark::batch_edit_window();
            batch_at_store = testsupport::pump_until(
                [&] { return batch.button("按钮_批量编辑").text().starts_with("正在备份原数据"); });
            rt::wait_pumping(200000);
            rt::testing::push_answer(c.road == Road::close_batch_edit_stop ? rt::Answer::Yes
                                                                           : rt::Answer::No);
            lark::batch_edit_window().close();
            begun = true;
            break;
          }
        }
      });
    }).join();
    if (c.road == Road::pick_in_save) {
      click("按钮_保存商品");
    } else {
      click("按钮_新建商品");
    }
    letting_go.join();
    rt::testing::set_lock_wait_bound({});

    EXPECT_TRUE(begun);
    EXPECT_EQ(messages, std::vector<std::string>{});
    // Each product made in the wait is one of its own, whichever call took its number first.
    const std::vector<std::string> keys = list.column_texts(lark::kColumnProductKey);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    switch (c.road) {
      case Road::second_new_product:
        EXPECT_EQ(list.row_count(), rows + 2);
        break;
      case Road::pick_in_new_product:
        EXPECT_TRUE(picked);
        EXPECT_EQ(list.row_count(), rows + 1);
        EXPECT_EQ(box("编辑框_商品标题"), "另一件");
        break;
      case Road::pick_in_save:
        EXPECT_TRUE(picked);
        EXPECT_EQ(box("编辑框_商品标题"), "另一件");
        break;
      case Road::close_with_list_job:
        EXPECT_FALSE(window.loaded());
        EXPECT_EQ(lark::running_store_jobs(), 0);
        break;
      case Road::close_batch_edit_go_on:
      case Road::close_batch_edit_stop: {
        EXPECT_TRUE(batch_at_store);
        // The run's last post gives the button its caption back: the rows' posts came before it.
        ASSERT_TRUE(testsupport::pump_until([] {
          return lark::BatchEditRunning.load() == 0 &&
                 lark::batch_edit_window().button("按钮_批量编辑").text() == "批量编辑";
        }));
        EXPECT_EQ(list.row_count(), rows + 1);
        const bool stopped = c.road == Road::close_batch_edit_stop;
        // Stopped before its first product, the run changed none; going on, it changed each.
        for (std::size_t i = 0; i < titles.size(); ++i) {
          const std::string key = list.cell(static_cast<int>(i), lark::kColumnProductKey);
          const std::string title = (stopped ? "" : "新") + titles[i];
          EXPECT_EQ(record(key)[3], title) << i;
          EXPECT_EQ(list.cell(static_cast<int>(i), lark::kColumnTitle), title) << i;
        }
        EXPECT_TRUE(lark::batch_edit_window().loaded());
        EXPECT_EQ(rt::testing::end_requested(), stopped);
        rt::testing::reset();
        lark::BatchEditEndAfterStop = 0;
        break;
      }
    }
    messages.clear();
  }
}

// A close waits for the window's jobs pumping, so the timer that clears
// "已创建" can go off while the window is closing; it must find nothing to do
// there (an error out of a timer's handler ends the program).
TEST_F(ProductEditorWindow, TheTipClearedWhileTheWindowClosesEndsNothing) {
  click("按钮_新建商品");
  ASSERT_EQ(window.label("标签_小提示").text(), "已创建");
  const rt::Timer tip = window.timer("时钟_小提示");
  EXPECT_EQ(testsupport::thrown_while_closing(window, [&] { rt::testing::fire(tip); }), "");
}

// The login timers that 新建商品 or a refused session arms open the login
// window, or first ask for the open platform's settings: gone off while the
// main window closes, they open nothing that would hold up the close.
TEST_F(ProductEditorWindow, ALoginTimerGoneOffWhileTheWindowClosesOpensNothing) {
  const rt::Timer timers[] = {window.timer(lark::kReloginTimer), window.timer(lark::kLoginWindowTimer)};
  EXPECT_EQ(testsupport::thrown_while_closing(window,
                                              [&] {
                                                for (const rt::Timer& timer : timers)
                                                  rt::testing::fire(timer);
                                              }),
            "");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// 新建商品 while another program keeps the goods folder says which program
// it waits for while it waits, and names it again when it gives up.
TEST_F(ProductEditorWindow, ANewProductWaitingForTheGoodsFolderSaysWhoHoldsIt) {
  testsupport::HangGuard guard("新建商品 while the goods folder is held");
  const std::string goods = rt::join_path(rt::program_folder(), "goods");
  testsupport::LockHolder other(rt::native_path(goods));
  ASSERT_TRUE(other.holding());
  const std::string waiting = "正在等待" + other.as_told() + "让出文件夹：" + goods;
  // Looked at from the window thread while the click waits; the click comes
  // only once the watcher is looking, however late its thread starts.
  std::atomic<bool> clicked{false}, seen{false}, looking{false}, looked{false};
  std::thread watcher([&] {
    while (!clicked) {
      rt::run_on_window_thread([&] {
        if (window.label("标签_小提示").text() == waiting) seen = true;
      });
      looking = true;
      std::this_thread::sleep_for(20ms);
    }
    looked = true;
  });
  if (!testsupport::pump_until([&] { return looking.load(); })) {
    clicked = true;
    watcher.join();
    FAIL() << "the watcher never looked at the window";
  }
  rt::testing::set_lock_wait_bound(2000ms);
  click("按钮_新建商品");
  rt::testing::set_lock_wait_bound({});
  clicked = true;
  EXPECT_TRUE(testsupport::pump_until([&] { return looked.load(); }));
  watcher.join();

  EXPECT_TRUE(seen);
  EXPECT_EQ(window.label("标签_小提示").text(), "");
  EXPECT_EQ(messages, std::vector<std::string>{"创建数据库失败 \r\n商品数据文件夹正被" + other.as_told() +
                                               "占用，等待超时：" + goods});
  EXPECT_EQ(list.row_count(), 0);
}

// 新建商品 clicked again while the first waits for a holder that does
// nothing: the clicks queued behind the wait get its answer when it gives
// up, instead of a full wait each.
TEST_F(ProductEditorWindow, NewProductsQueuedBehindAWaitThatGaveUpEndWithIt) {
  testsupport::HangGuard guard("three 新建商品 behind one holder");
  const std::string goods = rt::join_path(rt::program_folder(), "goods");
  testsupport::LockHolder other(rt::native_path(goods));
  ASSERT_TRUE(other.holding());
  // Each wait that ran out its bound looks who holds the folder once, and
  // gives up on a holder that does nothing: the looks are the waits there were.
  std::atomic<int> waits_run_out{0};
  rt::testing::set_before_holder_look([&] { ++waits_run_out; });
  // Far above the moment the window thread takes to run the posted clicks
  // inside the first wait, on a machine however busy: a click run only after
  // the wait gave up is a new click, which rightly waits again.
  rt::testing::set_lock_wait_bound(3000ms);
  // Clicked in the first click's wait (the third in the second's), posted
  // from a thread that has ended by then.
  std::thread([&] {
    for (int i = 0; i < 2; ++i) rt::post_to_window_thread([&] { click("按钮_新建商品"); });
  }).join();
  click("按钮_新建商品");
  rt::testing::set_lock_wait_bound({});
  rt::testing::set_before_holder_look({});
  EXPECT_EQ(waits_run_out.load(), 1) << "a queued click began a wait of its own";
  const std::string told =
      "创建数据库失败 \r\n商品数据文件夹正被" + other.as_told() + "占用，等待超时：" + goods;
  EXPECT_EQ(messages, (std::vector<std::string>{told, told, told}));
  EXPECT_EQ(list.row_count(), 0);
}

// An import walks the products' own file while the seller picks and saves:
// the pick's file work runs off the window thread, which goes on pumping
// (the walk is let go from there), and so does a save's (the check of every
// page of a file it has not seen whole included).
TEST_F(ProductEditorWindow, ThePicksAndSavesOfAFileAnImportWalksKeepTheWindowAlive) {
  testsupport::HangGuard guard("a pick while an import walks the file");
  const std::string key = add("一件");
  add("另一件");
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(key, path, number));
  std::atomic<bool> walking{false}, released{false};
  testsupport::JoiningThread import(
      [&] {
        lark::ProductFileReader reader(path);
        reader.walk([&](const TextArray&) {
          walking = true;
          return testsupport::pump_until([&] { return released.load(); });
        });
      },
      [&] { released = true; });
  ASSERT_TRUE(testsupport::pump_until([&] { return walking.load(); }));
  // Lets the walk go on, from the window thread: only a window thread that
  // pumps while the pick's file work runs gets there before the pick ends.
  bool released_during_pick = false;
  std::thread([&] {
    rt::post_to_window_thread([&] {
      released_during_pick = lark::product_editor_loading();
      released = true;
    });
  }).join();
  pick(1);
  import.join();
  EXPECT_TRUE(released_during_pick);
  EXPECT_EQ(box("编辑框_商品标题"), "另一件");

  std::atomic<int> writes_on_window_thread{0}, writes{0};
  rt::testing::set_record_write_fault([&](std::string_view) {
    ++writes;
    if (rt::on_window_thread()) ++writes_on_window_thread;
    return false;
  });
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
  click("按钮_保存商品");
  rt::testing::set_record_write_fault({});
  EXPECT_EQ(record(list.cell(1, lark::kColumnProductKey))[3], "改过的标题");
  EXPECT_GT(writes.load(), 0);
  EXPECT_EQ(writes_on_window_thread.load(), 0);
}

// Another program in the middle of a write holds the day file: the save
// waits for it with the window alive, and goes through once it lets go.
TEST_F(ProductEditorWindow, ASaveWaitsForAnotherProgramWithTheWindowAlive) {
  testsupport::HangGuard guard("a save while another program writes the day file");
  const std::string key = add("一件");
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(key, path, number));
  std::unique_ptr<testsupport::LockHolder> other =
      testsupport::LockHolder::table_writer(rt::native_path(path));
  ASSERT_TRUE(other->holding());
  bool pumped = false;
  std::thread([&] {
    rt::post_to_window_thread([&] {
      pumped = true;
      other.reset();
    });
  }).join();
  click("按钮_保存商品");
  EXPECT_TRUE(pumped);
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(record(key)[3], "改过的标题");
}

// A pick that gives up on another program's write names that program and
// the file, once, and leaves the editor on the product it showed.
TEST_F(ProductEditorWindow, APickBehindAStuckWriterNamesItOnce) {
  testsupport::HangGuard guard("a pick while another program keeps the day file");
  const std::string shown = add("一件");
  add("另一件");
  pick(0);
  std::string path;
  auto stuck = stuck_writer(shown, path);
  ASSERT_TRUE(stuck->holding());
  rt::testing::set_lock_wait_bound(300ms);
  pick(1);
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(warnings(), std::vector<std::string>{"打开商品数据失败\r\n商品数据文件正被" + stuck->as_told() +
                                                 "占用，等待超时：" + path});
  EXPECT_EQ(messages, std::vector<std::string>{});
  EXPECT_EQ(lark::editor_state().EditorProductKey, shown);
  EXPECT_EQ(list.current_row(), 0);
}

// A pick made while 保存 waits for a stuck writer ends with the save's
// give-up: its reads, made once the save's call has returned, wait no
// further, and the seller is told of the give-up once.
TEST_F(ProductEditorWindow, APickWhileASaveWaitsEndsWithTheSavesGiveUp) {
  testsupport::HangGuard guard("a pick while a save waits for a stuck writer");
  const std::string shown = add("一件");
  add("另一件");
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
  std::string path;
  auto stuck = stuck_writer(shown, path);
  ASSERT_TRUE(stuck->holding());
  std::atomic<int> waits_run_out{0};
  rt::testing::set_before_holder_look([&] { ++waits_run_out; });
  rt::testing::set_lock_wait_bound(300ms);
  bool picked = false;
  std::thread([&] {
    rt::post_to_window_thread([&] {
      // The typing of the save under way is asked about; 否 goes on to the other product.
      rt::testing::push_answer(rt::Answer::No);
      rt::testing::click_row(list, 1);
      picked = testsupport::pump_until([] { return !lark::product_editor_loading(); });
    });
  }).join();
  click("按钮_保存商品");
  rt::testing::set_lock_wait_bound({});
  rt::testing::set_before_holder_look({});

  EXPECT_TRUE(picked);
  EXPECT_EQ(waits_run_out.load(), 1) << "a call of the pick waited again";
  // One give-up, told once: by the save that met it. The pick ended with
  // its answer and tells nothing more.
  const std::string gave_up = "商品数据文件正被" + stuck->as_told() + "占用，等待超时：" + path;
  EXPECT_EQ(warnings(), (std::vector<std::string>{std::string(lark::kUnsavedChangesQuestion),
                                                  "打开数据库失败\r\n" + gave_up}));
  EXPECT_EQ(messages, std::vector<std::string>{});
  // The reload after 否 gave up too: that is no word the product is gone,
  // so the editor keeps it, and the list points at it.
  EXPECT_EQ(lark::editor_state().EditorProductKey, shown);
  EXPECT_EQ(list.current_row(), 0) << "the list shows the product the editor shows";
  stuck.reset();
  EXPECT_EQ(record(shown)[3], "一件");
}

// 保存 clicked while 复制原商品网址 waits for a stuck writer is made inside
// that wait and ends with its give-up: the seller reads the give-up once,
// in the words of the copy that met it, and the product is not saved.
TEST_F(ProductEditorWindow, ASaveBehindACopyOfTheAddressThatGaveUpIsToldOnce) {
  testsupport::HangGuard guard("a save behind a copy of the address of a stuck file");
  const std::string shown = add("一件");
  const std::string gave_up = behind_a_stuck_wait(
      shown, [&] { menu("复制原商品网址"); }, [&] { click("按钮_保存商品"); });

  ASSERT_EQ(record(shown)[3], "一件") << "the save went through after all";
  EXPECT_EQ(warnings(), std::vector<std::string>{"复制原商品网址失败\r\n" + gave_up});
}

// 删除选中 clicked while 保存 waits for a stuck writer ends with the save's
// give-up: the seller reads it once, in the words of the save that met it,
// and the product stays as stored.
TEST_F(ProductEditorWindow, ADeletionBehindASaveThatGaveUpIsNotToldAgain) {
  testsupport::HangGuard guard("a deletion behind a save of a stuck file");
  const std::string shown = add("一件");
  const std::string gave_up = behind_a_stuck_wait(
      shown,
      [&] {
        click("按钮_保存商品");
        EXPECT_TRUE(lark::wait_store_jobs(10000));
      },
      [&] {
        list.set_selected(0, true);
        menu("删除选中");
      });

  EXPECT_EQ(warnings(), std::vector<std::string>{"打开数据库失败\r\n" + gave_up});
  EXPECT_EQ(messages, std::vector<std::string>{});
  const TextArray stored = record(shown);
  EXPECT_EQ(stored[3], "一件");
  EXPECT_NE(stored[lark::kProductStatusField - 1], lark::publish_status_text(lark::kDeletedStatus));
}

// 复制原商品网址 and 打开原商品网址 that cannot read the address say so: the
// clipboard still holds whatever was copied before, perhaps another
// product's address.
TEST_F(ProductEditorWindow, AnAddressThatCannotBeReadIsTold) {
  testsupport::HangGuard guard("a copy of the address while another program keeps the day file");
  const std::string shown = add("一件");
  pick(0);
  for (const std::string caption : {"复制原商品网址", "打开原商品网址"}) {
    SCOPED_TRACE(caption);
    const std::size_t told_before = warnings().size();
    rt::set_clipboard_text("上一个商品的网址");
    std::string path;
    auto stuck = stuck_writer(shown, path);
    ASSERT_TRUE(stuck->holding());
    rt::testing::set_lock_wait_bound(300ms);
    menu(caption);
    rt::testing::set_lock_wait_bound({});
    const std::vector<std::string> told = warnings();
    EXPECT_EQ(std::vector<std::string>(told.begin() + static_cast<std::ptrdiff_t>(told_before), told.end()),
              std::vector<std::string>{caption + "失败\r\n" + gave_up_text(*stuck, path)});
    EXPECT_EQ(rt::clipboard_text(), "上一个商品的网址");
  }
}

// After 保存 gave up on a stuck writer and said so, 复制原商品网址 waits for
// it again and gives up anew: a pick made meanwhile ends with that second
// give-up, which is told once, in the copy's words; the save's telling of
// the first does not stand for it.
TEST_F(ProductEditorWindow, APickBehindACopyAfterAnEarlierSaveGaveUpIsNotLeftSilent) {
  testsupport::HangGuard guard("a pick behind a copy of the address after a save gave up");
  const std::string shown = add("一件");
  add("另一件");
  std::string path;
  auto stuck = typed_over_a_stuck_file(shown, path);
  rt::testing::set_lock_wait_bound(300ms);
  click("按钮_保存商品");
  const std::string gave_up = gave_up_text(*stuck, path);
  ASSERT_EQ(warnings(), std::vector<std::string>{"打开数据库失败\r\n" + gave_up});
  // Typing is kept: the pick asks about it, and 否 goes on.
  std::thread([&] {
    rt::post_to_window_thread([&] {
      rt::testing::push_answer(rt::Answer::No);
      rt::testing::click_row(list, 1);
    });
  }).join();
  menu("复制原商品网址");
  ASSERT_TRUE(testsupport::pump_until([] { return !lark::product_editor_loading(); }));
  rt::testing::set_lock_wait_bound({});

  EXPECT_EQ(warnings(), (std::vector<std::string>{"打开数据库失败\r\n" + gave_up,
                                                  std::string(lark::kUnsavedChangesQuestion),
                                                  "复制原商品网址失败\r\n" + gave_up}));
}

// A save that finds the product stored by another writer since it was shown
// writes nothing: the product is shown as stored now, with the seller's typing
// put back on top of it for the seller to check and save.
TEST_F(ProductEditorWindow, ASaveNeverUndoesAnotherWriter) {
  const std::string key = add("一件");
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "编辑中");
  // Another writer (a batch edit, a publish result) stores the product meanwhile.
  ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                 {{5, "别处改的描述"}, {54, lark::next_saved_time(record(key)[53])}}),
            lark::ProductResult::Done);
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kChangedElsewhereMessage)});
  EXPECT_EQ(record(key)[3], "一件");
  EXPECT_EQ(box("编辑框_商品标题"), "编辑中");
  EXPECT_EQ(box("编辑框_商品描述"), "别处改的描述");
  EXPECT_EQ(window.label("标签_小提示").text(), "");

  // Saved now, both stay; and it saves again without a new pick.
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(record(key)[3], "编辑中");
  EXPECT_EQ(record(key)[4], "别处改的描述");
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "再改");
  click("按钮_保存商品");
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "又改");
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(record(key)[3], "又改");
}

// The writers of a publish run store the product while it is on show, as a
// run started from this window does: its result once the answer is read.
// The seller's 保存 then must not pass over it as if nothing had happened,
// as it does not pass over another writer's edit: the goods made (or the
// refusal) would vanish from 发布结果 behind "已保存" unseen.
TEST_F(ProductEditorWindow, ASaveNeverUndoesAPublishResultStoredWhileShown) {
  const struct {
    const char* what;
    lark::PublishStatus status;
    std::string result, goods_id;
  } cases[] = {
      {"published", lark::kPublishedStatus, "发布成功，已提交审核，商品ID：123456，店铺ID：45，编辑ID：789",
       "123456"},
      {"refused", lark::kPublishFailedStatus, "类目不存在，错误代码：70031", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = add(c.what);
    const int row = list.row_count() - 1;
    // The typing the refused 保存 kept is dropped when the next product is picked.
    if (&c != &cases[0]) rt::testing::push_answer(rt::Answer::No);
    pick(row);
    ASSERT_EQ(list.current_row(), row);
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "编辑中");
    const std::size_t told = warnings().size();
    const lark::PublishRun run{};  // no window: the result goes to the record and the main list
    lark::record_publish_result(run, c.result, c.status, 0, key, true, c.goods_id);
    ASSERT_EQ(record(key)[2], c.result);
    click("按钮_保存商品");
    EXPECT_EQ(warnings().size(), told + 1);
    if (warnings().size() > told) {
      EXPECT_EQ(warnings()[told], lark::kChangedElsewhereMessage);
    }
    EXPECT_EQ(record(key)[2], c.result);
  }
}

// A product whose goods request got no usable answer stays held through every
// save, and the editor says so: held before it was shown, held by another run
// while it was shown, held as older versions recorded it, and emptied with
// 清空信息 and typed anew.
TEST_F(ProductEditorWindow, ASaveKeepsAHeldProductHeld) {
  const std::string waited = "平台无应答（等待应答超时），商品可能已创建，请到店铺后台核对后再发布";
  const struct {
    const char* name;
    const char* status;
    std::string result;
    bool held_while_shown;
    bool cleared;
    std::string told = std::string(lark::kHeldSavedMessage);
  } cases[] = {
      {"held before it was shown", "4", waited, false, false},
      {"held by another run while shown", "4", std::string(lark::kGoodsRequestOnItsWay), true, false},
      // The platform answered then: its answer is told, not "未得到平台应答".
      {"held as older versions wrote it", "2", "平台应答无法识别，商品可能已创建，请到店铺后台核对后再发布",
       false, false,
       "已保存。此商品上次发布时平台应答无法识别，仍等待核对，不会再次发布：请到店铺后台核对，"
       "未创建时在发布窗口右键选择“核对后重新发布”"},
      {"emptied and typed anew", "4", waited, false, true},
  };
  const rt::Label hold_label = window.label(lark::kHoldLabel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = add(c.name);
    const int row = list.row_count() - 1;
    const auto hold = [&] {
      ASSERT_EQ(lark::update_product(lark::local_store(), key, {{2, c.status}, {3, c.result}}),
                lark::ProductResult::Done);
    };
    if (!c.held_while_shown) hold();
    pick(row);
    EXPECT_EQ(hold_label.text(), c.held_while_shown ? "" : lark::kHeldOnShowText);
    if (c.held_while_shown) hold();
    if (c.cleared) {
      click("按钮_清空商品信息");
      for (const auto& [box, text] : {std::pair{"编辑框_商品颜色", "红"},
                                      {"编辑框_商品价格", "12"},
                                      {"编辑框_商品单买价", "13"},
                                      {"编辑框_商品市场价", "20"}})
        rt::testing::type_text(window.edit_box(box), text);
    }
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
    const std::size_t told = warnings().size();
    if (c.cleared) rt::testing::push_answer(rt::Answer::Yes);  // replace the emptied product
    click("按钮_保存商品");
    ASSERT_EQ(warnings().size(), told + (c.cleared ? 2 : 1));
    EXPECT_EQ(warnings().back(), c.told);
    const TextArray f = record(key);
    EXPECT_EQ(f[1], c.status);
    EXPECT_EQ(f[2], c.result);
    EXPECT_EQ(f[3], "改过的标题");
    EXPECT_EQ(list.cell(row, lark::kColumnStatus), c.result);
    EXPECT_EQ(hold_label.text(), lark::kHeldOnShowText);
  }
  // A product not held saves as ever, and the editor drops the notice.
  const std::string key = add("没有等待核对");
  pick(list.row_count() - 1);
  EXPECT_EQ(hold_label.text(), "");
  const std::size_t told = warnings().size();
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), told);
  EXPECT_EQ(record(key)[2], "已保存");
}

// A 保存 of a product held by a goods request whose sender is known tells the
// hold as the publish rows do: a request still out (this program's, or
// another's that still runs) is no publish that got no answer, and one of
// another computer names that computer. Only the facts of the mark say why.
TEST_F(ProductEditorWindow, ASaveOfAHeldProductTellsWhoseRequestHoldsIt) {
  const std::string parent = lark::program_identity(::getppid());
  ASSERT_FALSE(parent.empty());
  const std::string mine = lark::new_goods_request_owner();  // out, its answer not read
  struct Settle {
    std::string owner;
    ~Settle() { lark::goods_request_settled(owner); }
  } settle{mine};
  const struct {
    const char* what;
    std::string mark;
    const char* named;  // what the box must name
  } cases[] = {
      {"this program's request, still out", lark::goods_request_mark(mine, "2026-12-01 09:30:00"), "本程序"},
      {"a running program's request", lark::goods_request_mark(parent + "/3", "2026-12-01 09:30:00"),
       "另一程序"},
      {"another computer's request", lark::goods_request_mark("old-pc/4242/987654/1", "2026-12-01 09:30:00"),
       "old-pc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = add(c.what);
    ASSERT_EQ(lark::update_product(lark::local_store(), key, {{2, "4"}, {3, c.mark}}),
              lark::ProductResult::Done);
    pick(list.row_count() - 1);
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
    const std::size_t told = warnings().size();
    click("按钮_保存商品");
    ASSERT_EQ(warnings().size(), told + 1);
    EXPECT_EQ(record(key)[2], c.mark);
    const std::string said = warnings().back();
    EXPECT_EQ(said.find("上次发布未得到平台应答"), std::string::npos) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
  }
}

TEST_F(ProductEditorWindow, StoredCategoryAndTemplateStayUnlessTheSellerChoseOthers) {
  const std::string key = add("一件");
  ASSERT_EQ(
      lark::update_product(lark::local_store(), key, {{25, "旧类目|旧叶子|999|7"}, {29, "旧模板|888|3"}}),
      lark::ProductResult::Done);
  const struct {
    const char* name;
    std::function<void()> combos;
    std::string category, freight;
  } cases[] = {
      {"lines missing from today's lists", [] {}, "旧类目|旧叶子|999|7", "旧模板|888|3"},
      {"empty combos (no shop signed in)",
       [this] {
         window.combo("组合框_商品分类").clear();
         window.combo("组合框_运费模板").clear();
       },
       "旧类目|旧叶子|999|7", "旧模板|888|3"},
      {"the seller chose a category",
       [this] {
         testsupport::fill_category_combos(window);
         rt::testing::choose(window.combo("组合框_商品分类"), 0);
       },
       "女装|连衣裙|100|1", "旧模板|888|3"},
      {"the seller chose a template", [this] { rt::testing::choose(window.combo("组合框_运费模板"), 0); },
       "女装|连衣裙|100|1", "全国包邮|11|1"},
  };
  for (const auto& c : cases) {
    pick(0);
    c.combos();
    click("按钮_保存商品");
    EXPECT_EQ(warnings(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(record(key)[24], c.category) << c.name;
    EXPECT_EQ(record(key)[28], c.freight) << c.name;
    EXPECT_EQ(list.cell(0, lark::kColumnCategory), c.category) << c.name;
  }
}

TEST_F(ProductEditorWindow, TheCombosShowOnlyLinesTheProductHolds) {
  const std::string key = add("一件");
  const struct {
    const char* name;
    std::string category, freight;
    int category_shown, freight_shown;  // -1: no item, the note names the stored line
    std::vector<std::string> noted;
  } cases[] = {
      {"both listed", "女装|连衣裙|100|1", "全国包邮|11|1", 0, 0, {}},
      {"listed by id, renumbered since", "女装|连衣裙|100|9", "全国包邮|11|1", 0, 0, {}},
      {"neither listed",
       "旧类目|旧叶子|999|7",
       "旧模板|888|3",
       -1,
       -1,
       {"旧类目|旧叶子|999|7", "旧模板|888|3"}},
      {"no template", "女装-裙装|半身裙|200|2", " ", 1, -1, {"运费模板未设置"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(lark::update_product(lark::local_store(), key, {{25, c.category}, {29, c.freight}}),
              lark::ProductResult::Done);
    // Whatever the combos showed before, the pick shows what the product holds.
    window.combo("组合框_商品分类").set_current(1);
    window.combo("组合框_运费模板").set_current(0);
    click("按钮_清空商品信息");
    pick(0);
    EXPECT_EQ(window.combo("组合框_商品分类").current(), c.category_shown) << c.name;
    EXPECT_EQ(window.combo("组合框_运费模板").current(), c.freight_shown) << c.name;
    if (c.noted.empty()) {
      EXPECT_EQ(note(), "") << c.name;
    }
    for (const std::string& text : c.noted) EXPECT_NE(note().find(text), std::string::npos) << c.name;
    // A save keeps the lines the product holds.
    click("按钮_保存商品");
    EXPECT_EQ(record(key)[24], c.category) << c.name;
    EXPECT_EQ(record(key)[28], c.freight) << c.name;
  }
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  // Choosing a template ends its note; the choice is what the next save writes.
  rt::testing::choose(window.combo("组合框_运费模板"), 0);
  EXPECT_EQ(note(), "");
  click("按钮_保存商品");
  EXPECT_EQ(record(key)[28], "全国包邮|11|1");
}

// A category found by the keyword search is the seller's choice as much as
// one picked from the combo: the next save writes it.
TEST_F(ProductEditorWindow, ACategoryFoundBySearchIsTheSellersChoice) {
  const std::string key = add("一件");
  ASSERT_EQ(lark::update_product(lark::local_store(), key, {{25, "旧类目|旧叶子|999|7"}}),
            lark::ProductResult::Done);
  // The shop's categories file, line for line what the combo lists.
  lark::WorkingShopId.set("4242");
  const std::string folder = rt::join_path(rt::program_folder(), "categories");
  rt::ensure_dir(folder);
  ASSERT_TRUE(rt::write_file(rt::join_path(folder, "categories_4242.txt"),
                             "女装|连衣裙|100|1\r\n女装-裙装|半身裙|200|2\r\n"));
  const auto search = [this](const char* keyword) {
    rt::testing::type_text(window.edit_box("编辑框_分类关键词"), keyword);
    click("按钮_搜索分类");
    ASSERT_TRUE(testsupport::pump_until([] { return lark::running_session_jobs() == 0; }));
    rt::process_events();
  };
  pick(0);
  ASSERT_EQ(window.combo("组合框_商品分类").current(), -1);
  ASSERT_NE(note(), "");
  search("童装");  // no hit: nothing chosen
  EXPECT_EQ(window.combo("组合框_商品分类").current(), -1);
  click("按钮_保存商品");
  EXPECT_EQ(record(key)[24], "旧类目|旧叶子|999|7");

  search("半身裙");
  EXPECT_EQ(window.combo("组合框_商品分类").current(), 1);
  EXPECT_EQ(note(), "") << "the combo shows what the product will hold";
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(record(key)[24], "女装-裙装|半身裙|200|2");
  EXPECT_EQ(list.cell(0, lark::kColumnCategory), "女装-裙装|半身裙|200|2");
  lark::WorkingShopId.set("");
}

TEST_F(ProductEditorWindow, ABatchEditAsksBeforeTypingOnShowIsLost) {
  const std::string key = add("一件");
  add("另一件");
  const auto batch_prefix = [this] {
    start_batch_prefix();
    ASSERT_TRUE(testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }));
    rt::process_events();
  };
  const struct {
    rt::Answer answer;
    const char* typed;         // into the market price box, not saved
    const char* title;         // the record's title afterwards
    const char* market_price;  // the record's market price afterwards; nullptr: as before
    const char* shown;         // the market price box afterwards
  } cases[] = {
      {rt::Answer::Cancel, "139", "一件", nullptr, "139"},     // nothing runs; the typing stays
      {rt::Answer::Yes, "139", "新一件", "139.00", "139.00"},  // saved, then edited
      {rt::Answer::No, "1", "新新一件", "139.00", "139.00"},   // dropped on the seller's word
  };
  pick(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string market_before = record(key)[23];
    rt::testing::type_text(window.edit_box("编辑框_商品市场价"), c.typed);
    rt::testing::push_answer(c.answer);
    batch_prefix();
    ASSERT_FALSE(warnings().empty());
    EXPECT_EQ(warnings().back(), std::string(lark::kUnsavedChangesQuestion));
    EXPECT_EQ(record(key)[3], c.title);
    EXPECT_EQ(record(key)[23], c.market_price ? std::string(c.market_price) : market_before);
    EXPECT_EQ(box("编辑框_商品市场价"), c.shown);
    if (c.answer != rt::Answer::Cancel) {
      EXPECT_EQ(box("编辑框_商品标题"), c.title);
    }
  }
  // Nothing typed: no question.
  const std::size_t asked = warnings().size();
  batch_prefix();
  EXPECT_EQ(warnings().size(), asked);
  EXPECT_EQ(box("编辑框_商品标题"), "新新新一件");
}

// Typing while a batch edit runs over the product on show is kept when the
// run shows the product again: the fields the run changed and the seller did
// not touch show the run's values, the typed ones wait for 保存.
TEST_F(ProductEditorWindow, TypingDuringABatchEditOutlivesItsReload) {
  testsupport::HangGuard guard("a batch edit while another program writes the day file");
  const std::string key = add("一件");
  add("另一件");
  const std::string market_before = record(key)[23];
  pick(0);
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(key, path, number));
  // The run cannot write before the seller has typed: another program holds the day file.
  std::unique_ptr<testsupport::LockHolder> other =
      testsupport::LockHolder::table_writer(rt::native_path(path));
  ASSERT_TRUE(other->holding());
  start_batch_prefix();
  ASSERT_EQ(lark::BatchEditRunning.load(), 1);
  rt::testing::type_text(window.edit_box("编辑框_商品市场价"), "139");
  rt::testing::click(window.radio("单选框_七天退货_否"));
  other.reset();
  ASSERT_TRUE(testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }));
  rt::process_events();

  EXPECT_EQ(warnings(), std::vector<std::string>{}) << "nothing was typed when the run started";
  EXPECT_EQ(record(key)[3], "新一件");
  EXPECT_EQ(box("编辑框_商品标题"), "新一件");
  EXPECT_EQ(box("编辑框_商品市场价"), "139");
  EXPECT_TRUE(window.radio("单选框_七天退货_否").checked());
  EXPECT_EQ(record(key)[23], market_before) << "kept in the editor, not saved behind the seller";
  // Still unsaved: picking another row asks, and 取消 keeps it all.
  rt::testing::push_answer(rt::Answer::Cancel);
  pick(1);
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kUnsavedChangesQuestion)});
  click("按钮_保存商品");
  EXPECT_EQ(record(key)[3], "新一件") << "the run's edit is not undone";
  EXPECT_EQ(record(key)[23], "139.00");
}

TEST_F(ProductEditorWindow, PickingAnotherRowAsksBeforeTypingOnShowIsLost) {
  const std::string first = add("一件");
  add("另一件");
  const std::string market_before = record(first)[23];
  pick(0);
  const struct {
    rt::Answer answer;
    const char* typed;         // into the market price box of the first product, not saved
    int shown_row;             // the list's current row afterwards
    const char* title;         // the title box afterwards
    const char* market_price;  // the first product's stored market price afterwards; nullptr: as before
  } cases[] = {
      {rt::Answer::Cancel, "139", 0, "一件", nullptr},  // the typing stays, and so does the list
      {rt::Answer::Yes, "139", 1, "另一件", "139.00"},  // saved, then the other shown
      {rt::Answer::No, "1", 1, "另一件", "139.00"},     // dropped on the seller's word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.answer == rt::Answer::No) pick(0);  // nothing typed: no question
    const std::size_t asked = warnings().size();
    rt::testing::type_text(window.edit_box("编辑框_商品市场价"), c.typed);
    rt::testing::push_answer(c.answer);
    pick(1);
    ASSERT_EQ(warnings().size(), asked + 1);
    EXPECT_EQ(warnings().back(), std::string(lark::kUnsavedChangesQuestion));
    EXPECT_EQ(list.current_row(), c.shown_row);
    EXPECT_EQ(list.selected_rows(), std::vector<int>{c.shown_row});
    EXPECT_EQ(box("编辑框_商品标题"), c.title);
    EXPECT_EQ(record(first)[23], c.market_price ? std::string(c.market_price) : market_before);
  }
  EXPECT_EQ(box("编辑框_商品市场价"), record(list.cell(1, lark::kColumnProductKey))[23]);
}

TEST_F(ProductEditorWindow, AProductThatLeavesTheListLeavesTheEditor) {
  const std::string kept = add("留下的");
  const std::string key = add("要走的");
  const std::string copy = rt::join_path(rt::program_folder(), "copy.dat");
  const std::string day_file = key.substr(0, key.rfind("---"));
  rt::recorddb_release(day_file);
  ASSERT_TRUE(rt::copy_file(day_file, copy, true));  // as if exported on another day
  const struct {
    const char* name;
    std::function<void()> leave;
  } cases[] = {
      {"清空选中",
       [this] {
         list.set_selected(1, true);
         rt::testing::push_answer(rt::Answer::No);  // asked first: the typing goes
         menu("清空选中");
         EXPECT_TRUE(lark::wait_store_jobs(10000));
       }},
      {"清空全部",
       [this] {
         rt::testing::push_answer(rt::Answer::No);
         menu("清空全部");
       }},
      {"导入数据",
       [&] {
         rt::testing::push_file(copy);
         rt::testing::push_answer(rt::Answer::No);  // asked first: the typing goes
         menu("导入数据");
         ASSERT_TRUE(testsupport::pump_until([] { return !lark::data_job_active(); }));
       }},
  };
  for (const auto& c : cases) {
    list.clear();
    // Listed again as the intake lists them.
    lark::append_list_rows(list, {lark::list_row_cells(record(kept), "未发布", kept),
                                  lark::list_row_cells(record(key), "未发布", key)});
    pick(1);
    ASSERT_EQ(box("编辑框_商品标题"), "要走的");
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "写不进去");
    c.leave();
    EXPECT_EQ(box("编辑框_商品标题"), "") << c.name;
    EXPECT_EQ(lark::editor_state().EditorProductKey, "") << c.name;
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "写不进去");
    rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红");
    click("按钮_保存商品");
    EXPECT_EQ(record(key)[3], "要走的") << c.name;
    EXPECT_EQ(window.label("标签_小提示").text(), "") << c.name;
  }
  // The imported copy is what the list offers now, and a pick shows it.
  ASSERT_EQ(list.row_count(), 2);
  pick(1);
  EXPECT_EQ(lark::editor_state().EditorProductKey, copy + "---2");
  EXPECT_EQ(box("编辑框_商品标题"), "要走的");
}

// 清空选中 and 清空全部 empty the editor: typing on show is asked about
// first, and what is typed into the emptied editor belongs to no product,
// whichever rows went.
TEST_F(ProductEditorWindow, ClearingRowsAsksFirstAndBindsTheEditorToNothing) {
  const std::string shown = add("一件");
  add("另一件");
  add("第三件");
  const TextArray before = record(shown);
  pick(0);
  const auto clear_other_row = [this](rt::Answer answer) {
    list.select_all(false);
    list.set_selected(list.row_count() - 1, true);
    rt::testing::push_answer(answer);
    menu("清空选中");
    ASSERT_TRUE(lark::wait_store_jobs(10000));
    rt::process_events();
  };
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改了");
  clear_other_row(rt::Answer::Cancel);
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kUnsavedChangesQuestion)});
  EXPECT_EQ(list.row_count(), 3) << "取消 removes nothing";
  EXPECT_EQ(box("编辑框_商品标题"), "改了");

  clear_other_row(rt::Answer::No);
  EXPECT_EQ(warnings().size(), 2u);
  EXPECT_EQ(list.row_count(), 2);
  EXPECT_EQ(box("编辑框_商品标题"), "");
  EXPECT_EQ(lark::editor_state().EditorProductKey, "");
  // A "new" product typed into the emptied editor overwrites no listed one.
  for (const auto& [box, text] : {std::pair{"编辑框_商品标题", "新的"},
                                  {"编辑框_商品颜色", "黑"},
                                  {"编辑框_商品价格", "12"},
                                  {"编辑框_商品单买价", "13"},
                                  {"编辑框_商品市场价", "20"}})
    rt::testing::type_text(window.edit_box(box), text);
  click("按钮_保存商品");
  ASSERT_EQ(warnings().size(), 3u);
  EXPECT_EQ(warnings().back(), "数据库和商品编号数据错误");
  EXPECT_EQ(record(shown), before);
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), "未发布");

  // Saved first on the seller's word, then the list goes.
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品市场价"), "139");
  rt::testing::push_answer(rt::Answer::Yes);
  menu("清空全部");
  ASSERT_EQ(warnings().size(), 4u);
  EXPECT_EQ(warnings().back(), std::string(lark::kUnsavedChangesQuestion));
  EXPECT_EQ(record(shown)[23], "139.00");
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_EQ(lark::editor_state().EditorProductKey, "");
}

// Putting the seller's typing back over the product as stored now restores
// the SKU cells the seller changed, not the whole grid as it was shown.
TEST_F(ProductEditorWindow, TypingPutBackKeepsAnotherWritersSkuCells) {
  const std::string key = add("一件");
  pick(0);
  ASSERT_EQ(grid.cell(1, lark::kGridGroupPrice), "50.00");
  rt::testing::edit_cell(grid, 1, lark::kGridStock, "17");
  set_group_prices_elsewhere(key);
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kChangedElsewhereMessage)});
  EXPECT_EQ(grid.cell(1, lark::kGridGroupPrice), "39");
  EXPECT_EQ(grid.cell(2, lark::kGridGroupPrice), "39");
  EXPECT_EQ(grid.cell(1, lark::kGridStock), "17");
  EXPECT_EQ(grid.cell(2, lark::kGridStock), "8");
  click("按钮_保存商品");
  const TextArray entries = lark::split_text(record(key)[10], E);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(lark::split_text(entries[0], P)[4], "39");
  EXPECT_EQ(lark::split_text(entries[1], P)[4], "39");
  EXPECT_EQ(lark::split_text(entries[0], P)[6], "17");
  EXPECT_EQ(record(key)[6], "39.00");
}

// A refused save has already given the grid the rows of a colour the seller
// added: the rows the product held keep another writer's prices all the same.
TEST_F(ProductEditorWindow, TypingPutBackWithAnAddedColourKeepsAnotherWritersPrices) {
  const std::string key = add("一件");
  pick(0);
  rt::testing::edit_cell(grid, 1, lark::kGridStock, "17");
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红,蓝,绿");
  set_group_prices_elsewhere(key);
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kChangedElsewhereMessage)});
  EXPECT_EQ(box("编辑框_商品颜色"), "红,蓝,绿");
  click("按钮_保存商品");
  const TextArray entries = lark::split_text(record(key)[10], E);
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    const TextArray parts = lark::split_text(entries[i], P);
    EXPECT_EQ(parts[1] + parts[4], std::string(i == 0 ? "红" : "蓝") + "39");
  }
  EXPECT_EQ(lark::split_text(entries[0], P)[6], "17");
  EXPECT_EQ(lark::split_text(entries[2], P)[1], "绿");
}

TEST_F(ProductEditorWindow, AnUntouchedSaveKeepsTheStoredBytes) {
  // UTF-8 text from another tool: its last byte starts a character that never comes.
  const std::string title = "连衣裙\xE8\xA3\x99";
  const std::string colour = "红\xE8\xA3\x99";
  const std::string key = add("一件");
  ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                 {{4, title},
                                  {9, colour + ",蓝"},
                                  {11, sku(colour, "S", "50", "7") + E + sku("蓝", "S", "60", "8")}}),
            lark::ProductResult::Done);
  const TextArray before = record(key);
  pick(0);
  ASSERT_NE(box("编辑框_商品标题"), title);  // the box cannot hold it
  click("按钮_保存商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{});
  const TextArray after = record(key);
  EXPECT_EQ(after[3], title);
  EXPECT_EQ(after[8], before[8]);
  const TextArray entries = lark::split_text(after[10], E);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(lark::split_text(entries[0], P)[1], colour);
  EXPECT_EQ(lark::split_text(entries[0], P)[6], "7");  // the same row, not a new one
  // Typed text is written as typed.
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "新标题");
  click("按钮_保存商品");
  EXPECT_EQ(record(key)[3], "新标题");
  EXPECT_EQ(lark::split_text(lark::split_text(record(key)[10], E)[0], P)[1], colour);
}

TEST_F(ProductEditorWindow, ADeletedProductIsNotSavedAsSaved) {
  const std::string key = add("一件");
  pick(0);
  list.set_selected(0, true);
  menu("删除选中");
  ASSERT_TRUE(testsupport::pump_until([&] { return list.cell(0, lark::kColumnStatus) == "已删除"; }));
  lark::wait_store_jobs(10000);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改了");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kDeletedProductMessage)});
  EXPECT_EQ(record(key)[1], "3");
  EXPECT_EQ(record(key)[3], "一件");
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), "已删除");
  EXPECT_EQ(window.label("标签_小提示").text(), "");
}

TEST_F(ProductEditorWindow, ANewProductTheStoreRefusedIsNotCalledCreated) {
  // The goods folder is a file: no day file can be made.
  const std::string goods = rt::join_path(rt::program_folder(), "goods");
  ASSERT_TRUE(rt::remove_dir(goods, true));
  ASSERT_TRUE(rt::write_file(goods, "x"));
  click("按钮_新建商品");
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_FALSE(messages.empty() && warnings().empty());  // the failure was shown
  EXPECT_EQ(window.label("标签_小提示").text(), "");
  ASSERT_TRUE(rt::delete_file(goods));
  lark::local_store().make_working_folders();
  click("按钮_新建商品");
  EXPECT_EQ(list.row_count(), 1);
  EXPECT_EQ(window.label("标签_小提示").text(), "已创建");
}

TEST_F(ProductEditorWindow, SaveAndPublishTipsAndMinimises) {
  add("一件");
  pick(0);
  list.set_selected(0, true);
  click("按钮_保存并发布商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(window.label("标签_小提示").text(), "已保存");
  EXPECT_TRUE(window.minimised());
}

TEST_F(ProductEditorWindow, ANegativePriceIsRefused) {
  click("按钮_新建商品");
  const std::string key = list.cell(0, lark::kColumnProductKey);
  const TextArray before = record(key);
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红");
  rt::testing::type_text(window.edit_box("编辑框_商品价格"), "-5");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"团购价“-5”无法识别为价格，请填写大于0、最多两位小数的数字"});
  EXPECT_EQ(record(key), before);
}

// The 市场价 box is typed into as the price boxes are and read the same way:
// "0.004" is no price a seller can mean (it reaches the platform as 0.00),
// though it has the look of a number a record holds, and a typed "10-20"
// would be sent as 10.00.
TEST_F(ProductEditorWindow, AMarketPriceIsReadAsTheOtherPriceBoxes) {
  click("按钮_新建商品");
  const std::string key = list.cell(0, lark::kColumnProductKey);
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红");
  rt::testing::type_text(window.edit_box("编辑框_商品价格"), "12");
  rt::testing::type_text(window.edit_box("编辑框_商品单买价"), "15");
  for (const char* typed : {"0.004", "12.345", "10-20"}) {
    SCOPED_TRACE(typed);
    rt::testing::reset();
    const TextArray before = record(key);
    window.edit_box("编辑框_商品市场价").set_text("");
    rt::testing::type_text(window.edit_box("编辑框_商品市场价"), typed);
    click("按钮_保存商品");
    EXPECT_EQ(warnings(), std::vector<std::string>{"市场价“" + std::string(typed) +
                                                   "”无法识别为价格，请填写大于0、最多两位小数的数字"});
    EXPECT_EQ(record(key), before);
  }
}

// A 市场价 box that stands empty at 保存 is refused there, whether the seller
// emptied it or the record came blank (an older record, an import): stored
// blank, only 发布商品 would say so.
TEST_F(ProductEditorWindow, AnEmptyMarketPriceIsRefusedAtSaveWhenTheRecordCameBlank) {
  const std::string key = add("市场价为空的商品");
  ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                 {{24, ""}, {54, lark::next_saved_time(record(key)[53])}}),
            lark::ProductResult::Done);
  const TextArray before = record(key);
  pick(0);
  ASSERT_EQ(box("编辑框_商品市场价"), "");
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过标题的商品");
  rt::testing::reset();
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"市场价不能为空，请填写"});
  EXPECT_EQ(record(key), before) << "saved with a blank 市场价";
}

// The tip tells of the last 保存: one refused right after a save that went
// through does not stand under that save's "已保存", the typing unsaved.
TEST_F(ProductEditorWindow, ARefusedSaveTakesDownTheLastSavesTip) {
  const struct {
    const char* road;
    const char* box;
    const char* typed;
  } refusals[] = {
      {"an unreadable 团购价", "编辑框_商品价格", "abc"},
      {"an emptied 市场价", "编辑框_商品市场价", ""},
      {"an unreadable 库存", "编辑框_商品库存", "很多"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.road);
    const std::string key = add(refusal.road);
    if (&refusal != &refusals[0]) rt::testing::push_answer(rt::Answer::No);  // the last road's typing goes
    pick(list.row_count() - 1);
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过的标题");
    click("按钮_保存商品");
    ASSERT_EQ(record(key)[3], "改过的标题");
    ASSERT_EQ(window.label("标签_小提示").text(), "已保存");

    rt::testing::reset();
    window.edit_box(refusal.box).set_text("");
    rt::testing::type_text(window.edit_box(refusal.box), refusal.typed);
    click("按钮_保存商品");
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(window.label("标签_小提示").text(), "已保存") << warnings()[0];
  }
}

// 新建商品 starts with no price the seller did not give: its 市场价 box is as
// empty as its 团购价 and 单买价, and a first 保存 without one is refused
// naming it, rather than sending the shop the markup added to nothing.
TEST_F(ProductEditorWindow, ANewProductHasNoMarketPriceTheSellerDidNotGive) {
  click("按钮_新建商品");
  const std::string key = list.cell(0, lark::kColumnProductKey);
  pick(0);
  for (const char* price_box : {"编辑框_商品价格", "编辑框_商品单买价", "编辑框_商品市场价"})
    EXPECT_EQ(lark::trim_blanks(box(price_box)), "") << price_box;
  const TextArray before = record(key);
  for (const auto& [box_name, text] : {std::pair{"编辑框_商品标题", "春季连衣裙"},
                                       {"编辑框_商品颜色", "红"},
                                       {"编辑框_商品价格", "19.9"},
                                       {"编辑框_商品单买价", "25"}})
    rt::testing::type_text(window.edit_box(box_name), text);
  rt::testing::reset();
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"市场价不能为空，请填写"})
      << "saved with the 市场价 " << record(key)[23];
  EXPECT_EQ(record(key), before);
}

// A 市场价 the record came with that 发布商品 would refuse (0, or no price
// at all) is refused at 保存 as a blank one is, naming the box, though the
// seller never typed into it: stored as it came, only 发布商品 would say so.
TEST_F(ProductEditorWindow, AMarketPriceTheRecordCameWithIsReadAtSave) {
  bool typing_kept = false;  // by the last row's refused 保存
  for (const char* market : {"0", "0.00", " 0 ", "1,2x"}) {
    SCOPED_TRACE(market);
    const std::string key = add("市场价不能发布的商品");
    ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                   {{24, market}, {54, lark::next_saved_time(record(key)[53])}}),
              lark::ProductResult::Done);
    const TextArray before = record(key);
    // The typing a refused 保存 kept is dropped when the next product is picked.
    if (typing_kept) rt::testing::push_answer(rt::Answer::No);
    pick(list.row_count() - 1);
    rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改过标题的商品");
    rt::testing::reset();
    click("按钮_保存商品");
    const std::vector<std::string> told = warnings();
    EXPECT_EQ(told.size(), 1u) << "saved without a word";
    if (!told.empty()) {
      EXPECT_EQ(told[0].rfind("市场价", 0), 0u) << told[0];
    }
    typing_kept = !told.empty();
    EXPECT_EQ(record(key), before) << "saved with the 市场价 发布商品 refuses";
  }
}

// A stock typed into the 库存 box is read as every typed amount or refused,
// never passed over under 已保存.
TEST_F(ProductEditorWindow, AStockTypedIntoItsBoxIsNotPassedOver) {
  click("按钮_新建商品");
  const std::string key = list.cell(0, lark::kColumnProductKey);
  const TextArray before = record(key);
  pick(0);
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红");
  rt::testing::type_text(window.edit_box("编辑框_商品价格"), "12");
  window.edit_box("编辑框_商品库存").set_text("abc5");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"库存“abc5”无法识别为库存，请填写大于等于0的整数"});
  EXPECT_EQ(record(key), before);
}

// 清空信息 keeps the product bound; a 保存 after it would replace that
// product with what was typed, so it asks first, naming the product, and
// only 是 replaces it.
TEST_F(ProductEditorWindow, SavingOverAnEmptiedProductAsksFirst) {
  const std::string key = add("以前的商品");
  pick(0);
  const TextArray before = record(key);
  click("按钮_清空商品信息");
  for (const auto& [box, text] : {std::pair{"编辑框_商品标题", "新的商品"},
                                  {"编辑框_商品颜色", "红"},
                                  {"编辑框_商品价格", "12"},
                                  {"编辑框_商品单买价", "13"},
                                  {"编辑框_商品市场价", "20"}})
    rt::testing::type_text(window.edit_box(box), text);
  const std::string question =
      "信息已清空，保存将用现在填写的内容替换商品“以前的商品”。\n要新建商品请先点“新建商品”。是否替换？";
  rt::testing::push_answer(rt::Answer::No);
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{question});
  EXPECT_EQ(record(key), before);
  rt::testing::push_answer(rt::Answer::Yes);
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), (std::vector<std::string>{question, question}));
  EXPECT_EQ(record(key)[3], "新的商品");
  // Asked once: the product is the seller's again.
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "新的商品 2");
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 2u);
  EXPECT_EQ(record(key)[3], "新的商品 2");
}

// Another writer changing the emptied product (a batch edit, a publish
// result) reloads it under the typing: what the seller emptied stays empty,
// and the 保存 still asks before replacing the product.
TEST_F(ProductEditorWindow, AReloadAfterClearingKeepsItEmptiedAndAsking) {
  const std::string key = add("以前的商品");
  pick(0);
  click("按钮_清空商品信息");
  for (const auto& [name, text] :
       {std::pair{"编辑框_商品标题", "新的商品"}, {"编辑框_商品颜色", "红"}, {"编辑框_商品价格", "12"}})
    rt::testing::type_text(window.edit_box(name), text);
  set_group_prices_elsewhere(key);
  lark::reload_product_editor();
  EXPECT_EQ(box("编辑框_商品标题"), "新的商品");
  EXPECT_EQ(box("编辑框_商品尺码"), "");
  EXPECT_EQ(box("编辑框_商品货号"), "");
  rt::testing::push_answer(rt::Answer::No);
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"信息已清空，保存将用现在填写的内容替换商品“以前的商品”。\n"
                                                 "要新建商品请先点“新建商品”。是否替换？"});
  EXPECT_EQ(record(key)[3], "以前的商品");
}

// The SKU tab's count is the count of the grid it stands over after every
// road that rewrites the grid: 清空信息, and a reload under what was emptied.
TEST_F(ProductEditorWindow, TheSkuCountFollowsTheGridThroughAReloadAfterClearing) {
  const std::string key = add("以前的商品");
  pick(0);
  const auto count_of_grid = [this] {
    return lark::sku_count_text(static_cast<std::size_t>(std::max(grid.row_count() - 1, 0)));
  };
  const rt::Label count = window.label("透明标签_商品数据_SKUMAP_当前SKU数量");
  EXPECT_EQ(count.text(), count_of_grid());
  click("按钮_清空商品信息");
  EXPECT_EQ(count.text(), count_of_grid()) << "清空信息";
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "新的商品");
  set_group_prices_elsewhere(key);
  lark::reload_product_editor();
  EXPECT_EQ(count.text(), count_of_grid()) << "reload after 清空信息";
}

TEST_F(ProductEditorWindow, ClearEmptiesTheEditorAndTheNextPickReloads) {
  add("一件");
  pick(0);
  window.radio("单选框_七天退货_是").set_checked(true);
  click("按钮_清空商品信息");
  EXPECT_EQ(box("编辑框_商品标题"), "");
  EXPECT_EQ(box("编辑框_商品颜色"), "");
  EXPECT_EQ(grid.row_count(), 0);
  EXPECT_EQ(window.list_view(lark::kImageListUnit).row_count(), 0);
  EXPECT_FALSE(window.picture_box("图片框_主图预览").has_image());
  EXPECT_TRUE(window.radio("单选框_七天退货_是").checked());
  EXPECT_EQ(window.combo("组合框_商品分类").current(), 1);
  pick(0);
  EXPECT_EQ(box("编辑框_商品标题"), "一件");
}

TEST_F(ProductEditorWindow, MalformedSkuMapIsShownAndNeverSaved) {
  std::string key = add("坏的");
  TextArray pair = {lark::make_field_pair(11, "0" + P + "红")};
  ASSERT_EQ(lark::local_store().product_record(2, &pair, &key).result, lark::ProductResult::Done);
  const TextArray before = record(key);
  pick(0);
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kMalformedSkuMessage)});
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 2u);
  EXPECT_EQ(record(key), before);
  EXPECT_EQ(window.label("标签_小提示").text(), "");
}

TEST_F(ProductEditorWindow, SaveOfAGoneRecordSaysSo) {
  add("一件");
  pick(0);
  lark::update_editor_state([](lark::EditorState& s) {
    s.EditorProductKey = s.EditorProductKey.substr(0, s.EditorProductKey.rfind("---")) + "---99";
  });
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"商品不存在，无法保存"});
  EXPECT_EQ(window.label("标签_小提示").text(), "");
}

// A product listed from a file found damaged since: the store names the file,
// and the editor does not add that the product is not there. It keeps the
// product it showed.
TEST_F(ProductEditorWindow, APickInADamagedFileSaysOnlyThat) {
  const std::string shown = add("好的一件");
  add("坏页上的");
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(shown, path, number));
  pick(0);
  rt::recorddb_release_all();
  std::string bytes = rt::read_file(path);
  ASSERT_GE(bytes.size(), 2u * 4096);
  for (std::size_t i = bytes.size() - 4096 + 100; i < bytes.size() - 4096 + 108; ++i) bytes[i] ^= 0x5a;
  ASSERT_TRUE(rt::write_file(path, bytes));
  messages.clear();
  pick(1);
  EXPECT_EQ(messages, std::vector<std::string>{"商品数据文件已损坏：" + path});
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(lark::editor_state().EditorProductKey, shown);
  EXPECT_EQ(box("编辑框_商品标题"), "好的一件");
}

TEST_F(ProductEditorWindow, SkuTabSettingAndTheBoxHints) {
  add("一件");
  pick(0);
  rt::testing::click(window.radio("单选框_SKUMAP_设置_团购价"));
  rt::testing::click(window.radio("单选框_SKUMAP_设置方式_乘以"));
  rt::testing::click(window.check_box("选择框_SKUMAP_设置方式_四舍五入到角"));
  rt::testing::click(window.check_box("选择框_SKUMAP_设置方式_四舍五入到元"));
  EXPECT_FALSE(window.check_box("选择框_SKUMAP_设置方式_四舍五入到角").checked());
  rt::testing::type_text(window.edit_box("编辑框_SKUMAP_设置_数值"), "1.26");
  click("按钮_SKUMAP_设置_批量设置");
  EXPECT_EQ(grid.cell(1, 3), "63.00");
  EXPECT_EQ(grid.cell(2, 3), "76.00");

  // The stock box sends the seller to the stock column, whose setting never rounds.
  rt::testing::click(window.edit_box("编辑框_商品库存"));
  EXPECT_FALSE(window.edit_box("编辑框_商品库存").enabled());
  EXPECT_EQ(window.tab_control("高级选择夹1").current(), 1);
  EXPECT_TRUE(window.radio("单选框_SKUMAP_设置_库存").checked());
  rt::testing::click(window.radio("单选框_SKUMAP_设置方式_除以"));
  rt::testing::type_text(window.edit_box("编辑框_SKUMAP_设置_数值"), "2");
  click("按钮_SKUMAP_设置_批量设置");
  EXPECT_FALSE(window.check_box("选择框_SKUMAP_设置方式_四舍五入到元").checked());
  EXPECT_EQ(grid.cell(1, 5), "3");
  // The product has range prices (50 and 60): the price box sends the seller on too.
  rt::testing::click(window.edit_box("编辑框_商品单买价"));
  EXPECT_FALSE(window.edit_box("编辑框_商品单买价").enabled());
  EXPECT_TRUE(window.radio("单选框_SKUMAP_设置_单买价").checked());
  EXPECT_FALSE(window.radio("单选框_SKUMAP_设置_库存").checked());
  click("按钮_清空商品信息");
  pick(0);  // the next load enables the boxes again
  EXPECT_TRUE(window.edit_box("编辑框_商品单买价").enabled());

  rt::testing::type_text(window.edit_box("编辑框_商品标题"), std::string(59, 'a') + "一");  // 61 bytes
  EXPECT_EQ(window.edit_box("编辑框_商品标题").text_colour(), lark::kColourRed);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), std::string(58, 'a') + "一");
  EXPECT_EQ(window.edit_box("编辑框_商品标题").text_colour(), 0u);
}

// 批量设置 sets a column from what the seller typed only when the text says
// one number; a currency sign, thousands separators and full-width digits
// are read as sellers mean them.
TEST_F(ProductEditorWindow, BatchSettingReadsAmountsAndRefusesOtherText) {
  add("一件");
  pick(0);
  const struct {
    const char* column;
    const char* typed;
    const char* first;  // row 1's cell afterwards
    bool refused;
  } cases[] = {
      {"单选框_SKUMAP_设置_团购价", "￥12", "12.00", false},
      {"单选框_SKUMAP_设置_团购价", "1,200", "1200.00", false},
      {"单选框_SKUMAP_设置_团购价", "１２.5", "12.50", false},
      {"单选框_SKUMAP_设置_团购价", "RMB12", "12.50", true},
      {"单选框_SKUMAP_设置_团购价", "1e2", "12.50", true},
      {"单选框_SKUMAP_设置_库存", "abc5", "7", true},
      {"单选框_SKUMAP_设置_库存", "1,000", "1000", false},
  };
  rt::testing::click(window.radio("单选框_SKUMAP_设置方式_设置"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    rt::testing::reset();
    rt::testing::click(window.radio(c.column));
    const int column =
        std::string_view(c.column).ends_with("库存") ? lark::kGridStock : lark::kGridGroupPrice;
    rt::testing::type_text(window.edit_box("编辑框_SKUMAP_设置_数值"), c.typed);
    click("按钮_SKUMAP_设置_批量设置");
    EXPECT_EQ(grid.cell(1, column), c.first);
    if (c.refused) {
      ASSERT_EQ(warnings().size(), 1u);
      EXPECT_NE(warnings()[0].find(std::string("“") + c.typed + "”"), std::string::npos) << warnings()[0];
    } else {
      EXPECT_EQ(warnings(), std::vector<std::string>{});
      EXPECT_EQ(grid.cell(2, column), c.first);
    }
  }
}

// One price or stock formula gives one answer in both windows that offer it:
// the editor's 批量设置 on the grid and 批量编辑 on stored products. What each
// keeps, refuses and tells is the same, and a run tells every product it left
// as it was, in the window and on its log line.
TEST_F(ProductEditorWindow, BatchSettingAndBatchEditComputeOneFormula) {
  const testsupport::ProgramLogScope log_scope("larkspan");
  const struct {
    const char* what;
    bool stock;
    const char* operation;  // "加", "减", "乘", "除"; "" sets the value
    const char* value;
    bool tenths;                               // 四舍五入到角
    std::array<const char*, 2> before, after;  // 红 and 蓝
    const char* told;                          // part of what both windows tell; "" for nothing
    bool unchanged;                            // the batch run leaves the whole product as it was
  } cases[] = {
      {"a subtraction below 0",
       false,
       "减",
       "10",
       false,
       {"5.00", "20.00"},
       {"5.00", "10.00"},
       "SKU“红 S”团购价计算后不大于0，保持原值",
       false},
      {"every SKU below 0",
       false,
       "减",
       "10",
       false,
       {"5.00", "8.00"},
       {"5.00", "8.00"},
       "SKU“红 S”、SKU“蓝 S”团购价计算后不大于0，保持原值",
       true},
      {"rounded once", false, "乘", "1.15", true, {"10.30", "20.00"}, {"11.80", "23.00"}, "", false},
      {"a price of the bound",
       false,
       "减",
       "1",
       false,
       {"999999999.00", "20.00"},
       {"999999998.00", "19.00"},
       "",
       false},
      {"past the bound",
       false,
       "乘",
       "2",
       false,
       {"600000000.00", "5.00"},
       {"600000000.00", "5.00"},
       "设置后的价格超过999999999，未修改",
       true},
      {"divide", false, "除", "3", false, {"10.00", "20.00"}, {"3.33", "6.67"}, "", false},
      {"set", false, "", "12.5", false, {"10.00", "20.00"}, {"12.50", "12.50"}, "", false},
      {"a stock below 0",
       true,
       "减",
       "10",
       false,
       {"7", "30"},
       {"7", "20"},
       "SKU“红 S”库存计算后小于0，保持原值",
       false},
      {"a stock to 0", true, "减", "7", false, {"7", "30"}, {"0", "23"}, "", false},
      {"a stock divided", true, "除", "2", false, {"7", "8"}, {"3", "4"}, "", false},
      {"a stock past the bound",
       true,
       "乘",
       "7",
       false,
       {"1", "999999999"},
       {"1", "999999999"},
       "设置后的库存超过999999999，未修改",
       true},
      {"a stock set", true, "", "1000", false, {"7", "8"}, {"1000", "1000"}, "", false},
  };
  const std::map<std::string, std::string> editor_operation = {
      {"加", "加上"}, {"减", "减去"}, {"乘", "乘以"}, {"除", "除以"}, {"", "设置"}};
  const std::map<std::string, int> batch_operation = {{"加", 0}, {"减", 1}, {"乘", 2}, {"除", 3}};
  bool grid_changed = false;
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int part = c.stock ? 7 : 5;
    const int column = c.stock ? lark::kGridStock : lark::kGridGroupPrice;
    const auto map_of = [&](const std::array<const char*, 2>& values) {
      const std::string price = c.stock ? "10.00" : values[0], other = c.stock ? "10.00" : values[1];
      return sku("红", "S", price, c.stock ? values[0] : "7") + E +
             sku("蓝", "S", other, c.stock ? values[1] : "8");
    };
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
      keys.push_back(add("一件"));
      ASSERT_EQ(lark::update_product(
                    lark::local_store(), keys.back(),
                    {{11, map_of(c.before)}, {54, lark::next_saved_time(record(keys.back())[53])}}),
                lark::ProductResult::Done);
    }
    const int editor_row = list.row_count() - 2, batch_row = list.row_count() - 1;

    // 批量设置 in the editor.
    rt::testing::reset();
    if (grid_changed) rt::testing::push_answer(rt::Answer::No);  // the last case's grid goes unsaved
    pick(editor_row);
    rt::testing::click(window.radio(c.stock ? "单选框_SKUMAP_设置_库存" : "单选框_SKUMAP_设置_团购价"));
    rt::testing::click(window.radio("单选框_SKUMAP_设置方式_" + editor_operation.at(c.operation)));
    window.check_box("选择框_SKUMAP_设置方式_四舍五入到角").set_checked(c.tenths);
    window.check_box("选择框_SKUMAP_设置方式_四舍五入到元").set_checked(false);
    const std::vector<std::string> shown = {grid.cell(1, column), grid.cell(2, column)};
    rt::testing::reset();
    rt::testing::type_text(window.edit_box("编辑框_SKUMAP_设置_数值"), c.value);
    click("按钮_SKUMAP_设置_批量设置");
    if (c.unchanged && *c.told) {
      EXPECT_EQ(grid.cell(1, column), shown[0]);
      EXPECT_EQ(grid.cell(2, column), shown[1]);
    } else {
      EXPECT_EQ(grid.cell(1, column), c.after[0]);
      EXPECT_EQ(grid.cell(2, column), c.after[1]);
    }
    EXPECT_EQ(warnings(), *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    grid_changed = grid.cell(1, column) != shown[0] || grid.cell(2, column) != shown[1];

    // 批量编辑 of the other product.
    const TextArray before = record(keys[1]);
    list.select_all(false);
    list.set_selected(batch_row, true);
    menu(c.stock ? "批量编辑/库存" : "批量编辑/团购价格");
    const rt::Window batch = lark::batch_edit_window();
    ASSERT_TRUE(batch.loaded());
    if (*c.operation) {
      rt::testing::click(batch.radio("单选框_新的公式"));
      rt::testing::choose(batch.combo("组合框_加减"), batch_operation.at(c.operation));
      rt::testing::type_text(batch.edit_box("编辑框_加数值"), c.value);
      batch.check_box("选择框_批量编辑商品_价格_四舍五入到角").set_checked(c.tenths);
    } else {
      rt::testing::click(batch.radio("单选框_新的数值"));
      rt::testing::type_text(batch.edit_box("编辑框_新数值"), c.value);
    }
    rt::testing::reset();
    rt::testing::click(batch.button("按钮_批量编辑"));
    ASSERT_TRUE(testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }));
    const TextArray after = record(keys[1]);
    if (c.unchanged) {
      EXPECT_EQ(after, before);
    } else {
      TextArray stored;
      lark::get_sku_column(after[10], 0, part, stored);
      EXPECT_EQ(stored, (TextArray{c.after[0], c.after[1]}));
    }
    // The job's end line follows the run's last step.
    std::string log;
    ++runs;
    ASSERT_TRUE(testsupport::pump_until([&] {
      log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
      int ended = 0;
      for (std::size_t at = log.find("批量修改商品（用时"); at != std::string::npos;
           at = log.find("批量修改商品（用时", at + 1))
        ++ended;
      return ended == runs;
    })) << rt::program_log_path()
        << "\n"
        << log;
    const std::string end_line = log.substr(log.rfind("批量修改商品（用时"));
    if (*c.told) {
      ASSERT_EQ(warnings().size(), 1u);
      EXPECT_NE(warnings()[0].find(std::string("商品“一件”：") + c.told), std::string::npos) << warnings()[0];
      EXPECT_NE(
          end_line.find(std::string(c.unchanged ? "未修改 1（首个原因：商品“一件”：" : "首个：商品“一件”：") +
                        c.told),
          std::string::npos)
          << end_line;
    } else {
      EXPECT_EQ(warnings(), std::vector<std::string>{});
      EXPECT_NE(end_line.find("已修改 1，未修改 0，失败 0"), std::string::npos) << end_line;
    }
  }
}

// A product another program deleted is refused at the first 保存, and its
// row says 已删除 as after a deletion here.
TEST_F(ProductEditorWindow, AProductDeletedElsewhereIsRefusedAtOnce) {
  const std::string key = add("一件");
  pick(0);
  ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                 {{2, "3"}, {54, lark::next_saved_time(record(key)[53])}}),
            lark::ProductResult::Done);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "改了");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kDeletedProductMessage)});
  EXPECT_EQ(record(key)[3], "一件");
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), "已删除");
  EXPECT_EQ(list.cell_text_colour(0, lark::kColumnStatus), lark::kColourRed);
  EXPECT_EQ(list.cell_background(0, lark::kColumnStatus), lark::kColourGreen);
  EXPECT_EQ(box("编辑框_商品标题"), "改了");
}

// A pick whose read fails leaves the editor on its product, and the list's
// highlight goes back to that product's row.
TEST_F(ProductEditorWindow, AFailedPickLeavesTheListOnTheProductShown) {
  const std::string shown = add("一件");
  add("另一件");
  const std::string gone = shown.substr(0, shown.rfind("---")) + "---99";
  lark::insert_list_row(list, 2, 1, {lark::make_field_pair(lark::kColumnProductKey, gone)});
  pick(0);
  pick(1);
  EXPECT_EQ(warnings(), std::vector<std::string>{"未找到商品"});
  EXPECT_EQ(lark::editor_state().EditorProductKey, shown);
  EXPECT_EQ(list.current_row(), 0);
  EXPECT_EQ(list.selected_rows(), std::vector<int>{0});
}

// A refill of the combos (a category update, a template load, a shop
// switch, each selecting the seller's saved default) shows what the product
// holds, or its note, as a pick does; a line the seller chose stays chosen
// while the new list has it.
TEST_F(ProductEditorWindow, ARefilledComboShowsWhatTheProductHolds) {
  const std::string key = add("一件");
  ASSERT_EQ(
      lark::update_product(lark::local_store(), key, {{25, "女装|连衣裙|100|1"}, {29, "偏远不发|22|2"}}),
      lark::ProductResult::Done);
  const std::string config = lark::config_path();
  ASSERT_TRUE(rt::ini_write(config, "设置", "商品_商品分类", "1"));
  ASSERT_TRUE(rt::ini_write(config, "设置", "商品_运费模板", "0"));
  rt::Combo categories = window.combo("组合框_商品分类");
  rt::Combo templates = window.combo("组合框_运费模板");
  const auto refill = [&] {
    lark::fill_category_combo(categories, {"女装|连衣裙|100|1", "女装-裙装|半身裙|200|2"});
    lark::restore_saved_choice(0);
    templates.clear();
    templates.add_item("全国包邮|11|1");
    lark::restore_saved_choice(1);
    rt::process_events();
  };
  pick(0);
  refill();
  EXPECT_EQ(categories.current(), 0);
  EXPECT_EQ(templates.current(), -1);
  EXPECT_NE(note().find("偏远不发|22|2"), std::string::npos) << note();
  click("按钮_保存商品");
  EXPECT_EQ(record(key)[24], "女装|连衣裙|100|1");
  EXPECT_EQ(record(key)[28], "偏远不发|22|2");

  rt::testing::choose(categories, 1);
  rt::testing::choose(templates, 0);
  refill();
  EXPECT_EQ(categories.current(), 1);
  EXPECT_EQ(templates.current(), 0);
  EXPECT_EQ(note(), "");
  click("按钮_保存商品");
  EXPECT_EQ(record(key)[24], "女装-裙装|半身裙|200|2");
  EXPECT_EQ(record(key)[28], "全国包邮|11|1");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A seller's day with one product: made blank, filled in, saved, batch-edited
// while on show, saved again, exported, and imported into an emptied list.
TEST_F(ProductEditorWindow, ASellersEditingDayKeepsEveryValue) {
  const std::int64_t now = 1710465903000;  // 2024-03-15 01:25:03 UTC: every write stamps the same instant
  lark::set_store_clock([now] { return now; });
  const auto menu = [this](std::string_view caption) {
    rt::testing::right_click(list);
    rt::testing::choose_menu_item(rt::testing::last_popup(), caption);
  };
  const auto run_batch = [](const rt::Window& batch) {
    rt::testing::click(batch.button("按钮_批量编辑"));
    ASSERT_TRUE(
        testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }, std::chrono::seconds(30)));
  };
  const auto wait_data_job = [] {
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::data_job_active(); }, std::chrono::seconds(30)));
  };

  add("别的商品");
  click("按钮_新建商品");
  const std::string key = list.cell(1, lark::kColumnProductKey);
  pick(1);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), "春季连衣裙");
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红，蓝");
  rt::testing::type_text(window.edit_box("编辑框_商品尺码"), "S,M");
  rt::testing::type_text(window.edit_box("编辑框_商品价格"), "50");
  rt::testing::type_text(window.edit_box("编辑框_商品单买价"), "60");
  rt::testing::type_text(window.edit_box("编辑框_商品市场价"), "99");
  rt::testing::type_text(window.edit_box("编辑框_商品货号"), "LY-1");
  click("按钮_保存商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{});
  pick(0);
  pick(1);
  EXPECT_EQ(box("编辑框_商品标题"), "春季连衣裙");

  // Both rows, the one on show among them: a prefix, then one group price.
  list.select_all(true);
  menu("批量编辑/标题");
  rt::Window batch = lark::batch_edit_window();
  rt::testing::click(batch.radio("单选框_增加"));
  rt::testing::click(batch.check_box("选择框_前缀"));
  rt::testing::type_text(batch.edit_box("编辑框_前缀"), "【新】");
  run_batch(batch);
  menu("批量编辑/团购价格");
  batch = lark::batch_edit_window();
  rt::testing::click(batch.radio("单选框_新的数值"));
  rt::testing::type_text(batch.edit_box("编辑框_新数值"), "55");
  run_batch(batch);
  ASSERT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(box("编辑框_商品标题"), "【新】春季连衣裙");  // the editor follows the batch edit
  click("按钮_保存商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{});

  const std::string folder = rt::join_path(rt::program_folder(), "out");
  ASSERT_TRUE(rt::ensure_dir(folder));
  const std::string exported = lark::export_file_name(folder, 0, 2, lark::export_time_text(now));
  rt::testing::push_file(folder);
  menu("导出全部");
  wait_data_job();
  ASSERT_EQ(warnings().size(), 1u);  // the export's closing notice
  menu("清空全部");
  ASSERT_EQ(list.row_count(), 0);
  rt::testing::push_file(exported);
  menu("导入数据");
  wait_data_job();
  ASSERT_EQ(list.row_count(), 2);
  EXPECT_EQ(list.cell(1, lark::kColumnProductKey), exported + "---2");
  pick(1);

  const TextArray f = record(exported + "---2");
  const std::pair<int, std::string> kept[] = {
      {4, "【新】春季连衣裙"}, {6, "LY-1"}, {7, "55.00"}, {8, "60.00"}, {9, "红,蓝"}, {10, "S,M"},
      {24, "99.00"},           {51, " "}};
  for (const auto& [field, value] : kept) EXPECT_EQ(f[static_cast<std::size_t>(field - 1)], value) << field;
  const TextArray entries = lark::split_text(f[10], E);
  ASSERT_EQ(entries.size(), 4u);
  for (const std::string& entry : entries) {
    const TextArray parts = lark::split_text(entry, P);
    ASSERT_EQ(parts.size(), 8u) << entry;
    EXPECT_EQ(parts[4], "55.00") << entry;
    EXPECT_EQ(parts[5], "60.00") << entry;
  }
  const std::pair<int, std::string> row[] = {{lark::kColumnTitle, "【新】春季连衣裙"},
                                             {lark::kColumnGroupPrice, "55.00"},
                                             {lark::kColumnSinglePrice, "60.00"},
                                             {lark::kColumnColours, "红,蓝"},
                                             {lark::kColumnSizes, "S,M"},
                                             {lark::kColumnItemCode, "LY-1"}};
  for (const auto& [column, value] : row) EXPECT_EQ(list.cell(1, column), value) << column;
  EXPECT_EQ(box("编辑框_商品标题"), "【新】春季连衣裙");
  EXPECT_EQ(box("编辑框_商品价格"), "55.00");
  EXPECT_EQ(box("编辑框_商品颜色"), "红,蓝");
  EXPECT_EQ(grid.row_count(), 5);
  EXPECT_EQ(grid.cell(4, 3), "55.00");
}

}  // namespace

namespace {

// Another writer changed the product on show (a batch edit, 删除 of a row
// beside it) and the editor reads it again while a third program is stuck
// in a write to its file: the read gives up, which is no word that the
// product is gone. The editor keeps it, and the give-up is told.
TEST_F(ProductEditorWindow, AReloadThatGivesUpKeepsTheProductAndSaysWhy) {
  testsupport::HangGuard guard("a reload of the product on show while another program keeps its file");
  const std::string shown = add("一件");
  pick(0);
  std::string path;
  auto stuck = stuck_writer(shown, path);
  ASSERT_TRUE(stuck->holding());
  rt::testing::set_lock_wait_bound(300ms);
  lark::reload_product_editor();
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(lark::editor_state().EditorProductKey, shown);
  EXPECT_EQ(box("编辑框_商品标题"), "一件");
  std::vector<std::string> told = warnings();
  told.insert(told.end(), messages.begin(), messages.end());
  EXPECT_EQ(std::count_if(told.begin(), told.end(),
                          [&](const std::string& t) {
                            return t.find(gave_up_text(*stuck, path)) != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(told);
}

}  // namespace
