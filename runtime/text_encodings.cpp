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

 private:
  GbTables() : pairs_(126 * 256, u'\0'), levels_(0x9FFF - 0x4E00 + 1, 0) {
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
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code points of `bytes` read as GB18030; kInvalid for a byte that
// starts no character.
std::vector<char32_t> gb18030_code_points(std::string_view bytes) {
  const GbTables& tables = GbTables::get();
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = gb_char_length(bytes, i);
    const auto b0 = static_cast<unsigned char>(bytes[i]);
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
  return out;
}

bool valid_gb18030(std::string_view bytes) {
  const std::vector<char32_t> cs = gb18030_code_points(bytes);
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
bool chinese(char32_t c) { return han(c) || cjk_punctuation(c) || (c >= 0x3040 && c <= 0x30FF); }
bool emoji(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF); }

// How unlikely the character at `i` is in a seller's text, roughly in bits
// of surprise. ASCII is free: both readings share nearly all of it. Every
// other character costs something, so a reading that makes more characters
// of the same bytes pays for each: everyday Chinese characters and
// punctuation least, rarer Han characters more. Signs and accented letters
// cost little where a seller puts them (¥ before a price, ° and Ω after a
// number, é inside a Latin word) and much where nobody does (a Latin-1
// letter alone between Chinese characters is how GB18030 bytes look when
// read as UTF-8); controls and letters of unrelated scripts cost most.
int cost(const std::vector<char32_t>& cs, std::size_t i) {
  const char32_t c = cs[i];
  const char32_t prev = i > 0 ? cs[i - 1] : U'\n';
  const char32_t before_prev = i > 1 ? cs[i - 2] : U'\n';
  const char32_t next = i + 1 < cs.size() ? cs[i + 1] : U'\n';
  const char32_t after_next = i + 2 < cs.size() ? cs[i + 2] : U'\n';
  if (c == kInvalid) return 25;
  if (c < 0x80) return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F ? 20 : 0;
  if (c < 0xA0) return 20;
  if (han(c)) {
    switch (GbTables::get().han_level(c)) {
      case 1:
        return chinese(prev) || chinese(next) ? 6 : 7;
      case 2:
        return 10;
      default:  // beyond GB2312, then beyond GBK, then beyond the BMP
        return c >= 0x4E00 && c <= 0x9FFF ? 16 : c < 0x10000 ? 17 : 18;
    }
  }
  if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return 8;  // full-width letters
  if (cjk_punctuation(c)) return 6;
  if (c >= 0x3040 && c <= 0x30FF) return 9;   // kana
  if (c >= 0xAC00 && c <= 0xD7A3) return 14;  // Hangul syllables
  if (accented(c)) {
    // Beyond Latin-1 (ā, č, Ĭ) only inside a word, and even there rarer.
    if (c >= 0x100) return lower_letter(prev) ? 9 : 16;
    if (lower_letter(prev)) return 6;  // inside a word: Café, Chloé
    if (upper_letter(prev)) {
      if (upper_letter(c)) return 6;  // CAFÉ
      if (upper_letter(before_prev)) return 16;
      return lower_letter(next) ? 6 : 8;  // a capitalised word goes on: Müller
    }
    return letter(next) ? 8 : 16;  // the start of a word, else a stray letter
  }
  if (c >= 0x300 && c <= 0x36F) return letter(prev) ? 10 : 16;  // combining accents
  if (c >= 0x391 && c <= 0x3C9) {                               // Greek: 10Ω, β-胡萝卜素, μm
    if (ascii_digit(prev) || (prev == ' ' && ascii_digit(before_prev))) return 6;
    return next == '-' || letter(next) || ascii_digit(next) || chinese(next) || chinese(prev) ? 8 : 11;
  }
  if (c <= 0xBF || c == 0xD7 || c == 0xF7 || c == 0x20AC || c == 0x2122) {
    switch (c) {
      case 0xA5:  // ¥ £ ¢ € before a price
      case 0xA3:
      case 0xA2:
      case 0x20AC:
        if (ascii_digit(next)) return 6;
        return next == ' ' && ascii_digit(after_next) ? 8 : 10;
      case 0xB0:  // ° and µ after a number, ² and ³ after a unit
      case 0xB5:
        return ascii_digit(prev) ? 6 : 10;
      case 0xB2:
      case 0xB3:
        return ascii_digit(prev) || ascii_lower(prev) ? 6 : 10;
      case 0xA9:  // © ® ™ beside a name
      case 0xAE:
      case 0x2122:
        return letter(prev) || letter(next) || chinese(prev) || chinese(next) || prev == ' ' || next == ' '
                   ? 8
                   : 10;
      case 0xB7:  // · between names
        return (letter(prev) || chinese(prev)) && (letter(next) || chinese(next)) ? 6 : 10;
      case 0xD7:  // 10×20
        return ascii_digit(prev) && ascii_digit(next) ? 6 : 10;
      default:
        return 10;
    }
  }
  if (emoji(c)) return 8;
  if (c == 0xFE0F || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF))
    return emoji(prev) || prev == 0x200D ? 0 : 14;
  if (c >= 0x2100 && c <= 0x27BF) return 8;   // arrows, circled numbers, shapes, stars
  if (c >= 0x2C0 && c <= 0x2DF) return 11;    // tone marks
  if (c >= 0x400 && c <= 0x4FF) return 13;    // Cyrillic
  if (c >= 0xE000 && c <= 0xF8FF) return 20;  // private use
  if (c >= 0xFFF0 && c <= 0xFFFF) return 20;
  if (c >= 0x10000 && !emoji(c)) return 20;  // nothing a seller types
  if (c >= 0x500 && c <= 0x1DFF) return 18;  // Armenian, Hebrew, Arabic and other scripts
  return 13;
}

long long weigh(const std::vector<char32_t>& cs) {
  long long sum = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) sum += cost(cs, i);
  return sum;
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
  std::vector<char32_t> utf8;
  bool non_ascii = false;
  const bool valid = walk_utf8(bytes, [&](char32_t c) {
    non_ascii |= c >= 0x80;
    utf8.push_back(c);
  });
  if (!valid || !non_ascii) return decode_text_file_as(bytes, E::gb18030);
  const long long as_utf8 = weigh(utf8);
  const long long as_gb18030 = weigh(gb18030_code_points(bytes));
  DecodedTextFile out = decode_text_file_as(bytes, as_utf8 < as_gb18030 ? E::utf8 : E::gb18030);
  out.other = out.encoding == E::utf8 ? E::gb18030 : E::utf8;
  out.doubtful = (as_utf8 > as_gb18030 ? as_utf8 - as_gb18030 : as_gb18030 - as_utf8) < kDoubt;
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
