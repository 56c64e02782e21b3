// The pictures of the seller's guide (docs/卖家指南.md), taken from the real
// windows of both programs through a seller's day against the loopback
// fakes. `make screenshots` runs the day with LARKSPAN_SCREENSHOTS naming
// docs/images/guide and keeps what it draws there; in the suite the pictures
// go to the test's own folder, so a window of the day that no longer opens,
// or a picture the guide shows that the day no longer draws, fails here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <regex>
#include <set>

#include "collect/collect_window.h"
#include "collect/site_cookies.h"
#include "foundation/service_settings.h"
#include "images/auto_retouch_window.h"
#include "platform/platform_login_window.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_registration.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_manager_window.h"
#include "publish/goods_pages.h"
#include "publish/one_click_window.h"
#include "shopscan/companion_window.h"
#include "store/batch_edit_window.h"
#include "tests/fakes/fake_back_office.h"
#include "tests/fakes/fake_shop.h"
#include "tests/journeys/back_office_pages.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/journeys/shop_search_sites.h"

namespace journey {
namespace {

constexpr const char* kGuideSessionCookie = "PASS_ID=guide-session";
constexpr const char* kGuide = LARKSPAN_SOURCE_DIR "/docs/卖家指南.md";
constexpr const char* kPictureFolder = LARKSPAN_SOURCE_DIR "/docs/images/guide";

// Every picture the day draws, and the one of signing in, which the day
// leaves apart because it starts the browser engine: the guide shows these
// and no other.
const std::set<std::string> kDayPictures = {
    "shop-manager.png",   "open-platform-settings.png",
    "collect-window.png", "main-window.png",
    "editor-sku.png",     "batch-edit.png",
    "auto-retouch.png",   "settings-page.png",
    "publish-window.png", "goods-manager.png",
    "one-click.png",      "whole-shop-chooser.png",
    "tallyfold.png",      "tallyfold-items.png",
};
const std::set<std::string> kSigningInPictures = {"authorisation.png"};
const std::set<std::string> kPictures = [] {
  std::set<std::string> all = kDayPictures;
  all.insert(kSigningInPictures.begin(), kSigningInPictures.end());
  return all;
}();

// The pictures the guide shows: its image links into images/guide/.
std::set<std::string> pictures_the_guide_shows() {
  const std::string page = rt::read_file(kGuide);  // UTF-8, as written
  static const std::regex link(R"(!\[[^\]]*\]\(images/guide/([^)\s]+)\))");
  std::set<std::string> shown;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
    shown.insert((*it)[1]);
  return shown;
}

TEST(SellerGuide, ShowsExactlyThePicturesTheDayDrawsAndTheyAreKept) {
  ASSERT_TRUE(rt::file_exists(kGuide));
  EXPECT_EQ(pictures_the_guide_shows(), kPictures);
  for (const std::string& picture : kPictures)
    EXPECT_TRUE(rt::file_exists(std::string(kPictureFolder) + "/" + picture))
        << picture << " is drawn by the day but not kept beside the guide (make screenshots)";
}

// Where the pictures go, and how one is drawn.
class GuidePictures : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    const char* wanted = ::getenv("LARKSPAN_SCREENSHOTS");
    folder = wanted && *wanted ? wanted : testsupport::home_path("pictures");
    ASSERT_TRUE(rt::ensure_dir(folder));
  }

  // Draws the top-level window that holds the unit named `unit` (UTF-8) as
  // the screen would show it, into `picture` of the folder.
  void shoot(const char* unit, const std::string& picture) {
    ASSERT_TRUE(kPictures.contains(picture)) << picture;
    rt::process_events();
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::allWidgets())
      if (w->isVisible() && w->objectName() == QString::fromUtf8(unit)) window = w->window();
    ASSERT_NE(window, nullptr) << "no window shows " << unit;
    const QString path = QString::fromStdString(folder + "/" + picture);
    // PNG at its strongest compression: the pictures are kept in the repository.
    ASSERT_TRUE(window->grab().save(path, "PNG", 0)) << picture;
    drawn.insert(picture);
  }

  std::string folder;
  std::set<std::string> drawn;
};

class SellerGuidePictures : public GuidePictures {
 protected:
  void SetUp() override {
    GuidePictures::SetUp();
    office.set_session_cookie(kGuideSessionCookie);
  }
  void TearDown() override {
    if (companion) companion->window.destroy();
    for (rt::Window w : {lark::goods_manager_window(), lark::batch_edit_window(), lark::shop_manager_window(),
                         lark::auto_retouch_window(), lark::one_click_window()})
      if (w.loaded()) w.destroy();
    rt::wait_pumping(1000);
    lark::BackOfficeUserId.set("");
    GuidePictures::TearDown();
  }

  // Tallyfold as a seller leaves it after a day's runs against the loopback
  // search pages: 店铺采集 of one keyword, then 宝贝采集 of the first shop
  // found, so every row says what the real runs write.
  void run_tallyfold() {
    const ShopSearchSites sites("夏日小铺");
    const rt::testing::RecordPauses no_waits;
    companion = lark::open_companion_window({"Larkspan"});
    const rt::Window w = companion->window;
    w.edit_box("编辑框关键词").set_text("连衣裙\r\n");
    w.edit_box("编辑框采集页数").set_text("1");
    rt::testing::click(w.button("按钮开始"));
    rt::ListView shops = w.list_view("超级列表框_店铺列表");
    ASSERT_TRUE(testsupport::pump_until(
        [&] { return w.button("按钮开始").text() == "开始" && w.button("按钮开始").enabled(); },
        20s * testsupport::kCheckerSlowdown));
    ASSERT_EQ(shops.row_count(), 2);
    ASSERT_EQ(shops.cell(0, 1), "夏日小铺");

    shops.set_selected(0, true);
    companion->popup_actions["店铺采集"]["把旺旺名导入宝贝采集中"]();
    rt::testing::click(w.button("按钮_开始"));
    ASSERT_TRUE(testsupport::pump_until([&] { return w.button("按钮_开始").enabled(); },
                                        20s * testsupport::kCheckerSlowdown));
    const std::string state = w.list_view("超级列表框2").cell(0, 2);
    EXPECT_EQ(state, "2个商品");
    // The guide tells the row beside its picture in the words the run wrote.
    EXPECT_NE(rt::read_file(kGuide).find(rt::gb_to_utf8("卖家那一行写“" + state + "”")), std::string::npos);
    EXPECT_EQ(w.list_view("超级列表框_宝贝列表").row_count(), 2);
  }

  testsupport::FakeBackOffice office;
  testsupport::FakeShop shop{platform, office};
  std::shared_ptr<lark::CompanionWindow> companion;
};

TEST_F(SellerGuidePictures, TheDayDrawsEveryWindowTheGuideShows) {
  SourceSites sites(picture_bytes());

  // 配置店铺 with the shop authorised, and its 开放平台设置.
  authorise_shop();
  lark::update_current_shop([](lark::CurrentShop& current) {
    current.cookie = kGuideSessionCookie;
    return true;
  });
  lark::BackOfficeUserId.set("9001");
  // An authorisation ends by asking the main window to read the shop again,
  // which names it at the top; the pictures show the day with its shop.
  main.timer(lark::kCategoryTimer).set_interval(1);
  ASSERT_TRUE(testsupport::pump_until([this] { return main.label(lark::kShopLabel).text() == "测试店"; }));
  // Start-up opened it while there was no shop: opened again, it lists the shop.
  if (rt::Window manager = lark::shop_manager_window(); manager.loaded()) manager.destroy();
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "配置店铺");
  ASSERT_TRUE(testsupport::pump_until([] {
    const rt::Window manager = lark::shop_manager_window();
    return manager.loaded() && manager.list_view(lark::kShopListUnit).row_count() > 0;
  }));
  shoot(u8"按钮_开放平台设置", "shop-manager.png");
  rt::testing::push_modal_script([this](rt::Window& dialog) {
    rt::testing::type_text(dialog.edit_box("编辑框_应用ID"), platform.client_id());
    rt::testing::type_text(dialog.edit_box("编辑框_应用密钥"), platform.secret());
    rt::testing::type_text(dialog.edit_box("编辑框_授权回调地址"), "https://example.com/callback");
    shoot(u8"编辑框_应用密钥", "open-platform-settings.png");
    rt::testing::click(dialog.button("按钮_取消"));
  });
  rt::testing::click(lark::shop_manager_window().button("按钮_开放平台设置"));
  lark::shop_manager_window().destroy();

  // 一键搬家 of the day's three items, which publishes them on its own:
  // the publish window with each row's result, then the collect window.
  choose_category_and_template();
  rt::testing::reset();
  rt::Window publishing = move_three_items();
  ASSERT_EQ(goods_requests().size(), 3u);
  shoot(u8"按钮_开始发布", "publish-window.png");
  publishing.hide();
  ASSERT_EQ(list.row_count(), 3);
  lark::show_collect_window();  // the move put it aside for the publish window
  shoot(u8"按钮_采集商品", "collect-window.png");
  lark::collect_window().hide();

  // The editor on the first product, and 批量设置 on its SKU page.
  pick(0);
  shoot(u8"超级列表框_商品列表", "main-window.png");
  const rt::TabControl tabs = main.tab_control("高级选择夹1");
  for (int tab = 0; tab < tabs.count(); ++tab)
    if (tabs.tab_text(tab) == "SKU编辑") rt::testing::choose_tab(tabs, tab);
  rt::testing::click(main.radio("单选框_SKUMAP_设置_团购价"));
  rt::testing::click(main.radio("单选框_SKUMAP_设置方式_加上"));
  rt::testing::type_text(main.edit_box("编辑框_SKUMAP_设置_数值"), "5");
  shoot(u8"按钮_SKUMAP_设置_批量设置", "editor-sku.png");
  rt::testing::type_text(main.edit_box("编辑框_SKUMAP_设置_数值"), "");

  // The 设置 page, with the day's settings ticked.
  for (int tab = 0; tab < tabs.count(); ++tab)
    if (tabs.tab_text(tab) == "设置") rt::testing::choose_tab(tabs, tab);
  shoot(u8"分组框_设置_采集", "settings-page.png");
  rt::testing::choose_tab(tabs, 0);

  // 批量编辑 of every group price, as filled before 批量编辑 is clicked.
  list.select_all(true);
  menu("批量编辑/团购价格");
  rt::Window batch = lark::batch_edit_window();
  ASSERT_TRUE(batch.loaded());
  rt::testing::click(batch.radio("单选框_新的公式"));
  rt::testing::choose(batch.combo("组合框_加减"), 0);
  rt::testing::type_text(batch.edit_box("编辑框_加数值"), "3");
  shoot(u8"按钮_批量编辑", "batch-edit.png");
  batch.destroy();

  // 自动修图 with three of the seller's own pictures imported.
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "自动修图");
  rt::Window retouch = lark::auto_retouch_window();
  ASSERT_TRUE(retouch.loaded());
  std::vector<std::string> own;
  for (const char* name : {"own-1.jpg", "own-2.jpg", "own-3.jpg"}) {
    own.push_back(testsupport::home_path(name));
    ASSERT_TRUE(rt::write_file(own.back(), picture_bytes()));
  }
  rt::testing::push_files(own);
  rt::testing::click(retouch.button("按钮_导入本地图片"));
  ASSERT_TRUE(testsupport::pump_until([&retouch] {
    return retouch.edit_box("编辑框_图片分组提示").text().find("图片数量：") != std::string::npos;
  }));
  // The import hands over through a timer, which may fire on its own meanwhile.
  if (rt::Timer timer = retouch.timer("时钟_自动导入图片"); timer.active()) rt::testing::fire(timer);
  ASSERT_TRUE(testsupport::pump_until([&retouch] { return retouch.panel("画板1", 3).has_image(); }));
  // Made into main pictures, the three ticked.
  rt::testing::click(retouch.radio("单选框_主图"));
  for (int i = 1; i <= 3; ++i) rt::testing::click(retouch.check_box("选择框1", i));
  shoot(u8"按钮_批量处理图片", "auto-retouch.png");
  retouch.destroy();

  // 管理商品 with the shop's goods loaded: the three just published.
  for (int row = 0; row < 3; ++row) {
    const TextArray f = record(key(row));
    ASSERT_FALSE(f[lark::kGoodsIdField - 1].empty());
    shop.add_goods({.id = std::stoll(f[lark::kGoodsIdField - 1]), .name = lark::gbk_to_utf8(f[3])});
  }
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "管理商品");
  rt::Window manager = lark::goods_manager_window();
  ASSERT_TRUE(manager.loaded());
  manager.radio("单选框_出售中的").set_checked(true);
  rt::testing::click(manager.button("按钮_管理商品_加载商品"));
  ASSERT_TRUE(testsupport::pump_until(
      [&manager] {
        return lark::GoodsLoadingFlag == 0 && lark::ImageLoadingFlag == 0 &&
               manager.button("按钮_管理商品_加载商品").enabled();
      },
      30s * testsupport::kCheckerSlowdown));
  ASSERT_EQ(lark::managed_goods_count(), 3);
  shoot(u8"按钮_管理商品_加载商品", "goods-manager.png");
  manager.destroy();

  // 一键搞定 taking every goods item on sale off sale, a log line each.
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "一键搞定");
  rt::Window one_click = lark::one_click_window();
  ASSERT_TRUE(one_click.loaded());
  rt::testing::click(one_click.button("按钮_一键下架所有已上架的商品"));
  ASSERT_TRUE(testsupport::pump_until(
      [&one_click] { return one_click.button("按钮_一键上架所有已下架的商品").enabled(); },
      30s * testsupport::kCheckerSlowdown));
  EXPECT_NE(one_click.edit_box("编辑框_显示").text().find("【成功】"), std::string::npos)
      << one_click.edit_box("编辑框_显示").text();
  shoot(u8"按钮_一键搞定_停止", "one-click.png");
  one_click.destroy();

  // 整店采集 first asks which site's shops to collect.
  rt::testing::push_modal_script(
      [this](rt::Window&) { shoot(u8"按钮_打开整店采集界面", "whole-shop-chooser.png"); });
  rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "整店采集");

  // Tallyfold, the companion, after its two runs: each tab.
  ASSERT_NO_FATAL_FAILURE(run_tallyfold());
  shoot(u8"超级列表框_店铺列表", "tallyfold.png");
  const rt::TabControl tally_tabs = companion->window.tab_control("高级选择夹1");
  for (int tab = 0; tab < tally_tabs.count(); ++tab)
    if (tally_tabs.tab_text(tab) == "宝贝采集") rt::testing::choose_tab(tally_tabs, tab);
  shoot(u8"超级列表框_宝贝列表", "tallyfold-items.png");

  EXPECT_EQ(drawn, kDayPictures);
}

// 添加店铺 in the shop manager opens the embedded browser at the back
// office's login, on the loopback pages the first day signs in through.
class SellerGuidePicturesSigningIn : public GuidePictures {
 protected:
  void TearDown() override {
    if (auto w = lark::shop_manager_window(); w.loaded()) w.destroy();
    if (auto w = lark::platform_login_window(); w.loaded()) w.hide();
    // The engine may still hand over the cookies of a page it finished late.
    lark::set_browser_cookie_sink([](const std::vector<lark::BrowserCookie>&) {});
    lark::site_cookie_store().clear();
    lark::PlatformLoginMode = 0;
    GuidePictures::TearDown();
  }
};

TEST_F(SellerGuidePicturesSigningIn, TheShopManagerOpensTheAuthorisationPage) {
  BackOfficePages& pages = back_office_pages();
  pages.new_run();
  EXPECT_TRUE(lark::set_service_setting(lark::kClientIdKey, platform.client_id()));
  EXPECT_TRUE(lark::set_service_setting(lark::kClientSecretKey, platform.secret()));
  EXPECT_TRUE(lark::set_service_setting(lark::kOAuthCallbackKey, "https://example.com/callback"));

  // Start-up without a shop opened the shop manager.
  const rt::Window manager = lark::shop_manager_window();
  ASSERT_TRUE(manager.loaded());
  rt::testing::click(manager.button("按钮_添加店铺"));
  ASSERT_TRUE(lark::platform_login_window().loaded());
  // This run's login page: the browser may still show an earlier run's.
  ASSERT_TRUE(testsupport::pump_until(
      [&pages] {
        return evaluate_in_login_page("document.body ? document.body.dataset.run : ''") == pages.run();
      },
      30s * testsupport::kCheckerSlowdown));
  rt::wait_pumping(500000);  // the page painted
  shoot(u8"按钮_平台登录_已登录", "authorisation.png");
  EXPECT_EQ(drawn, kSigningInPictures);
}

}  // namespace
}  // namespace journey
