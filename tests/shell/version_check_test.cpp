// The start window's version check and notices, against the loopback vendor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "foundation/vendor_service.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/image.h"
#include "runtime/ini.h"
#include "shell/main_window.h"
#include "shell/notice_window.h"
#include "shell/start_window.h"
#include "shell/version_check.h"
#include "store/local_store.h"
#include "tests/fakes/fake_vendor.h"
#include "tests/shell/start_up_run.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

using namespace lark;
using testsupport::FakeReply;
using testsupport::FakeVendor;

namespace {

TEST(PageSection, FramedByTheAppCodeAndTheKey) {
  const std::string page =
      "x larkspan2Start=== 4.8.5|a|b ===Endlarkspan2 "
      "larkspan2kefuStart===客服：张三===Endkefularkspan2 "
      "larkspan2halfStart===no end";
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"", "4.8.5|a|b"},       // the empty key is the version section
      {"kefu", "客服：张三"},  // trimmed, program text kept
      {"half", ""},            // the end marker is missing
      {"none", ""},            // the start marker is missing
  };
  for (const Case& c : cases) EXPECT_EQ(page_section(page, kAppCode, c.key), c.want) << c.key;
  EXPECT_EQ(page_section(page, "other", ""), "");
}

TEST(VersionNumber, ComparesTheDigitsAsOneInteger) {
  struct Case {
    const char* announced;
    bool newer;
  } cases[] = {{"4.8.4", false}, {"4.8.5", false}, {"4.8.6", true}, {"4.8.10", true}, {"4.9", false}};
  for (const Case& c : cases)
    EXPECT_EQ(version_number(c.announced) > version_number("4.8.5"), c.newer) << c.announced;
}

TEST(VersionInfo, AFieldPastTheEndReadsZero) {
  set_version_info({"4.8.5", "x"});
  EXPECT_EQ(version_info_field(1), "x");
  EXPECT_EQ(version_info_field(2), "0");
  EXPECT_EQ(version_info_field(99), "0");
  set_version_info({});
}

TEST(Digest, OnlySixtyFourHexDigits) {
  const std::string hex(64, 'A');
  EXPECT_EQ(digest_from_section(hex), std::string(64, 'a'));
  EXPECT_EQ(digest_from_section(hex.substr(1)), "");
  EXPECT_EQ(digest_from_section(std::string(63, 'a') + "g"), "");
}

std::string small_png() {
  rt::Picture p;
  p.width = p.height = 2;
  p.rgba.assign(16, 200);
  return rt::encode_image(p, rt::ImageEncoding::png);
}

class StartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    bin = testsupport::home_path("bin");
    rt::ensure_dir(bin);
    rt::testing::set_executable_folder(bin);
  }
  void TearDown() override {
    set_notice_window_text({});
    testsupport::end_start_up_run();
  }
  // Loads the start window; true when the main window came up.
  bool start() {
    load_start_window();
    return main_window().loaded();
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> texts;
    for (const auto& d : rt::testing::shown_dialogs()) texts.push_back(d.title + ":" + d.text);
    return texts;
  }
  std::string bin;
};

TEST_F(StartWindowTest, WithoutAVendorNothingIsAskedAndTheProgramStarts) {
  FakeVendor vendor;
  EXPECT_TRUE(rt::ini_write(rt::join_path(rt::program_folder(), "Config.ini"), "服务", kVendorHostKey, ""));
  ASSERT_TRUE(start());
  EXPECT_EQ(vendor.count(), 0u);
  EXPECT_EQ(start_window().caption(), "LarkspanV4.8.5");
  EXPECT_EQ(version_info_field(0), "4.8.5");
  EXPECT_EQ(version_info_field(26), "0");
  EXPECT_FALSE(rt::testing::end_requested());
}

TEST_F(StartWindowTest, TwentyOneFieldsStartTheProgramAndTwentyEndIt) {
  {
    FakeVendor vendor;
    vendor.set_version_page(FakeVendor::fields());
    ASSERT_TRUE(start());
    EXPECT_EQ(start_window().caption(), std::string("LarkspanV4.8.5") + FakeVendor::kTitleSuffix);
    EXPECT_EQ(main_window().caption(), std::string("LarkspanV4.8.5") + FakeVendor::kTitleSuffix);
    EXPECT_FALSE(rt::testing::end_requested());
  }
  TearDown();
  SetUp();
  FakeVendor vendor;
  auto fields = FakeVendor::fields();
  fields.pop_back();
  vendor.set_version_page(fields);
  EXPECT_FALSE(start());
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "提示:软件初始化失败！请检查电脑是否已联网，如网络正常请重新打开软件！"});
  EXPECT_EQ(rt::testing::opened_urls(), std::vector<std::string>{FakeVendor::home_page()});
  EXPECT_TRUE(rt::testing::end_requested());
}

// The box names why the vendor's pages could not be read; pages that came
// but said too little keep the plain text (above).
TEST_F(StartWindowTest, TheStartUpBoxNamesWhyTheVendorCouldNotBeRead) {
  FakeVendor vendor;
  vendor.set_version_page(FakeVendor::fields());
  vendor.server().stop();
  EXPECT_FALSE(start());
  EXPECT_EQ(boxes(), std::vector<std::string>{"提示:软件初始化失败（无法连接服务器）！"
                                              "请检查电脑是否已联网，如网络正常请重新打开软件！"});
  EXPECT_TRUE(rt::testing::end_requested());
}

TEST_F(StartWindowTest, APrimaryPageWithoutBarsFallsBackToTheUtf8Page) {
  FakeVendor vendor;
  auto fields = FakeVendor::fields();
  fields.resize(25, "0");
  fields[24] = "https://下载页/新版";
  vendor.set_version_page(fields, FakeVendor::Page::NoBars, FakeVendor::Page::Sections);
  ASSERT_TRUE(start());
  EXPECT_EQ(version_info_field(24), "https://下载页/新版");
  // Neither page usable: the program ends.
  TearDown();
  SetUp();
  FakeVendor down;
  down.set_version_page(fields, FakeVendor::Page::NoBars, FakeVendor::Page::Missing);
  EXPECT_FALSE(start());
  EXPECT_TRUE(rt::testing::end_requested());
}

TEST_F(StartWindowTest, NoticesLogoStatisticsAndContactLineAreShown) {
  FakeVendor vendor;
  auto fields = FakeVendor::fields();
  fields[5] = "tongji";
  fields[6] = "1";
  fields[7] = "1";
  fields[11] = "1";
  fields[14] = "win";
  fields[15] = "logo";
  fields.resize(30, "0");
  vendor.set_version_page(fields);
  vendor.set_notice("", "今天放假/换行明天上班");
  vendor.set_notice("win", "窗口通知/换行第二行");
  vendor.set_notice("logo", FakeVendor::file_url("logo.png"));
  vendor.set_notice("kefu", "客服微信：lark");
  vendor.set_file("logo.png", small_png());
  vendor.set_file("tongji.htm", "<p>统计</p><script>alert(1)</script>");
  for (const char* leftover : {"patchrun", "wke.dll", "FileInfoList.xml"})
    EXPECT_TRUE(rt::write_file(rt::join_path(bin, leftover), "old"));
  EXPECT_TRUE(rt::write_file(rt::join_path(bin, "keep.dat"), "mine"));

  ASSERT_TRUE(start());
  // The test fires the notice timer itself below: on a slow run the real one
  // would otherwise open its window, unscripted, in the middle of the checks.
  main_window().timer("时钟_显示通知").stop();
  const rt::Window start_win = start_window();
  EXPECT_EQ(boxes(), std::vector<std::string>{"收到系统消息:有通知！请查收"});
  EXPECT_TRUE(start_win.edit_box("编辑框_通知").visible());
  EXPECT_EQ(start_win.edit_box("编辑框_通知").text(), "今天放假/换行明天上班");
  EXPECT_EQ(notice_window_text(), "窗口通知/换行第二行");
  EXPECT_TRUE(start_win.picture_box("图片框_logo").has_image());
  EXPECT_EQ(start_win.label("标签_提示").text(), "客服微信：lark");
  bool statistics_asked = false;
  for (const auto& r : vendor.server().requests()) statistics_asked |= r.path == "/vendor-files/tongji.htm";
  EXPECT_TRUE(statistics_asked);
  EXPECT_EQ(start_win.html_view("超文本浏览框_统计").html().find("alert"), std::string::npos);
  for (const char* leftover : {"patchrun", "wke.dll", "FileInfoList.xml"})
    EXPECT_FALSE(rt::file_exists(rt::join_path(bin, leftover))) << leftover;
  EXPECT_TRUE(rt::file_exists(rt::join_path(bin, "keep.dat")));

  // The main window's start-up timer shows the contact line, its notice timer the notice window.
  rt::Window main = main_window();
  rt::testing::fire(main.timer("时钟_初始化"));
  lark::wait_startup_shop_check();
  EXPECT_FALSE(start_window().loaded());
  EXPECT_EQ(main.status_bar("状态条1").part_text(1), "客服微信：lark");
  std::string shown;
  rt::testing::push_modal_script([&](rt::Window& w) { shown = w.edit_box("编辑框_通知").text(); });
  rt::testing::fire(main.timer("时钟_显示通知"));
  EXPECT_EQ(shown, "窗口通知\r\n第二行");
}

// The same names in a folder the program does not update itself in (a
// system installation, another user's folder) may be another package's
// files: the version check leaves them.
TEST_F(StartWindowTest, LeftoversStayInAFolderTheProgramDoesNotUpdate) {
  FakeVendor vendor;
  auto fields = FakeVendor::fields();
  fields[6] = "1";
  vendor.set_version_page(fields);
  const char* const names[] = {"patchrun", "wke.dll", "FileInfoList.xml", "patchrun.exe.config",
                               "ICSharpCode.SharpZipLib.dll"};
  for (const char* name : names) ASSERT_TRUE(rt::write_file(rt::join_path(bin, name), "other package"));
  // Root may write anywhere: for root the folder becomes another user's.
  const std::string folder = rt::native_path(bin);
  ASSERT_EQ(::geteuid() == 0 ? ::chown(folder.c_str(), 65534, 65534) : ::chmod(folder.c_str(), 0555), 0);
  const bool started = start();
  ASSERT_EQ(::geteuid() == 0 ? ::chown(folder.c_str(), 0, 0) : ::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(started);
  for (const char* name : names) EXPECT_EQ(rt::read_file(rt::join_path(bin, name)), "other package") << name;
}

// A vendor host that keeps the program waiting: the start window is on the
// screen meanwhile and answers, instead of nothing showing until it gives up.
TEST_F(StartWindowTest, TheStartWindowShowsWhileTheVendorIsSlow) {
  FakeVendor vendor;
  auto fields = FakeVendor::fields();
  fields[15] = "logo";
  vendor.set_version_page(fields);
  vendor.set_notice("logo", FakeVendor::file_url("logo.png"));
  vendor.set_file_reply("logo.png", FakeReply{.body = small_png(), .stall = std::chrono::seconds(60)});

  struct Probe {
    std::atomic<bool> answered{false}, visible{false};
  };
  const auto probe = std::make_shared<Probe>();
  bool answered_while_waiting = false;
  std::thread watcher([&] {
    const auto asked = [&] {
      for (const auto& r : vendor.server().requests())
        if (r.path == "/vendor-files/logo.png") return true;
      return false;
    };
    for (int i = 0; i < 500 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rt::post_to_window_thread([probe] {
      probe->visible = start_window().visible();
      probe->answered = true;
    });
    // Well inside the 15 seconds the logo's request waits for its answer.
    for (int i = 0; i < 500 && !probe->answered; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answered_while_waiting = probe->answered;
    vendor.server().stop();  // the stalled answer ends here
  });
  ASSERT_TRUE(start());
  watcher.join();
  EXPECT_TRUE(answered_while_waiting) << "the window thread stood still while the vendor was asked";
  EXPECT_TRUE(probe->visible);
  EXPECT_FALSE(start_window().picture_box("图片框_logo").has_image());
}

TEST_F(StartWindowTest, AnEmptyGeneralNoticeShowsNoBox) {
  FakeVendor vendor;
  auto fields = FakeVendor::fields();
  fields[7] = "1";
  vendor.set_version_page(fields);
  vendor.set_notice("", "  ");
  ASSERT_TRUE(start());
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(start_window().edit_box("编辑框_通知").visible());
  // Without a contact line on the notice page the built-in one is shown.
  EXPECT_EQ(start_window().label("标签_提示").text(), FakeVendor::kSupportLine);
}

}  // namespace
