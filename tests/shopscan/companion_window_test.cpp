#include "shopscan/companion_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/process_helpers.h"
#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/process.h"
#include "runtime/text.h"
#include "shopscan/companion_services.h"
#include "shopscan/companion_window_units.h"
#include "shopscan/list_tools.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

class Companion : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    if (companion_) companion_->window.destroy();
    rt::testing::reset();
  }
  rt::Window open(const lark::TextArray& arguments = {"Larkspan"}) {
    companion_ = lark::open_companion_window(arguments);
    return companion_->window;
  }
  std::shared_ptr<lark::CompanionWindow> companion_;
};

TEST(CompanionForm, HasEveryUnitItsCodeAddresses) {
  EXPECT_TRUE(rt::check_form_units("companion_window", lark::companion_window_units()).empty());
}

TEST(CompanionCommandLine, OneArgumentWithLineBreaksIsSeveral) {
  struct Case {
    lark::TextArray given;
    lark::TextArray expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"Larkspan"}, {"Larkspan"}},
      {{"Larkspan\r\n第二\r\n"}, {"Larkspan", "第二"}},
      {{"a\r\nb", "c"}, {"a\r\nb", "c"}},  // only a lone argument is split
  };
  for (const Case& c : cases) EXPECT_EQ(lark::command_line_list(c.given), c.expected);

  // A lone argument is a list whatever ends its lines: a shell script or a
  // Linux launcher joins them with LF.
  const Case line_ends[] = {
      {{"Larkspan\n第二\n"}, {"Larkspan", "第二"}},
      {{"Larkspan\r第二\r"}, {"Larkspan", "第二"}},
      {{"Larkspan\n第二\r\n第三"}, {"Larkspan", "第二", "第三"}},
  };
  for (const Case& c : line_ends) EXPECT_EQ(lark::command_line_list(c.given), c.expected);

  const std::string native = rt::native_path("淘宝");
  const char* argv[] = {"tallyfold", native.c_str()};
  EXPECT_EQ(lark::read_command_line(2, argv), lark::TextArray{"淘宝"});
}

TEST_F(Companion, TitleCarriesTheStartingProgramsName) {
  EXPECT_EQ(open({"Larkspan"}).caption(), "Larkspan-整店采集（淘宝\\天猫）V1.0.9");
  EXPECT_EQ(lark::companion_title({}, "整店采集（淘宝\\天猫）"), "整店采集（淘宝\\天猫）V1.0.9");
}

TEST_F(Companion, StartRestoresBlacklistFilterWordsAndSaveSetting) {
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("进度保存.ini"), "保存进度", "当前进度", "a\\b\\\\c\\"));
  // Saved by a Linux editor: UTF-8 with a byte-order mark.
  ASSERT_TRUE(rt::write_file(testsupport::home_path("违规词.txt"),
                             "\xEF\xBB\xBF" + std::string(u8"假货\r\n\r\n高仿\r\n")));
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "设置", "采集后保存到本地", "1"));
  const rt::Window window = open();

  EXPECT_EQ(window.edit_box("编辑框黑名单").text(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(window.edit_box("编辑框_关键词过滤").text(), "假货\r\n\r\n高仿\r\n");
  EXPECT_TRUE(window.check_box("选择框_采集后保存到本地").checked());
  EXPECT_EQ(companion_->save_to_local_flag, 1);
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("goods_url")));

  rt::testing::fire(window.timer("时钟1"));
  const rt::StatusBar bar = window.status_bar("状态条1");
  EXPECT_EQ(bar.part_text(1), "旺旺号总数：0个");
  EXPECT_EQ(bar.part_text(2), "当前已采集：0个");
  EXPECT_EQ(bar.part_text(3), "违规词数量：3个")
      << "the empty middle line counts, the last line end does not";
}

// Filter words as sellers save them: a short list in GB18030 (女装 is
// C5 AE D7 B0, valid UTF-8 as well), signs and emoji in UTF-8, and a
// Windows editor's "Unicode" (UTF-16 with a byte-order mark). Each is
// shown, counted and filters as written.
TEST_F(Companion, FilterWordsFilterAsWrittenInEveryEncoding) {
  using E = rt::TextFileEncoding;
  const struct {
    std::string words;
    E encoding;
  } cases[] = {
      {"女装\r\n童装", E::gb18030},
      {"👍好评\r\n¥9.9包邮", E::utf8},
      {"👍好评\r\n¥9.9包邮", E::utf16le},
      {"女装\r\n童装", E::utf16be},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        rt::write_file(testsupport::home_path("违规词.txt"), rt::encode_text_file(c.words, c.encoding)));
    const rt::Window window = open();
    const std::string words = window.edit_box("编辑框_关键词过滤").text();
    EXPECT_EQ(words, c.words) << rt::text_file_encoding_name(c.encoding);
    rt::testing::fire(window.timer("时钟1"));
    EXPECT_EQ(window.status_bar("状态条1").part_text(3), "违规词数量：2个");
    const std::string first = c.words.substr(0, c.words.find('\r'));
    lark::ListRows rows = {{"1", "夏季" + first, "9", "1", "https://i/1"},
                           {"2", "连衣裙", "9", "1", "https://i/2"}};
    lark::filter_items_by_keywords(rows, words, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "连衣裙");
    companion_->window.destroy();
    companion_.reset();
  }
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

// A seller who took the garbled reading of 违规词.txt (Enter on the wrong
// default) would filter on it at every start. Where the words show, the
// window says which reading they rest on, and 重新选择编码 asks again; the
// new answer is the one later starts read. A list read without doubt shows
// no such note.
TEST_F(Companion, TheWordListsAnsweredReadingCanBeTakenBack) {
  const std::string words = testsupport::home_path("违规词.txt");
  ASSERT_TRUE(rt::write_file(words, std::string(u8"¥99\r\n")));
  auto restart = [&] {
    if (companion_) companion_->window.destroy();
    const rt::Window window = open();
    rt::testing::choose_tab(window.tab_control("高级选择夹1"), 1);
    return window;
  };
  auto questions = [] {
    const auto shown = rt::testing::shown_dialogs();
    return std::count_if(shown.begin(), shown.end(), [](const auto& d) { return d.title == "确认文件编码"; });
  };
  rt::testing::push_answer(rt::Answer::No);
  rt::Window window = restart();
  EXPECT_EQ(window.edit_box("编辑框_关键词过滤").text(), "楼99\r\n");
  window = restart();
  EXPECT_EQ(questions(), 1) << "the answer is kept";
  EXPECT_EQ(window.edit_box("编辑框_关键词过滤").text(), "楼99\r\n");
  const rt::Label note = window.label("标签_违规词编码");
  const rt::Button again = window.button("按钮_违规词重新选择编码");
  EXPECT_TRUE(note.visible());
  EXPECT_TRUE(again.visible());
  EXPECT_EQ(note.text(), "“违规词.txt”按 GB18030 读取（您选择的读法）");

  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::click(again);
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(window.edit_box("编辑框_关键词过滤").text(), "¥99\r\n");
  EXPECT_EQ(note.text(), "“违规词.txt”按 UTF-8 读取（您选择的读法）");
  window = restart();
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(window.edit_box("编辑框_关键词过滤").text(), "¥99\r\n");

  ASSERT_TRUE(rt::write_file(words, rt::encode_text_file("女装\r\n", rt::TextFileEncoding::gb18030)));
  window = restart();
  EXPECT_FALSE(window.label("标签_违规词编码").visible());
  EXPECT_FALSE(window.button("按钮_违规词重新选择编码").visible());
}

// The save setting as the main program reads its settings: "１" is on, a
// value that does not read is off and the seller is told which.
TEST_F(Companion, SaveSettingIsReadAsWrittenOrToldAsUnread) {
  const struct {
    const char* stored;
    bool on;
    bool told;
  } rows[] = {{"１", true, false},
              {"0", false, false},
              {"", false, false},
              {"1.5", false, true},
              {"1e2", false, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stored);
    const std::size_t before = rt::testing::shown_dialogs().size();
    ASSERT_TRUE(rt::ini_write(lark::config_path(), "设置", "采集后保存到本地", r.stored));
    const rt::Window window = open();
    EXPECT_EQ(window.check_box("选择框_采集后保存到本地").checked(), r.on);
    EXPECT_EQ(companion_->save_to_local_flag, r.on ? 1 : 0);
    const auto shown = rt::testing::shown_dialogs();
    ASSERT_EQ(shown.size(), before + (r.told ? 1 : 0));
    if (r.told) {
      EXPECT_NE(shown.back().text.find("采集后保存到本地”的值“" + std::string(r.stored) + "”无法识别"),
                std::string::npos)
          << shown.back().text;
    }
    companion_->window.destroy();
    companion_.reset();
  }
}

// Tallyfold reads 违规词.txt at every start. A UTF-8 list of everyday words
// is read without a question; one only the seller can settle (¥99 or 楼99)
// is asked at the first start, and the answer holds at the next.
TEST_F(Companion, AFilterWordListIsAskedAboutAtMostOnceOverTwoStarts) {
  const struct {
    std::string words;
    rt::Answer answer;
    std::string read;
  } cases[] = {
      {"顶级\r\n仿品", rt::Answer::Yes, "顶级\r\n仿品"},
      {"耳机\r\n手机", rt::Answer::Yes, "耳机\r\n手机"},
      {"¥99\r\n°C", rt::Answer::No, "楼99\r\n掳C"},
  };
  for (const auto& c : cases) {
    rt::testing::reset();
    ASSERT_TRUE(rt::write_file(testsupport::home_path("违规词.txt"), rt::gb_to_utf8(c.words)));
    rt::testing::push_answer(c.answer);
    for (int start = 0; start < 2; ++start) {
      const rt::Window window = open();
      EXPECT_EQ(window.edit_box("编辑框_关键词过滤").text(), c.read) << "start " << start + 1;
      companion_->window.destroy();
      companion_.reset();
    }
    const auto shown = rt::testing::shown_dialogs();
    EXPECT_LE(
        std::count_if(shown.begin(), shown.end(), [](const auto& d) { return d.title == "确认文件编码"; }), 1)
        << rt::gb_to_utf8(c.words);
  }
}

TEST_F(Companion, FreshFolderStartsEmpty) {
  const rt::Window window = open({});
  EXPECT_EQ(window.caption(), "整店采集（淘宝\\天猫）V1.0.9");
  EXPECT_EQ(window.edit_box("编辑框黑名单").text(), "");
  EXPECT_FALSE(window.check_box("选择框_采集后保存到本地").checked());
  EXPECT_FALSE(window.timer("时钟2").active()) << "the watchdog is never armed";
  rt::testing::fire(window.timer("时钟1"));
  EXPECT_EQ(window.status_bar("状态条1").part_text(3), "违规词数量：0个");

  lark::set_status_text("正在采集 女装 第1页");
  EXPECT_EQ(window.status_bar("状态条1").part_text(0), "正在采集 女装 第1页");
}

TEST_F(Companion, EachListOpensItsPopup) {
  const rt::Window window = open();
  const std::pair<const char*, const char*> lists[] = {{"超级列表框_店铺列表", "删除重复"},
                                                       {"超级列表框_宝贝列表", "带标题复制宝贝链接"},
                                                       {"超级列表框2", "添加店名校验"}};
  for (const auto& [list, item] : lists) {
    rt::testing::right_click(window.list_view(list));
    const auto captions = rt::testing::last_popup().captions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), item), captions.end()) << list;
  }
}

TEST_F(Companion, ClosingEndsTheProgram) {
  rt::Window window = open();
  window.close();
  EXPECT_TRUE(testsupport::pump_until([] { return rt::testing::end_requested(); }));
  EXPECT_EQ(rt::testing::end_code(), 0);
  companion_.reset();
}

TEST_F(Companion, TimedMessageBoxAnswersLikeTheClassicBox) {
  open();
  rt::testing::push_answer(rt::Answer::Ok);
  EXPECT_EQ(lark::show_timed_message_box("保存成功", 0x40, "提示", nullptr, 0), 0);
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, "companion_window");
  EXPECT_EQ(shown[0].icon, rt::Icon::Information);
}

// The real program, run from the suite's folder: it is found by name, holds
// the folder's lock and ends when asked. (Copies in other folders are left
// alone: the process tests show that.) A copy another test or suite runs from
// the same build folder, on another data folder, is neither counted nor ended.
TEST(CompanionProgram, RunsOncePerFolderAndCanBeEnded) {
  const std::string program = rt::from_native_path(TALLYFOLD_PROGRAM);
  const std::string folder =
      rt::from_native_path(std::filesystem::path(TALLYFOLD_PROGRAM).parent_path().string());
  rt::testing::set_executable_folder(folder);
  const auto ours = [] {
    const std::vector<int> on_this_home = testsupport::programs_on_this_home("tallyfold");
    for (int pid : rt::find_program_processes("Tallyfold.exe", false))
      if (std::find(on_this_home.begin(), on_this_home.end(), pid) != on_this_home.end()) return pid;
    return 0;
  };

  ASSERT_TRUE(rt::start_program({program, "Larkspan"}));
  int pid = 0;
  ASSERT_TRUE(testsupport::pump_until([&] { return (pid = ours()) != 0; }));
  ASSERT_TRUE(testsupport::pump_until([] {
    if (!rt::take_program_lock(lark::companion_lock_path())) return true;
    rt::release_program_lock(lark::companion_lock_path());
    return false;
  })) << "the running companion holds the folder's lock";

  EXPECT_TRUE(lark::terminate_process(pid));
  EXPECT_EQ(ours(), 0);
  EXPECT_TRUE(rt::take_program_lock(lark::companion_lock_path())) << "the lock goes with the process";
  rt::release_program_lock(lark::companion_lock_path());
  rt::testing::set_executable_folder("");
}

}  // namespace
