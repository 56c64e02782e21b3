// The companion: 整店采集 → 打开整店采集界面 starts the real Tallyfold from
// Larkspan's own build folder; Tallyfold's seller search against a loopback
// shop search fills its item rows, 导出宝贝链接 writes a link file, and
// Larkspan imports that file into its URL list and collects the items.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/process_helpers.h"
#include "runtime/text.h"
#include "shopscan/companion_window.h"
#include "shopscan/seller_collection.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/journeys/shop_search_sites.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/test_home.h"

namespace journey {
namespace {

class TheCompanion : public Journey {
 protected:
  void TearDown() override {
    if (companion) companion->window.destroy();
    lark::set_companion_clock({});
    rt::testing::set_executable_folder("");
    Journey::TearDown();
  }
  std::shared_ptr<lark::CompanionWindow> companion;
};

TEST_F(TheCompanion, ShopSearchLinksComeBackAsProducts) {
  SourceSites sites(picture_bytes());
  const ShopSearchSites search("甲");
  authorise_shop();
  choose_category_and_template();

  // Larkspan finds the real companion beside itself, in the build folder.
  const std::string folder =
      rt::from_native_path(std::filesystem::path(LARKSPAN_PROGRAM).parent_path().string());
  rt::testing::set_executable_folder(folder);
  // Only the companion started on this test's folder is this journey's: one
  // that another test or the seller runs from this build is not touched.
  ASSERT_EQ(testsupport::programs_on_this_home("tallyfold"), std::vector<int>{})
      << "a companion from an earlier run is still alive";
  rt::testing::push_modal_script([](rt::Window& w) {
    rt::testing::click(w.radio("单选框_整店采集_淘宝天猫"));
    rt::testing::click(w.button("按钮_打开整店采集界面"));
  });
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "整店采集");
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  std::vector<int> started;
  EXPECT_TRUE(testsupport::pump_until(
      [&started] { return !(started = testsupport::programs_on_this_home("tallyfold")).empty(); }));
  EXPECT_EQ(started.size(), 1u);
  for (const int pid : started) EXPECT_TRUE(lark::terminate_process(pid));

  // The seller's banned words, saved by a Linux editor in UTF-8, are read
  // without a question each time the companion opens.
  ASSERT_TRUE(rt::write_file(testsupport::home_path("违规词.txt"), rt::gb_to_utf8("顶级\r\n仿品\r\n")));
  for (int start = 0; start < 2; ++start) {
    const auto before = rt::testing::shown_dialogs().size();
    companion = lark::open_companion_window({"Larkspan"});
    EXPECT_EQ(companion->window.edit_box("编辑框_关键词过滤").text(), "顶级\r\n仿品\r\n");
    EXPECT_EQ(rt::testing::shown_dialogs().size(), before) << "start " << start + 1;
    companion->window.destroy();
    companion.reset();
  }

  // The companion's seller search fills its item rows.
  const std::time_t fixed = testsupport::local_time_ms(2026, 3, 15, 9) / 1000;
  lark::set_companion_clock([fixed] { return fixed; });
  rt::testing::RecordPauses no_waits;
  companion = lark::open_companion_window({"Larkspan"});
  rt::Window tallyfold = companion->window;
  tallyfold.list_view("超级列表框2").add_rows({{"", "甲", "未开始"}}, true);
  rt::testing::click(tallyfold.button("按钮_开始"));
  ASSERT_TRUE(testsupport::pump_until([&tallyfold] { return tallyfold.button("按钮_开始").enabled(); },
                                      20s * testsupport::kCheckerSlowdown));
  const rt::ListView items = tallyfold.list_view("超级列表框_宝贝列表");
  ASSERT_EQ(items.row_count(), 2);
  EXPECT_EQ(items.cell(0, 1), "夏季新款连衣裙");
  EXPECT_EQ(items.cell(1, 4), "https://item.taobao.com/item.htm?id=600101");

  // 导出宝贝链接 writes the link file.
  const std::string links = testsupport::home_path("宝贝链接.txt");
  rt::testing::push_file(links);
  companion->popup_actions["宝贝采集"]["导出宝贝链接"]();
  EXPECT_EQ(rt::read_file(links),
            "https://item.taobao.com/item.htm?id=600100\r\nhttps://item.taobao.com/item.htm?id=600101\r\n");

  // 筛选并删除 reads 价格小于 as written; a typo there deletes nothing and says so.
  const std::size_t told_before = rt::testing::shown_dialogs().size();
  rt::testing::type_text(tallyfold.edit_box("编辑框_价格小于"), "2O");
  rt::testing::click(tallyfold.button("按钮_筛选并删除_价格"));
  EXPECT_EQ(items.row_count(), 2);
  ASSERT_EQ(rt::testing::shown_dialogs().size(), told_before + 1);
  EXPECT_EQ(rt::testing::shown_dialogs().back().text.find("价格小于“2O”无法识别为价格"), 0u);
  rt::testing::type_text(tallyfold.edit_box("编辑框_价格小于"), "￥20");
  rt::testing::click(tallyfold.button("按钮_筛选并删除_价格"));
  ASSERT_EQ(items.row_count(), 1);
  EXPECT_EQ(items.cell(0, 1), "碎花连衣裙");

  // Larkspan imports it into the URL list and collects both items.
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "一键搬家");
  const rt::Window collect_window = lark::collect_window();
  if (!collect_window.check_box("选择框_导入模式").checked())
    rt::testing::click(collect_window.check_box("选择框_导入模式"));
  rt::testing::push_file(links);
  rt::testing::click(collect_window.button("按钮_导入网址数据"));
  const std::string box = collect_window.edit_box("编辑框_商品网址_多个").text();
  EXPECT_NE(box.find("id=600100"), std::string::npos) << box;
  EXPECT_NE(box.find("id=600101"), std::string::npos) << box;
  rt::testing::choose_tab(collect_window.tab_control("选择夹1"), 1);
  rt::testing::click(collect_window.button("按钮_采集商品"));
  lark::wait_collect_run();
  lark::wait_store_jobs(10000);
  rt::process_events();
  ASSERT_EQ(list.row_count(), 2);
  for (int row = 0; row < 2; ++row) {
    const TextArray f = record(key(row));
    ASSERT_EQ(f.size(), 59u);
    EXPECT_EQ(f[27], "https://item.taobao.com/item.htm?id=60010" + std::to_string(row));
    EXPECT_EQ(list.cell(row, lark::kColumnTitle), "夏季新款连衣裙");
    EXPECT_EQ(list.cell(row, lark::kColumnStatus), "未发布");
  }
}

}  // namespace
}  // namespace journey
