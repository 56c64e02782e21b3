/*
 * Drives the auto-retouch window end to end through the test runtime. Each test opens the window
 * in SetUp, clicks named controls, pushes chosen files or answers, and pumps events until an
 * import or batch job is done. It then checks the save folder, the tip label, the log box and the
 * message dialogs. The fixture's helpers write sample JPEGs under the test home, import them, tick
 * picture boxes by 1-based index and run one batch to completion. TearDown destroys a still-loaded
 * window and resets the runtime, so dialogs, pushed files and answers never carry into the next
 * test.
 */
#include "images/auto_retouch_window.h"

#include <gtest/gtest.h>

#include "images/image_panel.h"
#include "images/thumbnail_grid.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/image.h"
#include "tests/support/image_samples.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

using testsupport::pump_until;

class AutoRetouchWindow : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_image_panel_hooks"};

 protected:
  // Resetting before opening makes the window start from an empty dialog list and empty queues of
  // pushed files and answers.
  void SetUp() override {
    rt::testing::reset();
    window = open_auto_retouch_window();
  }
  // The window may already be gone: tests close or destroy it. Pumping before the reset lets a
  // running batch or loader reach its end first.
  void TearDown() override {
    if (window.loaded()) window.destroy();
    rt::wait_pumping(1000);
    rt::testing::reset();
  }

  // Writes a generated w×h photo as a quality-90 JPEG, creating the folder first, and returns its
  // path. Calling it again with the same name overwrites the file and gives the same path, so one
  // picture can be imported many times.
  static std::string picture(const std::string& folder, const std::string& name, int w = 200, int h = 160) {
    rt::ensure_dir(testsupport::home_path(folder));
    const std::string path = testsupport::home_path(folder + "/" + name);
    EXPECT_TRUE(rt::write_file(path, rt::encode_image(samples::photo(w, h), rt::ImageEncoding::jpeg, 90)));
    return path;
  }

  // 批量导入图片 with these files chosen, up to the built grid.
  void import(std::vector<std::string> files) {
    // An empty list stands for a cancelled chooser. The file dialog still appears, but no grid is
    // built, so the helper only waits for that dialog and lets the window settle.
    const bool cancelled = files.empty();
    rt::testing::push_files(std::move(files));
    rt::testing::click(window.button("按钮_导入本地图片"));
    if (cancelled) {
      ASSERT_TRUE(pump_until([&] { return !rt::testing::shown_dialogs().empty(); }));
      rt::wait_pumping(100000);
      return;
    }
    // The import hands over through a 500 ms timer, which may fire on its own while the test waits.
    const std::size_t imports = count_of(log(), "图片数量：") + 1;
    ASSERT_TRUE(pump_until([&] { return count_of(log(), "图片数量：") == imports; }));
    // If the hand-over timer has not fired yet, firing it by hand builds the grid now instead of
    // leaving it to later pumping.
    if (rt::Timer timer = window.timer("时钟_自动导入图片"); timer.active()) rt::testing::fire(timer);
  }
  // Each search restarts one character past the last hit, so overlapping matches count: "aaa"
  // holds "aa" twice.
  static std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  rt::CheckBox box(int i) const { return window.check_box("选择框1", i); }
  // Each click toggles a box, so ticking an already ticked picture unticks it.
  void tick(std::initializer_list<int> boxes) {
    for (int i : boxes) rt::testing::click(box(i));
  }
  // If the click is refused before any run starts, the job is not running and the wait ends at
  // once.
  void run_batch(const std::string& folder) {
    window.edit_box("编辑框_修图_保存目录").set_text(folder);
    rt::testing::click(window.button("按钮_批量处理图片"));
    ASSERT_TRUE(pump_until([] { return !retouch_batch_job()->running(); }));
    rt::wait_pumping(1000);
  }
  std::string tip() const { return window.label("标签_提示").text(); }
  std::string log() const { return window.edit_box("编辑框_图片分组提示").text(); }
  // Only dialogs of kind "message" are kept, in the order shown, so file choosers do not appear in
  // the list.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }

  // Tests may destroy this window and assign a freshly opened one.
  rt::Window window;
};

// Opening a second time returns the window already open. A cancelled import shows the multi-file
// chooser, whose title and filter are checked here.
TEST_F(AutoRetouchWindow, OneWindowOnlyWithItsTitleAndTheImportFilter) {
  EXPECT_EQ(open_auto_retouch_window(), window);
  EXPECT_EQ(window.caption(), "自动修图-可将图片一键修改成拼多多要求的尺寸比例，傻瓜式操作，简单便捷。");
  import({});
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "open_many");
  EXPECT_EQ(shown[0].filter, "图片文件，可多选和全选|*.JPG;*.JPEG;*.BMP;*.GIF;*.PNG");
}

// The window from SetUp is destroyed, then reopened with a hook that counts hides of the collect
// window. The old hooks are put back before the checks, so later tests never see the counting
// hook.
TEST_F(AutoRetouchWindow, OpeningLeavesTheCollectWindowAlone) {
  window.destroy();
  int hidden = 0;
  const ImagePanelHooks before = image_panel_hooks();
  ImagePanelHooks hooks = before;
  hooks.hide_collect_window = [&hidden] { ++hidden; };
  set_image_panel_hooks(hooks);
  window = open_auto_retouch_window();
  set_image_panel_hooks(before);
  EXPECT_TRUE(window.loaded());
  EXPECT_EQ(hidden, 0);
}

// Sixteen pictures make the grid taller than its view, which enables the vertical bar. One wheel
// turn over the sixteenth picture moves the bar and lifts "外形框3" above the top.
TEST_F(AutoRetouchWindow, TheWheelOverAPictureScrollsTheGrid) {
  import(std::vector<std::string>(16, picture("in", "a.jpg")));
  rt::ScrollBar bar = window.scroll_bar("纵向滚动条1");
  ASSERT_TRUE(bar.enabled());
  rt::testing::turn_wheel(window.panel("画板1", 16), -1);
  EXPECT_GT(bar.value(), 0);
  EXPECT_LT(window.panel("外形框3").top(), 0);
}

TEST_F(AutoRetouchWindow, EachKindGivesThePictureSizeTheMarketplaceWants) {
  // A tall picture, a wide one and a small narrow one, each of a size that
  // needs scaling, padding or both to reach its kind's shape.
  import({picture("in", "tall.jpg", 1000, 3200), picture("in", "wide.jpg", 1600, 1200),
          picture("in", "narrow.jpg", 300, 200)});
  const std::string out = testsupport::home_path("out");
  // Each case names a kind's radio, the picture to tick, the output file and a size check. Output
  // names follow "<picture number>(<kind>).jpg".
  const struct {
    const char* radio;  // nullptr: none ticked
    int picture;
    const char* file;
    bool (*fits)(int w, int h);
  } cases[] = {
      {nullptr, 1, "1(详情图).jpg", [](int w, int h) { return w >= 480 && w <= 800 && h <= 1500; }},
      {"单选框_主图", 2, "2(主图).jpg", [](int w, int h) { return w == 750 && h == 352; }},
      {"单选框_轮播图", 3, "3(轮播图).jpg", [](int w, int h) { return w == h && w >= 480; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Radio choices persist across iterations, so the unticked first case must come first to get
    // the default detail kind.
    if (c.radio) rt::testing::click(window.radio(c.radio));
    tick({c.picture});
    run_batch(out + "/");
    rt::ImageInfo info;
    ASSERT_TRUE(rt::read_image_info(rt::read_file(out + "/" + c.file), info));
    EXPECT_EQ(info.codec, rt::ImageCodec::jpeg);
    EXPECT_TRUE(c.fits(info.width, info.height)) << info.width << "x" << info.height;
    EXPECT_EQ(tip(), "处理结束！");
    // After a run the picture is unticked but can still be ticked again, because "处理后禁止重选" is off.
    EXPECT_FALSE(box(c.picture).checked());
    EXPECT_TRUE(box(c.picture).enabled());
    EXPECT_TRUE(window.button("按钮_批量处理图片").enabled());
  }
  // Three runs leave exactly three files, one per case.
  EXPECT_EQ(rt::list_dir(out).size(), 3u);
}

TEST_F(AutoRetouchWindow, TickedPicturesOfOneKindAreNumberedAndRerunsReplaceThem) {
  std::vector<std::string> files;
  for (int i = 1; i <= 5; ++i) files.push_back(picture("in", "p" + std::to_string(i) + ".jpg"));
  import(files);
  rt::testing::click(window.radio("单选框_SKU图"));
  // With the folder typed without a slash, the output must be joined with a separator, not glued
  // on as "out2(SKU图).jpg".
  const std::string out = testsupport::home_path("out");  // typed without "/"
  for (int run = 0; run < 2; ++run) {
    // A junk file at picture 2's output name before the second run shows that a rerun replaces it
    // with a full 480×480 picture.
    if (run == 1) {
      EXPECT_TRUE(rt::write_file(out + "/2(SKU图).jpg", "old"));
    }
    tick({2, 5});
    run_batch(out);
    for (const char* name : {"2(SKU图).jpg", "5(SKU图).jpg"}) {
      rt::ImageInfo info;
      ASSERT_TRUE(rt::read_image_info(rt::read_file(out + "/" + name), info)) << name;
      EXPECT_EQ(info.width, 480);
      EXPECT_EQ(info.height, 480);
    }
  }
  // Replacing files leaves only the two outputs.
  EXPECT_EQ(rt::list_dir(out).size(), 2u);  // no temporary file left behind
  EXPECT_FALSE(rt::file_exists(testsupport::home_path("out2(SKU图).jpg")));

  // With "处理后禁止重选" ticked, boxes of processed pictures are disabled after the run. Box 3, never
  // processed, stays enabled, and clicking the disabled box 1 does not tick it.
  rt::testing::click(window.check_box("选择框_处理后禁止重选"));
  tick({1});
  run_batch(out);
  EXPECT_FALSE(box(1).enabled());
  EXPECT_TRUE(box(3).enabled());
  rt::testing::click(box(1));
  EXPECT_FALSE(box(1).checked());
}

// Four refusals in this order: no pictures, a blank save folder, nothing ticked, and no pictures
// again after a cancelled import. None of them starts a run, so the tip stays empty.
TEST_F(AutoRetouchWindow, RefusalsBeforeAnyWork) {
  rt::testing::click(window.button("按钮_批量处理图片"));
  import({picture("in", "a.jpg")});
  tick({1});
  window.edit_box("编辑框_修图_保存目录").set_text("  ");
  rt::testing::click(window.button("按钮_批量处理图片"));
  window.edit_box("编辑框_修图_保存目录").set_text(testsupport::home_path("out"));
  rt::testing::click(box(1));  // unticked again: nothing to do
  run_batch(testsupport::home_path("out"));
  EXPECT_EQ(tip(), "");  // no run ended
  import({});            // a cancelled import leaves an empty picture list
  rt::testing::click(window.button("按钮_批量处理图片"));
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"请导入图片", "请选择保存目录", "没有选中的图片！", "请导入图片"}));
}

// With the filter on, the 100×100 picture is dropped while 400×300 and 300×300 stay. Captions are
// renumbered, so big2 becomes (2), and asking for a third box throws.
TEST_F(AutoRetouchWindow, FilterDropsSmallPicturesAndCaptionsFollowThePictures) {
  const std::string big1 = picture("in", "big1.jpg", 400, 300);
  const std::string small = picture("in", "small.jpg", 100, 100);
  const std::string big2 = picture("in", "big2.jpg", 300, 300);
  rt::testing::click(window.check_box("选择框_自动修图_过滤杂图"));
  import({big1, small, big2});
  EXPECT_EQ(box(1).text(), "(1)big1.jpg");
  EXPECT_EQ(box(2).text(), "(2)big2.jpg");
  EXPECT_THROW(window.check_box("选择框1", 3), rt::UnitError);
  EXPECT_NE(log().find("图片数量：2"), std::string::npos);
}

// Picture 3 starts with JPEG marker bytes but does not decode. Picture 1 is written, while the
// earlier 3(主图).jpg keeps its bytes, the log gives the reason and the tip counts one failure.
TEST_F(AutoRetouchWindow, AFailedPictureKeepsTheOldFileAndIsCounted) {
  const std::string out = testsupport::home_path("out");
  rt::ensure_dir(out);
  EXPECT_TRUE(rt::write_file(out + "/3(主图).jpg", "earlier output"));
  const std::string corrupt = testsupport::home_path("in/c.jpg");
  std::vector<std::string> files{picture("in", "a.jpg"), picture("in", "b.jpg"), corrupt};
  EXPECT_TRUE(rt::write_file(corrupt, "\xFF\xD8\xFF not really a picture"));
  import(files);
  rt::testing::click(window.radio("单选框_主图"));
  tick({1, 3});
  run_batch(out);
  EXPECT_EQ(rt::read_file(out + "/3(主图).jpg"), "earlier output");
  EXPECT_TRUE(rt::file_exists(out + "/1(主图).jpg"));
  // The seller is told why, as for a picture that did not come.
  EXPECT_NE(log().find("图片3处理失败：不是可用的图片"), std::string::npos) << log();
  EXPECT_EQ(tip(), "处理结束！其中1张图片处理失败");
}

// A picture that came and was fitted but could not be written, and a save
// folder that cannot be made, name the file or folder: the seller can free
// the name, pick another folder or clear space only knowing which.
TEST_F(AutoRetouchWindow, AnOutputThatCannotBeWrittenNamesItsFileOrFolder) {
  // A folder sitting at the output path makes the write fail, and the log must contain that path.
  const std::string out = testsupport::home_path("out");
  const std::string blocked = out + "/1(主图).jpg";
  ASSERT_TRUE(rt::ensure_dir(blocked));  // a folder where the picture goes
  import({picture("in", "a.jpg")});
  rt::testing::click(window.radio("单选框_主图"));
  tick({1});
  run_batch(out);
  EXPECT_EQ(tip(), "处理结束！其中1张图片处理失败");
  EXPECT_NE(log().find(blocked), std::string::npos) << log();

  // A plain file used as the save folder cannot become a folder. The run is refused with exactly
  // one message naming the path.
  const std::string not_a_folder = testsupport::home_path("plain-file");
  ASSERT_TRUE(rt::write_file(not_a_folder, "x"));
  tick({1});
  window.edit_box("编辑框_修图_保存目录").set_text(not_a_folder);
  rt::testing::click(window.button("按钮_批量处理图片"));
  const std::vector<std::string> told = messages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(not_a_folder), std::string::npos) << told[0];
}

// Saving into "in" puts picture 2's SKU output exactly on the source file "2(SKU图).jpg". The
// source must keep its bytes, and the log says why.
TEST_F(AutoRetouchWindow, ASourcePictureIsNeverOverwritten) {
  const std::string folder = testsupport::home_path("in");
  const std::string second = picture("in", "2(SKU图).jpg");
  const std::string before = rt::read_file(second);
  import({picture("in", "1(SKU图).jpg"), second});
  rt::testing::click(window.radio("单选框_SKU图"));
  tick({2});
  run_batch(folder);
  EXPECT_EQ(rt::read_file(second), before);
  EXPECT_NE(log().find("图片2与原图为同一文件，未覆盖"), std::string::npos);
}

// The end tip is the run's account: a ticked picture left unwritten (its
// output would land on a source picture) is counted as one not processed,
// as a failed one is, not summed up as a clean "处理结束！".
TEST_F(AutoRetouchWindow, TheEndTipCountsAPictureLeftUnwritten) {
  // Both outputs would land on their own sources, so neither is written and the tip must report
  // two, not the clean end.
  const std::string folder = testsupport::home_path("in");
  import({picture("in", "1(SKU图).jpg"), picture("in", "2(SKU图).jpg")});
  rt::testing::click(window.radio("单选框_SKU图"));
  tick({1, 2});
  run_batch(folder);
  ASSERT_NE(log().find("与原图为同一文件，未覆盖"), std::string::npos) << log();
  EXPECT_NE(tip(), "处理结束！");
  EXPECT_NE(tip().find("2张"), std::string::npos) << tip();
}

// Forty 2400×2400 copies, all selected, keep the batch busy long enough to close the window
// mid-run. The pushed Ok answers the prompt shown on the batch click. Once the first file exists
// the window closes. Fewer than forty files may remain, later pumping must add none, and no
// ".retouch-" temporary names may be left.
TEST_F(AutoRetouchWindow, ClosingDuringABatchStopsAfterTheCurrentPicture) {
  std::vector<std::string> files;
  const std::string big = picture("in", "big.jpg", 2400, 2400);
  for (int i = 0; i < 40; ++i) files.push_back(big);
  import(files);
  rt::testing::choose_menu_item(window.menu_bar_menu("选择"), "全选");
  const std::string out = testsupport::home_path("out");
  window.edit_box("编辑框_修图_保存目录").set_text(out);
  rt::testing::push_answer(rt::Answer::Ok);  // should the loader still run
  rt::testing::click(window.button("按钮_批量处理图片"));
  ASSERT_TRUE(pump_until([&] { return rt::dir_exists(out) && !rt::list_dir(out).empty(); }));
  window.close();
  ASSERT_TRUE(pump_until([] { return !retouch_batch_job()->running(); }));
  EXPECT_FALSE(window.loaded());
  const auto written = rt::list_dir(out).size();
  EXPECT_LT(written, 40u);
  rt::wait_pumping(500000);
  EXPECT_EQ(rt::list_dir(out).size(), written);
  for (const auto& entry : rt::list_dir(out)) EXPECT_EQ(entry.name.find(".retouch-"), std::string::npos);
}

// Two hundred large pictures keep the loader busy while a second import of two small pictures
// starts. The grid must end up with only the new pictures: small.jpg first and no third box.
TEST_F(AutoRetouchWindow, ANewImportDuringALoadStopsTheLoaderFirst) {
  std::vector<std::string> files(200, picture("in", "big.jpg", 1600, 1200));
  import(files);
  const std::string small = picture("in", "small.jpg");
  // A batch that ended meanwhile gives the import button back during the load.
  window.button("按钮_导入本地图片").set_enabled(true);
  import({small, small});
  ASSERT_TRUE(pump_until([&] { return window.panel("画板1", 2).has_image(); }));
  EXPECT_EQ(box(1).text(), "(1)small.jpg");
  EXPECT_THROW(window.check_box("选择框1", 3), rt::UnitError);
}

}  // namespace
}  // namespace lark
