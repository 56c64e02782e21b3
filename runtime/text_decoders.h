// The strict decoders of the encodings seller text files come in: each
// reads bytes as one encoding only, and says where they are not that
// encoding. Which encoding a file is in is weighed elsewhere
// (runtime/text_encodings.cpp); these never guess.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rt::decoders {

// A byte, or a character cut short, that starts no character of the encoding.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Code page 936, which Windows editors save Chinese text in, writes the euro
// sign as this one byte; GB18030 has no character there, and writes it as
// A2 E3.
constexpr unsigned char kCp936Euro = 0x80;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// The length of the character that starts at `i`, or 0 where none does;
// `cp` is its code point.
std::size_t utf8_char(std::string_view s, std::size_t i, char32_t& cp);
bool valid_utf8(std::string_view s);

// Every two-byte GB18030 character as its code point, and the GB2312 level
// of each Han character: level 1 holds the 3,755 characters in everyday use,
// level 2 the 3,008 rarer ones; other Han characters are rarer still. Both
// tables come from the system's own converter, once.
class GbTables {
 public:
  static const GbTables& get();

  char16_t two_byte(unsigned char lead, unsigned char trail) const {
    return pairs_[(lead - 0x81) * 256 + trail];
  }
  int han_level(char32_t c) const {
    return c >= 0x4E00 && c <= 0x9FFF ? static_cast<int>(levels_[c - 0x4E00]) : 0;
  }
  // The character of the BMP a four-byte sequence stands for, by its index
  // ((b0 - 0x81) * 10 + b1 - 0x30) * 126 + b2 - 0x81) * 10 + b3 - 0x30; 0
  // where it stands for none.
  char16_t four_byte(long index) const {
    return index >= 0 && index < static_cast<long>(four_.size()) ? four_[static_cast<std::size_t>(index)]
                                                                 : u'\0';
  }
  // One of the 2,350 Hangul syllables of everyday Korean (KS X 1001); the
  // other 8,822 are hardly ever written.
  bool common_hangul(char32_t c) const { return c >= 0xAC00 && c <= 0xD7A3 && hangul_[c - 0xAC00]; }

 private:
  GbTables();
  void fill_four_bytes();

  std::vector<char16_t> pairs_;
  std::vector<char16_t> four_;
  std::vector<unsigned char> levels_;
  std::vector<unsigned char> hangul_;
};

// How many lone euro bytes of code page 936 `gb` holds, counted character
// by character.
std::size_t cp936_euro_count(std::string_view gb);
// `gb` (GB18030 bytes, or code page 936 ones) appended to `text` as program
// text: the lone euro byte of code page 936 becomes the GB18030 euro sign.
void append_gb_text(std::string& text, std::string_view gb);
// The code points of `bytes` read as GB18030; kInvalid for a byte that
// starts no character. Into `out` (its earlier contents replaced, its
// memory kept).
void gb18030_code_points(std::string_view bytes, std::vector<char32_t>& out);
bool valid_gb18030(std::string_view bytes);
// The code points of `bytes` read as UTF-8, into `out` (its earlier
// contents replaced): a byte that starts no character, or a character cut
// short (its lead byte and what it has of the rest), is one kInvalid.
void utf8_code_points(std::string_view bytes, std::vector<char32_t>& out);
// Where a UTF-8 character cut short at the end of `bytes` starts (a lead
// byte followed by fewer continuation bytes than it announces), or npos.
std::size_t cut_utf8_at_end(std::string_view bytes);
// Where a GB18030 character cut short at the end of `bytes` starts (a lead
// byte with fewer than the bytes it needs after it), or npos.
std::size_t cut_gb18030_at_end(std::string_view bytes);
// A UTF-16 body (after its mark) as program text; a mark starting a line
// inside it (two files joined) is left out.
std::string utf16_to_program_text(std::string_view body, bool little_endian);
// The line (counted from 1) of a UTF-16 body that first holds half a
// character (a lone surrogate, or an odd byte at the end), or 0; its lines
// are counted as those of any other file.
std::size_t utf16_unreadable_line(std::string_view body, bool little_endian);

}  // namespace rt::decoders
