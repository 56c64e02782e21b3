// Program text is code page 936 as GB18030 bytes in a std::string. These
// conversions are the only place where other encodings meet it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// Converts between encodings named as iconv names them. Never stops at bad
// input: an invalid or unconvertible character becomes "?" and the rest follows.
std::string convert_encoding(std::string_view in, const char* from, const char* to);
// The same into `out` (its earlier text replaced), reusing the memory it holds.
void convert_encoding_into(std::string_view in, const char* from, const char* to, std::string& out);

std::string gb_to_utf8(std::string_view gb);
std::string utf8_to_gb(std::string_view utf8);
std::u16string gb_to_utf16(std::string_view gb);
std::string utf16_to_gb(std::u16string_view utf16);
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// Length in bytes (1, 2 or 4) of the GB18030 character that starts at `pos`;
// a truncated or malformed sequence counts as one byte so callers always advance.
std::size_t gb_char_length(std::string_view text, std::size_t pos);

// True when `pos` is the first byte of a character (scanning from the start).
bool is_gb_char_boundary(std::string_view text, std::size_t pos);

// Number of characters (a four-byte sequence is one).
std::size_t gb_char_count(std::string_view text);

// How a text file a seller made or edited is encoded. Linux editors write
// UTF-8 (some with a byte-order mark), older files are code page 936.
enum class TextFileEncoding { gb18030, utf8, utf8_bom };

struct DecodedTextFile {
  std::string text;  // program text
  TextFileEncoding encoding = TextFileEncoding::gb18030;
  // Encoding `text` again in `encoding` gives back the very bytes that were
  // read; false when some of them could not be decoded.
  bool exact = true;
};

// A UTF-8 byte-order mark decides; else valid UTF-8 is UTF-8 unless it reads as stray Latin, Hebrew or
// Cyrillic letters where GB18030 reads as Chinese (女装 is valid UTF-8 too). Plain ASCII counts as GB18030.
DecodedTextFile decode_text_file(std::string_view bytes);
// Program text written back in the encoding a file had.
std::string encode_text_file(std::string_view text, TextFileEncoding encoding);

}  // namespace rt
