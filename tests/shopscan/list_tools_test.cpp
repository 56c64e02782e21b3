/*
 * Checks the list helpers the companion window builds on, calling them on in-memory ListRows
 * without any window. Shop rows are built by shops(), which numbers them from 1, and any column is
 * read back by column(). The threshold helpers return a refusal text, which is empty when the
 * typed value was read. The tests check both the rows left and which box the refusal names. The
 * number sort is also compared, over generated rows, with the bubble sort that reads cells at each
 * comparison.
 */
#include "shopscan/list_tools.h"

#include <gtest/gtest.h>

#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "tests/support/property.h"
#include "tests/support/test_home.h"

namespace {

using lark::ListRows;

// Builds shop rows numbered 1, 2, … by position, with name, "10", "100" and link. Tests overwrite
// the sales in column 3 where it matters.
ListRows shops(const std::vector<std::pair<std::string, std::string>>& name_and_link) {
  ListRows rows;
  for (const auto& [name, link] : name_and_link)
    rows.push_back({std::to_string(rows.size() + 1), name, "10", "100", link});
  return rows;
}

// row[c] is not bounds-checked, so every row passed in must have at least c+1 cells.
std::vector<std::string> column(const ListRows& rows, std::size_t c) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[c]);
  return out;
}

TEST(ShopTools, BlacklistDuplicatesAndSales) {
  ListRows rows = shops({{"a", "L1"}, {"", "L2"}, {"A", "L3"}, {"c", "L4"}, {"b", "L5"}});
  // The blacklist a, empty, c removes a, the empty name and c. A stays because matching is
  // case-sensitive, and the rows keep their numbers 3 and 5.
  lark::remove_blacklisted_shops(rows, lark::split_text("a\r\n\r\nc\r\n", "\r\n"));
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"A", "b"}))
      << "exact, case-sensitive; the empty entry too";
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"3", "5"})) << "not renumbered";

  rows = shops({{"a", "https://s/1"}, {"b", "https://s/12"}, {"c", "https://s/1"}, {"d", "https://s/"}});
  lark::remove_duplicate_shops(rows);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"a", "b", "d"}))
      << "a link inside another is not a repeat";
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"1", "2", "3"}));

  rows = shops({{"a", ""}, {"b", ""}, {"c", ""}});
  rows[0][3] = "99";
  rows[1][3] = "100";
  rows[2][3] = "abc";
  // At 100, sales 100 goes while 99 and the unreadable "abc" stay. At 0, every row goes, "abc"
  // included.
  EXPECT_EQ(lark::delete_shops_by_sales(rows, "100"), "");
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(lark::delete_shops_by_sales(rows, "0"), "");
  EXPECT_TRUE(rows.empty()) << "a typed 0 deletes every row (0 >= 0)";
}

// The thresholds are read as the seller wrote them; one that does not read
// (an empty 删除销量 among them, which would read as 0) deletes nothing.
TEST(ListTools, ThresholdsAreReadAsWrittenAndTyposDeleteNothing) {
  const ListRows scan = {
      {"1", "a", "5", "999", "L1"}, {"2", "b", "5", "1000", "L2"}, {"3", "c", "5", "1500", "L3"}};
  const ListRows items = {{"1", "t1", "99.99", "50", "u1"},
                          {"2", "t2", "100", "50", "u2"},
                          {"3", "t3", "1000", "50", "u3"},
                          {"4", "t4", "1000.01", "50", "u4"}};
  struct Row {
    const char* typed;
    std::vector<std::string> shops_left;  // 删除销量≥ typed
    std::vector<std::string> items_left;  // 价格小于 typed, 销量小于 "10"
  };
  const std::vector<std::string> all_shops = {"a", "b", "c"}, all_items = {"t1", "t2", "t3", "t4"};
  // "1000.0" reads as 1000 as well. "￥100" is refused as a sales threshold but read as a price, so
  // t1 (99.99) and t2 (100) go. "1.5" is refused for shops and, as a price, is below every item's
  // price.
  const Row rows[] = {
      {"1,000", {"a"}, {"t4"}},
      {"１０００", {"a"}, {"t4"}},
      {"1000.0", {"a"}, {"t4"}},
      {"￥100", all_shops, {"t3", "t4"}},
      {"100元", all_shops, {"t3", "t4"}},
      {"", all_shops, all_items},
      {"abc5", all_shops, all_items},
      {"1e2", all_shops, all_items},
      {"-5", all_shops, all_items},
      {"0.004", all_shops, all_items},
      {"12345678901", all_shops, all_items},
      {"1.5", all_shops, {"t1", "t2", "t3", "t4"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    ListRows shops = scan;
    const std::string shop_refusal = lark::delete_shops_by_sales(shops, r.typed);
    EXPECT_EQ(column(shops, 1), r.shops_left);
    // Every readable threshold in the table deletes at least one shop, so a refusal is expected
    // exactly when all shops remain.
    EXPECT_EQ(shop_refusal.empty(), r.shops_left != all_shops || std::string(r.typed) == "0");
    if (!shop_refusal.empty()) {
      EXPECT_EQ(shop_refusal.find("删除销量"), 0u) << shop_refusal;
    }

    ListRows kept = items;
    // The sales threshold is fixed at "10", which every item's sales of 50 exceed, so only the
    // typed price decides which items go.
    const std::string item_refusal = lark::delete_items_by_sales_price(kept, "10", r.typed);
    EXPECT_EQ(column(kept, 1), r.items_left);
    if (!item_refusal.empty()) {
      EXPECT_EQ(item_refusal.find("价格小于"), 0u) << item_refusal;
    }
  }
  // An empty 价格小于 is 0, as before: no price is below it.
  ListRows kept = items;
  // Both thresholds empty read as 0 here, and no row is at or below 0 in price or sales.
  EXPECT_EQ(lark::delete_items_by_sales_price(kept, "", ""), "");
  EXPECT_EQ(column(kept, 1), all_items);
  // "1,0" is refused as a sales threshold, while full-width "１００" reads as 100 and removes every
  // item.
  EXPECT_NE(lark::delete_items_by_sales_price(kept, "1,0", "5"), "");
  EXPECT_EQ(lark::delete_items_by_sales_price(kept, "１００", "5"), "");
  EXPECT_TRUE(kept.empty()) << "sales 50 are at most 100";
}

TEST(ShopTools, BlacklistSavesEveryLineWithABackslash) {
  rt::testing::reset();
  const std::string file = testsupport::home_path("进度保存.ini");
  // Each line is saved followed by a backslash: "a", "" and "c" give a\\c\, and an empty blacklist
  // saves an empty value. Each save shows a dialog.
  lark::save_blacklist("a\r\n\r\nc\r\n", file);
  EXPECT_EQ(rt::ini_read(file, "保存进度", "当前进度"), "a\\\\c\\");
  lark::save_blacklist("", file);
  EXPECT_EQ(rt::ini_read(file, "保存进度", "当前进度"), "");
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "保存成功");
  rt::testing::reset();
}

TEST(ListSorting, StableAscendingByTextOrNumber) {
  ListRows rows = {
      {"1", "b", "10"}, {"2", "B", "9"}, {"3", "a", "100"}, {"4", "b", "19.9"}, {"5", "c", "19.5"}};
  // Numeric comparison gives 9 < 10 < 19.5 < 19.9 < 100, where a byte comparison would put "10"
  // before "9".
  lark::bubble_sort_rows(rows, 2, lark::compare_number_cells);
  EXPECT_EQ(column(rows, 2), (std::vector<std::string>{"9", "10", "19.5", "19.9", "100"}));
  // Byte order puts B before a and b. The two rows with b keep their earlier order, rows 1 then 4.
  lark::bubble_sort_rows(rows, 1, lark::compare_text_cells);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"B", "a", "b", "b", "c"}))
      << "bytes: upper case first";
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"2", "3", "1", "4", "5"}))
      << "equal keys keep their order";
}

// A number column's sort reads each cell once, and puts the rows in the
// order a comparison of the cells read every time gives: ascending, equal
// numbers (and cells that read as none) in the order they were, short rows
// among them.
TEST(ListSorting, NumberSortKeepsTheOrderOfComparingCellsEachTime) {
  const ListRows named = {{"1", "a", "10"}, {"2", "b", "9"},    {"3", "c", "100"}, {"4", "d", "19.9"},
                          {"5", "e", "x"},  {"6", "f", "-1.5"}, {"7", "g"},        {"8", "h", "10.0"}};
  ListRows rows = named;
  // -1.5 comes first. The cells that read as no number (x and the missing one) come next, in their
  // original order. Then 9, then 10 and 10.0 in their original order, then 19.9 and 100.
  lark::sort_rows_by_number(rows, 2);
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"6", "5", "7", "2", "1", "8", "4", "3"}));
  // 500 generated cases, each comparing the read-once sort with the bubble sort that reads cells
  // at every comparison.
  lark::test::check_property(500, [] {
    const auto cell_text =
        rc::gen::container<std::string>(rc::gen::element('0', '1', '9', '.', '-', ' ', 'x'));
    ListRows numbered =
        *rc::gen::container<ListRows>(rc::gen::container<std::vector<std::string>>(cell_text));
    for (std::size_t i = 0; i < numbered.size(); ++i) {
      // Up to three cells after the number: the sorted column may be missing.
      if (numbered[i].size() > 3) numbered[i].resize(3);
      // The row index goes first, so equal-looking rows stay distinguishable and the final
      // equality checks the order itself.
      numbered[i].insert(numbered[i].begin(), std::to_string(i));
    }
    // RapidCheck's inRange excludes its upper bound, so column is 1 to 3. Rows have one to four
    // cells, so the sorted cell is sometimes missing.
    const int column = *rc::gen::inRange(1, 4);
    ListRows once = numbered, each_time = numbered;
    lark::sort_rows_by_number(once, column);
    lark::bubble_sort_rows(each_time, column, lark::compare_number_cells);
    RC_ASSERT(once == each_time);
  });
}

TEST(ItemTools, SalesPriceKeywordsAndReplace) {
  ListRows rows = {{"", "t1", "1", "10", "u1"}, {"", "t2", "5", "11", "u2"}, {"", "t3", "5.01", "11", "u3"}};
  // t1 goes at sales 10 ≤ 10 and t2 at price 5 ≤ 5. t3 remains and is renumbered 1.
  EXPECT_EQ(lark::delete_items_by_sales_price(rows, "10", "5"), "");
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"t3"}));
  EXPECT_EQ(rows[0][0], "1");

  // A filter with an empty middle line matches a title containing neither a nor b, but not an
  // empty title.
  EXPECT_TRUE(lark::title_matches_filter("连衣裙", "a\r\n\r\nb"));
  EXPECT_FALSE(lark::title_matches_filter("", "a\r\n\r\nb"));
  // "A" (0x41) is the trail byte of a two-byte character here; it is not an "A".
  EXPECT_FALSE(lark::title_matches_filter("\x81\x41", "A"));
  rows = {{"", "红裙", "", "", ""}, {"", "蓝衣", "", "", ""}, {"", "红衣", "", "", ""}};
  ListRows kept = rows;
  // With true, the titles matching 红 are kept. With false, they are removed.
  lark::filter_items_by_keywords(kept, "红\r\n", true);
  EXPECT_EQ(column(kept, 1), (std::vector<std::string>{"红裙", "红衣"}));
  lark::filter_items_by_keywords(rows, "红\r\n", false);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"蓝衣"}));

  rows = {{"", "新款新款裙", "", "", ""}};
  // Both occurrences of 新款 are replaced, not just the first.
  lark::replace_in_titles(rows, "新款", "");
  EXPECT_EQ(rows[0][1], "裙");
}

TEST(ItemTools, LinkExportKeepsOneLinePerItem) {
  const ListRows rows = {{"1", "连衣裙", "", "", "https://i/1"},
                         {"2", "无链接", "", "", ""},
                         {"3", "a===b", "", "", "https://i/2"},
                         {"4", "上\r\n下", "", "", "https://i/3"}};
  // The item without a link is left out. The title's line break is dropped, so each item stays on
  // one line.
  EXPECT_EQ(lark::export_item_links(rows, false), "https://i/1\r\nhttps://i/2\r\nhttps://i/3\r\n");
  EXPECT_EQ(lark::export_item_links(rows, true),
            "https://i/1======连衣裙\r\nhttps://i/2======a＝＝＝b\r\nhttps://i/3======上下\r\n");
  // The inner pair of equals signs stays, and only the trailing pair turns full-width. In a===b,
  // the run of three becomes full-width.
  EXPECT_EQ(lark::link_line_title("a==b=="), "a==b＝＝");
}

TEST(SellerTools, ImportKeepsNonEmptyLines) {
  // The blank line is dropped; the remaining names are numbered 1 and 2 with status 未开始.
  EXPECT_EQ(lark::import_seller_names("甲\r\n\r\n乙\r\n"),
            (ListRows{{"1", "甲", "未开始"}, {"2", "乙", "未开始"}}));
}

}  // namespace

namespace {

// A blacklist that cannot be saved says why, as every other settings write
// does: a file that cannot be read is named with what is wrong in it.
TEST(ShopTools, ABlacklistNotSavedSaysWhy) {
  rt::testing::reset();
  const std::string file = testsupport::home_path("进度保存.ini");
  // The section header has no closing bracket, so saving must fail, with one dialog that contains
  // the reason ini_unreadable gives.
  ASSERT_TRUE(rt::write_file(file, "[保存进度\r\n"));
  const std::string why = rt::ini_unreadable(file);
  ASSERT_FALSE(why.empty());
  lark::save_blacklist("a\r\n", file);
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(why), std::string::npos) << shown[0].text;
  rt::testing::reset();
}

}  // namespace
