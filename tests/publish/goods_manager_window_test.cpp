// The goods manager on real widgets against the loopback shop.
#include "publish/goods_manager_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/shop_session.h"
#include "publish/goods_pages.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "tests/publish/goods_shop_support.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"

using namespace lark;
using goodstest::GoodsShopTest;
using testsupport::GoodsFault;
using testsupport::pump_until;

namespace {

class GoodsManagerTest : public GoodsShopTest {
 protected:
  void SetUp() override {
    GoodsShopTest::SetUp();
    rt::testing::reset();
    owner_ = rt::testing::load_form_text("owner", goodstest::kOwnerForm);
    owner_.timer(kReloginTimer, [this] {
      owner_.timer(kReloginTimer).stop();
      ++relogins_;
    });
    w_ = open_goods_manager(owner_, rt::Window());
    ASSERT_TRUE(w_.loaded());
  }
  void TearDown() override {
    shop_.release();
    if (w_.loaded()) w_.destroy();
    owner_.destroy();
    rt::wait_pumping(1000);
    GoodsShopTest::TearDown();
  }

  bool idle() {
    return GoodsLoadingFlag == 0 && ImageLoadingFlag == 0 && GoodsBulkRunningFlag == 0 &&
           w_.button("按钮_管理商品_加载商品").enabled();
  }
  // Loads the shop's goods of the chosen state and waits for the thumbnails.
  void load(bool off_sale = false) {
    w_.radio(off_sale ? "单选框_仓库中的" : "单选框_出售中的").set_checked(true);
    // Typed as sellers type it: full-width digits are the page they say.
    w_.edit_box("编辑框_末尾页_管理商品").set_text("９");
    rt::testing::click(w_.button("按钮_管理商品_加载商品"));
    // Six hundred tiles take a machine busy with other builds far longer
    // than the usual bound.
    ASSERT_TRUE(pump_until([&] { return idle(); }, std::chrono::seconds(60) * testsupport::kCheckerSlowdown));
  }
  rt::CheckBox box(int i) { return w_.check_box("选择框1", i); }
  void tick(std::initializer_list<int> tiles) {
    for (int i : tiles) rt::testing::click(box(i));
  }
  // Runs the bulk button with `answer` to the confirmation and waits for the run.
  void run_bulk(const char* radio, rt::Answer answer = rt::Answer::Ok) {
    rt::testing::click(w_.radio(radio));
    rt::testing::push_answer(answer);
    rt::testing::click(w_.button("按钮_管理商品_批量处理"));
    ASSERT_TRUE(pump_until([&] { return GoodsBulkRunningFlag == 0; }));
    rt::wait_pumping(1000);
  }
  std::vector<std::string> log_lines() {
    return goodstest::log_lines(w_.edit_box("编辑框_批量管理商品显示").text());
  }
  std::vector<std::string> dialog_texts() {
    std::vector<std::string> texts;
    for (const auto& d : rt::testing::shown_dialogs()) texts.push_back(d.text);
    return texts;
  }
  // What the bulk runs did, without the page reads of the loads.
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const std::string& op : shop_.operations())
      if (!op.starts_with("list ")) out.push_back(op);
    return out;
  }

  rt::Window owner_;
  rt::Window w_;
  int relogins_ = 0;
};

TEST_F(GoodsManagerTest, LoadRefusalsSendNothing) {
  shop_.add_many(3);
  ShopAuthorisedFlag = 0;
  rt::testing::click(w_.button("按钮_管理商品_加载商品"));
  EXPECT_TRUE(pump_until([&] { return relogins_ == 1; }));
  ShopAuthorisedFlag = 1;
  rt::testing::click(w_.check_box("选择框_管理商品_按关键词加载"));
  rt::testing::type_text(w_.edit_box("编辑框_管理商品_关键词"), "  ");
  rt::testing::click(w_.button("按钮_管理商品_加载商品"));
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"请填写关键词"});
  rt::testing::click(w_.check_box("选择框_管理商品_按关键词加载"));
  // A page box that does not read loads nothing, rather than pages read
  // from its leading digits.
  const struct {
    const char* first;
    const char* last;
    const char* told;
  } pages[] = {{"1,0", "2", "起始页“1,0”无法识别为页码，请填写大于等于0的整数"},
               {"1", "1e2", "末尾页“1e2”无法识别为页码，请填写大于等于0的整数"},
               {"-5", "2", "起始页“-5”无法识别为页码，请填写大于等于0的整数"},
               {"1", "12345678901", "末尾页“12345678901”无法识别为页码，请填写大于等于0的整数"}};
  for (const auto& p : pages) {
    rt::testing::reset();
    w_.edit_box("编辑框_起始页_管理商品").set_text(p.first);
    w_.edit_box("编辑框_末尾页_管理商品").set_text(p.last);
    rt::testing::click(w_.button("按钮_管理商品_加载商品"));
    EXPECT_EQ(dialog_texts(), std::vector<std::string>{p.told});
  }
  EXPECT_EQ(platform_.request_count(), 0u);
  EXPECT_EQ(shop_.picture_requests(), 0u);
}

TEST_F(GoodsManagerTest, TilesShowTheGoodsLastReceivedFirstAndScrollBeyondFifteen) {
  shop_.add_many(15, 100);
  load();
  ASSERT_EQ(managed_goods_count(), 15);
  EXPECT_EQ(box(1).text(), "(1)商品114");
  EXPECT_EQ(box(15).text(), "(15)商品100");
  EXPECT_FALSE(w_.scroll_bar("纵向滚动条1").enabled());
  EXPECT_TRUE(w_.panel("画板1", 15).has_image());
  EXPECT_EQ(w_.edit_box("编辑框_批量管理商品显示").text().ends_with("正在加载第15/15个商品\r\n"), true);
  EXPECT_TRUE(w_.button("按钮_管理商品_批量处理").enabled());

  shop_.add_goods({.id = 999, .name = u8"第十六件"});
  load();
  EXPECT_EQ(box(1).text(), "(1)第十六件");
  EXPECT_TRUE(w_.scroll_bar("纵向滚动条1").enabled());
  EXPECT_EQ(shop_.picture_requests(), 31u);

  // A third load leaves only its own copies.
  shop_.add_goods({.id = 5, .name = u8"下架的", .on_sale = false});
  load(true);
  EXPECT_EQ(managed_goods_count(), 1);
  EXPECT_THROW(box(2), rt::UnitError);
  EXPECT_THROW(w_.panel("画板1", 16), rt::UnitError);
  // Listing suits goods off sale: unlisting is not offered.
  EXPECT_FALSE(w_.radio("单选框_批量下架").enabled());
  EXPECT_TRUE(w_.radio("单选框_批量上架").checked());
}

TEST_F(GoodsManagerTest, ExtraPagesHoldTilesBeyondSixHundred) {
  for (int i = 0; i < 601; ++i) shop_.add_goods({.id = 10000 + i, .name = "g", .image_url = "no-address"});
  rt::testing::RecordPauses pauses;
  load();
  ASSERT_EQ(managed_goods_count(), 601);
  const rt::Panel tile = w_.panel("画板1", 601);
  EXPECT_EQ(tile.left(), 12);
  EXPECT_EQ(tile.top(), 12);
  EXPECT_EQ(w_.panel("外形框3").height(), 21484);
  EXPECT_EQ(w_.panel("外形框3", 1).height(), 541);
  EXPECT_EQ(shop_.picture_requests(), 0u);  // no address, no fetch

  rt::testing::click(tile);
  EXPECT_EQ(current_tile_index(), 601);
  EXPECT_EQ(w_.unit("图形按钮1").left(), 6);
  EXPECT_TRUE(w_.unit("图形按钮1").visible());
}

TEST_F(GoodsManagerTest, PressesMoveTheHighlightAndTheMenuOffersReloadOnTilesOnly) {
  shop_.add_many(7);
  load();
  rt::testing::right_click(w_.panel("画板1", 7));
  EXPECT_EQ(current_tile_index(), 7);
  const rt::Unit frame = w_.unit("图形按钮1");
  EXPECT_TRUE(frame.visible());
  EXPECT_EQ(frame.left(), w_.panel("画板1", 7).left() - 6);
  EXPECT_EQ(frame.top(), w_.panel("画板1", 7).top() - 6);
  EXPECT_TRUE(rt::testing::last_popup().item_visible("重新载入"));

  rt::testing::right_click(box(2));
  EXPECT_FALSE(rt::testing::last_popup().item_visible("重新载入"));
  rt::testing::right_click(w_.panel("外形框3"));
  EXPECT_FALSE(rt::testing::last_popup().item_visible("重新载入"));
  rt::testing::click(w_.panel("外形框3"));
  EXPECT_FALSE(frame.visible());

  // 重新载入 fetches the current tile's address again.
  rt::testing::right_click(w_.panel("画板1", 3));
  const std::size_t before = shop_.picture_requests();
  rt::testing::choose_menu_item(w_.popup_menu("选择"), "重新载入");
  EXPECT_TRUE(pump_until([&] { return shop_.picture_requests() == before + 1; }));
  EXPECT_TRUE(pump_until([&] { return w_.panel("画板1", 3).has_image(); }));
}

TEST_F(GoodsManagerTest, TicksWorkWhileAPictureIsHeldAndClosingWaitsForThePictures) {
  shop_.add_many(4, 1);
  shop_.hold("/goods/2.jpeg");
  w_.edit_box("编辑框_末尾页_管理商品").set_text("1");
  rt::testing::click(w_.button("按钮_管理商品_加载商品"));
  ASSERT_TRUE(pump_until([&] { return shop_.picture_paths().size() >= 3; }));  // 4, 3, then the held 2
  const rt::Menu menu = w_.popup_menu("选择");
  rt::testing::choose_menu_item(menu, "全选");
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(box(i).checked()) << i;
  box(2).set_enabled(false);
  rt::testing::choose_menu_item(menu, "反选");
  EXPECT_TRUE(box(2).checked());  // a disabled box keeps its state
  EXPECT_FALSE(box(1).checked());

  w_.close();
  EXPECT_TRUE(w_.loaded());
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"程序正在加载图片，请稍后再关闭。"});
  shop_.release();
  ASSERT_TRUE(pump_until([&] { return ImageLoadingFlag == 0; }));
  w_.close();
  EXPECT_FALSE(w_.loaded());
}

TEST_F(GoodsManagerTest, UnlistingRunsOverTheTickedTilesInOrderAndLogsEachOne) {
  shop_.add_many(5, 1);
  shop_.fault(3, {.kind = GoodsFault::Kind::error, .code = 20031, .message = u8"商品状态异常"});
  load();
  tick({1, 3, 5});
  run_bulk("单选框_批量下架");
  EXPECT_EQ(changes(), (std::vector<std::string>{"sale 5 0", "sale 1 0"}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"开始批量处理", "商品：5 已下架", "商品：3 商品状态异常",
                                                   "商品：1 已下架"}));
  for (int i : {1, 3, 5}) {
    EXPECT_FALSE(box(i).checked()) << i;
    EXPECT_FALSE(box(i).enabled()) << i;
  }
  EXPECT_TRUE(box(2).enabled());
  EXPECT_TRUE(w_.button("按钮_管理商品_批量处理").enabled());

  // Processed boxes stay as they are.
  rt::testing::choose_menu_item(w_.popup_menu("选择"), "全选");
  EXPECT_FALSE(box(1).checked());
  EXPECT_TRUE(box(2).checked());
  rt::testing::choose_menu_item(w_.popup_menu("选择"), "反选");
  EXPECT_FALSE(box(1).checked());
  EXPECT_FALSE(box(2).checked());
}

// A bulk run's end line says what it did, the goods the shop refused and
// why included, as a publish run's does: the log alone tells how it went.
TEST_F(GoodsManagerTest, ABulkRunsEndLineCountsTheGoodsItCouldNotChange) {
  const testsupport::ProgramLogScope program_log("larkspan");
  shop_.add_many(5, 1);
  shop_.fault(3, {.kind = GoodsFault::Kind::error, .code = 20031, .message = u8"商品状态异常"});
  load();
  tick({1, 3, 5});
  run_bulk("单选框_批量下架");
  ASSERT_EQ(log_lines().size(), 4u);
  std::string end_line;
  ASSERT_TRUE(pump_until([&] {
    const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
    const std::size_t at = log.find("完成：商品管理：批量操作（用时 ");
    if (at == std::string::npos) return false;
    end_line = log.substr(at, log.find('\n', at) - at);
    return true;
  }));
  EXPECT_NE(end_line.find("商品状态异常"), std::string::npos) << end_line;
}

TEST_F(GoodsManagerTest, DeletionUnlistsThenDeletesEachAfterTheBackOfficeCheck) {
  shop_.add_many(4, 1);
  load();
  tick({1, 2, 4});
  run_bulk("单选框_批量删除", rt::Answer::Cancel);
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(w_.edit_box("编辑框_批量管理商品显示").text().find("开始批量处理"), std::string::npos);

  run_bulk("单选框_批量删除");
  EXPECT_EQ(changes(), (std::vector<std::string>{"sale 4 0", "delete 4", "sale 3 0", "delete 3", "sale 1 0",
                                                 "delete 1"}));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"开始批量处理", "商品：4 已删除", "商品：3 已删除", "商品：1 已删除"}));
  EXPECT_EQ(shop_.goods().size(), 1u);
  EXPECT_EQ(relogins_, 0);
}

TEST_F(GoodsManagerTest, DeletionWithoutABackOfficeSessionAsksForALoginAndSendsNothing) {
  shop_.add_many(2, 1);
  load();
  tick({1});
  office_.set_session_cookie("PASS_ID=someone-else");
  run_bulk("单选框_批量删除");
  EXPECT_TRUE(pump_until([&] { return relogins_ == 1; }));
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"此操作需要登录网页后台，请先登录后再来继续操作"});
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(box(1).checked());
}

// A back office that does not answer is no ended session: sent to log in
// again, the seller would sign in for nothing and never learn why.
TEST_F(GoodsManagerTest, DeletionWithTheBackOfficeDownSaysSoWithoutAskingForALogin) {
  shop_.add_many(2, 1);
  load();
  tick({1});
  const auto down = [](const testsupport::FakeRequest&) {
    testsupport::FakeReply reply;
    reply.status = 502;
    return reply;
  };
  office_.on_path("/mall", down);
  office_.on_path("/userinfo", down);
  run_bulk("单选框_批量删除");
  EXPECT_EQ(relogins_, 0);
  const std::vector<std::string> texts = dialog_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("502"), std::string::npos) << texts[0];
  EXPECT_TRUE(changes().empty());
}

TEST_F(GoodsManagerTest, NothingTickedSaysSoAndLeavesTheButtonsOn) {
  shop_.add_many(2, 1);
  load();
  run_bulk("单选框_批量下架");
  EXPECT_EQ(dialog_texts(),
            (std::vector<std::string>{"亲，确定要立即批量下架这些商品吗？", "没有选中的商品！"}));
  EXPECT_TRUE(w_.button("按钮_管理商品_批量处理").enabled());
  EXPECT_TRUE(w_.button("按钮_管理商品_加载商品").enabled());
}

// The log tells the run of now: a press that found nothing ticked began no
// run, so the box neither says one began nor loses the last run's lines.
TEST_F(GoodsManagerTest, NothingTickedLeavesNoBegunRunInTheLog) {
  shop_.add_many(2, 1);
  load();
  tick({1});
  run_bulk("单选框_批量下架");
  const std::vector<std::string> earlier = log_lines();
  ASSERT_EQ(earlier, (std::vector<std::string>{"开始批量处理", "商品：2 已下架"}));
  run_bulk("单选框_批量下架");
  ASSERT_EQ(dialog_texts().back(), "没有选中的商品！");
  EXPECT_EQ(log_lines(), earlier);
}

// A run the seller stopped says so where its lines are: the ticked goods it
// never reached are not left to read as a run that ended by itself.
TEST_F(GoodsManagerTest, AStoppedRunSaysSoInTheLog) {
  shop_.add_many(3, 1);
  load();
  std::atomic<bool> stop_asked{false};
  platform_.on_request([&stop_asked](const testsupport::PlatformRequest& r) {
    if (r.method == "pdd.goods.sale.status.set") pump_until([&] { return stop_asked.load(); });
  });
  tick({1, 2, 3});
  rt::testing::push_answer(rt::Answer::Ok);
  rt::testing::click(w_.button("按钮_管理商品_批量处理"));
  ASSERT_TRUE(pump_until([&] { return platform_.request_count("pdd.goods.sale.status.set") == 1; }));
  rt::testing::click(w_.button("按钮_停止加载图片"));
  stop_asked = true;
  ASSERT_TRUE(pump_until([&] { return GoodsBulkRunningFlag == 0; }));
  rt::wait_pumping(1000);
  platform_.on_request(nullptr);
  const std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("停止"), std::string::npos) << lines.back();
}

TEST_F(GoodsManagerTest, StopAndCloseEndARunAfterItsCurrentGoodsItem) {
  shop_.add_many(4, 1);
  load();
  // Each unlisting is answered only once the test has asked for the stop,
  // so the run is caught in the middle however slow the machine.
  std::atomic<bool> stop_asked{false};
  platform_.on_request([&stop_asked](const testsupport::PlatformRequest& r) {
    if (r.method == "pdd.goods.sale.status.set") pump_until([&] { return stop_asked.load(); });
  });
  tick({1, 2, 3, 4});
  rt::testing::push_answer(rt::Answer::Ok);
  rt::testing::click(w_.button("按钮_管理商品_批量处理"));
  ASSERT_TRUE(pump_until([&] { return platform_.request_count("pdd.goods.sale.status.set") == 1; }));
  // 刷新 does nothing while a run goes.
  rt::testing::choose_menu_item(w_.popup_menu("选择"), "刷新");
  rt::testing::click(w_.button("按钮_停止加载图片"));
  stop_asked = true;
  ASSERT_TRUE(pump_until([&] { return GoodsBulkRunningFlag == 0; }));
  rt::wait_pumping(1000);
  EXPECT_EQ(platform_.request_count("pdd.goods.sale.status.set"), 1u);
  EXPECT_EQ(platform_.request_count("pdd.goods.list.get"), 2u);  // the load's two pages, no more
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"开始批量处理", "商品：4 已下架",
                                                   "批量处理已停止，3 个选中的商品未处理"}));
  EXPECT_FALSE(box(1).checked());
  EXPECT_TRUE(box(2).checked());
  EXPECT_TRUE(w_.button("按钮_管理商品_批量处理").enabled());
  EXPECT_EQ(dialog_texts().size(), 1u);  // the confirmation, no question on stop

  stop_asked = false;
  rt::testing::push_answer(rt::Answer::Ok);
  rt::testing::click(w_.button("按钮_管理商品_批量处理"));
  ASSERT_TRUE(pump_until([&] { return platform_.request_count("pdd.goods.sale.status.set") == 2; }));
  // Queued from a worker, it runs at the window thread's first wait inside
  // the closing, which comes after the stop was asked.
  std::thread([&] { rt::post_to_window_thread([&] { stop_asked = true; }); }).join();
  w_.close();
  EXPECT_FALSE(w_.loaded());
  rt::wait_pumping(800000);
  EXPECT_EQ(platform_.request_count("pdd.goods.sale.status.set"), 2u);
  EXPECT_FALSE(shop_.on_sale(3));
  EXPECT_TRUE(shop_.on_sale(2));
  platform_.on_request(nullptr);
}

TEST_F(GoodsManagerTest, AFilterMatchingNothingSaysThereAreNoGoods) {
  shop_.add_many(3, 1);
  rt::testing::click(w_.check_box("选择框_管理商品_按关键词加载"));
  rt::testing::type_text(w_.edit_box("编辑框_管理商品_关键词"), "羽绒服");
  load();
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"亲，没有出售中的商品哦~"});
  EXPECT_FALSE(w_.button("按钮_管理商品_批量处理").enabled());
  EXPECT_TRUE(w_.button("按钮_管理商品_加载商品").enabled());
}

// A list that did not come (a page refused, no answer) is no shop without
// goods: the seller reads that it did not load, and why.
TEST_F(GoodsManagerTest, AGoodsListThatDidNotComeIsNoShopWithoutGoods) {
  shop_.add_many(3);
  const struct {
    const char* road;
    testsupport::PlatformAnswer answer;
    const char* cause;
  } roads[] = {
      {"a refusal", testsupport::PlatformAnswer::error(10019, u8"授权已过期"), "（授权已过期）"},
      {"an error page", testsupport::PlatformAnswer::http_error(502), "（平台应答出错（服务器返回 502））"},
      {"no answer", testsupport::PlatformAnswer::closed(), "（平台无应答"},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    rt::testing::reset();
    platform_.script("pdd.goods.list.get", {road.answer});
    load();
    const std::vector<std::string> told = dialog_texts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].find("没有出售中的商品"), std::string::npos) << told[0];
    EXPECT_TRUE(told[0].starts_with("未加载到出售中的商品")) << told[0];
    EXPECT_NE(told[0].find(road.cause), std::string::npos) << told[0];
    EXPECT_EQ(managed_goods_count(), 0);
  }
}

TEST_F(GoodsManagerTest, ALocalPathIsNeverReadAsAPicture) {
  const std::string path = std::string(LARKSPAN_FIXTURES) + "/grey_128.jpg";
  shop_.add_goods({.id = 1, .name = "local", .image_url = path});
  shop_.add_goods({.id = 2, .name = "web"});
  load();
  EXPECT_TRUE(w_.panel("画板1", 1).has_image());   // goods 2
  EXPECT_FALSE(w_.panel("画板1", 2).has_image());  // the local path
  EXPECT_EQ(shop_.picture_requests(), 1u);
}

}  // namespace
