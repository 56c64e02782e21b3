// The main road's first steps in a real main window: an item collected from a
// loopback source site becomes a product and a list row, and the list's popup
// commands act on those rows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "collect/item_page_parser.h"
#include "foundation/service_settings.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/editor_state.h"
#include "store/goods_link.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_intake.h"
#include "store/store_jobs.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/support/main_window_combos.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using lark::TextArray;

// Each test starts from a reset runtime and a loaded main window whose initialisation timer has
// fired and whose startup shop check has finished. The store message box and the editor release
// are replaced by recorders, and TearDown puts every hook back to empty so no later test inherits
// them.
class MainListWindow : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_goods_link_reader"};

 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    const std::string config = lark::config_path();
    // Both settings are written to the config file before load_main_window, so they are already on
    // disk when the window and its initialisation timer run.
    EXPECT_TRUE(rt::ini_write(config, "设置", "团购价_采加", "10"));
    EXPECT_TRUE(rt::ini_write(config, "设置", "图片_网络图全部保存到本地", "1"));
    // Message boxes are collected rather than shown; the deletion test expects exactly one, for
    // the row whose product does not exist.
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    window = lark::load_main_window();
    // Counts releases so the row-clearing test can expect exactly one.
    lark::set_release_product_editor([this] { ++editor_cleared; });  // in place of the editor's own
    // The initialisation timer is fired by hand instead of waited for, then the startup shop check
    // is awaited so it cannot overlap the test's own steps.
    rt::testing::fire(window.timer("时钟_初始化"));
    lark::wait_startup_shop_check();
    list = window.list_view(lark::kMainListUnit);
    testsupport::fill_category_combos(window);
  }
  void TearDown() override {
    // Store jobs started by popup commands are awaited before the window they update is destroyed.
    lark::wait_store_jobs(10000);
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    lark::set_store_message_box({});
    lark::set_release_product_editor({});
    lark::set_editor_state({});
    lark::set_goods_link_context({});
    // Record databases are released before the final reset, so the next test opens them afresh.
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  // Collects the item on a worker, as the collector does.
  void collect(std::string url) {
    // Parsing and adding run on a worker while this thread pumps events for up to 30 seconds; if
    // the pump times out, the EXPECT fails but join still waits for the worker.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      lark::SiteCookieStore cookies;
      std::string record;
      lark::parse_item_page(url, record, 0, cookies, 0, 0, 0);
      lark::add_product_record(0, record, {});
      done = true;
    });
    EXPECT_TRUE(testsupport::pump_until([&] { return done.load(); }, std::chrono::seconds(30)));
    worker.join();
    // Flushes anything the worker posted just before it set done, so the new row is in the list
    // before the caller looks.
    rt::process_events();
  }
  void choose(std::string_view caption) {
    // The right click opens the list's popup menu; the command is chosen by its caption, and the
    // store jobs it starts must finish before the test checks results.
    rt::testing::right_click(list);
    rt::testing::choose_menu_item(rt::testing::last_popup(), caption);
    ASSERT_TRUE(lark::wait_store_jobs(10000));
  }
  std::string stored(std::string key, int field) {
    std::string value;
    // Reads a single field of the product with this key; the key is taken by value because the
    // call needs a non-const pointer to it.
    EXPECT_EQ(lark::local_store().product_record(4, nullptr, &key, {}, field, &value).result,
              lark::ProductResult::Done)
        << key;
    return value;
  }

  rt::Window window;
  rt::ListView list;
  std::vector<std::string> messages;
  int editor_cleared = 0;
};

TEST(MainListForm, MainWindowHasTheListUnits) {
  // An empty result means no list unit is reported missing from the main_window form.
  EXPECT_EQ(rt::check_form_units("main_window", lark::main_list_units()), std::vector<std::string>{});
}

TEST_F(MainListWindow, CollectedItemBecomesAProductAndARow) {
  testsupport::FixtureItemSites site;
  collect("https://item.taobao.com/item.htm?id=600100");
  ASSERT_EQ(list.row_count(), 1);
  const std::vector<std::string> row = list.row(0);
  // The key is read back from the row because it is made when the record is stored; column 13 is
  // the last of the fourteen columns.
  const std::string key = row.at(13);
  EXPECT_EQ(row, (std::vector<std::string>{"1", "未发布", "夏季新款连衣裙", "279.00", "夏季新款连衣裙",
                                           "59.00-79.00", "89.00-109.00", "15", "A-1", "黑色,白色", "S,M",
                                           "女装-裙装|半身裙|200|2", "全国包邮|11|1", key}));
  EXPECT_TRUE(messages.empty());

  std::vector<std::string> fields;
  std::string k = key;
  ASSERT_EQ(lark::local_store().product_record(3, &fields, &k, "none").result, lark::ProductResult::Done);
  ASSERT_EQ(fields.size(), 59u);
  // Pairs of a 1-based record field and the list column that shows it; {4, 2}, for instance,
  // compares fields[3] with row[2], the title.
  const std::pair<int, int> shown[] = {{4, 2},  {24, 3}, {5, 4},   {7, 5},  {8, 6},
                                       {53, 7}, {6, 8},  {25, 11}, {29, 12}};
  for (auto [field, column] : shown) EXPECT_EQ(fields[field - 1], row[column]) << field;
  EXPECT_EQ(fields[0], "1");
  EXPECT_EQ(fields[27], "https://item.taobao.com/item.htm?id=600100");
  EXPECT_EQ(fields[56], fields[10]);
  EXPECT_EQ(fields[57], "69.00");
  EXPECT_EQ(fields[58], "49.00");
  // The pictures were fetched into the day's work folder.
  const std::string work = testsupport::home_path("temp/");
  // Field 13 holds the picture paths joined by the separator; rfind(work, 0) == 0 is a prefix
  // test, so each path must start inside the work folder and the file must exist.
  for (const std::string& image : lark::split_text(fields[12], "*M*-*FG2*")) {
    EXPECT_EQ(image.rfind(work, 0), 0u) << image;
    EXPECT_TRUE(rt::file_exists(image)) << image;
  }
}

TEST_F(MainListWindow, PopupCommandsActOnTheRows) {
  testsupport::FixtureItemSites site;
  collect("https://item.taobao.com/item.htm?id=600100");
  collect("https://item.taobao.com/item.htm?id=600100");
  collect("https://item.taobao.com/item.htm?id=600100");
  ASSERT_EQ(list.row_count(), 3);
  const std::vector<std::string> keys = list.column_texts(13);
  // Keeps everything before the last "---" of the first key and ends it in "---99", so "abc---7"
  // becomes "abc---99"; no stored product has this key.
  const std::string gone = keys[0].substr(0, keys[0].rfind("---")) + "---99";
  // The added row is addressed as row 3 by the checks below.
  lark::insert_list_row(list, 1, 3, {lark::make_field_pair(13, gone)});

  // Soft deletion: every selected product is marked, the missing one reported.
  list.select_all(true);
  choose("删除选中");
  EXPECT_EQ(messages, std::vector<std::string>{"商品不存在，无法保存"});
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list.cell(row, 1), "已删除") << row;
    EXPECT_EQ(list.cell_text_colour(row, 1), lark::kColourRed);
    EXPECT_EQ(list.cell_background(row, 1), lark::kColourGreen);
    // Marking is saved to the record as well: field 2 of each existing product becomes "3".
    EXPECT_EQ(stored(keys[static_cast<std::size_t>(row)], 2), "3");
  }
  // The row without a product keeps an empty status and the list's own background.
  EXPECT_EQ(list.cell(3, 1), "");
  EXPECT_EQ(list.cell_background(3, 1), list.background_colour());

  // Selecting all, then inverting.
  list.select_all(false);
  list.set_selected(1, true);
  choose("全部选中");
  EXPECT_EQ(list.selected_rows(), (std::vector<int>{0, 1, 2, 3}));
  choose("反向选中");
  EXPECT_TRUE(list.selected_rows().empty());
  list.set_selected(1, true);
  list.set_selected(2, true);
  choose("反向选中");
  // Inverting flips each row: with rows 1 and 2 selected, rows 0 and 3 end up selected.
  EXPECT_EQ(list.selected_rows(), (std::vector<int>{0, 3}));

  // Clearing the selected rows: the rest renumbered, colours gone, records kept.
  choose("清空选中");
  EXPECT_EQ(list.column_texts(0), (std::vector<std::string>{"1", "2"}));
  // Clearing removed rows 0 and 3; the remaining rows are renumbered 1 and 2 in their previous
  // order.
  EXPECT_EQ(list.column_texts(13), (std::vector<std::string>{keys[1], keys[2]}));
  EXPECT_TRUE(list.selected_rows().empty());
  EXPECT_EQ(list.cell_background(0, 1), list.background_colour());
  EXPECT_EQ(editor_cleared, 1);
  // The cleared row's product is still stored, title and all.
  EXPECT_EQ(stored(keys[0], 4), "夏季新款连衣裙");

  EXPECT_TRUE(lark::selected_products().empty());
  list.set_selected(1, true);
  // The entry joins three parts with "---", the last two being the key and title of the product in
  // the selected row.
  EXPECT_EQ(lark::selected_products(), TextArray{"1---" + keys[2] + "---夏季新款连衣裙"});
}

TEST_F(MainListWindow, LinksOfTheGoodsAndOfTheSource) {
  testsupport::FixtureItemSites site;
  collect("https://item.taobao.com/item.htm?id=600100");
  const std::string key = list.cell(0, 13);
  std::string goods_link_reader_ran;
  // The hook is called with the window the command came from and supplies the goods-link context:
  // the first id is used for the preview page, the second for the edit address, the third is the
  // title.
  lark::set_goods_link_reader([&](const rt::Window& w) {
    goods_link_reader_ran = w.form();
    lark::set_goods_link_context({"123", "678", "夏季新款连衣裙"});
  });

  choose("复制网页编辑网址");
  EXPECT_EQ(goods_link_reader_ran, "main_window");
  EXPECT_EQ(rt::clipboard_text(), "https://mms.pinduoduo.com/Pdd.html#/goods/goods_edit/index?id=678");
  choose("商品预览");
  lark::set_goods_link_reader([](const rt::Window&) { lark::set_goods_link_context({"", "", "未发布的"}); });
  choose("复制网页编辑网址");
  // With empty ids the edit address is still copied, just with nothing after "id=".
  EXPECT_EQ(rt::clipboard_text(), "https://mms.pinduoduo.com/Pdd.html#/goods/goods_edit/index?id=");
  choose("在网页后台编辑");  // no commit id: nothing opens
  choose("复制商品标题");
  EXPECT_EQ(rt::clipboard_text(), "未发布的");
  // Only the preview opened a page; the edit command with no id opened none.
  EXPECT_EQ(rt::testing::opened_urls(),
            std::vector<std::string>{"https://mobile.yangkeduo.com/goods.html?goods_id=123"});
  lark::set_goods_link_reader({});

  // The source page of the product on show in the editor.
  rt::testing::reset();
  choose("打开原商品网址");  // nothing on show yet
  lark::update_editor_state([&](lark::EditorState& s) { s.EditorProductKey = key; });
  choose("打开原商品网址");
  std::string k = key;
  // Field 28 is the stored source address (fields[27] in the record read earlier); with it
  // overwritten by a script URL, the third command opens nothing, leaving one opened URL.
  TextArray script = {lark::make_field_pair(28, "javascript:alert(1)")};
  ASSERT_EQ(lark::local_store().product_record(2, &script, &k).result, lark::ProductResult::Done);
  choose("打开原商品网址");
  EXPECT_EQ(rt::testing::opened_urls(),
            std::vector<std::string>{"https://item.taobao.com/item.htm?id=600100"});
}

}  // namespace
