// Text files a seller supplies: which encoding they were written in.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace rt {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Calls `each` with every code point; false at the first invalid sequence.
template <typename Each>
bool walk_utf8(std::string_view s, Each&& each) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      each(char32_t{b});
      ++i;
      continue;
    }
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    each(cp);
    i += n;
  }
  return true;
}

// Every two-byte GB18030 character as its code point, and the GB2312 level
// of each Han character: level 1 holds the 3,755 characters in everyday use,
// level 2 the 3,008 rarer ones; other Han characters are rarer still. Both
// tables come from the system's own converter, once.
class GbTables {
 public:
  static const GbTables& get() {
    static const GbTables tables;
    return tables;
  }

  char16_t two_byte(unsigned char lead, unsigned char trail) const {
    return pairs_[(lead - 0x81) * 256 + trail];
  }
  int han_level(char32_t c) const {
    return c >= 0x4E00 && c <= 0x9FFF ? static_cast<int>(levels_[c - 0x4E00]) : 0;
  }
  // One of the 2,350 Hangul syllables of everyday Korean (KS X 1001); the
  // other 8,822 are hardly ever written.
  bool common_hangul(char32_t c) const { return c >= 0xAC00 && c <= 0xD7A3 && hangul_[c - 0xAC00]; }

 private:
  GbTables() : pairs_(126 * 256, u'\0'), levels_(0x9FFF - 0x4E00 + 1, 0), hangul_(0xD7A3 - 0xAC00 + 1, 0) {
    std::u16string syllables;
    for (char16_t c = 0xAC00; c <= 0xD7A3; ++c) syllables += c;
    // Each syllable becomes two bytes in EUC-KR, or "?" where it has none.
    const std::string in_euc_kr = convert_encoding(
        std::string_view(reinterpret_cast<const char*>(syllables.data()), syllables.size() * 2), "UTF-16LE",
        "EUC-KR");
    for (std::size_t at = 0, k = 0; at < in_euc_kr.size() && k < hangul_.size(); ++k) {
      const bool two = static_cast<unsigned char>(in_euc_kr[at]) >= 0x80;
      hangul_[k] = two;
      at += two ? 2 : 1;
    }
    std::string all;
    std::vector<std::size_t> slots;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        all += static_cast<char>(lead);
        all += static_cast<char>(trail);
        slots.push_back((lead - 0x81) * 256 + trail);
      }
    std::u16string units = gb_to_utf16(all);
    // Every pair is one character of the BMP; anything else means the
    // converter skipped or split one, and the pairs are converted alone.
    if (units.size() != slots.size()) {
      units.clear();
      for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::u16string one = gb_to_utf16(std::string_view(all).substr(2 * i, 2));
        units += one.size() == 1 ? one[0] : u'\uFFFD';
      }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      pairs_[slots[i]] = units[i];
      const auto lead = static_cast<unsigned char>(all[2 * i]);
      const auto trail = static_cast<unsigned char>(all[2 * i + 1]);
      const char16_t c = units[i];
      if (trail < 0xA1 || c < 0x4E00 || c > 0x9FFF) continue;
      if (lead >= 0xB0 && lead <= 0xD7) levels_[c - 0x4E00] = 1;
      if (lead >= 0xD8 && lead <= 0xF7) levels_[c - 0x4E00] = 2;
    }
  }

  std::vector<char16_t> pairs_;
  std::vector<unsigned char> levels_;
  std::vector<unsigned char> hangul_;
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code points of `bytes` read as GB18030; kInvalid for a byte that
// starts no character.
// Into `out` (its earlier contents replaced, its memory kept).
void gb18030_code_points(std::string_view bytes, std::vector<char32_t>& out) {
  const GbTables& tables = GbTables::get();
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    const std::size_t n = gb_char_length(bytes, i);
    if (n == 1) {
      out.push_back(b0 < 0x80 ? char32_t{b0} : kInvalid);
    } else if (n == 2) {
      out.push_back(tables.two_byte(b0, static_cast<unsigned char>(bytes[i + 1])));
    } else {
      const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
      const auto b3 = static_cast<unsigned char>(bytes[i + 3]);
      const long index = (((b0 - 0x81) * 10L + (b1 - 0x30)) * 126L + (b2 - 0x81)) * 10L + (b3 - 0x30);
      constexpr long kFirstSupplementary = 189000;  // 90 30 81 30 is U+10000
      if (index >= kFirstSupplementary) {
        const long c = 0x10000 + index - kFirstSupplementary;
        out.push_back(c <= 0x10FFFF ? static_cast<char32_t>(c) : kInvalid);
      } else {
        // Four-byte characters of the BMP lie in ranges only the converter knows.
        const std::u16string one = gb_to_utf16(bytes.substr(i, 4));
        out.push_back(one.size() == 1 && one[0] != u'?' ? char32_t{one[0]} : kInvalid);
      }
    }
    i += n;
  }
}

bool valid_gb18030(std::string_view bytes) {
  std::vector<char32_t> cs;
  gb18030_code_points(bytes, cs);
  return std::find(cs.begin(), cs.end(), kInvalid) == cs.end();
}

bool ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool accented(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF);
}
bool accented_upper(char32_t c) {
  if (c >= 0xC0 && c <= 0xDE) return true;
  if (c >= 0x100 && c <= 0x137) return c % 2 == 0;
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0;
  return c == 0x178 || c == 0x179 || c == 0x17B || c == 0x17D;
}
bool lower_letter(char32_t c) { return ascii_lower(c) || (accented(c) && !accented_upper(c)); }
bool upper_letter(char32_t c) { return ascii_upper(c) || accented_upper(c); }
bool letter(char32_t c) { return ascii_lower(c) || ascii_upper(c) || accented(c); }
bool cjk_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF65) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x2033);
}
bool han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}
bool kana(char32_t c) { return c >= 0x3041 && c <= 0x30FF && c != 0x30FB; }
bool hangul(char32_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E); }
bool chinese(char32_t c) { return han(c) || cjk_punctuation(c) || kana(c); }
bool emoji(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF && !(c >= 0x1F3FB && c <= 0x1F3FF)) || (c >= 0x2600 && c <= 0x27BF);
}
bool emoji_joiner(char32_t c) {
  return c == 0xFE0F || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Letters of the alphabets sellers write beside Chinese: a brand, a town, a
// word of the buyer's language. The everyday letters of each; the rest of
// a block (old Cyrillic, Coptic) is nobody's list.
enum class Alphabet { none, cyrillic, greek, kana, hangul };
Alphabet alphabet(char32_t c) {
  if ((c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451 || c == 0x404 || c == 0x406 || c == 0x407 ||
      c == 0x454 || c == 0x456 || c == 0x457 || c == 0x490 || c == 0x491)
    return Alphabet::cyrillic;
  if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x3AC && c <= 0x3CE)) return Alphabet::greek;
  if (kana(c)) return Alphabet::kana;
  if (hangul(c)) return Alphabet::hangul;
  return Alphabet::none;
}
bool small_letter(char32_t c) {
  return (c >= 0x430 && c <= 0x45F) || (c >= 0x3AC && c <= 0x3CE) || lower_letter(c);
}

// A sign that follows a number (36.5°, 10Ω, 5µ, 3², 90%‰) or goes before one
// (¥99, ±5, €20), and what follows it when it stands for a unit (°C, µm).
bool after_number(const std::vector<char32_t>& cs, std::size_t i) {
  return (i > 0 && ascii_digit(cs[i - 1])) || (i > 1 && cs[i - 1] == ' ' && ascii_digit(cs[i - 2]));
}
bool before_number(const std::vector<char32_t>& cs, std::size_t i) {
  return (i + 1 < cs.size() && ascii_digit(cs[i + 1])) ||
         (i + 2 < cs.size() && cs[i + 1] == ' ' && ascii_digit(cs[i + 2]));
}
bool before_unit(const std::vector<char32_t>& cs, std::size_t i) {
  if (i + 1 >= cs.size() || !letter(cs[i + 1])) return false;
  return i + 2 >= cs.size() || !letter(cs[i + 2]) || (cs[i + 1] == 'm' && cs[i + 2] == 'l');
}

// How unlikely the character at `i` is in a seller's text, roughly in bits
// of surprise. ASCII is free: both readings share nearly all of it. Every
// other character costs something, so a reading that makes more characters
// of the same bytes pays for each: everyday Chinese characters and
// punctuation least, rarer Han characters more. A letter of another
// alphabet costs much at the start of a word and little inside one, since
// words are written whole (Москва, αβγ, ソファ, 서울), while the GB18030
// bytes of a Chinese word, read as UTF-8, give letters from here and there.
// Signs cost little where a seller puts them (¥ before a price, ° and Ω
// after a number, µ before a unit, é inside a Latin word) and much where
// nobody does; an emoji's modifiers and joiners cost nothing after it.
int cost(const std::vector<char32_t>& cs, std::size_t i, bool utf8) {
  const char32_t c = cs[i];
  const char32_t prev = i > 0 ? cs[i - 1] : U'\n';
  const char32_t before_prev = i > 1 ? cs[i - 2] : U'\n';
  const char32_t next = i + 1 < cs.size() ? cs[i + 1] : U'\n';
  if (c == kInvalid) return 25;
  if (c < 0x80) return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F ? 20 : 0;
  if (c < 0xA0) return 20;
  // GB18030 text that happens to be valid UTF-8 as Chinese takes three bytes
  // in a row of a narrow range, time after time: a UTF-8 reading made of
  // Chinese characters is rarely a coincidence.
  const int made_by_chance =
      utf8 && ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF01 && c <= 0xFF65))
          ? 3
          : 0;
  if (han(c)) {
    switch (GbTables::get().han_level(c)) {
      case 1:
        return (chinese(prev) || chinese(next) ? 6 : 7) - made_by_chance;
      case 2:
        return 10 - made_by_chance;
      default:  // beyond GB2312 (traditional forms: 藥, 記, 溼), then beyond GBK
        return c >= 0x4E00 && c <= 0x9FFF ? 13 - made_by_chance : 24;
    }
  }
  if (const Alphabet a = alphabet(c); a != Alphabet::none) {
    const bool word_goes_on = alphabet(prev) == a && !(small_letter(prev) && !small_letter(c));
    if (a == Alphabet::kana) return (word_goes_on ? 4 : alphabet(next) == a ? 9 : 12) - made_by_chance;
    // Hangul syllables beyond everyday Korean cost as much as letters of
    // no seller's script.
    const int rare = a == Alphabet::hangul && c >= 0xAC00 && !GbTables::get().common_hangul(c) ? 12 : 0;
    if (word_goes_on) return (a == Alphabet::hangul ? 6 : 4) + rare;
    if (a == Alphabet::greek) {
      // A Greek letter as a sign: 10Ω, μm, β-胡萝卜素, α-硫辛酸.
      if (after_number(cs, i) || before_unit(cs, i)) return 6;
      if (next == '-' || chinese(next) || chinese(prev)) return 8;
    }
    if (alphabet(next) == a) return (a == Alphabet::hangul ? 12 : 11) + rare;  // the start of a word
    return (a == Alphabet::hangul ? 14 : 18) + rare;                           // a letter alone
  }
  if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return 8;  // full-width letters
  if (cjk_punctuation(c)) return 6 - made_by_chance;
  if (accented(c)) {
    // Beyond Latin-1 (ā, č, Ĭ) only inside a word, and even there rarer.
    if (c >= 0x100) return lower_letter(prev) ? 9 : letter(next) && c < 0x180 ? 12 : 24;
    if (lower_letter(prev)) return 6;  // inside a word: Café, Chloé
    if (upper_letter(prev)) {
      if (upper_letter(c)) return 13;  // CAFÉ, but as often XL and a stray capital
      if (upper_letter(before_prev)) return 16;
      return lower_letter(next) ? 6 : 8;  // a capitalised word goes on: Müller
    }
    return letter(next) ? 8 : 18;  // the start of a word, else a stray letter
  }
  if (c >= 0x300 && c <= 0x36F) return 20;  // combining accents: sellers' editors write é whole
  if (c <= 0xBF || c == 0xD7 || c == 0xF7 || c == 0x20AC || c == 0x2122 || c == 0x2126) {
    switch (c) {
      case 0xA5:  // ¥ £ ¢ € before a price
      case 0xA3:
      case 0xA2:
      case 0x20AC:
        if (ascii_digit(next)) return 6;
        return before_number(cs, i) ? 9 : 12;
      case 0xB1:  // ±5%
        return ascii_digit(next) ? 6 : 14;
      case 0xB0:  // 36.5°, 60°C
        return after_number(cs, i) ? 6 : before_unit(cs, i) && (next == 'C' || next == 'F') ? 8 : 12;
      case 0xB5:  // 5µm, µg
      case 0x2126:
        return after_number(cs, i) || before_unit(cs, i) ? 6 : 12;
      case 0xB2:  // ² and ³ after a unit
      case 0xB3:
        return ascii_digit(prev) || ascii_lower(prev) ? 6 : 12;
      case 0xA9:  // © ® ™ beside a name
      case 0xAE:
      case 0x2122:
        return letter(prev) || letter(next) || chinese(prev) || chinese(next) || prev == ' ' || next == ' '
                   ? 8
                   : 12;
      case 0xB7:  // · between names
        return (letter(prev) || chinese(prev)) && (letter(next) || chinese(next)) ? 6 : 12;
      case 0xD7:  // 10×20
        return ascii_digit(prev) && ascii_digit(next) ? 6 : 14;
      default:
        return 14;
    }
  }
  if (emoji(c)) return prev == 0x200D ? 2 : 8;  // after a joiner: one picture with the one before
  if (emoji_joiner(c)) return emoji(prev) || emoji_joiner(prev) ? 0 : 16;
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return prev >= 0x1F1E6 && prev <= 0x1F1FF ? 0 : 8;  // 🇨🇳
  if (c >= 0x2500 && c <= 0x257F) return 16;                                            // box drawing
  if (c >= 0x2100 && c <= 0x27BF) return 8;   // arrows, circled numbers, shapes, stars
  if (c >= 0xE000 && c <= 0xF8FF) return 26;  // private use
  if (c >= 0x10000) return 26;                // nothing a seller types
  if (c >= 0x800) return 26;                  // other scripts and signs of three UTF-8 bytes
  return 20;  // other scripts and signs (IPA, tone marks, old Cyrillic, Armenian, Hebrew, Arabic)
}

long long weigh(const std::vector<char32_t>& cs, bool utf8) {
  long long sum = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const char32_t c = cs[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') continue;  // the bulk of a list costs nothing
    sum += cost(cs, i, utf8);
  }
  return sum;
}

// A word or two of Chinese characters and nothing else but ASCII: the
// GB18030 bytes of 濯板江 are the UTF-8 bytes of 媰彭, and which a seller
// meant no weighing of characters can tell.
bool few_chinese_characters(const std::vector<char32_t>& cs) {
  std::size_t chinese_characters = 0;
  for (const char32_t c : cs) {
    if (c < 0x80) continue;
    if (!(han(c) || cjk_punctuation(c)) || ++chinese_characters > 4) return false;
  }
  return chinese_characters > 0;
}

// Readings closer than this are both shown to the seller: one sign or
// letter against one Chinese character, where only the seller knows.
constexpr long long kDoubt = 3;

std::string utf16_to_program_text(std::string_view body, bool little_endian) {
  return convert_encoding(body, little_endian ? "UTF-16LE" : "UTF-16BE", "GB18030");
}

}  // namespace

std::string_view text_file_encoding_name(TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::gb18030:
      return "GB18030";
    case TextFileEncoding::utf8:
      return "UTF-8";
    case TextFileEncoding::utf8_bom:
      return "UTF-8 BOM";
    case TextFileEncoding::utf16le:
      return "UTF-16LE";
    case TextFileEncoding::utf16be:
      return "UTF-16BE";
  }
  return "GB18030";
}

DecodedTextFile decode_text_file_as(std::string_view bytes, TextFileEncoding encoding) {
  DecodedTextFile out;
  out.encoding = encoding;
  const auto body = [&](std::string_view bom) {
    return bytes.substr(0, bom.size()) == bom ? bytes.substr(bom.size()) : bytes;
  };
  switch (encoding) {
    case TextFileEncoding::gb18030:
      out.text.assign(bytes);
      break;
    case TextFileEncoding::utf8:
    case TextFileEncoding::utf8_bom:
      out.text = utf8_to_gb(body(kUtf8Bom));
      break;
    case TextFileEncoding::utf16le:
      out.text = utf16_to_program_text(body(kUtf16LeBom), true);
      break;
    case TextFileEncoding::utf16be:
      out.text = utf16_to_program_text(body(kUtf16BeBom), false);
      break;
  }
  out.exact = encode_text_file(out.text, out.encoding) == bytes;
  return out;
}

// Short texts are where the two readings meet: 女装 in GB18030 (C5 AE D7 B0)
// is also valid UTF-8 ("Ů" and a Hebrew letter), and ¥99包邮 in UTF-8 is
// also GB18030 (楼99鍖呴偖). Which characters a reading is made of tells them
// apart: a seller writes everyday Chinese, ASCII and a few signs, rarely
// rare characters or stray letters. A tie is one sign against one Chinese
// character, and goes to the Chinese character.
DecodedTextFile decode_text_file(std::string_view bytes) {
  using E = TextFileEncoding;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    // EF BB BF also begins GB18030 text (锘 and a character of row BF): such
    // a file is no UTF-8 after the mark but is GB18030 throughout.
    const bool utf8_after = walk_utf8(bytes.substr(kUtf8Bom.size()), [](char32_t) {});
    if (utf8_after || !valid_gb18030(bytes)) return decode_text_file_as(bytes, E::utf8_bom);
    return decode_text_file_as(bytes, E::gb18030);
  }
  if (bytes.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) return decode_text_file_as(bytes, E::utf16le);
  if (bytes.substr(0, kUtf16BeBom.size()) == kUtf16BeBom) return decode_text_file_as(bytes, E::utf16be);
  // A list is read often (each import, each start): the code points of both
  // readings go into memory kept per thread instead of fresh pages each time.
  thread_local std::vector<char32_t> utf8, gb18030;
  utf8.clear();
  utf8.reserve(bytes.size());
  bool non_ascii = false;
  const bool valid = walk_utf8(bytes, [&](char32_t c) {
    non_ascii |= c >= 0x80;
    utf8.push_back(c);
  });
  if (!valid || !non_ascii) return decode_text_file_as(bytes, E::gb18030);
  gb18030_code_points(bytes, gb18030);
  const long long as_utf8 = weigh(utf8, true);
  const long long as_gb18030 = weigh(gb18030, false);
  DecodedTextFile out;
  if (as_utf8 < as_gb18030) {
    // Valid UTF-8 comes back whole from GB18030, which holds every character:
    // only one the converter lacked, written as "?", would not.
    out.text = utf8_to_gb(bytes);
    out.encoding = E::utf8;
    out.exact =
        std::count(out.text.begin(), out.text.end(), '?') == std::count(bytes.begin(), bytes.end(), '?');
  } else {
    out = decode_text_file_as(bytes, E::gb18030);
  }
  out.other = out.encoding == E::utf8 ? E::gb18030 : E::utf8;
  out.doubtful = (as_utf8 > as_gb18030 ? as_utf8 - as_gb18030 : as_gb18030 - as_utf8) < kDoubt ||
                 (few_chinese_characters(utf8) && few_chinese_characters(gb18030));
  // Memory kept for the next file, but not a large one's.
  constexpr std::size_t kKept = std::size_t{1} << 22;
  if (utf8.capacity() > kKept) std::vector<char32_t>().swap(utf8);
  if (gb18030.capacity() > kKept) std::vector<char32_t>().swap(gb18030);
  return out;
}

std::string encode_text_file(std::string_view text, TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::gb18030:
      return std::string(text);
    case TextFileEncoding::utf8:
      return gb_to_utf8(text);
    case TextFileEncoding::utf8_bom:
      return std::string(kUtf8Bom) + gb_to_utf8(text);
    case TextFileEncoding::utf16le:
      return std::string(kUtf16LeBom) + convert_encoding(text, "GB18030", "UTF-16LE");
    case TextFileEncoding::utf16be:
      return std::string(kUtf16BeBom) + convert_encoding(text, "GB18030", "UTF-16BE");
  }
  return std::string(text);
}

}  // namespace rt
