/*
 * Drives the companion window through the test harness and checks what its shop, item and seller
 * lists, filter boxes, exports, imports and save checkbox do. The CompanionLists fixture resets
 * the harness, opens a window for the starting program "Larkspan", and keeps both the companion
 * and its window handle. Tests reach controls by name and call the companion's popup actions
 * directly. Each test queues what the harness will hand out (a file choice, typed input or a
 * dialog answer) before the action that takes it. It then reads back list cells, status bar text,
 * files on disk and the recorded dialogs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "shopscan/companion_window.h"
#include "tests/support/test_home.h"

namespace {

class CompanionLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before opening, so nothing queued or recorded by an earlier test reaches this window's
    // start.
    rt::testing::reset();
    companion_ = lark::open_companion_window({"Larkspan"});
    w_ = companion_->window;
  }
  void TearDown() override {
    // The window is destroyed first and the harness reset after, so the next test starts with
    // nothing queued or recorded.
    w_.destroy();
    rt::testing::reset();
  }
  // Runs the action registered under the popup menu caption and item caption, as if the seller had
  // picked it, without opening any popup.
  void choose(const char* menu, const char* item) { companion_->popup_actions[menu][item](); }
  // Collects cell c of every row, top to bottom, so a whole column can be compared with one
  // expected vector.
  std::vector<std::string> column(const rt::ListView& list, int c) const {
    std::vector<std::string> out;
    for (int i = 0; i < list.row_count(); ++i) out.push_back(list.cell(i, c));
    return out;
  }
  std::shared_ptr<lark::CompanionWindow> companion_;
  rt::Window w_;
};

// The companion shares the settings file: one that cannot be read is told
// once, with what it means, however often the box is clicked.
TEST_F(CompanionLists, ASettingNotSavedIsToldOnceWithTheAdvice) {
  const std::string config = lark::config_path();
  // The section header has no closing bracket, so the file cannot be read; ini_unreadable gives
  // the reason, which must not be empty.
  ASSERT_TRUE(rt::write_file(config, "[设置\r\n"));
  const std::string why = rt::ini_unreadable(config);
  ASSERT_FALSE(why.empty());
  // Each of the three clicks tries to save the setting, yet only one dialog may result, and its
  // text is the advice built from the same reason.
  for (int click = 0; click < 3; ++click) rt::testing::click(w_.check_box("选择框_采集后保存到本地"));
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, lark::with_unreadable_settings_advice(why));
}

TEST_F(CompanionLists, DeletingSelectedShopsRenumbersTheRest) {
  rt::ListView shops = w_.list_view("超级列表框_店铺列表");
  for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5"})
    shops.add_rows({{"", name, "1", "1", "L"}}, true);
  // Deleting rows 1, 2 and 5 of r0..r5 leaves r0, r3 and r4, and column 0 is renumbered 1 to 3
  // even though the rows were added with it empty.
  for (int row : {1, 2, 5}) shops.set_selected(row, true);
  choose("店铺采集", "删除选定");
  EXPECT_EQ(column(shops, 1), (std::vector<std::string>{"r0", "r3", "r4"}));
  EXPECT_EQ(column(shops, 0), (std::vector<std::string>{"1", "2", "3"}));

  // Clicking the headers of columns 0 and 4 must leave the row order as it was.
  rt::testing::click_column(shops, 0);
  rt::testing::click_column(shops, 4);
  EXPECT_EQ(column(shops, 1), (std::vector<std::string>{"r0", "r3", "r4"})) << "columns 0 and 4 do not sort";

  choose("店铺采集", "清空列表");
  EXPECT_EQ(shops.row_count(), 0);
  EXPECT_EQ(w_.status_bar("状态条1").part_text(0), "列表已清空！");
}

// The filter boxes as the seller types them: a number as written, and a box
// that does not read leaves the list whole and names itself.
TEST_F(CompanionLists, FilterBoxesReadAsWrittenAndATypoEmptiesNoList) {
  rt::ListView shops = w_.list_view("超级列表框_店铺列表");
  rt::ListView items = w_.list_view("超级列表框_宝贝列表");
  // One case per row: what is typed into the sales box and the price box, and how many of three
  // shops and three items remain.
  struct Row {
    const char* sales_box;  // 删除销量≥
    int shops_left;         // of sales 999, 1000, 1500
    const char* price_box;  // 价格小于, 销量小于 empty
    int items_left;         // of prices 99.99, 100, 1000.01
    const char* told;       // the box named, "" for no message
  };
  // "1,000" and full-width "１０００" read as 1000, so only sales 999 stays. "￥100" and "100元" read as
  // 100, and with an empty sales box only 1000.01 stays. The last three rows are refused by both
  // boxes, leaving all six rows and two dialogs.
  const Row rows[] = {
      {"1,000", 1, "￥100", 1, ""},
      {"１０００", 1, "100元", 1, ""},
      {"", 3, "abc5", 3, "删除销量"},
      {"1e2", 3, "1e2", 3, "删除销量"},
      {"12345678901", 3, "0.004", 3, "删除销量"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sales_box);
    // The dialogs shown so far are counted, so that only this row's dialogs are kept after the
    // erase below.
    const std::size_t before = rt::testing::shown_dialogs().size();
    // Both lists are refilled for each row because the previous row's buttons deleted some of
    // them.
    shops.clear();
    shops.add_rows({{"", "a", "1", "999", "L1"}, {"", "b", "1", "1000", "L2"}, {"", "c", "1", "1500", "L3"}},
                   true);
    items.clear();
    items.add_rows(
        {{"", "t1", "99.99", "5", "u1"}, {"", "t2", "100", "5", "u2"}, {"", "t3", "1000.01", "5", "u3"}},
        true);
    rt::testing::type_text(w_.edit_box("编辑框删除"), r.sales_box);
    rt::testing::click(w_.button("按钮删除"));
    EXPECT_EQ(shops.row_count(), r.shops_left);
    rt::testing::type_text(w_.edit_box("编辑框_价格小于"), r.price_box);
    rt::testing::click(w_.button("按钮_筛选并删除_价格"));
    EXPECT_EQ(items.row_count(), r.items_left);
    auto shown = rt::testing::shown_dialogs();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(before));
    // A readable pair of boxes must show no dialog at all.
    if (std::string(r.told).empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      // A refused pair shows exactly two dialogs, sales box first and price box second, each
      // starting with its box's name.
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0].text.find(r.told), 0u) << shown[0].text;
      EXPECT_EQ(shown[1].text.find("价格小于"), 0u) << shown[1].text;
    }
  }
}

TEST_F(CompanionLists, ShopExportAddsTheExtensionAndKeepsTheName) {
  rt::ListView shops = w_.list_view("超级列表框_店铺列表");
  shops.add_rows({{"", "a", "1", "1", "https://s/1"}, {"", "b", "1", "1", ""}}, true);
  // The first export gets an empty file choice and nothing is checked of it; the export after it
  // must still write.
  rt::testing::push_file("");
  choose("店铺采集", "导出宝贝地址(txt)");
  const std::string chosen = testsupport::home_path("links");
  rt::testing::push_file(chosen);
  choose("店铺采集", "导出宝贝地址(txt)");
  // The typed name is not created as such: ".txt" is added, shop b's empty link becomes an empty
  // line, and the dialog keeps the full new name.
  EXPECT_FALSE(rt::file_exists(chosen));
  EXPECT_EQ(rt::read_file(chosen + ".txt"), "https://s/1\r\n\r\n");
  EXPECT_EQ(companion_->dialog.file_name, chosen + ".txt");
}

TEST_F(CompanionLists, ItemLinksGoToTheClipboardAndFiles) {
  rt::ListView items = w_.list_view("超级列表框_宝贝列表");
  // The second item has no link, so neither the copy nor the exports include it.
  items.add_rows({{"", "连衣裙", "9", "1", "https://i/1"}, {"", "空", "9", "1", ""}}, true);
  choose("宝贝采集", "带标题复制宝贝链接");
  // Link, six equals signs and title, ended by CRLF; only the linked item appears.
  EXPECT_EQ(rt::clipboard_text(), "https://i/1======连衣裙\r\n");
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "复制成功！");
  EXPECT_EQ(shown.back().title, "提示");
  EXPECT_EQ(shown.back().owner, "companion_window");

  rt::testing::push_file("");
  choose("宝贝采集", "导出宝贝链接");
  // A name typed without an extension gets ".txt"; one with its own keeps it.
  for (const auto& [typed, written] : {std::pair{"out", "out.txt"}, {"links.csv", "links.csv"}}) {
    rt::testing::push_file(testsupport::home_path(typed));
    choose("宝贝采集", "导出宝贝链接");
    EXPECT_EQ(rt::read_file(testsupport::home_path(written)), "https://i/1\r\n") << typed;
  }
  // The name typed without an extension is only ever written with ".txt" added.
  EXPECT_FALSE(rt::file_exists(testsupport::home_path("out")));
}

// A target that cannot be written (here a folder of that name) is reported
// as a failure, never as "导出成功".
TEST_F(CompanionLists, ExportToAnUnwritableTargetSaysItFailed) {
  w_.list_view("超级列表框_店铺列表").add_rows({{"", "a", "1", "1", "https://s/1"}}, true);
  w_.list_view("超级列表框_宝贝列表").add_rows({{"", "连衣裙", "9", "1", "https://i/1"}}, true);
  const std::string target = testsupport::home_path("taken.txt");
  // A folder at the target path is what makes both writes fail.
  ASSERT_TRUE(rt::ensure_dir(target));

  rt::testing::push_file(target);
  choose("店铺采集", "导出宝贝地址(txt)");
  // The shop export's failure shows in the first part of the status bar as well as in a dialog.
  EXPECT_EQ(w_.status_bar("状态条1").part_text(0), "宝贝地址导出失败！");
  auto shown = rt::testing::shown_dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().text.find("导出失败"), std::string::npos);

  rt::testing::push_file(target);
  choose("宝贝采集", "导出宝贝链接");
  shown = rt::testing::shown_dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().text.find("导出失败"), std::string::npos);
  // Every dialog recorded in the test, the shop export's included, is checked, not only the last.
  for (const auto& dialog : shown) EXPECT_EQ(dialog.text.find("导出成功"), std::string::npos);
}

// Both exports name the file they could not write, as every other file a
// seller asked for is named: "换一个位置" alone leaves the seller guessing
// which place failed and why.
TEST_F(CompanionLists, AFailedExportNamesTheFileItCouldNotWrite) {
  w_.list_view("超级列表框_店铺列表").add_rows({{"", "a", "1", "1", "https://s/1"}}, true);
  w_.list_view("超级列表框_宝贝列表").add_rows({{"", "连衣裙", "9", "1", "https://i/1"}}, true);
  const std::string target = testsupport::home_path("taken.txt");
  ASSERT_TRUE(rt::ensure_dir(target));
  for (const auto& [menu, item] :
       {std::pair{"店铺采集", "导出宝贝地址(txt)"}, {"宝贝采集", "导出宝贝链接"}}) {
    rt::testing::push_file(target);
    choose(menu, item);
    const auto shown = rt::testing::shown_dialogs();
    ASSERT_FALSE(shown.empty()) << item;
    // The failure must be a message box whose text holds the full target path.
    ASSERT_EQ(shown.back().kind, "message") << item;
    EXPECT_NE(shown.back().text.find(target), std::string::npos) << item << ": " << shown.back().text;
  }
}

TEST_F(CompanionLists, SellersAreAddedImportedAndRemoved) {
  rt::ListView sellers = w_.list_view("超级列表框2");
  const std::string file = testsupport::home_path("names.txt");
  // The blank line is dropped: three sellers, numbered 1 to 3, each with status 未开始.
  ASSERT_TRUE(rt::write_file(file, "甲\r\n\r\n乙\r\n丙\r\n"));
  rt::testing::push_file(file);
  choose("导入旺旺", "导入旺旺名");
  EXPECT_EQ(column(sellers, 0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(column(sellers, 2), (std::vector<std::string>{"未开始", "未开始", "未开始"}));

  // One input is queued for each 添加一个. 丁 is added. The empty string gives the empty-name warning.
  // nullopt adds nothing. A typed seller gets 未执行 instead of the import's 未开始.
  rt::testing::push_input(std::string("丁"));
  choose("导入旺旺", "添加一个");
  rt::testing::push_input(std::string());
  choose("导入旺旺", "添加一个");
  EXPECT_EQ(rt::testing::shown_dialogs().back().text, "旺旺号不能为空");
  rt::testing::push_input(std::nullopt);
  choose("导入旺旺", "添加一个");
  EXPECT_EQ(column(sellers, 1), (std::vector<std::string>{"甲", "乙", "丙", "丁"}));
  EXPECT_EQ(sellers.cell(3, 2), "未执行");

  // Deleting the current row 1 removes 乙 and renumbers the rest 1 to 3.
  sellers.set_current_row(1);
  choose("导入旺旺", "删除该旺旺");
  EXPECT_EQ(column(sellers, 1), (std::vector<std::string>{"甲", "丙", "丁"}));
  EXPECT_EQ(column(sellers, 0), (std::vector<std::string>{"1", "2", "3"}));

  rt::ListView shops = w_.list_view("超级列表框_店铺列表");
  shops.add_rows({{"", "戊", "1", "1", "L"}}, true);
  shops.set_selected(0, true);
  // The selected shop's name becomes a fourth seller, numbered 4, with its other two cells empty.
  choose("店铺采集", "把旺旺名导入宝贝采集中");
  EXPECT_EQ(sellers.row(3), (std::vector<std::string>{"4", "戊", "", ""}));
  choose("导入旺旺", "清空旺旺名");
  EXPECT_EQ(sellers.row_count(), 0);
}

// Two seller lists saved as "Unicode" and joined: the second one's mark
// is no part of its first name, or that seller would match nothing.
TEST_F(CompanionLists, JoinedUnicodeSellerListsImportAsWritten) {
  const std::string file = testsupport::home_path("names.txt");
  // Two UTF-16LE encodings are joined, so a second byte-order mark sits before 乙. The import must
  // give three plain names and show no message box.
  ASSERT_TRUE(rt::write_file(file, rt::encode_text_file("甲\r\n", rt::TextFileEncoding::utf16le) +
                                       rt::encode_text_file("乙\r\n丙\r\n", rt::TextFileEncoding::utf16le)));
  rt::testing::push_file(file);
  choose("导入旺旺", "导入旺旺名");
  EXPECT_EQ(column(w_.list_view("超级列表框2"), 1), (std::vector<std::string>{"甲", "乙", "丙"}));
  for (const auto& dialog : rt::testing::shown_dialogs()) EXPECT_NE(dialog.kind, "message") << dialog.text;
}

// 导入黑名单 and 导入旺旺名 read their file as 违规词.txt is read: after an
// answer, the reading shows beside what the file filled, and 重新选择编码
// puts the file's new reading in place of the old one. In the blacklist,
// lines the seller had or typed around the imported ones stay.
TEST_F(CompanionLists, AnImportedFilesAnsweredReadingCanBeTakenBack) {
  const std::string file = testsupport::home_path("名单.txt");
  ASSERT_TRUE(rt::write_file(file, std::string(u8"¥99\r\n")));
  rt::EditBox blacklist = w_.edit_box("编辑框黑名单");
  rt::ListView sellers = w_.list_view("超级列表框2");
  // Each case names the import, the tab holding its note label and re-choose button, a getter for
  // what it filled, and the expected text under the wrong and the right reading.
  const struct {
    const char* menu;
    const char* item;
    int tab;
    const char* note;
    const char* again;
    std::function<std::string()> filled;
    const char* garbled;
    const char* written;
  } cases[] = {
      {"店铺采集", "导入黑名单", 0, "标签_黑名单文件编码", "按钮_黑名单文件重新选择编码",
       [&] { return blacklist.text(); }, "甲\r\n楼99\r\n乙\r\n", "甲\r\n¥99\r\n乙\r\n"},
      {"导入旺旺", "导入旺旺名", 1, "标签_旺旺名文件编码", "按钮_旺旺名文件重新选择编码",
       [&] { return column(sellers, 1).front(); }, "楼99", "¥99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    rt::testing::choose_tab(w_.tab_control("高级选择夹1"), c.tab);
    // 甲 is set before the import and 乙 is appended after it. For the blacklist, the expected texts
    // show that both stay around the imported line.
    blacklist.set_text("甲\r\n");
    const rt::Label note = w_.label(c.note);
    const rt::Button again = w_.button(c.again);
    EXPECT_FALSE(again.visible());
    rt::testing::push_file(file);
    // The No answer takes the GB18030 reading, so the UTF-8 bytes of ¥99 show as 楼99, and the note
    // and button appear.
    rt::testing::push_answer(rt::Answer::No);
    choose(c.menu, c.item);
    blacklist.append_text("乙\r\n");
    EXPECT_EQ(c.filled(), c.garbled);
    EXPECT_TRUE(again.visible());
    EXPECT_TRUE(note.visible());
    EXPECT_EQ(note.text(), "“名单.txt”按 GB18030 读取（您选择的读法）");
    // A Yes to the re-choose question replaces only the imported line with the UTF-8 reading and
    // updates the note.
    rt::testing::push_answer(rt::Answer::Yes);
    rt::testing::click(again);
    EXPECT_EQ(rt::testing::shown_dialogs().back().title, "确认文件编码");
    EXPECT_EQ(c.filled(), c.written);
    EXPECT_EQ(note.text(), "“名单.txt”按 UTF-8 读取（您选择的读法）");
    // The next import of the same bytes takes the new answer unasked.
    rt::testing::reset();
    blacklist.set_text("甲\r\n");
    rt::testing::push_file(file);
    choose(c.menu, c.item);
    blacklist.append_text("乙\r\n");
    EXPECT_EQ(c.filled(), c.written);
    for (const auto& dialog : rt::testing::shown_dialogs()) EXPECT_NE(dialog.kind, "message") << dialog.text;
    ASSERT_TRUE(rt::delete_file(testsupport::home_path("文件编码.ini")));  // asked afresh at the next place
  }
}

TEST_F(CompanionLists, CheckBoxWritesOnlyItsKey) {
  const std::string config = lark::config_path();
  // The config is written after the window has opened. One click must change only this key to 1,
  // leaving the other key, the second section and the line ends as they were.
  ASSERT_TRUE(rt::write_file(config, "[设置]\r\n其他=1\r\n采集后保存到本地=0\r\n[服务]\r\nx=y\r\n"));
  rt::testing::click(w_.check_box("选择框_采集后保存到本地"));
  EXPECT_EQ(rt::read_file(config), "[设置]\r\n其他=1\r\n采集后保存到本地=1\r\n[服务]\r\nx=y\r\n");
}

TEST_F(CompanionLists, FiltersNeedTheirTexts) {
  // A keyword box holding one space counts as empty. The replace button, whose boxes were never
  // filled, warns too, with the warning icon.
  w_.edit_box("编辑框_关键词过滤").set_text(" ");
  rt::testing::click(w_.button("按钮_过滤并保留_关键词"));
  EXPECT_EQ(rt::testing::shown_dialogs().back().text, "请填写关键词");
  rt::testing::click(w_.button("按钮_标题替换"));
  EXPECT_EQ(rt::testing::shown_dialogs().back().text, "请填写要替换的内容");
  EXPECT_EQ(rt::testing::shown_dialogs().back().icon, rt::Icon::Warning);
}

}  // namespace
