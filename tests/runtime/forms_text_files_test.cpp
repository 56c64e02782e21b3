#include "runtime/forms_text_files.h"

#include <gtest/gtest.h>

#include <string>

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

// "¥99" in UTF-8 is also 楼99 in GB18030: the seller sees the first words
// of both readings, and only a "yes" takes the other one.
TEST_F(SellerTextFiles, ADoubtfulReadingIsShownBeforeItIsUsed) {
  const std::string path = testsupport::home_path("关键词.txt");
  ASSERT_TRUE(rt::write_file(path, std::string(u8"¥99\n")));

  EXPECT_EQ(rt::read_seller_text_file(path), "¥99\n");
  auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "确认文件编码");
  EXPECT_EQ(shown[0].buttons, rt::Buttons::YesNo);
  for (const char* part : {"关键词.txt", "UTF-8", "¥99", "GB18030", "楼99"})
    EXPECT_NE(shown[0].text.find(part), std::string::npos) << part << " in " << shown[0].text;

  rt::testing::push_answer(rt::Answer::Yes);
  EXPECT_EQ(rt::read_seller_text_file(path), "楼99\n");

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

}  // namespace
