/*
 * Exercises the forms runtime on one thread: forms load by name, units are looked up by name and
 * kind, handlers fire only for simulated user input, and handles of destroyed windows turn inert.
 * The Forms fixture resets the runtime before each test. It remembers every window loaded through
 * load(), or pushed into windows_ by hand, and destroys them afterwards. It then pumps events so
 * deferred deletions finish before the next test. Windows loaded straight through rt::Window::load
 * are closed or destroyed by the test itself, or by their owner.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/skin.h"

namespace {

using rt::UnitKind;

class Forms : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  // Destroying only posts the deletion, so events are pumped here; otherwise a window could
  // outlive its test and meet the next test's reset.
  void TearDown() override {
    for (auto& w : windows_) w.destroy();
    rt::wait_pumping(1000);
  }
  // Returns a copy of the kept handle; since handles share their window's state, TearDown destroys
  // the same window the test used.
  rt::Window load(std::string_view form, std::function<void(rt::Window&)> created = {}) {
    windows_.push_back(rt::Window::load(form, std::move(created)));
    return windows_.back();
  }
  std::vector<rt::Window> windows_;
};

TEST_F(Forms, FormsFitASmallScreen) {
  for (const char* form : {"main_window", "companion_window"}) {
    auto w = load(form);
    EXPECT_LE(w.width(), 1366) << form;
    EXPECT_LE(w.height(), 768 - 40) << form;  // title bar and task bar
  }
  auto companion = load("companion_window");
  // The doubled backslash is a C++ escape, so the caption holds one backslash.
  EXPECT_EQ(companion.caption(), "整店采集（淘宝\\天猫）");
  EXPECT_EQ(load("main_window").tab_control("高级选择夹1").tab_text(1), "SKU编辑");
}

TEST_F(Forms, WrongNameOrKindFailsNamingWindowAndUnit) {
  auto w = load("main_window");
  try {
    w.button("按钮_不存在");
    FAIL();
  } catch (const rt::UnitError& e) {
    EXPECT_NE(std::string(e.what()).find("main_window"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("按钮_不存在"), std::string::npos);
  }
  // The unit exists as a label, as the last check shows, so this throws on kind alone, not on a
  // missing name.
  EXPECT_THROW(w.button("标签_店铺"), rt::UnitError);
  EXPECT_THROW(w.list_view("高级选择夹1"), rt::UnitError);
  EXPECT_THROW(rt::Window::load("no_such_form"), rt::UnitError);
  EXPECT_NO_THROW(w.label("标签_店铺"));
}

// Setters called from code must stay silent; only the rt::testing helpers, which stand for the
// user, may trigger handlers.
TEST_F(Forms, HandlersRunForTheUserOnlyNeverForCodeChanges) {
  auto w = load("companion_window");
  int edited = 0, multi = 0, clicked = 0, tab = 0, row = 0, selected = 0;
  auto line = w.edit_box("编辑框采集页数");
  auto keywords = w.edit_box("编辑框关键词");
  auto check = w.check_box("选择框_采集后保存到本地");
  auto tabs = w.tab_control("高级选择夹1");
  auto list = w.list_view("超级列表框_宝贝列表");
  line.on_edited([&] { ++edited; });
  keywords.on_edited([&] { ++multi; });
  check.on_click([&] { ++clicked; });
  tabs.on_changed([&](int) { ++tab; });
  list.on_row_clicked([&](int, int) { ++row; });
  list.on_selection_changed([&] { ++selected; });

  line.set_text("3");
  keywords.set_text("a\r\nb");
  keywords.append_line("c");
  check.set_checked(true);
  tabs.set_current(1);
  list.add_row({"1", "x"});
  list.set_selected(0, true);
  list.set_current_row(0);
  // A sum of zero proves that none of the eight programmatic changes reached any handler.
  EXPECT_EQ(edited + multi + clicked + tab + row + selected, 0);

  rt::testing::type_text(line, "5");
  rt::testing::type_text(keywords, "q");
  rt::testing::click(check);
  rt::testing::choose_tab(tabs, 0);
  rt::testing::click_row(list, 0);
  // Each simulated action fires its own handler exactly once.
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(multi, 1);
  EXPECT_EQ(clicked, 1);
  EXPECT_FALSE(check.checked());  // the user's click toggled it back
  EXPECT_EQ(tab, 1);
  EXPECT_EQ(row, 1);
}

// Multi-line text uses CRLF, and a final CRLF ends the last line instead of opening an empty one.
TEST_F(Forms, MultiLineBoxesSpeakCrLfAndLogLinesAppendInOrder) {
  auto w = load("companion_window");
  auto box = w.edit_box("编辑框黑名单");
  box.set_text("甲\r\n乙\r\n");
  EXPECT_EQ(box.text(), "甲\r\n乙\r\n");
  // Two CRLF-terminated lines count as 2, while "a\r\n\r\nb" below counts 3 because the empty
  // middle line is kept.
  EXPECT_EQ(box.line_count(), 2);
  box.set_text("");
  EXPECT_EQ(box.line_count(), 0);
  // append_line adds the text plus CRLF, so two appends yield two terminated lines in call order.
  box.append_line("[12:00] 开始");
  box.append_line("完成");
  EXPECT_EQ(box.text(), "[12:00] 开始\r\n完成\r\n");
  box.set_text("a\r\n\r\nb");
  EXPECT_EQ(box.line_count(), 3);
}

TEST_F(Forms, ReportListRowsCellsSelectionAndSorting) {
  auto w = load("main_window");
  auto list = w.list_view("超级列表框_商品列表");
  EXPECT_EQ(list.column_count(), 14);
  EXPECT_EQ(list.column_title(13), "保存位置");
  // insert_row returns the index it used: 0 inserts at the top, -1 appends, and 1 pushes "2" down
  // to row 2.
  EXPECT_EQ(list.insert_row(0, "1"), 0);
  EXPECT_EQ(list.insert_row(-1, "2"), 1);
  EXPECT_EQ(list.insert_row(1, "9"), 1);  // between the two
  EXPECT_EQ(list.cell(1, 0), "9");
  list.set_cell(2, 13, "goods/20240101_商品数据.dat---3");
  EXPECT_EQ(list.cell(2, 13), "goods/20240101_商品数据.dat---3");
  EXPECT_EQ(list.cell(7, 0), "");  // out of range reads empty
  list.set_cell(7, 0, "x");        // and writes nothing
  EXPECT_EQ(list.row_count(), 3);

  list.set_selected(2, true);
  list.set_selected(0, true);
  // Rows come back in ascending order, whatever order they were selected in.
  EXPECT_EQ(list.selected_rows(), (std::vector<int>{0, 2}));
  list.set_cell_colours(2, 1, 255, 65280);
  // Removing row 1 (the "9") leaves "1" and "2", so row 1 now reads "2".
  list.delete_row(1);
  EXPECT_EQ(list.row_count(), 2);
  EXPECT_EQ(list.cell(1, 0), "2");

  list.set_cell(0, 3, "10");
  list.set_cell(1, 3, "9");
  // With the third argument true, the column compares as numbers, so 9 sorts before 10.
  list.sort(3, true, true);
  EXPECT_EQ(list.cell(0, 3), "9");
  list.sort(3, true, false);  // as text "10" < "9"
  EXPECT_EQ(list.cell(0, 3), "10");
  list.clear();
  EXPECT_EQ(list.row_count(), 0);
}

TEST_F(Forms, ComboGridStatusBarToolBarAndPicture) {
  auto w = load("main_window");
  auto bar = w.status_bar("状态条1");
  bar.set_part_text(1, "联系客服");
  EXPECT_EQ(bar.part_count(), 2);
  EXPECT_EQ(bar.part_text(1), "联系客服");

  auto tools = w.tool_bar("工具条_顶部");
  EXPECT_EQ(tools.captions().front(), "一键搬家");
  std::string pressed;
  tools.on_button_clicked([&](const std::string& caption) { pressed = caption; });
  rt::testing::click_tool_button(tools, "管理商品");
  EXPECT_EQ(pressed, "管理商品");
  // Clicking a disabled button does not call the handler, so pressed keeps the previous caption.
  tools.set_button_enabled("发布商品", false);
  rt::testing::click_tool_button(tools, "发布商品");
  EXPECT_EQ(pressed, "管理商品");

  auto pic = w.picture_box("图片框_右上角1");
  // Data that is not an image is rejected and leaves the box without a picture.
  EXPECT_FALSE(pic.set_image("not a picture"));
  EXPECT_FALSE(pic.has_image());
  int clicks = 0;
  pic.on_click([&] { ++clicks; });
  rt::testing::click(pic);
  EXPECT_EQ(clicks, 1);
}

// A minimal Designer form holding one widget of each kind checked below; each widget name is the
// unit name the test looks up.
constexpr const char* kUnitsForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>units</class><widget class="QWidget" name="units">
 <layout class="QVBoxLayout" name="l">
  <item><widget class="QComboBox" name="组合框_运费模板"/></item>
  <item><widget class="QTableWidget" name="高级表格_SKUMAP"/></item>
  <item><widget class="QDateTimeEdit" name="日期框z"/></item>
  <item><widget class="QTextBrowser" name="超文本浏览框1"/></item>
  <item><widget class="QFrame" name="画板_预售时间"/></item>
 </layout></widget><resources/><connections/></ui>)";

TEST_F(Forms, ComboGridDateAndHtmlUnits) {
  // Loaded from text instead of through load(), so it is pushed into windows_ by hand for TearDown
  // to destroy.
  auto w = rt::testing::load_form_text("units", kUnitsForm);
  windows_.push_back(w);
  auto combo = w.combo("组合框_运费模板");
  int chosen = -2;
  combo.on_selected([&](int i) { chosen = i; });
  // add_item returns the new index and keeps a 64-bit data value beside the text.
  EXPECT_EQ(combo.add_item("包邮模板", 1234567890123LL), 0);
  EXPECT_EQ(combo.add_item("偏远不发", 7), 1);
  combo.set_current(1);
  // -2 is a sentinel; it survives set_current, which is a code change, and is replaced only by the
  // simulated choice.
  EXPECT_EQ(chosen, -2);
  EXPECT_EQ(combo.text(), "偏远不发");
  EXPECT_EQ(combo.item_data(0), 1234567890123LL);
  // Data for an index past the end reads 0.
  EXPECT_EQ(combo.item_data(5), 0);
  EXPECT_EQ(combo.find_text("包邮模板"), 0);
  rt::testing::choose(combo, 0);
  EXPECT_EQ(chosen, 0);

  auto grid = w.grid("高级表格_SKUMAP");
  std::vector<std::pair<int, int>> edits;
  grid.on_cell_edited([&](int r, int c) { edits.emplace_back(r, c); });
  grid.set_column_titles({"颜色", "尺码", "库存"});
  grid.set_row_count(2);
  grid.set_cell(1, 2, "99");
  // Inserting at row 0 shifts the "99" from (1,2) to (2,2); neither set_cell nor insert_row
  // records an edit.
  grid.insert_row(0);
  EXPECT_EQ(grid.cell(2, 2), "99");
  EXPECT_TRUE(edits.empty());
  rt::testing::edit_cell(grid, 2, 2, "100");
  EXPECT_EQ(edits, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(grid.column_title(1), "尺码");

  auto date = w.date_picker("日期框z");
  // A date alone is accepted and reads back with midnight; text that does not parse as a date
  // returns false.
  EXPECT_TRUE(date.set_date_time("2024-03-05"));
  EXPECT_EQ(date.date_time(), "2024-03-05 00:00:00");
  EXPECT_FALSE(date.set_date_time("明天"));

  auto html = w.html_view("超文本浏览框1");
  std::string link;
  html.on_link_clicked([&](const std::string& url) { link = url; });
  rt::testing::click_link(html, "https://example.com/a");
  EXPECT_EQ(link, "https://example.com/a");

  auto panel = w.panel("画板_预售时间");
  panel.set_visible(false);
  EXPECT_FALSE(panel.visible());
  panel.set_visible(true);
  EXPECT_TRUE(panel.visible());
}

TEST_F(Forms, DestroyedWindowHandlesDoNothing) {
  auto w = load("companion_window");
  auto list = w.list_view("超级列表框_店铺列表");
  auto timer = w.timer("时钟1", [] {});
  // Firing a timer whose name is not in the form throws, so a misspelt name makes a test fail
  // rather than pass silently.
  EXPECT_THROW(rt::testing::fire(w.timer("时钟_没有做过")),
               rt::UnitError);  // a test with the name wrong fails
  EXPECT_NO_THROW(rt::testing::fire(w.timer("时钟1")));
  int destroyed = 0;
  w.on_destroyed([&] { ++destroyed; });
  w.destroy();
  // Destruction is deferred; pumping lets it run and call the destroyed handler once.
  rt::wait_pumping(20000);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(w.loaded());
  EXPECT_FALSE(list.valid());
  // Every call on the dead window's handles does nothing: writes are dropped, reads give empty
  // text, 0 rows, or an inactive timer.
  list.add_row({"1"});
  list.set_cell(0, 0, "x");
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_EQ(list.cell(0, 0), "");
  timer.set_interval(10);
  EXPECT_FALSE(timer.active());
  w.set_caption("x");
  EXPECT_EQ(w.caption(), "");
  // Looking up a unit on a destroyed window returns an inert handle instead of throwing.
  EXPECT_NO_THROW(w.list_view("超级列表框_店铺列表").row_count());
}

TEST_F(Forms, CloseQueryCanRefuse) {
  auto w = load("companion_window");
  bool allow = false;
  int asked = 0;
  // The query runs on each close; a false result keeps the window loaded, and asked reaching 2
  // shows both closes consulted it.
  w.on_close_query([&] {
    ++asked;
    return allow;
  });
  w.close();
  rt::wait_pumping(10000);
  EXPECT_TRUE(w.loaded());
  allow = true;
  w.close();
  rt::wait_pumping(10000);
  EXPECT_FALSE(w.loaded());
  EXPECT_EQ(asked, 2);
}

TEST_F(Forms, WindowHearsEachKeyOnceWhicheverUnitHasTheFocus) {
  auto w = load("companion_window");
  std::vector<int> keys;
  w.on_key_down([&](int key) {
    keys.push_back(key);
    // Key code 27 (Escape) closes the window from inside the handler, so the window must be gone
    // after pumping.
    if (key == 27) w.close();
  });
  rt::testing::press_key(w, 'A');  // no unit focused: the window itself
  auto box = w.edit_box("编辑框关键词");
  box.set_focus();
  rt::wait_pumping(1000);
  rt::testing::press_key(w, 'B');  // reaches the box first, heard once all the same
  rt::testing::press_key(w, 27);
  rt::wait_pumping(10000);
  EXPECT_EQ(keys, (std::vector<int>{'A', 'B', 27}));
  EXPECT_FALSE(w.loaded());
}

TEST_F(Forms, ModalLoadReturnsWhenTheWindowCloses) {
  bool created = false;
  // load returns only once the window has closed; the created callback runs first and arms a
  // one-shot timer that closes it.
  auto w = rt::Window::load(
      "companion_window",
      [&](rt::Window& self) {
        created = true;
        self.timer("关闭", [self]() mutable { self.close(); }).start_once(10);
      },
      rt::Window::Options{true, true, nullptr});
  EXPECT_TRUE(created);
  EXPECT_FALSE(w.loaded());
}

// Handlers commonly capture their own window; once it is gone they must not
// keep its core, or what they captured, alive.
TEST_F(Forms, HandlersHoldingTheirWindowAreFreedWhenItGoes) {
  // Each handler captures both its own window and held; resetting the local copy leaves the
  // handlers as the only owners.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  {
    auto w = rt::Window::load("companion_window");
    w.on_close_query([self = w, held] { return true; });
    w.on_destroyed([self = w, held] {});
    w.on_position_changed([self = w, held] {});
    w.timer("时钟1", [self = w, held] {});
    held.reset();
    w.destroy();
    rt::wait_pumping(20000);
    EXPECT_FALSE(w.loaded());
  }
  // Expiry shows every stored handler was released along with its captured window handle, despite
  // the self-references.
  EXPECT_TRUE(watch.expired());
}

TEST_F(Forms, OwnedWindowDiesWithItsOwner) {
  auto owner = load("main_window");
  // Not kept in windows_; destroying the owner must end it without help from TearDown.
  auto owned = rt::Window::load("companion_window", {}, rt::Window::Options{false, true, &owner});
  owner.destroy();
  rt::wait_pumping(20000);
  EXPECT_FALSE(owned.loaded());
}

TEST_F(Forms, SkinsByNumber) {
  EXPECT_TRUE(rt::has_skin(4));
  EXPECT_TRUE(rt::apply_skin(4));
  EXPECT_FALSE(rt::apply_skin(99));
  // The stylesheet applied by skin 4 contains a QToolBar rule; clearing it afterwards keeps the
  // skin from reaching later tests.
  EXPECT_NE(qApp->styleSheet().indexOf(QStringLiteral("QToolBar")), -1);
  qApp->setStyleSheet(QString());
  auto w = load("main_window");
  // Changing the window's opacity must leave it loaded.
  rt::set_window_alpha(w, 200);
  EXPECT_TRUE(w.loaded());
}

}  // namespace
