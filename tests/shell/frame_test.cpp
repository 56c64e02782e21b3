// The main window's frame in a real (offscreen) window: toolbar, tray
// fallback, tips, the session tick, the long-job switch and the close rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "collect/collect_window.h"
#include "foundation/service_settings.h"
#include "foundation/vendor_service.h"
#include "images/auto_retouch_window.h"
#include "images/image_pipeline.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_manager_window.h"
#include "publish/one_click_window.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"
#include "runtime/process.h"
#include "runtime/recorddb.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"
#include "shell/main_window_frame.h"
#include "store/app_flags.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/shop_store.h"
#include "tests/platform/session_fixture.h"
#include "tests/support/pump_until.h"

using namespace lark;

namespace {

// dock_step takes the window's left and top, its size, the screen width and the mouse position,
// and says whether and where the window moves. A hidden window keeps a 2-pixel strip on screen:
// past the right edge left becomes S - 2 = 1364, at the top top becomes 2 - H = -298, at the left
// left becomes 2 - W = -398.
TEST(Docking, HidesAtAnEdgeAndSlidesOutFromTheStrip) {
  // S is the screen width and W by H the window. The first case has left 1000 plus W 400 = 1400,
  // past S, so it counts as docked at the right edge.
  const int S = 1366, W = 400, H = 300;
  struct Case {
    const char* name;
    int left, top, x, y;
    bool moves;
    // on_top is checked in every case. It is 1 after hiding, 0 when the mouse is over the window
    // or its strip, and -1 for a window left in the middle with the mouse away.
    int to_left, to_top, on_top;
  } cases[] = {
      {"past the right edge, mouse away", 1000, 100, 10, 10, true, S - 2, 100, 1},
      {"at the top, mouse away", 300, 0, 10, 700, true, 300, 2 - H, 1},
      {"at the left, mouse away", 0, 100, 1000, 10, true, 2 - W, 100, 1},
      {"in the middle, mouse away", 300, 100, 10, 700, false, 300, 100, -1},
      {"right strip, mouse on it", S - 2, 100, S - 1, 150, true, S - W, 100, 0},
      {"top strip, mouse on it", 300, 2 - H, 350, 1, true, 300, 0, 0},
      {"left strip, mouse on it", 2 - W, 100, 1, 150, true, 0, 100, 0},
      {"in the middle, mouse inside", 300, 100, 350, 150, false, 300, 100, 0},
  };
  for (const Case& c : cases) {
    // With the mouse on a strip the window slides fully back in. For example, from the right strip
    // with the mouse at x 1365, left becomes S - W = 966.
    const DockStep step = dock_step(c.left, c.top, W, H, S, c.x, c.y);
    EXPECT_EQ(step.moves, c.moves) << c.name;
    // Positions are compared only when the step moves, so the two middle cases check moves and
    // on_top alone.
    if (step.moves) {
      EXPECT_EQ(step.left, c.to_left) << c.name;
      EXPECT_EQ(step.top, c.to_top) << c.name;
    }
    EXPECT_EQ(step.on_top, c.on_top) << c.name;
  }
}

// Fixture over a real main window. open() loads it and by default runs start-up the way the
// start-up timer does, then waits for the start-up shop check.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    local_store().make_working_folders();
  }
  // Clears both hooks and the three data-job flags a test may have set, so a later test inherits
  // no running job and no pending exit. It then destroys the window and pumps events before
  // resetting the recorded test state.
  void TearDown() override {
    set_session_check_starter({});
    set_publish_exit_hooks({});
    DataJobRunning = 0;
    DataJobStopRequested = 0;
    ExitAfterStop = 0;
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    rt::testing::reset();
  }
  void open(bool fire_startup = true) {
    window = load_main_window();
    // With fire_startup false the window is only loaded: no start-up timer fires and no shop check
    // runs.
    if (!fire_startup) return;
    rt::testing::fire(window.timer("时钟_初始化"));
    // Waiting here keeps the shop check from running on into the test's own assertions.
    lark::wait_startup_shop_check();
  }
  // Texts of every dialog recorded since the last rt::testing::reset, in the order shown.
  std::vector<std::string> boxes() const {
    std::vector<std::string> texts;
    for (const auto& d : rt::testing::shown_dialogs()) texts.push_back(d.text);
    return texts;
  }
  rt::Window window;
};

// With no stored shop, start-up shows no message box, opens the shop manager and leaves the main
// window enabled.
TEST_F(FrameTest, WithoutAShopTheShopManagerIsAskedForAndTheWindowEnabled) {
  open();
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(shop_manager_window().loaded());
  EXPECT_TRUE(window.enabled());
  shop_manager_window().destroy();
}

TEST_F(FrameTest, EveryCaptionOpensItsWindowOrSaysWhy) {
  open();
  // Dialogs from start-up are dropped, so only those caused by the clicks below are counted.
  rt::testing::reset();
  const rt::ToolBar bar = window.tool_bar("工具条_顶部");
  ASSERT_EQ(bar.captions().size(), 9u);

  rt::testing::click_tool_button(bar, "一键搬家");
  EXPECT_TRUE(boxes().empty());
  rt::testing::click_tool_button(bar, "店铺后台");
  EXPECT_EQ(rt::testing::opened_urls(), std::vector<std::string>{"https://mms.pinduoduo.com/Pdd.html"});
  std::string modal;
  // The next modal window runs this script, which records its form name.
  rt::testing::push_modal_script([&](rt::Window& w) { modal = w.form(); });
  rt::testing::click_tool_button(bar, "整店采集");
  EXPECT_EQ(modal, "whole_shop_window");
  rt::testing::click_tool_button(bar, "自动修图");
  EXPECT_TRUE(lark::auto_retouch_window().visible());
  lark::auto_retouch_window().destroy();

  // Of the five captions clicked below, only 发布商品 and 清理无流量 show a message. The other three open
  // the shop manager and the two goods windows checked afterwards.
  const std::vector<std::string> expected = {
      "还未选择商品，请选择",  // 发布商品 with nothing chosen
      "清理无流量商品功能，正在内测中，近期开放，敬请期待！",
  };
  for (const char* caption : {"发布商品", "管理商品", "配置店铺", "一键搞定", "清理无流量"})
    rt::testing::click_tool_button(bar, caption);
  EXPECT_EQ(boxes(), expected);
  for (const auto& d : rt::testing::shown_dialogs()) EXPECT_EQ(d.title, "提示");
  ASSERT_TRUE(shop_manager_window().loaded());  // 配置店铺
  shop_manager_window().destroy();
  // The goods windows open, each once.
  for (rt::Window goods_window : {goods_manager_window(), one_click_window()}) {
    EXPECT_TRUE(goods_window.loaded());
    goods_window.destroy();
  }
}

TEST_F(FrameTest, TheCollectWindowIsLoadedWhenTheToolbarFirstAsksForIt) {
  // collect_window is global, so one left by an earlier test is destroyed first; otherwise the
  // loaded check after open() would see it.
  if (rt::Window collect = collect_window(); collect.loaded()) collect.destroy();
  open();
  ASSERT_FALSE(collect_window().loaded());
  // Image work before then reports its progress to nobody.
  const std::shared_ptr<ImageProgressSink> sink = image_progress_sink();
  ASSERT_NE(sink, nullptr);
  EXPECT_NO_THROW(sink->set_progress_label("正在处理图片"));
  EXPECT_NO_THROW(sink->show_loading_panel());
  // The first toolbar request for the collect window is what loads it.
  rt::testing::click_tool_button(window.tool_bar("工具条_顶部"), "一键搬家");
  EXPECT_TRUE(collect_window().loaded());
}

// A shop id of digits opens the shop's page with the id as mall_id. An id carrying & and = opens
// nothing, and so does an empty one, so no id can add further query parameters.
TEST_F(FrameTest, TheShopLabelAndCornerPicturesOpenOnlyWebAddresses) {
  open();
  struct Case {
    const char* shop_id;
    std::vector<std::string> opened;
  } cases[] = {
      {"778899", {"https://mobile.yangkeduo.com/mall_page.html?mall_id=778899"}},
      {"77&x=1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    rt::testing::reset();
    CurrentShop shop;
    shop.shop_id = c.shop_id;
    set_current_shop(shop);
    WorkingShopId.set("");
    rt::testing::click(window.label("标签_店铺"));
    EXPECT_EQ(rt::testing::opened_urls(), c.opened) << c.shop_id;
  }
  set_current_shop({});

  rt::testing::reset();
  std::vector<std::string> fields(33, "0");
  fields[29] = "https://vendor.example.com/ad";
  fields[32] = "file:///etc/passwd";
  set_version_info(fields);
  rt::testing::click(window.picture_box("图片框_右上角1"));
  rt::testing::click(window.picture_box("图片框_右上角2"));
  EXPECT_EQ(rt::testing::opened_urls(), std::vector<std::string>{"https://vendor.example.com/ad"});
  // Emptied so that the version fields do not reach later tests.
  set_version_info({});
}

// 使用说明's links lead to the seller's guide where the programs are, in
// the build tree as in an installation, and to the folder of its pictures.
TEST_F(FrameTest, TheHelpPageLinksToTheSellersGuideAndItsPictures) {
  // Only the help page's link targets are read, so start-up is not run.
  open(false);
  const std::string guide = window.hyperlink("超级链接框1").url();
  const std::string folder = window.hyperlink("超级链接框2").url();
  ASSERT_TRUE(guide.starts_with("file://")) << guide;
  ASSERT_TRUE(folder.starts_with("file://")) << folder;
  EXPECT_TRUE(rt::read_file(guide.substr(7)).starts_with("# ")) << guide;
  // The guide sits directly in the linked folder, under the name 卖家指南.md.
  EXPECT_EQ(guide, rt::join_path(folder, "卖家指南.md"));
  EXPECT_TRUE(rt::file_exists(rt::join_path(folder.substr(7), "images/guide/main-window.png"))) << folder;
}

TEST_F(FrameTest, WithoutATrayMinimisingKeepsTheWindow) {
  // The tray setting is written before the window loads, so loading sees minimise-to-tray asked
  // for while no tray is available.
  EXPECT_TRUE(rt::ini_write(config_path(), "设置", "主界面_挂在右下角", "1"));
  ASSERT_FALSE(rt::TrayIcon::available());  // offscreen has no notification area
  open();
  EXPECT_FALSE(main_tray_icon().valid());
  // Without a valid tray icon, minimising does not hide the window, and the tray menu's 最小化 entry
  // leaves it visible as well.
  window.minimise();
  rt::wait_pumping(1000);
  EXPECT_TRUE(window.visible());
  rt::testing::choose_menu_item(window.popup_menu("托盘菜单"), "最小化");
  EXPECT_TRUE(window.visible());
}

TEST_F(FrameTest, ATipShowsUntilItsTimerClearsIt) {
  open();
  // Kind 2 shows 已创建 and arms the tip timer at 5000.
  show_tip(2);
  EXPECT_EQ(window.label("标签_小提示").text(), "已创建");
  EXPECT_EQ(window.timer("时钟_小提示").interval(), 5000);
  show_tip(9);  // unknown kinds leave the text
  EXPECT_EQ(window.label("标签_小提示").text(), "已创建");
  // One firing empties the label and stops the timer, so a tip is cleared only once.
  rt::testing::fire(window.timer("时钟_小提示"));
  EXPECT_EQ(window.label("标签_小提示").text(), "");
  EXPECT_FALSE(window.timer("时钟_小提示").active());
}

TEST_F(FrameTest, FiftyTicksStartOneSessionCheck) {
  open();
  int checks = 0;
  set_session_check_starter([&] { ++checks; });
  // SessionCheckedAt starts at "1000". After the fiftieth tick it reads 1000 + 50 * 60 = 4000,
  // which is 60 for each tick, and exactly one check has started.
  SessionCheckedAt.set("1000");
  // Forty-nine ticks start no check.
  for (int i = 0; i < 49; ++i) rt::testing::fire(window.timer("时钟_打开计时"));
  EXPECT_EQ(checks, 0);
  rt::testing::fire(window.timer("时钟_打开计时"));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(SessionCheckedAt.get(), std::to_string(1000 + 50 * 60));
  // The timer's interval of 60000 matches the 60 added to the stored time on each tick.
  EXPECT_EQ(window.timer("时钟_打开计时").interval(), 60000);
}

TEST_F(FrameTest, TheLongJobSwitchCoversItsNineUnits) {
  open();
  const char* units[] = {"按钮_新建商品",   "按钮_保存商品",      "按钮_保存并发布商品",
                         "组合框_商品分类", "按钮_搜索分类",      "按钮_搜索分类_下一个",
                         "按钮_更新分类",   "按钮_更新分类_正常", "工具条_顶部"};
  // Passing true leaves all nine units disabled, the toolbar included, and passing false enables
  // them again.
  set_main_buttons_enabled(true);
  for (const char* unit : units) EXPECT_FALSE(window.unit(unit).enabled()) << unit;
  set_main_buttons_enabled(false);
  for (const char* unit : units) EXPECT_TRUE(window.unit(unit).enabled()) << unit;
}

TEST_F(FrameTest, ClosingDuringAnImportAsksOnceAndKeepsTheWindow) {
  open();
  rt::testing::reset();
  // A running data job turns close into a Yes/No question. Answering Yes requests the stop and
  // sets exit-after-stop, yet the window stays loaded.
  DataJobRunning = 1;
  rt::testing::push_answer(rt::Answer::Yes);
  window.close();
  EXPECT_TRUE(window.loaded());
  EXPECT_EQ(DataJobStopRequested.load(), 1);
  EXPECT_EQ(ExitAfterStop.load(), 1);
  ASSERT_EQ(rt::testing::shown_dialogs().size(), 1u);
  EXPECT_EQ(rt::testing::shown_dialogs()[0].buttons, rt::Buttons::YesNo);

  // Answering No on a second close clears exit-after-stop again and does not end the process.
  rt::testing::push_answer(rt::Answer::No);
  window.close();
  EXPECT_TRUE(window.loaded());
  EXPECT_EQ(ExitAfterStop.load(), 0);
  EXPECT_EQ(rt::testing::self_terminations(), 0);

  // With no job running, close destroys the window and the process ends itself once, without
  // running the exit routine. The test waits for the end because it comes after close returns.
  DataJobRunning = 0;
  window.close();
  EXPECT_FALSE(window.loaded());
  EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::self_terminations() == 1; }));
  EXPECT_EQ(rt::testing::exit_routine_runs(), 0);
}

TEST_F(FrameTest, ExitFromTheTrayWaitsOnlyForARunningPublishWorker) {
  open();
  struct Publish {
    int stops = 0, destroyed = 0, busy_checks = 0;
  };
  for (const int busy_for : {0, 3}) {
    SCOPED_TRACE(busy_for);
    rt::testing::reset();
    Publish p;
    // The four hooks are a check that answers true, the stop, a busy check and the destroy. The
    // busy check answers true busy_for times: with 3, counts 0, 1 and 2 are below 3 and 3 is not,
    // so the exit pauses three times, each for 1000000, before destroying. With 0 it never pauses.
    set_publish_exit_hooks({[] { return true; }, [&] { ++p.stops; },
                            [&] { return p.busy_checks++ < busy_for; }, [&] { ++p.destroyed; }});
    rt::testing::RecordPauses pauses;
    rt::testing::choose_menu_item(window.popup_menu("托盘菜单"), "退出");
    // In both cases the worker is stopped and destroyed once, and the process ends itself once
    // without the exit routine.
    EXPECT_EQ(p.stops, 1);
    EXPECT_EQ(p.destroyed, 1);
    EXPECT_EQ(pauses.pauses(), std::vector<long long>(std::size_t(busy_for), 1000000));
    EXPECT_EQ(rt::testing::self_terminations(), 1);
    EXPECT_EQ(rt::testing::exit_routine_runs(), 0);
  }
}

}  // namespace

// Start-up with a stored shop whose session check ends by asking for a new
// authorisation: the wait ends with the check, the window is usable again to
// give it, and no category or template load starts.
class StartUpWithAShop : public sessiontest::SessionFixture {
 protected:
  // Destroys the window and pumps events before the session fixture's own teardown runs.
  void TearDown() override {
    if (main.loaded()) main.destroy();
    rt::wait_pumping(1000);
    SessionFixture::TearDown();
  }
  rt::Window main;
};

TEST_F(StartUpWithAShop, ARefusedSessionLeavesTheWindowEnabled) {
  give_shop(100, 300);  // nothing to refresh with, and no back-office session
  office.set_session_cookie("PASS_ID=other");
  main = load_main_window();
  // The relogin timer gets a handler that stops the timer and counts the firing, so the request
  // for a new authorisation shows as relogins reaching 1.
  main.timer(kReloginTimer, [this] {
    main.timer(kReloginTimer).stop();
    ++relogins;
  });
  rt::testing::fire(main.timer("时钟_初始化"));
  lark::wait_startup_shop_check();
  // The shop is not authorised, yet the window is enabled and shows the stored shop's name and id.
  // No categories are loaded and the category box stays empty.
  EXPECT_EQ(ShopAuthorisedFlag.load(), 0);
  EXPECT_TRUE(main.enabled());
  EXPECT_EQ(main.label("标签_店铺").text(), "测试店");
  EXPECT_EQ(WorkingShopId.get(), sessiontest::kShopId);
  EXPECT_EQ(CategoriesLoadedFlag.load(), 0);
  EXPECT_EQ(main.combo("组合框_商品分类").count(), 0);
  // The relogin comes asynchronously, so the test waits for it.
  EXPECT_TRUE(testsupport::pump_until([&] { return relogins == 1; }));
}

// Another reader keeps the shop store busy: start-up's read of it waits, and
// the window is usable meanwhile with only the units that need a shop held
// back; they come back with the shop once the read ends.
TEST_F(StartUpWithAShop, TheWindowIsUsableWhileTheShopStoreIsRead) {
  give_shop(100, 300);
  office.set_session_cookie("PASS_ID=other");
  std::atomic<bool> holding{false}, release{false};
  // This thread opens the shop store with its password and keeps it open until release is set.
  std::thread reader([&] {
    rt::RecordDb db;
    EXPECT_TRUE(db.open(shop_store_path(), shop_table_password()));
    holding = true;
    // Bounded, so that a start-up that waits for the store fails here instead of hanging.
    testsupport::pump_until([&] { return release.load(); });
  });
  // Start-up begins only once the store is held, so its read of the store has to wait.
  ASSERT_TRUE(testsupport::pump_until([&] { return holding.load(); }));
  main = load_main_window();
  main.timer(kReloginTimer, [this] { main.timer(kReloginTimer).stop(); });
  // The start-up timer is fired without waiting for the shop check, so the checks below see the
  // window while the read is still waiting.
  rt::testing::fire(main.timer("时钟_初始化"));
  EXPECT_TRUE(main.enabled());
  // The toolbar, which needs a shop, is held back, and the label does not yet show the shop.
  EXPECT_FALSE(main.unit("工具条_顶部").enabled());
  EXPECT_NE(main.label("标签_店铺").text(), "测试店");
  release = true;
  reader.join();
  // Once the reader lets go, the check finishes and brings back the toolbar and the shop's name
  // and id.
  lark::wait_startup_shop_check();
  EXPECT_TRUE(main.unit("工具条_顶部").enabled());
  EXPECT_EQ(main.label("标签_店铺").text(), "测试店");
  EXPECT_EQ(WorkingShopId.get(), sessiontest::kShopId);
}
