// What the windows tell a seller, read where the seller reads it: one SKU is
// named by its values on every road that tells of it, and each label, row
// and log shows what is true after the road that changed it, not what an
// earlier step left there.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform_answers.h"
#include "platform/shop_manager_window.h"
#include "publish/publish_checks.h"
#include "store/amount_formula.h"
#include "store/batch_edit_window.h"
#include "store/product_editor_logic.h"
#include "store/product_record.h"
#include "store/sku_map.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/support/property.h"

namespace journey {
namespace {

// The name each road gives the SKU of an unreadable 团购价: the text before
// "团购价" in its refusal.
std::string name_before_price(const std::string& refusal) {
  const std::size_t at = refusal.find("团购价");
  return at == std::string::npos ? "(no name in: " + refusal + ")" : refusal.substr(0, at);
}

// The names 保存 and 批量设置 (the grid's), 批量编辑 (the record's map) and
// publishing give one SKU whose 团购价 is unreadable, for its spec values as
// a record holds them.
struct SkuRoadNames {
  std::string editor, batch_edit, publish;
};
SkuRoadNames sku_road_names(const std::string& spec1, const std::string& spec2) {
  const std::string p(lark::kSkuPartSeparator);
  const std::string map =
      "0" + p + spec1 + p + spec2 + p + "0" + p + "1,2x" + p + "35.00" + p + "5" + p + "0" + p + "1";
  SkuRoadNames names;
  lark::SkuGrid grid = lark::sku_grid_from_map(map);
  names.editor = name_before_price(lark::apply_to_sku_column(
      grid, lark::kGridGroupPrice, lark::PriceRule::kAdd, "5", lark::PriceRounding::kNone, false, nullptr));
  lark::AmountFormula formula;
  EXPECT_EQ(lark::read_amount_formula(lark::PriceRule::kAdd, "5", false, lark::PriceRounding::kNone, "加数值",
                                      formula),
            "");
  names.batch_edit =
      name_before_price(lark::apply_amount_formula_to_map(formula, map, lark::kSkuPartGroupPrice, 0).refusal);
  TextArray fields(59);
  fields[1] = "0";
  fields[3] = "标题";
  fields[4] = "描述";
  fields[8] = spec1;
  fields[9] = spec2;
  fields[10] = map;
  fields[23] = "60";
  const lark::PreparedProduct product = lark::prepare_publish_product(fields, {});
  names.publish = name_before_price(product.outcome ? product.outcome->result_text : std::string());
  return names;
}

// The spec values the property draws from: what a record may hold, blanks
// and line breaks of older or imported records among them.
const std::vector<std::string> kSpecPieces = {"黑", "色", "S", "0", " ", "\t", "\r\n", "\n", "M码"};

// One SKU has one name on every road, whatever its spec values.
LARKSPAN_PROPERTY(SkuRoadName, EveryRoadNamesASkuAlike, 300, ()) {
  const auto value = [] {
    const auto pieces = *rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(kSpecPieces));
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
  };
  const std::string spec1 = value(), spec2 = value();
  const SkuRoadNames names = sku_road_names(spec1, spec2);
  RC_ASSERT(names.editor == names.batch_edit);
  RC_ASSERT(names.editor == names.publish);
}

// The values named where the roads part.
TEST(SkuRoadName, ValuesWithLineBreaks) {
  const struct {
    const char* spec1;
    const char* spec2;
  } rows[] = {{"黑色", "M"}, {"黑色\r\n", "M"}, {"黑\n色", "M"}, {"黑色", "M\r\n"}, {"黑色", "\r\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.spec1) + "|" + row.spec2);
    const SkuRoadNames names = sku_road_names(row.spec1, row.spec2);
    EXPECT_EQ(names.editor, names.batch_edit);
    EXPECT_EQ(names.editor, names.publish);
  }
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); !piece.empty() && at != std::string_view::npos;
       at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

// A refusal's words name what the sub_msg names, and say neither the kind
// nor the detail twice: a detail that repeats its kind is said once.
const std::vector<std::string> kRefusalPieces = {"参数错误", "业务服务错误", "：", "模板服务不可用",
                                                 "商品标题过长"};
LARKSPAN_PROPERTY(RefusalWords, SayEachPieceOnce, 300, ()) {
  const auto text = [] {
    const auto pieces =
        *rc::gen::nonEmpty(rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(kRefusalPieces)));
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    return joined;
  };
  const std::string kind = text(), detail = text();
  const std::string words = lark::refusal_words(kind, detail);
  RC_ASSERT(occurrences(words, detail) >= 1u);
  RC_ASSERT(occurrences(words, kind) <= std::max<std::size_t>(1, occurrences(detail, kind)));
  RC_ASSERT(occurrences(words, detail) <= std::max<std::size_t>(1, occurrences(kind, detail)));
}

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
  // `adjust` changes the record before it is stored, as an older record or
  // another road left it.
  std::string add_two_sku_product(std::string_view title, std::string_view m_group_price = "29.90",
                                  std::string_view colour = "黑色",
                                  const std::function<void(TextArray&)>& adjust = {}) {
    const std::string picture = publishtest::write_picture(testsupport::home_path("两个SKU.jpg"), 800, 800);
    TextArray f = publishtest::publishable_fields(title, {picture});
    const auto entry = [&](std::string_view size, std::string_view group_price) {
      return "0" + kParts + std::string(colour) + kParts + std::string(size) + kParts + picture + kParts +
             std::string(group_price) + kParts + "35.00" + kParts + "5" + kParts + "0" + kParts + "1";
    };
    f[8] = "黑色";
    f[9] = "S" + kEntries + "M";
    f[10] = entry("S", "29.90") + kEntries + entry("M", m_group_price);
    f[24] = choose_line(main.combo("组合框_商品分类"));
    f[28] = choose_line(main.combo("组合框_运费模板"));
    if (adjust) adjust(f);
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
  // 批量编辑 of the 团购价 of the product in `row`: 5 added by the formula.
  void add_five_to_group_prices(int row) {
    list.select_all(false);
    list.set_selected(row, true);
    menu("批量编辑/团购价格");
    rt::Window batch = lark::batch_edit_window();
    ASSERT_TRUE(batch.loaded());
    rt::testing::click(batch.radio("单选框_新的公式"));
    rt::testing::choose(batch.combo("组合框_加减"), 0);
    rt::testing::type_text(batch.edit_box("编辑框_加数值"), "5");
    rt::testing::click(batch.button("按钮_批量编辑"));
    ASSERT_TRUE(testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; }));
    batch.destroy();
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
  ASSERT_NO_FATAL_FAILURE(add_five_to_group_prices(0));
  ASSERT_EQ(warnings().size(), 1u) << "批量编辑";
  told_once(warnings()[0]);

  rt::testing::reset();
  const rt::Window publish = publish_rows({0});
  told_once(publish_row(publish, 0));
  EXPECT_TRUE(goods_requests().empty());
}

// A SKU whose colour an older or imported record holds with a line break
// after it: 批量编辑 and the publish run name it alike.
TEST_F(WindowWords, ASkuWithALineBreakInItsValueHasOneName) {
  add_two_sku_product("换行的颜色", "1,2x", "黑色\r\n");
  rt::testing::reset();
  ASSERT_NO_FATAL_FAILURE(add_five_to_group_prices(0));
  ASSERT_EQ(warnings().size(), 1u) << "批量编辑";
  const std::string batch_told = warnings()[0];

  rt::testing::reset();
  const rt::Window publish = publish_rows({0});
  const std::string row = publish_row(publish, 0);
  const auto name_in = [](const std::string& text) {
    const std::size_t from = text.find("SKU“"), to = text.find("团购价“1,2x”");
    return from == std::string::npos || to == std::string::npos ? text : text.substr(from, to - from);
  };
  EXPECT_EQ(name_in(batch_told), name_in(row));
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

// The collect log shows the run whose end the label tells: a later run of
// other items does not stand under the last run's failures.
TEST_F(WindowWords, TheCollectLogIsOfTheRunTheLabelTells) {
  const SourceSites sites(picture_bytes());
  const std::string unknown = "https://unknown.example.com/x";
  const rt::Window first = collect({kTaobaoItem, unknown}, "按钮_采集商品");
  ASSERT_NE(first.edit_box("编辑框_采集日志").text().find(unknown), std::string::npos);

  const rt::Window window = collect({kTaobaoItem}, "按钮_采集商品");
  ASSERT_EQ(window.label("标签_商品加载进度").text(), "采集结束：商品 1 个，已采集 1，失败 0");
  EXPECT_EQ(window.edit_box("编辑框_采集日志").text().find(unknown), std::string::npos)
      << window.edit_box("编辑框_采集日志").text();
}

// A start refused for want of addresses collects nothing: the label and the
// log under it still tell of one run, the log holding the failure the label
// counts, or neither telling of it.
TEST_F(WindowWords, ARefusedStartLeavesLabelAndLogOfOneRun) {
  const SourceSites sites(picture_bytes());
  const std::string unknown = "https://unknown.example.com/x";
  const rt::Window first = collect({kTaobaoItem, unknown}, "按钮_采集商品");
  ASSERT_EQ(first.label("标签_商品加载进度").text(), "采集结束：商品 2 个，已采集 1，失败 1");
  ASSERT_NE(first.edit_box("编辑框_采集日志").text().find(unknown), std::string::npos);

  rt::testing::reset();
  const rt::Window window = collect({}, "按钮_采集商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{"商品网址不能为空，请填写"});
  const std::string label = window.label("标签_商品加载进度").text();
  const std::string log = window.edit_box("编辑框_采集日志").text();
  EXPECT_TRUE(label.find("失败 1") == std::string::npos || log.find(unknown) != std::string::npos)
      << "label: " << label << "\nlog: " << log;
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

// An item stored without one of its pictures is counted as such where the
// run's end is told to the seller, as the guide says the end line does: a
// label of "失败 0" alone reads as an item ready to publish, while 发布商品
// stops at the missing picture.
TEST_F(WindowWords, TheCollectLabelCountsAnItemShortOfAPicture) {
  SourceSites sites(picture_bytes());
  sites.taobao.picture_at("/bao/black.jpg", testsupport::FakeReply{.status = 404, .body = "not found"});
  const rt::Window window = collect({kTaobaoItem}, "按钮_采集商品");
  ASSERT_EQ(list.row_count(), 1);
  ASSERT_NE(window.edit_box("编辑框_采集日志").text().find("SKU“黑色 S”的图片未能下载"), std::string::npos)
      << window.edit_box("编辑框_采集日志").text();
  const std::string label = window.label("标签_商品加载进度").text();
  EXPECT_NE(label.find("图片不全 1"), std::string::npos) << label;
}

// A 市场价 an older record holds as a range ("30.00-60.00", kept by 保存 as
// shown) is one price to the seller: 批量编辑 and the editor read its high
// end. The goods request must not send its low end, a market price below
// the SKUs' own 单买价 of 35.00.
TEST_F(WindowWords, ARangeMarketPriceGoesOutAsTheEditorReadsIt) {
  add_two_sku_product("区间市场价", "29.90", "黑色", [](TextArray& f) { f[23] = "30.00-60.00"; });
  rt::testing::reset();
  const rt::Window window = publish_rows({0});
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 1u) << publish_row(window, 0);
  EXPECT_EQ(goods[0].param("market_price"), "6000");
}

// A product whose sizes name one more than its SKU map holds, as 批量编辑's
// 其他 (尺码) leaves it: the SKU tab counts the SKUs the goods request
// sends, or the seller is told a count the shop never gets.
TEST_F(WindowWords, TheSkuCountIsTheCountPublishingSends) {
  add_two_sku_product("加了尺码", "29.90", "黑色",
                      [](TextArray& f) { f[9] = "S" + kEntries + "M" + kEntries + "L"; });
  pick(0);
  const std::string shown = sku_count();
  rt::testing::reset();
  const rt::Window window = publish_rows({0});
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 1u) << publish_row(window, 0);
  lark::JsonDocument skus;
  ASSERT_TRUE(skus.parse(lark::utf8_to_ansi(goods[0].param("sku_list"))));
  std::size_t sent = 0;
  while (skus.exists("[" + std::to_string(sent) + "]")) ++sent;
  EXPECT_EQ(shown, lark::sku_count_text(sent));
}

// The SKU the editor shows to complete the map (黑色 L, which the sizes name
// and the map lacks) is sent not on sale, as the shop never offered it: a
// 保存, and another after the editor reads the saved record back, keeps it
// so, or the seller would sell a SKU of stock 0 the shop has not got.
TEST_F(WindowWords, ASkuAddedToCompleteTheMapStaysOffSaleThroughSaves) {
  const std::string key = add_two_sku_product(
      "加了尺码", "29.90", "黑色", [](TextArray& f) { f[9] = "S" + kEntries + "M" + kEntries + "L"; });
  for (int save = 1; save <= 2; ++save) {
    SCOPED_TRACE("save " + std::to_string(save));
    pick(0);
    ASSERT_EQ(main.grid(lark::kSkuGridUnit).row_count(), 4);
    rt::testing::reset();
    click("按钮_保存商品");
    ASSERT_EQ(warnings(), std::vector<std::string>{});
    ASSERT_EQ(lark::split_text(record(key)[lark::kSkuMapField - 1], kEntries).size(), 3u);
  }
  const rt::Window window = publish_rows({0});
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 1u) << publish_row(window, 0);
  lark::JsonDocument skus;
  ASSERT_TRUE(skus.parse(lark::utf8_to_ansi(goods[0].param("sku_list"))));
  const struct {
    const char* sku;
    std::int64_t on_sale, stock;
  } sent[] = {{"黑色 S", 1, 5}, {"黑色 M", 1, 5}, {"黑色 L", 0, 0}};
  for (std::size_t i = 0; i < std::size(sent); ++i) {
    SCOPED_TRACE(sent[i].sku);
    const std::string at = "[" + std::to_string(i) + "]";
    EXPECT_EQ(skus.get_int64(at + ".is_onsale"), sent[i].on_sale);
    EXPECT_EQ(skus.get_int64(at + ".quantity"), sent[i].stock);
  }
  EXPECT_FALSE(skus.exists("[3]"));
}

// 移出店铺 of the shop the main window works in: the name at the top of the
// main window no longer names a shop the seller works in, as it did before.
TEST_F(WindowWords, TheShopNameLeavesWithTheShopRemoved) {
  main.timer(lark::kCategoryTimer).set_interval(1);
  ASSERT_TRUE(testsupport::pump_until([this] { return main.label(lark::kShopLabel).text() == "测试店"; }));
  if (rt::Window manager = lark::shop_manager_window(); manager.loaded()) manager.destroy();
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "配置店铺");
  const rt::Window manager = lark::shop_manager_window();
  ASSERT_TRUE(manager.loaded());
  rt::ListView shops = manager.list_view(lark::kShopListUnit);
  ASSERT_TRUE(testsupport::pump_until([&] { return shops.row_count() == 1; }));
  rt::testing::click_row(shops, 0);
  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::click(manager.button("按钮_移出店铺"));
  ASSERT_EQ(shops.row_count(), 0);
  ASSERT_EQ(lark::ShopAuthorisedFlag.load(), 0);
  rt::process_events();
  EXPECT_NE(main.label(lark::kShopLabel).text(), "测试店");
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

// Closing the publish window is no new run: opened again for the same
// products it shows the last run's lines, for other products none.
TEST_F(WindowWords, ThePublishLogOfTheSameProductsOutlivesClosingTheWindow) {
  add_two_sku_product("第一件", "1,2x");
  add_two_sku_product("第二件", "1,2x");
  rt::Window window = publish_rows({0});
  const std::string first_log = window.edit_box(lark::kPublishLog).text();
  ASSERT_NE(first_log.find("SKU“黑色 M”"), std::string::npos) << first_log;
  const auto reopen_for = [&](int row) {
    window.close();
    EXPECT_TRUE(testsupport::pump_until([&] { return !lark::publish_window().loaded(); }));
    list.select_all(false);
    list.set_selected(row, true);
    rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
    window = lark::publish_window();
    EXPECT_TRUE(window.loaded());
    return window.edit_box(lark::kPublishLog).text();
  };
  EXPECT_EQ(reopen_for(0), first_log);
  EXPECT_EQ(reopen_for(1), "");
  EXPECT_EQ(reopen_for(0), "");
}

// An export of chosen rows names a product it could not find by the row
// the seller sees it in, not by its place among the rows chosen.
TEST_F(WindowWords, AnExportNamesAProductItCouldNotFindByItsRow) {
  for (const char* title : {"第一件", "第二件", "第三件"}) add_two_sku_product(title);
  const int gone = list.row_count() - 1;
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(list.cell(gone, lark::kColumnProductKey), path, number));
  list.set_cell(gone, lark::kColumnProductKey, path + "---99");
  list.select_all(false);
  list.set_selected(gone - 1, true);
  list.set_selected(gone, true);
  const std::string folder = testsupport::home_path("导出选中");
  ASSERT_TRUE(rt::ensure_dir(folder));
  rt::testing::reset();
  rt::testing::push_file(folder);
  menu("导出选中");
  std::vector<std::string> told;
  for (const auto& d : rt::testing::shown_dialogs())
    if (d.kind == "message") told.push_back(d.text);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "未找到第" + std::to_string(gone + 1) + "个商品");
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

// A refusal whose sub_msg starts with, or is part of, its error_msg reads
// as one cause in the publish row, not the same words twice.
TEST_F(WindowWords, APublishRowSaysARepeatedRefusalOnce) {
  const struct {
    const char* answer;  // UTF-8, as the platform answers
    const char* cause;
    const char* said_once;
  } refusals[] = {
      {u8R"({"error_response":{"error_code":50001,"error_msg":"参数错误","sub_msg":"参数错误：商品标题过长"}})",
       "参数错误：商品标题过长", "参数错误"},
      {u8R"({"error_response":{"error_code":50001,"error_msg":"业务服务错误：模板服务不可用","sub_msg":"模板服务不可用"}})",
       "业务服务错误：模板服务不可用", "模板服务不可用"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.cause);
    const PlatformAnswer answer = PlatformAnswer::success(refusal.answer);
    for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
      platform.script(method, {answer});
    add_two_sku_product(refusal.cause);
    rt::testing::reset();
    const rt::Window window = publish_rows({list.row_count() - 1});
    const std::string row = publish_row(window, 0);
    EXPECT_NE(row.find(refusal.cause), std::string::npos) << row;
    EXPECT_EQ(occurrences(row, refusal.said_once), 1u) << row;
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

// The guide says what 保存 does with an emptied 市场价 as the editor does it
// (AnEmptiedMarketPriceIsRefusedAtSave): refused, not left empty.
TEST(SellerGuideClaims, AnEmptiedMarketPriceIsRefusedAsTheEditorRefusesIt) {
  const std::string guide = rt::read_file(LARKSPAN_SOURCE_DIR "/docs/卖家指南.md");  // UTF-8, as written
  ASSERT_FALSE(guide.empty());
  EXPECT_EQ(guide.find(u8"只有市场价可以留空"), std::string::npos);
}

}  // namespace
}  // namespace journey
