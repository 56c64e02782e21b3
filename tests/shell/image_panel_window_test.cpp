// The image page of a real main window: the list's moves and group edits, the
// unified detail images, the export, the folder chooser and the previews.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/service_settings.h"
#include "foundation/vendor_service.h"
#include "images/image_panel.h"
#include "images/image_preview.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/image.h"
#include "runtime/ini.h"
#include "shell/app_settings.h"
#include "shell/main_window.h"
#include "store/local_store_settings.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/image_samples.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using lark::TextArray;
using testsupport::pump_until;
using Rows = std::vector<std::vector<std::string>>;

// Fixture over a real main window with start-up done and its dialogs dropped. Each test fills the
// image list itself.
class ImagePanelWindow : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_store_message_box"};

 protected:
  void SetUp() override {
    rt::testing::reset();
    window = lark::load_main_window();
    rt::testing::fire(window.timer("时钟_初始化"));
    lark::wait_startup_loaders();
    rt::wait_pumping(1000);  // the loaders' last writes
    rt::testing::reset();    // without a shop, start-up asked for the shop manager
    list = window.list_view(lark::kImageList);
  }
  // The unified detail images and the version info are global, so both are emptied for the next
  // test.
  void TearDown() override {
    lark::wait_startup_loaders();
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    lark::set_unified_detail_images_value({});
    lark::set_version_info({});
    rt::testing::reset();
  }

  Rows rows() const {
    Rows out;
    for (int r = 0; r < list.row_count(); ++r) out.push_back(list.row(r));
    return out;
  }
  // Clears every selection first, so only the given rows end up selected.
  void select(const std::vector<int>& selected) {
    list.select_all(false);
    for (int r : selected) list.set_selected(r, true);
  }
  // Texts of all recorded dialogs, file choosers included.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs()) out.push_back(d.text);
    return out;
  }
  // Writes a JPEG w pixels wide (40 by default) and 30 high. The width lets the export test tell
  // its files apart.
  static std::string picture_file(const std::string& name, int w = 40) {
    rt::ensure_dir(testsupport::home_path("pics"));
    const std::string path = testsupport::home_path("pics/" + name);
    EXPECT_TRUE(rt::write_file(path, rt::encode_image(samples::photo(w, 30), rt::ImageEncoding::jpeg, 90)));
    return path;
  }

  rt::Window window;
  rt::ListView list;
};

// Six rows; rows 0, 2 and 5 share one location, as 复制到 makes them.
const Rows kSix = {{"主图", "a.jpg"},   {"主图", "b.jpg"},   {"主图", "a.jpg"},
                   {"详情图", "c.jpg"}, {"详情图", "d.jpg"}, {"详情图", "a.jpg"}};

// Rows 0, 2 and 5 hold the same a.jpg, so the expected orders show that moves go by row position,
// not by location.
TEST_F(ImagePanelWindow, MovesWorkOnRowsAndStopAtTheEdges) {
  const struct {
    const char* button;
    std::vector<int> selected;
    std::vector<int> order;  // rows of kSix, top to bottom, afterwards
    std::vector<int> now_selected;
    std::string message;
  } cases[] = {
      {"按钮_编辑图片_上移", {2, 3}, {0, 2, 3, 1, 4, 5}, {1, 2}, ""},
      {"按钮_编辑图片_上移", {0, 2}, {0, 1, 2, 3, 4, 5}, {0, 2}, "到顶啦！"},
      {"按钮_编辑图片_下移", {0, 2}, {1, 0, 3, 2, 4, 5}, {1, 3}, ""},
      {"按钮_编辑图片_下移", {3, 5}, {0, 1, 2, 3, 4, 5}, {3, 5}, "到底啦！"},
      {"按钮_编辑图片_移动组顶", {2, 5}, {2, 5, 0, 1, 3, 4}, {0, 1}, ""},
      {"按钮_编辑图片_移动组顶", {0, 5}, {0, 1, 2, 3, 4, 5}, {0, 5}, "已经到顶啦！！"},
      {"按钮_编辑图片_移动组底", {0, 2}, {1, 3, 4, 5, 0, 2}, {4, 5}, ""},
      {"按钮_编辑图片_移动组底", {1, 5}, {0, 1, 2, 3, 4, 5}, {1, 5}, "已经到底啦！！"},
  };
  // Moving up {2, 3} gives 0, 2, 3, 1, 4, 5 with rows 1 and 2 selected. A selection touching the
  // edge moves nothing at all: moving up {0, 2} leaves row 2 in place too and shows 到顶啦！. 移动组顶
  // puts {2, 5} on top as 2, 5, 0, 1, 3, 4, and it refuses when row 0 is selected.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.message);
    rt::testing::reset();
    list.clear();
    list.add_rows(kSix);
    select(c.selected);
    rt::testing::click(window.button(c.button));
    Rows expected;
    for (int r : c.order) expected.push_back(kSix[static_cast<std::size_t>(r)]);
    EXPECT_EQ(rows(), expected);
    // The selection follows the moved rows.
    EXPECT_EQ(list.selected_rows(), c.now_selected);
    const auto shown = rt::testing::shown_dialogs();
    if (c.message.empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.message);
      // Edge messages are information boxes with no owner, unlike 请选中图片 below, which main_window
      // owns.
      EXPECT_EQ(shown[0].icon, rt::Icon::Information);
      EXPECT_EQ(shown[0].owner, "");
    }
  }
}

TEST_F(ImagePanelWindow, GroupEditsWithoutATickedGroupUseTheEmptyGroup) {
  list.add_rows(kSix);
  select({0, 3});
  // With no group ticked, 移到 puts rows 0 and 3 in the empty group. That leaves 主图 rows 1 and 2 and
  // 详情图 rows 4 and 5, so both counts are 2.
  rt::testing::click(window.button("按钮_编辑图片_移到"));
  EXPECT_EQ(list.cell(0, 0), "");
  EXPECT_EQ(list.cell(3, 0), "");
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：2  SKU图：0  轮播图：0  详情图：2 ]");

  select({1, 2});
  // 复制到 appends copies of rows 1 and 2 with an empty group, in selection order, as rows 6 and 7.
  rt::testing::click(window.button("按钮_编辑图片_复制到"));
  ASSERT_EQ(list.row_count(), 8);
  EXPECT_EQ(list.row(6), (std::vector<std::string>{"", "b.jpg"}));
  EXPECT_EQ(list.row(7), (std::vector<std::string>{"", "a.jpg"}));

  const Rows before = rows();
  rt::testing::click(window.button("按钮_编辑图片_清空整组"));
  EXPECT_EQ(rows(), before);  // the rows of no group stay as they are

  // 图组4 is 详情图: 移到 makes row 1 详情图, and 清空整组 then drops the 详情图 count to 0.
  rt::testing::click(window.radio("单选框_图组4"));
  select({1});
  rt::testing::click(window.button("按钮_编辑图片_移到"));
  EXPECT_EQ(list.cell(1, 0), "详情图");
  rt::testing::click(window.button("按钮_编辑图片_清空整组"));
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：1  SKU图：0  轮播图：0  详情图：0 ]");
  select({2});
  // 移出 empties row 2's group. All three edits change groups only, so the list keeps its 8 rows.
  rt::testing::click(window.button("按钮_编辑图片_移出"));
  EXPECT_EQ(list.column_title(1), "图片 [ 主图：0  SKU图：0  轮播图：0  详情图：0 ]");
  EXPECT_EQ(list.row_count(), 8);
  EXPECT_TRUE(messages().empty());

  // On an empty list, both buttons ask for a selection.
  list.clear();
  rt::testing::click(window.button("按钮_编辑图片_清空整组"));
  rt::testing::click(window.button("按钮_编辑图片_上移"));
  EXPECT_EQ(messages(), (std::vector<std::string>{"请选中图片", "请选中图片"}));
  EXPECT_EQ(rt::testing::shown_dialogs()[0].owner, "main_window");
}

TEST_F(ImagePanelWindow, UnifiedDetailImagesTakeTheDetailRowsWhole) {
  list.add_rows({{"主图", "a.jpg"}});
  rt::CheckBox box = window.check_box("选择框_发布设置_统一设置详情图");
  // With no 详情图 row, ticking is refused: the box unticks, the value stays off and the seller is
  // told why.
  rt::testing::click(box);
  EXPECT_FALSE(box.checked());
  EXPECT_EQ(lark::unified_detail_images().enabled, 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"无详情图，请在商品图片处导入一张或多张详情图"});

  rt::testing::reset();
  // d1.jpg has a leading space, which the stored value drops.
  list.add_rows({{"详情图", " d1.jpg"}, {"详情图", "d2.jpg"}, {"详情图", "d3.jpg"}});
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // This reader checks that every value it sees is either wholly off or wholly on with all three
  // names. Any mix of the two counts as torn.
  std::thread reader([&] {
    while (!done) {
      const lark::UnifiedDetailImages v = lark::unified_detail_images();
      const bool off = v.enabled == 0 && v.images.empty();
      const bool on = v.enabled == 1 && v.images == "d1.jpg*M*-*FG2*d2.jpg*M*-*FG2*d3.jpg";
      if (!off && !on) ++torn;
    }
  });
  // Twenty clicks, an even number, end with the box unticked.
  for (int i = 0; i < 20; ++i) rt::testing::click(box);
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(box.checked());
  // The 顶部 choice is stored as position 0.
  rt::testing::click(window.radio("单选框_发布设置_统一设置详情图_顶部"));
  rt::testing::click(box);
  const lark::UnifiedDetailImages v = lark::unified_detail_images();
  EXPECT_EQ(v.enabled, 1);
  EXPECT_EQ(v.position, 0);
  // The images are the three names joined in row order with the separator shown.
  EXPECT_EQ(v.images, "d1.jpg*M*-*FG2*d2.jpg*M*-*FG2*d3.jpg");
  EXPECT_EQ(messages().back(), "图片设置成功！");
  EXPECT_EQ(rt::testing::shown_dialogs().back().icon, rt::Icon::Information);
}

TEST_F(ImagePanelWindow, ExportWritesOneNumberedFilePerRowInsideTheSaveFolder) {
  const std::string shared = picture_file("shared.jpg");
  const std::string other = picture_file("other.jpg", 60);
  // Rows 0, 1 and 2 are selected, and row 2 repeats shared.jpg in no group. Row 3's missing
  // never.jpg is not selected.
  list.add_rows({{"主图", shared}, {"详情图", other}, {"", shared}, {"主图", "never.jpg"}});
  const std::string typed = testsupport::home_path("exports");  // no "/" at the end
  lark::update_app_settings([&](lark::AppSettings& s) { s.image_save_folder = typed; });
  select({0, 1, 2});
  rt::testing::click(window.button("按钮_编辑图片_导出图片"));

  // Export makes one folder whose name starts with 图片导出- inside the save folder, and opens it. The
  // path is joined with a separator even though the setting has none.
  const auto dirs = rt::list_dir(typed);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_TRUE(dirs[0].is_dir);
  EXPECT_EQ(dirs[0].name.rfind("图片导出-", 0), 0u);
  const std::string folder = rt::join_path(typed, dirs[0].name);
  EXPECT_EQ(rt::testing::opened_folders(), std::vector<std::string>{folder});
  // There is one file per selected row, with shared.jpg written twice. All three names share a
  // 10-character prefix and are numbered 1 to 3 in row order, and widths 40, 60, 40 show each
  // file's source.
  const auto files = rt::list_dir(folder);
  ASSERT_EQ(files.size(), 3u);
  const std::string letters = files[0].name.substr(0, 10);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(files[i].name, letters + std::to_string(i + 1) + ".jpg");
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(rt::read_file(rt::join_path(folder, files[i].name)), info));
    EXPECT_EQ(info.codec, rt::ImageCodec::jpeg);
    EXPECT_EQ(info.width, i == 1 ? 60 : 40);
  }
}

// An export folder that cannot be made names the save folder that refused
// it: the seller frees that name or chooses another save folder.
TEST_F(ImagePanelWindow, AnExportFolderThatCannotBeMadeNamesTheSaveFolder) {
  list.add_rows({{"主图", picture_file("a.jpg")}});
  const std::string taken = testsupport::home_path("exports");
  // A plain file takes the save folder's path, so no folder can be made there.
  ASSERT_TRUE(rt::write_file(taken, "a file where the save folder goes"));
  lark::update_app_settings([&](lark::AppSettings& s) { s.image_save_folder = taken; });
  select({0});
  rt::testing::click(window.button("按钮_编辑图片_导出图片"));
  const std::vector<std::string> told = messages();
  ASSERT_EQ(told.size(), 1u);
  // The message starts with 创建目录失败 and a line break and contains the save folder's path; no folder
  // is opened.
  EXPECT_EQ(told[0].rfind("创建目录失败\r\n", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(taken), std::string::npos) << told[0];
  EXPECT_TRUE(rt::testing::opened_folders().empty());
}

TEST_F(ImagePanelWindow, FolderChooserStoresTheChosenPathAndWorksInItWithASlash) {
  rt::EditBox box = window.edit_box("编辑框_图片_保存目录");
  const std::string before = lark::app_settings().image_save_folder;
  // An empty pick is a cancelled chooser, so the setting, the box and the config stay as they
  // were.
  rt::testing::push_file("");
  rt::testing::click(window.button("按钮_图片_保存目录"));
  EXPECT_EQ(lark::app_settings().image_save_folder, before);
  EXPECT_EQ(box.text(), before);
  EXPECT_EQ(rt::ini_read(lark::config_path(), "设置", "图片_保存目录"), "");

  const std::string chosen = testsupport::home_path("chosen");
  rt::ensure_dir(chosen);
  // Spaces around the pick are trimmed. The config stores the path without a slash, while the box
  // and both settings get one.
  rt::testing::push_file("  " + chosen + " ");
  rt::testing::click(window.button("按钮_图片_保存目录"));
  EXPECT_EQ(box.text(), chosen + "/");
  EXPECT_EQ(rt::ini_read(lark::config_path(), "设置", "图片_保存目录"), chosen);
  EXPECT_EQ(lark::app_settings().image_save_folder, chosen + "/");
  EXPECT_EQ(lark::store_settings().image_save_folder, chosen + "/");
  // Dialog 1 is the second chooser; dialog 0 was the cancelled one.
  EXPECT_EQ(rt::testing::shown_dialogs()[1].title, "请选择图片保存位置");

  rt::testing::click(window.button("按钮_图片_保存目录_打开"));
  EXPECT_EQ(rt::testing::opened_folders(), std::vector<std::string>{chosen + "/"});

  // The next start reads the stored path, and the older form with the slash, alike.
  for (const std::string& stored : {chosen, chosen + "/"}) {
    ASSERT_TRUE(lark::write_setting("图片_保存目录", stored));
    lark::load_settings(false);
    EXPECT_EQ(lark::app_settings().image_save_folder, chosen + "/") << stored;
    EXPECT_EQ(lark::store_settings().image_save_folder, chosen + "/") << stored;
  }
}

TEST_F(ImagePanelWindow, PreviewsShowTheLatestPickAndCompleteProtocolRelativeLocations) {
  testsupport::FakeHttpServer site(testsupport::FakeHttpServer::Https);
  const std::string picture = rt::encode_image(samples::photo(40, 30), rt::ImageEncoding::jpeg, 90);
  site.on("GET", "*", "/fast.jpg", testsupport::FakeReply{.body = picture, .content_type = "image/jpeg"});
  site.on("GET", "*", "/slow.jpg",
          testsupport::FakeReply{.body = "no picture", .stall = std::chrono::milliseconds(1500)});
  site.start();
  const std::string host = site.base_url().substr(std::string("https:").size());  // "//localhost:<port>"
  rt::PictureBox detail = window.picture_box("图片框_详情图预览");
  list.add_rows(
      {{"主图", picture_file("local.jpg")}, {"主图", host + "/fast.jpg"}, {"主图", host + "/slow.jpg"}});

  // A local file shows without any request to the site.
  rt::testing::click_row(list, 0);
  ASSERT_TRUE(pump_until([&] { return detail.has_image(); }));
  EXPECT_EQ(site.request_count(), 0u);

  detail.clear_image();
  // A location starting with // is fetched over https, so the preview location becomes the site's
  // base URL followed by /fast.jpg.
  rt::testing::click_row(list, 1);
  ASSERT_TRUE(pump_until([&] { return detail.has_image(); }));
  EXPECT_EQ(lark::preview_image_location(), site.base_url() + "/fast.jpg");

  // A slow fetch that would clear the box, overtaken by a fast one.
  detail.clear_image();
  rt::testing::click_row(list, 2);
  // Waiting for the second request makes sure the slow fetch is under way before the fast row is
  // picked.
  ASSERT_TRUE(pump_until([&] { return site.request_count() == 2; }));
  rt::testing::click_row(list, 1);
  ASSERT_TRUE(pump_until([&] { return detail.has_image(); }));
  // Pumps past the stall so the slow reply, which holds no picture, has arrived; the box must
  // still show the fast picture.
  rt::wait_pumping(2000000);
  EXPECT_TRUE(detail.has_image());
}

TEST_F(ImagePanelWindow, PreviewLinkOpensOnlyAWebAddressOfTheVersionPage) {
  rt::PictureBox preview = window.picture_box("图片框_主图预览");
  rt::testing::click(preview);  // field 34 reads "0" before any version check
  std::vector<std::string> fields(35, "0");
  fields[34] = "javascript:alert(1)";
  lark::set_version_info(fields);
  // A javascript: address is not opened. The click before the version check opened nothing either,
  // as the empty list shows.
  rt::testing::click(preview);
  EXPECT_TRUE(rt::testing::opened_urls().empty());
  fields[34] = "https://vendor.example.com/promo";
  lark::set_version_info(fields);
  // An https address in field 34 is opened as given.
  rt::testing::click(preview);
  EXPECT_EQ(rt::testing::opened_urls(), std::vector<std::string>{"https://vendor.example.com/promo"});
}

}  // namespace
