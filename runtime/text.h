// Program text is code page 936 as GB18030 bytes in a std::string. These
// conversions are the only place where other encodings meet it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// One line of a text: its content is [begin, end), its line end (CR LF, LF
// or CR; none for a last line without one) is [end, next).
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};
// The lines of a text whatever ends them: CR LF (Windows editors), LF
// (Linux editors), CR (old Mac editors) or a mix. An empty line in the
// middle is a line; a text ending in a line end has no empty line after it,
// and the empty text has no lines. Every list a seller hands either program
// is taken apart here.
std::vector<LineSpan> line_spans(std::string_view text);
std::vector<std::string> split_lines(std::string_view text);
// The same lines joined by CR LF, the line end of the program's own texts.
std::string crlf_lines(std::string_view text);

// How a text file a seller made or edited is encoded. Linux editors write
// UTF-8 (some with a byte-order mark), older files are code page 936, and a
// Windows editor's "Unicode" is UTF-16 with a byte-order mark.
enum class TextFileEncoding { gb18030, utf8, utf8_bom, utf16le, utf16be };

// The encoding's usual name, for telling the seller how a file was read.
std::string_view text_file_encoding_name(TextFileEncoding encoding);

struct DecodedTextFile {
  std::string text;  // program text
  TextFileEncoding encoding = TextFileEncoding::gb18030;
  // Encoding `text` again in `encoding` gives back the very bytes that were
  // read; false when some of them could not be decoded.
  bool exact = true;
  // The bytes read nearly as well in `other`: the seller should see what
  // was read before it is used.
  bool doubtful = false;
  TextFileEncoding other = TextFileEncoding::gb18030;
};

// A byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE). Without one, bytes
// that are not valid UTF-8 are GB18030, plain ASCII counts as GB18030, and
// otherwise the UTF-8 and the GB18030 readings are weighed by how likely
// their characters are in a seller's text (Chinese, words of other
// alphabets, signs beside numbers, emoji); close readings, and a few
// Chinese characters that read as other ones either way, are doubtful.
DecodedTextFile decode_text_file(std::string_view bytes);
// The bytes read in a given encoding (a byte-order mark of it is skipped).
DecodedTextFile decode_text_file_as(std::string_view bytes, TextFileEncoding encoding);
// Program text written back in the encoding a file had.
std::string encode_text_file(std::string_view text, TextFileEncoding encoding);

}  // namespace rt
