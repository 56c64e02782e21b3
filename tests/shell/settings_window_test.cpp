/*
 * Tests the settings controls on the main window against the settings file, the in-memory settings
 * and the dialogs the window shows. The fixture loads the skin kit, opens the main window by
 * firing its start-up timer and waiting for the loaders, then clears recorded test state so each
 * test sees only what its own clicks and typing cause. Tests act through rt::testing, then read
 * the stored key with stored(), the parsed values with lark::app_settings() and the recorded
 * dialogs. Some tests point LARKSPAN_HOME at another folder to move the settings file, and always
 * set it back before the test ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "publish/publish_snapshot_readers.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/spec_names.h"
#include "store/unreadable_settings.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using rt::UnitKind;

// Reads one key from the "设置" section of whatever file config_path() gives at the time of the
// call. "<missing>" lets a test tell an absent key from an empty value.
std::string stored(std::string_view key) {
  return rt::ini_read(lark::config_path(), "设置", key, "<missing>");
}

// Builds the expected unit list from three fixed units plus one unit for each check box, edit box
// or notice panel setting key. Keys of any other kind add nothing.
TEST(SettingsForm, MainWindowHasEverySettingsControl) {
  std::vector<rt::UnitSpec> units = {{"按钮_关闭通知", UnitKind::Button},
                                     {"组合框_规格1", UnitKind::Combo},
                                     {"组合框_规格2", UnitKind::Combo}};
  for (const lark::SettingKey& key : lark::setting_keys()) {
    if (key.kind == lark::SettingControl::CheckBox)
      units.push_back({std::string(key.control), UnitKind::CheckBox});
    if (key.kind == lark::SettingControl::EditBox)
      units.push_back({std::string(key.control), UnitKind::EditBox});
    if (key.kind == lark::SettingControl::NoticePanel)
      units.push_back({std::string(key.control), UnitKind::Panel});
  }
  // Pins the total, so adding or dropping a setting key fails here until the count is updated.
  EXPECT_EQ(units.size(), 36u);
  EXPECT_TRUE(rt::check_form_units("main_window", units).empty());
  // The start window is checked the same way. An empty result means every listed unit was found
  // with its kind.
  EXPECT_TRUE(rt::check_form_units("start_window", {{"图片框_logo", UnitKind::PictureBox},
                                                    {"编辑框_通知", UnitKind::EditBox},
                                                    {"超文本浏览框_统计", UnitKind::HtmlView},
                                                    {"标签_提示", UnitKind::Label}})
                  .empty());
}

// The quiet hooks are a member, so they are built before SetUp runs and stay in place for every
// test of the fixture.
class SettingsWindow : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_store_message_box"};

 protected:
  // Reset comes first, so nothing recorded by a previous test is counted here.
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
  }
  // Destroys the window only if a test left it loaded. Events are then pumped so handlers still
  // queued run before the final reset.
  void TearDown() override {
    if (window_.loaded()) window_.destroy();
    rt::wait_pumping(1000);
    rt::testing::reset();
  }
  // The main window takes input once its start-up timer has run.
  void open() {
    // The order matters. Controls take input only after the start-up timer fires, and the loaders
    // must be done before any test writes. The last reset drops the dialog start-up shows, so
    // shown_dialogs() counts start from zero.
    window_ = lark::load_main_window();
    rt::testing::fire(window_.timer("时钟_初始化"));
    lark::wait_startup_loaders();
    rt::wait_pumping(1000);  // the loaders' last writes
    rt::testing::reset();    // without a shop, start-up asked for the shop manager
  }
  rt::CheckBox check(std::string_view name) { return window_.check_box(name); }
  rt::EditBox edit(std::string_view name) { return window_.edit_box(name); }

  rt::Window window_;
};

// With no settings file, every control must show its default and loading must not create any key.
TEST_F(SettingsWindow, WithoutConfigEveryControlShowsItsDefault) {
  open();
  for (const lark::SettingKey& key : lark::setting_keys()) {
    if (key.kind != lark::SettingControl::CheckBox) continue;
    // Only these two check boxes start checked. Every other check-box key must show unchecked.
    const bool on = key.key == "采集_采集后自动优选分类" || key.key == "发布设置_发布成功的商品允许再次发布";
    EXPECT_EQ(check(key.control).checked(), on) << key.control;
  }
  const std::pair<const char*, std::string> edits[] = {
      {"编辑框_数据备份_导出数据每份商品个数", "0"},
      {"编辑框_发布设置_保质期", "365"},
      {"编辑框_过滤杂图_图片宽高", "250"},
      {"编辑框_图片自动分离_图片宽高", "960"},
      {"编辑框_商品_默认库存", "200"},
      {"编辑框_图片_保存目录", testsupport::home_path("download") + "/"},
      {"编辑框_团购价_采加", "0"},
      {"编辑框_市场价_团加", "200"},
      {"编辑框_单买价_团加", "30"},
  };
  for (const auto& [name, text] : edits) EXPECT_EQ(edit(name).text(), text) << name;
  EXPECT_TRUE(window_.panel("画板_通知").visible());
  // The product file dialog starts in the home "goods" folder and filters on .dat files.
  EXPECT_EQ(lark::product_file_dialog().folder, testsupport::home_path("goods"));
  EXPECT_EQ(lark::product_file_dialog().filter, "商品数据文件（*.dat）|*.dat");
  // Loading wrote nothing.
  EXPECT_TRUE(rt::ini_keys(lark::config_path(), "设置").empty());
}

// A number that does not read is the key's default, and the seller is told
// once when the settings are next loaded whole, not at every keystroke.
TEST_F(SettingsWindow, ANumberThatDoesNotReadFallsBackAndIsToldOnce) {
  // Typed text is stored as typed even when it does not parse, while app_settings() falls back to
  // 200. Full-width "１２元" still parses as 12.
  open();
  rt::testing::type_text(edit("编辑框_商品_默认库存"), "1,5OO");
  EXPECT_EQ(stored("商品_默认库存"), "1,5OO");
  EXPECT_EQ(lark::app_settings().default_stock, 200);
  rt::testing::type_text(edit("编辑框_团购价_采加"), "１２元");
  EXPECT_EQ(lark::app_settings().group_price_markup, 12);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty()) << "typing tells nothing";

  // A check-box click reloads the settings whole. That reload shows the single dialog about the
  // bad stock value and resets the box to its default, "200".
  rt::testing::click(check("选择框_图片_过滤杂图"));
  auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "设置“商品_默认库存”的值“1,5OO”无法识别为库存，已按未设置处理");
  EXPECT_EQ(edit("编辑框_商品_默认库存").text(), "200");
  // The same bad value in the same file is not told again.
  rt::testing::click(check("选择框_图片_过滤杂图"));
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u) << "told once";

  // Another program folder's settings file with the same value is told too.
  const std::string home = rt::native_path(testsupport::home());
  ASSERT_TRUE(rt::ensure_dir(testsupport::home_path("other")));
  ::setenv("LARKSPAN_HOME", rt::native_path(testsupport::home_path("other")).c_str(), 1);
  const bool written = rt::ini_write(lark::config_path(), "设置", "商品_默认库存", "1,5OO").written;
  // The click happens only if the write worked, and LARKSPAN_HOME is restored before the ASSERT.
  // Otherwise a failed assertion would leave later code using the other folder.
  if (written) rt::testing::click(check("选择框_图片_过滤杂图"));
  ::setenv("LARKSPAN_HOME", home.c_str(), 1);
  ASSERT_TRUE(written);
  shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 2u) << "a second settings file is told";
  EXPECT_EQ(shown[1].text, shown[0].text);
}

// Each row clicks a box twice and expects the stored key to flip between "1" and "0".
TEST_F(SettingsWindow, CheckBoxClickWritesItsKeyAndReReads) {
  struct Row {
    const char* box;
    const char* key;
    const char* after_first_click;
  };
  // The auto-choose row stores "1" on the first click even though that click turns the box off,
  // because the key is stored inverted.
  const Row rows[] = {
      {"选择框_图片_过滤杂图", "图片_过滤杂图", "1"},
      {"选择框_主界面_靠边隐藏", "主界面_靠边隐藏", "1"},
      {"选择框_采集_采集后自动优选分类", "采集_采集后自动优选分类", "1"},  // stored inverted, on by default
  };
  open();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.box);
    rt::testing::click(check(r.box));
    EXPECT_EQ(stored(r.key), r.after_first_click);
    rt::testing::click(check(r.box));
    // The second click must store the opposite of the first.
    EXPECT_EQ(stored(r.key), r.after_first_click == std::string("1") ? "0" : "1");
  }
  // After two clicks each, every box is back where it started. One more click turns the filter on,
  // and auto-choose is on again.
  rt::testing::click(check("选择框_图片_过滤杂图"));
  EXPECT_TRUE(lark::app_settings().filter_small_images);
  EXPECT_TRUE(lark::app_settings().auto_choose_category);

  // A value edited by hand shows up at the next change of any setting.
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "商品_默认库存", "77"));
  // An unrelated change reloads the whole file, so the hand-written 77 reaches both the edit box
  // and app_settings().
  rt::testing::click(check("选择框_编码兼容"));
  EXPECT_EQ(edit("编辑框_商品_默认库存").text(), "77");
  EXPECT_EQ(lark::app_settings().default_stock, 77);

  // Boxes without a handler write nothing.
  rt::testing::click(check("选择框_发布设置_发布成功的商品允许再次发布"));
  rt::testing::click(check("选择框_发布设置_不限制标题和描述字数"));
  // These two boxes change state without writing any key or showing any dialog.
  EXPECT_EQ(stored("发布设置_发布成功的商品允许再次发布"), "<missing>");
  EXPECT_EQ(stored("发布设置_不限制标题和描述字数"), "<missing>");
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

// The hint appears only when the box is turned on. Turning it off stores "0" and adds no dialog.
TEST_F(SettingsWindow, SkuImageBoxExplainsItselfWhenTurnedOn) {
  open();
  auto box = check("选择框_采集_相同颜色不同规格SKU图不同");
  rt::testing::click(box);
  EXPECT_EQ(stored("采集_相同颜色不同规格SKU图不同"), "1");
  auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "提示");
  EXPECT_EQ(shown[0].text, lark::kSkuImagePerSizeHint);
  EXPECT_EQ(shown[0].owner, "main_window");
  rt::testing::click(box);
  EXPECT_EQ(stored("采集_相同颜色不同规格SKU图不同"), "0");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u);
  EXPECT_FALSE(lark::app_settings().sku_image_per_size);
}

// Fills the snapshot from the settings, then from the controls. Untouched production start and end
// dates must format the same as time_to_text with no time.
TEST_F(SettingsWindow, PublishSnapshotTakesTheSettingsAndAnUntouchedDateAsToday) {
  open();
  rt::testing::click(check("选择框_发布设置_是否为二手商品"));
  rt::testing::click(check("选择框_规格_使用单规格"));
  lark::PublishSnapshot snapshot;
  lark::fill_publish_snapshot(snapshot);
  lark::read_publish_controls(window_, snapshot);
  EXPECT_TRUE(snapshot.second_hand);
  EXPECT_TRUE(snapshot.single_spec);
  EXPECT_FALSE(snapshot.one_picture_per_sku);
  EXPECT_TRUE(snapshot.allow_republish);  // stored inverted: on without a key
  const std::string today = lark::time_to_text(std::nullopt, 1, 1);
  EXPECT_EQ(lark::time_to_text(snapshot.production_dates.start_date, 1, 1), today);
  EXPECT_EQ(lark::time_to_text(snapshot.production_dates.end_date, 1, 1), today);
}

// The stored value is the trimmed text, including a trailing full-width space, but the box keeps
// exactly what was typed.
TEST_F(SettingsWindow, TypingWritesTheTrimmedTextAndKeepsWhatWasTyped) {
  open();
  auto stock = edit("编辑框_商品_默认库存");
  rt::testing::type_text(stock, "abc");
  EXPECT_EQ(stored("商品_默认库存"), "abc");
  EXPECT_EQ(lark::app_settings().default_stock, 200);
  EXPECT_EQ(stock.text(), "abc");

  rt::testing::type_text(stock, "  500　");
  EXPECT_EQ(stored("商品_默认库存"), "500");
  EXPECT_EQ(lark::app_settings().default_stock, 500);
  EXPECT_EQ(stock.text(), "  500　");

  // Typing in one box leaves what another box shows alone.
  auto market = edit("编辑框_市场价_团加");
  // "-5" is not taken as the market markup, which stays 200, and the text stays as typed.
  rt::testing::type_text(market, "-5");
  EXPECT_EQ(market.text(), "-5");
  EXPECT_EQ(lark::app_settings().market_price_markup, 200);
  EXPECT_EQ(stock.text(), "  500　");

  rt::testing::type_text(edit("编辑框_图片_保存目录"), " /data/pictures/ ");
  EXPECT_EQ(lark::app_settings().image_save_folder, "/data/pictures/");
}

// Closing the notice stores "13" under 提示_主界面, and a reopened window keeps the panel hidden.
TEST_F(SettingsWindow, NoticePanelStaysClosedOnceClosed) {
  open();
  rt::testing::click(window_.button("按钮_关闭通知"));
  EXPECT_FALSE(window_.panel("画板_通知").visible());
  EXPECT_EQ(stored("提示_主界面"), "13");
  window_.destroy();

  open();
  EXPECT_FALSE(window_.panel("画板_通知").visible());
  // Setting the key back to "0" by hand shows the panel again at the next reload, here caused by a
  // check-box change.
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "提示_主界面", "0"));
  rt::testing::click(check("选择框_编码兼容"));
  EXPECT_TRUE(window_.panel("画板_通知").visible());
}

// Both spec combos must list 27 entries with these texts and item data at indexes 0, 3 and 26.
TEST_F(SettingsWindow, StartUpOffersThePlatformSpecsAndSelectsTheStoredChoice) {
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "规格1", "4"));
  open();
  for (const char* name : {"组合框_规格1", "组合框_规格2"}) {
    auto combo = window_.combo(name);
    ASSERT_EQ(combo.count(), 27) << name;
    EXPECT_EQ(combo.item_text(0), "请选择");
    EXPECT_EQ(combo.item_data(0), 0);
    EXPECT_EQ(combo.item_text(3), "颜色");
    EXPECT_EQ(combo.item_data(3), 1215);
    EXPECT_EQ(combo.item_text(26), "度数");
    EXPECT_EQ(combo.item_data(26), 6883);
  }
  // Stored 规格1=4 selects index 4. Spec 2 has no key, stays at "请选择" and is named 尺码.
  EXPECT_EQ(window_.combo("组合框_规格1").current(), 4);
  EXPECT_EQ(lark::current_spec_names().spec1_name, "尺码");
  EXPECT_EQ(lark::current_spec_names().spec2_name, "尺码");  // "请选择" stands for 尺码
  EXPECT_EQ(stored("规格2"), "<missing>");                   // filling stores nothing
}

// set_current() changes the selection as code does and writes nothing. choose() acts as the seller
// does, storing the index and updating spec 2's name and id.
TEST_F(SettingsWindow, SpecComboWritesOnlyWhenTheSellerChooses) {
  open();
  auto spec2 = window_.combo("组合框_规格2");
  spec2.set_current(2);
  EXPECT_EQ(stored("规格2"), "<missing>");
  rt::testing::choose(spec2, 2);
  EXPECT_EQ(stored("规格2"), "2");
  EXPECT_EQ(stored("规格1"), "<missing>");
  EXPECT_EQ(lark::current_spec_names().spec2_name, "款式");
  EXPECT_EQ(lark::current_spec_names().spec2_id, "1218");
  EXPECT_EQ(spec2.current(), 2);
}

// load_settings runs on a worker, and this thread pumps until the worker is done. The checks after
// join show that the controls were updated before load_settings returned.
TEST_F(SettingsWindow, LoadFromAWorkerUpdatesTheControlsBeforeItReturns) {
  open();
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "发布设置_价格限加", "1"));
  EXPECT_TRUE(rt::ini_write(lark::config_path(), "设置", "单买价_团加", "45"));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    lark::load_settings(false);
    done = true;
  });
  // Without pumping here the worker could not finish, since it needs this thread to answer.
  ASSERT_TRUE(testsupport::pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(check("选择框_采集_加价限制").checked());
  EXPECT_EQ(edit("编辑框_单买价_团加").text(), "45");
  EXPECT_TRUE(lark::app_settings().limit_price_markup);
}

// The click's handler runs on this thread while the worker is blocked on it. pump_until then fails
// the test rather than hanging if the two wait on each other.
TEST_F(SettingsWindow, ASettingChangedWhileAWorkerLoadsDoesNotHang) {
  open();
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    started = true;
    lark::load_settings(false);
    done = true;
  });
  while (!started) std::this_thread::yield();
  // The worker now waits for this thread to answer while it finds the main window.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  rt::testing::click(check("选择框_编码兼容"));
  ASSERT_TRUE(testsupport::pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(stored("编码兼容"), "1");
  EXPECT_TRUE(check("选择框_编码兼容").checked());
}

// A settings file that cannot be written: the seller is told once, and every
// control shows what is actually stored.
TEST_F(SettingsWindow, UnwritableSettingsAreToldOnceAndControlsShowTheStoredValues) {
  // Each case breaks the settings file in its own way. The expected text keeps a "<path>" marker
  // that is filled in only after break_it, since the second case moves the file.
  struct Case {
    const char* what;
    std::function<void()> break_it;
    std::string told;  // after the settings file's path
  };
  const std::string home = rt::native_path(testsupport::home());
  const Case cases[] = {
      {"a folder named Config.ini", [] { ASSERT_TRUE(rt::ensure_dir(lark::config_path())); },
       "设置文件无法读取：<path>（该位置是一个文件夹）"},
      {"a program folder that is a file",
       [&] {
         // A plain file where the program folder should be, so the settings file under it cannot
         // be created.
         const std::string file = home + "/not-a-folder";
         ASSERT_TRUE(rt::write_file(rt::from_native_path(file), "x"));
         ::setenv("LARKSPAN_HOME", file.c_str(), 1);
       },
       "设置保存失败，无法写入设置文件：<path>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("LARKSPAN_HOME", home.c_str(), 1);
    c.break_it();
    open();
    rt::testing::click(check("选择框_图片_过滤杂图"));
    // The click cannot be saved, so the box shows the stored value, unchecked.
    EXPECT_FALSE(check("选择框_图片_过滤杂图").checked());
    auto shown = rt::testing::shown_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "提示");
    std::string told = c.told;
    // 6 is the length of "<path>".
    told.replace(told.find("<path>"), 6, lark::config_path());
    // An unreadable file also says what is off until it is mended.
    EXPECT_EQ(shown[0].text,
              told.starts_with("设置文件无法读取") ? lark::with_unreadable_settings_advice(told) : told);
    EXPECT_EQ(shown[0].owner, "main_window");

    // Later writes of any kind show no further dialog, and the edit box falls back to the stored
    // 200 rather than the typed 77.
    rt::testing::type_text(edit("编辑框_商品_默认库存"), "77");
    EXPECT_EQ(edit("编辑框_商品_默认库存").text(), "200");
    rt::testing::click(check("选择框_编码兼容"));
    rt::testing::click(window_.button("按钮_关闭通知"));
    EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u);  // told once
    window_.destroy();
    // Clears the recorded dialogs so the next case counts from zero.
    rt::testing::reset();
  }
  ::setenv("LARKSPAN_HOME", home.c_str(), 1);
}

// A settings file the program cannot make sense of is left as it is: a click
// says once which file and why, and no key in it is lost.
TEST_F(SettingsWindow, ASettingsFileThatCannotBeReadIsToldAndKept) {
  const std::string bytes = "[服务]\r\n店铺数据密码=k1\r\n[设置\r\n图片_过滤杂图=0\r\n";
  ASSERT_TRUE(rt::write_file(lark::config_path(), bytes));
  open();
  rt::testing::click(check("选择框_图片_过滤杂图"));
  rt::testing::type_text(edit("编辑框_商品_默认库存"), "77");
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, lark::with_unreadable_settings_advice("设置文件无法读取：" + lark::config_path() +
                                                                 "（第3行的节名缺少“]”）"));
  // The file must come back byte for byte, so neither the click nor the typing rewrote it.
  EXPECT_EQ(rt::read_file(lark::config_path()), bytes);
}

// The main window's other writes to the settings file, the spec combos and
// the image save folder, tell one that failed as the settings do: once a
// settings file, with what it means and what to do.
TEST_F(SettingsWindow, SpecCombosAndTheImageFolderTellASettingNotSavedOnce) {
  // Each case writes to the settings file through a control other than a setting box.
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"组合框_规格1", [this] { rt::testing::choose(window_.combo("组合框_规格1"), 2); }},
      {"组合框_规格2", [this] { rt::testing::choose(window_.combo("组合框_规格2"), 3); }},
      {"按钮_图片_保存目录",
       [this] {
         rt::testing::push_file(testsupport::home_path("chosen"));
         rt::testing::click(window_.button("按钮_图片_保存目录"));
       }},
  };
  const std::string home = rt::native_path(testsupport::home());
  // Numbers the cases' folders 1, 2 and 3.
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A program folder each: every case's first write is its file's first failure.
    const std::string own = home + "/" + std::to_string(++folder);
    ::setenv("LARKSPAN_HOME", own.c_str(), 1);
    ASSERT_TRUE(rt::ensure_dir(rt::from_native_path(own)));
    // The header on its first line lacks "]", so the file cannot be read. ini_unreadable must give
    // a reason, which the dialog is then expected to carry.
    ASSERT_TRUE(rt::write_file(lark::config_path(), "[设置\r\n规格1=0\r\n"));
    const std::string why = rt::ini_unreadable(lark::config_path());
    ASSERT_FALSE(why.empty());
    open();
    // Writing twice shows that the second failure against the same file is not told.
    c.write();
    c.write();
    std::vector<rt::testing::ShownDialog> boxes = rt::testing::shown_dialogs();
    // Only message boxes are counted, so any other kind of dialog these controls open does not
    // count.
    std::erase_if(boxes, [](const rt::testing::ShownDialog& d) { return d.kind != "message"; });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, lark::with_unreadable_settings_advice(why));
    EXPECT_EQ(boxes[0].owner, "main_window");
    window_.destroy();
    rt::testing::reset();
  }
  ::setenv("LARKSPAN_HOME", home.c_str(), 1);
}

}  // namespace
