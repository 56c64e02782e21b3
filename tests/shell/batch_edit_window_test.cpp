// Batch edit, export, import and the link page in a real main window with
// products made through intake: every product ends as it was or fully
// edited, and no outside file harms the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "collect/item_page_parser.h"
#include "foundation/service_settings.h"
#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/amount_formula.h"
#include "store/app_flags.h"
#include "store/batch_edit.h"
#include "store/batch_edit_window.h"
#include "store/data_transfer.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_intake.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/sku_map.h"
#include "store/store_jobs.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/support/closing_window.h"
#include "tests/support/hang_guard.h"
#include "tests/support/lock_holder.h"
#include "tests/support/main_window_combos.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using lark::TextArray;
using namespace std::chrono_literals;

class BatchEditWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    window = lark::load_main_window();
    lark::set_clear_product_editor([] {});
    rt::testing::fire(window.timer("时钟_初始化"));
    lark::wait_startup_shop_check();
    list = window.list_view(lark::kMainListUnit);
    testsupport::fill_category_combos(window);
    rt::testing::reset();  // the start-up's own boxes (no shop yet) are not these tests' concern
  }
  void TearDown() override {
    rt::testing::set_record_write_fault({});
    lark::set_store_clock({});
    lark::wait_store_jobs(10000);
    if (rt::Window b = lark::batch_edit_window(); b.loaded()) b.destroy();
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    lark::set_clear_product_editor({});
    lark::set_editor_state({});
    lark::BatchEditRunning = 0;
    lark::BatchEditStopRequested = 0;
    lark::BatchEditEndAfterStop = 0;
    lark::DataJobRunning = 0;
    lark::DataJobStopRequested = 0;
    lark::ExitAfterStop = 0;
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  void collect(int count) {
    testsupport::FixtureItemSites site;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < count; ++i) {
        lark::SiteCookieStore cookies;
        std::string record;
        std::string url = "https://item.taobao.com/item.htm?id=600100";
        lark::parse_item_page(url, record, 0, cookies, 0, 0, 0);
        lark::add_product_record(0, record, {});
      }
      done = true;
    });
    EXPECT_TRUE(testsupport::pump_until([&] { return done.load(); }, std::chrono::seconds(60)));
    worker.join();
    rt::process_events();
  }
  void choose(std::string_view caption) {
    rt::testing::right_click(list);
    rt::testing::choose_menu_item(rt::testing::last_popup(), caption);
  }
  // Opens the batch-edit window on the selected rows.
  rt::Window open(std::string_view entry) {
    choose("批量编辑/" + std::string(entry));
    return lark::batch_edit_window();
  }
  // The batch window of `entry` set to replace the whole field with `text`.
  rt::Window open_replacing(std::string_view entry, std::string_view text) {
    rt::Window batch = open(entry);
    rt::testing::click(batch.radio("单选框_全部替换"));
    rt::testing::type_text(batch.edit_box("编辑框_全部替换内容"), text);
    return batch;
  }
  // An export's first product reads the clock for its key: the export waits
  // there, `writing` set, until `go_on` is.
  static void hold_export_at_first_product(std::atomic<bool>& writing, const std::atomic<bool>& go_on) {
    lark::set_store_clock([&] {
      if (lark::DataJobRunning.load() == 1 && !rt::on_window_thread() && !writing.exchange(true))
        testsupport::pump_until([&] { return go_on.load(); });
      return std::int64_t{1710465903000};
    });
  }
  void run(const rt::Window& batch) {
    rt::testing::click(batch.button("按钮_批量编辑"));
    ASSERT_TRUE(
        testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }, std::chrono::seconds(30)));
    rt::wait_pumping(100);
  }
  void wait_data_job() {
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::data_job_active(); }, std::chrono::seconds(30)));
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }
  static TextArray fields(const std::string& key) {
    return lark::read_product(lark::local_store(), key, "\n").values;
  }
  std::string day_file() const {
    std::string path, number;
    lark::split_product_key(list.cell(0, 13), path, number);
    return path;
  }

  rt::Window window;
  rt::ListView list;
};

TEST(BatchEditForm, WindowHoldsItsUnits) {
  EXPECT_EQ(rt::check_form_units("batch_edit_window", lark::batch_edit_window_units()),
            std::vector<std::string>{});
}

TEST_F(BatchEditWindow, GroupPriceFormulaEditsProductsRowsAndKeepsABackup) {
  collect(4);
  ASSERT_EQ(list.row_count(), 4);
  const std::vector<std::string> keys = list.column_texts(13);
  for (int row = 1; row < 4; ++row) list.set_selected(row, true);
  const TextArray before = fields(keys[1]);
  rt::Window batch = open("团购价格");
  ASSERT_TRUE(batch.loaded());
  EXPECT_EQ(batch.caption(), "批量编辑商品-团购价格");
  EXPECT_TRUE(batch.group("分组框_价格类").visible());
  EXPECT_FALSE(batch.group("分组框_标题类").visible());

  // A row above the chosen ones goes before the run: rows are found by key.
  list.delete_row(0);
  rt::testing::click(batch.radio("单选框_新的公式"));
  rt::testing::choose(batch.combo("组合框_加减"), 2);
  rt::testing::type_text(batch.edit_box("编辑框_加数值"), "1.1x");  // refused by the filter
  EXPECT_EQ(batch.edit_box("编辑框_加数值").text(), "");
  rt::testing::type_text(batch.edit_box("编辑框_加数值"), "1.1");
  rt::testing::click(batch.check_box("选择框_批量编辑商品_价格_四舍五入到角"));
  run(batch);
  EXPECT_EQ(messages(), std::vector<std::string>{});
  EXPECT_EQ(batch.button("按钮_批量编辑").text(), "批量编辑");

  const std::string expected_map =
      lark::apply_amount_formula_to_map({.rule = lark::PriceRule::kMultiply,
                                         .operand = lark::parse_amount("1.1"),
                                         .rounding = lark::PriceRounding::kTenths},
                                        before[10], lark::kSkuPartGroupPrice, 0)
          .map;
  for (int i = 1; i < 4; ++i) {
    const TextArray after = fields(keys[static_cast<std::size_t>(i)]);
    EXPECT_EQ(after[10], expected_map) << i;
    EXPECT_EQ(after[6], "53.90-75.90") << i;
    EXPECT_EQ(after[7], before[7]) << i;  // single-buy prices unchanged
    EXPECT_EQ(after[50], "1") << i;
    EXPECT_NE(after[53], before[53]) << i;
    EXPECT_EQ(list.cell(i - 1, lark::kColumnGroupPrice), "53.90-75.90") << i;
    EXPECT_EQ(list.cell(i - 1, 13), keys[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(fields(keys[0])[6], before[6]);  // not chosen

  // The backup holds the products as they were before the run.
  rt::RecordDb backup;
  ASSERT_TRUE(backup.open(lark::batch_edit_backup_path(day_file(), ".dat"), lark::product_table_password()));
  EXPECT_EQ(backup.record_count(), 4);
  ASSERT_TRUE(backup.go_to(2));
  EXPECT_EQ(backup.read_all(), before);
}

// The products of a run are written a batch at a time, each batch in one
// transaction: a write failing inside one product leaves the whole batch as
// it was, in the file and in the list, and the seller is told once.
TEST_F(BatchEditWindow, AWriteFailingInsideAProductLeavesItsBatchWhole) {
  collect(3);
  const std::vector<std::string> keys = list.column_texts(13);
  std::vector<TextArray> before;
  for (const std::string& key : keys) before.push_back(fields(key));
  list.select_all(true);
  rt::Window batch = open("标题");
  rt::testing::click(batch.radio("单选框_增加"));
  rt::testing::click(batch.check_box("选择框_后缀"));
  rt::testing::type_text(batch.edit_box("编辑框_后缀"), "包邮");
  std::atomic<int> writes{0};
  rt::testing::set_record_write_fault([&](std::string_view) { return ++writes == 2; });
  run(batch);
  EXPECT_EQ(messages(), std::vector<std::string>{"打开数据库失败\r\n商品数据文件：" + day_file()});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fields(keys[static_cast<std::size_t>(i)]), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(list.cell(i, lark::kColumnTitle), "夏季新款连衣裙") << i;
  }
}

TEST_F(BatchEditWindow, ABackupThatCannotBeWrittenEditsNothing) {
  collect(2);
  const std::vector<std::string> keys = list.column_texts(13);
  const TextArray first = fields(keys[0]);
  ASSERT_TRUE(rt::ensure_dir(lark::batch_edit_backup_path(day_file(), ".dat")));
  list.select_all(true);
  rt::Window batch = open_replacing("标题", "新标题");
  run(batch);
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "批量编辑前备份失败，未修改任何商品\r\n商品数据备份文件的位置被同名文件夹占用：" +
                            lark::batch_edit_backup_path(day_file(), ".dat")});
  EXPECT_EQ(fields(keys[0]), first);
  EXPECT_EQ(fields(keys[1])[3], "夏季新款连衣裙");
}

// A backup that gives up on another program's write names that program and
// the file, as 保存, 删除选中 and 导出 do, and edits nothing.
TEST_F(BatchEditWindow, ABackupBehindAStuckWriterNamesIt) {
  testsupport::HangGuard guard("a batch edit's backup while another program keeps the day file");
  collect(2);
  const std::vector<std::string> keys = list.column_texts(13);
  const TextArray first = fields(keys[0]);
  list.select_all(true);
  rt::Window batch = open_replacing("标题", "新标题");
  const std::string path = day_file();
  rt::recorddb_release_all();
  auto stuck = testsupport::LockHolder::table_writer(rt::native_path(path));
  ASSERT_TRUE(stuck->holding());
  rt::testing::set_lock_wait_bound(300ms);
  run(batch);
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(messages(), std::vector<std::string>{"批量编辑前备份失败，未修改任何商品\r\n商品数据文件正被" +
                                                 stuck->as_told() + "占用，等待超时：" + path});
  stuck.reset();
  EXPECT_EQ(fields(keys[0]), first);
}

TEST_F(BatchEditWindow, ClosingMidRunFinishesTheBatchAndEnds) {
  collect(3);
  const std::vector<std::string> keys = list.column_texts(13);
  list.select_all(true);
  rt::Window batch = open_replacing("副标题", "副");
  // While the first product is being written the seller closes the window and answers yes.
  rt::testing::push_answer(rt::Answer::Yes);
  std::atomic<int> writes{0};
  rt::testing::set_record_write_fault([&](std::string_view) {
    if (++writes == 1) {
      lark::batch_edit_window().close();
      testsupport::pump_until([] { return lark::BatchEditStopRequested.load() == 1; });
    }
    return false;
  });
  run(batch);
  EXPECT_TRUE(batch.loaded());
  // The batch in hand is written whole; no later batch is begun.
  for (const std::string& key : keys) EXPECT_EQ(fields(key)[54], "副") << key;
  EXPECT_TRUE(rt::testing::end_requested());
  EXPECT_EQ(rt::testing::end_code(), 0);
}

// A run may end while the seller reads "是否停止": 是 answered then still ends
// the program, as it does for a run still going.
TEST_F(BatchEditWindow, StopAnsweredAfterTheRunEndedStillEnds) {
  collect(1);
  list.set_selected(0, true);
  rt::Window batch = open_replacing("标题", "新标题");
  rt::testing::click(batch.button("按钮_批量编辑"));
  ASSERT_EQ(lark::BatchEditRunning.load(), 1);
  rt::testing::push_box_wait([] {
    testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; });
    rt::testing::push_answer(rt::Answer::Yes);
  });
  batch.close();
  EXPECT_EQ(lark::BatchEditRunning.load(), 0);
  EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::end_requested(); }));
  EXPECT_EQ(rt::testing::end_code(), 0);
}

// The same for an export stopped by closing the main window.
TEST_F(BatchEditWindow, StopOfAnExportAnsweredAfterItEndedStillEnds) {
  collect(2);
  list.select_all(true);
  const std::string folder = rt::join_path(rt::program_folder(), "out");
  ASSERT_TRUE(rt::ensure_dir(folder));
  // The export waits at its first product until the seller has the box.
  std::atomic<bool> writing{false}, box_up{false};
  hold_export_at_first_product(writing, box_up);
  rt::testing::push_file(folder);
  choose("导出选中");
  ASSERT_TRUE(testsupport::pump_until([&] { return writing.load(); }));
  // The export's own end message comes meanwhile: the answer is queued after it.
  rt::testing::push_box_wait([&] {
    box_up = true;
    testsupport::pump_until([] { return !lark::data_job_active(); });
    rt::testing::push_answer(rt::Answer::Yes);
  });
  window.close();
  EXPECT_TRUE(window.loaded());
  EXPECT_FALSE(lark::data_job_active());
  EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::end_requested(); }));
}

// 是 ends the program once no job writes: an export going on beside the
// batch run, when that run has ended while the seller read the box, stops
// first and its file is named for what it holds, not cut off mid-walk.
TEST_F(BatchEditWindow, StopAnsweredBesideAnExportEndsOnlyOnceTheExportStopped) {
  collect(3);
  list.select_all(true);
  rt::Window batch = open_replacing("标题", "新标题");
  const std::string folder = rt::join_path(rt::program_folder(), "out");
  ASSERT_TRUE(rt::ensure_dir(folder));
  // The export waits at its first product until the seller has answered;
  // the run's reads pass.
  std::atomic<bool> writing{false}, answered{false};
  hold_export_at_first_product(writing, answered);
  rt::testing::push_file(folder);
  choose("导出选中");
  ASSERT_TRUE(testsupport::pump_until([&] { return writing.load(); }));
  rt::testing::click(batch.button("按钮_批量编辑"));
  ASSERT_EQ(lark::BatchEditRunning.load(), 1);
  rt::testing::push_box_wait([] {
    testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; });
    rt::testing::push_answer(rt::Answer::Yes);
  });
  batch.close();
  ASSERT_EQ(lark::BatchEditRunning.load(), 0);
  EXPECT_FALSE(rt::testing::end_requested()) << "ended with the export at work";
  answered = true;
  wait_data_job();
  EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::end_requested(); }));
  EXPECT_EQ(messages().back(), "商品数据未全部导出：已导出1/3个商品");
  std::vector<std::string> names;
  for (const rt::DirEntry& e : rt::list_dir(folder)) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"商品数据-商品个数：1个 导出时间：" +
                                            lark::export_time_text(1710465903000) + ".dat"});
}

// The same from the main window: 是 answered after an import ended stops a
// batch run going on beside it, and the program ends only with that run.
TEST_F(BatchEditWindow, StopOfAnEndedImportBesideABatchRunEndsWithTheRun) {
  collect(3);
  const std::vector<std::string> keys = list.column_texts(13);
  const std::string path = rt::join_path(rt::program_folder(), "other.dat");
  ASSERT_TRUE(lark::create_product_data_file(path));
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, lark::product_table_password()));
    std::vector<std::string> values(lark::kProductFieldCount, " ");
    values[0] = "x";  // told of at the import's end, where it waits for the seller's box
    values[1] = "0";
    ASSERT_TRUE(db.append(values));
  }
  rt::recorddb_release_all();
  list.select_all(true);
  rt::Window batch = open_replacing("标题", "新标题");
  // The run waits at its first read of the clock until the seller has answered.
  std::atomic<bool> run_held{false}, import_held{false}, box_up{false}, answered{false};
  lark::set_store_clock([&] {
    if (!rt::on_window_thread() && lark::BatchEditRunning.load() == 1 && !run_held.exchange(true))
      testsupport::pump_until([&] { return answered.load(); });
    return std::int64_t{1710465903000};
  });
  rt::testing::click(batch.button("按钮_批量编辑"));
  ASSERT_TRUE(testsupport::pump_until([&] { return run_held.load(); }));
  rt::testing::push_box_wait([&] {
    import_held = true;
    testsupport::pump_until([&] { return box_up.load(); });
  });
  rt::testing::push_file(path);
  choose("导入数据");
  ASSERT_TRUE(testsupport::pump_until([&] { return import_held.load(); }));
  rt::testing::push_box_wait([&] {
    box_up = true;
    testsupport::pump_until([] { return !lark::data_job_active(); });
    rt::testing::push_answer(rt::Answer::Yes);
  });
  window.close();
  ASSERT_FALSE(lark::data_job_active());
  EXPECT_FALSE(rt::testing::end_requested()) << "ended with the batch run at work";
  answered = true;
  ASSERT_TRUE(
      testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }, std::chrono::seconds(30)));
  EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::end_requested(); }));
  // The batch in hand (all three) is finished whole before the run ends.
  for (const std::string& key : keys) EXPECT_EQ(fields(key)[3], "新标题") << key;
}

// A close stops the window's run and waits for it, pumping; a worker that
// begins only then (a loaded machine) must not end the program.
TEST_F(BatchEditWindow, ARunWhoseWorkerBeginsAfterItsWindowClosedEndsNothing) {
  collect(1);
  const std::string key = list.cell(0, 13);
  const TextArray before = fields(key);
  // Closed with "是否停止" answered 是, the program still ends with the run.
  for (const bool stop_and_end : {false, true}) {
    SCOPED_TRACE(stop_and_end);
    list.set_selected(0, true);
    rt::Window batch = open_replacing("标题", "新标题");
    lark::BatchEditRunning = 1;
    lark::BatchEditStopRequested = stop_and_end ? 1 : 0;
    lark::BatchEditEndAfterStop = stop_and_end ? 1 : 0;
    EXPECT_EQ(testsupport::thrown_while_closing(batch, lark::run_batch_edit), "");
    EXPECT_EQ(lark::BatchEditRunning.load(), 0);
    EXPECT_EQ(fields(key), before);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(rt::testing::end_requested(), stop_and_end);
    rt::testing::reset();
    lark::BatchEditStopRequested = 0;
    lark::BatchEditEndAfterStop = 0;
  }
}

// A run's account keeps each of its lists: the products left as they were
// show their first ten lines and count the rest, and the edited product
// whose SKUs kept their value is still told after them.
TEST_F(BatchEditWindow, EachListOfALongAccountKeepsItsOwnLines) {
  collect(1);
  const std::vector<std::string> row = list.row(0);
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(row[lark::kColumnProductKey], path, number));
  // Rows of products no longer in the file: each is left with its cause.
  std::string left_lines;
  for (int i = 1; i <= 11; ++i) {
    std::vector<std::string> gone = row;
    gone[lark::kColumnTitle] = "已删除的商品" + std::to_string(i);
    gone[lark::kColumnProductKey] = path + std::string(lark::kProductKeySeparator) + std::to_string(900 + i);
    list.add_rows({gone});
    if (i <= 10) left_lines += "\r\n商品“" + gone[lark::kColumnTitle] + "”：商品不存在";
  }
  list.select_all(true);
  rt::Window batch = open("团购价格");
  ASSERT_TRUE(batch.loaded());
  // Less 60: the black SKUs (49.00) keep their price, the white ones (69.00) change.
  rt::testing::click(batch.radio("单选框_新的公式"));
  rt::testing::choose(batch.combo("组合框_加减"), 1);
  rt::testing::type_text(batch.edit_box("编辑框_加数值"), "60");
  run(batch);
  const std::vector<std::string> shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  const std::string head = "已修改 1 个商品，未修改 11 个：" + left_lines + "\r\n……还有 1 个商品未列出" +
                           "\r\n已修改的商品中 1 个有SKU保持原值：\r\n商品“" + row[lark::kColumnTitle] +
                           "”：SKU“黑色 S”";
  EXPECT_EQ(shown[0].substr(0, head.size()), head) << shown[0];
}

TEST_F(BatchEditWindow, RefusalsChangeNothing) {
  collect(1);
  const std::string key = list.cell(0, 13);
  const TextArray before = fields(key);
  struct Case {
    const char* entry;
    std::function<void(const rt::Window&)> fill;
    const char* message;
  } cases[] = {
      {"标题", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_增加")); },
       "请选择增加前缀、后缀"},
      {"标题",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_增加"));
         rt::testing::click(w.check_box("选择框_前缀"));
       },
       "请填写前缀内容"},
      {"商品描述",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_增加"));
         rt::testing::click(w.check_box("选择框_后缀"));
       },
       "请填写后缀内容"},
      {"标题", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_替换")); }, "请填写查找内容"},
      {"标题", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_全部替换")); }, "请填写替换内容"},
      {"标题", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_字数省略")); },
       "请选择从首或从尾省略"},
      {"副标题", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_字数保留")); },
       "请选择从首或从尾保留"},
      {"标题",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_字数保留"));
         rt::testing::click(w.check_box("选择框_字数保留_从尾保留"));
       },
       "字符数量必须大于0"},
      {"团购价格", [](const rt::Window&) {}, "请填写新的数值"},
      {"库存", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_新的公式")); },
       "请填写加减乘除的数值"},
      {"库存",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_新的公式"));
         rt::testing::choose(w.combo("组合框_加减"), 3);
         rt::testing::type_text(w.edit_box("编辑框_加数值"), "0");
       },
       "加减乘除的数值“0”不能作为除数，请填写大于0的数字"},
      {"货号", [](const rt::Window&) {}, "请填写新的货号"},
      {"货号", [](const rt::Window& w) { rt::testing::click(w.radio("单选框_新的公式")); }, "请填写初始货号"},
      {"货号",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_新的公式"));
         rt::testing::type_text(w.edit_box("编辑框_初始值"), "A1");
       },
       "请填写递增数值"},
      // The step box takes decimals; a step of 1.5 is none, never 1 (nor 0.5 a step of 0).
      {"货号",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_新的公式"));
         rt::testing::type_text(w.edit_box("编辑框_初始值"), "A1");
         rt::testing::type_text(w.edit_box("编辑框_加数值"), "1.5");
       },
       "递增数值“1.5”无法识别为整数，请填写整数"},
      // Ten digits wrap to 1 in 32 bits: refused, not taken to keep one character.
      {"标题",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_字数保留"));
         rt::testing::click(w.check_box("选择框_字数保留_从尾保留"));
         rt::testing::type_text(w.edit_box("编辑框_字数保留_字符数"), "4294967297");
       },
       "字符数量“4294967297”无法识别为数量，请填写大于等于0的整数"},
      {"其他", [](const rt::Window& w) { rt::testing::click(w.check_box("选择框_商品尺码")); },
       "请填写尺码规格"},
      {"其他", [](const rt::Window& w) { rt::testing::click(w.check_box("选择框_商品颜色")); },
       "请填写颜色规格"},
  };
  for (const Case& c : cases) {
    rt::testing::reset();
    list.set_selected(0, true);
    rt::Window batch = open(c.entry);
    ASSERT_TRUE(batch.loaded()) << c.entry;
    c.fill(batch);
    rt::testing::click(batch.button("按钮_批量编辑"));
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.entry;
    EXPECT_EQ(lark::BatchEditRunning.load(), 0);
  }
  EXPECT_EQ(fields(key), before);

  // Nothing selected: nothing opens.
  rt::testing::reset();
  lark::batch_edit_window().destroy();
  list.select_all(false);
  choose("批量编辑/标题");
  EXPECT_EQ(messages(), std::vector<std::string>{"还未选择商品，请选择"});
  EXPECT_FALSE(lark::batch_edit_window().loaded());
}

// The window names what it will change; the seller who went back to the
// list since is asked once, before anything changes, and 否 changes nothing.
TEST_F(BatchEditWindow, ARunAfterTheListChangedAsksFirst) {
  collect(4);
  const std::vector<std::string> keys = list.column_texts(13);
  std::vector<TextArray> before;
  for (const std::string& key : keys) before.push_back(fields(key));
  const auto select_keys = [&](std::initializer_list<std::size_t> chosen) {
    list.select_all(false);
    const std::vector<std::string> listed = list.column_texts(13);
    for (std::size_t k : chosen)
      for (std::size_t row = 0; row < listed.size(); ++row)
        if (listed[row] == keys[k]) list.set_selected(static_cast<int>(row), true);
  };
  const std::string ask = "\r\n是否仍修改打开时选中的这 2 个商品？选“否”不修改任何商品。";
  const struct {
    const char* what;
    std::function<void()> change;
    std::string question;
  } cases[] = {
      {"another row selected instead", [&] { select_keys({3}); },
       "本窗口打开时选中了 2 个商品，其中 2 个已不再选中；现在选中的另外 1 个商品不会修改。" + ask},
      {"a row added to the selection",
       [&] {
         select_keys({0, 1, 2});
       },
       "本窗口打开时选中了 2 个商品；现在选中的另外 1 个商品不会修改。" + ask},
      {"a chosen row deleted",
       [&] {
         list.delete_row(0);
         select_keys({1});
       },
       "本窗口打开时选中了 2 个商品，其中 1 个已不在商品列表中。" + ask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::testing::reset();
    select_keys({0, 1});
    rt::Window batch = open("团购价格");
    ASSERT_TRUE(batch.loaded());
    EXPECT_EQ(batch.label("标签_商品个数").text(), "将修改 2 个商品");
    rt::testing::type_text(batch.edit_box("编辑框_新数值"), "10.30");
    c.change();
    rt::testing::push_answer(rt::Answer::No);
    run(batch);
    EXPECT_EQ(messages(), std::vector<std::string>{c.question});
    for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(fields(keys[k]), before[k]) << k;
  }

  // 是: the products the window named are changed, listed or not; the row
  // selected since is not.
  rt::testing::reset();
  rt::testing::push_answer(rt::Answer::Yes);
  run(lark::batch_edit_window());
  EXPECT_EQ(messages(), std::vector<std::string>{cases[2].question});
  EXPECT_EQ(fields(keys[0])[6], "10.30");
  EXPECT_EQ(fields(keys[1])[6], "10.30");
  EXPECT_EQ(fields(keys[2]), before[2]);
  EXPECT_EQ(fields(keys[3]), before[3]);
}

// The number boxes take what the one reader reads, "1,000" pasted or "１２"
// typed, and the run uses it; what it cannot read is refused naming the box.
TEST_F(BatchEditWindow, NumberBoxesTakeWhatSellersType) {
  collect(1);
  const std::string key = list.cell(0, 13);
  const struct {
    const char* entry;
    const char* box;
    const char* typed;
    std::function<void(const rt::Window&)> fill;
    std::function<void()> check;
    std::vector<std::string> told;
  } cases[] = {
      {"团购价格",
       "编辑框_新数值",
       "1,000",
       [](const rt::Window&) {},
       [&] { EXPECT_EQ(fields(key)[6], "1000.00"); },
       {}},
      {"单买价格",
       "编辑框_加数值",
       "１２",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_新的公式"));
         rt::testing::choose(w.combo("组合框_加减"), 0);
       },
       [&] { EXPECT_EQ(fields(key)[7], "91.00-111.00"); },
       {}},
      {"库存",
       "编辑框_新数值",
       "１，０００件",
       [](const rt::Window&) {},
       [&] {
         TextArray stocks;
         lark::get_sku_column(fields(key)[10], 0, lark::kSkuPartStock, stocks);
         ASSERT_FALSE(stocks.empty());
         for (const std::string& stock : stocks) EXPECT_EQ(stock, "1000");
       },
       {}},
      {"标题",
       "编辑框_字数保留_字符数",
       "２",
       [](const rt::Window& w) {
         rt::testing::click(w.radio("单选框_字数保留"));
         rt::testing::click(w.check_box("选择框_字数保留_从首保留"));
       },
       [&] { EXPECT_EQ(fields(key)[3], "夏季"); },
       {}},
      {"市场价格",
       "编辑框_新数值",
       "1,00",
       [](const rt::Window&) {},
       [] {},
       {"新的数值“1,00”无法识别为价格，请填写大于0、最多两位小数的数字"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.typed);
    rt::testing::reset();
    list.set_selected(0, true);
    const TextArray before = fields(key);
    rt::Window batch = open(c.entry);
    ASSERT_TRUE(batch.loaded());
    c.fill(batch);
    rt::testing::type_text(batch.edit_box(c.box), c.typed);
    EXPECT_EQ(batch.edit_box(c.box).text(), c.typed);
    run(batch);
    EXPECT_EQ(messages(), c.told);
    if (c.told.empty()) {
      c.check();
    } else {
      EXPECT_EQ(fields(key), before);
    }
  }
}

TEST_F(BatchEditWindow, DivideWithNoOperationChosen) {
  collect(1);
  const std::string key = list.cell(0, 13);
  list.set_selected(0, true);
  rt::Window batch = open("单买价格");
  rt::testing::click(batch.radio("单选框_新的公式"));
  batch.combo("组合框_加减").set_current(-1);
  rt::testing::type_text(batch.edit_box("编辑框_加数值"), "2");
  run(batch);
  EXPECT_EQ(fields(key)[7], "39.50-49.50");
  EXPECT_EQ(list.cell(0, lark::kColumnSinglePrice), "39.50-49.50");
}

TEST_F(BatchEditWindow, ExportInPartsThenImportOnePart) {
  collect(3);
  const std::vector<std::string> keys = list.column_texts(13);
  // Published in its day file: the export resets it.
  ASSERT_EQ(lark::update_product(lark::local_store(), keys[0], {{2, "1"}, {3, "商品ID：9，编辑ID：8"}}),
            lark::ProductResult::Done);
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "数据备份_导出数据每份商品个数", "2"));
  lark::load_settings(false);
  const std::string folder = rt::join_path(rt::program_folder(), "out");
  ASSERT_TRUE(rt::ensure_dir(folder));
  lark::set_store_clock([] { return std::int64_t{1710465903000}; });  // 2024-03-15 01:25:03 UTC
  const std::string time = lark::export_time_text(1710465903000);

  list.select_all(true);
  rt::testing::push_file(folder);
  choose("导出选中");
  wait_data_job();
  EXPECT_EQ(messages(),
            std::vector<std::string>{"商品数据已导出！请不要修改数据，不要重命名，以免数据损坏无法使用！"});
  const std::string part1 = folder + "/商品数据- 第1份 商品个数：2个 导出时间：" + time + ".dat";
  const std::string part2 = folder + "/商品数据- 第2份 商品个数：1个 导出时间：" + time + ".dat";
  ASSERT_TRUE(rt::file_exists(part1));
  ASSERT_TRUE(rt::file_exists(part2));
  const TextArray second_in_part1 = fields(part1 + "---2");
  EXPECT_EQ(second_in_part1[3], fields(keys[1])[3]);
  EXPECT_EQ(fields(part1 + "---1")[1], "0");
  EXPECT_EQ(fields(part1 + "---1")[2], "未发布");
  EXPECT_EQ(fields(part2 + "---1")[0], "1");  // renumbered within its file

  // A second export of the same rows at the same second takes a free name.
  rt::testing::reset();
  rt::testing::push_file(folder);
  choose("导出选中");
  wait_data_job();
  EXPECT_TRUE(rt::file_exists(folder + "/商品数据- 第1份 商品个数：2个 导出时间：" + time + "(2).dat"));

  // Importing part 1: its rows are keyed to that file.
  ASSERT_EQ(lark::update_product(lark::local_store(), part1 + "---2", {{2, "1"}}), lark::ProductResult::Done);
  rt::recorddb_release_all();
  rt::testing::reset();
  rt::testing::push_file(part1);
  choose("导入数据");
  wait_data_job();
  ASSERT_EQ(list.row_count(), 2);
  EXPECT_EQ(list.column_texts(13), (std::vector<std::string>{part1 + "---1", part1 + "---2"}));
  EXPECT_EQ(list.column_texts(0), (std::vector<std::string>{"1", "2"}));

  // Without published products, and keeping the list.
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "数据备份_导入数据不显示已发布成功的", "1"));
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "数据备份_导入数据不清空当前商品列表", "1"));
  lark::load_settings(false);
  rt::testing::push_file(part1);
  choose("导入数据");
  wait_data_job();
  EXPECT_EQ(list.column_texts(13),
            (std::vector<std::string>{part1 + "---1", part1 + "---2", part1 + "---1"}));
}

// A row whose product has gone is told and left out: every exported file and
// page names the products it holds, not the rows chosen.
TEST_F(BatchEditWindow, ExportsNameTheProductsTheyHold) {
  collect(3);
  std::string path, number;
  lark::split_product_key(list.cell(1, 13), path, number);
  list.set_cell(1, 13, path + "---99");
  list.select_all(true);
  lark::set_store_clock([] { return std::int64_t{1710465903000}; });
  const std::string time = lark::export_time_text(1710465903000);
  const struct {
    const char* entry;
    int part_size;
    std::vector<std::pair<std::string, int>> files;  // name, products in it
    const char* end_message;
  } cases[] = {
      {"导出选中",
       0,
       {{"商品数据-商品个数：2个 导出时间：" + time + ".dat", 2}},
       "商品数据未全部导出：已导出2/3个商品"},
      {"导出选中",
       2,
       {{"商品数据- 第1份 商品个数：1个 导出时间：" + time + ".dat", 1},
        {"商品数据- 第2份 商品个数：1个 导出时间：" + time + ".dat", 1}},
       "商品数据未全部导出：已导出2/3个商品"},
      {"导出选中网址", 0, {{"商品网址-商品个数：2个 导出时间：" + time + ".html", 2}}, "商品网址已导出！"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.part_size));
    EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "数据备份_导出数据每份商品个数",
                              std::to_string(c.part_size)));
    lark::load_settings(false);
    const std::string folder = rt::join_path(rt::program_folder(), "out" + std::to_string(++k));
    ASSERT_TRUE(rt::ensure_dir(folder));
    rt::testing::reset();
    rt::testing::push_file(folder);
    choose(c.entry);
    wait_data_job();
    EXPECT_EQ(messages(), (std::vector<std::string>{"未找到第2个商品", c.end_message}));
    std::vector<std::string> names;
    for (const rt::DirEntry& e : rt::list_dir(folder)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& file : c.files) expected.push_back(file.first);
    EXPECT_EQ(names, expected);
    if (names != expected) continue;
    for (const auto& [name, count] : c.files) {
      const std::string file = rt::join_path(folder, name);
      if (name.ends_with(".html")) {
        EXPECT_NE(rt::read_file(file).find("商品个数：" + std::to_string(count) + "个"), std::string::npos);
        continue;
      }
      rt::RecordDb db;
      ASSERT_TRUE(db.open(file, lark::product_table_password())) << name;
      EXPECT_EQ(db.record_count(), count) << name;
    }
    rt::recorddb_release_all();
  }
}

// An export that gives up on another program's write names that program and
// the file once, and ends there.
TEST_F(BatchEditWindow, AnExportBehindAStuckWriterNamesIt) {
  testsupport::HangGuard guard("an export while another program keeps the day file");
  collect(2);
  list.select_all(true);
  const std::string path = day_file();
  rt::recorddb_release_all();
  auto stuck = testsupport::LockHolder::table_writer(rt::native_path(path));
  ASSERT_TRUE(stuck->holding());
  const std::string told =
      "打开备份商品数据失败\r\n商品数据文件正被" + stuck->as_told() + "占用，等待超时：" + path;
  rt::testing::set_lock_wait_bound(300ms);
  int k = 0;
  for (const char* entry : {"导出选中", "导出选中网址"}) {
    SCOPED_TRACE(entry);
    const std::string folder = rt::join_path(rt::program_folder(), "out" + std::to_string(++k));
    ASSERT_TRUE(rt::ensure_dir(folder));
    rt::testing::reset();
    rt::testing::push_file(folder);
    choose(entry);
    wait_data_job();
    const std::vector<std::string> said = messages();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], told);
    EXPECT_EQ(
        std::count_if(said.begin(), said.end(),
                      [&](const std::string& m) { return m.find(stuck->as_told()) != std::string::npos; }),
        1);
  }
  rt::testing::set_lock_wait_bound({});
}

TEST_F(BatchEditWindow, ImportTellsOfProductsItCannotAddress) {
  // Day files merged by hand repeat numbers; a number is the only address a row has.
  const std::string path = rt::join_path(rt::program_folder(), "merged.dat");
  ASSERT_TRUE(lark::create_product_data_file(path));
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, lark::product_table_password()));
    for (const auto& [number, title] : std::vector<std::pair<std::string, std::string>>{
             {"1", "甲"}, {"1", "乙"}, {"2", "丙"}, {" ", "丁"}, {"3a", "戊"}}) {
      std::vector<std::string> values(lark::kProductFieldCount, " ");
      values[0] = number;
      values[1] = "0";
      values[3] = title;
      ASSERT_TRUE(db.append(values));
    }
  }
  rt::recorddb_release_all();
  rt::testing::push_file(path);
  choose("导入数据");
  wait_data_job();
  EXPECT_EQ(list.column_texts(lark::kColumnTitle), (std::vector<std::string>{"甲", "丙"}));
  EXPECT_EQ(messages(), std::vector<std::string>{"1个商品编号重复，2个商品编号为空或不是数字，未导入"});
}

// A damaged head or tree top leaves the file without a count: the progress
// then says how far the import got, never "n/0".
TEST(ImportProgress, ShowsACountOnlyWhereTheFileToldOne) {
  const struct {
    std::size_t read;
    std::int64_t total;
    const char* shown;
  } cases[] = {{256, 600, "正在导入商品：256/600，请等待..."},
               {600, 600, "正在导入商品：600/600，请等待..."},
               {256, 0, "正在导入商品：256，请等待..."},
               {700, 600, "正在导入商品：700，请等待..."}};
  for (const auto& c : cases) EXPECT_EQ(lark::import_progress_text(c.read, c.total), c.shown) << c.read;
}

// A day file of an older version carries no counter, and its numbers need
// not follow its positions (a product purged); one whose head is lost tells
// neither. Deleted after an import, the file made again at its path hands
// out none of the numbers the list shows.
TEST_F(BatchEditWindow, ADayFileMadeAgainNeverReusesANumberAnImportListed) {
  const rt::testing::QuietHooks quiet{"set_store_message_box"};  // the lost file is told, not tested here
  constexpr int kCount = 300;
  const struct {
    const char* what;
    std::int64_t day;
    bool head_lost;
  } cases[] = {{"numbers past the positions", 1710465903000, false},
               {"head lost", 1710465903000 + 86'400'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lark::set_store_clock([&c] { return c.day; });
    const std::string path = lark::product_day_file_path(c.day);
    ASSERT_TRUE(lark::create_product_data_file(path));
    {
      rt::RecordDb db;
      ASSERT_TRUE(db.open(path, lark::product_table_password()));
      ASSERT_TRUE(db.begin());
      for (int i = 1; i <= kCount; ++i) {
        std::vector<std::string> values(lark::kProductFieldCount, std::string(60, 'x'));
        values[0] = std::to_string(i + 1);  // the first product purged
        values[1] = "0";
        ASSERT_TRUE(db.append(values));
      }
      ASSERT_TRUE(db.commit());
    }
    rt::recorddb_release_all();
    if (c.head_lost) {
      std::string bytes = rt::read_file(path);
      std::fill_n(bytes.begin() + 16, 4096 - 16, '\0');
      ASSERT_TRUE(rt::write_file(path, bytes));
    }
    rt::testing::reset();
    rt::testing::push_file(path);
    choose("导入数据");
    wait_data_job();
    ASSERT_EQ(list.row_count(), kCount);
    ASSERT_EQ(list.cell(kCount - 1, 13), path + "---" + std::to_string(kCount + 1));
    rt::recorddb_release_all();
    ASSERT_TRUE(rt::delete_file(path));
    collect(1);
    ASSERT_EQ(list.row_count(), kCount + 1);
    std::string file, number;
    ASSERT_TRUE(lark::split_product_key(list.cell(kCount, 13), file, number));
    EXPECT_EQ(file, path);
    EXPECT_GT(std::stoi(number), kCount + 1);
  }
}

// Records marked deleted are passed over, not listed: the progress over the
// file still ends at the count the file told.
TEST_F(BatchEditWindow, AnImportsProgressEndsAtTheFilesCount) {
  constexpr int kCount = 600;
  const std::string path = rt::join_path(rt::program_folder(), "marked.dat");
  ASSERT_TRUE(lark::create_product_data_file(path));
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, lark::product_table_password()));
    ASSERT_TRUE(db.begin());
    for (int i = 1; i <= kCount; ++i) {
      std::vector<std::string> values(lark::kProductFieldCount, " ");
      values[0] = i == 1 ? "x" : std::to_string(i);  // told of at the end, while the progress shows
      values[1] = "0";
      ASSERT_TRUE(db.append(values));
      if (i % 6 == 0) {
        ASSERT_TRUE(db.mark_deleted());
      }
    }
    ASSERT_TRUE(db.commit());
  }
  rt::recorddb_release_all();
  std::string shown;
  rt::testing::push_box_wait([&] { shown = window.label("标签_小提示2").text(); });
  rt::testing::push_file(path);
  choose("导入数据");
  wait_data_job();
  EXPECT_EQ(messages(), std::vector<std::string>{"1个商品编号为空或不是数字，未导入"});
  EXPECT_EQ(list.row_count(), kCount - kCount / 6 - 1);
  EXPECT_EQ(shown, "正在导入商品：600/600，请等待...");
}

// A seller's file with damaged pages: every good product is listed, and the
// seller is told how many could not be read.
TEST_F(BatchEditWindow, ADamagedFileListsEveryProductItCanRead) {
  constexpr int kCount = 600;
  const std::string path = rt::join_path(rt::program_folder(), "damaged.dat");
  ASSERT_TRUE(lark::create_product_data_file(path));
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, lark::product_table_password()));
    ASSERT_TRUE(db.begin());
    for (int i = 1; i <= kCount; ++i) {
      std::vector<std::string> values(lark::kProductFieldCount, std::string(60, 'x'));
      values[0] = std::to_string(i);
      values[1] = "0";
      values[3] = "标题" + std::to_string(i);
      ASSERT_TRUE(db.append(values));
    }
    ASSERT_TRUE(db.commit());
  }
  rt::recorddb_release_all();
  const std::string pristine = rt::read_file(path);
  const std::size_t middle = pristine.size() / 2 / 4096 * 4096;
  std::string one_page = pristine;
  for (std::size_t i = middle + 100; i < middle + 108; ++i)
    one_page[i] = static_cast<char>(one_page[i] ^ 0x5a);
  std::string last_page = pristine;
  for (std::size_t i = pristine.size() - 4096 + 100; i < pristine.size() - 4096 + 108; ++i)
    last_page[i] = static_cast<char>(last_page[i] ^ 0x5a);
  std::string zeroed = pristine;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(middle),
            zeroed.begin() + static_cast<std::ptrdiff_t>(middle + 64 * 1024), '\0');
  const std::string cut = pristine.substr(0, pristine.size() - 3 * 4096 - 1000);
  // The second page holds the field list, the third the top of the tree
  // that leads to the products: neither holds a product.
  std::string field_list = pristine, tree_top = pristine;
  std::fill_n(field_list.begin() + 4096, 4096, '\0');
  std::fill_n(tree_top.begin() + 2 * 4096, 4096, '\0');
  // The first page holds the engine's list of tables behind the salt that
  // keys every page: the products are found page by page, but a file cut
  // short at a page's end would look the same.
  std::string head = pristine;
  std::fill_n(head.begin() + 16, 4096 - 16, '\0');
  const struct {
    const char* what;
    const std::string& bytes;
    bool end_lost;
    bool all_listed;
  } cases[] = {
      {"one damaged page", one_page, false, false},          {"16 pages zeroed", zeroed, false, false},
      {"last page damaged", last_page, true, false},         {"cut off", cut, true, false},
      {"field list zeroed", field_list, false, true},        {"tree's top zeroed", tree_top, false, true},
      {"first page damaged past its salt", head, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::recorddb_release_all();
    ASSERT_TRUE(rt::write_file(path, c.bytes));
    rt::testing::reset();
    rt::testing::push_file(path);
    choose("导入数据");
    wait_data_job();
    // Each listed row is its own product, in the file's order.
    const std::vector<std::string> keys = list.column_texts(13);
    const std::vector<std::string> titles = list.column_texts(lark::kColumnTitle);
    ASSERT_EQ(keys.size(), titles.size());
    int last = 0;
    for (std::size_t r = 0; r < keys.size(); ++r) {
      std::string file, number;
      lark::split_product_key(keys[r], file, number);
      EXPECT_EQ(file, path);
      EXPECT_EQ(titles[r], "标题" + number);
      EXPECT_GT(std::stoi(number), last);
      last = std::stoi(number);
    }
    // Unread: those missing up to the last listed, and, where the file's end
    // could not be read, whatever lay past it.
    const int listed = static_cast<int>(keys.size());
    const int unread = (c.end_lost ? last : kCount) - listed;
    EXPECT_GT(listed, kCount - 20);
    if (c.all_listed) {
      EXPECT_EQ(listed, kCount);
    } else {
      EXPECT_LT(listed, kCount);
    }
    EXPECT_GE(unread, c.end_lost || c.all_listed ? 0 : 1);
    const std::string what = (unread > 0 ? std::to_string(unread) + "个商品" : std::string()) +
                             (c.end_lost ? (unread > 0 ? "及" : "") + std::string("文件末尾的商品") : "");
    EXPECT_EQ(messages(), what.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{"商品数据文件已损坏：" + path + "\r\n" +
                                                                  what + "无法读取，未导入"});
    EXPECT_EQ(rt::read_file(path), c.bytes);  // a read, never a repair
  }

  // Without the salt no page can be read: the seller is told so, and the list stays.
  const std::vector<std::string> keys = list.column_texts(13);
  std::string salt_lost = pristine;
  std::fill_n(salt_lost.begin(), 4096, '\0');
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::write_file(path, salt_lost));
  rt::testing::reset();
  rt::testing::push_file(path);
  choose("导入数据");
  wait_data_job();
  EXPECT_EQ(messages(), std::vector<std::string>{"商品数据文件已损坏：" + path +
                                                 "\r\n文件头已毁，文件中的商品全部无法读取，未导入"});
  EXPECT_EQ(list.column_texts(13), keys);
}

// The product key is a setting: with the settings unreadable, the import
// names them as the cause, not the seller's file.
TEST_F(BatchEditWindow, AnImportWhileTheSettingsCannotBeReadNamesThem) {
  collect(1);
  const std::string settings = rt::read_file(lark::config_path());
  ASSERT_TRUE(rt::write_file(lark::config_path(), "[服务\r\n" + settings));
  rt::recorddb_release_all();
  rt::testing::reset();
  rt::testing::push_file(day_file());
  choose("导入数据");
  wait_data_job();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(messages()[0].starts_with("无法导入商品数据：设置文件无法读取：" + lark::config_path() +
                                        "（第1行的节名缺少“]”）"))
      << messages()[0];
  EXPECT_EQ(list.row_count(), 1);
  ASSERT_TRUE(rt::write_file(lark::config_path(), settings));
}

TEST_F(BatchEditWindow, ForeignFilesLeaveListAndFilesAlone) {
  collect(2);
  const std::vector<std::vector<std::string>> rows = {list.row(0), list.row(1)};
  const std::string day = rt::read_file(day_file());
  const std::string foreign = rt::join_path(rt::program_folder(), "foreign.dat");
  ASSERT_TRUE(rt::RecordDb::create(foreign, {{"名称"}, {"价格"}}, lark::product_table_password()));
  const std::string noise = rt::join_path(rt::program_folder(), "noise.dat");
  ASSERT_TRUE(rt::write_file(noise, std::string("\x13\x88\xfe\x01random bytes\x00\x7f", 18)));
  const std::string locked = rt::join_path(rt::program_folder(), "locked.dat");
  ASSERT_TRUE(rt::RecordDb::create(locked, {{"商品编号"}}, "another password"));
  rt::recorddb_release_all();
  for (const std::string& path : {foreign, noise, locked}) {
    const std::string bytes = rt::read_file(path);
    rt::testing::reset();
    rt::testing::push_file(path);
    choose("导入数据");
    wait_data_job();
    EXPECT_EQ(messages(), std::vector<std::string>{"商品数据文件打开失败\r\n文件不是商品数据文件：" + path})
        << path;
    EXPECT_EQ(list.row_count(), 2);
    EXPECT_EQ(list.row(0), rows[0]);
    EXPECT_EQ(list.row(1), rows[1]);
    EXPECT_EQ(rt::read_file(path), bytes) << path;
  }
  EXPECT_EQ(rt::read_file(day_file()), day);
}

TEST_F(BatchEditWindow, LinkPageEscapesEverything) {
  collect(1);
  const std::string key = list.cell(0, 13);
  ASSERT_EQ(lark::update_product(lark::local_store(), key,
                                 {{4, "<script>alert(1)</script>"}, {28, "javascript:alert(1)"}}),
            lark::ProductResult::Done);
  const std::string folder = rt::join_path(rt::program_folder(), "links");
  ASSERT_TRUE(rt::ensure_dir(folder));
  rt::testing::push_file(folder);
  choose("导出全部网址");
  wait_data_job();
  EXPECT_EQ(messages(), std::vector<std::string>{"商品网址已导出！"});
  const std::vector<rt::DirEntry> pages = rt::list_dir(folder, "*.html");
  ASSERT_EQ(pages.size(), 1u);
  const std::string page = rt::read_file(rt::join_path(folder, pages[0].name));
  EXPECT_NE(page.find("<meta charset=\"gb18030\">"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"\" target=\"_blank\">javascript:alert(1)</a>"), std::string::npos);
  EXPECT_NE(page.find("<title>Brindle - Larkspan - 导出网址</title>"), std::string::npos);
}

// A full disk: the seller is told the cause once and the run ends, instead
// of one "打开数据库失败" per product; a backup copy cut off by a program
// that was ended while copying is removed by the next run.
TEST_F(BatchEditWindow, AFullDiskIsToldOnceAndEndsTheRun) {
  collect(3);
  const std::vector<std::string> keys = list.column_texts(13);
  const std::string cut_off = lark::batch_edit_backup_path(day_file(), ".dat") + ".part1";
  ASSERT_TRUE(rt::write_file(cut_off, "half a copy"));
  list.select_all(true);
  rt::Window batch = open_replacing("标题", "新标题");
  std::atomic<int> writes{0};
  rt::testing::set_record_write_fault([&](std::string_view) {
    ++writes;
    return true;
  });
  rt::testing::set_free_disk_space(4096);
  run(batch);
  rt::testing::set_free_disk_space(-1);
  EXPECT_EQ(messages(), std::vector<std::string>{"磁盘空间不足，批量编辑已停止：" + day_file()});
  EXPECT_EQ(writes.load(), 1);
  for (const std::string& key : keys) EXPECT_EQ(fields(key)[3], "夏季新款连衣裙");
  EXPECT_FALSE(rt::file_exists(cut_off));
}

// A link page that could not be written whole (the disk is full) is removed,
// not left behind empty.
TEST_F(BatchEditWindow, ALinkPageThatCouldNotBeWrittenIsRemoved) {
  collect(1);
  const std::string folder = rt::join_path(rt::program_folder(), "links");
  ASSERT_TRUE(rt::ensure_dir(folder));
  lark::set_store_clock([] { return std::int64_t{1710465903000}; });
  const std::string page =
      folder + "/商品网址-商品个数：1个 导出时间：" + lark::export_time_text(1710465903000) + ".html";
  ASSERT_EQ(::symlink("/dev/full", rt::native_path(page).c_str()), 0);  // every write: no space left
  rt::testing::push_file(folder);
  choose("导出全部网址");
  wait_data_job();
  EXPECT_EQ(messages(), std::vector<std::string>{"商品网址导出失败\r\n商品网址文件无法写入：" + page});
  EXPECT_TRUE(rt::list_dir(folder).empty());
}

// A file the import cannot open is named, as 保存, 删除选中 and 导出数据 name
// theirs: a bare "失败" leaves the seller to guess which file, and whether it
// was the wrong file or a damaged one. (The link page's failure is named by
// ALinkPageThatCouldNotBeWrittenIsRemoved.)
TEST_F(BatchEditWindow, AFileTheImportCannotReadIsNamed) {
  collect(1);
  const std::string noise = rt::join_path(rt::program_folder(), "noise.dat");
  ASSERT_TRUE(rt::write_file(noise, std::string("\x13\x88\xfe\x01random bytes\x00\x7f", 18)));
  rt::testing::push_file(noise);
  choose("导入数据");
  wait_data_job();
  const std::vector<std::string> told = messages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(noise), std::string::npos) << told[0];
}

}  // namespace
