// Closing and coming back: the seller closes the main window while a
// collect run, then a publish run, is under way, and starts Larkspan again
// on the same folder: every product is whole, no product number comes
// twice, nothing is published twice and the shop is still signed in. Coming
// back on another computer with a day file copied short, the seller gets
// what the copy holds and goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "runtime/process.h"
#include "store/data_transfer.h"
#include "store/list_commands.h"
#include "store/product_record.h"
#include "store/publish_hold.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/killed_publish_run.h"

namespace journey {
namespace {

class ClosingAndComingBack : public Journey {
 protected:
  // Closes the main window as the seller does: the program ends on the spot
  // (here its runs are stopped where they are, as the end would cut them),
  // and starts again with nothing of the last run in memory.
  void close_and_start_again() {
    rt::testing::reset_self_terminations();
    lark::CollectStopFlag = 1;
    lark::PublishStopFlag = 1;
    main.close();
    EXPECT_FALSE(main.loaded());
    EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::self_terminations() == 1; }));
    close_larkspan();
    lark::set_current_shop({});
    write_settings();
    start_larkspan_signed_in();
  }
  void start_larkspan_signed_in() {
    main = lark::load_main_window();
    rt::testing::fire(main.timer("时钟_初始化"));
    lark::wait_startup_loaders();
    rt::wait_pumping(1000);
    list = main.list_view(lark::kMainListUnit);
    // Start-up loads the shop's categories and freight templates.
    // The templates load last, on a job of their own after the shop check:
    // its end is waited for, not a time a loaded machine may overrun.
    ASSERT_TRUE(testsupport::pump_until([] { return lark::running_session_jobs() == 0; },
                                        60s * testsupport::kCheckerSlowdown));
    ASSERT_GT(main.combo("组合框_运费模板").count(), 0) << "relogin asked: " << lark::ReloginRequested.load()
                                                        << ", authorised: " << lark::ShopAuthorisedFlag.load()
                                                        << ", told: " << testing::PrintToString(warnings());
    EXPECT_EQ(main.combo("组合框_商品分类").item_text(0), "女装|连衣裙|50010850|1");
    EXPECT_EQ(main.combo("组合框_运费模板").item_text(0), "全国包邮|11|1");
    choose_category_and_template();
    // The seller brings the day's products back: 导入数据 of the day file.
    std::vector<std::string> day_files;
    for (const auto& entry :
         std::filesystem::directory_iterator(rt::native_path(testsupport::home_path("goods"))))
      if (entry.path().extension() == ".dat")
        day_files.push_back(rt::from_native_path(entry.path().string()));
    ASSERT_EQ(day_files.size(), 1u);
    rt::testing::push_file(day_files.front());
    menu("导入数据");
  }
  // Every stored product of the day, whole, each number once.
  void expect_whole_products(const std::vector<std::string>& keys) {
    std::set<std::string> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), keys.size());
    for (const std::string& key : keys) {
      SCOPED_TRACE(lark::gbk_to_utf8(key));
      const TextArray f = record(key);
      ASSERT_EQ(f.size(), 59u);
      EXPECT_FALSE(f[3].empty());
      EXPECT_FALSE(f[12].empty());
      for (const std::string& entry : lark::split_text(f[10], kEntries))
        EXPECT_GE(lark::split_text(entry, kParts).size(), 8u) << entry;
    }
  }
  std::vector<std::string> all_keys() const { return list.column_texts(lark::kColumnProductKey); }
};

TEST_F(ClosingAndComingBack, ClosingDuringCollectAndPublishLosesAndRepeatsNothing) {
  SourceSites sites(picture_bytes());
  // The 1688 offer answers slowly: the run is still going when the seller closes.
  sites.others.on("GET", "detail.1688.com", "/offer/5550.html",
                  testsupport::FakeReply{.body = testsupport::read_fixture("collect/alibaba_item.html"),
                                         .stall = 1500ms});
  authorise_shop();
  choose_category_and_template();

  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "一键搬家");
  rt::Window collect_window = lark::collect_window();
  rt::testing::choose_tab(collect_window.tab_control("选择夹1"), 1);
  collect_window.edit_box("编辑框_商品网址_多个")
      .set_text(std::string(kTaobaoItem) + "\r\n" + k1688Item + "\r\n" + kPinduoduoItem);
  rt::testing::click(collect_window.button("按钮_一键搬家"));
  ASSERT_TRUE(
      testsupport::pump_until([this] { return list.row_count() >= 1; }, 20s * testsupport::kCheckerSlowdown));
  close_and_start_again();
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 1);
  const std::vector<std::string> collected = all_keys();
  ASSERT_FALSE(collected.empty());
  expect_whole_products(collected);

  // Collecting again gives new numbers only.
  collect({kTaobaoItem, kPinduoduoItem}, "按钮_采集商品");
  std::vector<std::string> keys = all_keys();
  EXPECT_EQ(keys.size(), collected.size() + 2);
  expect_whole_products(keys);

  // Closing during a publish run: the goods request of the second product is in flight.
  std::atomic<int> goods{0};  // counted on the fake platform's threads
  platform.on_request([&goods](const PlatformRequest& r) {
    if (is_goods_request(r)) ++goods;
  });
  for (const char* method : {"pdd.goods.add", "pdd.goods.edit.goods.commit"})
    platform.script(method, {PlatformAnswer::own(), PlatformAnswer::slow(1500ms)});
  list.select_all(true);
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
  ASSERT_TRUE(lark::publish_window().loaded());
  rt::testing::click(lark::publish_window().button(lark::kStartPublishButton));
  ASSERT_TRUE(testsupport::pump_until([&goods] { return goods >= 2; }, 30s * testsupport::kCheckerSlowdown))
      << lark::gbk_to_utf8(lark::publish_window().edit_box(lark::kPublishLog).text());
  close_and_start_again();
  platform.on_request({});
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 1);
  keys = all_keys();
  expect_whole_products(keys);

  // Publishing everything again: each product reaches the platform once in all.
  list.select_all(true);
  publish_selected();
  std::map<std::string, int> sent;
  for (const PlatformRequest& r : goods_requests()) ++sent[r.param("goods_name")];
  std::map<std::string, int> titles;
  for (const std::string& key : keys) {
    const TextArray f = record(key);
    EXPECT_EQ(f[1], "1") << lark::gbk_to_utf8(key) << ": " << lark::gbk_to_utf8(f[2]);
    ++titles[lark::gbk_to_utf8(f[3])];
  }
  EXPECT_EQ(sent, titles);
}

// Larkspan dies (a crash, kill -9, a power cut) while a goods request is on
// its way: started again, it shows that product as held and never sends it
// on its own; the other product goes out once.
TEST_F(ClosingAndComingBack, DyingDuringAGoodsRequestNeverSendsItAgain) {
  SourceSites sites(picture_bytes());
  authorise_shop();
  choose_category_and_template();
  collect({kTaobaoItem, kPinduoduoItem}, "按钮_采集商品");
  ASSERT_EQ(list.row_count(), 2);
  const std::vector<std::string> keys = all_keys();
  list.select_all(true);
  const TextArray queue = lark::selected_products();
  ASSERT_EQ(queue.size(), 2u);
  const int status = testsupport::run_killed_publish(LARKSPAN_PUBLISH_QUEUE_HELPER, queue, platform, kShopId,
                                                     is_goods_request);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the publish run ended on its own: " << status;
  ASSERT_EQ(goods_requests().size(), 1u);

  close_and_start_again();
  ASSERT_EQ(all_keys(), keys);
  EXPECT_TRUE(lark::is_goods_request_mark(list.cell(0, lark::kColumnStatus)))
      << lark::gbk_to_utf8(list.cell(0, lark::kColumnStatus));
  list.select_all(true);
  const rt::Window window = publish_selected();
  EXPECT_EQ(goods_requests().size(), 2u) << window.edit_box(lark::kPublishLog).text();
  EXPECT_EQ(window.list_view(lark::kPublishList).cell(0, 2), lark::kHeldProductResult);
  EXPECT_EQ(list.cell(0, lark::kColumnStatus), lark::kHeldProductResult);
  EXPECT_EQ(record(keys[0])[1], "4");
  EXPECT_EQ(record(keys[1])[1], "1");
}

// The seller moves to another computer by copying the program folder, and
// the copy of the day file stops partway through its pages (a full disk, a
// pulled cable). 导入数据 of it lists what it still holds and says what it
// lost; the copy is never written, and new products go to a file of their own.
TEST_F(ClosingAndComingBack, ADayFileCopiedShortGivesUpWhatItHolds) {
  constexpr int kMade = 40;  // enough for the products to fill several pages
  const std::int64_t now = testsupport::local_time_ms(2026, 3, 15, 9);
  lark::set_store_clock([now] { return now; });
  authorise_shop();
  choose_category_and_template();
  for (int i = 0; i < kMade; ++i) click("按钮_新建商品");
  ASSERT_EQ(list.row_count(), kMade);
  const std::string day_file = lark::product_day_file_path(now);

  start_in_fresh_folder("另一台电脑");
  lark::set_store_clock([now] { return now; });
  authorise_shop();
  choose_category_and_template();
  const std::string whole = rt::read_file(day_file);
  ASSERT_GE(whole.size(), 6u * 4096);
  const std::string cut = whole.substr(0, whole.size() - 4096 - 1000);
  const std::string copy = lark::product_day_file_path(now);
  ASSERT_NE(copy, day_file);
  ASSERT_TRUE(rt::write_file(copy, cut));
  rt::testing::push_file(copy);
  menu("导入数据");

  // The products on the pages before the cut, each once, in the file's order.
  const std::vector<std::string> keys = all_keys();
  const int listed = static_cast<int>(keys.size());
  ASSERT_GT(listed, 0);
  EXPECT_LT(listed, kMade);
  long long last = 0;
  for (int row = 0; row < listed; ++row) {
    std::string file, number;
    ASSERT_TRUE(lark::split_product_key(keys[static_cast<std::size_t>(row)], file, number));
    EXPECT_EQ(file, copy);
    EXPECT_GT(std::stoll(number), last);
    last = std::stoll(number);
    EXPECT_EQ(list.cell(row, lark::kColumnTitle), "新建空白商品") << row;
  }
  // Numbers missing up to the last listed one are counted; past it, the
  // file's end could not be read.
  const long long unread = last - listed;
  EXPECT_EQ(warnings(), std::vector<std::string>{"商品数据文件已损坏：" + copy + "\r\n" +
                                                 (unread > 0 ? std::to_string(unread) + "个商品及" : "") +
                                                 "文件末尾的商品无法读取，未导入"});

  // A listed product picked, changed and saved: its read finds the damage
  // the import passed over, the store names the file and nothing says the
  // product is not there; nothing goes into the copy.
  const auto type_product = [this](const char* title) {
    for (const auto& [name, text] : {std::pair{"编辑框_商品标题", title},
                                     {"编辑框_商品颜色", "红"},
                                     {"编辑框_商品尺码", "S"},
                                     {"编辑框_商品价格", "45"},
                                     {"编辑框_商品单买价", "52"},
                                     {"编辑框_商品市场价", "99"}})
      rt::testing::type_text(main.edit_box(name), text);
  };
  const std::size_t warned = warnings().size();
  pick(0);
  EXPECT_EQ(warnings().size(), warned);
  type_product("复制后改的");
  click("按钮_保存商品");
  EXPECT_EQ(store_messages, std::vector<std::string>{"商品数据文件已损坏：" + copy});
  EXPECT_EQ(rt::read_file(copy), cut);

  // 新建商品 makes the product in a file beside the copy and says where.
  rt::testing::push_answer(rt::Answer::No);  // the typing above goes
  click("按钮_新建商品");
  const std::string beside = copy.substr(0, copy.rfind(".dat")) + "(2).dat";
  ASSERT_EQ(list.row_count(), listed + 1);
  ASSERT_FALSE(store_messages.empty());
  EXPECT_EQ(store_messages.back(), "商品数据文件已损坏：" + copy + "\r\n新商品将保存到：" + beside);
  const std::string made = key(listed);
  std::string file, number;
  ASSERT_TRUE(lark::split_product_key(made, file, number));
  EXPECT_EQ(file, beside);

  // The new product is the seller's to fill in and save as any other.
  pick(listed);
  type_product("新电脑上的第一件");
  const std::size_t told = store_messages.size();
  click("按钮_保存商品");
  EXPECT_EQ(store_messages.size(), told);
  EXPECT_EQ(record(made)[3], "新电脑上的第一件");
  EXPECT_EQ(list.cell(listed, lark::kColumnStatus), "已保存");
  EXPECT_EQ(rt::read_file(copy), cut);
}

}  // namespace
}  // namespace journey
