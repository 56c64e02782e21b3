/*
 * Drives the runtime's dialogs, menus, clipboard, URL and folder opening, and tray icon through
 * the test seam. Answers, inputs and file names are queued beforehand, each dialog shown is
 * recorded for inspection, and opened URLs and folders are recorded too. The fixture resets the
 * seam before and after each test, so queued answers and records do not carry from one test to the
 * next. Calls from worker threads are checked as well, with the window thread pumping events while
 * it waits.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <thread>

#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using rt::testing::shown_dialogs;

class FormsDialogs : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override { rt::testing::reset(); }
};

TEST_F(FormsDialogs, MessageBoxesAreAnsweredAndRecorded) {
  auto w = rt::Window::load("companion_window");
  rt::testing::push_answer(rt::Answer::Yes);
  EXPECT_EQ(rt::message_box("是否停止？", "提示", {rt::Buttons::YesNo, rt::Icon::Warning, &w, 0}),
            rt::Answer::Yes);
  // Nothing queued: the cancelling button, so a forgotten answer never does harm.
  EXPECT_EQ(rt::message_box("?", "提示", {rt::Buttons::YesNo}), rt::Answer::No);
  EXPECT_EQ(rt::message_box("?", "提示", {rt::Buttons::YesNoCancel}), rt::Answer::Cancel);
  EXPECT_EQ(rt::message_box("好", "提示"), rt::Answer::Ok);
  // warn records a fifth dialog with the warning icon and the title 提示.
  rt::warn("店铺ID不能为空，请填写", &w);

  const auto shown = shown_dialogs();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].kind, "message");
  EXPECT_EQ(shown[0].text, "是否停止？");
  EXPECT_EQ(shown[0].icon, rt::Icon::Warning);
  EXPECT_EQ(shown[0].owner, "companion_window");
  EXPECT_EQ(shown[4].title, "提示");
  EXPECT_EQ(shown[4].icon, rt::Icon::Warning);
  // Answer values keep fixed numbers, with Yes as 6.
  EXPECT_EQ(static_cast<int>(rt::Answer::Yes), 6);  // classic numbers
  w.destroy();
}

TEST_F(FormsDialogs, WorkerMessageBoxesAreAnsweredToo) {
  rt::testing::push_answer(rt::Answer::Retry);
  rt::Answer got = rt::Answer::None;
  // The worker is joined at once, so the queued answer is served while the window thread pumps
  // nothing.
  std::thread([&] { got = rt::message_box("上传失败", "提示", {rt::Buttons::RetryCancel}); }).join();
  EXPECT_EQ(got, rt::Answer::Retry);
}

TEST_F(FormsDialogs, InputAndFileDialogs) {
  rt::testing::push_input(std::string("tb_seller"));
  // nullopt queues a cancelled input; the third call finds nothing queued and is cancelled as
  // well.
  rt::testing::push_input(std::nullopt);
  EXPECT_EQ(rt::input_box("请输入旺旺名", "添加一个"), std::optional<std::string>("tb_seller"));
  EXPECT_EQ(rt::input_box("请输入旺旺名", "添加一个"), std::nullopt);
  EXPECT_EQ(rt::input_box("请输入旺旺名", "添加一个"), std::nullopt);

  rt::testing::push_file("/tmp/链接.txt");
  rt::testing::push_files({"/a.dat", "/b.dat"});
  rt::FileDialogOptions o;
  o.title = "导入";
  o.filter = "文本文件|*.txt";
  o.folder = "/tmp";
  EXPECT_EQ(rt::open_file_dialog(o), "/tmp/链接.txt");
  EXPECT_EQ(rt::open_files_dialog(o), (std::vector<std::string>{"/a.dat", "/b.dat"}));
  EXPECT_EQ(rt::save_file_dialog(o), "");  // nothing queued: cancelled
  EXPECT_EQ(rt::folder_dialog(o), "");
  const auto shown = shown_dialogs();
  // Seven records: three input boxes, then four file dialogs, so the open dialog is at index 3 and
  // the folder dialog at index 6.
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[3].kind, "open");
  EXPECT_EQ(shown[3].filter, "文本文件|*.txt");
  EXPECT_EQ(shown[3].folder, "/tmp");
  EXPECT_EQ(shown[6].kind, "folder");
}

TEST_F(FormsDialogs, SaveDialogAddsItsDefaultSuffixToANameWithoutExtension) {
  const struct {
    const char* suffix;
    const char* chosen;
    const char* saved;
  } cases[] = {
      {".txt", "/tmp/out", "/tmp/out.txt"},
      {"txt", "/tmp/out", "/tmp/out.txt"},
      {".txt", "/tmp/links.csv", "/tmp/links.csv"},
      {".txt", "/tmp/v1.2/out", "/tmp/v1.2/out.txt"},  // a dot of the folder is no extension
      {"", "/tmp/out", "/tmp/out"},
      {".txt", "", ""},  // cancelled
  };
  // The suffix, given with or without its dot, is added only when the final name part has no dot;
  // an empty suffix or a cancelled dialog leaves the name as chosen.
  for (const auto& c : cases) {
    rt::testing::push_file(c.chosen);
    rt::FileDialogOptions o;
    o.default_suffix = c.suffix;
    EXPECT_EQ(rt::save_file_dialog(o), c.saved) << c.suffix << " " << c.chosen;
  }
}

TEST_F(FormsDialogs, ClassicFiltersBecomeQtFiltersThatIgnoreCase) {
  // Each description|patterns pair becomes description (patterns) and pairs are joined by ;;,
  // patterns split at ; become space-separated, and each letter becomes a bracket of both cases.
  EXPECT_EQ(rt::dialog_filter("文本文件|*.txt"), "文本文件 (*.[tT][xX][tT])");
  EXPECT_EQ(rt::dialog_filter("数据|*.dat|图片|*.jpg;*.png"),
            "数据 (*.[dD][aA][tT]);;图片 (*.[jJ][pP][gG] *.[pP][nN][gG])");
  EXPECT_EQ(rt::dialog_filter(""), "");
  // The pictures filter of the image windows, as the file dialog matches it.
  const QString filter =
      QString::fromStdString(rt::dialog_filter("图片文件，可多选和全选|*.JPG;*.JPEG;*.BMP;*.GIF;*.PNG"));
  // Takes the text between the parentheses, drops the closing one, and matches each
  // space-separated pattern with Qt's wildcard rules.
  const QString inside = filter.section(QLatin1Char('('), 1).chopped(1);
  auto shown = [&](const char* name) {
    for (const QString& pattern : inside.split(QLatin1Char(' ')))
      if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
              .match(QString::fromUtf8(name))
              .hasMatch())
        return true;
    return false;
  };
  for (const char* name : {"x.jpg", "X.JPG", "a.Jpeg", "b.png", "c.GIF", "d.bmp"})
    EXPECT_TRUE(shown(name)) << name;
  // A wildcard must match the whole name, so x.jpg.txt and a bare jpg are not shown.
  for (const char* name : {"x.jpg.txt", "notes.txt", "jpg"}) EXPECT_FALSE(shown(name)) << name;
}

TEST_F(FormsDialogs, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://mobile.example.com/mall_page.html?mall_id=1", true},
      {"http://example.com/", true},
      {"HTTPS://example.com/a", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"https://", false},
      {"https://exa mple.com/", false},
      {"0", false},
      {"", false},
  };
  // Only the three http or https addresses with a host and no space are opened, in any letter
  // case, and only those are recorded.
  for (const auto& c : cases) EXPECT_EQ(rt::open_url(c.url), c.opened) << c.url;
  EXPECT_EQ(rt::testing::opened_urls().size(), 3u);
}

TEST_F(FormsDialogs, OnlyExistingLocalFoldersAreOpened) {
  const std::string folder = testsupport::home_path("图片");
  rt::ensure_dir(folder);
  EXPECT_TRUE(rt::write_file(testsupport::home_path("a.jpg"), "x"));
  for (const std::string& path : {testsupport::home_path("a.jpg"), testsupport::home_path("missing"),
                                  std::string("https://example.com/"), std::string()})
    EXPECT_FALSE(rt::open_folder(path)) << path;
  // Files, missing paths, addresses and the empty string are refused; only the existing folder is
  // recorded, and no URL is recorded along the way.
  EXPECT_TRUE(rt::open_folder(folder));
  EXPECT_EQ(rt::testing::opened_folders(), std::vector<std::string>{folder});
  EXPECT_TRUE(rt::testing::opened_urls().empty());
}

TEST_F(FormsDialogs, Clipboard) {
  rt::set_clipboard_text("https://item.example/1\r\n");
  EXPECT_EQ(rt::clipboard_text(), "https://item.example/1\r\n");
  std::string from_worker;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    from_worker = rt::clipboard_text();  // waits for the window thread
    done = true;
  });
  // The window thread keeps pumping while it waits.
  ASSERT_TRUE(testsupport::pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(from_worker, "https://item.example/1\r\n");
}

TEST_F(FormsDialogs, MenusAndPopups) {
  auto w = rt::Window::load("companion_window");
  auto menu = w.popup_menu("宝贝采集");
  std::vector<std::string> chosen;
  for (const char* item : {"全选", "反选", "删除选中宝贝"})
    menu.add_item(item, [&chosen, item] { chosen.push_back(item); });
  menu.add_separator();
  auto more = menu.add_submenu("导出");
  more.add_item("导出宝贝链接", [&] { chosen.push_back("导出宝贝链接"); });
  menu.set_item_enabled("反选", false);

  auto list = w.list_view("超级列表框_宝贝列表");
  list.on_right_click([&](rt::Point) { menu.popup(); });
  rt::testing::right_click(list);
  auto popped = rt::testing::last_popup();
  ASSERT_TRUE(popped.valid());
  // The popped menu lists captions in order, with a separator as an empty string and the submenu
  // under its own caption.
  EXPECT_EQ(popped.captions(), (std::vector<std::string>{"全选", "反选", "删除选中宝贝", "", "导出"}));
  rt::testing::choose_menu_item(popped, "全选");
  rt::testing::choose_menu_item(popped, "反选");  // disabled
  // A submenu item is chosen as submenu/item.
  rt::testing::choose_menu_item(popped, "导出/导出宝贝链接");
  EXPECT_EQ(chosen, (std::vector<std::string>{"全选", "导出宝贝链接"}));

  auto bar_menu = w.menu_bar_menu("更新分类");
  int updates = 0;
  bar_menu.add_item("更新分类", [&] { ++updates; });
  rt::testing::choose_menu_item(bar_menu, "更新分类");
  EXPECT_EQ(updates, 1);
  w.destroy();
  rt::wait_pumping(10000);
  // A destroyed window's menu is an invalid handle whose calls do nothing.
  EXPECT_FALSE(menu.valid());
  menu.add_item("x", [] {});  // does nothing
}

TEST_F(FormsDialogs, TrayIconFallsBackWhereThereIsNone) {
  auto tray = rt::TrayIcon::create("LarkspanV1.0-【Brindle】");
  EXPECT_TRUE(tray.valid());
  EXPECT_EQ(tray.tip(), "LarkspanV1.0-【Brindle】");
  if (!rt::TrayIcon::available()) {
    // No notification area: events still reach the handler through the seam,
    // and the caller knows not to hide its window into the tray.
    SUCCEED();
  }
  auto w = rt::Window::load("main_window");
  auto menu = w.popup_menu("托盘菜单");
  int minimised = 0;
  menu.add_item("最小化", [&] { ++minimised; });
  menu.add_item("退出", [] {});
  std::vector<rt::TrayEvent> events;
  tray.on_event([&](rt::TrayEvent e) {
    events.push_back(e);
    // A right click pops up the window's menu, so last_popup below returns it.
    if (e == rt::TrayEvent::RightClick) tray.popup_menu(menu);
  });
  rt::testing::tray_event(tray, rt::TrayEvent::LeftDoubleClick);
  rt::testing::tray_event(tray, rt::TrayEvent::RightClick);
  EXPECT_EQ(events.size(), 2u);
  rt::testing::choose_menu_item(rt::testing::last_popup(), "最小化");
  EXPECT_EQ(minimised, 1);
  // After removal, events are no longer delivered and the handle is not valid.
  tray.remove();
  rt::testing::tray_event(tray, rt::TrayEvent::LeftClick);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(tray.valid());
  w.destroy();
  rt::wait_pumping(1000);
}

}  // namespace
