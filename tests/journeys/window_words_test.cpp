// What the windows tell a seller, read where the seller reads it: one SKU is
// named by its values on every road that tells of it, and each label, row
// and log shows what is true after the road that changed it, not what an
// earlier step left there.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/batch_edit_window.h"
#include "store/product_editor_logic.h"
#include "tests/journeys/journey_fixture.h"

namespace journey {
namespace {

class WindowWords : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    authorise_shop();
    choose_category_and_template();
  }

  // A product of two SKUs, 黑色 S and 黑色 M, stored and listed at the end
  // of the list; `m_group_price` is 黑色 M's group price as its record holds
  // it. Its key.
  std::string add_two_sku_product(std::string_view title, std::string_view m_group_price = "29.90") {
    const std::string picture = publishtest::write_picture(testsupport::home_path("两个SKU.jpg"), 800, 800);
    TextArray f = publishtest::publishable_fields(title, {picture});
    const auto entry = [&](std::string_view size, std::string_view group_price) {
      return "0" + kParts + "黑色" + kParts + std::string(size) + kParts + picture + kParts +
             std::string(group_price) + kParts + "35.00" + kParts + "5" + kParts + "0" + kParts + "1";
    };
    f[8] = "黑色";
    f[9] = "S" + kEntries + "M";
    f[10] = entry("S", "29.90") + kEntries + entry("M", m_group_price);
    f[24] = choose_line(main.combo("组合框_商品分类"));
    f[28] = choose_line(main.combo("组合框_运费模板"));
    const publishtest::StoredProduct stored =
        publishtest::store_product(lark::local_store(), f, list.row_count());
    EXPECT_FALSE(stored.key.empty());
    publishtest::add_main_rows(list, lark::local_store(), {stored});
    return stored.key;
  }
  static std::string choose_line(const rt::Combo& combo) {
    return combo.count() > 0 ? combo.item_text(std::max(combo.current(), 0)) : std::string();
  }
  // The rows of these products chosen, then 发布商品 and 开始发布.
  rt::Window publish_rows(const std::vector<int>& rows) {
    list.select_all(false);
    for (int row : rows) list.set_selected(row, true);
    return publish_selected();
  }
  static std::string publish_row(const rt::Window& window, int row) {
    return window.list_view(lark::kPublishList).cell(row, 2);
  }
  std::string sku_count() const { return main.label("透明标签_商品数据_SKUMAP_当前SKU数量").text(); }
};

// One SKU whose 团购价 an older record left unreadable: 保存 and 批量设置 in
// the editor, 批量编辑 and the publish run each name it as the grid and the
// shop show it, never by a row number the grid's gutter counts differently.
TEST_F(WindowWords, OneSkuHasOneNameOnEveryRoad) {
  add_two_sku_product("两个SKU的衬衫", "1,2x");
  const std::string name = "SKU“黑色 M”团购价“1,2x”无法识别为价格";
  const auto told_once = [&](const std::string& text) {
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_EQ(text.find("SKU第"), std::string::npos) << text;
  };

  pick(0);
  ASSERT_EQ(main.grid(lark::kSkuGridUnit).cell(2, lark::kGridGroupPrice), "1,2x");
  rt::testing::reset();
  click("按钮_保存商品");
  ASSERT_EQ(warnings().size(), 1u) << "保存";
  told_once(warnings()[0]);

  rt::testing::reset();
  rt::testing::click(main.radio("单选框_SKUMAP_设置_团购价"));
  rt::testing::click(main.radio("单选框_SKUMAP_设置方式_加上"));
  rt::testing::type_text(main.edit_box("编辑框_SKUMAP_设置_数值"), "5");
  click("按钮_SKUMAP_设置_批量设置");
  ASSERT_EQ(warnings().size(), 1u) << "批量设置";
  told_once(warnings()[0]);

  // The 批量设置 value typed is no change of the product: nothing to settle.
  main.edit_box("编辑框_SKUMAP_设置_数值").set_text("");
  rt::testing::reset();
  list.select_all(false);
  list.set_selected(0, true);
  menu("批量编辑/团购价格");
  rt::Window batch = lark::batch_edit_window();
  ASSERT_TRUE(batch.loaded());
  rt::testing::click(batch.radio("单选框_新的公式"));
  rt::testing::choose(batch.combo("组合框_加减"), 0);
  rt::testing::type_text(batch.edit_box("编辑框_加数值"), "5");
  rt::testing::click(batch.button("按钮_批量编辑"));
  ASSERT_TRUE(testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }));
  ASSERT_EQ(warnings().size(), 1u) << "批量编辑";
  told_once(warnings()[0]);
  batch.destroy();

  rt::testing::reset();
  const rt::Window publish = publish_rows({0});
  told_once(publish_row(publish, 0));
  EXPECT_TRUE(goods_requests().empty());
}

// 一键采集's label says the run ended and what came of it, not the last
// item it began loading; 下载图片's says so in its own words, as it
// collects no product.
TEST_F(WindowWords, TheCollectLabelSaysTheRunEnded) {
  const SourceSites sites(picture_bytes());
  const struct {
    const char* button;
    const char* label;
  } runs[] = {
      {"按钮_采集商品", "采集结束：商品 2 个，已采集 1，失败 1"},
      {"按钮_下载图片", "下载结束：商品 2 个，已下载 1，失败 1"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.button);
    const rt::Window window = collect({kTaobaoItem, "https://unknown.example.com/x"}, run.button);
    EXPECT_EQ(list.row_count(), 1);
    EXPECT_EQ(window.label("标签_商品加载进度").text(), run.label);
  }
}

// A SKU's picture that did not come is named by its SKU where collecting
// tells of it, in the very words publishing uses when it stops at it.
TEST_F(WindowWords, ASkuPictureHasOneNameFromCollectToPublish) {
  SourceSites sites(picture_bytes());
  sites.taobao.picture_at("/bao/black.jpg", testsupport::FakeReply{.status = 404, .body = "not found"});
  const rt::Window window = collect({kTaobaoItem}, "按钮_采集商品");
  ASSERT_EQ(list.row_count(), 1);
  const std::string told = "SKU“黑色 S”的图片未能下载：服务器返回 404";
  const std::string log = window.edit_box("编辑框_采集日志").text();
  EXPECT_NE(log.find(told + "：" + kTaobaoItem), std::string::npos) << log;

  rt::testing::reset();
  const rt::Window publish = publish_rows({0});
  EXPECT_NE(publish_row(publish, 0).find(told), std::string::npos) << publish_row(publish, 0);
  EXPECT_TRUE(goods_requests().empty());
}

// 导入数据 replaces the list, and the editor lets its product go with it:
// the SKU tab's count is the count of the grid it stands over.
TEST_F(WindowWords, TheSkuCountFollowsTheGridThroughAnImport) {
  add_two_sku_product("两个SKU的衬衫");
  pick(0);
  const rt::Grid grid = main.grid(lark::kSkuGridUnit);
  ASSERT_EQ(grid.row_count(), 3);
  EXPECT_EQ(sku_count(), lark::sku_count_text(2));

  ASSERT_NO_FATAL_FAILURE(export_all_and_import());
  const auto skus = static_cast<std::size_t>(std::max(grid.row_count() - 1, 0));  // below the caption row
  EXPECT_EQ(sku_count(), lark::sku_count_text(skus));
}

// The publish window opened again for other products shows none of the
// last run's lines; opened again for the same products it keeps them.
TEST_F(WindowWords, ThePublishLogIsOfTheProductsOnShow) {
  add_two_sku_product("第一件", "1,2x");
  add_two_sku_product("第二件", "1,2x");
  const rt::Window window = publish_rows({0});
  const std::string first_log = window.edit_box(lark::kPublishLog).text();
  ASSERT_NE(first_log.find("SKU“黑色 M”"), std::string::npos) << first_log;

  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
  EXPECT_EQ(window.edit_box(lark::kPublishLog).text(), first_log);

  list.select_all(false);
  list.set_selected(1, true);
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
  EXPECT_EQ(window.edit_box(lark::kPublishLog).text(), "");
  EXPECT_EQ(window.list_view(lark::kPublishList).row_count(), 1);
}

// A publish row says why its goods did not go, once and in the words that
// name the cause: the service a refusal names, the settings the app lacks.
// The credentials go last: every road after would lack them.
TEST_F(WindowWords, APublishRowSaysItsCauseOnce) {
  const std::string no_credentials = "未配置开放平台应用ID和密钥（店铺管理 → 开放平台设置）";
  const struct {
    const char* road;
    std::function<void()> set_up;
    std::string cause;
  } roads[] = {
      {"a refusal naming the service",
       [this] {
         const PlatformAnswer refusal = PlatformAnswer::success(
             u8R"({"error_response":{"error_code":50001,"error_msg":"业务服务错误","sub_msg":"模板服务不可用"}})");
         for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
           platform.script(method, {refusal});
       },
       "业务服务错误（模板服务不可用）"},
      {"no app credentials",
       [] { EXPECT_TRUE(rt::ini_write(lark::config_path(), "服务", lark::kClientIdKey, "")); },
       no_credentials},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    add_two_sku_product(road.road);
    road.set_up();
    rt::testing::reset();
    const rt::Window window = publish_rows({list.row_count() - 1});
    const std::string row = publish_row(window, 0);
    const std::size_t at = row.find(road.cause);
    EXPECT_NE(at, std::string::npos) << row;
    EXPECT_EQ(row.find(road.cause, at + 1), std::string::npos) << row;
    EXPECT_EQ(row.find("请求未发出，商品未发出"), std::string::npos) << row;
  }
}

// An emptied 市场价 is refused at 保存, as an emptied 团购价 is, rather
// than stored blank for 发布商品 to refuse later.
TEST_F(WindowWords, AnEmptiedMarketPriceIsRefusedAtSave) {
  const std::string key = add_two_sku_product("两个SKU的衬衫");
  pick(0);
  rt::testing::reset();
  rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"市场价不能为空，请填写"});
  EXPECT_EQ(record(key)[23], "60");
}

}  // namespace
}  // namespace journey
