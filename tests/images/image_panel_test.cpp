/*
 * Tests collect_image_groups and random_letters. collect_image_groups sorts an image list's rows
 * by the group named in column 0 and captions column 1 with the counts. The list comes from a form
 * with a two-column tree widget, loaded through the runtime's testing hooks.
 */
#include "images/image_panel.h"

#include <gtest/gtest.h>

#include <cctype>

#include "images/image_list_panel.h"
#include "runtime/forms_testing.h"

namespace lark {
namespace {

constexpr const char* kListForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>image_list</class><widget class="QWidget" name="image_list">
 <widget class="QTreeWidget" name="超级列表框_商品图片列表">
  <column><property name="text"><string>图片组</string></property></column>
  <column><property name="text"><string>图片</string></property></column>
 </widget>
</widget><resources/><connections/></ui>)";

TEST(CollectImageGroups, GathersEachGroupInRowOrderAndCaptionsTheCounts) {
  rt::testing::reset();
  rt::Window window = rt::testing::load_form_text("image_list", kListForm);
  rt::ListView list = window.list_view(kImageList);
  // Group names must match exactly: the empty name and "主图 " with a trailing space join no group,
  // and the repeated m1.jpg row is counted and collected twice.
  list.add_rows({{"详情图", "d1.jpg"},
                 {"主图", "m1.jpg"},
                 {"", "loose.jpg"},
                 {"主图 ", "almost.jpg"},
                 {"轮播图", "c1.jpg"},
                 {"主图", "m1.jpg"},
                 {"SKU图", "s1.jpg"},
                 {"详情图", "d2.jpg"}});
  ImageGroups groups;
  groups.main_images = {"stale"};
  // With false, only the counts and the caption are made; the group arrays keep their old content.
  collect_image_groups(list, false, groups);  // counts only
  EXPECT_EQ(groups.main_images, TextArray{"stale"});
  EXPECT_EQ(groups.main_count, 2);
  // The caption lists the groups in a fixed order, not in row order.
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：2  SKU图：1  轮播图：1  详情图：2 ]");

  collect_image_groups(list, true, groups);
  EXPECT_EQ(groups.main_images, (TextArray{"m1.jpg", "m1.jpg"}));
  EXPECT_EQ(groups.sku_images, TextArray{"s1.jpg"});
  EXPECT_EQ(groups.carousel_images, TextArray{"c1.jpg"});
  EXPECT_EQ(groups.detail_images, (TextArray{"d1.jpg", "d2.jpg"}));
  EXPECT_EQ(list.column_title(0), "图片组");

  TextArray column;
  // Every row is read, grouped or not: 8 in all.
  EXPECT_EQ(read_image_list_column(list, 1, column), 8);
  EXPECT_EQ(column.size(), 8u);
  window.destroy();
}

TEST(RandomLetters, ModesGiveLowerUpperOrAlternatingLetters) {
  const struct {
    int mode;
    bool (*at)(int position, char c);
  } cases[] = {
      {0, [](int, char c) { return c >= 'a' && c <= 'z'; }},
      {1, [](int, char c) { return c >= 'A' && c <= 'Z'; }},
      {2, [](int i, char c) { return i % 2 == 1 ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'); }},
      {7, [](int i, char c) { return i % 2 == 1 ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'); }},
  };
  for (const auto& c : cases) {
    for (int run = 0; run < 20; ++run) {
      const std::string letters = random_letters(10, c.mode);
      ASSERT_EQ(letters.size(), 10u);
      // Positions count from 1. In modes 2 and 7, odd positions are lowercase and even ones
      // uppercase, so mode 7 behaves as mode 2.
      for (int i = 1; i <= 10; ++i) EXPECT_TRUE(c.at(i, letters[i - 1])) << c.mode << " " << letters;
    }
  }
  EXPECT_EQ(random_letters(0, 2), "");
}

}  // namespace
}  // namespace lark
