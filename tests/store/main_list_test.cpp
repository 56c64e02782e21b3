/*
 * Tests main_list's helpers for the product list. It covers the "column*M*-*FG4*text" field pairs
 * that name one cell to write, character counting, and mapping a 59-field record onto the list's
 * 14 columns. It also drives row writes on a tree widget loaded from an inline form. The
 * MainListRows fixture loads that form, names the 14 columns with the product key in column 13,
 * and destroys the window after each test. Key lookups are compared with a cell-by-cell scan after
 * each kind of list change. Concurrent appends from worker threads and appends to a destroyed list
 * are checked as well.
 */
#include "store/main_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "runtime/events.h"
#include "runtime/forms_testing.h"
#include "store/publish_hold.h"
#include "tests/support/pump_until.h"

namespace {

using lark::TextArray;

// make_field_pair trims its text in place, full-width spaces included. For example, " 0 " is left
// as "0" but written as one blank, an empty text is also written as a blank, and "0.0" is kept as
// it is.
TEST(MainListCells, FieldPairsWriteBlanksForEmptyAndZero) {
  struct Case {
    std::string text, pair, left;
  } cases[] = {
      {" 0 ", "7*M*-*FG4* ", "0"},
      {"", "7*M*-*FG4* ", ""},
      {"0.0", "7*M*-*FG4*0.0", "0.0"},
      {"　黑色 ", "7*M*-*FG4*黑色", "黑色"},
  };
  for (Case c : cases) {
    EXPECT_EQ(lark::make_field_pair(7, c.text), c.pair);
    EXPECT_EQ(c.text, c.left);
  }
  std::string zero = "0";
  // The same "0" that a field pair writes as a blank becomes empty here when the second argument
  // is false.
  EXPECT_EQ(lark::normalize_cell_text(zero, false), "");
}

TEST(MainListCells, CharactersCountMultiByteOnce) {
  EXPECT_EQ(lark::count_characters("ab中文"), 4u);
  EXPECT_EQ(lark::count_characters("\x81\x30\x81\x30"
                                   "a"),
            2u);  // a four-byte character
  EXPECT_EQ(lark::count_characters(""), 0u);
}

// Cell 0, the serial, stays empty, cell 1 takes the status and cell 13 the key. Field 3 goes to
// the title cell 2 and field 52 to the stock cell 7. Field 8's separators become commas in cell 9,
// and empty fields and field 9's "0" show as one blank.
TEST(MainListCells, RowCellsFromRecordFields) {
  TextArray fields(59);
  fields[3] = "标题";
  fields[8] = "黑色*M*-*FG2*白色";
  fields[9] = "0";
  fields[52] = "12";
  const TextArray cells = lark::list_row_cells(fields, "已保存", "f---3");
  EXPECT_EQ(cells, (TextArray{"", "已保存", "标题", " ", " ", " ", " ", "12", " ", "黑色,白色", " ", " ", " ",
                              "f---3"}));
}

// A hold's mark names the program that sent the request (host, process
// numbers) for the release to look at; the seller's cell tells only what is
// the seller's: the request went out, when, and that the copy brought it.
TEST(MainListCells, AHoldMarkShowsWithoutItsSendingProgram) {
  const TextArray fields(59);
  // The owner string carries a host and process numbers; the assertions below require the cell to
  // drop both while keeping the time and the copy note.
  const std::string owner = "shop-pc/4242/987654/7";
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied);
    std::string mark = lark::goods_request_mark(owner, "2026-12-01 09:30:00");
    if (copied) mark = lark::copied_product_result(mark);
    const std::string cell = lark::list_row_cells(fields, mark, "f---3")[1];
    EXPECT_EQ(cell.find("4242"), std::string::npos) << cell;
    EXPECT_EQ(cell.find("shop-pc"), std::string::npos) << cell;
    EXPECT_TRUE(cell.starts_with(lark::kGoodsRequestOnItsWay)) << cell;
    EXPECT_NE(cell.find("2026-12-01 09:30:00"), std::string::npos) << cell;
    EXPECT_EQ(cell.find("来自导入的副本") != std::string::npos, copied) << cell;
  }
}

// Extended selection lets several rows be selected at once, which get_selected_rows needs.
constexpr const char* kListForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>rows</class><widget class="QWidget" name="rows">
 <layout class="QVBoxLayout" name="l">
  <item><widget class="QTreeWidget" name="超级列表框_商品列表">
   <property name="selectionMode"><enum>QAbstractItemView::ExtendedSelection</enum></property>
  </widget></item>
 </layout></widget><resources/><connections/></ui>)";

class MainListRows : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = rt::testing::load_form_text("rows", kListForm);
    list_ = window_.list_view(lark::kMainListUnit);
    // Column order matches what list_row_cells produces, so column 13 is the key every lookup
    // reads.
    list_.set_columns({"序号", "发布状态", "商品标题", "市场价", "商品描述", "团购价格", "单买价格", "总库存",
                       "货号", "颜色", "尺码", "商品分类", "运费模板", "保存位置"});
  }
  void TearDown() override { window_.destroy(); }
  // Blank cells match what empty record fields show; only the key cell is filled.
  TextArray row_with_key(const std::string& key) {
    TextArray cells(14, " ");
    cells[13] = key;
    return cells;
  }

  rt::Window window_;
  rt::ListView list_;
};

TEST_F(MainListRows, InsertWritesOnlyTheNamedCells) {
  // Mode 1 inserts a new row, which gets its serial from its position, so row 3 reads "4". Mode 2
  // writes into an existing row and leaves its other cells. Mode 0 leaves row 0's title as it was
  // and returns 4 with four rows in the list.
  for (int i = 0; i < 3; ++i) lark::insert_list_row(list_, 1, i, {"2*M*-*FG4*t" + std::to_string(i)});
  lark::insert_list_row(list_, 1, 3, {"13*M*-*FG4*k", "2*M*-*FG4*新"});
  EXPECT_EQ(list_.cell(3, 0), "4");
  EXPECT_EQ(list_.cell(3, 13), "k");
  lark::insert_list_row(list_, 2, 1, {"1*M*-*FG4*已保存"});
  EXPECT_EQ(list_.cell(1, 1), "已保存");
  EXPECT_EQ(list_.cell(1, 2), "t1");
  EXPECT_EQ(lark::insert_list_row(list_, 0, 0, {"2*M*-*FG4*x"}), 4);
  EXPECT_EQ(list_.cell(0, 2), "t0");

  // With nothing selected, the vector is left as it was and 0 is returned. Otherwise the rows come
  // back ascending, whatever order they were selected in.
  std::vector<int> rows = {9};
  EXPECT_EQ(lark::get_selected_rows(list_, rows), 0);
  EXPECT_EQ(rows, std::vector<int>{9});
  list_.set_selected(2, true);
  list_.set_selected(0, true);
  EXPECT_EQ(lark::get_selected_rows(list_, rows), 2);
  EXPECT_EQ(rows, (std::vector<int>{0, 2}));
}

TEST_F(MainListRows, WritesByKeyReachEveryRowHoldingIt) {
  lark::append_list_rows(list_, {row_with_key("a---1"), row_with_key("b---1"), row_with_key("a---1")});
  EXPECT_EQ(lark::find_rows_with_key(list_, "a---1"), (std::vector<int>{0, 2}));
  // Every row holding a duplicate key is found, while an empty key matches no row.
  EXPECT_TRUE(lark::find_rows_with_key(list_, "").empty());
  // A row inserted meanwhile moves the product's rows; the write still finds them.
  lark::insert_list_row(list_, 1, 0, {"13*M*-*FG4*c---1"});
  EXPECT_EQ(lark::write_rows_with_key(list_, "a---1", {"1*M*-*FG4*已删除"}), (std::vector<int>{1, 3}));
  // The inserted row shows "" in column 1 because its insert named only the key, while appended
  // rows hold the blank " ".
  EXPECT_EQ(list_.column_texts(1), (std::vector<std::string>{"", "已删除", " ", "已删除"}));
}

// Every change a list undergoes (rows added at the end and in the middle,
// removed one and many at a time, keys rewritten, the list sorted, refilled
// and emptied) leaves the rows found by key exactly the rows whose key cell
// holds it, read cell by cell.
TEST_F(MainListRows, RowsFoundByKeyFollowEveryChangeOfTheList) {
  // The empty key must never match a row, and z---9 exists only after the "key rewritten" step.
  const std::vector<std::string> keys = {"a---1", "b---2", "c---3", "d---4", "", "z---9"};
  // The reference scan reads column 13 of every row directly, skipping empty keys so their slot
  // stays an empty list.
  const auto rows_read_cell_by_cell = [&] {
    std::vector<std::vector<int>> rows(keys.size());
    for (int row = 0; row < list_.row_count(); ++row)
      for (std::size_t k = 0; k < keys.size(); ++k)
        if (!keys[k].empty() && list_.cell(row, 13) == keys[k]) rows[k].push_back(row);
    return rows;
  };
  const auto titled = [this](const std::string& key, const std::string& title) {
    TextArray cells = row_with_key(key);
    cells[2] = title;
    return cells;
  };
  // The steps run in order on one list, each starting from the state the previous step left. For
  // example, "one removed" deletes row 2 of the list as "sorted back" arranged it.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"appended",
       [&] {
         lark::append_list_rows(
             list_, {titled("a---1", "3"), titled("b---2", "1"), titled("a---1", "2"), titled("c---3", "5")});
       }},
      {"one appended", [&] { list_.add_row(titled("d---4", "4")); }},
      {"inserted in the middle",
       [&] {
         lark::insert_list_row(list_, 1, 1, {"13*M*-*FG4*c---3", "2*M*-*FG4*0"});
       }},
      {"inserted at the end",
       [&] {
         lark::insert_list_row(list_, 1, 6, {"13*M*-*FG4*b---2", "2*M*-*FG4*9"});
       }},
      {"sorted", [&] { list_.sort(2, true, true); }},
      {"sorted back", [&] { list_.sort(2, false, false); }},
      {"one removed", [&] { list_.delete_row(2); }},
      {"key rewritten", [&] { list_.set_cell(0, 13, "z---9"); }},
      {"key emptied", [&] { list_.set_cell(1, 13, ""); }},
      {"other cell written", [&] { list_.set_cell(3, 2, "a---1"); }},
      {"many removed",
       [&] {
         // The row list is unsorted, repeats 4 and names row 99, which lies past the end; only the
         // agreement of lookup and cells afterwards is checked.
         list_.delete_rows({4, 0, 4, 99});
       }},
      {"keys rewritten whole",
       [&] {
         list_.set_column_texts(13, {"d---4", "d---4"});
       }},
      {"refilled",
       [&] {
         list_.replace_rows({titled("c---3", "1"), titled("a---1", "2")});
       }},
      {"emptied", [&] { list_.clear(); }},
      {"filled again", [&] { lark::append_list_rows(list_, {titled("b---2", "1")}); }},
  };
  for (const auto& [step, change] : steps) {
    SCOPED_TRACE(step);
    change();
    // One row list comes back per key, in the order of keys, and is compared with the direct scan.
    EXPECT_EQ(lark::find_rows_with_keys(list_, keys), rows_read_cell_by_cell());
    // The rows' own keys read through the index match their cells too.
    std::vector<int> all(static_cast<std::size_t>(list_.row_count()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    std::vector<std::string> cells;
    for (int row : all) cells.push_back(list_.cell(row, 13));
    EXPECT_EQ(list_.column_texts(13, all), cells);
    EXPECT_EQ(list_.column_texts(13), cells);
  }
}

TEST_F(MainListRows, AppendsFromWorkersNumberRowsWhereTheyLand) {
  // Two workers each append 20 batches of 5 rows while the main thread pumps events. The 200
  // serials must read 1 to 200 with no gap or repeat, whatever order the batches land in.
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) {
        std::vector<TextArray> batch(5, row_with_key("w" + std::to_string(w)));
        lark::append_list_rows(list_, batch);
      }
      ++done;
    });
  EXPECT_TRUE(testsupport::pump_until([&] { return done == 2; }));
  // The workers are joined only after pumping reports both done.
  for (auto& t : workers) t.join();
  const std::vector<std::string> serials = list_.column_texts(0);
  ASSERT_EQ(serials.size(), 200u);
  for (std::size_t i = 0; i < serials.size(); ++i) EXPECT_EQ(serials[i], std::to_string(i + 1));
}

TEST_F(MainListRows, AppendingToAGoneListAddsNothing) {
  // A copy of the list handle outlives the window it belongs to.
  rt::ListView list = list_;
  window_.destroy();
  rt::wait_pumping(1000);
  // After the window is destroyed and events are pumped, an append returns -1 and the list reads
  // as empty.
  EXPECT_EQ(lark::append_list_rows(list, {row_with_key("a---1")}), -1);
  EXPECT_TRUE(list.column_texts(13).empty());
}

}  // namespace
