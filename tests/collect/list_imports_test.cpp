// Every list either program reads from a file, with the line ends editors
// write: CR LF (Windows), LF (Linux), CR (old Mac) and a mix of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/merchant_session.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/text.h"
#include "shopscan/companion_window.h"
#include "tests/collect/url_file_import.h"
#include "tests/support/test_home.h"

namespace {

class ListImports : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    if (companion_) companion_->window.destroy();
    rt::testing::reset();
  }
  lark::CompanionWindow& companion() {
    if (!companion_) companion_ = lark::open_companion_window({"Larkspan"});
    return *companion_;
  }
  std::vector<std::string> column(std::string_view list, int c) {
    const rt::ListView view = companion().window.list_view(list);
    std::vector<std::string> out;
    for (int i = 0; i < view.row_count(); ++i) out.push_back(view.cell(i, c));
    return out;
  }
  std::shared_ptr<lark::CompanionWindow> companion_;
};

// Each import, given a file of the names 甲, 乙 and 丙 (an empty line between
// the first two), gives back the lines it took, without the empty ones.
TEST_F(ListImports, EveryLineEndEndsALineInEveryList) {
  const std::string path = testsupport::home_path("list.txt");
  const auto without_empty = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (!line.empty()) out.push_back(line);
    return out;
  };
  testsupport::UrlFileImport url_import;
  const struct {
    const char* what;
    std::function<std::vector<std::string>()> import;
    bool program_text_only = false;  // a file the program wrote itself
  } imports[] = {
      {"Larkspan 导入网址", [&] { return rt::split_lines(url_import.import(path)); }},
      {"Larkspan category file",
       [&] {
         lark::TextArray lines;
         int count = 0;
         lark::read_lines_file(path, lines, count);
         EXPECT_EQ(count, static_cast<int>(lines.size()));
         return without_empty(lines);
       },
       true},
      {"Tallyfold 导入旺旺名",
       [&] {
         companion().window.list_view("超级列表框2").clear();
         rt::testing::push_file(path);
         companion().popup_actions["导入旺旺"]["导入旺旺名"]();
         EXPECT_EQ(column("超级列表框2", 0), (std::vector<std::string>{"1", "2", "3"}));
         return column("超级列表框2", 1);
       }},
      {"Tallyfold 导入黑名单",
       [&] {
         companion().window.edit_box("编辑框黑名单").set_text("");
         rt::testing::push_file(path);
         companion().popup_actions["店铺采集"]["导入黑名单"]();
         return without_empty(rt::split_lines(companion().window.edit_box("编辑框黑名单").text()));
       }},
      {"Tallyfold 违规词.txt",
       [&] {
         EXPECT_TRUE(rt::copy_file(path, testsupport::home_path("违规词.txt"), true));
         if (companion_) companion_->window.destroy();
         companion_.reset();
         const std::string box = companion().window.edit_box("编辑框_关键词过滤").text();
         EXPECT_EQ(rt::split_lines(box).size(), 4u) << "the empty line is a word that matches every title";
         return without_empty(rt::split_lines(box));
       }},
  };
  const struct {
    const char* what;
    std::string text;
  } files[] = {
      {"CR LF", "甲\r\n\r\n乙\r\n丙\r\n"},
      {"LF", "甲\n\n乙\n丙\n"},
      {"CR", "甲\r\r乙\r丙"},
      {"mixed", "甲\n\r\n乙\r丙\r\n"},
      {"mixed, LF CR as two ends", "甲\n\r乙\n丙"},
      {"CR CR LF (a CR LF file made CR LF again)", "甲\r\r\n\r\r\n乙\r\r\n丙\r\r\n"},
  };
  const std::vector<std::string> names = {"甲", "乙", "丙"};
  // A UTF-8 list with one line pasted from a GB18030 file: each line reads
  // in its own encoding, in every list.
  ASSERT_TRUE(rt::write_file(path, rt::gb_to_utf8("甲\r\n\r\n") + "乙\r\n" + rt::gb_to_utf8("丙\r\n")));
  for (const auto& list : imports) {
    if (!list.program_text_only) {
      EXPECT_EQ(list.import(), names) << list.what << ", one GB18030 line";
    }
  }
  for (const auto& file : files) {
    for (const rt::TextFileEncoding encoding : {rt::TextFileEncoding::gb18030, rt::TextFileEncoding::utf8}) {
      ASSERT_TRUE(rt::write_file(path, rt::encode_text_file(file.text, encoding)));
      for (const auto& list : imports) {
        if (list.program_text_only && encoding != rt::TextFileEncoding::gb18030) continue;
        EXPECT_EQ(list.import(), names)
            << list.what << ", " << file.what << ", " << rt::text_file_encoding_name(encoding);
      }
    }
  }
}

// A link list whose titles read two ways: after the seller's answer, the
// collect window says which reading the list rests on, beside the list, and
// 重新选择编码 asks again and fills the box with the new reading, which the
// next import of the same file takes unasked.
TEST_F(ListImports, ALinkListsAnsweredReadingCanBeTakenBack) {
  const std::string path = testsupport::home_path("链接.txt");
  std::string links;
  for (int i = 1; i <= 4; ++i)
    links += "https://item.taobao.com/item.htm?id=60010" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(
      rt::write_file(path, links + std::string(u8"https://item.taobao.com/item.htm?id=600105======5°\r\n")));
  testsupport::UrlFileImport url_import;
  const rt::Window window = url_import.window();
  rt::testing::choose_tab(window.tab_control("选择夹1"), 1);
  const rt::Label note = window.label("标签_网址文件编码");
  const rt::Button again = window.button("按钮_网址文件重新选择编码");
  EXPECT_FALSE(again.visible());
  const auto questions = [] {
    const auto shown = rt::testing::shown_dialogs();
    return std::count_if(shown.begin(), shown.end(), [](const auto& d) { return d.title == "确认文件编码"; });
  };

  rt::testing::push_answer(rt::Answer::No);
  EXPECT_NE(url_import.import(path).find("======5掳"), std::string::npos);
  EXPECT_TRUE(note.visible());
  EXPECT_TRUE(again.visible());
  EXPECT_EQ(note.text(), "“链接.txt”按 GB18030 读取（您选择的读法）");

  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::click(again);
  EXPECT_EQ(questions(), 2);
  EXPECT_NE(window.edit_box("编辑框_商品网址_多个").text().find("======5°"), std::string::npos);
  EXPECT_EQ(note.text(), "“链接.txt”按 UTF-8 读取（您选择的读法）");
  EXPECT_NE(url_import.import(path).find("======5°"), std::string::npos);
  EXPECT_EQ(questions(), 2) << "the new answer is kept";
}

}  // namespace
