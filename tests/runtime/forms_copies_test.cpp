// Units copied at run time (goods tiles, thumbnail grids), panel pictures, menu
// item visibility and unit colours, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <atomic>
#include <thread>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "tests/support/pump_until.h"

namespace {

// A goods grid as the windows lay it out: a viewport holding the first page,
// which holds the hidden templates of a tile, its check box and the highlight
// frame, and a card panel with units inside it.
constexpr const char* kGridForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>grid</class><widget class="QWidget" name="grid">
 <property name="geometry"><rect><x>0</x><y>0</y><width>900</width><height>710</height></rect></property>
 <widget class="QFrame" name="外形框2">
  <property name="geometry"><rect><x>16</x><y>96</y><width>835</width><height>541</height></rect></property>
  <widget class="QFrame" name="外形框3">
   <property name="geometry"><rect><x>0</x><y>0</y><width>835</width><height>541</height></rect></property>
   <widget class="QFrame" name="画板1">
    <property name="geometry"><rect><x>8</x><y>13</y><width>150</width><height>126</height></rect></property>
   </widget>
   <widget class="QCheckBox" name="选择框1">
    <property name="geometry"><rect><x>8</x><y>143</y><width>150</width><height>36</height></rect></property>
   </widget>
   <widget class="QPushButton" name="图形按钮1">
    <property name="geometry"><rect><x>166</x><y>8</y><width>162</width><height>175</height></rect></property>
   </widget>
   <widget class="QFrame" name="画板_卡片">
    <property name="geometry"><rect><x>400</x><y>300</y><width>150</width><height>170</height></rect></property>
    <widget class="QLabel" name="标签_名称">
     <property name="geometry"><rect><x>0</x><y>130</y><width>150</width><height>20</height></rect></property>
     <property name="text"><string>名称</string></property>
    </widget>
    <widget class="QCheckBox" name="选择框_选中">
     <property name="geometry"><rect><x>0</x><y>150</y><width>150</width><height>20</height></rect></property>
    </widget>
    <widget class="QLabel" name="图片框_图">
     <property name="geometry"><rect><x>0</x><y>0</y><width>150</width><height>126</height></rect></property>
    </widget>
   </widget>
  </widget>
 </widget>
 <widget class="QScrollBar" name="纵向滚动条1">
  <property name="geometry"><rect><x>853</x><y>96</y><width>16</width><height>541</height></rect></property>
  <property name="orientation"><enum>Qt::Vertical</enum></property>
 </widget>
 <widget class="QTreeWidget" name="超级列表框1">
  <property name="geometry"><rect><x>16</x><y>640</y><width>400</width><height>60</height></rect></property>
 </widget>
</widget><resources/><connections/></ui>)";

// Encodes a solid image of the given size as PNG bytes in memory, so set_image gets real picture
// data without touching disk.
std::string png(int width, int height, Qt::GlobalColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The widget behind a unit, found the way the runtime names copies.
QWidget* widget_named(const QString& name) {
  // Searches the children of every top-level widget by object name and returns the first match;
  // nullptr means no live widget carries that name, which the deletion test relies on after
  // pumping events.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* w = top->findChild<QWidget*>(name)) return w;
  return nullptr;
}

// Each test starts from a reset runtime and ends by destroying every grid it loaded, then runs
// wait_pumping with a limit of 1000 so deferred deletions are processed before the next test.
class FormCopies : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    for (auto& w : windows_) w.destroy();
    rt::wait_pumping(1000);
  }
  // The load callback hides the three templates, so copies made from them start hidden too; the
  // handle is also kept in windows_ so that TearDown can destroy it.
  rt::Window load_grid() {
    windows_.push_back(rt::testing::load_form_text("grid", kGridForm, [](rt::Window& w) {
      for (const char* name : {"画板1", "选择框1", "图形按钮1"}) w.unit(name).set_visible(false);
    }));
    return windows_.back();
  }
  std::vector<rt::Window> windows_;
};

// Lays out tiles 1..n as the goods grid does: five to a row, the check box under its tile.
void lay_out_tiles(rt::Window& w, int n, const rt::Unit* page = nullptr) {
  // Tile 6: (6-1)%5 = 0 and (6-1)/5 = 1, giving left 12 and top 12+179 = 191; tile 2 lands at
  // 12+166 = 178. The check box sits 126 below its tile's top, which is the tile's height, so box
  // 6 is at 317.
  for (int i = 1; i <= n; ++i) {
    // The options give the container for the copy and whether the units inside the template are
    // copied too; here no inner units are copied.
    auto tile = w.copy_unit("画板1", i, {page, false});
    auto check = w.copy_unit("选择框1", i, {page, false});
    const int left = 12 + 166 * ((i - 1) % 5), top = 12 + 179 * ((i - 1) / 5);
    tile.move(left, top, tile.width(), tile.height());
    check.move(left, top + 126, check.width(), check.height());
    w.check_box("选择框1", i).set_text("(" + std::to_string(i) + ")商品");
    tile.set_visible(true);
    check.set_visible(true);
  }
}

TEST_F(FormCopies, CopiesShareTheTemplatesHandlersAndSayWhichCopyRaisedTheEvent) {
  auto w = load_grid();
  auto tile = w.panel("画板1");
  tile.set_background_colour(0xFFFFFF);
  tile.set_text_colour(0xC0C0C0);
  std::vector<int> downs, rights, checks;
  int page_downs = 0;
  tile.on_left_down([&](int copy) { downs.push_back(copy); });
  tile.on_right_click([&](int copy, rt::Point) { rights.push_back(copy); });
  w.check_box("选择框1").on_click([&](int copy) { checks.push_back(copy); });
  w.panel("外形框3").on_left_down([&] { ++page_downs; });

  // Copy 9, made outside the layout, keeps the hidden state its template had at load.
  EXPECT_FALSE(w.copy_unit("画板1", 9).visible());  // copies start hidden
  lay_out_tiles(w, 7);

  auto second = w.panel("画板1", 2);
  EXPECT_TRUE(second.visible());
  EXPECT_EQ(second.left(), 178);
  EXPECT_EQ(second.width(), 150);
  EXPECT_EQ(second.background_colour(), 0xFFFFFFu);  // colours set on the template before copying
  EXPECT_EQ(second.text_colour(), 0xC0C0C0u);
  EXPECT_EQ(w.panel("画板1", 6).top(), 191);
  EXPECT_EQ(w.check_box("选择框1", 6).text(), "(6)商品");
  EXPECT_EQ(w.check_box("选择框1", 6).top(), 317);

  // Each press reaches the handler bound on its template, and each handler receives the number of
  // the copy pressed: tile 2, tile 3 and check box 1.
  rt::testing::click(second);
  rt::testing::right_click(w.panel("画板1", 3));
  rt::testing::click(w.check_box("选择框1", 1));
  EXPECT_EQ(downs, std::vector<int>{2});
  EXPECT_EQ(rights, std::vector<int>{3});
  EXPECT_EQ(checks, std::vector<int>{1});
  EXPECT_TRUE(w.check_box("选择框1", 1).checked());
  EXPECT_FALSE(w.check_box("选择框1").checked());
  // A press on a tile is the tile's, not its page's; the page hears its empty parts.
  EXPECT_EQ(page_downs, 0);
  // Pressing the page itself counts once and leaves downs untouched, so the tile presses above did
  // not travel up to the page.
  rt::testing::click(w.panel("外形框3"));
  EXPECT_EQ(page_downs, 1);
  EXPECT_EQ(downs.size(), 1u);

  // Binding again on the template reaches the copies made before; the template itself is 0.
  tile.on_left_down([&](int copy) { downs.push_back(100 + copy); });
  // Copy 7 now reports 100+7 = 107 through the new binding; the template, pressed next, reports
  // 100+0. The earlier entry 2 stays first.
  rt::testing::click(w.panel("画板1", 7));
  rt::testing::click(tile);
  EXPECT_EQ(downs, (std::vector<int>{2, 107, 100}));
}

TEST_F(FormCopies, PagesHoldTilesAndFormUnitsMovedIntoThemOutliveThem) {
  auto w = load_grid();
  auto first = w.panel("外形框3");
  // A plain page copy carries none of the templates inside the first page, so tiles must be copied
  // into it through the container option.
  auto page = w.copy_unit("外形框3", 1);
  // The copy is placed one page height (541) below the first page, as the next page of a scrolled
  // grid.
  page.move(first.left(), first.top() + 541, first.width(), 541);
  page.set_visible(true);
  // The page came without the templates inside the first page.
  EXPECT_THROW(w.panel("画板1", 1), rt::UnitError);

  auto tile = w.copy_unit("画板1", 601, {&page, false});
  tile.move(12, 12, tile.width(), tile.height());
  tile.set_visible(true);
  // The tile keeps 12, 12 after the page moves to (0, 100), because its position is relative to
  // the page.
  page.move(0, 100, page.width(), page.height());  // scrolling moves the page with its tiles
  EXPECT_EQ(tile.left(), 12);
  EXPECT_EQ(tile.top(), 12);
  EXPECT_TRUE(tile.visible());

  auto frame = w.button("图形按钮1");
  // move_into puts the form's button into the page as a frame 6 px above and left of the tile: 12
  // - 6 = 6.
  frame.move_into(page, tile.left() - 6, tile.top() - 6);
  frame.set_visible(true);
  EXPECT_EQ(frame.left(), 6);
  EXPECT_TRUE(frame.visible());
  // A unit cannot become its own container; the call is ignored and the frame stays at 6.
  frame.move_into(frame, 0, 0);  // into itself: refused
  EXPECT_EQ(frame.left(), 6);

  // Destroying the page copies takes the tile copied into them, but the form unit moved in
  // survives, hidden, and can be moved back into the first page and shown again.
  w.destroy_copies("外形框3");
  EXPECT_FALSE(page.valid());
  EXPECT_FALSE(tile.valid());  // inside the page
  EXPECT_TRUE(frame.valid());
  EXPECT_FALSE(frame.visible());
  frame.move_into(first, 0, 0);
  frame.set_visible(true);
  EXPECT_TRUE(frame.visible());
}

// With inner units copied, each one answers to its template's name plus the copy number and takes
// the template's visibility, card-relative position and click handler.
TEST_F(FormCopies, CopyWithTheUnitsInsideFindsThemByNameAndNumber) {
  auto w = load_grid();
  auto card = w.panel("画板_卡片");
  w.picture_box("图片框_图").set_visible(false);
  std::vector<int> ticks;
  w.check_box("选择框_选中").on_click([&](int copy) { ticks.push_back(copy); });

  for (int i = 1; i <= 2; ++i) {
    auto copy = w.copy_unit("画板_卡片", i, {nullptr, true});
    copy.move(10 + 160 * i, 10, card.width(), card.height());
    copy.set_visible(true);
    w.label("标签_名称", i).set_text("第" + std::to_string(i) + "件");
  }
  EXPECT_EQ(w.label("标签_名称", 2).text(), "第2件");
  EXPECT_EQ(w.label("标签_名称").text(), "名称");
  // The label's 130 is still relative to its copied card, not to the window.
  EXPECT_EQ(w.label("标签_名称", 2).top(), 130);
  EXPECT_TRUE(w.check_box("选择框_选中", 2).visible());
  EXPECT_FALSE(w.picture_box("图片框_图", 2).visible());  // hidden in the template, hidden in the copy
  rt::testing::click(w.check_box("选择框_选中", 2));
  EXPECT_EQ(ticks, std::vector<int>{2});

  // A plain copy leaves the inner units behind.
  w.copy_unit("画板_卡片", 3);
  // Copy 3 was made without inner units, so there is no label copy 3 and the lookup throws.
  EXPECT_THROW(w.label("标签_名称", 3), rt::UnitError);
}

// Destroying copies makes their handles do nothing at once, even inside the handler of the copy
// being destroyed; the widgets themselves go only after events are pumped.
TEST_F(FormCopies, DestroyedCopiesDoNothingAtOnceEvenFromTheirOwnHandler) {
  auto w = load_grid();
  lay_out_tiles(w, 3);
  auto old_first = w.check_box("选择框1", 1);
  // Reusing number 1 replaces the existing box: the old handle turns invalid and the new one is
  // valid.
  auto replaced = w.copy_unit("选择框1", 1);  // a new copy under a used number
  EXPECT_FALSE(old_first.valid());
  EXPECT_TRUE(replaced.valid());

  // A tick that reloads the grid destroys the box it came from.
  int ticks = 0;
  // The handler destroys every 选择框1 copy, including the one whose click is still being delivered.
  w.check_box("选择框1").on_click([&](int) {
    ++ticks;
    w.destroy_copies("选择框1");
  });
  auto third = w.check_box("选择框1", 3);
  rt::testing::click(third);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(third.valid());
  // Calls on an invalid handle are ignored: showing it leaves it hidden, and its text reads as
  // empty.
  third.set_visible(true);
  EXPECT_FALSE(third.visible());
  EXPECT_EQ(third.text(), "");
  EXPECT_THROW(w.check_box("选择框1", 2), rt::UnitError);
  EXPECT_TRUE(w.check_box("选择框1").valid());
  EXPECT_TRUE(w.panel("画板1", 3).valid());  // another template's copies stay
  rt::wait_pumping(20000);
  // Copies carry the object name template#number, so box 3 is looked for as 选择框1#3.
  EXPECT_EQ(widget_named(QStringLiteral("选择框1#3")), nullptr);
  lay_out_tiles(w, 1);  // the numbers can be used again
  EXPECT_EQ(w.check_box("选择框1", 1).text(), "(1)商品");
}

// Each case must throw a UnitError whose message contains the name given: an unknown unit, number
// 0 (the template's own), a tree list, a scroll bar, a container in another window, and a page
// copied into a tile that it holds.
TEST_F(FormCopies, WhatCannotBeCopiedFailsNamingTheUnit) {
  auto w = load_grid();
  auto other = load_grid();
  auto elsewhere = other.panel("外形框3");
  auto tile = w.unit("画板1");
  struct Case {
    const char* name;
    int copy;
    const rt::Unit* container;
  };
  for (const Case& c :
       {Case{"画板_不存在", 1, nullptr}, Case{"画板1", 0, nullptr}, Case{"超级列表框1", 1, nullptr},
        Case{"纵向滚动条1", 1, nullptr}, Case{"画板1", 1, &elsewhere}, Case{"外形框3", 1, &tile}}) {
    try {
      w.copy_unit(c.name, c.copy, {c.container, false});
      // Reached only if copy_unit did not throw.
      ADD_FAILURE() << c.name << " " << c.copy;
    } catch (const rt::UnitError& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
  // A destroyed window's copies are handles that do nothing.
  other.destroy();
  rt::wait_pumping(20000);
  // Copying through a destroyed window's handle throws nothing and returns a handle that is not
  // valid.
  auto late = other.copy_unit("画板1", 1);
  EXPECT_FALSE(late.valid());
}

TEST_F(FormCopies, PanelPictureIsPaintedAndTravelsWithItsCopies) {
  auto w = load_grid();
  auto card = w.panel("画板_卡片");
  EXPECT_FALSE(card.has_image());
  ASSERT_TRUE(card.set_image(png(40, 40, Qt::red)));
  EXPECT_TRUE(card.has_image());
  rt::wait_pumping(1000);
  QWidget* painted = widget_named(QStringLiteral("画板_卡片"));
  ASSERT_NE(painted, nullptr);
  // Square picture in a 150 × 170 panel: scaled to 150 wide, centred.
  const QImage shot = painted->grab().toImage();
  // The 40×40 picture scaled to 150 wide is 150 high, leaving (170-150)/2 = 10 empty rows above
  // and below; the centre (75,85) is red, while row 5 lies in the empty top band.
  EXPECT_EQ(shot.pixelColor(75, 85), QColor(Qt::red));
  EXPECT_NE(shot.pixelColor(75, 5), QColor(Qt::red));

  auto same = w.panel("画板_卡片", 0);  // number 0: the template itself
  EXPECT_TRUE(w.copy_unit("画板_卡片", 1).valid());
  EXPECT_TRUE(w.panel("画板_卡片", 1).has_image());
  // Number 0 is the template, so a failed set_image on it clears the template's picture; copy 1
  // holds its own picture, which stays.
  EXPECT_FALSE(same.set_image("not a picture"));
  EXPECT_FALSE(card.has_image());
  EXPECT_TRUE(w.panel("画板_卡片", 1).has_image());
  w.panel("画板_卡片", 1).clear_image();
  EXPECT_FALSE(w.panel("画板_卡片", 1).has_image());
}

// A picture larger than the panel is kept scaled down with its aspect: 3000×2000 into 150×170
// scales by 150/3000 = 0.05, giving 150×100. A smaller picture is kept at its own size.
TEST_F(FormCopies, PanelKeepsOnlyAPictureFittedToItsSize) {
  auto w = load_grid();
  auto card = w.panel("画板_卡片");  // 150 × 170
  const std::string photo = png(3000, 2000, Qt::blue);
  std::atomic<bool> set{false};
  // The window thread pumps events until the worker's set_image has returned, so any part of the
  // call that needs the window thread can still complete.
  std::thread setter([&] { set = card.set_image(photo); });  // decoded on the worker
  EXPECT_TRUE(testsupport::pump_until([&] { return set.load(); }));
  setter.join();
  QWidget* panel = widget_named(QStringLiteral("画板_卡片"));
  ASSERT_NE(panel, nullptr);
  // rt_background is the widget property in which the panel keeps its picture; it is read here to
  // check the stored size.
  const QPixmap kept = panel->property("rt_background").value<QPixmap>();
  EXPECT_EQ(kept.width(), 150);
  EXPECT_EQ(kept.height(), 100);
  ASSERT_TRUE(card.set_image(png(20, 10, Qt::red)));  // smaller ones stay as they are
  EXPECT_EQ(panel->property("rt_background").value<QPixmap>().size(), QSize(20, 10));
}

TEST_F(FormCopies, WorkerFillsCopiesWhileTheWindowThreadBuildsThem) {
  auto w = load_grid();
  constexpr int kTiles = 40;
  lay_out_tiles(w, kTiles);
  const std::string picture = png(30, 20, Qt::blue);
  std::atomic<bool> done{false};
  // The worker sets pictures and enabled states on 40 copies while the window thread pumps; each
  // copy ends with its own state, and the template gets no picture.
  std::thread loader([&] {
    for (int i = 1; i <= kTiles; ++i) {
      w.panel("画板1", i).set_image(picture);
      w.check_box("选择框1", i).set_enabled(i % 2 == 0);
    }
    done = true;
  });
  ASSERT_TRUE(testsupport::pump_until([&] { return done.load(); }));
  loader.join();
  for (int i = 1; i <= kTiles; ++i) {
    EXPECT_TRUE(w.panel("画板1", i).has_image()) << i;
    EXPECT_EQ(w.check_box("选择框1", i).enabled(), i % 2 == 0) << i;
  }
  EXPECT_FALSE(w.panel("画板1").has_image());
}

// A hidden item is neither drawn nor run when chosen, and a separator left at the top after it is
// not drawn; captions still lists all seven entries, separators included.
TEST_F(FormCopies, HiddenMenuItemsAreNeitherShownNorChosen) {
  auto w = load_grid();
  auto menu = w.popup_menu("选择");
  std::vector<std::string> chosen;
  for (const char* caption : {"重新载入", "", "全选", "全不选", "反选", "", "刷新"}) {
    // An empty caption stands for a separator.
    if (*caption == '\0') {
      menu.add_separator();
    } else {
      menu.add_item(caption, [&chosen, c = std::string(caption)] { chosen.push_back(c); });
    }
  }
  menu.set_item_visible("重新载入", false);
  EXPECT_FALSE(menu.item_visible("重新载入"));
  EXPECT_TRUE(menu.item_visible("全选"));
  // An unknown caption reports as not visible.
  EXPECT_FALSE(menu.item_visible("没有"));
  EXPECT_EQ(menu.captions().size(), 7u);
  rt::testing::choose_menu_item(menu, "重新载入");
  EXPECT_TRUE(chosen.empty());

  // The separator that followed the hidden item is not drawn at the top.
  auto* qmenu = widget_named(QStringLiteral("选择"));
  ASSERT_NE(qobject_cast<QMenu*>(qmenu), nullptr);
  auto* m = static_cast<QMenu*>(qmenu);
  m->popup(QPoint(0, 0));
  rt::wait_pumping(1000);
  // Action 1 is the separator after the hidden first item and, with nothing drawn above it, has
  // empty geometry; action 5, between 反选 and 刷新, is drawn.
  EXPECT_TRUE(m->actionGeometry(m->actions()[1]).isEmpty());
  EXPECT_FALSE(m->actionGeometry(m->actions()[5]).isEmpty());
  m->hide();

  menu.set_item_visible("重新载入", true);
  rt::testing::choose_menu_item(menu, "重新载入");
  EXPECT_EQ(chosen, std::vector<std::string>{"重新载入"});
}

TEST_F(FormCopies, UnitColoursReadBack) {
  auto w = load_grid();
  auto list = w.list_view("超级列表框1");
  const QPalette palette = QApplication::palette(widget_named(QStringLiteral("超级列表框1")));
  // Packs red into the low byte, then green, then blue into the high byte, the layout the colour
  // getters return; unset colours read back from the palette's Text and Base roles.
  auto as_colour = [](const QColor& c) {
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16);
  };
  EXPECT_EQ(list.text_colour(), as_colour(palette.color(QPalette::Text)));
  EXPECT_EQ(list.background_colour(), as_colour(palette.color(QPalette::Base)));
  list.set_text_colour(0x0000FF);
  list.set_background_colour(0x00FF00);
  EXPECT_EQ(list.text_colour(), 0x0000FFu);
  EXPECT_EQ(list.background_colour(), 0x00FF00u);
  auto label = w.label("标签_名称");
  label.set_background_colour(0x123456);
  EXPECT_EQ(label.background_colour(), 0x123456u);
}

}  // namespace
