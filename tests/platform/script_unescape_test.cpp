#include "platform/script_unescape.h"

#include <gtest/gtest.h>

using namespace lark;

namespace {

TEST(UnescapeWithScript, ResolvesLiteralAndPercentEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\\u4f60\\u597D", "你好"},
      {"100%25", "100%"},          // every percent escape is decoded
      {"a\\\"b\\\\c", "a\"b\\c"},  // the literal's own escapes
      {"tab\\there", "tab\there"},
      {"it's", "it's"},
      {"a\xA1\xAF"
       "b",
       "a'b"},  // the full-width apostrophe comes back as "'"
      {"a\r\nb", "a\r\nb"},
      {"\r\nb", "\r\nb"},
      {"\rb", "b"},          // one leading CR goes
      {"a\nb%41", "a\nbA"},  // not a literal: the program's own decoding
      {"ends\\", "ends\\"},
      {"\\101\\x42", "AB"},
      {"%u4F60%", "你%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape_with_script(c.in), c.out) << c.in;
}

TEST(UnescapePercentText, DecodesOnlyWholeEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"%u4F60%u597d", "你好"},
      {"%41%42c", "ABc"},
      {"%zz%u12", "%zz%u12"},
      {"100%", "100%"},
      {"%uD83D%uDE00", "\x94\x39\xFC\x36"},  // a surrogate pair is one character
      {"中%41", "中A"},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape_percent_text(c.in), c.out) << c.in;
}

TEST(HexTextToNumber, ReadsDigitsOfEitherCase) {
  EXPECT_EQ(hex_text_to_number("FF"), 255);
  EXPECT_EQ(hex_text_to_number("4f60"), 0x4f60);
  EXPECT_EQ(hex_text_to_number(""), 0);
  EXPECT_EQ(hex_text_to_number("7FFFFFFFFFFFFFFF"), INT64_MAX);
}

}  // namespace
