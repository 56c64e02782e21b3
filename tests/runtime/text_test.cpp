#include "runtime/text.h"

#include <gtest/gtest.h>

#include "runtime/crypto.h"

namespace {

TEST(ProgramText, PlainLiteralIsGb18030) {
  const std::string s = "提示";
  EXPECT_EQ(s, "\xCC\xE1\xCA\xBE");
}

struct RoundTrip {
  const char* utf8;
  const char* gb;
};

TEST(ProgramText, ConvertsBothWays) {
  const RoundTrip cases[] = {
      {"", ""},
      {"abc", "abc"},
      {u8"提示", "\xCC\xE1\xCA\xBE"},
      // U+20BB7 lies outside GBK: four bytes in GB18030.
      {u8"\U00020BB7", "\x95\x34\xB2\x35"},
      {u8"颜色:红", "\xD1\xD5\xC9\xAB:\xBA\xEC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::utf8_to_gb(c.utf8), c.gb) << c.utf8;
    EXPECT_EQ(rt::gb_to_utf8(c.gb), c.utf8) << c.utf8;
    EXPECT_EQ(rt::utf16_to_gb(rt::gb_to_utf16(c.gb)), c.gb);
    EXPECT_EQ(rt::utf16_to_utf8(rt::utf8_to_utf16(c.utf8)), c.utf8);
  }
  EXPECT_EQ(rt::gb_to_utf16("\x95\x34\xB2\x35").size(), 2u);  // a surrogate pair
}

TEST(ProgramText, BadInputBecomesQuestionMarkAndTheRestFollows) {
  EXPECT_EQ(rt::utf8_to_gb("a\xFF"
                           "b"),
            "a?b");
  EXPECT_EQ(rt::utf8_to_gb("a\xE6\x8F"), "a?");  // truncated at the end
  EXPECT_EQ(rt::gb_to_utf8("x\xFFy"), "x?y");
  EXPECT_EQ(rt::convert_encoding(u8"a提b", "UTF-8", "ASCII"), "a?b");  // unconvertible, whole character
  EXPECT_EQ(rt::convert_encoding("abc", "NO-SUCH-CHARSET", "UTF-8"), "");
  // A broken sequence near the end must not swallow the valid text after it.
  EXPECT_EQ(rt::utf16_to_gb(rt::gb_to_utf16("\x83\x32x")), "?2x");
  EXPECT_EQ(rt::utf16_to_gb(u"\xD965x"), "?x");
  EXPECT_EQ(rt::utf8_to_gb("\xE6\x8Fz"), "?z");
}

// A page converts whole, a bad byte far into it costing one character only.
TEST(ProgramText, LongTextsConvertWholeAcrossPieces) {
  const std::string line = u8"价格¥59.00 夏季新款 abc\n";
  std::string utf8, expected_gb;
  while (utf8.size() < 300 * 1024) {
    utf8 += line;
    expected_gb += rt::utf8_to_gb(line);
  }
  const std::size_t bad = utf8.size() / 2 - utf8.size() / 2 % line.size();  // between two lines
  utf8.insert(bad, "\xFF");
  expected_gb.insert(expected_gb.size() / 2 - expected_gb.size() / 2 % rt::utf8_to_gb(line).size(), "?");
  const std::string gb = rt::utf8_to_gb(utf8);
  EXPECT_EQ(gb.size(), expected_gb.size());
  EXPECT_TRUE(gb == expected_gb);
  utf8.erase(bad, 1);
  EXPECT_TRUE(rt::gb_to_utf8(rt::utf8_to_gb(utf8)) == utf8);
}

// Into memory a longer or shorter text left behind, and past the size of
// the input where characters grow (U+00C0: two bytes of UTF-8, four of GB18030).
TEST(ProgramText, ConvertsIntoMemoryOfAnEarlierText) {
  struct Case {
    std::string in;
    const char *from, *to;
    std::string expected;
  };
  std::string grows, grown, chinese, chinese_utf8;
  for (int i = 0; i < 100000; ++i) {
    grows += "\xC3\x80";
    grown += "\x81\x30\x86\x38";
    chinese += "\xD6\xD0";
    chinese_utf8 += "\xE4\xB8\xAD";
  }
  const Case cases[] = {
      {grows, "UTF-8", "GB18030", grown},
      {"a\xFF" + grows.substr(0, 20), "UTF-8", "GB18030", "a?" + grown.substr(0, 40)},
      {chinese, "GB18030", "UTF-8", chinese_utf8},
      {"", "UTF-8", "GB18030", ""},
      {"abc", "UTF-8", "GB18030", "abc"},
  };
  std::string out(1 << 20, 'x');
  for (const Case& c : cases) {
    rt::convert_encoding_into(c.in, c.from, c.to, out);
    EXPECT_TRUE(out == c.expected) << c.in.size() << " " << out.size();
  }
}

TEST(ProgramText, CharacterLengths) {
  const std::string s = "a\xCC\xE1\x95\x32\x82\x36z";
  EXPECT_EQ(rt::gb_char_length(s, 0), 1u);
  EXPECT_EQ(rt::gb_char_length(s, 1), 2u);
  EXPECT_EQ(rt::gb_char_length(s, 3), 4u);
  EXPECT_EQ(rt::gb_char_length(s, 7), 1u);
  EXPECT_EQ(rt::gb_char_count(s), 4u);
  EXPECT_TRUE(rt::is_gb_char_boundary(s, 3));
  EXPECT_FALSE(rt::is_gb_char_boundary(s, 2));
  EXPECT_FALSE(rt::is_gb_char_boundary(s, 5));
  EXPECT_EQ(rt::gb_char_length("\xCC", 0), 1u);  // truncated lead byte
}

// Text files a seller supplies: UTF-8 with a BOM, UTF-8 Chinese, or code
// page 936; written back in the encoding they came in.
TEST(ProgramText, TextFilesAreReadInTheirOwnEncoding) {
  using E = rt::TextFileEncoding;
  struct Case {
    std::string bytes;
    std::string text;
    E encoding;
    bool exact;
  } cases[] = {
      {u8"颜色\n", "颜色\n", E::utf8, true},
      {"\xEF\xBB\xBF" + std::string(u8"颜色"), "颜色", E::utf8_bom, true},
      {"\xEF\xBB\xBF"
       "abc",
       "abc", E::utf8_bom, true},
      {"颜色\r\n", "颜色\r\n", E::gb18030, true},  // GB18030 bytes, not UTF-8
      {"plain", "plain", E::gb18030, true},
      {"\xEF\xBB\xBF"
       "a\xFF",
       "a?", E::utf8_bom, false},
      {"\xED\xA0\x80", "\xED\xA0\x80", E::gb18030, true},  // an encoded surrogate is no UTF-8
  };
  for (const Case& c : cases) {
    const rt::DecodedTextFile d = rt::decode_text_file(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.bytes;
    EXPECT_EQ(d.encoding, c.encoding) << c.bytes;
    EXPECT_EQ(d.exact, c.exact) << c.bytes;
    if (c.exact) {
      EXPECT_EQ(rt::encode_text_file(d.text, d.encoding), c.bytes);
    }
  }
}

// Short product words a seller keeps in a file: many GB18030 ones are valid
// UTF-8 as well (女装 is C5 AE D7 B0, "Ů" and a Hebrew letter when read so),
// and every one must read back as written, in either encoding, alone, in a
// line of a list and beside ASCII.
TEST(ProgramText, ShortProductWordsReadRightInBothEncodings) {
  using E = rt::TextFileEncoding;
  const char* const words[] = {
      "女装", "童装", "山寨",     "女鞋",     "童鞋",     "母婴",   "裙",     "鞋",   "毛",   "丝",
      "纱",   "铜",   "木",       "楼",       "隆",       "梅",     "女",     "童",   "山",   "寨",
      "装",   "男装", "连衣裙",   "T恤",      "牛仔裤",   "手机壳", "包邮",   "新款", "卫衣", "棉袄",
      "秒杀", "正品", "厂家直销", "精品女装", "【包邮】", "“新款”", "日系の",
  };
  for (const char* word : words) {
    for (const std::string& text :
         {std::string(word), std::string(word) + "\r\n", "https://item.example/1======" + std::string(word),
          "XL" + std::string(word) + " 99"}) {
      for (const E encoding : {E::gb18030, E::utf8}) {
        const std::string bytes = rt::encode_text_file(text, encoding);
        const rt::DecodedTextFile d = rt::decode_text_file(bytes);
        EXPECT_EQ(d.text, text) << rt::gb_to_utf8(text)
                                << (encoding == E::utf8 ? " in UTF-8" : " in GB18030");
        EXPECT_EQ(d.encoding, encoding) << rt::gb_to_utf8(text);
      }
    }
  }
  // A Latin word with its accent still reads as UTF-8 beside Chinese text.
  EXPECT_EQ(rt::decode_text_file(u8"café 女装").encoding, E::utf8);
}

TEST(Crypto, Md5AndSha256) {
  EXPECT_EQ(rt::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(rt::md5_hex("abc", true), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(rt::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace

TEST(ProgramTextPrinter, FailuresShowProgramTextReadably) {
  struct Case {
    std::string value;
    std::string shown_as;  // what must appear in the printed form; empty: no program-text line
  };
  const Case cases[] = {
      {"提示", u8"As program text: \"提示\""},
      {"abc", ""},
      {u8"提示", ""},  // already UTF-8: GoogleTest shows it itself
  };
  for (const Case& c : cases) {
    const std::string printed = ::testing::PrintToString(c.value);
    if (c.shown_as.empty()) {
      EXPECT_EQ(printed.find("As program text"), std::string::npos) << printed;
    } else {
      EXPECT_NE(printed.find(c.shown_as), std::string::npos) << printed;
    }
  }
  EXPECT_NE(::testing::PrintToString(std::string_view("提示")).find(u8"提示"), std::string::npos);
}
