#include "foundation/codings.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(UrlCoding, EncodeKeepsOnlyPlainCharacters) {
  EXPECT_EQ(url_encode("中", true, true), "%E4%B8%AD");
  EXPECT_EQ(url_encode("a b_c.~", true, true), "a%20b%5Fc.%7E");
  EXPECT_EQ(url_encode("中", true, false), "%D6%D0");
  EXPECT_EQ(url_encode("a-1", false, false), "%61%2D%31");
  EXPECT_EQ(url_encode("", true, true), "");
}

TEST(UrlCoding, Decode) {
  struct Case {
    std::string in;
    bool from_utf8;
    std::string expected;
  } cases[] = {
      {"%e4%b8%ad", true, "中"},   {"a+b", true, "a+b"},
      {"a%", false, "a"},           // a lone "%" at the end writes nothing
      {"a%4", false, "a@"},         // one digit at the end is the upper one
      {"100%zz", false, "100%zz"},  // not an escape: kept
      {"%41%42", false, "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_decode(c.in, c.from_utf8), c.expected) << c.in;
}

TEST(UrlCoding, RoundTripsProgramText) {
  for (std::string text : {"标题 a+b=c&d", "\x95\x34\xB2\x35", "~_!*'()", "\xA1\xA1"}) {
    EXPECT_EQ(url_decode(url_encode(text, true, true), true), text);
  }
}

TEST(JsonUnescape, Cases) {
  struct Case {
    std::string in;
    std::string expected;
  } cases[] = {
      {"\\u4e2d\\u6587", "中文"},
      {"\\u4E2D", "中"},
      {"a\\/b", "a/b"},
      {"x\\u41", "x41"},                         // piece shorter than four characters
      {"x\\u中中", "x中中"},                     // two characters, four bytes: not an escape
      {"\\ud83d\\ude00!", "\x94\x39\xFC\x36!"},  // a surrogate pair is one character
      {"\\ud83dx", "?x"},                        // a lone half is not
      {"p\\\"q\\u0041\\\"r\\n", "p\\\"qA\"rn"},  // backslashes kept only before the first \u
      {"a\\u0000b", "ab"},                       // the unit 0 gives nothing
      {"no escapes \\n", "no escapes \\n"},
      {"end\\u", "end\\u"},
      {"a\\u\\u0041\\u", "aA"},  // an empty piece, and none after the last \u
      {"\\u0041\\\\/\\", "A/"},  // "\\/" is "\/" once slashes are done
      // A backslash that is the second byte of a character is no escape.
      {"\x95\\u0041", "\x95\\u0041"},
      {"\\u0041\x95\\x\\y", "A\x95\\xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_unescape_text(std::string_view(c.in)), c.expected) << c.in;
}

// Whole pages are unescaped in memory the thread keeps: texts of every size
// in turn come out as the one-off form makes them.
TEST(JsonUnescape, PagesInTurnUnescapeAlike) {
  std::string big;
  while (big.size() < 3 * 1024 * 1024)
    big += "{\\\"t\\\":\\\"\\u590f\\u5b63 \\/x\\/ 中文\\ud83d\\ude00\\\"}\n";
  for (const std::string& page :
       {big, std::string("x\\u4e2d"), big.substr(0, big.size() / 3), std::string()}) {
    std::string text = page;
    const std::string& back = json_unescape_text(text);
    EXPECT_EQ(&back, &text);
    EXPECT_TRUE(text == json_unescape_text(std::string_view(page))) << page.size();
  }
  std::string page = "{\"a\":\"\xe4\xb8\xad\\u6587\"}";
  utf8_to_ansi_in_place(page);
  EXPECT_EQ(page, "{\"a\":\"中\\u6587\"}");
}

TEST(JsonUnescape, OptionsAndWriteBack) {
  std::string text = " \"a\\u0042\"\r\n";
  EXPECT_EQ(json_unescape_text(text, true, true), "aB");
  EXPECT_EQ(text, "aB");
}

TEST(Base64, PaddingAndZeroBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF", 2), "AP8="},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out);
}

TEST(EscapeForSign, Modes) {
  std::string text = " a=\"b\"?\r\n ";
  EXPECT_EQ(escape_for_sign(text), "a/\\\"b\\\"");
  EXPECT_EQ(text, "a=\"b\"?");
  EXPECT_EQ(escape_for_sign(std::string_view("it's=a\\nb\\c"), 1), "it\\'s=ab\\\\c");
  EXPECT_EQ(escape_for_sign(std::string_view(" a=?\" "), 5), "a=?\"");
  // A two-byte character ending in a backslash byte is not escaped.
  EXPECT_EQ(escape_for_sign(std::string_view("\x95\x5C"), 1), "\x95\x5C");
}

TEST(Digests, Md5Forms) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("", false, true), "8f00b204e9800998");
  EXPECT_EQ(md5_hex_upper("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(crypto_hash_hex("abc", kHashMd5, 16), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(crypto_hash_hex("abc", kHashSha256, 32),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(crypto_hash_hex("abc", 0x1234, 16), "");
  EXPECT_EQ(crypto_hash_hex("abc", kHashMd5, 20), "");
}

TEST(CodePages, ConversionsStopAtZero) {
  EXPECT_EQ(multibyte_to_wide(u8"中a"), u"中a");
  EXPECT_EQ(multibyte_to_wide(std::string("中\0x", 4), 936), u"中");
  EXPECT_EQ(wide_to_multibyte(u"中\U00020BB7"), "中\x95\x34\xB2\x35");
  EXPECT_EQ(wide_to_multibyte(std::u16string(u"a\0b", 3), 65001), "a");
  EXPECT_EQ(utf8_to_ansi(u8"颜色"), "颜色");
  EXPECT_EQ(gbk_to_utf8("颜色"), u8"颜色");
  EXPECT_EQ(utf8_to_gbk_bytes(""), "");
  EXPECT_EQ(utf8_to_gbk_bytes(std::string("a\0b", 3)), "a");
  EXPECT_EQ(utf16_bytes_to_text(std::string("\x2D\x4E\x41\x00\x42", 5)), "中A");  // odd byte ignored
  EXPECT_EQ(utf16_bytes_to_text(std::string("\x41\x00\x00\x00\x42\x00", 6)), "A");
}

}  // namespace
}  // namespace lark
