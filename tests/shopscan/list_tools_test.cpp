#include "shopscan/list_tools.h"

#include <gtest/gtest.h>

#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "tests/support/test_home.h"

namespace {

using lark::ListRows;

ListRows shops(const std::vector<std::pair<std::string, std::string>>& name_and_link) {
  ListRows rows;
  for (const auto& [name, link] : name_and_link)
    rows.push_back({std::to_string(rows.size() + 1), name, "10", "100", link});
  return rows;
}

std::vector<std::string> column(const ListRows& rows, std::size_t c) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[c]);
  return out;
}

TEST(ShopTools, BlacklistDuplicatesAndSales) {
  ListRows rows = shops({{"a", "L1"}, {"", "L2"}, {"A", "L3"}, {"c", "L4"}, {"b", "L5"}});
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
  lark::delete_shops_by_sales(rows, "100");
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"a", "c"}));
  lark::delete_shops_by_sales(rows, "");
  EXPECT_TRUE(rows.empty()) << "an empty box deletes every row (0 >= 0)";
}

TEST(ShopTools, BlacklistSavesEveryLineWithABackslash) {
  rt::testing::reset();
  const std::string file = testsupport::home_path("进度保存.ini");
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
  lark::bubble_sort_rows(rows, 2, lark::compare_number_cells);
  EXPECT_EQ(column(rows, 2), (std::vector<std::string>{"9", "10", "19.5", "19.9", "100"}));
  lark::bubble_sort_rows(rows, 1, lark::compare_text_cells);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"B", "a", "b", "b", "c"}))
      << "bytes: upper case first";
  EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"2", "3", "1", "4", "5"}))
      << "equal keys keep their order";
}

TEST(ItemTools, SalesPriceKeywordsAndReplace) {
  ListRows rows = {{"", "t1", "1", "10", "u1"}, {"", "t2", "5", "11", "u2"}, {"", "t3", "5.01", "11", "u3"}};
  lark::delete_items_by_sales_price(rows, "10", "5");
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"t3"}));
  EXPECT_EQ(rows[0][0], "1");

  EXPECT_TRUE(lark::title_matches_filter("连衣裙", "a\r\n\r\nb"));
  EXPECT_FALSE(lark::title_matches_filter("", "a\r\n\r\nb"));
  // "A" (0x41) is the trail byte of a two-byte character here; it is not an "A".
  EXPECT_FALSE(lark::title_matches_filter("\x81\x41", "A"));
  rows = {{"", "红裙", "", "", ""}, {"", "蓝衣", "", "", ""}, {"", "红衣", "", "", ""}};
  ListRows kept = rows;
  lark::filter_items_by_keywords(kept, "红\r\n", true);
  EXPECT_EQ(column(kept, 1), (std::vector<std::string>{"红裙", "红衣"}));
  lark::filter_items_by_keywords(rows, "红\r\n", false);
  EXPECT_EQ(column(rows, 1), (std::vector<std::string>{"蓝衣"}));

  rows = {{"", "新款新款裙", "", "", ""}};
  lark::replace_in_titles(rows, "新款", "");
  EXPECT_EQ(rows[0][1], "裙");
}

TEST(ItemTools, LinkExportKeepsOneLinePerItem) {
  const ListRows rows = {{"1", "连衣裙", "", "", "https://i/1"},
                         {"2", "无链接", "", "", ""},
                         {"3", "a===b", "", "", "https://i/2"},
                         {"4", "上\r\n下", "", "", "https://i/3"}};
  EXPECT_EQ(lark::export_item_links(rows, false), "https://i/1\r\nhttps://i/2\r\nhttps://i/3\r\n");
  EXPECT_EQ(lark::export_item_links(rows, true),
            "https://i/1======连衣裙\r\nhttps://i/2======a＝＝＝b\r\nhttps://i/3======上下\r\n");
  EXPECT_EQ(lark::link_line_title("a==b=="), "a==b＝＝");
}

TEST(SellerTools, ImportKeepsNonEmptyLines) {
  EXPECT_EQ(lark::import_seller_names("甲\r\n\r\n乙\r\n"),
            (ListRows{{"1", "甲", "未开始"}, {"2", "乙", "未开始"}}));
}

}  // namespace
