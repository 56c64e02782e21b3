// The collect window in a real main window: URLs, lists and a Pinduoduo shop
// become products through intake, against loopback source sites.
#include "collect/collect_window.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "collect/mall_goods_lister.h"
#include "foundation/numbers.h"
#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "publish/goods_manager_window.h"
#include "publish/publish_settings.h"
#include "publish/publish_window.h"
#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "runtime/http_testing.h"
#include "runtime/ini.h"
#include "runtime/process.h"
#include "runtime/program_log.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/app_flags.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor.h"
#include "store/store_jobs.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/support/hang_guard.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/lock_holder.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"
#include "tests/support/refusing_port.h"
#include "tests/support/test_home.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

const std::string kItem = "https://item.taobao.com/item.htm?id=600100";

class CollectWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    const std::string config = lark::config_path();
    EXPECT_TRUE(rt::ini_write(config, "设置", "发布设置_价格限加", "1"));
    EXPECT_TRUE(rt::ini_write(config, "设置", "图片_网络图全部保存到本地", "1"));
    lark::set_store_message_box([this](std::string_view text) { store_messages.emplace_back(text); });
    main = lark::load_main_window();
    rt::testing::fire(main.timer("时钟_初始化"));
    lark::wait_startup_shop_check();
    rt::testing::reset();  // without a shop, start-up asked for the shop manager
    hooks.main_window = [] { return lark::main_window(); };
    hooks.load_settings = [] { lark::load_settings(false); };
    hooks.open_publish_window = [this] { ++publish_opened; };
    hooks.open_shop_manager = [this] { ++shop_manager_opened; };
    lark::set_collect_window_hooks(hooks);
    list = main.list_view(lark::kMainListUnit);
    rt::Combo categories = main.combo("组合框_商品分类");
    categories.add_item("女装|连衣裙|100|1");
    categories.set_current(0);
    main.combo("组合框_运费模板").add_item("全国包邮|11|1");
    main.combo("组合框_运费模板").set_current(0);
    lark::ShopAuthorisedFlag = 1;
    lark::PublishAfterMoveFlag = 0;
    window = lark::load_collect_window();
    ASSERT_TRUE(window.loaded());
    for (std::string_view box : {"编辑框_商品网址_单个", "编辑框_商品网址_多个", "编辑框_店铺ID",
                                 "编辑框_全店_页数z", "编辑框_全店_页数y", "编辑框_采集日志"})
      window.edit_box(box).set_text("");
  }
  void TearDown() override {
    lark::wait_collect_run();
    lark::wait_store_jobs(10000);
    rt::testing::set_executable_folder("");
    lark::ShopAuthorisedFlag = 0;
    if (main.loaded()) main.destroy();
    rt::wait_pumping(1000);
    lark::set_store_message_box({});
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  // Runs the tab's source with a start button and waits for the run to end.
  void run(int tab, std::string_view button = "按钮_采集商品") {
    rt::testing::choose_tab(window.tab_control("选择夹1"), tab);
    rt::testing::click(window.button(button));
    lark::wait_collect_run();
    rt::process_events();
  }
  std::vector<std::string> dialog_texts() const {
    std::vector<std::string> texts;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") texts.push_back(d.text);
    return texts;
  }
  std::string log() const { return window.edit_box("编辑框_采集日志").text(); }
  // The one item of the list tab, with an empty log, by a start button.
  void run_item(std::string_view button) {
    window.edit_box("编辑框_采集日志").set_text("");
    window.edit_box("编辑框_商品网址_多个").set_text(kItem);
    run(1, button);
  }

  lark::CollectWindowHooks hooks;
  rt::Window main;
  rt::Window window;
  rt::ListView list;
  std::vector<std::string> store_messages;
  int publish_opened = 0;
  int shop_manager_opened = 0;
};

TEST(CollectForms, UnitsOfBothWindows) {
  EXPECT_EQ(rt::check_form_units("collect_window", lark::collect_window_units()), std::vector<std::string>{});
  EXPECT_EQ(rt::check_form_units("whole_shop_window", lark::whole_shop_window_units()),
            std::vector<std::string>{});
}

TEST_F(CollectWindow, OneTaobaoUrlGivesOneProduct) {
  testsupport::FixtureItemSites site;
  window.edit_box("编辑框_商品网址_单个").set_text(" " + kItem + " ");
  run(0);
  ASSERT_EQ(list.row_count(), 1);
  EXPECT_EQ(list.cell(0, lark::kColumnTitle), "夏季新款连衣裙");
  EXPECT_EQ(lark::collect_progress_text(), "正在加载第1/1个商品");
  EXPECT_EQ(window.label("标签_商品加载进度").text(), "采集结束：商品 1 个，已采集 1，失败 0");
  EXPECT_FALSE(window.panel("画板_商品加载").visible());
  EXPECT_TRUE(window.button("按钮_采集商品").enabled());
  EXPECT_EQ(lark::CollectingFlag.load(), 0);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

// The single-link tab keeps the spaces inside a price part, as the list tab
// does: "12 5" is refused, never published as 125.00.
TEST_F(CollectWindow, SingleLinkPricePartIsReadAsTheListTabReadsIt) {
  testsupport::FixtureItemSites site;
  window.edit_box("编辑框_商品网址_单个").set_text(kItem + "===12 5");
  run(0);
  EXPECT_EQ(list.row_count(), 0);
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("“12 5”无法识别为价格"), std::string::npos) << shown[0].text;

  rt::testing::reset();
  window.edit_box("编辑框_商品网址_单个").set_text(kItem + "===1 2.50 ");
  run(0);
  EXPECT_EQ(list.row_count(), 0);
  window.edit_box("编辑框_商品网址_单个").set_text(" " + kItem + "=== 12.50 ");
  run(0);
  ASSERT_EQ(list.row_count(), 1);
  EXPECT_EQ(list.cell(0, lark::kColumnGroupPrice), "12.50");
}

// A collect takes 预售时间 from the main window as its save does: as typed,
// or refused naming the box before anything is stored.
TEST_F(CollectWindow, PresaleDaysAreReadAsTheEditorReadsThem) {
  testsupport::FixtureItemSites site;
  rt::testing::click(main.radio("单选框_商品预售_是"));
  window.edit_box("编辑框_商品网址_单个").set_text(kItem);
  rt::testing::type_text(main.edit_box("编辑框_预售时间"), "1,0");
  run(0);
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"预售时间“1,0”无法识别为天数，请填写整数天数"});

  rt::testing::reset();
  rt::testing::type_text(main.edit_box("编辑框_预售时间"), "１０");
  run(0);
  ASSERT_EQ(list.row_count(), 1);
  EXPECT_TRUE(dialog_texts().empty());
  std::string key = list.cell(0, lark::kColumnProductKey), shipment;
  ASSERT_EQ(lark::local_store().product_record(4, nullptr, &key, {}, 44, &shipment).result,
            lark::ProductResult::Done);
  EXPECT_NEAR(static_cast<double>(lark::text_to_integer(shipment)),
              static_cast<double>(lark::text_to_integer(lark::unix_time_text(true)) + 10 * 86400), 10);
}

TEST_F(CollectWindow, ListLinesCarryTheirOwnOverrides) {
  testsupport::FixtureItemSites site;
  window.edit_box("编辑框_商品网址_多个")
      .set_text(kItem + "===9.9===标题 A===H1===描述===50\r\n" + kItem + "\r\n\r\n" + kItem + "======标题B");
  run(1);
  ASSERT_EQ(list.row_count(), 3);
  EXPECT_EQ(list.cell(0, lark::kColumnTitle), "标题A");  // spaces of the box go everywhere
  EXPECT_EQ(list.cell(0, lark::kColumnItemCode), "H1");
  EXPECT_EQ(list.cell(0, lark::kColumnDescription), "描述");
  EXPECT_EQ(list.cell(0, lark::kColumnTotalStock), "200");  // 50 for each of the four SKUs
  // A plain line after a line with extra parts goes without them.
  EXPECT_EQ(list.cell(1, lark::kColumnTitle), "夏季新款连衣裙");
  EXPECT_EQ(list.cell(1, lark::kColumnItemCode), "A-1");
  EXPECT_EQ(list.cell(2, lark::kColumnTitle), "标题B");
  EXPECT_EQ(list.cell(2, lark::kColumnItemCode), "A-1");
  EXPECT_EQ(lark::collect_progress_text(), "正在加载第4/4个商品");
  EXPECT_EQ(log(), "");
}

TEST_F(CollectWindow, OneClickMoveGivesTheEditorsValuesToEveryPlainLine) {
  testsupport::FixtureItemSites site;
  for (const auto& [box, text] : {std::pair{"编辑框_商品标题", "编辑器标题"},
                                  {"编辑框_商品货号", "E1"},
                                  {"编辑框_商品描述", "编辑器描述"},
                                  {"编辑框_商品库存", "30"}})
    main.edit_box(box).set_text(text);
  window.edit_box("编辑框_商品网址_多个")
      .set_text(kItem + "\r\n" + kItem + "===9.9===标题A===H1===描述===50\r\n" + kItem);
  rt::testing::push_answer(rt::Answer::Yes);
  run(1, "按钮_一键搬家");
  EXPECT_EQ(dialog_texts(),
            std::vector<std::string>{
                "一键搬家将把您在编辑框中填写的以下内容用于每个搬家的商品：\n标题：编辑器标题\n"
                "货号：E1\n描述：编辑器描述\n库存：30\n"
                "是：使用这些内容搬家；否：不使用这些内容搬家；取消：不搬家"});
  ASSERT_EQ(list.row_count(), 3);
  const struct {
    const char* title;
    const char* code;
    const char* description;
    const char* stock;  // for each of the four SKUs
  } expected[] = {{"编辑器标题", "E1", "编辑器描述", "120"},
                  {"标题A", "H1", "描述", "200"},
                  {"编辑器标题", "E1", "编辑器描述", "120"}};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(list.cell(row, lark::kColumnTitle), expected[row].title);
    EXPECT_EQ(list.cell(row, lark::kColumnItemCode), expected[row].code);
    EXPECT_EQ(list.cell(row, lark::kColumnDescription), expected[row].description);
    EXPECT_EQ(list.cell(row, lark::kColumnTotalStock), expected[row].stock);
  }
  EXPECT_EQ(main.edit_box("编辑框_商品标题").text(), "");  // read once, then emptied
}

// A product on show because its row was picked lends the move nothing: its
// own title, item code and price are not what the seller typed for the move.
TEST_F(CollectWindow, OneClickMoveAfterMerelyLookingAtAProductTakesTheSourcesValues) {
  testsupport::FixtureItemSites site;
  window.edit_box("编辑框_商品网址_多个").set_text(kItem + "===88===以前的商品===OLD-1===旧描述");
  run(1);
  ASSERT_EQ(list.row_count(), 1);
  rt::testing::click_row(list, 0);
  ASSERT_TRUE(testsupport::pump_until([] { return !lark::product_editor_loading(); }));
  ASSERT_EQ(main.edit_box("编辑框_商品货号").text(), "OLD-1");
  window.edit_box("编辑框_商品网址_多个").set_text(kItem);
  run(1, "按钮_一键搬家");
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{});
  ASSERT_EQ(list.row_count(), 1);
  EXPECT_EQ(list.cell(0, lark::kColumnTitle), "夏季新款连衣裙");
  EXPECT_EQ(list.cell(0, lark::kColumnItemCode), "A-1");
  EXPECT_NE(list.cell(0, lark::kColumnGroupPrice), "88.00");
}

// Typed for the move over a product on show: the question lists what will be
// applied, says it is not saved into that product, and each answer does what
// it says.
TEST_F(CollectWindow, EachAnswerOfTheMoveQuestionDoesWhatItSays) {
  testsupport::FixtureItemSites site;
  const std::string question =
      "一键搬家将把您在编辑框中填写的以下内容用于每个搬家的商品：\n价格：1200.00\n货号：E9\n"
      "（以上内容不会保存到正在编辑的商品）\n"
      "是：使用这些内容搬家；否：不使用这些内容搬家；取消：不搬家";
  const struct {
    rt::Answer answer;
    bool moved;
    const char* code;
    const char* price;
  } cases[] = {{rt::Answer::Cancel, false, "", ""},
               {rt::Answer::No, true, "A-1", ""},
               {rt::Answer::Yes, true, "E9", "1200.00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    rt::testing::reset();
    window.edit_box("编辑框_商品网址_多个").set_text(kItem);
    run(1);
    ASSERT_GE(list.row_count(), 1);
    const std::string shown = list.cell(0, lark::kColumnProductKey);
    rt::testing::click_row(list, 0);
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::product_editor_loading(); }));
    rt::testing::click(main.button("按钮_清空商品信息"));
    rt::testing::type_text(main.edit_box("编辑框_商品价格"), "1,200");
    rt::testing::type_text(main.edit_box("编辑框_商品货号"), "E9");
    rt::testing::reset();
    rt::testing::push_answer(c.answer);
    run(1, "按钮_一键搬家");
    EXPECT_EQ(dialog_texts(), std::vector<std::string>{question});
    if (!c.moved) {
      EXPECT_EQ(list.cell(0, lark::kColumnProductKey), shown) << "取消 starts nothing";
      EXPECT_EQ(main.edit_box("编辑框_商品货号").text(), "E9");
      continue;
    }
    ASSERT_EQ(list.row_count(), 1);
    EXPECT_NE(list.cell(0, lark::kColumnProductKey), shown);
    EXPECT_EQ(list.cell(0, lark::kColumnItemCode), c.code);
    if (*c.price) {
      EXPECT_EQ(list.cell(0, lark::kColumnGroupPrice), c.price);
    } else {
      EXPECT_NE(list.cell(0, lark::kColumnGroupPrice), "1200.00");
    }
    // The shown product was not saved over: the move asked about the move only.
    std::string key = shown, code;
    ASSERT_EQ(lark::local_store().product_record(4, nullptr, &key, {}, 6, &code).result,
              lark::ProductResult::Done);
    EXPECT_EQ(code, "A-1");
    EXPECT_EQ(lark::editor_state().EditorProductKey, "");
  }
}

// Every place a move takes a price or a stock from reads it as the editor's
// boxes do: "1,200" is 1200, "１００" is 100; what cannot be read moves
// nothing and says so, never a 1.00 or a dropped value.
TEST_F(CollectWindow, MovePricesAndStocksAreReadAsTheEditorReadsThem) {
  testsupport::FixtureItemSites site;
  const struct {
    const char* price;
    const char* stock;
    const char* group_price;  // "" when refused
    const char* total_stock;  // four SKUs
    const char* refusal;      // the part named
  } cases[] = {
      {"1,200", "1,000", "1200.00", "4000", ""},
      {"￥12", "１００", "12.00", "400", ""},
      {"１２", "100件", "12.00", "400", ""},
      {" 12 ", "", "12.00", "", ""},
      {"abc5", "", "", "", "价格“abc5”无法识别为价格"},
      {"1e2", "", "", "", "价格“1e2”无法识别为价格"},
      {"0.004", "", "", "", "价格“0.004”无法识别为价格"},
      {"12", "1.5", "", "", "库存“1.5”无法识别为库存"},
      {"12", "1234567890", "", "", "库存“1234567890”无法识别为库存"},
  };
  for (const bool url_line : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(url_line ? "url line " : "editor ") + c.price + " / " + c.stock);
      rt::testing::reset();
      list.clear();
      lark::release_product_editor();
      if (url_line) {
        window.edit_box("编辑框_商品网址_多个").set_text(kItem + "===" + c.price + "============" + c.stock);
      } else {
        window.edit_box("编辑框_商品网址_多个").set_text(kItem);
        rt::testing::type_text(main.edit_box("编辑框_商品价格"), c.price);
        if (*c.stock) rt::testing::type_text(main.edit_box("编辑框_商品库存"), c.stock);
        rt::testing::push_answer(rt::Answer::Yes);
      }
      run(1, "按钮_一键搬家");
      if (!*c.group_price) {
        EXPECT_EQ(list.row_count(), 0);
        // A list run tells its items in the log, and that nothing moved in a
        // box; the editor's values are refused in a box before anything runs.
        const std::vector<std::string> shown = dialog_texts();
        const std::string told = url_line ? log() : shown.empty() ? std::string() : shown[0];
        EXPECT_EQ(shown.size(), 1u);
        if (url_line && !shown.empty()) {
          EXPECT_EQ(shown[0], "一键搬家没有存入商品，未发布");
        }
        EXPECT_NE(told.find(c.refusal), std::string::npos) << told;
        EXPECT_NE(told.find(url_line ? "网址行" : "编辑框"), std::string::npos) << told;
        window.edit_box("编辑框_采集日志").set_text("");
        continue;
      }
      ASSERT_EQ(list.row_count(), 1);
      EXPECT_EQ(list.cell(0, lark::kColumnGroupPrice), c.group_price);
      if (*c.total_stock) {
        EXPECT_EQ(list.cell(0, lark::kColumnTotalStock), c.total_stock);
      }
    }
  }
}

TEST_F(CollectWindow, ShopTabRefusesAnEmptyIdAndAReversedPageRange) {
  const struct {
    const char* shop_id;
    const char* first;
    const char* last;
    const char* message;
  } cases[] = {
      {"", "1", "2", "店铺ID不能为空，请填写"},
      {" 　", "", "", "店铺ID不能为空，请填写"},  // spaces alone are no id
      {"99", "3", "", "页数有错误，前面页数必须小于或等于后面页数，请修改"},
      {"99", "5", "4", "页数有错误，前面页数必须小于或等于后面页数，请修改"},
      // Pages as sellers type them: "１０" is 10, so 5 to １０ is no error, but
      // nothing read from a typo.
      {"", "1,0", "", "起始页数“1,0”无法识别为页码，请填写大于等于0的整数"},
      {"99", "1", "1e2", "结束页数“1e2”无法识别为页码，请填写大于等于0的整数"},
      {"99", "-5", "", "起始页数“-5”无法识别为页码，请填写大于等于0的整数"},
      {"99", "１２", "１０", "页数有错误，前面页数必须小于或等于后面页数，请修改"},
  };
  lark::PublishAfterMoveFlag = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shop_id) + "|" + c.first + "|" + c.last);
    rt::testing::reset();
    window.edit_box("编辑框_店铺ID").set_text(c.shop_id);
    window.edit_box("编辑框_全店_页数z").set_text(c.first);
    window.edit_box("编辑框_全店_页数y").set_text(c.last);
    run(2, "按钮_一键搬家");
    const auto shown = rt::testing::shown_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.message);
    EXPECT_EQ(shown[0].title, "提示");
    EXPECT_EQ(shown[0].icon, rt::Icon::Warning);
    EXPECT_EQ(shown[0].owner, "collect_window");
    EXPECT_EQ(lark::CollectingFlag.load(), 0);
    EXPECT_EQ(lark::PublishAfterMoveFlag.load(), 1);
    EXPECT_TRUE(window.button("按钮_一键搬家").enabled());
    EXPECT_FALSE(window.panel("画板_商品加载").visible());
  }
  rt::wait_pumping(20000);
  EXPECT_EQ(publish_opened, 0);
}

TEST_F(CollectWindow, EmptyCategoryListStopsTheRunBeforeItStarts) {
  testsupport::FixtureItemSites site;
  main.combo("组合框_商品分类").clear();
  window.edit_box("编辑框_商品网址_单个").set_text(kItem);
  run(0);
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "商品分类为空，请更新商品分类");
  EXPECT_EQ(shown[0].icon, rt::Icon::Warning);
  EXPECT_EQ(shown[0].owner, "main_window");
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_TRUE(site.https.requests().empty());
  EXPECT_EQ(lark::CollectingFlag.load(), 0);
  EXPECT_TRUE(window.button("按钮_采集商品").enabled());

  // Downloading images asks for no category.
  rt::testing::reset();
  run(0, "按钮_下载图片");
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  EXPECT_FALSE(site.https.requests().empty());
}

TEST_F(CollectWindow, WindowOptionsFollowTheirSettingsKeys) {
  std::vector<int> alphas;
  hooks.set_window_alpha = [&alphas](const rt::Window&, int alpha) { alphas.push_back(alpha); };
  lark::set_collect_window_hooks(hooks);
  const std::string config = lark::config_path();
  const auto reload = [&](const char* on_top, const char* transparent) {
    EXPECT_TRUE(rt::ini_write(config, "设置", "采集窗口_在最前面", on_top));
    EXPECT_TRUE(rt::ini_write(config, "设置", "采集窗口_透明化", transparent));
    window.destroy();
    window = lark::load_collect_window();
  };
  reload("1", "1");
  rt::CheckBox on_top_box = window.check_box("选择框_采集窗口_在最前面");
  rt::CheckBox alpha_box = window.check_box("选择框_采集窗口_透明化");
  EXPECT_TRUE(window.always_on_top());
  EXPECT_FALSE(on_top_box.checked());  // the setting does not tick its box
  EXPECT_TRUE(alpha_box.checked());
  EXPECT_EQ(alphas, std::vector<int>{215});

  rt::testing::click(alpha_box);
  EXPECT_EQ(rt::ini_read(config, "设置", "采集窗口_透明化"), "0");
  EXPECT_EQ(alphas.back(), 255);
  rt::testing::click(on_top_box);
  EXPECT_EQ(rt::ini_read(config, "设置", "采集窗口_在最前面"), "1");
  EXPECT_TRUE(window.always_on_top());
  // 显示 raises the window and keeps it on top only while the box is ticked.
  rt::testing::click(window.button("按钮_显示采集窗口"));
  EXPECT_TRUE(window.always_on_top());
  rt::testing::click(on_top_box);
  EXPECT_EQ(rt::ini_read(config, "设置", "采集窗口_在最前面"), "0");
  EXPECT_FALSE(window.always_on_top());
  rt::testing::click(window.button("按钮_显示采集窗口"));
  EXPECT_FALSE(window.always_on_top());

  alphas.clear();
  reload("0", "2");
  EXPECT_FALSE(window.always_on_top());
  EXPECT_FALSE(window.check_box("选择框_采集窗口_透明化").checked());
  EXPECT_EQ(alphas, std::vector<int>{255});
}

// A window option that cannot be saved because another program holds the
// settings file says which program, as the main window's settings do: the
// write's own failure is told, not a guess at it.
TEST_F(CollectWindow, AWindowOptionNotSavedNamesTheProgramHoldingTheSettings) {
  const std::string config = lark::config_path();
  testsupport::LockHolder other(rt::native_path(config + ".lock"));
  ASSERT_TRUE(other.holding());
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(300));
  rt::testing::reset();
  rt::testing::click(window.check_box("选择框_采集窗口_透明化"));
  rt::testing::set_lock_wait_bound({});
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "设置文件正被" + other.as_told() + "占用，等待超时：" + config);
}

// A settings file that cannot be read is told once, with what it means and
// what to do, whichever window's control wrote to it and however often.
TEST_F(CollectWindow, EveryWindowTellsASettingNotSavedOnceWithTheAdvice) {
  const std::string config = lark::config_path();
  ASSERT_TRUE(rt::write_file(config, "[设置\r\n采集窗口_透明化=0\r\n"));
  const std::string why = rt::ini_unreadable(config);
  ASSERT_FALSE(why.empty());
  rt::Window publish = lark::show_publish_window({});
  rt::Window goods = lark::open_goods_manager(main, window);
  ASSERT_TRUE(publish.loaded() && goods.loaded());
  rt::testing::reset();
  const std::vector<std::function<void()>> clicks = {
      [&] { rt::testing::click(window.check_box("选择框_采集窗口_透明化")); },
      [&] { rt::testing::click(window.check_box("选择框_采集窗口_在最前面")); },
      [&] { rt::testing::click(main.check_box("选择框_图片_过滤杂图")); },
      [&] { rt::testing::choose(main.combo("组合框_规格1"), 1); },
      [&] {
        rt::testing::push_file(testsupport::home_path("pictures"));
        rt::testing::click(main.button("按钮_图片_保存目录"));
      },
      [&] { rt::testing::click(publish.check_box(lark::publish_setting_boxes().front().box)); },
      [&] { rt::testing::type_text(publish.edit_box(lark::kPublishIntervalBox), "5"); },
      [&] { rt::testing::click(goods.check_box("选择框_管理商品_按关键词加载")); },
      [&] { rt::testing::type_text(goods.edit_box("编辑框_管理商品_关键词"), "裙"); },
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& click : clicks) click();
  std::vector<rt::testing::ShownDialog> shown = rt::testing::shown_dialogs();
  std::erase_if(shown, [](const rt::testing::ShownDialog& d) { return d.kind == "folder"; });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, lark::with_unreadable_settings_advice(why));
  goods.destroy();
  publish.destroy();
}

TEST_F(CollectWindow, LoginButtonsOpenTheLoginWindowInTheirModes) {
  std::vector<int> modes;
  hooks.open_platform_login = [&modes](int mode) { modes.push_back(mode); };
  lark::set_collect_window_hooks(hooks);
  for (const char* button : {"按钮_淘宝", "按钮_阿里", "按钮_天猫", "按钮_拼多多"})
    rt::testing::click(window.button(button));
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 2}));  // 登录拼多多 does nothing
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

TEST_F(CollectWindow, ShowingTheWindowCentresIt) {
  window.move(3, 4);
  lark::show_collect_window();
  EXPECT_TRUE(window.visible());
  const int left = window.left(), top = window.top();
  EXPECT_FALSE(left == 3 && top == 4);
  window.centre();
  EXPECT_EQ(window.left(), left);
  EXPECT_EQ(window.top(), top);
}

TEST_F(CollectWindow, FailuresAreLoggedAndTheRestCollected) {
  testsupport::FixtureItemSites site;
  FakeHttpServer dead(FakeHttpServer::Https);
  dead.on("GET", "dead.taobao.com", "/item.htm", FakeReply{.status = 404, .body = ""});
  dead.start();
  window.edit_box("编辑框_商品网址_多个")
      .set_text("https://unknown.example.com/x\r\nhttps://dead.taobao.com/item.htm?id=1\r\n" + kItem);
  run(1);
  EXPECT_EQ(list.row_count(), 1);
  EXPECT_NE(log().find("请填写正确的商品网址：https://unknown.example.com/x"), std::string::npos) << log();
  EXPECT_NE(log().find("商品信息为空或不存在：https://dead.taobao.com/item.htm?id=1"), std::string::npos)
      << log();
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  EXPECT_TRUE(store_messages.empty());
}

// A page that did not come is no missing item: the list's log and the single
// URL's box say what happened, and the program log names host and path.
TEST_F(CollectWindow, APageThatDidNotComeSaysWhy) {
  const testsupport::ProgramLogScope log_scope("collect");
  testsupport::FixtureItemSites site;
  FakeHttpServer hostile(FakeHttpServer::Https);
  hostile.on("GET", "bad.taobao.com", "/item.htm", FakeReply{.status = 502, .body = "Bad Gateway"});
  hostile.on("GET", "big.taobao.com", "/item.htm",
             FakeReply{.body = std::string(64 * 1024, 'x'), .endless = true});
  hostile.on("GET", "slow.taobao.com", "/item.htm",
             FakeReply{.body = "<html>", .drip = std::chrono::milliseconds(100)});
  hostile.start();
  FakeHttpServer rogue(FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("GET", "rogue.taobao.com", "/item.htm", FakeReply{.body = "x"});
  rogue.start();
  testsupport::RefusingPort closed;
  ASSERT_GT(closed.port(), 0);
  closed.map_host("gone.taobao.com", 443);

  const struct {
    const char* host;
    const char* cause;
  } cases[] = {{"bad", "服务器返回 502"},
               {"big", "页面过大"},
               {"gone", "无法连接服务器"},
               {"rogue", "证书无效"},
               {"slow", "等待应答超时"}};
  std::string lines;
  for (const auto& c : cases)
    if (std::string_view(c.host) != "slow")
      lines += std::string("https://") + c.host + ".taobao.com/item.htm?id=7\r\n";
  window.edit_box("编辑框_商品网址_多个").set_text(lines + kItem);
  run(1);
  EXPECT_EQ(list.row_count(), 1);
  const std::string first_run_log = log();  // the next run starts its own
  {
    // A page dripping a byte now and then ends at the pages' whole limit,
    // here shortened from minutes.
    rt::testing::PageTotalLimit quick(1500);
    window.edit_box("编辑框_商品网址_多个").set_text("https://slow.taobao.com/item.htm?id=7");
    run(1);
  }
  const std::string program_log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  for (const auto& c : cases) {
    const std::string url = std::string("https://") + c.host + ".taobao.com/item.htm";
    const std::string run_log = std::string_view(c.host) == "slow" ? log() : first_run_log;
    EXPECT_NE(run_log.find(std::string("商品页面获取失败（") + c.cause + "）：" + url + "?id=7"),
              std::string::npos)
        << c.host << "\n"
        << run_log;
    EXPECT_NE(program_log.find("传输失败：" + url + " " + c.cause), std::string::npos) << c.host;
  }
  EXPECT_EQ(log().find("商品信息为空或不存在"), std::string::npos) << log();
  EXPECT_EQ(program_log.find("id=7"), std::string::npos);
  // The run's end line says what it did and the first cause.
  EXPECT_NE(program_log.find(
                " 毫秒）：商品 5 个：已采集 1，失败 4（首个原因：商品页面获取失败（服务器返回 502））\n"),
            std::string::npos)
      << program_log;
  EXPECT_EQ(list.row_count(), 1);
  EXPECT_TRUE(store_messages.empty());

  // A wholesale link is resolved through its page: one that did not come is
  // no page without a Taobao link.
  FakeHttpServer wholesale(FakeHttpServer::Http);
  wholesale.on("GET", "www.17zwd.com", "/item/7", FakeReply{.status = 502, .body = "Bad Gateway"});
  wholesale.start();
  window.edit_box("编辑框_商品网址_多个").set_text("http://www.17zwd.com/item/7");
  run(1);
  EXPECT_NE(log().find("商品页面获取失败（服务器返回 502）：http://www.17zwd.com/item/7"), std::string::npos)
      << log();
  EXPECT_EQ(log().find("请使用淘宝链接"), std::string::npos) << log();

  // One URL: the box says it.
  window.edit_box("编辑框_商品网址_单个").set_text("https://bad.taobao.com/item.htm?id=7");
  run(0);
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"商品页面获取失败（服务器返回 502）"});
  EXPECT_EQ(list.row_count(), 1);
}

// An item whose main picture came but cannot be used is no product, by
// collect or by a move: the seller's log names the cause once at the item,
// the run's end line counts it failed, and the program log tells the picture once.
TEST_F(CollectWindow, AnItemWhoseMainPictureCannotBeUsedIsNoProduct) {
  const testsupport::ProgramLogScope log_scope("collect");
  const struct {
    const char* name;
    std::string picture;
    const char* cause;
    const char* logged;
  } pictures[] = {
      {"cut JPEG strips in a TIFF", testsupport::jpeg_tiff(4, 1, true), "图片已损坏或不完整，未解码",
       "图片已损坏，未解码"},
      {"progressive JPEG too costly to decode", testsupport::progressive_flat_jpeg(6336),
       "图片太大（6336×6336），未解码", "图片太大，未解码"},
  };
  for (const auto& p : pictures) {
    testsupport::FixtureItemSites site(p.picture);
    for (const char* button : {"按钮_采集商品", "按钮_一键搬家"}) {
      SCOPED_TRACE(std::string(p.name) + " " + button);
      window.edit_box("编辑框_采集日志").set_text("");
      window.edit_box("编辑框_商品网址_多个").set_text(kItem);
      run(1, button);
      EXPECT_EQ(list.row_count(), 0);
      const std::string line = std::string("主图无法使用：") + p.cause + "：" + kItem;
      EXPECT_NE(log().find(line), std::string::npos) << log();
      EXPECT_EQ(log().find(line), log().rfind(line)) << log();
      EXPECT_EQ(log().find("主图无法使用"), log().rfind("主图无法使用")) << log();
    }
    const std::string program_log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
    EXPECT_NE(
        program_log.find(std::string("：商品 1 个：已采集 0，失败 1（首个原因：主图无法使用：") + p.cause),
        std::string::npos)
        << program_log;
    EXPECT_EQ(program_log.find(p.logged), program_log.rfind(p.logged)) << program_log;
  }
  EXPECT_TRUE(store_messages.empty());
}

// A picture host that drips a byte now and then holds its item no longer
// than the item's whole time (shortened here from minutes), pictures
// included: the item ends as failed with its cause, by collect or by a move.
TEST_F(CollectWindow, ADrippingPictureHostEndsTheItemWithinItsTime) {
  const testsupport::HangGuard guard("an item whose pictures drip", std::chrono::seconds(60));
  testsupport::FixtureItemSites site(testsupport::read_fixture("grey_128.jpg"),
                                     std::chrono::milliseconds(50));
  const rt::testing::PageTotalLimit quick(1500);
  for (const char* button : {"按钮_采集商品", "按钮_一键搬家"}) {
    SCOPED_TRACE(button);
    window.edit_box("编辑框_采集日志").set_text("");
    window.edit_box("编辑框_商品网址_多个").set_text(kItem);
    run(1, button);
    EXPECT_EQ(list.row_count(), 0);
    const std::string line = "商品超时：图片未在限时内下载完：" + kItem;
    EXPECT_NE(log().find(line), std::string::npos) << log();
    EXPECT_EQ(log().find("：http"), log().rfind("：http")) << log();  // one line, for the item
  }
}

// Downloading an item's pictures by themselves makes the pictures the item:
// a host that drips past the item's time, or a picture that came but cannot
// be used, is told with its cause at the item, as collect and a move tell it,
// not passed over as collected. The item's time is shortened from minutes
// only for the host that drips, whose picture takes minutes to come: a
// picture that cannot be used keeps the whole time, however slowly a loaded
// machine refuses it.
TEST_F(CollectWindow, DownloadingAnItemsPicturesTellsThoseThatDidNotComeOrCannotBeUsed) {
  const testsupport::HangGuard guard("an item whose pictures are downloaded", std::chrono::seconds(240));
  const struct {
    const char* name;
    std::string picture;
    std::chrono::milliseconds drip;
    const char* cause;
  } pictures[] = {
      {"a host that drips", testsupport::read_fixture("grey_128.jpg"), std::chrono::milliseconds(500),
       "图片未在限时内下载完"},
      {"cut JPEG strips in a TIFF", testsupport::jpeg_tiff(4, 1, true), {}, "图片已损坏或不完整，未解码"},
      {"progressive JPEG too costly to decode",
       testsupport::progressive_flat_jpeg(6336),
       {},
       "图片太大（6336×6336），未解码"},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    std::optional<rt::testing::PageTotalLimit> quick;
    if (p.drip.count() > 0) {
      // The whole picture would take minutes: far past the shortened time.
      ASSERT_GE(p.drip * p.picture.size(), std::chrono::minutes(2));
      quick.emplace(1500 * testsupport::kCheckerSlowdown);
    }
    testsupport::FixtureItemSites site(p.picture, p.drip);
    window.edit_box("编辑框_采集日志").set_text("");
    window.edit_box("编辑框_商品网址_多个").set_text(kItem);
    run(1, "按钮_下载图片");
    EXPECT_NE(log().find(p.cause), std::string::npos) << log();
  }
}

// A picture of an item that did not come, or came as no picture, is told
// at the item with its kind and place (a SKU's by the SKU) and its cause, once, by collect, a move and a
// download of the pictures alike. Without its main picture the item is no product and the run's end line
// counts it failed; a product short of another picture is stored (publishing refuses it until the seller
// mends it) and counted so.
TEST_F(CollectWindow, AnItemWhosePictureDidNotComeIsToldWithItsCause) {
  const testsupport::HangGuard guard("items whose pictures did not come", std::chrono::seconds(300));
  const testsupport::ProgramLogScope log_scope("collect");
  testsupport::RefusingPort closed;
  ASSERT_GT(closed.port(), 0);
  closed.map_host("gone.example-cdn.com", 443);
  const std::string whole = testsupport::read_fixture("grey_128.jpg");
  const struct {
    const char* path;
    const char* kind;           // as collect and a move tell it
    const char* download_kind;  // as a download of the pictures tells it: they are the item
  } kinds[] = {
      {"/bao/main1.jpg", "主图", "主图"},
      {"/bao/main2.jpg", "轮播图第2张", "主图第2张"},
      {"/desc/d1.jpg", "详情图第1张", "详情图第1张"},
      // By the first SKU it goes to the shop with, as publishing names it.
      {"/bao/black.jpg", "SKU“黑色 S”的图片", "SKU“黑色 S”的图片"},
  };
  for (const auto& kind : kinds) {
    const struct {
      const char* name;
      FakeReply reply;
      const char* told;  // what is told of the picture, after its kind
    } failures[] = {
        {"404", FakeReply{.status = 404, .body = "not found"}, "未能下载：服务器返回 404"},
        {"403", FakeReply{.status = 403, .body = "forbidden"}, "未能下载：服务器返回 403"},
        {"cut",
         FakeReply{
             .body = whole.substr(0, 100), .content_type = "image/jpeg", .declared_length = whole.size()},
         "未能下载：连接中断"},
        {"endless headers",
         FakeReply{.headers = {{"X-Pad", std::string(std::size_t{2} << 20, 'a')}},
                   .body = whole,
                   .content_type = "image/jpeg"},
         "未能下载：应答头过大"},
        {"redirect loop", FakeReply{.status = 302, .headers = {{"Location", kind.path}}},
         "未能下载：跳转次数过多"},
        {"closed port",
         FakeReply{.status = 302, .headers = {{"Location", "https://gone.example-cdn.com/x.jpg"}}},
         "未能下载：无法连接服务器"},
        // A host that refuses hot-links with a page of its own, or answers nothing.
        {"page instead of the picture", FakeReply{.body = "<html><body>hotlink denied</body></html>"},
         "无法使用：不是可用的图片"},
        {"empty answer", FakeReply{.body = "", .content_type = "image/jpeg"}, "未能下载：服务器未发来图片"},
    };
    for (const auto& failure : failures) {
      testsupport::FixtureItemSites site(whole);
      site.picture_at(kind.path, failure.reply);
      for (const char* button : {"按钮_采集商品", "按钮_一键搬家", "按钮_下载图片"}) {
        SCOPED_TRACE(std::string(kind.path) + " " + failure.name + " " + button);
        const bool download = std::string_view(button) == "按钮_下载图片";
        const bool main_picture = std::string_view(kind.kind) == "主图";
        list.clear();
        run_item(button);
        EXPECT_EQ(list.row_count(), main_picture || download ? 0 : 1);
        const std::string text = std::string(download ? kind.download_kind : kind.kind) + failure.told;
        EXPECT_NE(log().find(text + "：" + kItem), std::string::npos) << log();
        EXPECT_EQ(log().find(failure.told), log().rfind(failure.told)) << log();
        if (download) continue;
        const std::string program_log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
        const std::string end_line = main_picture
                                         ? "：商品 1 个：已采集 0，失败 1（首个原因：" + text + "）\n"
                                         : std::string("：商品 1 个：已采集 1（图片不全 1），失败 0\n");
        EXPECT_NE(program_log.rfind(end_line), std::string::npos) << program_log;
      }
    }
  }
  EXPECT_TRUE(store_messages.empty());
}

// A stop while an item's pictures come ends the item as a page cut short
// by the stop does: nothing is stored and nothing is said of it.
TEST_F(CollectWindow, AStopDuringAnItemsPicturesStoresNoItem) {
  const testsupport::HangGuard guard("a stop during an item's pictures", std::chrono::seconds(60));
  testsupport::FixtureItemSites site;
  site.picture_at("/bao/main2.jpg", FakeReply{.body = testsupport::read_fixture("grey_128.jpg"),
                                              .content_type = "image/jpeg",
                                              .stall = std::chrono::seconds(30)});
  site.watch([](const FakeRequest& r) {
    if (r.path == "/bao/main2.jpg") lark::CollectStopFlag = 1;
  });
  for (const char* button : {"按钮_采集商品", "按钮_一键搬家"}) {
    SCOPED_TRACE(button);
    run_item(button);
    EXPECT_EQ(list.row_count(), 0);
    EXPECT_EQ(log(), "");
  }
  site.watch({});
}

TEST_F(CollectWindow, PinduoduoShopListsThenCollectsEveryGoodsPage) {
  FakeHttpServer api(FakeHttpServer::Https);
  api.on("GET", "apiv3.yangkeduo.com", "/v2/mall/*", [](const FakeRequest& r) {
    return FakeReply{.body = r.query.find("page=1&") != std::string::npos
                                 ? R"({"goods_list":[{"goods_id":31,"x":1},{"goods_id":32,"x":2}]})"
                                 : R"({"goods_list":[]})"};
  });
  api.on("GET", "mobile.yangkeduo.com", "/goods.html", FakeReply{.body = "<html>商品不存在</html>"});
  api.start();
  window.edit_box("编辑框_店铺ID").set_text(" 9 9 ");
  run(2);
  std::vector<std::string> targets;
  // The goods branch's own API calls are the parser's business.
  for (const FakeRequest& r : api.requests())
    if (r.path.rfind("/v3/", 0) != 0) targets.push_back(r.host + r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "apiv3.yangkeduo.com/v2/mall/99/goods?page=1&size=50&sort_type=PRIORITY",
                         "apiv3.yangkeduo.com/v2/mall/99/goods?page=2&size=50&sort_type=PRIORITY",
                         "mobile.yangkeduo.com/goods.html?goods_id=31",
                         "mobile.yangkeduo.com/goods.html?goods_id=32",
                     }));
  EXPECT_EQ(api.requests().front().header("AccessToken"), "null");
  EXPECT_EQ(lark::collect_progress_text(), "正在加载第2/2个商品");
}

// A shop's goods list cut short by a page that did not come is no shop
// without goods: the seller reads where it stopped and why.
TEST_F(CollectWindow, APinduoduoShopListThatDidNotComeSaysWhy) {
  FakeHttpServer api(FakeHttpServer::Https);
  api.on("GET", "apiv3.yangkeduo.com", "/v2/mall/*", [](const FakeRequest& r) {
    if (r.path.find("/mall/8/") != std::string::npos || r.query.find("page=2&") != std::string::npos)
      return FakeReply{.status = 502, .body = "Bad Gateway"};
    return FakeReply{.body = R"({"goods_list":[{"goods_id":31,"x":1}]})"};
  });
  api.on("GET", "mobile.yangkeduo.com", "/goods.html", FakeReply{.body = "<html>商品不存在</html>"});
  api.start();
  window.edit_box("编辑框_店铺ID").set_text("8");
  run(2);
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"店铺商品列表第1页获取失败（服务器返回 502）"});
  rt::testing::reset();
  window.edit_box("编辑框_店铺ID").set_text("9");
  run(2);
  EXPECT_TRUE(dialog_texts().empty());
  EXPECT_NE(log().find("店铺商品列表第2页获取失败（服务器返回 502），只采集前面各页的1个商品"),
            std::string::npos)
      << log();
}

// A shop's goods list answered with a page that is no list (a login page,
// JSON of another shape) is no shop whose address box was left empty: the
// seller is told the list did not come, not to fill in the addresses.
TEST_F(CollectWindow, APinduoduoShopListAnsweredWithNoListSaysSo) {
  const struct {
    const char* name;
    std::string body;
  } answers[] = {
      {"a login page", "<html><body><form><input type=\"password\" name=\"password\"></form></body></html>"},
      {"JSON of another shape", R"({"error_code":40001,"error_msg":"verify"})"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.name);
    FakeHttpServer api(FakeHttpServer::Https);
    api.on("GET", "apiv3.yangkeduo.com", "/v2/mall/*", FakeReply{.body = a.body});
    api.start();
    rt::testing::reset();
    window.edit_box("编辑框_店铺ID").set_text("9");
    run(2);
    const std::vector<std::string> texts = dialog_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find("商品网址不能为空"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("店铺商品列表"), std::string::npos) << texts[0];
  }
}

// A shop whose pages asked hold no goods is no address box left empty: the
// seller reads which shop and pages gave nothing.
TEST_F(CollectWindow, APinduoduoShopWithNoGoodsOnThePagesAskedSaysSo) {
  FakeHttpServer api(FakeHttpServer::Https);
  api.on("GET", "apiv3.yangkeduo.com", "/v2/mall/*", FakeReply{.body = R"({"goods_list":[]})"});
  api.start();
  const struct {
    const char* first;
    const char* last;
    const char* told;
  } pages[] = {
      {"", "", "店铺“99”从第1页起没有商品，请检查店铺ID和页数"},
      {"2", "4", "店铺“99”第2至4页没有商品，请检查店铺ID和页数"},
      {"3", "３", "店铺“99”第3页没有商品，请检查店铺ID和页数"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(std::string(p.first) + "|" + p.last);
    rt::testing::reset();
    window.edit_box("编辑框_店铺ID").set_text("99");
    window.edit_box("编辑框_全店_页数z").set_text(p.first);
    window.edit_box("编辑框_全店_页数y").set_text(p.last);
    run(2);
    EXPECT_EQ(dialog_texts(), std::vector<std::string>{p.told});
  }
}

// Loading stopped by the seller before any goods came is no address box
// left empty: the log says the loading was stopped, and no box blames the
// address.
TEST_F(CollectWindow, AShopLoadingStoppedBeforeAnyGoodsCameSaysItWasStopped) {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  FakeHttpServer api(FakeHttpServer::Https);
  api.on("GET", "apiv3.yangkeduo.com", "/v2/mall/*", [&](const FakeRequest&) {
    // The page comes only after the seller has pressed stop.
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    return FakeReply{.body = R"({"goods_list":[]})"};
  });
  api.start();
  window.edit_box("编辑框_店铺ID").set_text("99");
  window.edit_box("编辑框_全店_页数z").set_text("");
  window.edit_box("编辑框_全店_页数y").set_text("");
  rt::testing::choose_tab(window.tab_control("选择夹1"), 2);
  rt::testing::click(window.button("按钮_采集商品"));
  ASSERT_TRUE(testsupport::pump_until([&] { return api.request_count() == 1; }, std::chrono::seconds(30)));
  rt::testing::click(window.button("按钮_停止全店加载"));
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  lark::wait_collect_run();
  rt::process_events();
  EXPECT_TRUE(dialog_texts().empty()) << dialog_texts().front();
  EXPECT_EQ(log(), "已停止加载店铺“99”的商品，未采集商品\r\n");
  EXPECT_EQ(window.label("标签_商品加载进度").text(), "");
  EXPECT_EQ(list.row_count(), 0);
}

TEST_F(CollectWindow, ClosingStopsTheRunAfterTheCurrentItem) {
  testsupport::FixtureItemSites site;
  FakeHttpServer slow(FakeHttpServer::Https);
  slow.on("GET", "slow.taobao.com", "/item.htm", FakeReply{.body = "", .stall = std::chrono::seconds(20)});
  slow.start();
  std::string lines = kItem + "&n=1\r\nhttps://slow.taobao.com/item.htm?id=2";
  for (int n = 3; n <= 5; ++n) lines += "\r\n" + kItem + "&n=" + std::to_string(n);
  window.edit_box("编辑框_商品网址_多个").set_text(lines);
  window.show();
  rt::testing::choose_tab(window.tab_control("选择夹1"), 1);
  rt::testing::click(window.button("按钮_采集商品"));
  ASSERT_TRUE(testsupport::pump_until([&] { return slow.request_count() == 1; }, std::chrono::seconds(30)));
  EXPECT_TRUE(window.panel("画板_商品加载").visible());
  EXPECT_FALSE(window.button("按钮_采集商品").enabled());

  window.close();
  EXPECT_TRUE(window.loaded());
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(window.label("标签_商品加载进度").text(), "");
  EXPECT_TRUE(window.button("按钮_采集商品").enabled());
  const auto started = std::chrono::steady_clock::now();
  lark::wait_collect_run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
      << "the slow page was not cut short";
  rt::process_events();
  EXPECT_EQ(list.row_count(), 1);
  for (const FakeRequest& r : site.https.requests()) EXPECT_EQ(r.query.find("n=3"), std::string::npos);
  EXPECT_EQ(lark::CollectingFlag.load(), 0);

  // The next run starts from a clean stop state.
  window.edit_box("编辑框_商品网址_多个").set_text(kItem + "&n=6");
  run(1);
  EXPECT_EQ(list.row_count(), 2);
}

TEST_F(CollectWindow, EdgesOfTheStartChecks) {
  testsupport::FixtureItemSites site;
  // An empty single-URL box.
  run(0);
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"商品网址不能为空，请填写"});
  EXPECT_TRUE(window.button("按钮_一键搬家").enabled());
  rt::testing::reset();

  // A one-click move without an authorised shop empties the list and asks for the shop manager.
  list.add_row({"1", "未发布", "旧商品"});
  lark::ShopAuthorisedFlag = 0;
  run(0, "按钮_一键搬家");
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  EXPECT_TRUE(testsupport::pump_until([&] { return shop_manager_opened == 1; }));

  // With the shop authorised, the move selects its rows and opens publishing once.
  lark::ShopAuthorisedFlag = 1;
  window.edit_box("编辑框_商品网址_单个").set_text(kItem);
  run(0, "按钮_一键搬家");
  ASSERT_EQ(list.row_count(), 1);
  EXPECT_EQ(list.selected_rows(), std::vector<int>{0});
  EXPECT_EQ(lark::PublishAfterMoveFlag.load(), 1);
  EXPECT_TRUE(testsupport::pump_until([&] { return publish_opened == 1; }));
  rt::wait_pumping(50000);
  EXPECT_EQ(publish_opened, 1);
}

TEST_F(CollectWindow, PriceRuleNoticeOnlyWhileItsKeyIsZero) {
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "发布设置_价格限加", "0"));
  window.edit_box("编辑框_商品网址_多个").set_text("https://unknown.example.com/x");
  run(1);
  run(1);
  const auto dialogs = dialog_texts();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].rfind("2018.8.10日起拼多多实施新的价格规则", 0), 0u);
  EXPECT_EQ(rt::ini_read(lark::config_path(), "设置", "发布设置_价格限加"), "1");
}

TEST_F(CollectWindow, ImportModesAndFile) {
  rt::CheckBox append = window.check_box("选择框_追加粘贴");
  rt::CheckBox import = window.check_box("选择框_导入模式");
  rt::Button button = window.button("按钮_导入网址数据");
  rt::testing::click(import);
  EXPECT_EQ(button.text(), "导入网址");
  rt::testing::click(append);
  EXPECT_FALSE(import.checked());
  EXPECT_EQ(button.text(), "粘贴");
  rt::testing::click(import);
  EXPECT_FALSE(append.checked());

  const std::string folder = rt::program_folder();
  const std::string empty = rt::join_path(folder, "empty.txt");
  const std::string blanks = rt::join_path(folder, "blanks.txt");
  const std::string titled = rt::join_path(folder, "titled.txt");
  EXPECT_TRUE(rt::write_file(empty, ""));
  EXPECT_TRUE(rt::write_file(blanks, "\r\n  \r\n"));
  EXPECT_TRUE(rt::write_file(titled, " u1===9.9===" + std::string("\xE6\xA0\x87\xE9\xA2\x98") + "\n\nu2\n"));
  rt::EditBox box = window.edit_box("编辑框_商品网址_多个");
  box.set_text("kept");
  rt::testing::push_file(empty);
  rt::testing::click(button);
  EXPECT_EQ(box.text(), "kept");
  EXPECT_EQ(dialog_texts(), std::vector<std::string>{"导入的商品网址和自定义数据不能为空"});
  rt::testing::push_file(blanks);
  rt::testing::click(button);
  EXPECT_EQ(box.text(), "");
  rt::testing::push_file(titled);
  rt::testing::click(button);
  EXPECT_EQ(box.text(), "u1===9.9===标题\r\nu2");

  // Titles with signs and emoji, in UTF-8 and a Windows editor's UTF-16.
  const std::string titles = "u1======¥99包邮\r\nu2======👍好评 Café";
  for (const rt::TextFileEncoding encoding : {rt::TextFileEncoding::utf8, rt::TextFileEncoding::utf16le}) {
    EXPECT_TRUE(rt::write_file(titled, rt::encode_text_file(titles, encoding)));
    rt::testing::push_file(titled);
    rt::testing::click(button);
    EXPECT_EQ(box.text(), titles) << rt::text_file_encoding_name(encoding);
  }
  // One title that reads nearly as well in GB18030 (楼99) is shown to the
  // seller first; "no" keeps what was read.
  rt::testing::reset();
  EXPECT_TRUE(rt::write_file(titled, std::string(u8"u1======¥99")));
  rt::testing::push_file(titled);
  rt::testing::click(button);
  EXPECT_EQ(box.text(), "u1======¥99");
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 2u);  // the file dialog, then the question
  EXPECT_EQ(shown[1].title, "确认文件编码");
  EXPECT_NE(shown[1].text.find("u1======楼99"), std::string::npos) << shown[1].text;
}

// Stands in for tallyfold in `folder`: writes how it was started into `log`.
std::string stand_in_companion(const std::string& folder, const std::string& log) {
  rt::ensure_dir(folder);
  const std::string companion = rt::join_path(folder, "tallyfold");
  EXPECT_TRUE(rt::write_file(companion,
                             "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" + rt::native_path(log) + "'\n"));
  chmod(rt::native_path(companion).c_str(), 0755);
  return companion;
}

// PATH for the length of a test.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) : old_(::getenv("PATH") ? ::getenv("PATH") : "") {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST_F(CollectWindow, CompanionStartsFromBesideTheProgramElseFromPath) {
  const std::string folder = rt::join_path(rt::program_folder(), "bin");
  const std::string elsewhere = rt::join_path(rt::program_folder(), "elsewhere");
  rt::ensure_dir(folder);
  rt::ensure_dir(elsewhere);
  rt::testing::set_executable_folder(folder);
  ScopedPath path(rt::native_path(elsewhere) + ":relative");

  // Missing in both places: the box belongs to the main window, also from the whole-shop window.
  rt::testing::push_modal_script(
      [](rt::Window& w) { rt::testing::click(w.button("按钮_打开整店采集界面")); });
  lark::open_whole_shop_window();
  auto dialogs = rt::testing::shown_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "整店采集组件不存在，请重新安装软件");
  EXPECT_EQ(dialogs[0].owner, "main_window");

  const std::string args = rt::join_path(rt::program_folder(), "args.txt");
  const auto start_once = [&] {
    EXPECT_TRUE(rt::write_file(args, ""));
    rt::testing::click(window.radio("单选框_整店采集_淘宝天猫"));
    rt::testing::click(window.button("按钮_打开整店采集界面"));
    EXPECT_TRUE(
        testsupport::pump_until([&] { return rt::read_file(args).find("Larkspan\n") != std::string::npos; }));
    return rt::read_file(args);
  };
  // Only on PATH (an installation that put the programs in different folders).
  const std::string on_path = stand_in_companion(elsewhere, args);
  EXPECT_EQ(start_once(), on_path + "\nLarkspan\n");
  // Beside the program: that one, whatever PATH holds.
  const std::string beside = stand_in_companion(folder, args);
  rt::testing::click(window.radio("单选框2"));
  rt::testing::click(window.button("按钮_打开整店采集界面"));
  EXPECT_EQ(start_once(), beside + "\nLarkspan\n");
  rt::wait_pumping(100000);
  EXPECT_EQ(rt::read_file(args), beside + "\nLarkspan\n");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u);
}

// No folder faked: this test program was built into the programs' folder, so
// the button starts the real tallyfold that the build put beside larkspan.
TEST_F(CollectWindow, TheRealCompanionStartsBesideTheProgram) {
  ASSERT_TRUE(rt::file_exists(rt::join_path(rt::executable_folder(), "larkspan")));
  // Other tests start copies from the same folder at the same time; only the
  // one on this test's data folder is ours.
  ASSERT_TRUE(testsupport::programs_on_this_home("tallyfold").empty());
  rt::testing::click(window.radio("单选框_整店采集_淘宝天猫"));
  rt::testing::click(window.button("按钮_打开整店采集界面"));
  std::vector<int> running;
  EXPECT_TRUE(testsupport::pump_until(
      [&] { return !(running = testsupport::programs_on_this_home("tallyfold")).empty(); }));
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  for (const int pid : running) EXPECT_TRUE(rt::end_program_process(pid));
}

}  // namespace

// A list file that holds no line: 0 bytes, or only the byte-order mark an
// editor writes into an empty file it saves as UTF-8 or "Unicode". Each is
// refused with the message for an empty file, and the links already in the
// box stay.
TEST_F(CollectWindow, ImportingAListFileWithNoLineKeepsTheBox) {
  const std::string path = testsupport::home_path("网址.txt");
  const std::string kept = kItem + "===9.9===标题";
  for (const std::string& bytes : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE")}) {
    SCOPED_TRACE(bytes.size());
    rt::testing::reset();
    window.edit_box("编辑框_商品网址_多个").set_text(kept);
    ASSERT_TRUE(rt::write_file(path, bytes));
    rt::testing::push_file(path);
    lark::import_url_list_file();
    EXPECT_EQ(window.edit_box("编辑框_商品网址_多个").text(), kept);
    EXPECT_EQ(dialog_texts(), (std::vector<std::string>{"导入的商品网址和自定义数据不能为空"}));
  }
}
