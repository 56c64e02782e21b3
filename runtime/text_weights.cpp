// How unlikely each character is in a seller's text: the weights the
// encoding guess (runtime/text_encodings.cpp) sets the two readings of a
// line against each other with.
#include <cstdint>
#include <vector>

#include "runtime/text_decoders.h"
#include "runtime/text_weights.h"

namespace rt::text_weights {

using namespace decoders;

bool ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool accented(char32_t c) {
  // Azerbaijani's ə beside the Latin letters with accents.
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || c == 0x259 || (c >= 0x1E00 && c <= 0x1EFF);
}
namespace {
bool accented_upper(char32_t c) {
  if ((c >= 0xC0 && c <= 0xDE) || c == 0x18F || c == 0x218 || c == 0x21A) return true;  // Ə, Ș, Ț
  if (c >= 0x100 && c <= 0x137) return c % 2 == 0;
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0;
  if (c >= 0x1E00 && c <= 0x1EFF) return c % 2 == 0;  // Vietnamese: Đ Ạ Ế, then ạ ế
  return c == 0x178 || c == 0x179 || c == 0x17B || c == 0x17D;
}
bool lower_letter(char32_t c) { return ascii_lower(c) || (accented(c) && !accented_upper(c)); }
bool upper_letter(char32_t c) { return ascii_upper(c) || accented_upper(c); }
}  // namespace
bool letter(char32_t c) { return ascii_lower(c) || ascii_upper(c) || accented(c); }
bool cjk_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF65) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x2033);
}
bool han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}
namespace {
bool kana(char32_t c) { return c >= 0x3041 && c <= 0x30FF && c != 0x30FB; }
bool hangul(char32_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E); }
}  // namespace
bool chinese(char32_t c) { return han(c) || cjk_punctuation(c) || kana(c); }
namespace {
bool emoji(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF && !(c >= 0x1F3FB && c <= 0x1F3FF)) || (c >= 0x2600 && c <= 0x27BF);
}
bool emoji_joiner(char32_t c) {
  return c == 0xFE0F || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Letters of the alphabets sellers write beside Chinese: a brand, a town, a
// word of the buyer's language. The everyday letters of each; the rest of
// a block (old Cyrillic, Coptic) is nobody's list.
enum class Alphabet {
  none,
  cyrillic,
  greek,
  kana,
  half_width_kana,
  hangul,
  arabic,
  hebrew,
  thai,
  lao,
  khmer,
  devanagari,
  tibetan,
  mongolian
};
Alphabet alphabet(char32_t c) {
  // Beside Russian's letters, those of the languages written in Cyrillic
  // that sellers sell to (Mongolian Ө Ү, Kazakh Ә Қ).
  if ((c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451 || c == 0x404 || c == 0x406 || c == 0x407 ||
      c == 0x454 || c == 0x456 || c == 0x457 || c == 0x490 || c == 0x491 || c == 0x4AE || c == 0x4AF ||
      c == 0x4E8 || c == 0x4E9 || c == 0x4D8 || c == 0x4D9 || c == 0x49A || c == 0x49B || c == 0x4A2 ||
      c == 0x4A3 || c == 0x492 || c == 0x493 || c == 0x4B0 || c == 0x4B1 || c == 0x4BA || c == 0x4BB)
    return Alphabet::cyrillic;
  // Arabic with the letters Uyghur and Persian add (ئۈ ۇ ی پ چ گ), and
  // the vowel signs written on them. The block's other letters (ٮ ڤ ګ ں)
  // are those of old texts and languages nobody sells to: the bytes of
  // reduplicated GB18030 words (佼佼, 冥冥) read as UTF-8 give them.
  if ((c >= 0x621 && c <= 0x63A) || (c >= 0x640 && c <= 0x652) || c == 0x67E || c == 0x686 || c == 0x698 ||
      c == 0x6A9 || c == 0x6AD || c == 0x6AF || c == 0x6BE || (c >= 0x6C6 && c <= 0x6C8) || c == 0x6CB ||
      c == 0x6CC || c == 0x6D0 || c == 0x6D5)
    return Alphabet::arabic;
  if (c >= 0x5D0 && c <= 0x5EA) return Alphabet::hebrew;
  if (c >= 0xE01 && c <= 0xE4E) return Alphabet::thai;
  // Scripts whose vowels are signs on the letters: a word is letters and
  // signs of the one block.
  if (c >= 0xE81 && c <= 0xEDF) return Alphabet::lao;
  if (c >= 0x1780 && c <= 0x17D3) return Alphabet::khmer;
  if (c >= 0x900 && c <= 0x963) return Alphabet::devanagari;
  if (c >= 0xF00 && c <= 0xFBC) return Alphabet::tibetan;
  if (c >= 0x1820 && c <= 0x18AA) return Alphabet::mongolian;
  if (c >= 0xFF66 && c <= 0xFF9F) return Alphabet::half_width_kana;
  if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x3AC && c <= 0x3CE)) return Alphabet::greek;
  if (kana(c)) return Alphabet::kana;
  if (hangul(c)) return Alphabet::hangul;
  return Alphabet::none;
}
bool small_letter(char32_t c) {
  return (c >= 0x430 && c <= 0x45F) || c == 0x4AF || c == 0x4E9 || c == 0x4D9 || c == 0x49B || c == 0x4A3 ||
         c == 0x493 || c == 0x4B1 || c == 0x4BB || (c >= 0x3AC && c <= 0x3CE) || lower_letter(c);
}
}  // namespace

// A character of what sellers write: Chinese as they write it, the letters
// of the European alphabets (Ø, İ, ł, ș, pinyin's ǎ, Vietnamese ế), Greek
// and Cyrillic, typographic quotes and dashes («», “”, —, …), signs beside
// numbers (°, ±, ‰, №, ½, €), arrows, shapes and emoji. A reading made of
// these alone is a seller's text, however unlikely its characters are.
bool seller_character(char32_t c) {
  if (c < 0x80) return c >= 0x20 || c == '\t';
  if ((c >= 0xA0 && c <= 0x17F) || c == 0x18F) return true;
  if ((c >= 0x1CD && c <= 0x1DC) || (c >= 0x218 && c <= 0x21B) || c == 0x192 || c == 0x1A0 || c == 0x1A1 ||
      c == 0x1AF || c == 0x1B0 || (c >= 0x1E00 && c <= 0x1EFF))
    return true;
  if ((c >= 0x386 && c <= 0x3CE) || (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491 || c == 0x259)
    return true;
  if (alphabet(c) != Alphabet::none) return true;  // Arabic, Hebrew, Thai, Mongolian
  if ((c >= 0x2010 && c <= 0x203A) || (c >= 0x20A0 && c <= 0x20BF) || (c >= 0x2100 && c <= 0x22FF) ||
      (c >= 0x2460 && c <= 0x24FF) || (c >= 0x25A0 && c <= 0x27BF))
    return true;
  if (han(c)) return GbTables::get().han_level(c) > 0;
  if (hangul(c)) return c < 0xAC00 || GbTables::get().common_hangul(c);
  return cjk_punctuation(c) || kana(c) || emoji(c) || emoji_joiner(c) || (c >= 0xFF01 && c <= 0xFF5E) ||
         (c >= 0x1F1E6 && c <= 0x1F1FF);
}

namespace {
// The script of a letter or a mark on one: below U+0800 its block, every
// letter of it, old or rare, with its marks (Ϊ, ԡ, ֱ); beyond, the
// alphabets sellers write. 0: none of these (Latin, Chinese, signs).
int script_of(char32_t c) {
  constexpr char32_t kBlocks[] = {0x370, 0x400, 0x530, 0x590, 0x600, 0x700, 0x750, 0x780, 0x7C0, 0x800};
  constexpr int kArabic = 5, kArabicSupplement = 7;
  if (c >= kBlocks[0] && c < 0x800) {
    int block = 1;
    while (c >= kBlocks[block]) ++block;
    return block == kArabicSupplement ? kArabic : block;
  }
  const Alphabet a = alphabet(c);
  return a == Alphabet::none ? 0 : 100 + static_cast<int>(a);
}
}  // namespace

// Letters of two scripts side by side (Сס, תд, λж): no language writes a
// word so, while the GB18030 bytes of everyday Chinese words read as UTF-8
// give such letters, each from the block of its lead byte.
// So too a small Cyrillic or Greek letter right before a capital one (һЩ,
// the bytes of 一些): those alphabets write no word so, as Latin brands do.
bool scattered_letters(const std::vector<char32_t>& cs) {
  for (std::size_t i = 1; i < cs.size(); ++i) {
    const int a = script_of(cs[i - 1]), b = script_of(cs[i]);
    if (a != 0 && b != 0 && a != b) return true;
    const Alphabet cased = alphabet(cs[i]);
    if ((cased == Alphabet::cyrillic || cased == Alphabet::greek) && alphabet(cs[i - 1]) == cased &&
        small_letter(cs[i - 1]) && !small_letter(cs[i]))
      return true;
  }
  return false;
}

namespace {
// A sign that follows a number (36.5°, 10Ω, 5µ, 3², 90%‰) or goes before one
// (¥99, ±5, €20), and what follows it when it stands for a unit (°C, µm).
bool after_number(const std::vector<char32_t>& cs, std::size_t i) {
  return (i > 0 && ascii_digit(cs[i - 1])) || (i > 1 && cs[i - 1] == ' ' && ascii_digit(cs[i - 2]));
}
// After a number and a metric prefix too: 10kΩ, 4.7MΩ, 5mΩ.
bool after_quantity(const std::vector<char32_t>& cs, std::size_t i) {
  if (after_number(cs, i)) return true;
  if (i < 2 || !ascii_digit(cs[i - 2])) return false;
  const char32_t p = cs[i - 1];
  return p == 'k' || p == 'K' || p == 'M' || p == 'm' || p == 'G' || p == 'u' || p == 0xB5 || p == 0x3BC;
}
bool before_number(const std::vector<char32_t>& cs, std::size_t i) {
  return (i + 1 < cs.size() && ascii_digit(cs[i + 1])) ||
         (i + 2 < cs.size() && cs[i + 1] == ' ' && ascii_digit(cs[i + 2]));
}
bool before_unit(const std::vector<char32_t>& cs, std::size_t i) {
  if (i + 1 >= cs.size() || !letter(cs[i + 1])) return false;
  return i + 2 >= cs.size() || !letter(cs[i + 2]) || (cs[i + 1] == 'm' && cs[i + 2] == 'l');
}

// A letter of a word in any alphabet: what «, » and ¿ stand beside.
bool word_letter(char32_t c) { return letter(c) || alphabet(c) != Alphabet::none; }

// Marks that open a few words and the ones that close them, in the same
// line: «Хит», ¿Qué?, ¡Hola!. Looked for no further than a title's length,
// so a line of many marks costs no more than one of few.
constexpr std::size_t kMarkedWords = 64;
bool closed_later(const std::vector<char32_t>& cs, std::size_t i, char32_t closing) {
  for (std::size_t k = i + 1; k < cs.size() && k <= i + kMarkedWords && cs[k] != '\n'; ++k)
    if (cs[k] == closing) return true;
  return false;
}
bool opened_before(const std::vector<char32_t>& cs, std::size_t i, char32_t opening) {
  for (std::size_t k = i; k > 0 && k + kMarkedWords > i && cs[k - 1] != '\n'; --k)
    if (cs[k - 1] == opening) return true;
  return false;
}

// The accents a Mac writes as characters of their own after the letter
// (grave, acute, circumflex, tilde, macron, breve, dot, diaeresis, ring,
// double acute, caron, dot below, cedilla, ogonek).
bool separate_accent(char32_t c) {
  return (c >= 0x300 && c <= 0x304) || (c >= 0x306 && c <= 0x308) || (c >= 0x30A && c <= 0x30C) ||
         c == 0x323 || c == 0x327 || c == 0x328;
}

// A Chinese character inside a Latin word, a letter right before its run
// of Chinese characters and right after it (M脺NCHEN, cora莽茫o): the
// bytes of an accent read as GB18030, which no seller writes.
// The accents of one word are a few characters: a longer run is Chinese
// words, and is not walked further.
bool inside_latin_word(const std::vector<char32_t>& cs, std::size_t i) {
  constexpr std::size_t kAccents = 4;
  std::size_t from = i, to = i;
  while (from > 0 && han(cs[from - 1]) && i - from < kAccents) --from;
  while (to + 1 < cs.size() && han(cs[to + 1]) && to - i < kAccents) ++to;
  return from > 0 && to + 1 < cs.size() && letter(cs[from - 1]) && letter(cs[to + 1]);
}
}  // namespace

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
constexpr int kLetterAlone = 18;
int cost(const std::vector<char32_t>& cs, std::size_t i, bool utf8) {
  const char32_t c = cs[i];
  const char32_t prev = i > 0 ? cs[i - 1] : U'\n';
  const char32_t before_prev = i > 1 ? cs[i - 2] : U'\n';
  const char32_t next = i + 1 < cs.size() ? cs[i + 1] : U'\n';
  if (c == kInvalid) return prev == kInvalid ? 0 : 25;  // a run of them is one flaw: a byte dropped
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
    const int glued = inside_latin_word(cs, i) ? 8 : 0;
    switch (GbTables::get().han_level(c)) {
      case 1:
        return (chinese(prev) || chinese(next) ? 6 : 7) - made_by_chance + glued;
      case 2:
        return 10 - made_by_chance + glued;
      default:  // beyond GB2312 (traditional forms: 藥, 記, 溼), then beyond GBK
        return (c >= 0x4E00 && c <= 0x9FFF ? 13 - made_by_chance : 24) + glued;
    }
  }
  if (const Alphabet a = alphabet(c); a != Alphabet::none) {
    const bool word_goes_on = alphabet(prev) == a && !(small_letter(prev) && !small_letter(c));
    if (a == Alphabet::kana || a == Alphabet::half_width_kana)
      return (word_goes_on ? 4 : alphabet(next) == a ? 9 : 12) - made_by_chance;
    // Hangul syllables beyond everyday Korean cost as much as letters of
    // no seller's script.
    const int rare = a == Alphabet::hangul && c >= 0xAC00 && !GbTables::get().common_hangul(c) ? 12 : 0;
    if (word_goes_on) return (a == Alphabet::hangul ? 6 : 4) + rare;
    // The hard and soft signs and ы begin no word (鞋 in GB18030 is Ь).
    if (c == 0x42A || c == 0x42B || c == 0x42C || c == 0x44A || c == 0x44B || c == 0x44C) return 30;
    if (a == Alphabet::greek) {
      // A Greek letter as a sign: 10Ω, 1kΩ, μm, φ6 (a diameter),
      // β-胡萝卜素, α-硫辛酸; the others are no units after a number.
      const bool unit = c == 0x3A9 || c == 0x3BC;
      if ((unit && (after_quantity(cs, i) || before_unit(cs, i))) ||
          ((c == 0x3C6 || c == 0x3A6) && !letter(prev) && before_number(cs, i)))
        return 6;
      if (after_number(cs, i) || before_unit(cs, i)) return 8;
      // The letters chemistry and maths write beside Chinese (β-胡萝卜素,
      // α-硫辛酸, ω-3); ι or ξ between two Chinese characters is garble.
      const bool sign_letter = c == 0x3B1 || c == 0x3B2 || c == 0x3B3 || c == 0x3B4 || c == 0x3B5 ||
                               c == 0x3B8 || c == 0x3BB || c == 0x3C0 || c == 0x3C3 || c == 0x3C9 ||
                               c == 0x394 || c == 0x3A3;
      if (next == '-' || (sign_letter && (chinese(next) || chinese(prev)))) return 8;
    }
    if (alphabet(next) == a) return (a == Alphabet::hangul ? 12 : 11) + rare;  // the start of a word
    return (a == Alphabet::hangul ? 14 : kLetterAlone) + rare;                 // a letter alone
  }
  if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return 8;  // full-width letters
  if (cjk_punctuation(c)) return 6 - made_by_chance;
  if (accented(c)) {
    if ((c == 0xD8 || c == 0xF8) && !letter(prev) && before_number(cs, i)) return 6;  // Ø6, ø8mm: a diameter
    // Beyond Latin-1 (ā, č, Ĭ) only inside a word, and even there rarer.
    // Azerbaijani's Ə and Vietnamese letters among them
    const bool everyday =
        c < 0x180 || c == 0x18F || c == 0x259 || (c >= 0x218 && c <= 0x21B) || (c >= 0x1E00 && c <= 0x1EFF);
    if (c >= 0x100) {
      // Inside a word or a capitalised one (Đức); glued to capitals, as
      // XLŷ, nobody's.
      if (lower_letter(prev) || (upper_letter(prev) && !letter(before_prev))) return 9;
      if (letter(prev)) return c < 0x180 ? 16 : 24;
      // A capitalised word (Łódź, Żywiec, Ștefan) as Latin-1's (Émile).
      if (upper_letter(c) && everyday && lower_letter(next) && i + 2 < cs.size() && lower_letter(cs[i + 2]))
        return 8;
      return lower_letter(next) && everyday ? 12 : 24;
    }
    if (lower_letter(prev)) return 6;  // inside a word: Café, Chloé
    if (upper_letter(prev)) {
      if (upper_letter(c)) return upper_letter(next) ? 6 : 13;  // MÜNCHEN; CAFÉ, but as often XLÉ
      if (upper_letter(before_prev)) return 16;
      return lower_letter(next) ? 6 : 8;  // a capitalised word goes on: Müller
    }
    // The start of a word (école), else a stray letter.
    return lower_letter(next) && i + 2 < cs.size() && lower_letter(cs[i + 2]) ? 6 : letter(next) ? 8 : 18;
  }
  // An accent written as a character of its own after its letter, as a
  // Mac writes file names (e + ◌́); anywhere else nobody's.
  if (c >= 0x300 && c <= 0x36F)
    return separate_accent(c) && (lower_letter(prev) || separate_accent(prev)) ? 6 : 20;
  const bool price_sign = c == 0xA5 || c == 0xA3 || c == 0xA2 || (c >= 0x20A0 && c <= 0x20BF);
  if (c <= 0xBF || c == 0xD7 || c == 0xF7 || price_sign || c == 0x2122 || c == 0x2126 || c == 0x2039 ||
      c == 0x203A) {
    if (price_sign) {                    // ¥ £ ¢ € ₽ before a price
      if (ascii_digit(prev)) return 12;  // a price sign goes before a number, never glued after one
      if (ascii_digit(next)) return 6;
      return before_number(cs, i) ? 9 : 12;
    }
    switch (c) {
      case 0xB1:  // ±5%
        return ascii_digit(next) ? 6 : 14;
      case 0xB0:  // 36.5°, 60°C, N°5
        if (after_number(cs, i) || ((prev == 'N' || prev == 'n') && before_number(cs, i))) return 6;
        return before_unit(cs, i) && (next == 'C' || next == 'F') ? 6 : 12;
      case 0xB5:  // 5µm, µg
        return after_number(cs, i) || before_unit(cs, i) ? 6 : 12;
      case 0x2126:  // 10Ω, 1kΩ
        return after_quantity(cs, i) ? 6 : 12;
      case 0xAB:  // «Хит», ¿Qué?, ¡Hola!
        return word_letter(next) && closed_later(cs, i, 0xBB) ? 6 : 14;
      case 0xBF:
        return word_letter(next) && closed_later(cs, i, '?') ? 6 : 14;
      case 0xA1:
        return word_letter(next) && closed_later(cs, i, '!') ? 6 : 14;
      case 0xBB:
        return word_letter(prev) && opened_before(cs, i, 0xAB) ? 6 : 14;
      case 0x2039:  // ‹a›
        return word_letter(next) && closed_later(cs, i, 0x203A) ? 6 : 14;
      case 0x203A:
        return word_letter(prev) && opened_before(cs, i, 0x2039) ? 6 : 14;
      case 0xB2:  // ² and ³ after a unit
      case 0xB3:
        return ascii_digit(prev) || ascii_lower(prev) ? 6 : 12;
      case 0xA9:  // © ® ™ beside a name or a year (©2026)
      case 0xAE:
      case 0x2122:
        if (ascii_digit(prev) || ascii_digit(next)) return 6;
        return letter(prev) || letter(next) || chinese(prev) || chinese(next) || prev == ' ' || next == ' '
                   ? 8
                   : 12;
      case 0xB7:  // · between names
        return (letter(prev) || chinese(prev)) && (letter(next) || chinese(next)) ? 6 : 12;
      case 0xD7:  // 10×20, ×2, 2×
        return ascii_digit(next) || ascii_digit(prev) ? 6 : 14;
      case 0xBC:  // 5½
      case 0xBD:
      case 0xBE:
        return ascii_digit(prev) || ascii_digit(next) ? 6 : 12;
      default:
        return 14;
    }
  }
  if (emoji(c)) return prev == 0x200D ? 2 : 8;  // after a joiner: one picture with the one before
  // A skin tone alone shows as a swatch of its colour, an emoji of its own.
  if (emoji_joiner(c)) return emoji(prev) || emoji_joiner(prev) ? 0 : c >= 0x1F3FB && c <= 0x1F3FF ? 8 : 16;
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

namespace {
struct Span {
  char32_t first, last;
};
// Whether `c` is in one of the spans, in order of their first characters.
template <std::size_t N>
bool within(const Span (&spans)[N], char32_t c) {
  for (const Span& s : spans) {
    if (c < s.first) return false;
    if (c <= s.last) return true;
  }
  return false;
}

// Below U+0800 each character is two UTF-8 bytes that GB18030 reads as one
// Chinese character, so what is a letter or sign there is told exactly:
// every code point of U+00A1 to U+07FF is one (every alphabet's letters,
// digits, punctuation, tone marks and signs) but the marks that stand on a
// letter and never alone, and the places Unicode leaves empty or to the
// characters no one sees.
constexpr Span kTwoByteMarks[] = {
    {0x300, 0x36F}, {0x483, 0x489}, {0x591, 0x5BD}, {0x5BF, 0x5BF}, {0x5C1, 0x5C2},
    {0x5C4, 0x5C5}, {0x5C7, 0x5C7}, {0x610, 0x61A}, {0x64B, 0x65F}, {0x670, 0x670},
    {0x6D6, 0x6DC}, {0x6DF, 0x6E4}, {0x6E7, 0x6E8}, {0x6EA, 0x6ED}, {0x711, 0x711},
    {0x730, 0x74A}, {0x7A6, 0x7B0}, {0x7EB, 0x7F3}, {0x7FD, 0x7FD},
};
constexpr Span kTwoByteUnwritten[] = {
    {0xA0, 0xA0},   {0xAD, 0xAD},   {0x378, 0x379}, {0x380, 0x383}, {0x38B, 0x38B},
    {0x38D, 0x38D}, {0x3A2, 0x3A2}, {0x530, 0x530}, {0x557, 0x558}, {0x58B, 0x58C},
    {0x590, 0x590}, {0x5C8, 0x5CF}, {0x5EB, 0x5EE}, {0x5F5, 0x605}, {0x61C, 0x61C},
    {0x6DD, 0x6DD}, {0x70E, 0x70F}, {0x74B, 0x74C}, {0x7B2, 0x7BF}, {0x7FB, 0x7FC},
};
// Beyond, where a character is three or four bytes and stands in words,
// the blocks of every script and every sign are taken whole, their marks
// and empty places with them: the scripts of two bytes' neighbours
// (Samaritan to Greek Extended: Georgian, Ethiopic, Cherokee, Khmer,
// Mongolian), punctuation, signs and symbols, the scripts beside Chinese
// (Bopomofo, Hangul, kana, Yi, Lisu, Vai), the compatibility and
// presentation forms, the historic scripts, maths and emoji of plane 1, and
// the Han characters of planes 2 and 3. Left out are the spaces and the
// characters that shape text unseen (U+2000-200F, 2028-202F, 205F-206F),
// surrogates, private use, noncharacters, the specials, tags and the
// planes Unicode has not filled.
constexpr Span kScriptBlocks[] = {
    {0x800, 0x1FFF},  {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2070, 0x2FFF},   {0x3000, 0xD7FF},
    {0xF900, 0xFDCF}, {0xFDF0, 0xFEFE}, {0xFF01, 0xFFEF}, {0x10000, 0x1FBFF}, {0x20000, 0x3134F},
};
}  // namespace

// A letter, digit, punctuation mark or sign of any script: what a reading
// of a seller's text may be made of, whether sellers often write it or not.
bool letter_or_sign(char32_t c) {
  if (c < 0xA0) return false;
  if (c < 0x800) return !within(kTwoByteMarks, c) && !within(kTwoByteUnwritten, c);
  return within(kScriptBlocks, c);
}

// A character of a word of any script: a letter or sign, or a mark on one.
bool script_character(char32_t c) {
  return seller_character(c) || letter_or_sign(c) || (c < 0x800 && within(kTwoByteMarks, c));
}

// What a seller's Chinese is made of: the characters of GB2312, which
// input methods write, and CJK punctuation. A reading of others (those
// beyond GB2312, signs) is as likely garble as a seller's.
bool everyday_chinese(char32_t c) {
  return c < 0x80 || cjk_punctuation(c) || GbTables::get().han_level(c) > 0;
}

namespace {
// The letters of the other alphabets written in two UTF-8 bytes (Armenian,
// Syriac, Thaana, N'Ko): no seller's words, but the whole alphabet of a
// language, whose letter alone is asked about even against an everyday
// Chinese character, as a Cyrillic one is.
bool letter_of_two_bytes(char32_t c) {
  return (c >= 0x531 && c <= 0x556) || (c >= 0x561 && c <= 0x587) || (c >= 0x710 && c <= 0x72F) ||
         (c >= 0x780 && c <= 0x7A5) || (c >= 0x7CA && c <= 0x7EA);
}

// A Chinese character of the planes beyond the BMP that Unicode has
// (extensions B to G), as a rare name or place is written in.
bool han_beyond_bmp(char32_t c) {
  return (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2EBEF) || (c >= 0x30000 && c <= 0x3134F);
}
}  // namespace

// Characters beyond ASCII that pair one for one across the two readings
// of the same bytes (® or 庐, С or 小; © ® or 漏 庐), each standing alone or
// beside a Latin word but not inside one, nor beside a number, where the
// weighing above decides. Nothing on the line weighs for either, so what
// the characters are decides which reading is offered first, and the
// seller is asked. A sign, a Latin letter or a Greek one (Ω, μ, π are signs
// of units and maths) is what sellers list alone (® in banned words, é, ß,
// Ω), and is offered before any Chinese character. A letter of another
// alphabet of buyers' languages (С, ب, Ա) alone is a word of hardly any
// language, while a Chinese character alone is a word (小, 一, 谢, 员): the
// Chinese character goes first where it is one of GB2312, which input
// methods write, the letter where the character is beyond it (р against
// 褉). So too one Chinese character beyond the BMP (𪚥), whose four bytes
// are two characters of GB18030: those go first only where both are of
// GB2312. Any other letter or sign of any script alone (ɡ, ˇ, Җ, ٹ) is
// asked about only against a character beyond GB2312, as likely garble as
// a word, and is offered first (ˇ against 藝); against one of GB2312 (伞
// against ɡ, 裙 against ȹ) the Chinese word is far likelier, and the
// weighing reads it, as it reads a mark alone, which stands on no letter,
// and a place Unicode leaves empty. A line of several such characters
// offers the signs first only where each of them would be.
// 1: the UTF-8 reading first, -1: the GB18030 one, 0: not such a line.
int lone_character_first(const std::vector<char32_t>& utf8, const std::vector<char32_t>& gb18030) {
  const auto beyond_ascii = [](const std::vector<char32_t>& cs) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < cs.size(); ++i)
      if (cs[i] >= 0x80) at.push_back(i);
    return at;
  };
  const std::vector<std::size_t> signs = beyond_ascii(utf8), chinese = beyond_ascii(gb18030);
  const auto gb2312 = [&](std::size_t n) { return GbTables::get().han_level(gb18030[chinese[n]]) > 0; };
  const bool beyond_bmp = signs.size() == 1 && chinese.size() == 2 && chinese[1] == chinese[0] + 1 &&
                          han_beyond_bmp(utf8[signs[0]]);
  if (signs.empty() || (signs.size() != chinese.size() && !beyond_bmp)) return 0;
  // Beside it the line's end, a space, a Latin word or a separator a
  // copied column or list leaves (a tab, a comma, a semicolon); not a
  // link's "=" or "/", where GB18030 text follows as a title.
  const auto word_edge = [](char32_t c) {
    return c == '\n' || c == ' ' || c == '\t' || c == ',' || c == ';' || ascii_lower(c) || ascii_upper(c);
  };
  int first = 1;
  for (std::size_t n = 0; n < signs.size(); ++n) {
    const std::size_t i = signs[n];
    const char32_t c = gb18030[chinese[n]];
    const bool sign = seller_character(utf8[i]) || letter_of_two_bytes(utf8[i]) ||
                      (letter_or_sign(utf8[i]) && !everyday_chinese(c));
    if (!han(c) || !(sign || beyond_bmp)) return 0;
    if (beyond_bmp && !han(gb18030[chinese[1]])) return 0;
    if (after_number(utf8, i) || before_number(utf8, i)) return 0;
    const char32_t prev = i > 0 ? utf8[i - 1] : U'\n', next = i + 1 < utf8.size() ? utf8[i + 1] : U'\n';
    if (!word_edge(prev) || !word_edge(next)) return 0;
    if (letter(prev) && letter(next)) continue;  // inside a Latin word: 庐 there is an accent's bytes
    if (beyond_bmp ? gb2312(0) && gb2312(1) : utf8[i] >= 0x400 && utf8[i] < 0x800 && gb2312(n)) first = -1;
  }
  return first;
}

}  // namespace rt::text_weights
