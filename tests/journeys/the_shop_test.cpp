// The shop after 一键搬家 published the day's goods: 管理商品 shows the three
// goods the platform received, with their pictures; one is taken off sale;
// 一键搞定 runs a goods job and a draft job against the back office.
#include <gtest/gtest.h>

#include "platform/shop_session_globals.h"
#include "publish/goods_manager_window.h"
#include "publish/goods_pages.h"
#include "publish/one_click_window.h"
#include "tests/fakes/fake_back_office.h"
#include "tests/fakes/fake_shop.h"
#include "tests/journeys/journey_fixture.h"

namespace journey {
namespace {

constexpr const char* kSessionCookie = "PASS_ID=journey-session";

class TheShop : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    office.set_session_cookie(kSessionCookie);
    SourceSites sites(picture_bytes());
    authorise_shop();
    lark::update_current_shop([](lark::CurrentShop& current) {
      current.cookie = kSessionCookie;
      return true;
    });
    lark::BackOfficeUserId.set("9001");
    choose_category_and_template();
    move_three_items();  // 一键搬家 publishes the three on its own
    ASSERT_EQ(goods_requests().size(), 3u);
    // The shop holds what the platform received, under the ids it gave.
    for (int row = 0; row < 3; ++row) {
      const TextArray f = record(key(row));
      ASSERT_FALSE(f[55].empty());
      goods_ids.push_back(std::stoll(f[55]));
      shop.add_goods({.id = goods_ids.back(), .name = lark::gbk_to_utf8(f[3])});
    }
  }
  void TearDown() override {
    for (rt::Window w : {lark::goods_manager_window(), lark::one_click_window()})
      if (w.loaded()) w.destroy();
    rt::wait_pumping(1000);
    lark::BackOfficeUserId.set("");
    Journey::TearDown();
  }
  std::vector<std::string> operations(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& op : shop.operations())
      if (op.starts_with(prefix)) out.push_back(op);
    return out;
  }

  testsupport::FakeBackOffice office;
  testsupport::FakeShop shop{platform, office};
  std::vector<std::int64_t> goods_ids;
};

TEST_F(TheShop, ManageGoodsAndOneClickJobs) {
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "管理商品");
  const rt::Window manager = lark::goods_manager_window();
  ASSERT_TRUE(manager.loaded());
  const std::function<bool()> idle = [&manager] {
    return lark::GoodsLoadingFlag == 0 && lark::ImageLoadingFlag == 0 && lark::GoodsBulkRunningFlag == 0 &&
           manager.button("按钮_管理商品_加载商品").enabled();
  };
  manager.radio("单选框_出售中的").set_checked(true);
  rt::testing::click(manager.button("按钮_管理商品_加载商品"));
  ASSERT_TRUE(testsupport::pump_until(idle, 30s * testsupport::kCheckerSlowdown));

  // The three goods, the last published first, each with its thumbnail.
  ASSERT_EQ(lark::managed_goods_count(), 3);
  for (int tile = 1; tile <= 3; ++tile) {
    SCOPED_TRACE(tile);
    const TextArray f = record(key(3 - tile));
    EXPECT_EQ(manager.check_box("选择框1", tile).text(), "(" + std::to_string(tile) + ")" + f[3]);
    EXPECT_TRUE(manager.panel("画板1", tile).has_image());
  }

  // The Taobao product's goods (the last tile) is taken off sale.
  rt::testing::click(manager.check_box("选择框1", 3));
  rt::testing::click(manager.radio("单选框_批量下架"));
  rt::testing::push_answer(rt::Answer::Ok);
  rt::testing::click(manager.button("按钮_管理商品_批量处理"));
  ASSERT_TRUE(testsupport::pump_until(idle, 30s * testsupport::kCheckerSlowdown));
  EXPECT_EQ(operations("sale "), std::vector<std::string>{"sale " + std::to_string(goods_ids[0]) + " 0"});
  EXPECT_FALSE(shop.on_sale(goods_ids[0]));
  EXPECT_TRUE(shop.on_sale(goods_ids[1]));
  EXPECT_TRUE(shop.on_sale(goods_ids[2]));

  // 一键搞定: the goods off sale back on sale, then the one draft deleted.
  rt::testing::RecordPauses no_waits;  // the short steps between goods
  shop.add_commit({.id = 80000001, .check_status = 0});
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "一键搞定");
  const rt::Window one_click = lark::one_click_window();
  ASSERT_TRUE(one_click.loaded());
  const auto run = [&one_click](const std::string& caption) {
    rt::testing::click(one_click.button("按钮_" + caption));
    ASSERT_TRUE(testsupport::pump_until(
        [&one_click] { return one_click.button("按钮_一键上架所有已下架的商品").enabled(); },
        30s * testsupport::kCheckerSlowdown));
  };
  shop.clear_operations();
  run("一键上架所有已下架的商品");
  EXPECT_EQ(operations("sale "), std::vector<std::string>{"sale " + std::to_string(goods_ids[0]) + " 1"})
      << one_click.edit_box("编辑框_显示").text();
  for (std::int64_t id : goods_ids) EXPECT_TRUE(shop.on_sale(id)) << id;
  run("一键删除所有编辑中的商品");
  EXPECT_EQ(operations("commit-delete"), std::vector<std::string>{"commit-delete 80000001"});
  EXPECT_TRUE(shop.commits().empty());
  EXPECT_EQ(shop.goods().size(), 3u);
}

}  // namespace
}  // namespace journey
