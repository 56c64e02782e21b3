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

// One line of a text: its content is [begin, end), its line end (CR LF, LF,
// CR or CR CR LF; none for a last line without one) is [end, next).
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};
// The lines of a text whatever ends them: CR LF (Windows editors), LF
// (Linux editors), CR (old Mac editors), CR CR LF (a CR LF file converted
// to CR LF once more) or a mix. An empty line in the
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

// One line of a text file as it was read: its bytes (content [begin, end),
// line end [end, next), counted from the file's first byte) and its content
// in the program text [text_begin, text_end).
struct DecodedLine {
  std::size_t begin = 0, end = 0, next = 0;
  std::size_t text_begin = 0, text_end = 0;
  // UTF-8 or GB18030; ASCII lines read alike in both and count as GB18030.
  TextFileEncoding encoding = TextFileEncoding::gb18030;
  bool ascii = true;
  // False when the line holds bytes no encoding reads (a byte cut from a
  // character, a stray byte); each such byte or cut character reads as "?".
  bool readable = true;
};

struct DecodedTextFile {
  std::string text;  // program text
  // The encoding most lines have; where the reading is doubtful, the one
  // the doubtful lines were read in.
  TextFileEncoding encoding = TextFileEncoding::gb18030;
  // Encoding `text` again in `encoding` gives back the very bytes that were
  // read; false when some of them could not be decoded, or lines differ.
  bool exact = true;
  // Some lines read nearly as well in `other`: the seller should see what
  // was read before it is used. `other_text` is the file with those lines
  // read in `other`.
  bool doubtful = false;
  TextFileEncoding other = TextFileEncoding::gb18030;
  std::string other_text;
  // Each line as read (for files without a UTF-16 mark): a file may hold
  // lines of both encodings, such as a GB18030 block pasted into a UTF-8 file.
  std::vector<DecodedLine> lines;
  // The first line (from 1) with bytes no encoding reads; 0 when none has.
  std::size_t unreadable_line = 0;
};

// A byte-order mark decides UTF-16LE and UTF-16BE. Otherwise each line is
// read on its own: a line that is valid in one of UTF-8 and GB18030 only is
// read in that one, and a line valid in both is weighed by how likely the
// characters of each reading are in a seller's text (Chinese, words of
// other alphabets, signs beside numbers, emoji). A line whose readings are
// close takes the side the other lines of the file take; where they take
// none, the line is doubtful, and so is a line read as GB18030 whose UTF-8
// reading is a seller's text too (a sign or letter of another alphabet
// against a Chinese character, offered first where it stands as its script
// writes it: °C, Đức, iPhone®, and alone a sign or a Latin or Greek letter,
// ®, é, Ω, but 小 before С). Plain ASCII counts as GB18030. After a UTF-8 mark
// every line valid as UTF-8 is UTF-8; a mark starting a line inside the
// file (two lists joined) is left out. A character cut at the very end of
// the file is no fault (a UTF-8 one reads as "?", a GB18030 one keeps its
// byte); any other byte that no encoding reads makes its line unreadable,
// read in the likelier encoding with "?" for the byte: a UTF-8 line with a
// byte dropped or a stray one is such a line even where its bytes happen
// to be GB18030, unless alone they clearly read as GB18030 words; beside
// UTF-8 lines, one whose other characters are whole is always such a line.
DecodedTextFile decode_text_file(std::string_view bytes);
// The bytes read in a given encoding (a byte-order mark of it is skipped).
DecodedTextFile decode_text_file_as(std::string_view bytes, TextFileEncoding encoding);
// Where a character cut short at the very end of `bytes` starts (a UTF-8
// or GB18030 line, or a whole UTF-16 file with its mark), or npos: a copy
// cut short, whose cut is the file's end rather than a fault.
std::size_t cut_character_at_end(std::string_view bytes, TextFileEncoding encoding);
// Program text written back in the encoding a file had.
std::string encode_text_file(std::string_view text, TextFileEncoding encoding);

}  // namespace rt
