// The main road end to end, in the real windows offscreen: a Taobao item is
// collected from its loopback site, becomes a row of the main list, and is
// published from the publish window to the loopback open platform by an
// authorised shop; the goods request, the record and the row say so.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "collect/collect_window.h"
#include "foundation/codings.h"
#include "foundation/json_document.h"
#include "foundation/service_settings.h"
#include "platform/session_jobs.h"
#include "platform/shop_session.h"
#include "publish/publish_result_text.h"
#include "publish/publish_settings.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/app_flags.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_records.h"
#include "store/shop_store.h"
#include "store/store_jobs.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/publish/publish_queue_products.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using testsupport::PlatformRequest;

// Saved as the shop's id and expected back inside the stored publish result text.
constexpr const char* kShopId = "45";

// Each test gets the loopback open platform, started before the main window loads, and a main
// window past its initialisation and startup shop check. TearDown stops publishing, collecting,
// store jobs and session jobs before destroying windows, and clears the shared authorised flag so
// the next test starts unauthorised.
class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "发布设置_价格限加", "1"));
    platform.start();
    // The shop-session check probes the shop's token with this method.
    platform.on_method("pdd.goods.authorization.cats", [](const PlatformRequest&) {
      return std::string(R"({"goods_auth_cats_get_response":{"goods_cats_list":[]}})");
    });
    main = lark::load_main_window();
    rt::testing::fire(main.timer("时钟_初始化"));
    lark::wait_startup_shop_check();
  }
  void TearDown() override {
    if (rt::Window w = lark::publish_window(); w.loaded()) w.destroy();
    lark::wait_publishing();
    lark::wait_collect_run();
    lark::wait_store_jobs(10000);
    lark::stop_session_jobs();
    lark::ShopAuthorisedFlag = 0;
    lark::set_editor_state({});
    if (main.loaded()) main.destroy();
    rt::wait_pumping(1000);
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  // The shop with the platform's token, stored and selected, then checked
  // as the main window's session timer checks it.
  void authorise_shop() {
    lark::ShopRecord shop;
    shop.shop_id = kShopId;
    shop.shop_name = "测试店";
    shop.token = platform.token();
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    shop.token_expiry = std::to_string(now + 10 * 86400);
    shop.refresh_token = "refresh-1";
    shop.refresh_expiry = std::to_string(now + 30 * 86400);
    shop.selected = "1";
    ASSERT_FALSE(lark::shop_call_failed(lark::local_store().shop_record(lark::ShopMode::Save, shop)));
    ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Current), lark::ShopResult::Done);
    // The session check is run once and awaited instead of waiting for the timer; only afterwards
    // can the flag be checked.
    lark::session_check_thread(false).wait();
    ASSERT_EQ(lark::ShopAuthorisedFlag.load(), 1);
  }

  // A category and a freight template chosen in the main window.
  void choose_category_and_template() {
    rt::Combo categories = main.combo("组合框_商品分类");
    // Filled only if nothing filled it earlier; the goods request checks cat_id "50010850" and
    // cost_template_id "11", the third and second "|" parts of these two items.
    if (categories.count() == 0) categories.add_item("女装/女士精品-连衣裙|连衣裙|50010850|12");
    rt::testing::choose(categories, 0);
    rt::Combo templates = main.combo("组合框_运费模板");
    if (templates.count() == 0) templates.add_item("全国包邮|11|1");
    rt::testing::choose(templates, 0);
  }

  testsupport::FakeOpenPlatform platform;
  rt::Window main;
};

TEST_F(MainRoad, CollectedItemIsPublishedFromThePublishWindow) {
  testsupport::FixtureItemSites site(
      rt::read_file(publishtest::write_picture(testsupport::home_path("pic.jpg"))));
  authorise_shop();
  choose_category_and_template();

  // Collect one item.
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "一键搬家");
  const rt::Window collect = lark::collect_window();
  ASSERT_TRUE(collect.loaded());
  rt::testing::choose_tab(collect.tab_control("选择夹1"), 0);
  rt::testing::type_text(collect.edit_box("编辑框_商品网址_单个"),
                         "https://item.taobao.com/item.htm?id=600100");
  rt::testing::click(collect.button("按钮_采集商品"));
  lark::wait_collect_run();
  rt::process_events();
  rt::ListView list = main.list_view(lark::kMainListUnit);
  ASSERT_EQ(list.row_count(), 1);
  // The key is read before any publishing, to find the record afterwards.
  const std::string key = list.cell(0, lark::kColumnProductKey);

  // Choose it and publish it.
  rt::testing::click_row(list, 0);
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
  const rt::Window window = lark::publish_window();
  ASSERT_TRUE(window.loaded());
  ASSERT_EQ(window.list_view(lark::kPublishList).row_count(), 1);
  rt::testing::click(window.button(lark::kStartPublishButton));
  // Publishing runs in the background; the flag falling to 0 is awaited with events pumped, then
  // the worker itself is awaited.
  ASSERT_TRUE(
      testsupport::pump_until([] { return lark::PublishingFlag.load() == 0; }, std::chrono::seconds(60)));
  lark::wait_publishing();
  rt::process_events();

  // One goods request, signed and accepted, with the item's title, its
  // prices in cents, its SKUs and the pictures the platform was given.
  std::vector<PlatformRequest> goods = platform.requests("pdd.goods.edit.goods.commit");
  const std::vector<PlatformRequest> added = platform.requests("pdd.goods.add");
  // A goods request may arrive as either method; exactly one across both is expected, and the
  // publish log is printed if not.
  goods.insert(goods.end(), added.begin(), added.end());
  ASSERT_EQ(goods.size(), 1u) << window.edit_box(lark::kPublishLog).text();
  const PlatformRequest& request = goods.front();
  EXPECT_TRUE(request.accepted()) << request.verdict;
  EXPECT_TRUE(request.signature_ok);
  EXPECT_EQ(request.param("goods_name"), u8"夏季新款连衣裙");
  EXPECT_EQ(request.param("cat_id"), "50010850");
  EXPECT_EQ(request.param("cost_template_id"), "11");
  const std::vector<std::string> uploaded = platform.uploaded_images();
  ASSERT_FALSE(uploaded.empty());
  // True for any of the first 100 addresses the fake platform hands out for uploads.
  auto was_uploaded = [](const std::string& url) {
    for (std::size_t i = 0; i < 100; ++i)
      if (testsupport::FakeOpenPlatform::image_url(i) == url) return true;
    return false;
  };
  EXPECT_TRUE(was_uploaded(request.param("image_url"))) << request.param("image_url");

  const lark::TextArray fields = lark::read_product(lark::local_store(), key).values;
  ASSERT_EQ(fields.size(), 59u);
  lark::JsonDocument skus;
  // The SKU list arrives as UTF-8 and is converted before parsing.
  ASSERT_TRUE(skus.parse(lark::utf8_to_ansi(request.param("sku_list"))));
  const lark::TextArray entries = lark::split_text(fields[10], "*M*-*FG2*");
  ASSERT_FALSE(entries.empty());
  int sku_count = 0;
  while (sku_count < 50 && skus.get_int64("[" + std::to_string(sku_count) + "].price") > 0) ++sku_count;
  EXPECT_EQ(sku_count, static_cast<int>(entries.size()));
  // Turns a yuan string into rounded cents, so "59.00" gives 5900 and a product of 5899.999 still
  // gives 5900.
  auto cents = [](const std::string& yuan) { return std::llround(std::stod(yuan) * 100); };
  for (int i = 0; i < sku_count && i < static_cast<int>(entries.size()); ++i) {
    // In each entry, parts[4] must match multi_price and parts[5] price.
    const lark::TextArray parts = lark::split_text(entries[static_cast<std::size_t>(i)], "*M*-*FG3*");
    ASSERT_GE(parts.size(), 6u);
    const std::string at = "[" + std::to_string(i) + "].";
    EXPECT_EQ(skus.get_int64(at + "multi_price"), cents(parts[4])) << i;
    EXPECT_EQ(skus.get_int64(at + "price"), cents(parts[5])) << i;
    EXPECT_TRUE(was_uploaded(skus.get_string(at + "thumb_url"))) << skus.get_string(at + "thumb_url");
  }

  // The record and the row hold the result.
  EXPECT_EQ(fields[1], "1");
  EXPECT_TRUE(fields[2].starts_with("发布成功")) << fields[2];
  EXPECT_FALSE(fields[55].empty());
  // The goods id stored in field 56 is the one the result text carries.
  EXPECT_EQ(lark::goods_id_of_result(fields[2]), fields[55]);
  EXPECT_NE(fields[2].find(std::string("店铺ID：") + kShopId), std::string::npos) << fields[2];
  EXPECT_TRUE(list.cell(0, lark::kColumnStatus).starts_with("发布成功")) << list.cell(0, lark::kColumnStatus);
  // The publish window's list shows the same result text as the record.
  EXPECT_EQ(window.list_view(lark::kPublishList).cell(0, 2), fields[2]);
}

}  // namespace
