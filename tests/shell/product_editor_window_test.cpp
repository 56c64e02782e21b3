// The single-product editor in a real main window: products made by intake
// with local pictures are picked, shown, edited and saved back.
#include <gtest/gtest.h>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/app_flags.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor.h"
#include "store/product_intake.h"
#include "store/store_jobs.h"
#include "tests/support/main_window_combos.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using lark::TextArray;
const std::string P = "*M*-*FG3*";
const std::string E = "*M*-*FG2*";

std::string sku(const std::string& colour, const std::string& size, const std::string& group,
                const std::string& stock) {
  return "1" + P + colour + P + size + P + "0" + P + group + P + group + P + stock + P + "0" + P + "1";
}

// A collected item with two colours and one size, priced 50 (红) and 60 (蓝).
std::string item(const std::string& title) {
  const std::string picture = testsupport::fixture_path("grey_128.jpg");
  return lark::make_collected_item({{1, "https://item.example.com/1"},
                                    {2, "1"},
                                    {3, title},
                                    {6, "50"},
                                    {7, "60"},
                                    {8, "红" + E + "蓝"},
                                    {9, "S"},
                                    {10, sku("红", "S", "50", "7") + E + sku("蓝", "S", "60", "8")},
                                    {12, picture},
                                    {13, picture},
                                    {16, picture},  // 商品介绍图: the carousel
                                    {26, "1"}});
}

class ProductEditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    window = lark::load_main_window();
    rt::testing::fire(window.timer("时钟_初始化"));
    rt::testing::reset();  // without a shop, start-up asked for the shop manager
    list = window.list_view(lark::kMainListUnit);
    grid = window.grid(lark::kSkuGridUnit);
    testsupport::fill_category_combos(window);
    lark::ShopAuthorisedFlag = 1;
  }
  void TearDown() override {
    lark::wait_store_jobs(10000);
    testsupport::pump_until([] { return !lark::product_editor_loading(); });
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    lark::ShopAuthorisedFlag = 0;
    lark::CollectingFlag = 0;
    lark::set_store_message_box({});
    lark::set_editor_state({});
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  std::string add(const std::string& title) {
    lark::add_product_record(0, item(title), {});
    return list.cell(list.row_count() - 1, lark::kColumnProductKey);
  }
  void pick(int row) {
    rt::testing::click_row(list, row);
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::product_editor_loading(); }));
  }
  TextArray record(std::string key) {
    TextArray fields;
    EXPECT_EQ(lark::local_store().product_record(3, &fields, &key, "\n"), 1);
    return fields;
  }
  std::string box(std::string_view name) { return window.edit_box(name).text(); }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }
  void click(std::string_view button) { rt::testing::click(window.button(button)); }

  rt::Window window;
  rt::ListView list;
  rt::Grid grid;
  std::vector<std::string> messages;
};

TEST(ProductEditorForm, MainWindowHasTheEditorUnits) {
  EXPECT_EQ(rt::check_form_units("main_window", lark::product_editor_units()), std::vector<std::string>{});
}

TEST_F(ProductEditorWindow, PickShowsTheRecordAndAnUnchangedPickReloadsNothing) {
  add("第一件");
  const std::string key = add("第二件");
  ASSERT_TRUE(messages.empty()) << messages.front();
  const TextArray fields = record(key);
  window.combo("组合框_商品分类").set_current(0);
  pick(1);

  const std::pair<std::string_view, int> shown[] = {
      {"编辑框_商品标题", 4},    {"编辑框_商品描述", 5},  {"编辑框_商品价格", 7}, {"编辑框_商品单买价", 8},
      {"编辑框_商品市场价", 24}, {"编辑框_商品库存", 53}, {"编辑框_商品货号", 6}};
  for (auto [name, field] : shown) EXPECT_EQ(box(name), fields[static_cast<std::size_t>(field - 1)]) << name;
  EXPECT_EQ(box("编辑框_商品颜色"), "红,蓝");
  EXPECT_EQ(box("编辑框_商品尺码"), "S");
  EXPECT_TRUE(window.radio("单选框_商品类型_普通").checked());
  EXPECT_EQ(window.combo("组合框_商品分类").current(), 1);
  EXPECT_EQ(window.combo("组合框_运费模板").current(), 0);
  ASSERT_EQ(grid.row_count(), 3);
  EXPECT_EQ(grid.cell(0, 1), "颜色");
  EXPECT_EQ(grid.cell(1, 1), "红");
  EXPECT_EQ(grid.cell(2, 1), "蓝");
  EXPECT_EQ(grid.cell(2, 5), "8");
  EXPECT_EQ(window.label("透明标签_商品数据_SKUMAP_当前SKU数量").text(), "当前SKU数量：2");
  rt::ListView images = window.list_view(lark::kImageListUnit);
  EXPECT_EQ(images.column_texts(0), (std::vector<std::string>{"主图", "SKU图", "轮播图"}));
  EXPECT_EQ(images.column_title(1), "图片 [ 主图：1  SKU图：1  轮播图：1  详情图：0 ]");
  EXPECT_EQ(lark::editor_state().EditorProductKey, key);
  EXPECT_TRUE(testsupport::pump_until([&] { return window.picture_box("图片框_主图预览").has_image(); }));

  window.edit_box("编辑框_商品标题").set_text("改过未存");
  pick(1);
  EXPECT_EQ(box("编辑框_商品标题"), "改过未存");
  pick(0);
  EXPECT_EQ(box("编辑框_商品标题"), "第一件");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ProductEditorWindow, SaveReconcilesTheRecordAndRewritesItsRow) {
  add("上面的");
  const std::string key = add("要改的");
  pick(1);
  list.delete_row(0);  // the row above goes; the product's row moves up

  rt::testing::edit_cell(grid, 2, 5, "20");  // 蓝's stock
  rt::testing::edit_cell(grid, 1, 3, "55");  // 红's group price: now a range
  rt::testing::type_text(window.edit_box("编辑框_商品颜色"), "红，蓝，绿");
  click("按钮_保存商品");
  ASSERT_TRUE(warnings().empty()) << warnings().front();

  const TextArray f = record(key);
  EXPECT_EQ(f[2], "已保存");
  EXPECT_EQ(f[6], "55.00-60.00");
  EXPECT_EQ(f[8], "红,蓝,绿");
  EXPECT_EQ(f[9], "S");
  const TextArray entries = lark::split_text(f[10], E);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(lark::split_text(entries[2], P)[1], "绿");
  EXPECT_EQ(lark::split_text(entries[2], P)[6], "200");  // the default stock
  EXPECT_EQ(f[50], "1");
  EXPECT_EQ(f[52], "227");
  EXPECT_EQ(f[53].size(), 13u);
  EXPECT_EQ(list.cell(0, 1), "已保存");
  EXPECT_EQ(list.cell(0, 5), "55.00-60.00");
  EXPECT_EQ(list.cell(0, 9), "红,蓝,绿");
  EXPECT_EQ(box("编辑框_商品库存"), "227");
  EXPECT_EQ(grid.row_count(), 4);
  EXPECT_EQ(window.label("标签_小提示").text(), "已保存");
}

TEST_F(ProductEditorWindow, SaveAndPublishWhileCollectingOpensNothing) {
  add("一件");
  pick(0);
  list.set_selected(0, true);
  lark::CollectingFlag = 1;
  click("按钮_保存并发布商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"正在采集商品，采集完才能发布，请等待..."});
}

TEST_F(ProductEditorWindow, NewBlankProducts) {
  click("按钮_新建商品");
  click("按钮_新建商品");
  ASSERT_EQ(list.row_count(), 2);
  EXPECT_EQ(list.column_texts(lark::kColumnTitle),
            (std::vector<std::string>{"新建空白商品", "新建空白商品"}));
  EXPECT_EQ(window.label("标签_小提示").text(), "已创建");

  lark::ShopAuthorisedFlag = 0;
  click("按钮_新建商品");
  EXPECT_EQ(window.timer("时钟_重新登录店铺").interval(), 1);
  lark::ShopAuthorisedFlag = 1;
  window.combo("组合框_商品分类").clear();
  click("按钮_新建商品");
  EXPECT_EQ(list.row_count(), 2);
  EXPECT_EQ(warnings(), std::vector<std::string>{"商品分类为空，请更新商品分类后操作"});
}

TEST_F(ProductEditorWindow, ClearEmptiesTheEditorAndTheNextPickReloads) {
  add("一件");
  pick(0);
  window.radio("单选框_七天退货_是").set_checked(true);
  click("按钮_清空商品信息");
  EXPECT_EQ(box("编辑框_商品标题"), "");
  EXPECT_EQ(box("编辑框_商品颜色"), "");
  EXPECT_EQ(grid.row_count(), 0);
  EXPECT_EQ(window.list_view(lark::kImageListUnit).row_count(), 0);
  EXPECT_FALSE(window.picture_box("图片框_主图预览").has_image());
  EXPECT_TRUE(window.radio("单选框_七天退货_是").checked());
  EXPECT_EQ(window.combo("组合框_商品分类").current(), 1);
  pick(0);
  EXPECT_EQ(box("编辑框_商品标题"), "一件");
}

TEST_F(ProductEditorWindow, MalformedSkuMapIsShownAndNeverSaved) {
  std::string key = add("坏的");
  TextArray pair = {lark::make_field_pair(11, "0" + P + "红")};
  ASSERT_EQ(lark::local_store().product_record(2, &pair, &key), 1);
  const TextArray before = record(key);
  pick(0);
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(lark::kMalformedSkuMessage)});
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 2u);
  EXPECT_EQ(record(key), before);
  EXPECT_EQ(window.label("标签_小提示").text(), "");
}

TEST_F(ProductEditorWindow, SaveOfAGoneRecordSaysSo) {
  add("一件");
  pick(0);
  lark::update_editor_state([](lark::EditorState& s) {
    s.EditorProductKey = s.EditorProductKey.substr(0, s.EditorProductKey.rfind("---")) + "---99";
  });
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"商品不存在，无法保存"});
  EXPECT_EQ(window.label("标签_小提示").text(), "");
}

TEST_F(ProductEditorWindow, SkuTabSettingAndTheBoxHints) {
  add("一件");
  pick(0);
  rt::testing::click(window.radio("单选框_SKUMAP_设置_团购价"));
  rt::testing::click(window.radio("单选框_SKUMAP_设置方式_乘以"));
  rt::testing::click(window.check_box("选择框_SKUMAP_设置方式_四舍五入到角"));
  rt::testing::click(window.check_box("选择框_SKUMAP_设置方式_四舍五入到元"));
  EXPECT_FALSE(window.check_box("选择框_SKUMAP_设置方式_四舍五入到角").checked());
  rt::testing::type_text(window.edit_box("编辑框_SKUMAP_设置_数值"), "1.26");
  click("按钮_SKUMAP_设置_批量设置");
  EXPECT_EQ(grid.cell(1, 3), "63.00");
  EXPECT_EQ(grid.cell(2, 3), "76.00");

  // The stock box sends the seller to the stock column, whose setting never rounds.
  rt::testing::click(window.edit_box("编辑框_商品库存"));
  EXPECT_FALSE(window.edit_box("编辑框_商品库存").enabled());
  EXPECT_EQ(window.tab_control("高级选择夹1").current(), 1);
  EXPECT_TRUE(window.radio("单选框_SKUMAP_设置_库存").checked());
  rt::testing::click(window.radio("单选框_SKUMAP_设置方式_除以"));
  rt::testing::type_text(window.edit_box("编辑框_SKUMAP_设置_数值"), "2");
  click("按钮_SKUMAP_设置_批量设置");
  EXPECT_FALSE(window.check_box("选择框_SKUMAP_设置方式_四舍五入到元").checked());
  EXPECT_EQ(grid.cell(1, 5), "3");
  // The product has range prices (50 and 60): the price box sends the seller on too.
  rt::testing::click(window.edit_box("编辑框_商品单买价"));
  EXPECT_FALSE(window.edit_box("编辑框_商品单买价").enabled());
  EXPECT_TRUE(window.radio("单选框_SKUMAP_设置_单买价").checked());
  EXPECT_FALSE(window.radio("单选框_SKUMAP_设置_库存").checked());
  click("按钮_清空商品信息");
  pick(0);  // the next load enables the boxes again
  EXPECT_TRUE(window.edit_box("编辑框_商品单买价").enabled());

  rt::testing::type_text(window.edit_box("编辑框_商品标题"), std::string(59, 'a') + "一");  // 61 bytes
  EXPECT_EQ(window.edit_box("编辑框_商品标题").text_colour(), lark::kColourRed);
  rt::testing::type_text(window.edit_box("编辑框_商品标题"), std::string(58, 'a') + "一");
  EXPECT_EQ(window.edit_box("编辑框_商品标题").text_colour(), 0u);
}

}  // namespace
