// Decoding of JSON member values for request signatures: the escapes of a
// script string literal followed by percent decoding, done by the program
// itself (no text is ever evaluated as script).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lark {

// Reads the text as the body of a single-quoted script string literal (which
// resolves backslash escapes such as \" \\ \n and octal ones) and then decodes
// "%uXXXX" and "%XX" escapes; "\u" is read as "%u". CR LF pairs survive, an
// apostrophe stays an apostrophe and so does a full-width "’" (it comes back
// as "'"). When the text could not be read as a literal (a lone CR or LF, a
// trailing backslash) or decodes to nothing, unescape_percent_text decides.
std::string unescape_with_script(std::string_view text);

// "%uXXXX" and "%XX" turned into their characters, every other character
// (a "%" included) copied unchanged.
std::string unescape_percent_text(std::string_view text);

// The value of a text of hexadecimal digits, the last the least significant;
// characters that are not hexadecimal digits are skipped.
std::int64_t hex_text_to_number(std::string_view text);

}  // namespace lark
