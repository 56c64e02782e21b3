// The image-group window over a real main window: clicks append pictures to
// the main image list in click order, and a second button press reopens it.
#include <gtest/gtest.h>

#include "images/image_group_window.h"
#include "images/image_panel.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/image.h"
#include "shell/main_window.h"
#include "tests/support/image_samples.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using testsupport::pump_until;
using Rows = std::vector<std::vector<std::string>>;

// Fixture over a real main window whose image list starts with four pictures: p1 as 主图, p2 as 详情图,
// p3 in no group and p4 as SKU图. The column title therefore reads 主图：1 SKU图：1 轮播图：0 详情图：1.
class ImageGroupWindow : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_store_message_box"};

 protected:
  void SetUp() override {
    rt::testing::reset();
    main = lark::load_main_window();
    rt::testing::fire(main.timer("时钟_初始化"));
    // Start-up runs and its loaders finish before the test's rows are added.
    lark::wait_startup_loaders();
    rt::wait_pumping(1000);  // the loaders' last writes
    rt::testing::reset();    // without a shop, start-up asked for the shop manager
    list = main.list_view(lark::kImageList);
    for (int i = 1; i <= 4; ++i) pictures.push_back(picture("p" + std::to_string(i) + ".jpg"));
    list.add_rows(
        {{"主图", pictures[0]}, {"详情图", pictures[1]}, {"", pictures[2]}, {"SKU图", pictures[3]}});
  }
  void TearDown() override {
    if (rt::Window g = lark::image_group_window(); g.loaded()) g.destroy();
    lark::wait_startup_loaders();
    if (main.loaded()) main.destroy();
    rt::wait_pumping(1000);
    rt::testing::reset();
  }

  // Writes a 40 by 30 JPEG under the test home's pics folder and returns its path. A failed write
  // fails the test.
  static std::string picture(const std::string& name) {
    rt::ensure_dir(testsupport::home_path("pics"));
    const std::string path = testsupport::home_path("pics/" + name);
    EXPECT_TRUE(rt::write_file(path, rt::encode_image(samples::photo(40, 30), rt::ImageEncoding::jpeg, 90)));
    return path;
  }

  // A button of the group window as the seller presses it. A grid built
  // before (in this window or an earlier one) makes the window close and the
  // main window's timer open a fresh one, whose own timer runs the action.
  void press(const char* button) {
    rt::Window window = lark::image_group_window();
    // The buttons wait for a running loader.
    ASSERT_TRUE(pump_until([&] { return window.button(button).enabled(); }));
    rt::testing::click(window.button(button));
    // Only in the close-and-reopen case is the main window's timer fired, followed by the new
    // window's own timer.
    if (!window.loaded()) {
      rt::testing::fire(main.timer(lark::kImageGroupWindowTimer));
      window = lark::image_group_window();
      ASSERT_TRUE(window.loaded());
      ASSERT_TRUE(window.timer("时钟_自动点击导入图片").active());
      rt::testing::fire(window.timer("时钟_自动点击导入图片"));
    }
  }
  // The window is looked up each time, since a press may replace it.
  rt::Window group() const { return lark::image_group_window(); }
  // Box i of the grid's 选择框1 array; its text is "(i)" followed by the file name.
  rt::CheckBox box(int i) const { return group().check_box("选择框1", i); }
  // Only dialogs of kind message are kept; file choosers are left out.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }
  // Rows from index first to the end, used to read what clicks appended.
  Rows rows_from(int first) const {
    Rows out;
    for (int r = first; r < list.row_count(); ++r) out.push_back(list.row(r));
    return out;
  }

  rt::Window main;
  rt::ListView list;
  std::vector<std::string> pictures;
};

TEST_F(ImageGroupWindow, ClicksAppendPicturesInClickOrderUnderTheTickedGroup) {
  rt::testing::click(main.button("按钮_编辑图片_编辑"));
  ASSERT_TRUE(group().loaded());
  EXPECT_EQ(group().caption(),
            "请选择图片分组   "
            "提示：点击小方框就可加入图组，图片点击的顺序就是上传图片的顺序，可根据自己需要的顺序点击");
  press("按钮_显示现有图片");
  ASSERT_EQ(box(4).text(), "(4)p4.jpg");

  // No group ticked: a row of no group, and the counts stay.
  rt::testing::click(box(4));
  EXPECT_EQ(list.row(4), (std::vector<std::string>{"", pictures[3]}));
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：1  SKU图：1  轮播图：0  详情图：1 ]");

  rt::testing::click(group().radio("单选框_图组1"));
  // With 图组1 ticked, boxes clicked in the order 3, 1, 2 append p3, p1, p2 as 主图 in that order. The
  // log lists them the same way, 主图 goes from 1 to 4, and each box is unticked once its picture is
  // added.
  for (int i : {3, 1, 2}) rt::testing::click(box(i));
  EXPECT_EQ(rows_from(5), (Rows{{"主图", pictures[2]}, {"主图", pictures[0]}, {"主图", pictures[1]}}));
  const std::string log = group().edit_box("编辑框_图片分组提示").text();
  EXPECT_NE(log.find("图3-已加入主图\r\n图1-已加入主图\r\n图2-已加入主图\r\n"), std::string::npos);
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：4  SKU图：1  轮播图：0  详情图：1 ]");
  EXPECT_FALSE(box(3).checked());

  // 全选, then a click on box 2 unticks it; the others go in grid order.
  const int before = list.row_count();
  // 全选 ticks all four boxes. Clicking box 2 unticks it and adds the rest, 1, 3 and 4, in grid
  // order rather than click order.
  rt::testing::choose_menu_item(group().menu_bar_menu("选择"), "全选");
  rt::testing::click(box(2));
  EXPECT_EQ(rows_from(before), (Rows{{"主图", pictures[0]}, {"主图", pictures[2]}, {"主图", pictures[3]}}));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(box(i).checked());

  // A click that leaves nothing ticked.
  box(4).set_checked(true);
  rt::testing::click(box(4));
  EXPECT_EQ(messages().back(), "没有选中的图片！");
}

TEST_F(ImageGroupWindow, TheWheelOverAPictureScrollsTheGrid) {
  // Twelve more rows make sixteen pictures, enough for the grid to need its scroll bar.
  for (int i = 5; i <= 16; ++i) list.add_rows({{"", pictures[0]}});
  rt::testing::click(main.button("按钮_编辑图片_编辑"));
  press("按钮_显示现有图片");
  rt::ScrollBar bar = group().scroll_bar("纵向滚动条1");
  ASSERT_TRUE(bar.enabled());
  // One wheel step down over picture 16 moves the bar off 0 and pushes the inner panel above the
  // top.
  rt::testing::turn_wheel(group().panel("画板1", 16), -1);
  EXPECT_GT(bar.value(), 0);
  EXPECT_LT(group().panel("外形框3").top(), 0);
}

TEST_F(ImageGroupWindow, ImportShowsTheExistingImagesFirstOnlyWhenAsked) {
  const std::string added = picture("new.jpg");
  rt::testing::click(main.button("按钮_编辑图片_编辑"));
  // Ticking the box sets the flag that import reads.
  rt::testing::click(group().check_box("选择框_同时显示现有图"));
  EXPECT_EQ(lark::show_existing_with_import(), 1);
  rt::testing::push_files({added});
  press("按钮_导入本地图片");
  ASSERT_TRUE(group().loaded());
  // The existing pictures come first as boxes 1 to 4, so the imported one is box 5.
  EXPECT_EQ(box(1).text(), "(1)p1.jpg");
  EXPECT_EQ(box(5).text(), "(5)new.jpg");
  EXPECT_EQ(rt::testing::shown_dialogs()[0].filter, lark::kPictureFilesFilter);

  rt::testing::click(group().check_box("选择框_同时显示现有图"));
  press("按钮_导入本地图片");  // dialog cancelled
  // A cancelled file dialog leaves no pictures to show. The window says so and leaves no pending
  // action and no armed timer behind.
  EXPECT_EQ(messages(), std::vector<std::string>{"还没有图片"});
  EXPECT_EQ(lark::pending_group_window_action(), 0);
  EXPECT_FALSE(group().timer("时钟_自动点击导入图片").active());
}

TEST_F(ImageGroupWindow, RegroupingTakesTheSnapshotBeforeEmptyingTheList) {
  // With full regrouping ticked, 编辑 empties the list and zeroes the counts. The snapshot it keeps
  // still holds the four paths in order, and the grid is built from that snapshot; its pictures
  // load later, hence the wait.
  rt::testing::click(main.check_box("选择框_编辑图片_完全重新分组图片"));
  rt::testing::click(main.button("按钮_编辑图片_编辑"));
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：0  SKU图：0  轮播图：0  详情图：0 ]");
  EXPECT_EQ(lark::existing_images_snapshot(), pictures);
  press("按钮_显示现有图片");
  EXPECT_EQ(box(4).text(), "(4)p4.jpg");
  ASSERT_TRUE(pump_until([&] { return group().panel("画板1", 4).has_image(); }));
}

TEST_F(ImageGroupWindow, ASecondPressReopensTheWindowAndThePendingActionRunsOnce) {
  rt::testing::click(main.button("按钮_编辑图片_编辑"));
  press("按钮_显示现有图片");
  rt::Window first = group();
  ASSERT_TRUE(pump_until([&] { return group().button("按钮_显示现有图片").enabled(); }));
  // The first window's button is pressed again after its grid is built, so that window closes and
  // leaves one pending action.
  rt::testing::click(first.button("按钮_显示现有图片"));
  EXPECT_FALSE(first.loaded());
  EXPECT_EQ(lark::pending_group_window_action(), 1);
  // The main window's timer opens the new window and stops itself. The new window's timer then
  // runs the action once and stops.
  rt::testing::fire(main.timer(lark::kImageGroupWindowTimer));
  EXPECT_FALSE(main.timer(lark::kImageGroupWindowTimer).active());
  ASSERT_TRUE(group().loaded());
  rt::testing::fire(group().timer("时钟_自动点击导入图片"));
  EXPECT_EQ(lark::pending_group_window_action(), 0);
  EXPECT_FALSE(group().timer("时钟_自动点击导入图片").active());
  EXPECT_EQ(box(4).text(), "(4)p4.jpg");
  // The rebuilt grid holds exactly four boxes, so index 5 does not exist.
  EXPECT_THROW(group().check_box("选择框1", 5), rt::UnitError);
}

}  // namespace
