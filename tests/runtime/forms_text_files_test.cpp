#include "runtime/forms_text_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "tests/support/test_home.h"

namespace {

class SellerTextFiles : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override { rt::testing::reset(); }
};

// "¥99" in UTF-8 is also 楼99 in GB18030: the seller sees the lines where
// the two readings differ, side by side, and two buttons named after the
// readings; Enter (or closing the box) takes the likelier one.
TEST_F(SellerTextFiles, ADoubtfulReadingIsShownBeforeItIsUsed) {
  const std::string path = testsupport::home_path("关键词.txt");
  ASSERT_TRUE(rt::write_file(path, std::string(u8"¥99\n")));

  EXPECT_EQ(rt::read_seller_text_file(path), "¥99\n");
  auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "确认文件编码");
  EXPECT_EQ(shown[0].buttons, rt::Buttons::YesNo);
  EXPECT_EQ(shown[0].yes_caption, "按 UTF-8 读取");
  EXPECT_EQ(shown[0].no_caption, "按 GB18030 读取");
  EXPECT_EQ(shown[0].default_answer, rt::Answer::Yes);
  for (const char* part : {"关键词.txt", "第1行：¥99　｜　楼99"})
    EXPECT_NE(shown[0].text.find(part), std::string::npos) << part << " in " << shown[0].text;

  // Answered once, the same bytes are not asked about again, whatever the
  // file is called (a program reading its lists at every start); bytes
  // changed since are asked afresh, and that answer is kept too.
  const std::string copy = testsupport::home_path("关键词副本.txt");
  ASSERT_TRUE(rt::write_file(copy, std::string(u8"¥99\n")));
  EXPECT_EQ(rt::read_seller_text_file(path), "¥99\n");
  EXPECT_EQ(rt::read_seller_text_file(copy), "¥99\n");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u);
  ASSERT_TRUE(rt::write_file(path, std::string(u8"¥98\n")));
  rt::testing::push_answer(rt::Answer::No);
  EXPECT_EQ(rt::read_seller_text_file(path), "楼98\n");
  EXPECT_EQ(rt::read_seller_text_file(path), "楼98\n");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 2u);

  // A file read without doubt asks nothing, whatever its encoding.
  rt::testing::reset();
  for (const rt::TextFileEncoding encoding : {rt::TextFileEncoding::utf8, rt::TextFileEncoding::utf16le}) {
    ASSERT_TRUE(rt::write_file(path, rt::encode_text_file("¥99包邮\r\n👍好评", encoding)));
    EXPECT_EQ(rt::read_seller_text_file(path), "¥99包邮\r\n👍好评");
  }
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  std::string out = "old";
  EXPECT_FALSE(rt::read_seller_text_file(testsupport::home_path("无此文件.txt"), out));
  EXPECT_EQ(out, "");
}

// A link list reads the same in both encodings up to a title: the lines the
// box shows are the ones that differ, from a little before the difference,
// and the default button is the likelier reading, whichever it is.
TEST_F(SellerTextFiles, TheQuestionShowsTheLinesThatDifferAndDefaultsToTheLikelier) {
  const std::string path = testsupport::home_path("链接.txt");
  std::string links;
  for (int i = 1; i <= 4; ++i)
    links += "https://item.taobao.com/item.htm?id=60010" + std::to_string(i) + "\r\n";
  const struct {
    std::string bytes;
    rt::Answer likelier;
    std::string read;
    std::string line;
  } cases[] = {
      {links + std::string(u8"https://item.taobao.com/item.htm?id=600105======5°\r\n"), rt::Answer::Yes,
       links + "https://item.taobao.com/item.htm?id=600105======5°\r\n",
       "第5行：…5======5°　｜　…5======5掳"},
      {"XL楼 99", rt::Answer::No, "XL楼 99", "第1行：XL¥ 99　｜　XL楼 99"},
  };
  for (const auto& c : cases) {
    rt::testing::reset();
    ASSERT_TRUE(rt::write_file(path, c.bytes));
    EXPECT_EQ(rt::read_seller_text_file(path), c.read);
    const auto shown = rt::testing::shown_dialogs();
    ASSERT_EQ(shown.size(), 1u) << c.line;
    EXPECT_EQ(shown[0].default_answer, c.likelier);
    EXPECT_NE(shown[0].text.find(c.line), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].text.find("第1行：https"), std::string::npos) << "lines read alike are not shown";
  }
}

// A 代购 seller's link list with Russian titles in guillemets and a list
// of resistors: their GB18030 readings glue Chinese characters into the
// words and onto the unit (芦啸懈褌禄, 10k惟). Where the seller is asked,
// Enter takes the reading written, and the box names it as the likelier.
TEST_F(SellerTextFiles, EnterTakesTheReadingWhoseWordsAreWhole) {
  const std::string path = testsupport::home_path("链接.txt");
  for (const std::string text : {"https://item.taobao.com/item.htm?id=600101======«Хит»\r\n"
                                 "https://item.taobao.com/item.htm?id=600102======«Новинка»\r\n",
                                 "电阻\r\n1kΩ\r\n10kΩ\r\n100kΩ\r\n"}) {
    rt::testing::reset();
    ASSERT_TRUE(rt::write_file(path, rt::gb_to_utf8(text)));
    EXPECT_EQ(rt::read_seller_text_file(path), text);
    for (const auto& box : rt::testing::shown_dialogs()) {
      EXPECT_EQ(box.default_answer, rt::Answer::Yes) << box.text;
      EXPECT_NE(box.text.find("较可能的是按 UTF-8 读取"), std::string::npos) << box.text;
    }
  }
}

// A line with a byte no encoding reads is read with "?" in its place, and
// the seller is told which line it is; the other lines read as written.
TEST_F(SellerTextFiles, ALineWithABrokenByteIsNamed) {
  const std::string path = testsupport::home_path("旺旺名.txt");
  ASSERT_TRUE(rt::write_file(
      path, rt::gb_to_utf8("小王的店\r\n梅梅家") + "\xE5\x8F\r\n" + rt::gb_to_utf8("Москва代购\r\n")));
  EXPECT_EQ(rt::read_seller_text_file(path), "小王的店\r\n梅梅家?\r\nМосква代购\r\n");
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("旺旺名.txt"), std::string::npos) << shown[0].text;
  EXPECT_NE(shown[0].text.find("第2行"), std::string::npos) << shown[0].text;
  EXPECT_EQ(shown[0].icon, rt::Icon::Warning);
}

// An answers file that cannot be used is told once, saying why, never at
// every question or start (Tallyfold reads its word list at each start).
// Junk bytes are set aside under a name of their own and the answers start
// afresh, so the next start is not asked; a folder in its place cannot be
// written, so each start asks again, but is told why only the first time.
TEST_F(SellerTextFiles, AnAnswersFileThatCannotBeUsedIsToldOnce) {
  const std::string answers = testsupport::home_path("文件编码.ini");
  const std::string junk("[\xFF\xFE\xFD\r\n\x81\r\n", 7);
  const struct {
    const char* what;
    bool folder;
    std::size_t questions;  // over three starts
    const char* told;
  } cases[] = {{"junk bytes", false, 1, "文件编码.ini.无法读取"}, {"a folder", true, 3, "每次读取都会询问"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::testing::reset();
    for (const std::string& left :
         {answers, answers + ".无法读取", testsupport::home_path("文件编码（无法记住）.txt")})
      std::filesystem::remove_all(rt::native_path(left));
    if (c.folder)
      ASSERT_TRUE(std::filesystem::create_directory(rt::native_path(answers)));
    else
      ASSERT_TRUE(rt::write_file(answers, junk));
    const std::string path = testsupport::home_path("关键词.txt");
    ASSERT_TRUE(rt::write_file(path, std::string(u8"¥99\n")));
    for (int start = 1; start <= 3; ++start) {
      rt::testing::push_answer(rt::Answer::No);
      EXPECT_EQ(rt::read_seller_text_file(path), "楼99\n") << "start " << start;
    }
    std::size_t questions = 0;
    std::vector<rt::testing::ShownDialog> warnings;
    for (const auto& shown : rt::testing::shown_dialogs()) {
      if (shown.title == "确认文件编码")
        ++questions;
      else
        warnings.push_back(shown);
    }
    EXPECT_EQ(questions, c.questions);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].icon, rt::Icon::Warning);
    for (const char* part : {"文件编码.ini", c.told})
      EXPECT_NE(warnings[0].text.find(part), std::string::npos) << part << " in " << warnings[0].text;
    if (!c.folder) {
      EXPECT_EQ(rt::read_file(answers + ".无法读取"), junk);
    }
  }
  std::filesystem::remove_all(rt::native_path(answers));
}

// Taking an answer back asks the question again even though an answer is
// kept; the new answer replaces the old one for those bytes, and a question
// closed unanswered leaves none kept, so the next read asks.
TEST_F(SellerTextFiles, ATakenBackAnswerIsAskedAgainAndReplaced) {
  const std::string path = testsupport::home_path("关键词.txt");
  const std::string bytes(u8"¥99\n");
  ASSERT_TRUE(rt::write_file(path, bytes));
  rt::testing::push_answer(rt::Answer::No);
  const rt::SellerTextReading first = rt::settle_text_reading(bytes, path);
  EXPECT_EQ(first.read.text, "楼99\n");
  EXPECT_TRUE(first.answered);
  EXPECT_TRUE(rt::settle_text_reading(bytes, path).answered) << "kept, not asked";
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 1u);

  rt::testing::push_answer(rt::Answer::Yes);
  const rt::SellerTextReading again = rt::ask_text_reading_again(bytes, path);
  EXPECT_EQ(again.read.text, "¥99\n");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 2u);
  EXPECT_EQ(rt::read_seller_text_file(path), "¥99\n");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 2u);

  rt::testing::push_answer(rt::Answer::Cancel);
  EXPECT_FALSE(rt::ask_text_reading_again(bytes, path).answered);
  rt::testing::push_answer(rt::Answer::No);
  EXPECT_EQ(rt::read_seller_text_file(path), "楼99\n");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 4u);

  // A reading read without doubt rests on no answer.
  EXPECT_FALSE(rt::settle_text_reading(rt::gb_to_utf8("女装\r\n"), path).answered);
}

// Each button reads the file as it is named, and the question's left side
// is the UTF-8 reading, whether or not the file begins with a UTF-8 mark.
TEST_F(SellerTextFiles, EachButtonReadsAsItIsNamedWithOrWithoutAMark) {
  const std::string path = testsupport::home_path("违规词.txt");
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string bytes, as_utf8, as_gb18030;
  } cases[] = {
      {std::string(u8"¥99\n"), "¥99\n", "楼99\n"},
      {mark + std::string(u8"¥99\n"), "¥99\n", "楼99\n"},
      {mark + std::string(u8"®"), "®", "庐"},
      {mark + std::string(u8"iPhone®\r\n"), "iPhone®\r\n", "iPhone庐\r\n"},
  };
  for (const auto& c : cases) {
    for (const rt::Answer answer : {rt::Answer::Yes, rt::Answer::No}) {
      rt::testing::reset();
      std::filesystem::remove(rt::native_path(testsupport::home_path("文件编码.ini")));
      ASSERT_TRUE(rt::write_file(path, c.bytes));
      rt::testing::push_answer(answer);
      const std::string read = rt::read_seller_text_file(path);
      const auto shown = rt::testing::shown_dialogs();
      if (shown.empty()) {
        EXPECT_EQ(read, c.as_utf8) << "unasked";
        continue;
      }
      EXPECT_EQ(read, answer == rt::Answer::Yes ? c.as_utf8 : c.as_gb18030) << shown[0].text;
      const std::string first = c.as_utf8.substr(0, c.as_utf8.find_first_of("\r\n"));
      EXPECT_NE(shown[0].text.find("第1行：" + first), std::string::npos) << shown[0].text;
    }
  }
}

}  // namespace
