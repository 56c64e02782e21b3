// The main list's popup in the real main window: the row's publish result is
// read back before the menu opens, and the menu's goods links use it.
#include <gtest/gtest.h>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "shell/main_window.h"
#include "store/goods_link.h"
#include "store/main_list.h"

namespace {

class GoodsPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    window_ = lark::load_main_window();
    list_ = window_.list_view(lark::kMainListUnit);
  }
  void TearDown() override {
    if (window_.loaded()) window_.destroy();
    rt::wait_pumping(1000);
    lark::set_goods_link_context({});
    rt::testing::reset();
  }
  // One row of the list with this status and title, made current.
  void row(const std::string& status, const std::string& title) {
    list_.clear();
    std::vector<std::string> cells(14);
    cells[0] = "1";
    cells[1] = status;
    cells[2] = title;
    list_.add_row(cells);
    list_.set_current_row(0);
  }
  void choose(std::string_view caption) {
    rt::testing::right_click(list_);
    rt::testing::choose_menu_item(rt::testing::last_popup(), caption);
  }
  rt::Window window_;
  rt::ListView list_;
};

TEST_F(GoodsPopup, TheRowsIdsReachTheLinksAndNothingElseDoes) {
  row("发布成功，已提交审核，商品ID：123，店铺ID：45，编辑ID：678", "连衣裙");
  choose("复制商品ID");
  EXPECT_EQ(rt::clipboard_text(), "123");
  choose("商品预览");
  choose("在网页后台编辑");
  const auto opened = rt::testing::opened_urls();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
  EXPECT_TRUE(opened[0].ends_with("goods_id=123")) << opened[0];
  EXPECT_TRUE(opened[1].ends_with("/Pdd.html#/goods/goods_edit/index?id=678")) << opened[1];

  rt::testing::reset();
  row("未发布", "衬衫");
  choose("商品预览");
  choose("复制网页编辑网址");
  EXPECT_TRUE(rt::clipboard_text().ends_with("id=")) << rt::clipboard_text();
  choose("复制商品标题");
  EXPECT_EQ(rt::clipboard_text(), "衬衫");

  row("发布成功，已提交审核，商品ID：javascript:x，店铺ID：45，编辑ID：javascript:y", "x");
  choose("商品预览");
  choose("在网页后台编辑");
  EXPECT_TRUE(rt::testing::opened_urls().empty());
}

// A popup opened where no row is current acts on no goods: not on the row the
// seller last opened it on, which may be gone from the list since.
TEST_F(GoodsPopup, NoCurrentRowCarriesNoEarlierRowsGoods) {
  row("发布成功，已提交审核，商品ID：123，店铺ID：45，编辑ID：678", "连衣裙");
  choose("复制商品ID");
  ASSERT_EQ(rt::clipboard_text(), "123");

  list_.clear();
  rt::testing::reset();
  choose("商品预览");
  choose("在网页后台编辑");
  EXPECT_TRUE(rt::testing::opened_urls().empty());
  choose("复制商品ID");
  EXPECT_EQ(rt::clipboard_text(), "");
  choose("复制商品标题");
  EXPECT_EQ(rt::clipboard_text(), "");
}

}  // namespace
