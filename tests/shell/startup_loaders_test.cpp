// The start-up loaders and the notice window, against the loopback vendor.
#include <gtest/gtest.h>

#include <map>

#include "foundation/vendor_service.h"
#include "platform/freight_templates.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/image.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"
#include "shell/main_window.h"
#include "shell/notice_window.h"
#include "shell/startup_loaders.h"
#include "store/local_store.h"
#include "store/store_jobs.h"
#include "tests/fakes/fake_vendor.h"
#include "tests/support/closing_window.h"
#include "tests/support/pump_until.h"

using namespace lark;
using testsupport::FakeReply;
using testsupport::FakeVendor;
using testsupport::pump_until;

namespace {

// Used as version field 2, the base that the list loader joins with the folder in field 3; a base
// that is no web address is never asked, as the end of ProductionDateListTries checks.
const std::string kVendorBase = std::string("https://") + FakeVendor::kHost;

// A 2×2 picture needs 2*2*4 = 16 RGBA bytes, all set to 200, so the encoded PNG decodes and any
// box it reaches reports has_image.
std::string small_png() {
  rt::Picture p;
  p.width = p.height = 2;
  p.rgba.assign(16, 200);
  return rt::encode_image(p, rt::ImageEncoding::png);
}

// Version-page fields by number; the rest read "0".
void set_fields(const std::map<std::size_t, std::string>& fields) {
  // Forty slots cover every field number these tests set (the highest is 34); each given number
  // overwrites its "0".
  std::vector<std::string> info(40, "0");
  for (const auto& [n, value] : fields) info[n] = value;
  set_version_info(std::move(info));
}

// Shared by the loader and notice tests. TearDown stops the jobs while the window they were
// started for still exists, then clears the version fields and production date list, which are
// global and would otherwise carry into the next test.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    for (rt::Job& job : jobs) job.stop();
    if (window.loaded()) window.destroy();
    set_version_info({});
    set_production_date_categories({});
    rt::testing::reset();
  }
  void open_bare_main_window() { window = rt::Window::load("main_window"); }
  // Waiting on each job is not enough on its own: the events pumped for up to 1000 ms afterwards
  // let the window take in what the jobs handed back before the checks run.
  void run_loaders() {
    jobs = start_startup_loaders(window);
    for (rt::Job& job : jobs) job.wait();
    rt::wait_pumping(1000);
  }

  rt::Window window;
  std::vector<rt::Job> jobs;
};

// Field 26 picks the mode. Mode 0 and a value that is not a number act alike: banner 1 hidden and
// banner 2 touched but hidden. Mode 1 shows banner 1 at width 418. Mode 2 shows both, with the
// hand cursor and preview only when field 32 holds a link. An unknown mode such as 7 leaves banner
// 2 untouched yet still plans the preview.
TEST(BannerPlan, ByMode) {
  struct Case {
    const char* name;
    std::map<std::size_t, std::string> fields;
    bool b1_visible, b2_touched, b2_visible;
    int b1_width;
    bool b2_hand, preview;
  };
  const Case cases[] = {
      {"mode 0", {{26, "0"}, {33, "https://p/x.png"}}, false, true, false, 0, false, false},
      {"not a number", {{26, "abc"}, {33, "https://p/x.png"}}, false, true, false, 0, false, false},
      {"mode 1",
       {{26, "1"}, {30, "https://p/2.png"}, {32, "https://l"}},
       true,
       true,
       false,
       418,
       false,
       false},
      {"mode 2", {{26, "2"}, {32, "https://l"}, {33, "https://p/x.png"}}, true, true, true, 0, true, true},
      {"mode 2, no link", {{26, "2"}, {32, "0"}}, true, true, true, 0, false, false},
      {"other mode", {{26, "7"}, {33, "https://p/x.png"}}, false, false, false, 0, false, true},
  };
  for (const Case& c : cases) {
    // Missing fields read "0", as they would after set_fields, so the plan is computed from the
    // same values the loaders would see.
    const auto field = [&](std::size_t n) { return c.fields.count(n) ? c.fields.at(n) : std::string("0"); };
    const BannerPlan plan = plan_corner_banners(field);
    EXPECT_EQ(plan.banner1.visible, c.b1_visible) << c.name;
    EXPECT_EQ(plan.banner1.width, c.b1_width) << c.name;
    EXPECT_EQ(plan.banner2.touched, c.b2_touched) << c.name;
    EXPECT_EQ(plan.banner2.visible, c.b2_visible) << c.name;
    EXPECT_EQ(plan.banner2.hand_cursor, c.b2_hand) << c.name;
    EXPECT_EQ(plan.preview_picture, c.preview) << c.name;
  }
}

// The file really exists and holds a valid PNG, so each empty result comes from the address being
// refused, not from a missing or unreadable file.
TEST(BannerPicture, OnlyWebAddressesAreFetched) {
  const std::string local = rt::join_path(rt::program_folder(), "secret.png");
  ASSERT_TRUE(rt::write_file(local, small_png()));
  EXPECT_EQ(fetch_banner_picture(local), "");
  EXPECT_EQ(fetch_banner_picture("file://" + local), "");
  EXPECT_EQ(fetch_banner_picture("0"), "");
}

TEST_F(LoaderTest, ProductionDateListTries) {
  FakeVendor vendor;
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    std::size_t requests;
    std::vector<std::string> list;
  };
  // Each reply is split on CRLF and trimmed. The first case accepts its second reply; in the
  // second, after three tries, the last reply's lines are kept, including "丁" with no line end. A
  // 500 status yields an empty list even though its body holds 食品.
  const Case cases[] = {
      {"second reply has it", {{.body = "零食\r\n"}, {.body = " 食品 \r\n酒水\r\n"}}, 2, {"食品", "酒水"}},
      {"never has it", {{.body = "甲\r\n"}, {.body = "乙\r\n"}, {.body = "丙\r\n丁"}}, 3, {"丙", "丁"}},
      {"server fails", {{.status = 500, .body = "食品"}}, 3, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A separate folder per case keeps each case's reply sequence apart on the one FakeVendor.
    const std::string folder = "/list" + std::to_string(++n);
    vendor.server().on("GET", FakeVendor::kHost, folder + "/pdd_productionDate.txt", c.replies);
    set_fields({{2, kVendorBase}, {3, folder}});
    // Seeding "旧" before each load proves that the loader replaces the list, including with an
    // empty one.
    set_production_date_categories({"旧"});
    const std::size_t before = vendor.count();
    rt::testing::RecordPauses pauses;
    load_production_date_list();
    EXPECT_EQ(vendor.count() - before, c.requests) << c.name;
    // One pause falls between each pair of tries, so three requests give two pauses.
    EXPECT_EQ(pauses.pauses().size(), c.requests - 1) << c.name;
    EXPECT_EQ(production_date_categories(), c.list) << c.name;
  }
  // A base that is no web address is never asked.
  set_fields({{2, "/etc"}, {3, "/x"}});
  const std::size_t before = vendor.count();
  load_production_date_list();
  EXPECT_EQ(vendor.count(), before);
  EXPECT_TRUE(production_date_categories().empty());
}

// With no version fields, the catch-all server counts any request to any host or path, and none
// may arrive. The combos are still filled: 249 countries carrying data 1 to 249 with the first one
// selected, and 27 entries in 组合框_规格1.
TEST_F(LoaderTest, WithoutVendorNothingIsAskedAndNothingShown) {
  testsupport::FakeHttpServer quiet(testsupport::FakeHttpServer::Https);
  quiet.on("*", "*", "/*", FakeReply{.body = "食品"});
  quiet.start();
  set_version_info({});
  open_bare_main_window();
  run_loaders();
  EXPECT_EQ(quiet.request_count(), 0u);
  EXPECT_FALSE(window.picture_box("图片框_右上角1").visible());
  EXPECT_FALSE(window.picture_box("图片框_右上角2").visible());
  EXPECT_FALSE(window.picture_box("图片框_主图预览").has_image());
  EXPECT_TRUE(production_date_categories().empty());
  rt::Combo countries = window.combo(kCountryCombo);
  ASSERT_EQ(countries.count(), 249);
  EXPECT_EQ(countries.item_text(0), "安道尔");
  EXPECT_EQ(countries.item_data(0), 1);
  EXPECT_EQ(countries.item_text(248), "津巴布韦");
  EXPECT_EQ(countries.item_data(248), 249);
  EXPECT_EQ(countries.current(), 0);
  EXPECT_EQ(window.combo("组合框_规格1").count(), 27);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

TEST_F(LoaderTest, VendorBannersAndList) {
  FakeVendor vendor;
  vendor.server().on("GET", FakeVendor::kHost, "/pics/b1.png",
                     FakeReply{.body = small_png(), .content_type = "image/png"});
  vendor.server().on("GET", FakeVendor::kHost, "/pics/bad.png", FakeReply{.body = "not a picture"});
  vendor.server().on("GET", FakeVendor::kHost, "/files/pdd_productionDate.txt",
                     FakeReply{.body = "食品\r\n保健"});
  const std::string pics = kVendorBase + "/pics/";
  // Mode 1 with a link in field 29 gives banner 1 its picture, the hand cursor and border style 1;
  // field 33 fills the preview, which gets no hand cursor.
  set_fields({{2, kVendorBase},
              {3, "/files"},
              {26, "1"},
              {27, pics + "b1.png"},
              {28, "1"},
              {29, "https://l"},
              {30, pics + "b1.png"},
              {33, pics + "b1.png"},
              {34, "0"}});
  open_bare_main_window();
  run_loaders();
  rt::PictureBox b1 = window.picture_box("图片框_右上角1");
  EXPECT_EQ(b1.width(), 418);
  EXPECT_TRUE(b1.visible());
  EXPECT_TRUE(b1.has_image());
  EXPECT_TRUE(b1.hand_cursor());
  EXPECT_EQ(b1.border_style(), 1);
  EXPECT_FALSE(window.picture_box("图片框_右上角2").visible());
  EXPECT_TRUE(window.picture_box("图片框_主图预览").has_image());
  EXPECT_FALSE(window.picture_box("图片框_主图预览").hand_cursor());
  EXPECT_EQ(production_date_categories(), (std::vector<std::string>{"食品", "保健"}));

  // Mode 2: a picture that does not decode or is missing leaves its box empty.
  set_fields(
      {{26, "2"}, {27, pics + "bad.png"}, {29, "0"}, {30, pics + "missing.png"}, {31, "0"}, {32, "0"}});
  load_corner_banners(window);
  rt::wait_pumping(1000);
  EXPECT_FALSE(b1.has_image());
  EXPECT_TRUE(window.picture_box("图片框_右上角2").visible());
  EXPECT_FALSE(window.picture_box("图片框_右上角2").has_image());
  EXPECT_FALSE(window.picture_box("图片框_右上角2").hand_cursor());
  EXPECT_EQ(window.picture_box("图片框_右上角2").border_style(), 0);
}

// ---- the notice window

TEST(NoticeWindow, MinimumSeconds) {
  // Zero, a negative number and a value that is not a number all mean no minimum; "1" stands for
  // 30 seconds; any other positive value is taken as a count of seconds.
  const std::pair<const char*, int> cases[] = {{"0", 0},  {"-3", 0}, {"abc", 0},
                                               {"1", 30}, {"2", 2},  {"45", 45}};
  for (const auto& [field, seconds] : cases) EXPECT_EQ(notice_min_seconds(field), seconds) << field;
}

// The notice text is global, so it is cleared before the base TearDown resets everything else.
class NoticeTest : public LoaderTest {
 protected:
  void TearDown() override {
    set_notice_window_text({});
    LoaderTest::TearDown();
  }
};

// Field 16 = "1" gives 30 seconds. After 1 tick the caption counts 29. After 10 ticks the close is
// refused with a box giving 30 − 10 = 20 seconds. After all 30 ticks the timer stops, the caption
// returns to plain 通知 and the close goes through. The "/换行" marker becomes CRLF, and the stored
// text keeps the converted form.
TEST_F(NoticeTest, CountsDownAndRefusesAnEarlyClose) {
  set_fields({{16, "1"}});
  set_notice_window_text("第一行/换行第二行");
  std::vector<std::string> captions;
  bool closed_early = true, closed_at_end = false;
  // The script runs when the modal window opens, so open_notice_window returns only after every
  // step and check in it has run.
  rt::testing::push_modal_script([&](rt::Window& w) {
    EXPECT_EQ(w.edit_box("编辑框_通知").text(), "第一行\r\n第二行");
    EXPECT_EQ(w.edit_box("编辑框_通知").line_count(), 2);
    EXPECT_TRUE(w.edit_box("编辑框_通知").read_only());
    captions.push_back(w.caption());
    const rt::Timer tick = w.timer(kNoticeTimer);
    EXPECT_EQ(tick.interval(), 1000);
    rt::testing::fire(tick);
    captions.push_back(w.caption());
    for (int i = 0; i < 9; ++i) rt::testing::fire(tick);
    w.close();
    closed_early = !w.loaded();
    for (int i = 0; i < 20; ++i) rt::testing::fire(tick);
    captions.push_back(w.caption());
    EXPECT_FALSE(tick.active());
    w.close();
    closed_at_end = !w.loaded();
  });
  open_notice_window();
  EXPECT_EQ(captions, (std::vector<std::string>{"通知", "通知 - 29秒后可关闭", "通知"}));
  EXPECT_FALSE(closed_early);
  EXPECT_TRUE(closed_at_end);
  const auto boxes = rt::testing::shown_dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "请仔细看通知，很重要！20秒后可关闭");
  EXPECT_EQ(boxes[0].title, "提示");
  EXPECT_EQ(boxes[0].icon, rt::Icon::Information);
  EXPECT_EQ(notice_window_text(), "第一行\r\n第二行");
}

// Both "0" and "-1" leave the timer off, so the first close succeeds and no box is shown.
TEST_F(NoticeTest, NoMinimumClosesAtOnce) {
  for (const char* field : {"0", "-1"}) {
    set_fields({{16, field}});
    bool closed = false;
    rt::testing::push_modal_script([&](rt::Window& w) {
      EXPECT_FALSE(w.timer(kNoticeTimer).active());
      w.close();
      closed = !w.loaded();
    });
    open_notice_window();
    EXPECT_TRUE(closed) << field;
  }
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

// Field 14 decides whether the timer opens the notice: "0" opens nothing and "1" opens it once,
// hence one opening in total. Field 16 = "0" lets each script close the notice at once.
TEST_F(NoticeTest, MainWindowTimerOpensItOnlyWhenAsked) {
  FakeVendor vendor;
  int opened = 0;
  window = rt::Window::load("main_window");
  for (const char* field : {"0", "1"}) {
    set_fields({{14, field}, {16, "0"}});
    rt::testing::push_modal_script([&](rt::Window& w) {
      ++opened;
      w.close();
    });
    on_show_notice_timer(window);
  }
  EXPECT_EQ(opened, 1);

  // Gone off while the main window closes (a close waits for its jobs,
  // pumping), it opens nothing: a notice there would hold up the close.
  EXPECT_EQ(testsupport::thrown_while_closing(window, [&] { on_show_notice_timer(window); }), "");
  EXPECT_EQ(opened, 1);
}

// Unlike the test above, no FakeVendor is alive here, and even with field 14 set to "1" the timer
// opens nothing.
TEST_F(NoticeTest, WithoutVendorNeverOpens) {
  set_fields({{14, "1"}});
  window = rt::Window::load("main_window");
  bool opened = false;
  rt::testing::push_modal_script([&](rt::Window& w) {
    opened = true;
    w.close();
  });
  on_show_notice_timer(window);
  EXPECT_FALSE(opened);
}

}  // namespace
