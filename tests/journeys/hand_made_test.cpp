// A product made by hand: 新建商品 while another program makes a file in the
// goods folder, filled in with a picture, saved, exported, imported into
// Larkspan on a fresh program folder and published, first while the
// platform cannot be reached, then once it is back; the platform receives
// what the seller typed, once.
#include <gtest/gtest.h>

#include <atomic>

#include "images/image_group_window.h"
#include "images/image_panel.h"
#include "platform/open_platform_settings.h"
#include "runtime/file_lock.h"
#include "runtime/http.h"
#include "store/data_transfer.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/lock_holder.h"
#include "tests/support/refusing_port.h"

namespace journey {
namespace {

class HandMade : public Journey {
 protected:
  void TearDown() override {
    rt::testing::set_lock_wait_bound({});  // also after a failed step
    Journey::TearDown();
  }
  // 新建商品 in an authorised shop, picked into the editor; its key, or ""
  // after a failed step.
  std::string new_product_in_editor() {
    authorise_shop();
    choose_category_and_template();
    click("按钮_新建商品");
    if (list.row_count() != 1) {
      ADD_FAILURE() << "新建商品 made " << list.row_count() << " rows";
      return {};
    }
    pick(0);
    return key(0);
  }
  // The group window's button as the seller presses it (a window that closes
  // to reopen fresh runs the action from its timer).
  void press(const char* button) {
    rt::Window window = lark::image_group_window();
    ASSERT_TRUE(testsupport::pump_until([&] { return window.button(button).enabled(); }));
    rt::testing::click(window.button(button));
    if (!window.loaded()) {
      rt::testing::fire(main.timer(lark::kImageGroupWindowTimer));
      window = lark::image_group_window();
      ASSERT_TRUE(window.loaded());
      rt::testing::fire(window.timer("时钟_自动点击导入图片"));
    }
  }
  // One picture, as main, carousel and detail picture, through the group window.
  void give_one_picture() {
    const std::string picture = publishtest::write_picture(testsupport::home_path("手工图.jpg"), 800, 800);
    rt::testing::click(main.button("按钮_编辑图片_编辑"));
    ASSERT_TRUE(lark::image_group_window().loaded());
    rt::testing::push_files({picture});
    press("按钮_导入本地图片");
    for (const char* group : {"单选框_图组1", "单选框_图组3", "单选框_图组4"}) {
      rt::testing::click(lark::image_group_window().radio(group));
      rt::testing::click(lark::image_group_window().check_box("选择框1", 1));
    }
    lark::image_group_window().destroy();
    EXPECT_EQ(main.list_view(lark::kImageList).column_title(1),
              "图片 [ 主图：1  SKU图：0  轮播图：1  详情图：1 ]");
  }
};

TEST_F(HandMade, TypedProductTravelsThroughAFileToThePlatform) {
  const std::int64_t now = testsupport::local_time_ms(2026, 3, 15, 9);
  lark::set_store_clock([now] { return now; });
  authorise_shop();
  choose_category_and_template();

  // The day's first 新建商品 makes the day file just as another program
  // making its own file holds the goods folder, at work for longer than the
  // store waits for a holder it cannot see working: the product is made once
  // the other program lets go.
  {
    // Longer than a thread of the other program may take to start on a
    // crowded machine, during which it does nothing.
    rt::testing::set_lock_wait_bound(600ms);
    // Working on a worker thread while its main thread only waits, as a
    // window thread does; it ends, letting go, after 1.5 s of work.
    testsupport::LockHolder other(rt::native_path(testsupport::home_path("goods")),
                                  {.busy = 1500ms, .lasting = 1500ms, .on_worker = true});
    ASSERT_TRUE(other.holding());
    click("按钮_新建商品");
    EXPECT_TRUE(other.ended());
    rt::testing::set_lock_wait_bound({});
  }
  EXPECT_EQ(store_messages, std::vector<std::string>{});
  ASSERT_EQ(list.row_count(), 1);
  EXPECT_EQ(list.cell(0, lark::kColumnTitle), "新建空白商品");
  const std::string made = key(0);
  pick(0);
  const std::pair<const char*, const char*> typed[] = {
      {"编辑框_商品标题", "手工连衣裙 春款"},
      {"编辑框_商品描述", "自己拍的图，自己写的字，手工缝制的连衣裙。"},
      {"编辑框_商品颜色", "红,蓝"},
      {"编辑框_商品尺码", "S,M"},
      // Amounts as sellers type them: each is stored and sent as it reads.
      {"编辑框_商品价格", "1,200"},
      {"编辑框_商品单买价", "￥1,250"},
      {"编辑框_商品市场价", "１２９９"},
      {"编辑框_商品货号", "SG-7"}};
  for (const auto& [name, text] : typed) rt::testing::type_text(main.edit_box(name), text);

  give_one_picture();

  click("按钮_保存商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{});
  const TextArray saved = record(made);
  const std::pair<int, std::string> kept[] = {{3, "手工连衣裙 春款"},
                                              {4, "自己拍的图，自己写的字，手工缝制的连衣裙。"},
                                              {5, "SG-7"},
                                              {6, "1200.00"},
                                              {7, "1250.00"},
                                              {8, "红,蓝"},
                                              {9, "S,M"},
                                              {23, "1299.00"},
                                              {24, "女装/女士精品-连衣裙|连衣裙|50010850|12"},
                                              {28, "全国包邮|11|1"}};
  for (const auto& [field, value] : kept) EXPECT_EQ(saved[static_cast<std::size_t>(field)], value) << field;
  EXPECT_EQ(lark::split_text(saved[10], kEntries).size(), 4u);
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), "已保存");

  // 导出全部 into a folder, then Larkspan on a fresh folder imports the file.
  const std::string folder = testsupport::home_path("导出");
  ASSERT_TRUE(rt::ensure_dir(folder));
  const std::string exported = lark::export_file_name(folder, 0, 1, lark::export_time_text(now));
  rt::testing::push_file(folder);
  menu("导出全部");
  ASSERT_TRUE(rt::file_exists(exported)) << exported;

  // The shop store goes along with the folder, its key does not (with no
  // keyring it stays in the first folder's settings): the first start there
  // sets the store aside. The key typed into the settings, where the new
  // store's stood, offers the store's shops back at the next start, and the
  // shop is there again.
  const std::string shops = rt::read_file(lark::shop_store_path());
  const std::string shop_key = rt::ini_read(lark::config_path(), "服务", "店铺数据密码");
  ASSERT_FALSE(shop_key.empty());
  start_in_fresh_folder("另一台电脑", [&] { EXPECT_TRUE(rt::write_file(lark::shop_store_path(), shops)); });
  ASSERT_EQ(store_messages.size(), 1u);
  EXPECT_TRUE(store_messages[0].starts_with("店铺数据密码丢失")) << store_messages[0];
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", shop_key));
  restart_larkspan({rt::Answer::Yes});
  EXPECT_EQ(lark::current_shop().shop_id, kShopId);
  ASSERT_EQ(store_messages.size(), 2u);
  EXPECT_TRUE(store_messages[1].starts_with("已从另存的店铺数据恢复 1 个店铺")) << store_messages[1];
  lark::set_store_clock([now] { return now; });
  authorise_shop();
  choose_category_and_template();
  ASSERT_EQ(list.row_count(), 0);
  rt::testing::push_file(exported);
  menu("导入数据");
  ASSERT_EQ(list.row_count(), 1);
  const std::string imported = key(0);
  const TextArray f = record(imported);
  ASSERT_EQ(f.size(), 59u);
  for (const auto& [field, value] : kept) EXPECT_EQ(f[static_cast<std::size_t>(field)], value) << field;
  EXPECT_EQ(f[10], saved[10]);

  // 发布商品 while the platform's server goes down once the pictures are up
  // and the four spec names asked for: the goods request finds no one to
  // connect to, so it never left. The product says why and is not held.
  const std::string never_sent = "连接平台失败（无法连接服务器），商品未发出";
  {
    testsupport::RefusingPort down;
    ASSERT_GT(down.port(), 0);
    std::atomic<int> spec_names{0};  // counted on the fake platform's threads
    platform.on_request([&](const PlatformRequest& r) {
      if (r.method == "pdd.goods.spec.id.get" && ++spec_names == 4)
        rt::http_map_host(lark::router_host(), 443, "127.0.0.1", down.port());
    });
    list.select_all(true);
    const rt::Window failed = publish_selected();
    platform.on_request({});
    rt::http_map_host(lark::router_host(), 443, "127.0.0.1", platform.server().port());
    EXPECT_EQ(spec_names.load(), 4);
    EXPECT_FALSE(platform.uploaded_images().empty());
    EXPECT_EQ(goods_requests().size(), 0u);
    const TextArray refused = record(imported);
    EXPECT_NE(refused[1], "4");
    EXPECT_EQ(refused[2], never_sent) << failed.edit_box(lark::kPublishLog).text();
    EXPECT_EQ(failed.list_view(lark::kPublishList).cell(0, 2), never_sent);
    EXPECT_EQ(list.cell(0, lark::kColumnStatus), never_sent);
  }

  // 发布商品 again with the platform back: one goods request with what the
  // seller typed.
  list.select_all(true);
  const rt::Window window = publish_selected();
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 1u) << window.edit_box(lark::kPublishLog).text();
  const PlatformRequest& r = goods.front();
  EXPECT_TRUE(r.accepted()) << r.verdict;
  EXPECT_TRUE(r.signature_ok);
  EXPECT_EQ(r.param("goods_name"), u8"手工连衣裙 春款");
  EXPECT_EQ(r.param("goods_desc"), u8"自己拍的图，自己写的字，手工缝制的连衣裙。");
  EXPECT_EQ(r.param("out_goods_id"), "SG-7");
  EXPECT_EQ(r.param("market_price"), "129900");
  EXPECT_EQ(r.param("cat_id"), "50010850");
  EXPECT_EQ(r.param("cost_template_id"), "11");
  lark::JsonDocument skus;
  ASSERT_TRUE(skus.parse(lark::utf8_to_ansi(r.param("sku_list"))));
  for (int i = 0; i < 4; ++i) {
    const std::string at = "[" + std::to_string(i) + "].";
    EXPECT_EQ(skus.get_int64(at + "multi_price"), 120000) << i;
    EXPECT_EQ(skus.get_int64(at + "price"), 125000) << i;
  }
  EXPECT_EQ(skus.get_int64("[4].price"), 0);
  const TextArray after = record(imported);
  EXPECT_EQ(after[1], "1");
  EXPECT_TRUE(after[2].starts_with("发布成功")) << after[2];
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), after[2]);
}

// 新建商品 shows no SKU until a save makes one, so the stock typed into its
// box is the stock, and the platform gets it. A price cell emptied to be
// retyped is no price of 0: 保存 names it, and a product whose record holds
// such an amount (as the version before stored it) stops before the platform
// hears of it.
TEST_F(HandMade, TypedStockReachesThePlatformAndAnEmptiedPriceNever) {
  const std::string made = new_product_in_editor();
  ASSERT_FALSE(made.empty());
  const std::pair<const char*, const char*> typed[] = {
      {"编辑框_商品标题", "手工衬衫 夏款"},
      {"编辑框_商品描述", "自己拍的图，自己写的字，手工缝制的衬衫。"},
      {"编辑框_商品颜色", "红"},
      {"编辑框_商品价格", "49"},
      {"编辑框_商品单买价", "59"},
      {"编辑框_商品市场价", "99"},
      {"编辑框_商品库存", "100"}};
  for (const auto& [name, text] : typed) rt::testing::type_text(main.edit_box(name), text);
  give_one_picture();
  click("按钮_保存商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(record(made)[52], "100");  // 53 总库存
  EXPECT_EQ(box("编辑框_商品库存"), "100");

  // The 团购价 cell emptied to be retyped: nothing is stored until it is.
  const rt::Grid grid = main.grid(lark::kSkuGridUnit);
  ASSERT_EQ(grid.row_count(), 2);
  rt::testing::edit_cell(grid, 1, 3, "");
  click("按钮_保存商品");
  EXPECT_EQ(warnings(), std::vector<std::string>{"SKU“红”团购价不能为空，请填写"});
  const std::string stored_map = record(made)[lark::kSkuMapField - 1];
  EXPECT_EQ(lark::split_text(stored_map, kParts)[4], "49.00");
  rt::testing::edit_cell(grid, 1, 3, "49");
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 1u);

  list.select_all(true);
  const rt::Window window = publish_selected();
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 1u) << window.edit_box(lark::kPublishLog).text();
  lark::JsonDocument skus;
  EXPECT_EQ(goods[0].param("market_price"), "9900");
  ASSERT_TRUE(skus.parse(lark::utf8_to_ansi(goods[0].param("sku_list"))));
  EXPECT_EQ(skus.get_int64("[0].quantity"), 100);
  EXPECT_EQ(skus.get_int64("[0].multi_price"), 4900);

  // The record as the version before saved an emptied cell, to publish again.
  const lark::ProductResult changed = lark::change_product_record(
                                          made, {lark::kSkuMapField},
                                          [](const std::vector<std::string>& before) {
                                            TextArray parts = lark::split_text(before[0], kParts);
                                            parts[4] = "";
                                            std::string map;
                                            for (const std::string& part : parts)
                                              map += (map.empty() ? "" : kParts) + part;
                                            return std::vector<std::pair<int, std::string>>{
                                                {lark::kSkuMapField, map}, {lark::kProductStatusField, "0"}};
                                          },
                                          {}, nullptr)
                                          .result;
  ASSERT_EQ(changed, lark::ProductResult::Done);
  const std::size_t uploads = platform.uploaded_images().size();
  rt::testing::push_answer(rt::Answer::Yes);  // its goods may go again: the seller says so
  const rt::Window refused = publish_selected();
  EXPECT_EQ(goods_requests().size(), 1u);
  EXPECT_EQ(platform.uploaded_images().size(), uploads);
  const std::string why = "SKU“红”团购价为空，禁止发布";
  EXPECT_EQ(record(made)[2], why) << refused.edit_box(lark::kPublishLog).text();
  EXPECT_EQ(refused.list_view(lark::kPublishList).cell(0, 2), why);
}

// 新建商品 shows its price boxes empty, 市场价 too: with no 团购价 there is
// nothing to mark up. Left so, they give the SKUs its save makes no price:
// 保存 names the box, a price of 0 is refused like one that cannot be read,
// and only prices the seller typed reach the platform. A
// stock typed once for a product that the save gives two SKUs is each SKU's
// stock: the seller sees the total before anything is stored.
TEST_F(HandMade, ANewProductsUntouchedPricesNeverReachThePlatform) {
  const std::string made = new_product_in_editor();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(lark::trim_blanks(box("编辑框_商品价格")), "");
  EXPECT_EQ(lark::trim_blanks(box("编辑框_商品单买价")), "");
  EXPECT_EQ(lark::trim_blanks(box("编辑框_商品市场价")), "");
  const std::pair<const char*, const char*> typed[] = {
      {"编辑框_商品标题", "手工围巾 冬款"},
      {"编辑框_商品描述", "自己拍的图，自己写的字，手工织的围巾。"},
      {"编辑框_商品颜色", "红,蓝"}};
  for (const auto& [name, text] : typed) rt::testing::type_text(main.edit_box(name), text);
  give_one_picture();
  const TextArray blank = record(made);

  const struct {
    const char* box;
    const char* text;  // typed before 保存; nullptr types nothing
    const char* warning;
  } steps[] = {
      {nullptr, nullptr, "团购价不能为空，请填写"},
      {"编辑框_商品价格", "49", "单买价不能为空，请填写"},
      {"编辑框_商品单买价", "0", "单买价“0”不能作为价格，请填写大于0、最多两位小数的数字"},
      {"编辑框_商品单买价", "０.００", "单买价“０.００”不能作为价格，请填写大于0、最多两位小数的数字"},
      {"编辑框_商品单买价", "59", "市场价不能为空，请填写"},
      {"编辑框_商品市场价", "0", "市场价“0”不能作为价格，请填写大于0、最多两位小数的数字"},
  };
  std::size_t told = warnings().size();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.warning);
    if (step.box)
      main.edit_box(step.box).set_text(""), rt::testing::type_text(main.edit_box(step.box), step.text);
    click("按钮_保存商品");
    const std::vector<std::string> all = warnings();
    ASSERT_EQ(all.size(), told + 1);
    EXPECT_EQ(all.back(), step.warning);
    told = all.size();
    EXPECT_EQ(record(made), blank);
  }

  main.edit_box("编辑框_商品市场价").set_text("");
  rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "99");
  main.edit_box("编辑框_商品库存").set_text("");
  rt::testing::type_text(main.edit_box("编辑框_商品库存"), "100");
  const std::string spread =
      "库存“100”将作为每个SKU的库存，2个SKU共200件。\n是否保存？（如需其他库存，请点“否”后在SKU表格中填写）";
  click("按钮_保存商品");  // 否, the answer of an unanswered box
  ASSERT_EQ(warnings().size(), told + 1);
  EXPECT_EQ(warnings().back(), spread);
  EXPECT_EQ(record(made), blank);
  rt::testing::push_answer(rt::Answer::Yes);
  click("按钮_保存商品");
  ASSERT_EQ(warnings().size(), told + 2);
  EXPECT_EQ(warnings().back(), spread);
  EXPECT_EQ(record(made)[52], "200");  // 53 总库存
  EXPECT_EQ(box("编辑框_商品库存"), "200");

  list.select_all(true);
  const rt::Window window = publish_selected();
  const std::vector<PlatformRequest> goods = goods_requests();
  ASSERT_EQ(goods.size(), 1u) << window.edit_box(lark::kPublishLog).text();
  lark::JsonDocument skus;
  EXPECT_EQ(goods[0].param("market_price"), "9900");
  ASSERT_TRUE(skus.parse(lark::utf8_to_ansi(goods[0].param("sku_list"))));
  for (const char* sku : {"[0]", "[1]"}) {
    SCOPED_TRACE(sku);
    EXPECT_EQ(skus.get_int64(std::string(sku) + ".multi_price"), 4900);
    EXPECT_EQ(skus.get_int64(std::string(sku) + ".price"), 5900);
    EXPECT_EQ(skus.get_int64(std::string(sku) + ".quantity"), 100);
  }
}

}  // namespace
}  // namespace journey
