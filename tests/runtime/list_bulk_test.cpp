// Report lists changed many rows at a time: the selection inverted, a column
// written after rows were removed. Each reads as a row-by-row change would,
// and the view hears of it once, not once a row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "tests/support/property.h"

namespace {

constexpr const char* kForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>list_bulk</class><widget class="QWidget" name="list_bulk">
 <layout class="QVBoxLayout" name="l">
  <item><widget class="QTreeWidget" name="列表_批量">
   <property name="selectionMode"><enum>QAbstractItemView::ExtendedSelection</enum></property>
  </widget></item>
 </layout></widget><resources/><connections/></ui>)";

class ListBulk : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    window_ = rt::testing::load_form_text("list_bulk", kForm);
    list_ = window_.list_view("列表_批量");
    list_.set_columns({"序号", "标题", "键"});
  }
  void TearDown() override {
    window_.destroy();
    rt::wait_pumping(1000);
  }
  // The list's rows 1..n, their keys "k<n>".
  void fill(int n) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i)
      rows.push_back({std::to_string(i), "标题" + std::to_string(i), "k" + std::to_string(i)});
    list_.replace_rows(rows);
  }
  void select(const std::set<int>& rows) {
    list_.select_all(false);
    for (int row : rows) list_.set_selected(row, true);
  }
  // Runs `road` as a job runs it, the window thread answering meanwhile.
  static void from_a_job(const std::function<void()>& road) {
    std::atomic<bool> done{false};
    std::thread job([&] {
      road();
      done = true;
    });
    rt::wait_pumping_until([&] { return done.load(); });
    job.join();
    rt::process_events();
  }
  // The rows the items themselves hold selected, read on the window thread.
  int selected_now() const {
    QTreeWidget* t = tree();
    int selected = 0;
    for (int i = 0, n = t->topLevelItemCount(); i < n; ++i) selected += t->topLevelItem(i)->isSelected();
    return selected;
  }
  QTreeWidget* tree() const {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* t = qobject_cast<QTreeWidget*>(w); t && t->objectName() == QStringLiteral("列表_批量"))
        return t;
    return nullptr;
  }
  rt::Window window_;
  rt::ListView list_;
};

std::vector<int> complement(int n, const std::set<int>& rows) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i)
    if (!rows.count(i)) out.push_back(i);
  return out;
}

TEST_F(ListBulk, InvertingSelectsExactlyTheRowsThatWereNot) {
  struct Case {
    const char* what;
    int rows;
    std::set<int> selected;
  };
  const Case cases[] = {
      {"an empty list", 0, {}},
      {"nothing selected", 4, {}},
      {"every row selected", 4, {0, 1, 2, 3}},
      {"the first and the last", 5, {0, 4}},
      {"every other row", 6, {1, 3, 5}},
  };
  for (const Case& c : cases) {
    fill(c.rows);
    select(c.selected);
    list_.invert_selection();
    EXPECT_EQ(list_.selected_rows(), complement(c.rows, c.selected)) << c.what;
  }
  lark::test::check_property(100, [this] {
    const int n = *rc::gen::inRange(0, 40);
    const auto picked = *rc::gen::container<std::set<int>>(rc::gen::inRange(0, std::max(1, n)));
    std::set<int> selected;
    for (int row : picked)
      if (row < n) selected.insert(row);
    fill(n);
    select(selected);
    list_.invert_selection();
    RC_ASSERT(list_.selected_rows() == complement(n, selected));
    list_.invert_selection();
    RC_ASSERT(list_.selected_rows() == std::vector<int>(selected.begin(), selected.end()));
    // Rows and their texts stay where they were.
    RC_ASSERT(list_.row_count() == n);
    for (int i = 0; i < n; ++i) RC_ASSERT(list_.cell(i, 2) == "k" + std::to_string(i + 1));
  });
}

// 清空选中 numbers the rows left as it takes the chosen ones out: in that
// one call each row left is captioned with its place, keeps its other cells
// in order and is found there by the key index, nothing stays selected, and
// the view hears of no cell one at a time (each told its row by a search of
// the list once rows had moved, which cost 100,000 rows seconds).
TEST_F(ListBulk, DeletingRowsNumbersTheRestInTheSameCall) {
  QTreeWidget* t = tree();
  ASSERT_NE(t, nullptr);
  lark::test::check_property(100, [&] {
    const int n = *rc::gen::inRange(0, 40);
    const auto gone = *rc::gen::container<std::vector<int>>(rc::gen::inRange(-2, n + 2));
    const auto chosen = *rc::gen::container<std::set<int>>(rc::gen::inRange(0, std::max(1, n)));
    fill(n);
    // Captions out of order, as a sort leaves them.
    std::vector<std::string> shuffled;
    for (int i = 0; i < n; ++i) shuffled.push_back(std::to_string(n - i));
    list_.set_column_texts(0, shuffled);
    select(chosen);
    // Both indexes made before the call, so it must keep them true.
    list_.rows_with_texts(0, {"1"});
    list_.rows_with_texts(2, {"k1"});
    std::vector<std::string> kept;
    for (int i = 0; i < n; ++i)
      if (std::find(gone.begin(), gone.end(), i) == gone.end()) kept.push_back("k" + std::to_string(i + 1));
    int told = 0;
    const QMetaObject::Connection counting =
        QObject::connect(t->model(), &QAbstractItemModel::dataChanged,
                         [&told](const QModelIndex&, const QModelIndex&) { ++told; });
    list_.delete_rows(gone, true);
    QObject::disconnect(counting);
    RC_ASSERT(told == 0);
    RC_ASSERT(list_.column_texts(2) == kept);
    std::vector<std::string> numbers;
    for (std::size_t j = 1; j <= kept.size(); ++j) numbers.push_back(std::to_string(j));
    RC_ASSERT(list_.column_texts(0) == numbers);
    RC_ASSERT(list_.selected_rows().empty());
    for (std::size_t j = 0; j < kept.size(); ++j) {
      const int row = static_cast<int>(j);
      RC_ASSERT(list_.rows_with_texts(0, {numbers[j]}) == std::vector<std::vector<int>>{{row}});
      RC_ASSERT(list_.rows_with_texts(2, {kept[j]}) == std::vector<std::vector<int>>{{row}});
    }
  });
}

// A change of the selection a row at a time made inverting 10,000 rows take
// most of a minute, the window frozen: the list tells its selection change
// once for the whole inversion, not once a row.
TEST_F(ListBulk, InvertingTellsTheSelectionChangeOnceNotOnceARow) {
  fill(400);
  std::set<int> every_third;
  for (int i = 0; i < 400; i += 3) every_third.insert(i);
  select(every_third);
  QTreeWidget* t = tree();
  ASSERT_NE(t, nullptr);
  int told = 0;
  const QMetaObject::Connection counting =
      QObject::connect(t, &QTreeWidget::itemSelectionChanged, [&told] { ++told; });
  list_.invert_selection();
  QObject::disconnect(counting);
  EXPECT_EQ(list_.selected_rows(), complement(400, every_third));
  EXPECT_LE(told, 2);
}

// 反向选中 of 100,000 rows in one call held the window for a tenth of a
// second: from a job it hands the window thread a batch of rows at a time,
// each told as it lands, and still ends with exactly the rows that were not
// chosen, runs that cross from one batch into the next among them.
TEST_F(ListBulk, InvertingFromAJobLeavesTheWindowTurnsBetweenBatches) {
  QTreeWidget* t = tree();
  ASSERT_NE(t, nullptr);
  std::set<int> every_97th;
  for (int i = 0; i < 20'000; i += 97) every_97th.insert(i);
  struct Case {
    const char* what;
    int rows;
    std::set<int> selected;  // before the road; every row when `all_before`
    bool all_before;
  };
  const Case cases[] = {
      {"nothing chosen", 12'289, {}, false},
      {"rows at the batches' edges", 12'289, {0, 4'095, 4'096, 8'191, 8'192, 12'288}, false},
      {"rows spread as clicks choose them", 20'000, every_97th, false},
      {"every row chosen", 9'000, {}, true},
  };
  for (const Case& c : cases) {
    fill(c.rows);
    select(c.selected);
    if (c.all_before) list_.select_all(true);
    const std::vector<int> expected = c.all_before ? std::vector<int>() : complement(c.rows, c.selected);
    std::vector<int> seen_meanwhile;
    const QMetaObject::Connection counting_selections =
        QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [&] {
          QMetaObject::invokeMethod(
              t, [&] { seen_meanwhile.push_back(selected_now()); }, Qt::QueuedConnection);
        });
    from_a_job([&] { list_.invert_selection(); });
    QObject::disconnect(counting_selections);
    EXPECT_EQ(list_.selected_rows(), expected) << c.what;
    if (expected.empty()) continue;
    const auto part_way = [&](int seen) { return seen > 0 && seen < static_cast<int>(expected.size()); };
    EXPECT_TRUE(std::any_of(seen_meanwhile.begin(), seen_meanwhile.end(), part_way)) << c.what;
  }
}

// 全选 and 清空选中 from a job hand the window thread a batch of rows at a
// time, each told as it lands: every row of 100,000 in one change froze the
// window for seconds. A call queued on the window thread when the first
// change is told runs before the road ends, and the road still ends with
// every row selected, or none.
TEST_F(ListBulk, SelectingOrClearingAllFromAJobLeavesTheWindowTurnsBetweenBatches) {
  QTreeWidget* t = tree();
  ASSERT_NE(t, nullptr);
  struct Case {
    int rows;
    std::set<int> selected;  // before the road; every row when `all_before`
    bool all_before;
    bool on;
    bool turns;  // more rows than one batch
  };
  const Case cases[] = {
      {0, {}, false, true, false},     {1, {}, false, true, false},
      {1, {0}, false, false, false},   {20'000, {0, 4'095, 4'096, 19'999}, false, true, true},
      {12'289, {}, true, false, true}, {12'289, {0, 12'288}, false, false, true},
  };
  for (const Case& c : cases) {
    fill(c.rows);
    select(c.selected);
    if (c.all_before) list_.select_all(true);
    int selected_meanwhile = -1;
    bool first = true;
    const QMetaObject::Connection counting_selections =
        QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [&] {
          if (!std::exchange(first, false)) return;
          QMetaObject::invokeMethod(
              t, [&] { selected_meanwhile = selected_now(); }, Qt::QueuedConnection);
        });
    from_a_job([&] { list_.select_all(c.on); });
    QObject::disconnect(counting_selections);
    const std::string what = std::to_string(c.rows) + (c.on ? " rows all chosen" : " rows cleared");
    EXPECT_EQ(list_.selected_rows().size(), c.on ? static_cast<std::size_t>(c.rows) : 0u) << what;
    if (c.turns) {
      EXPECT_GT(selected_meanwhile, 0) << what;
      EXPECT_LT(selected_meanwhile, c.rows) << what;
    }
  }
}

// Clearing every cell's colours (清空选中 does, first) goes a batch of rows a
// turn too, and a cell with no colour of its own is left as it is: a write
// of each of the 1,400,000 cells of 100,000 rows in one call froze the window.
TEST_F(ListBulk, ClearingAllColoursFromAJobLeavesTheWindowTurnsBetweenBatches) {
  constexpr int kRows = 12'289;  // past one batch
  fill(kRows);
  QTreeWidget* t = tree();
  ASSERT_NE(t, nullptr);
  const std::uint32_t plain_text = list_.cell_text_colour(1, 1), plain_back = list_.cell_background(1, 1);
  for (const int row : {0, 5'000, kRows - 1}) list_.set_cell_colours(row, 1, 0xff0000, 0x00ff00);
  int last_coloured_meanwhile = -1;
  bool first = true;
  const QMetaObject::Connection counting_colours =
      QObject::connect(t->model(), &QAbstractItemModel::dataChanged, t, [&] {
        if (!std::exchange(first, false)) return;
        QMetaObject::invokeMethod(
            t,
            [&] {
              last_coloured_meanwhile = t->topLevelItem(kRows - 1)->data(1, Qt::BackgroundRole).isValid();
            },
            Qt::QueuedConnection);
      });
  from_a_job([&] { list_.clear_all_cell_colours(); });
  QObject::disconnect(counting_colours);
  EXPECT_EQ(last_coloured_meanwhile, 1);
  for (const int row : {0, 5'000, kRows - 1}) {
    EXPECT_EQ(list_.cell_text_colour(row, 1), plain_text) << row;
    EXPECT_EQ(list_.cell_background(row, 1), plain_back) << row;
  }
}

// After rows were removed each row's own change signal looked its row up by a
// search of the whole list, so renumbering cost rows times rows: the model
// tells one change for a column written whole, and for a batch of cells.
TEST_F(ListBulk, WritesAfterARemovalTellTheViewOnceAndLandOnTheirRows) {
  fill(300);
  std::vector<int> gone;
  for (int i = 0; i < 300; i += 7) gone.push_back(i);
  list_.delete_rows(gone);
  const int left = list_.row_count();
  ASSERT_EQ(left, 300 - static_cast<int>(gone.size()));
  QTreeWidget* t = tree();
  ASSERT_NE(t, nullptr);
  int told = 0;
  const QMetaObject::Connection counting =
      QObject::connect(t->model(), &QAbstractItemModel::dataChanged,
                       [&told](const QModelIndex&, const QModelIndex&) { ++told; });

  std::vector<std::string> numbers;
  for (int j = 1; j <= left; ++j) numbers.push_back(std::to_string(j));
  list_.set_column_texts(0, numbers);
  EXPECT_LE(told, 1);
  EXPECT_EQ(list_.column_texts(0), numbers);

  told = 0;
  std::vector<rt::ListView::CellText> cells;
  for (int row = 0; row < left; row += 2) cells.push_back({row, 1, "已删除"});
  list_.set_cells(cells);
  EXPECT_LE(told, 1);
  QObject::disconnect(counting);
  for (int row = 0; row < left; ++row) EXPECT_EQ(list_.cell(row, 1) == "已删除", row % 2 == 0) << row;
  // The rows keep their keys, and the key index finds them where they are.
  EXPECT_EQ(list_.cell(0, 2), "k2");
  EXPECT_EQ(list_.rows_with_texts(2, {"k2", "k8", "k300"}),
            (std::vector<std::vector<int>>{{0}, {}, {left - 1}}));
}

}  // namespace
