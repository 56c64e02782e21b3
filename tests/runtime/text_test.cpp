#include "runtime/text.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/crypto.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/support/property.h"
#include "tests/support/test_home.h"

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

// Text files a seller supplies: UTF-8 or UTF-16 with a byte-order mark,
// UTF-8 Chinese, or code page 936; written back in the encoding they came in.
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
      // An encoded surrogate is no UTF-8, and its last byte no GB18030.
      {"\xED\xA0\x80", "\xED\xA0€", E::gb18030, false},  // 80: the euro sign of code page 936
      {std::string("\xFF\xFE\x9C\x98\x72\x82", 6), "颜色", E::utf16le, true},
      {std::string("\xFE\xFF\x98\x9C\x82\x72\x00\x0A", 8), "颜色\n", E::utf16be, true},
      {std::string("\xFF\xFE\x3D\xD8\x4D\xDC", 6), "👍", E::utf16le, true},
      {std::string("\xFF\xFE"
                   "a",
                   3),
       "?", E::utf16le, false},                                               // cut short
      {std::string("\xFE\xFF\xD8\x3D\x00\x61", 6), "?a", E::utf16be, false},  // a lone surrogate
      // 锘 (EF BB) and 咯 (BF A9) begin with a UTF-8 mark; what follows it is no UTF-8.
      {"锘咯惩", "锘咯惩", E::gb18030, true},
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

// Where one sign or accented letter stands against one Chinese character,
// the reading is put to the seller, with the other reading to offer.
TEST(ProgramText, CloseReadingsArePutToTheSeller) {
  using E = rt::TextFileEncoding;
  struct Case {
    std::string bytes;
    std::string text;
    E encoding;
  } cases[] = {
      {u8"Café", "Café", E::utf8},         // or Caf茅
      {u8"¥99", "¥99", E::utf8},           // or 楼99
      {"XL楼 99", "XL楼 99", E::gb18030},  // or XL¥ 99
  };
  for (const Case& c : cases) {
    const rt::DecodedTextFile d = rt::decode_text_file(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.encoding, c.encoding) << d.text;
    EXPECT_TRUE(d.doubtful) << d.text;
    const E other = c.encoding == E::utf8 ? E::gb18030 : E::utf8;
    EXPECT_EQ(d.other, other) << d.text;
  }
  EXPECT_EQ(rt::decode_text_file_as(u8"¥99", E::gb18030).text, "楼99");
  EXPECT_FALSE(rt::decode_text_file(u8"¥99包邮").doubtful);
  EXPECT_FALSE(rt::decode_text_file("女装").doubtful);
}

// Two bytes that GB18030 reads as one Chinese character of GB2312.
bool gb2312_chinese_bytes(std::string_view bytes) {
  if (bytes.size() != 2) return false;
  const auto lead = static_cast<unsigned char>(bytes[0]), trail = static_cast<unsigned char>(bytes[1]);
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= (lead == 0xD7 ? 0xF9 : 0xFE);
}

// Bytes that as UTF-8 are one sign or letter alone on their line, where
// only the seller knows, and the sign or letter is offered first: a sign, a
// Latin or a Greek letter, which sellers list alone, against any Chinese
// character (C2 AE: ®, or 庐 in GB18030; C3 AB: ë, or 毛), a letter of
// another alphabet against a character beyond GB2312 (D0 81: Ё, or 衼).
bool lone_sign_or_letter(std::string_view bytes) {
  const std::string_view line = bytes.substr(0, bytes.find('\r'));
  const std::u16string units = rt::utf8_to_utf16(line);
  return units.size() == 1 && units[0] >= 0x80 && (units[0] < 0x400 || !gb2312_chinese_bytes(line));
}

// A seller's text in each encoding a file of it may come in.
std::string seller_file(std::string_view text, rt::TextFileEncoding encoding) {
  return rt::encode_text_file(text, encoding);
}

std::string shown(std::string_view text, rt::TextFileEncoding encoding) {
  return rt::gb_to_utf8(text) + " in " + std::string(rt::text_file_encoding_name(encoding));
}

// What sellers keep in their keyword, link, banned-word, title and seller
// lists, in every encoding such a file comes in: each reads as written, in
// its own encoding, with no doubt to put to the seller.
TEST(ProgramText, SellerFilesReadAsWrittenInEveryEncoding) {
  using E = rt::TextFileEncoding;
  const char* const corpus[] = {
      // keyword lists
      "女装\r\n童装\r\n连衣裙\r\n",
      "女装",
      "裙",
      "T恤",
      "¥99包邮",
      "¥9.9包邮\r\n满¥199减¥20",
      "£50 英国代购",
      "©正品",
      "β-胡萝卜素",
      "电阻 10Ω\r\n电容 100μF",
      "👍好评",
      "Café 咖啡",
      "Chloé 蔻依",
      "Hermès 爱马仕\r\nLancôme 兰蔻\r\nMoët 酩悦\r\nNestlé 雀巢\r\n",
      "Müller\r\nMöller\r\nMünchen\r\nMüsli\r\n",
      "36.5°C 体温计\n加热 60°\n冰箱 -18℃\n",
      "【包邮】夏季新款（XL码）！\r\n１２３件，满１００减２０\r\n",
      "女装，童装；男装。",
      "iPhone15手机壳 ¥19.9",
      "蛋白粉® 500g\r\nα-硫辛酸",
      "颜色：黑色·白色\r\n尺码：S/M/L/XL",
      "❤️爱心款\r\n★五星好评★\r\n→点击购买",
      // link lists, with and without title overrides
      "https://item.taobao.com/item.htm?id=1======¥99包邮",
      "https://item.taobao.com/item.htm?id=1======女装\r\nhttps://item.taobao.com/"
      "item.htm?id=2======童装\r\n",
      "https://mobile.yangkeduo.com/goods.html?goods_id=2======9.9======Chloé 同款手袋",
      "https://item.taobao.com/item.htm?id=3======£25======英国代购 面霜 50ml\r\n"
      "https://detail.tmall.com/item.htm?id=4\r\n",
      // banned words
      "最\r\n第一\r\n国家级\r\n极品\r\n👍好评\r\n100%\r\n",
      "违禁\r\n©\r\n假货",
      // titles
      "2024新款韩版宽松T恤女 纯棉短袖上衣\r\n冬季加厚羽绒服男 90%白鸭绒\r\n",
      "Café咖啡杯 北欧风 陶瓷 350ml",
      // seller names
      "小王的店\r\nabc旗舰店\r\n梅梅家°\r\n",
      // other alphabets beside Chinese
      "Москва代购\r\nhttps://item.taobao.com/item.htm?id=5\r\n",
      "俄罗斯 Россия 套娃\nЁлка 圣诞树\n",
      "Ελλάδα 希腊 橄榄油\r\nΑθήνα\r\n",
      "北海道 ほっかいどう\r\nソファ 沙发\r\n日本製 カップ\r\n",
      "서울 首尔 代购\r\n한국 화장품\r\n",
      "Crème brûlée 焦糖布丁\r\nPão de queijo\r\nŁódź 波兰\r\n",
      "Zürich 苏黎世\nÅre\nSão Paulo\n",
      // signs beside numbers
      "36.5°C\r\n公差 ±5%\r\n线径 5µm\r\n电阻 100Ω\r\n",
      "±0.5\r\n2m²\r\n10×20cm\r\n",
      "5°\r\n-18°C 冷冻\r\n",
      // emoji sequences
      "❤️爱心款\r\n👍🏻好评\r\n👨‍👩‍👧 亲子装\r\n🇨🇳 国货\r\n",
      "🔥爆款🔥\n✨新品✨\n",
  };
  // Each list also as a long file: every list of the corpus, many times over.
  std::string all;
  for (const std::string text : corpus) all += text + "\r\n";
  std::vector<std::string> files(std::begin(corpus), std::end(corpus));
  std::string long_file;
  while (long_file.size() < 200000) long_file += all;
  files.push_back(long_file);
  for (const std::string& text : files) {
    for (const E encoding : {E::gb18030, E::utf8, E::utf8_bom, E::utf16le, E::utf16be}) {
      const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, encoding));
      EXPECT_EQ(d.text, text) << shown(text, encoding);
      EXPECT_EQ(d.encoding, encoding) << shown(text, encoding);
      EXPECT_TRUE(d.exact) << shown(text, encoding);
      EXPECT_FALSE(d.doubtful) << shown(text, encoding);
    }
  }
}

// Every GB2312 character, alone, ending a line, as a link's title and beside
// ASCII, reads as written in GB18030, and in UTF-8 each Chinese character
// and punctuation mark does too. A lone letter or sign that UTF-8 writes in
// two bytes (é, °, Ω, Я) is the very bytes of one everyday Chinese character
// (C3 A9 is 茅, D0 AF is 携), and a seller's file of that one character is
// the likelier: there it may read so. A sign or a Latin or Greek letter
// alone (®, é, Ω) is what sellers list alone: the seller is asked, with it
// offered first.
TEST(ProgramText, EveryGb2312CharacterReadsRightInBothEncodings) {
  using E = rt::TextFileEncoding;
  int characters = 0;
  for (unsigned lead = 0xA1; lead <= 0xF7; ++lead) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string in_gb2312 = rt::convert_encoding(c, "GB2312", "UTF-16LE");
      if (in_gb2312.size() != 2 || in_gb2312 == std::string("?\0", 2)) continue;
      ++characters;
      const std::u16string unit = rt::gb_to_utf16(c);
      const bool two_utf8_bytes = unit[0] < 0x800;
      for (const std::string& text : {c, c + "\r\n", "https://item.example/1======" + c, "XL" + c + " 99"}) {
        const rt::DecodedTextFile gb18030 = rt::decode_text_file(seller_file(text, E::gb18030));
        const bool offered_second = lone_sign_or_letter(text) && gb18030.doubtful && gb18030.text != text;
        EXPECT_EQ(offered_second ? gb18030.other_text : gb18030.text, text) << shown(text, E::gb18030);
        const rt::DecodedTextFile utf8 = rt::decode_text_file(seller_file(text, E::utf8));
        if (utf8.text == text) continue;
        const std::string_view as_read(utf8.text);
        const std::size_t at = text.find(c);
        EXPECT_TRUE(two_utf8_bytes && utf8.encoding == E::gb18030 && as_read.size() == text.size() &&
                    static_cast<unsigned char>(as_read[at]) >= 0xB0 &&
                    static_cast<unsigned char>(as_read[at]) <= 0xD7)
            << shown(text, E::utf8) << " read as " << rt::gb_to_utf8(utf8.text);
      }
    }
  }
  EXPECT_EQ(characters, 7445);
}

// Short Chinese words, as sellers list them: the words sellers named, and
// many more of one to four everyday or rarer characters drawn at random,
// alone, in a line of a list and beside ASCII. All read as written in both
// encodings, but for the very few whose bytes are other Chinese characters
// in the other encoding too (濯板江 in GB18030 is 媰彭 in UTF-8): those are
// put to the seller, who is offered the reading written.
TEST(ProgramText, ShortChineseWordsReadRightInBothEncodings) {
  using E = rt::TextFileEncoding;
  std::vector<std::string> words = {
      "女装", "童装", "山寨",     "女鞋",     "童鞋",     "母婴",   "裙",     "鞋",   "毛",   "丝",
      "纱",   "铜",   "木",       "楼",       "隆",       "梅",     "女",     "童",   "山",   "寨",
      "装",   "男装", "连衣裙",   "T恤",      "牛仔裤",   "手机壳", "包邮",   "新款", "卫衣", "棉袄",
      "秒杀", "正品", "厂家直销", "精品女装", "【包邮】", "“新款”", "日系の",
  };
  // Words of one to four everyday characters (GB2312 level 1); one word in
  // five holds one rarer character (level 2) as well.
  std::uint32_t seed = 76;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  const auto han = [&next](bool everyday) {
    const unsigned lead = everyday ? 0xB0 + next() % 40 : 0xD8 + next() % 32;
    const unsigned trail = 0xA1 + next() % (lead == 0xD7 ? 89 : 94);
    return std::string{static_cast<char>(lead), static_cast<char>(trail)};
  };
  for (int n = 0; n < 200000; ++n) {
    const std::uint32_t length = 1 + next() % 4;
    const std::uint32_t rare = next() % 5 == 0 ? next() % length : length;
    std::string word;
    for (std::uint32_t k = 0; k < length; ++k) word += han(k != rare);
    words.push_back(word);
  }
  int misread = 0, asked = 0;
  for (const std::string& word : words) {
    for (const std::string& text :
         {word, word + "\r\n", "https://item.example/1======" + word, "XL" + word + " 99"}) {
      for (const E encoding : {E::gb18030, E::utf8}) {
        const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, encoding));
        asked += d.doubtful;
        const std::string& offered = d.doubtful && d.other == encoding ? d.other_text : d.text;
        if (offered != text && ++misread <= 20)
          ADD_FAILURE() << shown(text, encoding) << " read as " << rt::gb_to_utf8(d.text);
      }
    }
  }
  EXPECT_EQ(misread, 0);
  EXPECT_LT(asked, 8 * words.size() / 100) << "of " << 8 * words.size();
}

// The rule files were read by before characters were weighed by how common
// they are: valid UTF-8 stays UTF-8 unless its characters are odder than
// the GB18030 reading's, where ASCII, Han characters, CJK punctuation, kana,
// full-width forms, arrows and shapes are not odd at all, a Latin-1 sign is
// a little odd, and every other character (and a byte that starts no
// GB18030 character) twice as odd. True when it read `bytes` as UTF-8.
bool earlier_rule_reads_utf8(std::string_view bytes) {
  const auto oddness = [](char32_t c) {
    if (c < 0x80) return 0;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF01 && c <= 0xFFEF) ||
        (c >= 0x2010 && c <= 0x206F) || (c >= 0x2100 && c <= 0x27BF))
      return 0;
    if ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return 1;
    return 2;
  };
  const auto sum_of = [&](std::u16string_view units) {
    long long sum = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      sum += oddness(c);
    }
    return sum;
  };
  const std::u16string as_utf8 = rt::utf8_to_utf16(bytes);
  const bool valid = rt::utf16_to_utf8(as_utf8) == bytes;
  const bool non_ascii = std::any_of(bytes.begin(), bytes.end(), [](char b) { return b & 0x80; });
  if (!valid || !non_ascii) return false;
  const long long utf8_oddness = sum_of(as_utf8);
  if (utf8_oddness == 0) return true;
  long long gb_oddness = sum_of(rt::gb_to_utf16(bytes));
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = rt::gb_char_length(bytes, i);
    if (n == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80) gb_oddness += 2;
    i += n;
  }
  return utf8_oddness <= gb_oddness;
}

// Every character GB18030 writes in two bytes, and many words of them, in
// both encodings: nothing the earlier rule read right is misread now.
// Words are drawn as a seller's text holds characters: mostly everyday
// ones, some rarer, some beyond GB2312 (traditional forms such as 藥, 記, 溼).
TEST(ProgramText, NothingTheEarlierRuleReadIsMisread) {
  using E = rt::TextFileEncoding;
  std::vector<std::string> everyday, rarer, beyond;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string unit = rt::gb_to_utf16(c);
      if (unit.size() != 1 || unit[0] == u'?' || (unit[0] >= 0xE000 && unit[0] <= 0xF8FF)) continue;
      if (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1)
        everyday.push_back(c);
      else if (lead >= 0xD8 && lead <= 0xF7 && trail >= 0xA1)
        rarer.push_back(c);
      else
        beyond.push_back(c);
    }
  }
  EXPECT_GT(everyday.size() + rarer.size() + beyond.size(), 21000u);
  std::vector<std::string> words;
  for (const auto* set : {&everyday, &rarer, &beyond}) words.insert(words.end(), set->begin(), set->end());
  std::uint32_t seed = 89;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  const auto pick = [&](const std::vector<std::string>& set) { return set[next() % set.size()]; };
  for (int n = 0; n < 150000; ++n) {
    std::string word;
    for (std::uint32_t k = 1 + next() % 4; k > 0; --k) {
      const std::uint32_t kind = next() % 20;
      word += pick(kind < 16 ? everyday : kind < 19 ? rarer : beyond);
    }
    words.push_back(word);
  }
  int regressions = 0;
  for (const std::string& word : words) {
    for (const std::string& text :
         {word, word + "\r\n", "https://item.example/1======" + word, "XL" + word + " 99"}) {
      for (const E encoding : {E::gb18030, E::utf8}) {
        const std::string bytes = seller_file(text, encoding);
        if (earlier_rule_reads_utf8(bytes) != (encoding == E::utf8)) continue;
        const rt::DecodedTextFile d = rt::decode_text_file(bytes);
        if (d.text == text && d.encoding == encoding) continue;
        if (lone_sign_or_letter(bytes) && d.doubtful && d.other_text == text) continue;
        if (++regressions <= 30)
          ADD_FAILURE() << shown(text, encoding) << " read as " << rt::gb_to_utf8(d.text);
      }
    }
  }
  EXPECT_EQ(regressions, 0);
}

// Signs and letters of lists in other scripts, alone, beside a number and
// in words, each in a UTF-8 file of its own and all in one list: each reads
// as written, or where its bytes are also everyday Chinese (Я is 携) the
// seller is asked with the reading written offered. None is read as
// GB18030 without a question.
TEST(ProgramText, SignsOfOtherListsAreNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  const char* const corpus[] = {
      "Ø",
      "ø",
      "Øresund",
      "København Ø",
      "Ø20mm 钢管",
      "º",
      "Nº 5",
      "1º piso",
      "ª",
      "¿",
      "¡",
      "¿¡",
      "¿Qué?",
      "¡Hola!",
      "İ",
      "İstanbul",
      "İzmir 土耳其",
      "ı",
      "«Москва»",
      "«Правда» 报纸",
      "«Ёлка» 圣诞树",
      "»",
      "«",
      "„Zitat“",
      "‹a›",
      "—",
      "– 新款 –",
      "“正品”",
      "‘好’",
      "…",
      "½",
      "¼ inch",
      "3½",
      "5‰",
      "§3",
      "¶",
      "†",
      "ß",
      "Straße",
      "Tschüß",
      "Œuvre",
      "œ",
      "æ",
      "Æ",
      "Ñ",
      "ñandú",
      "Ç",
      "ç",
      "Ð",
      "ð",
      "þ",
      "Þ",
      "ł",
      "Łódź",
      "č",
      "Čech",
      "ő",
      "Győr",
      "ș",
      "Ștefan",
      "ț",
      "Ω",
      "µ",
      "°",
      "5°",
      "-5°C",
      "Я",
      "Ж",
      "ё",
      "Ёж",
      "α",
      "λ",
      "π",
      "Σ",
      "Ψ",
      "€",
      "€5",
      "£",
      "¢",
      "™",
      "©",
      "®",
      "±",
      "×",
      "÷",
      "·",
      "¬",
      "¦",
      "¨",
      "¯",
      "´",
      "¸",
      "¹",
      "²",
      "³",
      "¾",
      "№",
      "№1",
      "℃",
      "≤5",
      "≥",
      "≈",
      "→",
      "•",
      "‰",
      "′",
      "″",
      "ǎ",
      "lǜ",
      "Việt Nam",
      "ế",
  };
  std::string all;
  for (const std::string text : corpus) all += text + "\r\n";
  std::vector<std::string> files(std::begin(corpus), std::end(corpus));
  files.push_back(all);
  for (const std::string& file : files) {
    for (const std::string& text : {file, file + "\r\n", "XL " + file + " 99"}) {
      const std::string utf8 = seller_file(text, E::utf8);
      const rt::DecodedTextFile d = rt::decode_text_file(utf8);
      if (d.text == text && d.encoding == E::utf8) continue;
      EXPECT_TRUE(d.doubtful && d.other == E::utf8 && d.other_text == text)
          << shown(text, E::utf8) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
    }
  }
  EXPECT_EQ(rt::decode_text_file(seller_file(all, E::utf8)).text, all);
  EXPECT_FALSE(rt::decode_text_file(seller_file(all, E::utf8)).doubtful);
}

// A UTF-8 list with one line of another kind: a line pasted from a GB18030
// file, a line cut inside a character and a line with a stray byte. Every
// UTF-8 line reads as UTF-8; the GB18030 line as GB18030; the broken lines
// as UTF-8 with "?" for what no encoding reads, and they are named.
TEST(ProgramText, OneOddLineLeavesTheUtf8LinesOfAListRead) {
  using E = rt::TextFileEncoding;
  const std::vector<std::string> own = {"Москва代购", "Café 咖啡", "36.5°C 体温计", "¥99包邮", "女装"};
  const std::string cut = rt::gb_to_utf8("备注测试").substr(0, rt::gb_to_utf8("备注测试").size() - 1);
  const struct {
    const char* what;
    std::string bytes;  // the odd line
    std::string text;   // as read
    bool readable;
  } odd[] = {
      {"a GB18030 line", "旧电脑的女装", "旧电脑的女装", true},
      {"a UTF-8 line cut inside a character", cut, "备注测?", false},
      {"a UTF-8 line with a stray byte", rt::gb_to_utf8("颜色") + "\xFF" + rt::gb_to_utf8("尺码"),
       "颜色?尺码", false},
      {"a UTF-8 line with a stray continuation byte", rt::gb_to_utf8("连衣裙") + "\x80", "连衣裙?", false},
  };
  for (const auto& o : odd) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}, own.size()}) {
      std::string bytes, text;
      for (std::size_t i = 0; i <= own.size(); ++i) {
        if (i == at) {
          bytes += o.bytes + "\r\n";
          text += o.text + "\r\n";
        }
        if (i < own.size()) {
          bytes += rt::gb_to_utf8(own[i]) + "\r\n";
          text += own[i] + "\r\n";
        }
      }
      const rt::DecodedTextFile d = rt::decode_text_file(bytes);
      EXPECT_EQ(d.text, text) << o.what << " at " << at << ": " << rt::gb_to_utf8(d.text);
      EXPECT_EQ(d.encoding, E::utf8) << o.what;
      EXPECT_FALSE(d.doubtful) << o.what;
      EXPECT_EQ(d.unreadable_line, o.readable ? 0 : at + 1) << o.what;
    }
  }
}

// A list saved by a Windows editor in code page 936 writes the euro sign as
// the one byte 80, which GB18030 does not have: a 代购 seller's €5 in an
// older list reads as the euro sign, not as "?" in a line named broken.
TEST(ProgramText, TheEuroSignOfCodePage936ReadsAsTheEuroSign) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"\x80"
       "5 欧元\r\n女装\r\n",
       "€5 欧元\r\n女装\r\n"},
      {"女装\r\n价格 \x80"
       "5\r\n童装\r\n",
       "女装\r\n价格 €5\r\n童装\r\n"},
      {"https://item.taobao.com/item.htm?id=1======\x80"
       "25 法国代购\r\n",
       "https://item.taobao.com/item.htm?id=1======€25 法国代购\r\n"},
  };
  for (const auto& c : cases) {
    const rt::DecodedTextFile d = rt::decode_text_file(c.bytes);
    EXPECT_EQ(d.text, c.text) << rt::gb_to_utf8(d.text);
    EXPECT_EQ(d.encoding, rt::TextFileEncoding::gb18030);
    EXPECT_EQ(d.unreadable_line, 0u) << rt::gb_to_utf8(c.text);
  }
}

// A UTF-16 list with a line holding half an emoji (a tool that cuts titles
// to a count of UTF-16 units leaves its first half alone): the half reads
// as "?", and its line is named as a UTF-8 line with a stray byte is, so
// the seller is told rather than left with a "?" in the middle of a list.
TEST(ProgramText, AUtf16LineWithHalfACharacterIsNamed) {
  using E = rt::TextFileEncoding;
  const struct {
    E encoding;
    std::string half;  // a lone surrogate of 👍 in the file's byte order
  } cases[] = {
      {E::utf16le, std::string("\x3D\xD8", 2)},
      {E::utf16be, std::string("\xD8\x3D", 2)},
      {E::utf16le, std::string("\x4D\xDC", 2)},
  };
  for (const auto& c : cases) {
    const std::string first = seller_file("女装\r\n", c.encoding);
    const std::string second = seller_file("好评\r\n童装\r\n", c.encoding).substr(2);  // its mark dropped
    const rt::DecodedTextFile d = rt::decode_text_file(first + c.half + second);
    EXPECT_EQ(d.text, "女装\r\n?好评\r\n童装\r\n") << rt::gb_to_utf8(d.text);
    EXPECT_EQ(d.encoding, c.encoding);
    EXPECT_EQ(d.unreadable_line, 2u) << rt::text_file_encoding_name(c.encoding);

    // Config.ini names the same line of the same keys.
    const std::string settings = testsupport::home_path("Config.ini");
    ASSERT_TRUE(rt::write_file(settings, seller_file("[设置]\r\n键1=女装\r\n", c.encoding) + c.half +
                                             seller_file("键2=好评\r\n", c.encoding).substr(2)));
    EXPECT_NE(rt::ini_unreadable(settings).find("第3行"), std::string::npos) << rt::ini_unreadable(settings);
  }
}

// A copy cut short inside its last character is cut, not damaged: the cut
// reads as "?" and no line is named, in every encoding a list comes in.
TEST(ProgramText, AListCutInsideItsLastCharacterNamesNoLine) {
  using E = rt::TextFileEncoding;
  const struct {
    E encoding;
    const char* text;
    std::size_t cut;  // bytes cut from the end
  } cases[] = {{E::utf8, "女装\r\n好评件", 1},
               {E::utf8_bom, "女装\r\n好评件", 2},
               {E::utf16le, "女装\r\n好评件", 1},
               {E::utf16be, "女装\r\n好评件", 1},
               {E::utf16le, "女装\r\n好评😀", 2}};
  for (const auto& c : cases) {
    const std::string whole = seller_file(c.text, c.encoding);
    const rt::DecodedTextFile d = rt::decode_text_file(whole.substr(0, whole.size() - c.cut));
    EXPECT_EQ(d.text, "女装\r\n好评?") << shown(d.text, c.encoding);
    EXPECT_EQ(d.unreadable_line, 0u) << shown(d.text, c.encoding);
  }
}

// Lists of buyers' and brands' words in the scripts beside Chinese that
// sellers to Mongolia, the Caucasus, the Gulf and Southeast Asia keep, alone
// and as one line of a UTF-8 list whose other lines are UTF-8 beyond doubt.
// Each reads as written, or the seller is asked with the written reading
// offered; none is turned into Chinese characters without a question.
TEST(ProgramText, WordsOfEveryScriptBesideChineseAreNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  const char* const words[] = {
      "Өвөрхангай",         // Mongolian Cyrillic: a province
      "Улаанбаатар Өргөө",  //
      "Azərbaycan",         // Azerbaijani Latin
      "Bakı şəhəri 代购",   //
      "مرحبا",              // Arabic
      "عطر 香水",           //
      "שלום",               // Hebrew
      "梅梅家ภาษาไทย",      // Thai after Chinese
  };
  const std::string others = "连衣裙 Café\r\n36.5°C 体温计\r\nМосква代购\r\n";
  for (const std::string word : words) {
    for (const std::string& text : {word, word + "\r\n", others + word + "\r\n", word + "\r\n" + others}) {
      const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, E::utf8));
      if (d.text == text && d.encoding == E::utf8) continue;
      EXPECT_TRUE(d.doubtful && d.other == E::utf8 && d.other_text == text)
          << shown(text, E::utf8) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
    }
  }
}

// A word in traditional characters whose GB18030 bytes are also a pair of
// Greek letters in UTF-8 (螞蟻 is CE 9B CF 81, "Λρ"): the earlier
// rule read it as written (Han characters against stray letters), alone and
// in a GB18030 list whose other lines no UTF-8 reading has. It still reads
// as written, or the seller is asked with the written reading offered.
TEST(ProgramText, TraditionalWordsOfAGb18030ListKeepTheirEarlierReading) {
  using E = rt::TextFileEncoding;
  const std::string others = "連衣裙\r\n牛仔裤\r\n";
  for (const std::string& text :
       {std::string("螞蟻"), std::string("螞蟻\r\n"), others + "螞蟻\r\n", "螞蟻\r\n" + others}) {
    const std::string bytes = seller_file(text, E::gb18030);
    ASSERT_FALSE(earlier_rule_reads_utf8(bytes)) << shown(text, E::gb18030);
    const rt::DecodedTextFile d = rt::decode_text_file(bytes);
    if (d.text == text && d.encoding == E::gb18030) continue;
    EXPECT_TRUE(d.doubtful && d.other == E::gb18030 && d.other_text == text)
        << shown(text, E::gb18030) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
  }
}

// The scripts of China's own languages beside Chinese, as sellers of
// Xinjiang, Tibetan and Inner Mongolian goods write them (乌鲁木齐 in
// Uyghur, 拉萨 in Tibetan, 呼和浩特 in Mongolian script), and those of the
// neighbouring countries' buyers (Kazakh letters beyond Russian's, Lao,
// Khmer, Hindi): alone, in a line with Chinese and as one line of a UTF-8
// list whose other lines are UTF-8 beyond doubt. Each reads as written, or
// the seller is asked with the written reading offered; none is turned
// into Chinese characters, and the Chinese beside it into other ones,
// without a question.
TEST(ProgramText, ScriptsOfChinasOwnLanguagesAreNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  const char* const words[] = {
      "新疆 ئۈرۈمچی",      // Uyghur: Ürümchi
      "ئۈرۈمچی 乌鲁木齐",  //
      "ئۇيغۇر",            //
      "拉萨 ལྷ་ས",          // Tibetan: Lhasa
      "བོད་ 藏文",          //
      "ལྷ་ས",               //
      "ᠬᠥᠬᠡᠬᠣᠲᠠ",          // Mongolian script: Hohhot
      "ᠮᠣᠩᠭᠣᠯ",            //
      "Ұлы дала",          // Kazakh across the border at Khorgos
      "Ғалаба",            //
      "ລາວ",               // Lao
      "ខ្មែរ",              // Khmer
      "नमस्ते भारत",         // Hindi
  };
  const std::string others = "连衣裙 Café\r\n36.5°C 体温计\r\nМосква代购\r\n";
  for (const std::string word : words) {
    for (const std::string& text : {word, word + "\r\n", others + word + "\r\n"}) {
      const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, E::utf8));
      if (d.text == text && d.encoding == E::utf8) continue;
      EXPECT_TRUE(d.doubtful && d.other == E::utf8 && d.other_text == text)
          << shown(text, E::utf8) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
    }
  }
}

// Text copied from a Japanese shop (half-width katakana: ｻｲｽﾞ, ｶﾗｰ) and
// from file names of a Mac (an accent as a letter of its own after the
// letter it sits on: e + ◌́), in a UTF-8 list. Each reads as written, or the
// seller is asked with the written reading offered.
TEST(ProgramText, HalfWidthKanaAndSeparateAccentsAreNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  const std::string texts[] = {
      "ｻｲｽﾞ", "ｻｲｽﾞ\r\nｶﾗｰ\r\n", "ｶｯﾌﾟ 杯子", "Cafe\u0301", "Tie\u0302\u0301ng Vie\u0323\u0302t",
  };
  for (const std::string& text : texts) {
    const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, E::utf8));
    if (d.text == text && d.encoding == E::utf8) continue;
    EXPECT_TRUE(d.doubtful && d.other == E::utf8 && d.other_text == text)
        << shown(text, E::utf8) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
  }
}

// UTF-8 lists whose GB18030 reading glues Chinese characters into Latin
// and Cyrillic words and onto units and numbers (M脺NCHEN, 芦啸懈褌禄,
// 10k惟, 蠁6, N掳5), or turns a Chinese word beside half-width kana into
// other characters (杯子 into 鏉瓙), which no seller writes: where they
// are put to the seller, the reading offered first, the one Enter takes,
// is the one written.
TEST(ProgramText, AQuestionOffersTheReadingWhoseWordsAreWholeFirst) {
  using E = rt::TextFileEncoding;
  const std::string texts[] = {
      "1kΩ\r\n10kΩ\r\n100kΩ\r\n",
      "10Ω\r\n100Ω\r\n1kΩ\r\n",
      "φ6\r\nφ8\r\nφ10\r\nφ12\r\n",  // the diameter of a drill, a pipe, a bearing
      "Ø6\r\nØ8\r\nØ10\r\n",
      "ø6mm\r\nø8mm\r\n",
      "MÜNCHEN\r\nZÜRICH\r\nGENÈVE\r\n",
      "CRÈME BRÛLÉE\r\n",
      "Café\r\nécole\r\n",  // Café alone is offered as written
      "coração\r\nölçü\r\nürün\r\n",
      "SÃO PAULO\r\n",
      "«Хит»\r\n«Новинка»\r\n«Скидка»\r\n",
      "https://item.taobao.com/item.htm?id=1\r\nhttps://item.taobao.com/item.htm?id=2======MÜNCHEN\r\n",
      "https://item.taobao.com/item.htm?id=3======«Хит»\r\n",
      "¿Qué?",
      "CHANEL\r\nN°5\r\nCOCO\r\n",
      "ｶｯﾌﾟ 杯子",
  };
  for (const std::string& text : texts) {
    const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, E::utf8));
    EXPECT_EQ(d.text, text) << shown(text, E::utf8) << " read first as " << rt::gb_to_utf8(d.text)
                            << (d.doubtful ? " (asked)" : " (not asked)");
    EXPECT_EQ(d.encoding, E::utf8) << shown(text, E::utf8);
  }
}

// GB18030 lists of words beside numbers: floors and rooms (3楼301, whose
// bytes are 3¥301 in UTF-8) and seats (2位, 2λ). The earlier rule read each
// as written, alone and as a list; so it still reads, by default where
// the seller is asked, and never as the UTF-8 reading without a question
// because several lines lean the same way.
TEST(ProgramText, Gb18030WordsBesideNumbersKeepTheirEarlierReading) {
  using E = rt::TextFileEncoding;
  const std::string texts[] = {
      "3楼301\r\n5楼502\r\n1楼101\r\n2楼203\r\n",
      "2位\r\n3位\r\n5位\r\n",
      "3楼301",
      "2位",
  };
  for (const std::string& text : texts) {
    const std::string bytes = seller_file(text, E::gb18030);
    ASSERT_FALSE(earlier_rule_reads_utf8(bytes)) << shown(text, E::gb18030);
    const rt::DecodedTextFile d = rt::decode_text_file(bytes);
    EXPECT_EQ(d.text, text) << shown(text, E::gb18030) << " read first as " << rt::gb_to_utf8(d.text)
                            << (d.doubtful ? " (asked)" : " (not asked)");
    EXPECT_EQ(d.encoding, E::gb18030) << shown(text, E::gb18030);
  }
}

// A UTF-8 list with a short GB18030 word appended to it from an older file
// (cat old.txt >> list.txt): 女鞋 and 鞋 are also valid UTF-8, but as
// UTF-8 they are a Czech letter before a Cyrillic soft sign and a soft
// sign alone, which begin no word of any language. The word reads as
// written, or the seller is asked with it offered; it is never read as
// those letters without a question.
TEST(ProgramText, AShortGb18030WordAppendedToAUtf8ListIsNotReadAsStrayLetters) {
  using E = rt::TextFileEncoding;
  const std::string before = "连衣裙 Café\r\n36.5°C 体温计\r\n", after = "Москва代购\r\n童装\r\n";
  for (const std::string word : {"女鞋", "鞋"}) {
    const std::string text = before + word + "\r\n" + after;
    const rt::DecodedTextFile d =
        rt::decode_text_file(seller_file(before, E::utf8) + word + "\r\n" + seller_file(after, E::utf8));
    if (d.text == text) continue;
    EXPECT_TRUE(d.doubtful && d.other_text == text)
        << rt::gb_to_utf8(word) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
  }
}

// The dictionary's words as program text.
std::vector<std::string> dictionary_words() {
  const std::string dictionary = rt::utf8_to_gb(testsupport::read_fixture("chinese_words.txt"));
  std::vector<std::string> words;
  for (const rt::LineSpan& l : rt::line_spans(dictionary))
    if (l.end > l.begin) words.push_back(dictionary.substr(l.begin, l.end - l.begin));
  return words;
}

// One of the dictionary's words. The generator is made once: one made for
// each draw copies the whole dictionary into itself, which took most of the
// properties' time.
std::string dictionary_word() {
  static const rc::Gen<std::string> word = rc::gen::elementOf(dictionary_words());
  return *word;
}

// Real Chinese words (everyday ones and those of program messages), each
// alone and in lists of a few, in both encodings: all read as written, and
// the seller is asked about hardly any, counted whether the likelier
// reading offered is the right one or not. A UTF-8 two-character word is
// also three GB18030 characters (耳机 | 鑰虫満), but those are rare ones.
TEST(ProgramText, ListsOfDictionaryWordsAreRarelyPutToTheSeller) {
  using E = rt::TextFileEncoding;
  const std::vector<std::string> words = dictionary_words();
  ASSERT_GT(words.size(), 5000u);
  struct Case {
    std::size_t words_a_list;
    double most_asked;  // of the lists
  };
  for (const Case c : {Case{1, 0.05}, Case{2, 0.01}, Case{3, 0.01}, Case{5, 0.01}, Case{10, 0.01}}) {
    for (const E encoding : {E::utf8, E::gb18030}) {
      std::size_t misread = 0, asked = 0;
      for (std::size_t k = 0; k < words.size(); ++k) {
        std::string text;
        for (std::size_t j = 0; j < c.words_a_list; ++j)
          text += (j > 0 ? "\r\n" : "") + words[(k + j * 7919) % words.size()];
        const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, encoding));
        asked += d.doubtful;
        const std::string& offered = d.doubtful && d.other == encoding ? d.other_text : d.text;
        if (offered != text && ++misread <= 10)
          ADD_FAILURE() << shown(text, encoding) << " read as " << rt::gb_to_utf8(d.text);
      }
      EXPECT_EQ(misread, 0u) << c.words_a_list << " words in " << rt::text_file_encoding_name(encoding);
      EXPECT_LT(static_cast<double>(asked), c.most_asked * static_cast<double>(words.size()))
          << c.words_a_list << " words in " << rt::text_file_encoding_name(encoding) << ": asked " << asked;
    }
  }
}

// A file of a lone sign or letter of another script is offered in UTF-8
// first, where that is the character as its script writes it (°C rather
// than 掳C, iPhone® rather than iPhone庐); reduplicated GB18030 words whose
// bytes are rare Arabic letters in UTF-8 (佼佼 against ٮٮ) read as written.
// A one-character Chinese word whose bytes are one Cyrillic letter in
// UTF-8 (小 against С) is offered as the Chinese word first: so is Я, whose
// bytes are 携, and which is asked with Я offered second.
TEST(ProgramText, LoneSignsAndReduplicatedWordsAreOfferedAsWritten) {
  using E = rt::TextFileEncoding;
  struct Case {
    std::string text;
    E encoding;
    bool written_first = true;  // else asked, with the written reading second
  };
  const Case cases[] = {
      {"°C", E::utf8},          {"×2", E::utf8},          {"5½", E::utf8},      {"Я", E::utf8, false},
      {"Đức", E::utf8},         {"Ştefan", E::utf8},      {"Əli", E::utf8},     {"佼佼", E::gb18030},
      {"冥冥", E::gb18030},     {"讪讪", E::gb18030},     {"讷讷", E::gb18030}, {"诤诤", E::gb18030},
      {"乜乜斜斜", E::gb18030}, {"涓滴归公", E::gb18030}, {"°", E::utf8},       {"×", E::utf8},
      {"½", E::utf8},           {"Ə", E::utf8},           {"é", E::utf8},       {"ü", E::utf8},
      {"ñ", E::utf8},           {"ß", E::utf8},           {"ø", E::utf8},       {"å", E::utf8},
      {"ç", E::utf8},           {"Ω", E::utf8},           {"α", E::utf8},       {"μ", E::utf8},
      {"π", E::utf8},           {"¥", E::utf8},           {"£", E::utf8},       {"©", E::utf8},
      {"®", E::utf8},           {"«", E::utf8},           {"Ștefan", E::utf8},  {"iPhone®", E::utf8},
      {"©2026", E::utf8},       {"Łódź", E::utf8},        {"Ωmega", E::utf8},   {"一", E::gb18030},
      {"小", E::gb18030},       {"写", E::gb18030},       {"谢", E::gb18030},   {"校", E::gb18030},
      {"些", E::gb18030},       {"野", E::gb18030},       {"芯", E::gb18030},   {"携", E::gb18030},
      {"© ®", E::utf8},         {"° ×", E::utf8},         {"é ü", E::utf8},     {"Ω μ", E::utf8},
      {"ß ø ç", E::utf8},       {"2×", E::utf8},          {"Ъ ḁ", E::utf8},     {"Ș 🏻", E::utf8},
      {"é 🏻", E::utf8},     {"Ş 🏻", E::utf8},     {"Σ ḁ", E::utf8},     {"ġ ḁ", E::utf8},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {c.text, c.text + "\r\n"}) {
      const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, c.encoding));
      if (c.written_first) {
        EXPECT_EQ(d.text, text) << shown(text, c.encoding) << (d.doubtful ? " (asked)" : " (not asked)");
      } else {
        EXPECT_TRUE(d.doubtful && d.other_text == text)
            << shown(text, c.encoding) << " read as " << rt::gb_to_utf8(d.text);
      }
    }
  }
}

// Beside the lone signs: a lone Armenian letter (Ա, whose bytes are 员), a
// character of CJK Extension B written in UTF-8 (𪚥, whose bytes are
// 皙殽) and GB18030 lists of one-character words whose bytes are Cyrillic
// letters in UTF-8 (芯 写 携). Ա is asked about as Я is, the everyday
// character first: its bytes are 员 alone too, which reads as written.
TEST(ProgramText, NeighboursOfLoneCharactersReadAsWritten) {
  using E = rt::TextFileEncoding;
  enum class Read { unasked, maybe_asked, offered_second };
  const struct {
    std::string text;
    E encoding;
    Read read;
  } cases[] = {
      {"Ա", E::utf8, Read::offered_second},
      {"员", E::gb18030, Read::maybe_asked},
      {"𪚥", E::utf8, Read::maybe_asked},
      {"芯\r\n写\r\n携\r\n", E::gb18030, Read::unasked},
      {"一\r\n小\r\n些\r\n", E::gb18030, Read::unasked},
      {"员\r\n站\r\n", E::gb18030, Read::unasked},
  };
  for (const auto& c : cases) {
    const rt::DecodedTextFile d = rt::decode_text_file(seller_file(c.text, c.encoding));
    const std::string& offered = c.read == Read::offered_second ? d.other_text : d.text;
    EXPECT_EQ(offered, c.text) << shown(c.text, c.encoding) << " read as " << rt::gb_to_utf8(d.text)
                               << (d.doubtful ? " (asked)" : " (not asked)");
    if (c.read != Read::maybe_asked) {
      EXPECT_EQ(d.doubtful, c.read == Read::offered_second) << shown(c.text, c.encoding);
    }
  }
}

// A character as a UTF-8 seller file holds it, as program text.
std::string character_text(char32_t c) {
  std::u16string units;
  if (c >= 0x10000)
    units = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
             static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
  else
    units = {static_cast<char16_t>(c)};
  return rt::utf8_to_gb(rt::utf16_to_utf8(units));
}

// The characters sellers type beside Chinese, block by block: Latin-1's
// signs and letters, Latin Extended-A, the letters of Latin Extended-B that
// Azerbaijani, Romanian, Vietnamese and pinyin write, Greek, Cyrillic with
// the letters Ukrainian, Kazakh and Mongolian add, Hebrew, Arabic,
// Vietnamese's letters, punctuation, currency, letterlike signs, arrows,
// maths, shapes and emoji.
rc::Gen<char32_t> seller_typed_character() {
  static const std::vector<std::pair<char32_t, char32_t>> blocks = {
      {0xA1, 0xAC},     {0xAE, 0xFF},     {0x100, 0x17F},   {0x18F, 0x18F},   {0x192, 0x192},
      {0x1A0, 0x1A1},   {0x1AF, 0x1B0},   {0x1CD, 0x1DC},   {0x218, 0x21B},   {0x259, 0x259},
      {0x391, 0x3A1},   {0x3A3, 0x3A9},   {0x3AC, 0x3CE},   {0x401, 0x401},   {0x404, 0x404},
      {0x406, 0x407},   {0x410, 0x44F},   {0x451, 0x451},   {0x454, 0x454},   {0x456, 0x457},
      {0x490, 0x493},   {0x49A, 0x49B},   {0x4A2, 0x4A3},   {0x4AE, 0x4B1},   {0x4BA, 0x4BB},
      {0x4D8, 0x4D9},   {0x4E8, 0x4E9},   {0x531, 0x556},   {0x561, 0x587},   {0x5D0, 0x5EA},
      {0x621, 0x63A},   {0x641, 0x64A},   {0x1E00, 0x1EFF}, {0x2013, 0x2014}, {0x2018, 0x201E},
      {0x2020, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2039, 0x203A},
      {0x20A0, 0x20BF}, {0x2103, 0x2103}, {0x2116, 0x2116}, {0x2122, 0x2122}, {0x2126, 0x2126},
      {0x2190, 0x21FF}, {0x2200, 0x22FF}, {0x2460, 0x24FF}, {0x25A0, 0x27BF}, {0x1F300, 0x1F64F},
  };
  return rc::gen::exec([]() -> char32_t {
    const auto block = *rc::gen::elementOf(blocks);
    return *rc::gen::inRange<char32_t>(block.first, block.second + 1);
  });
}

// A word of ASCII letters, as a brand or a name beside the character:
// small letters, capitalised or capitals.
rc::Gen<std::string> ascii_word() {
  return rc::gen::exec([]() -> std::string {
    std::string word = *rc::gen::container<std::string>(*rc::gen::inRange<std::size_t>(1, 7),
                                                        rc::gen::inRange('a', static_cast<char>('z' + 1)));
    const int form = *rc::gen::inRange(0, 3);
    for (std::size_t k = 0; k < (form == 0 ? 0 : form == 1 ? 1 : word.size()); ++k)
      word[k] = static_cast<char>(word[k] - 'a' + 'A');
    return word;
  });
}

// Every character a seller types, alone on its line, beside another one
// alone, as a word among ASCII words and at the start, the end and inside
// of an ASCII word, in a UTF-8 file: it reads as written. The one
// exception is the rule's own: a letter of an alphabet beyond Latin and
// Greek (С, Я, Ұ, ס), not inside a Latin word, whose bytes are one Chinese
// character of GB2312 (小, 携, 野, 住), is asked with the Chinese character
// first, as that alone is a word and the letter alone is none (beside
// another sign, so too); never misread without a question.
LARKSPAN_PROPERTY(ProgramText, EveryCharacterASellerTypesReadsAsWrittenAloneAndInWords, 20000, ()) {
  const char32_t c = *seller_typed_character();
  // The word after it goes on in small letters (Ωmega, Ștefan, ĐẠI aside),
  // and one it is inside of starts as a word does (Łódź, München).
  std::string before = *ascii_word(), after = *ascii_word();
  const int place = *rc::gen::inRange(0, 7);
  const char32_t other = *seller_typed_character();
  std::transform(after.begin(), after.end(), after.begin(), [](char l) { return l | 0x20; });
  if (place == 5)
    std::transform(before.begin() + 1, before.end(), before.begin() + 1, [](char l) { return l | 0x20; });
  const std::string x = character_text(c);
  const std::string text = place == 0   ? x
                           : place == 1 ? x + "\r\n"
                           : place == 2 ? before + " " + x + " " + after
                           : place == 3 ? x + after
                           : place == 4 ? before + x
                           : place == 5 ? before + x + after
                                        : x + " " + character_text(other);
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::utf8));
  const auto letter_of_gb2312_bytes = [](char32_t l) {
    return l >= 0x400 && l < 0x800 && gb2312_chinese_bytes(rt::gb_to_utf8(character_text(l)));
  };
  const bool chinese_first =
      place != 5 && (letter_of_gb2312_bytes(c) || (place == 6 && letter_of_gb2312_bytes(other)));
  RC_LOG() << shown(text, rt::TextFileEncoding::utf8) << " read as " << rt::gb_to_utf8(d.text)
           << (d.doubtful ? " (asked)" : " (not asked)") << "\n";
  RC_ASSERT(d.text == text || (chinese_first && d.doubtful && d.other_text == text));
}

// A word of one to four everyday Chinese characters, one word in five with
// a rarer one, or a word of the dictionary.
rc::Gen<std::string> everyday_chinese_word() {
  return rc::gen::exec([]() -> std::string {
    if (*rc::gen::inRange(0, 4) == 0) return dictionary_word();
    const int length = *rc::gen::inRange(1, 5), rare = *rc::gen::inRange(0, 5 * length);
    std::string word;
    for (int k = 0; k < length; ++k) {
      const bool everyday = k != rare;
      const int lead = everyday ? *rc::gen::inRange(0xB0, 0xD8) : *rc::gen::inRange(0xD8, 0xF8);
      const int trail = *rc::gen::inRange(0xA1, lead == 0xD7 ? 0xFA : 0xFF);
      word += {static_cast<char>(lead), static_cast<char>(trail)};
    }
    return word;
  });
}

// Everyday Chinese words (one to four characters, and the dictionary's),
// alone, ending a line, as a link's title and beside ASCII, in a GB18030
// file: each reads as written. The exceptions are the rule's own: a
// one-character word alone whose bytes are one sign or Latin or Greek
// letter in UTF-8 (毛 against ë, 楼 against ¥, 位 against λ) is asked with
// the sign or letter first, and a word whose bytes are also a UTF-8 word
// of Chinese characters (濉板啊 is 塰尡, 涓板啊 丰尡, 浜插挨 亲尤) is read
// as either word, the likelier unasked: the earlier rule read those as
// UTF-8, and NothingTheEarlierRuleReadIsMisread keeps that reading.
LARKSPAN_PROPERTY(ProgramText, EverydayChineseWordsReadAsWrittenInGb18030, 20000, ()) {
  const std::string word = *everyday_chinese_word();
  const int place = *rc::gen::inRange(0, 4);
  const std::string text = place == 0   ? word
                           : place == 1 ? word + "\r\n"
                           : place == 2 ? "https://item.example/1======" + word
                                        : "XL" + word + " 99";
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::gb18030));
  const bool sign_first = place < 2 && lone_sign_or_letter(text);
  const std::u16string as_utf8 = rt::utf8_to_utf16(text);
  const bool chinese_in_utf8 =
      rt::utf16_to_utf8(as_utf8) == text && std::all_of(as_utf8.begin(), as_utf8.end(), [](char16_t u) {
        return u < 0x80 || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF);
      });
  RC_LOG() << shown(text, rt::TextFileEncoding::gb18030) << " read as " << rt::gb_to_utf8(d.text)
           << (d.doubtful ? " (asked)" : " (not asked)") << "\n";
  RC_ASSERT(d.text == text || (sign_first && d.doubtful && d.other_text == text) ||
            (chinese_in_utf8 && d.text == rt::utf8_to_gb(text)));
}

// Lists of two to ten everyday words, some of one character (小, 毛, 一),
// in either encoding: read as written, and never put to the seller.
LARKSPAN_PROPERTY(ProgramText, ListsOfEverydayWordsAreNeverAsked, 10000, ()) {
  using E = rt::TextFileEncoding;
  const E encoding = *rc::gen::element(E::utf8, E::gb18030);
  const int count = *rc::gen::inRange(2, 11);
  std::string text = dictionary_word();
  for (int k = 1; k < count; ++k) text += "\r\n" + *everyday_chinese_word();
  const std::size_t first_at = text.size() > 0 ? static_cast<std::size_t>(*rc::gen::inRange(0, count)) : 0;
  if (first_at > 0) {  // the dictionary's word anywhere in the list
    const std::vector<rt::LineSpan> lines = rt::line_spans(text);
    const rt::LineSpan moved = lines[first_at], head = lines[0];
    std::string reordered;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const rt::LineSpan& l = k == 0 ? moved : k == first_at ? head : lines[k];
      reordered += (k ? "\r\n" : "") + text.substr(l.begin, l.end - l.begin);
    }
    text = reordered;
  }
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, encoding));
  RC_LOG() << shown(text, encoding) << " read as " << rt::gb_to_utf8(d.text) << "\n";
  RC_ASSERT(d.text == text);
  RC_ASSERT(!d.doubtful);
}

// The lists of everyday words the property above found asked: 亍 is also
// a lone Arabic letter in UTF-8 (ء), 唷 a character cut at the file's end,
// 隆 the lone sign ¡, and each word above them a UTF-8 line with one byte
// no character takes among stray characters (离开目录 is 뿪Ŀ¼, 斐济 쳼,
// 设备 豸, 且未提供 ǒδṩ, 会话 and a byte before Ự), a whole one the
// Chinese words clearly outweigh (目录 is Ŀ¼), or a small Cyrillic letter
// before a capital one (一些 is һЩ); 锘柯啊 begins with the bytes of a
// UTF-8 mark.
TEST(ProgramText, ListsOfEverydayWordsFoundAskedReadAsWritten) {
  for (const std::string text :
       {"离开目录\r\n亍", "斐济\r\n亍", "设备\r\n亍", "且未提供\r\n亍", "斐济\r\n唷", "且未提供\r\n唷",
        "一些\r\n亍", "外接程序\r\n状态消息\r\n约贝州\r\n锘柯啊", "充电宝\r\n隆", "目录\r\n唷", "会话\r\n隆",
        "输入法\r\n隆", "乌汶府\r\n隆", "楠榜\r\n隆", "嵌入补全\r\n隆", "结构\r\n隆"}) {
    const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::gb18030));
    EXPECT_EQ(d.text, text) << shown(text, rt::TextFileEncoding::gb18030);
    EXPECT_FALSE(d.doubtful) << shown(text, rt::TextFileEncoding::gb18030);
  }
}

// Where the sign of such a list's other line stands beside a Latin word or
// a number (iPhone®, °C, 5½), the GB18030 reading glues a character to it
// (iPhone庐): that is no everyday word, and the seller is still asked, the
// sign offered.
TEST(ProgramText, ASignBesideAWordOrNumberBelowAnEverydayLineIsStillAsked) {
  const std::string everyday = seller_file("会话\r\n", rt::TextFileEncoding::gb18030);
  for (const std::string sign : {"iPhone®", "°C", "5½"}) {
    const rt::DecodedTextFile d =
        rt::decode_text_file(everyday + seller_file(sign, rt::TextFileEncoding::utf8));
    const std::vector<rt::LineSpan> offered = rt::line_spans(d.other_text);
    EXPECT_TRUE(d.doubtful && offered.size() == 2 &&
                d.other_text.substr(offered[1].begin, offered[1].end - offered[1].begin) == sign)
        << sign << " read as " << rt::gb_to_utf8(d.text) << (d.doubtful ? " (asked)" : " (not asked)");
  }
}

// GB18030 lists of two to eight one-character words of the GB2312 rows
// whose bytes are each one two-byte UTF-8 character (小 С, 一 һ, 员 Ա,
// 站 վ, 住 ס, 学 ѧ): a list of lone letters is nobody's, so they read as
// written, and are never put to the seller.
LARKSPAN_PROPERTY(ProgramText, ListsOfOneCharacterWordsWhoseBytesAreLettersAreNeverAsked, 10000, ()) {
  const std::size_t count = *rc::gen::inRange<std::size_t>(2, 9);
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    const int lead = *rc::gen::inRange(0xD0, 0xD8), trail = *rc::gen::inRange(0xA1, 0xC0);
    text += std::string(k ? "\r\n" : "") + static_cast<char>(lead) + static_cast<char>(trail);
  }
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::gb18030));
  RC_LOG() << shown(text, rt::TextFileEncoding::gb18030) << " read as " << rt::gb_to_utf8(d.text)
           << (d.doubtful ? " (asked)" : "") << "\n";
  RC_ASSERT(d.text == text);
  RC_ASSERT(!d.doubtful);
}

// An everyday Chinese word whose GB18030 bytes are also UTF-8: each
// character two bytes that read as one letter of Greek, Cyrillic, Hebrew or
// Arabic (转 ת, 写 д, 亍 ء), each letter of a word of another script than
// the one before it (转写 תд), as no word of any language is written. A
// word of one character is a lone letter beyond Greek.
rc::Gen<std::string> chinese_word_of_scattered_letters() {
  // The lead bytes of each script's letters; Arabic's are GB2312's rarer
  // characters (亍), Greek's stand alone as signs (Ω, μ) and are left out
  // of the words of one character.
  static const std::vector<std::pair<int, int>> scripts = {
      {0xD0, 0xD3}, {0xD7, 0xD7}, {0xD8, 0xDB}, {0xCE, 0xCF}};
  return rc::gen::exec([]() -> std::string {
    const int length = *rc::gen::inRange(1, 5);
    std::string word;
    const std::size_t kinds = length == 1 ? scripts.size() - 1 : scripts.size();
    std::size_t script = *rc::gen::inRange<std::size_t>(0, kinds);
    for (int k = 0; k < length; ++k) {
      // Each later letter in any script but the one before it.
      if (k > 0) script = (script + *rc::gen::inRange<std::size_t>(1, kinds)) % kinds;
      const int lead = *rc::gen::inRange(scripts[script].first, scripts[script].second + 1);
      const int trail = *rc::gen::inRange(0xA1, 0xC0);
      word += {static_cast<char>(lead), static_cast<char>(trail)};
    }
    return word;
  });
}

// The lists such words were found asked in: 转写 亍 (תд ء), 小住 小
// (Сס С), 小 住为 (С סΪ).
TEST(ProgramText, ListsOfWordsWhoseBytesAreScatteredLettersReadAsWritten) {
  for (const std::string text : {"转写\r\n亍", "小住\r\n小", "小\r\n住为", "转写\r\n亍\r\n"}) {
    const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::gb18030));
    EXPECT_EQ(d.text, text) << shown(text, rt::TextFileEncoding::gb18030);
    EXPECT_FALSE(d.doubtful) << shown(text, rt::TextFileEncoding::gb18030);
  }
}

// Lists of two to ten such words in GB18030 (转写 and 亍 are also תд and
// ء in UTF-8): letters of scripts scattered through each word are no
// seller's text, so the list reads as written and is never put to the
// seller.
LARKSPAN_PROPERTY(ProgramText, ListsOfWordsWhoseBytesAreScatteredLettersAreNeverAsked, 10000, ()) {
  const int count = *rc::gen::inRange(2, 11);
  std::string text;
  for (int k = 0; k < count; ++k) text += (k ? "\r\n" : "") + *chinese_word_of_scattered_letters();
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::gb18030));
  RC_LOG() << shown(text, rt::TextFileEncoding::gb18030) << " read as " << rt::gb_to_utf8(d.text)
           << (d.doubtful ? " (asked)" : "") << "\n";
  RC_ASSERT(d.text == text);
  RC_ASSERT(!d.doubtful);
}

// A UTF-8 list whose middle line lost a byte or gained a stray one: that
// line is named, whatever its bytes happen to read as in GB18030 (数据线
// cut is 鏁版嵁绾), or put to the seller where its bytes are whole GB18030
// words, and the lines around it read as written. A very few damaged lines
// are whole GB18030 of everyday characters and nothing tells them apart.
// Config.ini names the same line of the same keys.
TEST(ProgramText, ADamagedLineOfAUtf8ListIsNamed) {
  const std::vector<std::string> words = dictionary_words();
  std::size_t unnamed = 0;
  std::string shown_unnamed;
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::string lines[3];
    for (std::size_t j = 0; j < 3; ++j) lines[j] = rt::gb_to_utf8(words[(k + j * 7919) % words.size()]);
    std::string& damaged = lines[1];
    const std::size_t at = k / 2 % damaged.size();
    if (k % 2 == 0)
      damaged.erase(at, 1);
    else
      damaged.insert(at, 1, static_cast<char>(0x80 + k % 0x80));
    const std::string bytes = lines[0] + "\r\n" + damaged + "\r\n" + lines[2] + "\r\n";
    const rt::DecodedTextFile d = rt::decode_text_file(bytes);
    const std::vector<rt::LineSpan> read = rt::line_spans(d.text);
    const bool others_right =
        read.size() >= 3 &&
        d.text.substr(read[0].begin, read[0].end - read[0].begin) == words[k % words.size()] &&
        d.text.substr(read[2].begin, read[2].end - read[2].begin) == words[(k + 2 * 7919) % words.size()];
    if (!others_right) ADD_FAILURE() << rt::gb_to_utf8(d.text);
    if (d.unreadable_line != 2 && !d.doubtful && ++unnamed <= 10)
      shown_unnamed += rt::gb_to_utf8(d.text) + "\n";
    if (k % 20 == 0) {
      const std::string settings = testsupport::home_path("Config.ini");
      ASSERT_TRUE(rt::write_file(settings, rt::gb_to_utf8("[设置]\r\n键1=") + lines[0] +
                                               rt::gb_to_utf8("\r\n键2=") + damaged +
                                               rt::gb_to_utf8("\r\n键3=") + lines[2] + "\r\n"));
      const bool named = rt::ini_unreadable(settings).find("第3行") != std::string::npos;
      EXPECT_EQ(named, d.unreadable_line == 2) << rt::gb_to_utf8(d.text) << rt::ini_unreadable(settings);
    }
  }
  EXPECT_LE(unnamed, words.size() / 1000) << shown_unnamed;
}

// After a UTF-8 mark a line with a byte dropped or a stray one is a
// damaged UTF-8 line, named, whatever its bytes read as in GB18030; it is
// never offered as GB18030 garble in a file its editor marked as UTF-8.
TEST(ProgramText, ADamagedLineAfterAUtf8MarkIsNamed) {
  const std::vector<std::string> words = dictionary_words();
  std::size_t wrong = 0;
  std::string shown_wrong;
  std::size_t files = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string word = rt::gb_to_utf8(words[k]);
    // Each byte dropped in turn, and a stray byte in one place.
    for (std::size_t at = 0; at <= word.size(); ++at) {
      std::string damaged = word;
      if (at < word.size())
        damaged.erase(at, 1);
      else
        damaged.insert(k % word.size(), 1, static_cast<char>(0x80 + k % 0x80));
      const rt::DecodedTextFile d = rt::decode_text_file("\xEF\xBB\xBF" + damaged + "\r\n");
      ++files;
      if ((d.unreadable_line != 1 || d.doubtful || d.encoding != rt::TextFileEncoding::utf8_bom ||
           d.text != rt::utf8_to_gb(damaged) + "\r\n") &&
          ++wrong <= 5)
        shown_wrong += rt::gb_to_utf8(d.text) + "\n";
    }
  }
  // As without a mark, a very few damaged lines are whole GB18030 of
  // everyday characters and nothing tells them apart.
  EXPECT_LE(wrong, files / 1000) << shown_wrong;
}

// A list of brands, links and Latin words with a stray byte: the damaged
// line is named as Config.ini holding the same words names it, and the
// other lines read as written (or are asked about, offered second). No
// line is there to decide for a line with no whole character of three
// bytes beside the stray one: it must not read as Size 譓 or Ca揻茅, nor a
// mark as 锘, nor a line neither encoding reads turn the lone signs
// around it into 庐 and 陆 without a question.
TEST(ProgramText, ADamagedLineOfAListWithoutChineseIsNamed) {
  const struct {
    std::string bytes;
    std::size_t damaged;  // from 1
  } cases[] = {
      {"iPhone\r\nSize M\r\nNike\r\nSize \xD7M\r\n", 4},
      {"Malm\xC3\xB6\r\nCa\x93\x66\xC3\xA9\r\n", 2},
      {"\xEF\xBB\xBF"
       "Adidas\r\na\xD8\x63\x31\x32\x33\r\nXL\r\n",
       2},
      {"iPhone\xC2\xAE\r\n5\xC2\xBD\r\n\xA9\x32\x30\x32\x36\r\n\xC2\xA9\r\n", 3},
      // Chinese beside it after all: 宏碁 with a stray NUL in 宏 or its
      // first byte changed, whose one whole character, 碁, is beyond GB2312.
      {std::string("\xE5\xAE\x00\x8F\xE7\xA2\x81\r\n", 9) + "\xE5\xB7\xA5\xE4\xBD\x9C\xE5\x8C\xBA\r\n", 1},
      {"\xE6\x9C\x9F\xE6\x9C\x9B\r\n\x81\xAE\x8F\xE7\xA2\x81\r\n", 2},
  };
  for (const auto& c : cases) {
    const std::string_view mark = c.bytes.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
    const std::string body = c.bytes.substr(mark.size());
    const rt::DecodedTextFile d = rt::decode_text_file(c.bytes);
    EXPECT_EQ(d.unreadable_line, c.damaged) << rt::gb_to_utf8(d.text);
    const std::vector<rt::LineSpan> lines = rt::line_spans(body), read = rt::line_spans(d.text),
                                    other = rt::line_spans(d.other_text);
    std::string settings = std::string(mark) + rt::gb_to_utf8("[设置]\r\n");
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string line = body.substr(lines[k].begin, lines[k].end - lines[k].begin);
      settings += rt::gb_to_utf8("键" + std::to_string(k) + "=") + line + "\r\n";
      if (k + 1 == c.damaged || line.empty()) continue;
      const std::string want = rt::utf8_to_gb(line);
      const bool as_written =
          k < read.size() && d.text.substr(read[k].begin, read[k].end - read[k].begin) == want;
      const bool offered = d.doubtful && k < other.size() &&
                           d.other_text.substr(other[k].begin, other[k].end - other[k].begin) == want;
      EXPECT_TRUE(as_written || offered) << rt::gb_to_utf8(d.text) << " line " << k + 1;
    }
    const std::string file = testsupport::home_path("Config.ini");
    ASSERT_TRUE(rt::write_file(file, settings));
    EXPECT_NE(rt::ini_unreadable(file).find("第" + std::to_string(c.damaged + 1) + "行"), std::string::npos)
        << rt::gb_to_utf8(rt::ini_unreadable(file));
  }
}

// A list cut short inside its last character, whatever the words: the
// cut is no damage to name, and the last line is never read as the other
// encoding's characters without a question (数据线 in UTF-8 cut short is
// also GB18030, 鏁版嵁绾; 数据线 in GB18030 cut short is no UTF-8).
TEST(ProgramText, ADictionaryListCutShortIsNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  const std::vector<std::string> words = dictionary_words();
  for (const std::size_t lines : {std::size_t{1}, std::size_t{3}}) {
    for (const E encoding : {E::utf8, E::gb18030}) {
      std::size_t misread = 0, named = 0;
      std::string shown_misread;
      for (std::size_t k = 0; k < words.size(); ++k) {
        std::string text;
        for (std::size_t j = 0; j < lines; ++j)
          text += (j ? "\r\n" : "") + words[(k + j * 7919) % words.size()];
        const std::string bytes = seller_file(text, encoding);
        // The text up to the cut character, then "?" for a UTF-8 cut and
        // the remaining byte for a GB18030 one.
        std::size_t last = 0;
        for (std::size_t at = 0; at < text.size(); at += rt::gb_char_length(text, at)) last = at;
        const std::string want =
            text.substr(0, last) + (encoding == E::utf8 ? std::string("?") : text.substr(last, 1));
        const rt::DecodedTextFile d = rt::decode_text_file(bytes.substr(0, bytes.size() - 1));
        named += d.unreadable_line != 0;
        if (d.text != want && !(d.doubtful && d.other_text == want) && ++misread <= 5)
          shown_misread += rt::gb_to_utf8(d.text) + "\n";
      }
      SCOPED_TRACE(std::to_string(lines) + " lines in " + std::string(rt::text_file_encoding_name(encoding)));
      EXPECT_LE(misread, words.size() / 1000) << shown_misread;
      EXPECT_EQ(named, 0u);
    }
  }
}

// Lists cut anywhere that the properties and the dictionary above found
// read as the other encoding without a question: a UTF-8 line cut right
// after a lead byte (婓伊 cut to 婓 and E4, whose bytes are also 濠撲),
// and a GB18030 list cut inside a character whose bytes up to the cut are
// whole UTF-8 (斐济 cut reads 쳼, 岐阜县 ᪸), alone and below other words.
TEST(ProgramText, AListCutAnywhereIsNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  const struct {
    std::string text;
    E encoding;
    std::size_t cut;  // bytes left out at the end
  } cases[] = {
      {"婓伊", E::utf8, 2},      {"引号\r\n婓伊", E::utf8, 2},
      {"斐济", E::gb18030, 1},   {"游标\r\n斐济", E::gb18030, 1},
      {"岐阜县", E::gb18030, 3}, {"磁盘映像\r\n岐阜县", E::gb18030, 3},
  };
  for (const auto& c : cases) {
    const std::string bytes = seller_file(c.text, c.encoding);
    const std::string kept = bytes.substr(0, bytes.size() - c.cut);
    // The text up to the cut character, then "?" for a UTF-8 cut and the
    // byte left of it for a GB18030 one.
    std::size_t last = 0;
    for (std::size_t at = 0; at < c.text.size(); at += rt::gb_char_length(c.text, at)) {
      if (seller_file(c.text.substr(0, at + rt::gb_char_length(c.text, at)), c.encoding).size() > kept.size())
        break;
      last = at + rt::gb_char_length(c.text, at);
    }
    const std::string want =
        c.text.substr(0, last) + (c.encoding == E::utf8 ? std::string("?") : kept.substr(kept.size() - 1));
    const rt::DecodedTextFile d = rt::decode_text_file(kept);
    EXPECT_TRUE(d.text == want || (d.doubtful && d.other_text == want))
        << rt::gb_to_utf8(want) << " read as " << rt::gb_to_utf8(d.text) << (d.doubtful ? " (asked)" : "");
    EXPECT_EQ(d.unreadable_line, 0u) << rt::gb_to_utf8(want);
  }
}

// The settings file of the property below, on a memory file system where
// there is one (else in the test's home): written a thousand times over,
// on a busy disk its flushes took seconds, and what the property reads
// back is the point, not the flush. Removed when the test program ends.
std::string settings_file_in_memory() {
  struct Folder {
    std::string path;
    Folder() {
      std::string tmpl = "/dev/shm/larkspan-test-XXXXXX";
      if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path.empty() ? testsupport::home_path("Config.ini")
                             : rt::join_path(rt::from_native_path(folder.path), "Config.ini");
}

// A line with one byte dropped, a stray one put in, or one changed,
// anywhere, the byte drawn from `bytes`.
void damage_one_byte(std::string& line, const rc::Gen<int>& bytes) {
  const int kind = *rc::gen::inRange(0, 3);  // dropped, stray, changed
  const std::size_t at = *rc::gen::inRange<std::size_t>(0, line.size() + (kind == 1 ? 1 : 0));
  const char byte = static_cast<char>(*bytes);
  if (kind == 0)
    line.erase(at, 1);
  else if (kind == 1)
    line.insert(at, 1, byte);
  else
    line[at] = byte;
}

// A UTF-8 list of two to eight everyday words, with or without a UTF-8
// mark, one of whose lines lost a byte, gained a stray one or had one
// changed, anywhere and to any byte from 0x00 to 0xFF but a line end. Where
// the line is then no UTF-8, it is named, as Config.ini holding the same
// words names it, and the other lines read as written; where it still is
// (an ASCII byte between two characters), nothing is named.
LARKSPAN_PROPERTY(ProgramText, ADamagedLineIsNamedAsConfigIniNamesIt, 10000, ()) {
  const std::size_t count = *rc::gen::inRange<std::size_t>(2, 9);
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < count; ++k) lines.push_back(rt::gb_to_utf8(dictionary_word()));
  const std::size_t j = *rc::gen::inRange<std::size_t>(0, count);
  std::string& damaged = lines[j];
  damage_one_byte(
      damaged, rc::gen::suchThat(rc::gen::inRange(0, 0x100), [](int b) { return b != '\r' && b != '\n'; }));
  const bool mark = *rc::gen::inRange(0, 4) == 0;
  std::string list = mark ? "\xEF\xBB\xBF" : "", settings = list + rt::gb_to_utf8("[设置]\r\n");
  for (std::size_t k = 0; k < count; ++k) {
    list += lines[k] + "\r\n";
    settings += rt::gb_to_utf8("键" + std::to_string(k) + "=") + lines[k] + "\r\n";
  }
  const bool whole = rt::utf16_to_utf8(rt::utf8_to_utf16(damaged)) == damaged;
  const rt::DecodedTextFile d = rt::decode_text_file(list);
  RC_LOG() << rt::gb_to_utf8(d.text) << (d.doubtful ? " (asked)" : "") << "\n";
  RC_ASSERT(d.unreadable_line == (whole ? 0 : j + 1));
  const std::vector<rt::LineSpan> read = rt::line_spans(d.text);
  RC_ASSERT(read.size() >= count);
  for (std::size_t k = 0; k < count; ++k)
    if (k != j)
      RC_ASSERT(d.text.substr(read[k].begin, read[k].end - read[k].begin) == rt::utf8_to_gb(lines[k]));
  if (*rc::gen::inRange(0, 10) != 0) return;  // Config.ini, read from its file, for one list in ten
  const std::string file = settings_file_in_memory();
  RC_ASSERT(rt::write_file(file, settings));
  const std::string told = rt::ini_unreadable(file);
  RC_LOG() << rt::gb_to_utf8(told) << "\n";
  RC_ASSERT((told.find("第" + std::to_string(j + 2) + "行") != std::string::npos) == !whole);
}

// A UTF-8 list of one to eight everyday words cut short inside its last
// character, as a copy that stopped: the cut reads as "?" and names no
// line, and the last line is never read as GB18030 garble without a
// question (数据线 cut is also GB18030: 鏁版嵁绾).
LARKSPAN_PROPERTY(ProgramText, AListCutInsideItsLastCharacterIsNeverGarbled, 10000, ()) {
  const int count = *rc::gen::inRange(1, 9);
  std::string text;
  for (int k = 0; k < count; ++k) text += (k ? "\r\n" : "") + dictionary_word();
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size(); at += rt::gb_char_length(text, at)) last = at;
  const std::string bytes = seller_file(text, rt::TextFileEncoding::utf8);
  const std::size_t cut = *rc::gen::inRange<std::size_t>(1, rt::gb_to_utf8(text.substr(last)).size());
  const std::string want = text.substr(0, last) + "?";
  const rt::DecodedTextFile d = rt::decode_text_file(bytes.substr(0, bytes.size() - cut));
  RC_LOG() << rt::gb_to_utf8(want) << " read as " << rt::gb_to_utf8(d.text) << (d.doubtful ? " (asked)" : "")
           << "\n";
  RC_ASSERT(d.text == want || (d.doubtful && d.other_text == want));
  RC_ASSERT(d.unreadable_line == 0u);
}

// Letters and signs of the two-byte alphabets beyond the ones sellers type
// most: Latin Extended-B and IPA (the pinyin ɑ and ɡ of GB2312's own pinyin
// row, Ǝ, Ɛ), the tone marks ˇ ˉ ˊ ˋ ˙, Cyrillic of Tatar, Bashkir and
// Tajik (Җ, Ҙ, Ҡ, Ҫ, ҳ, ҷ, ӣ, ӯ), Urdu's ٹ and ڈ. Alone on a line of a
// UTF-8 file each reads as written, or is asked about with the written
// reading offered; never read as a Chinese character beyond GB2312 (ˇ as
// 藝) without a question. Where its bytes are one character of GB2312 (ɡ
// is 伞, ȹ is 裙), that word alone is far likelier, and may read so.
LARKSPAN_PROPERTY(ProgramText, LoneLettersOfEveryTwoByteAlphabetAreNeverSilentlyMisread, 10000, ()) {
  static const std::vector<std::pair<char32_t, char32_t>> blocks = {
      {0x180, 0x24F}, {0x250, 0x2AF}, {0x2C6, 0x2DD}, {0x460, 0x481}, {0x48A, 0x52F}, {0x671, 0x6D3}};
  const auto block = *rc::gen::elementOf(blocks);
  const char32_t c = *rc::gen::inRange<char32_t>(block.first, block.second + 1);
  const std::string text = character_text(c) + (*rc::gen::arbitrary<bool>() ? "\r\n" : "");
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::utf8));
  RC_LOG() << shown(text, rt::TextFileEncoding::utf8) << " read as " << rt::gb_to_utf8(d.text)
           << (d.doubtful ? " (asked)" : " (not asked)") << "\n";
  const std::string bytes = rt::gb_to_utf8(character_text(c));
  RC_ASSERT(d.text == text || (d.doubtful && d.other_text == text) || gb2312_chinese_bytes(bytes));
}

// Words of Yi (ꆈꌠ, a language of China), of zhuyin (ㄅㄆ, ㄋㄧˇ) and of
// Georgian (საქართველო): each of their characters is three bytes, two of
// which GB18030 also reads. Alone, ending a line and below a brand, in a
// UTF-8 file, they read as written or are asked about, written first.
TEST(ProgramText, WordsOfThreeByteScriptsAreNeverSilentlyMisread) {
  using E = rt::TextFileEncoding;
  for (const std::string word :
       {"ꆈꌠ", "ꇩꉙ", "ꆇꉙ", "ㄅㄆ", "ㄓㄨ", "ㄋㄧˇ", "ㄏㄠˇ", "ქართ", "საქართველო", "ლარი"}) {
    for (const std::string& text : {word, word + "\r\n", "iPhone\r\n" + word + "\r\n"}) {
      const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, E::utf8));
      EXPECT_TRUE(d.text == text || (d.doubtful && d.other_text == text))
          << shown(text, E::utf8) << " read as " << rt::gb_to_utf8(d.text) << " without a question";
    }
  }
}

// A UTF-8 list cut inside its last character, whatever that character (a
// sign, a letter, Chinese, an emoji) and whatever stands before it on its
// line (nothing, a size, a brand, a year): the cut reads as "?" and names
// no line, or is asked about with that reading offered; never "XL濂" for
// "XL好" cut short.
LARKSPAN_PROPERTY(ProgramText, AListCutInsideAnyLastCharacterIsNeverGarbled, 10000, ()) {
  const std::string first = *rc::gen::element<std::string>("", "女装\r\n", "iPhone\r\n", "连衣裙\r\nT恤\r\n");
  const std::string head = *rc::gen::element<std::string>("", "Ab", "XL", "M", "2026", "iPhone ");
  const char32_t c = *rc::gen::oneOf(seller_typed_character(), rc::gen::inRange<char32_t>(0x4E00, 0x9FA6),
                                     rc::gen::inRange<char32_t>(0x1F300, 0x1F650));
  const std::string text = first + head + character_text(c);
  const std::string bytes = seller_file(text, rt::TextFileEncoding::utf8);
  const std::size_t cut = *rc::gen::inRange<std::size_t>(1, rt::gb_to_utf8(character_text(c)).size());
  const std::string want = first + head + "?";
  const rt::DecodedTextFile d = rt::decode_text_file(bytes.substr(0, bytes.size() - cut));
  RC_LOG() << rt::gb_to_utf8(want) << " read as " << rt::gb_to_utf8(d.text) << (d.doubtful ? " (asked)" : "")
           << "\n";
  RC_ASSERT(d.text == want || (d.doubtful && d.other_text == want));
  RC_ASSERT(d.unreadable_line == 0u);
}

// Two lists joined: the second one's mark is no character of its first line,
// whether the two were saved as UTF-8 or as "Unicode".
TEST(ProgramText, AMarkInsideAFileIsLeftOut) {
  using E = rt::TextFileEncoding;
  const struct {
    E first, second;
  } cases[] = {
      {E::utf8_bom, E::utf8_bom}, {E::utf8, E::utf8_bom}, {E::utf16le, E::utf16le}, {E::utf16be, E::utf16be}};
  for (const auto& c : cases) {
    const rt::DecodedTextFile d =
        rt::decode_text_file(seller_file("耳机\r\n", c.first) + seller_file("手机\r\nUSB\r\n", c.second));
    EXPECT_EQ(d.text, "耳机\r\n手机\r\nUSB\r\n") << shown(d.text, c.second);
    EXPECT_FALSE(d.doubtful);
    EXPECT_EQ(d.unreadable_line, 0u);
  }
}

TEST(Crypto, Md5AndSha256) {
  EXPECT_EQ(rt::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(rt::md5_hex("abc", true), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(rt::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every character a seller types alone on its line, whatever ends the line
// or stands beside it as a separator (a tab or comma of a column copied
// from a sheet, a space): it reads as written, or, by the rule's own
// exception, is asked with the written reading offered (Я against 携).
LARKSPAN_PROPERTY(ProgramText, ALoneCharacterBesideASeparatorReadsAsWritten, 10000, ()) {
  const char32_t c = *seller_typed_character();
  const std::string x = character_text(c);
  const std::string separator = *rc::gen::element<std::string>("\n", "\r", "\n\n", " ", "\t", ",", ";");
  const std::string text = *rc::gen::arbitrary<bool>() ? x + separator : separator + x;
  const rt::DecodedTextFile d = rt::decode_text_file(seller_file(text, rt::TextFileEncoding::utf8));
  const bool chinese_first = c >= 0x400 && c < 0x800 && gb2312_chinese_bytes(rt::gb_to_utf8(x));
  RC_LOG() << shown(text, rt::TextFileEncoding::utf8) << " read as " << rt::gb_to_utf8(d.text)
           << (d.doubtful ? " (asked)" : " (not asked)") << "\n";
  RC_ASSERT(d.text == text || (chinese_first && d.doubtful && d.other_text == text));
}

// A UTF-8 list of one to eight everyday words, whatever its line ends, one
// of whose lines lost a byte, gained one or had one changed to any byte
// beyond ASCII: the line is named, or the seller is asked; never read as
// GB18030 garble unasked, one word alone included (只使用 a byte short is
// 彧浣跨敤). Left to the weighing are bytes GB18030 reads as everyday
// characters throughout, which nothing tells apart, and damage at the very
// end of a list without a last line end, a copy cut short read with "?".
LARKSPAN_PROPERTY(ProgramText, ADamagedLineOfAnyListIsNamedOrAsked, 10000, ()) {
  const std::size_t count = *rc::gen::inRange<std::size_t>(1, 9);
  const std::string end = *rc::gen::element<std::string>("\n", "\r\n", "\r");
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < count; ++k) lines.push_back(rt::gb_to_utf8(dictionary_word()));
  const std::size_t j = *rc::gen::inRange<std::size_t>(0, count);
  std::string& damaged = lines[j];
  damage_one_byte(damaged, rc::gen::inRange(0x80, 0x100));
  const bool last_end = *rc::gen::arbitrary<bool>();
  std::string list;
  for (std::size_t k = 0; k < count; ++k) list += lines[k] + (k + 1 < count || last_end ? end : "");
  const bool whole = rt::utf16_to_utf8(rt::utf8_to_utf16(damaged)) == damaged;
  bool everyday = true;
  for (std::size_t k = 0; k < damaged.size() && everyday;) {
    const bool ascii = static_cast<unsigned char>(damaged[k]) < 0x80;
    // GB2312's characters and its rows of signs (｜, ｆ), as the weighing counts them.
    const auto lead = static_cast<unsigned char>(damaged[k]);
    const bool sign_row = lead >= 0xA1 && lead <= 0xA9 && k + 1 < damaged.size() &&
                          static_cast<unsigned char>(damaged[k + 1]) >= 0xA1 &&
                          static_cast<unsigned char>(damaged[k + 1]) <= 0xFE;
    everyday = ascii || sign_row || gb2312_chinese_bytes(std::string_view(damaged).substr(k, 2));
    k += ascii ? 1 : 2;
  }
  const bool cut = !last_end && j + 1 == count &&
                   rt::cut_character_at_end(damaged, rt::TextFileEncoding::utf8) != std::string::npos;
  const rt::DecodedTextFile d = rt::decode_text_file(list);
  RC_LOG() << rt::gb_to_utf8(d.text) << (d.doubtful ? " (asked)" : "") << " named " << d.unreadable_line
           << "\n";
  RC_ASSERT(d.unreadable_line == (whole ? 0 : j + 1) || d.doubtful || everyday ||
            (cut && d.text.ends_with("?")));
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
