// Code-page conversions and the codings of the web: percent-encoding, JSON
// Unicode escapes, base64, sign escaping and digests. Code pages are Windows
// numbers: 936 (program text), 65001 (UTF-8), 0 (the ANSI code page, 936 here).
// Conversions that yield a text stop at its first zero character; characters a
// target cannot hold become "?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lark {

// Text in `code_page` (read up to its first zero byte) as UTF-16.
std::u16string multibyte_to_wide(std::string_view text, int code_page = 65001);
// UTF-16 (up to its first zero unit) as text in `code_page`.
std::string wide_to_multibyte(std::u16string_view wide, int code_page = 0);

std::string utf8_to_ansi(std::string_view utf8);
// The same in place, for whole pages: no new memory once a page of this size
// was converted on the calling thread.
void utf8_to_ansi_in_place(std::string& text);
std::string gbk_to_utf8(std::string_view text);
// The whole byte-set (zero bytes included) converted; the result ends at its first zero.
std::string utf8_to_gbk_bytes(std::string_view utf8_bytes);
// UTF-16LE bytes (length / 2 units) as program text.
std::string utf16_bytes_to_text(std::string_view utf16le_bytes);

// Percent-encoding with upper-case digits. With `keep_plain`, "-", ".", digits
// and ASCII letters stay as they are ("_" and "~" are encoded too); with
// `as_utf8` the text is encoded as UTF-8.
std::string url_encode(std::string_view text, bool keep_plain = false, bool as_utf8 = false);
// "%XX" becomes byte XX ("+" stays "+"); with `from_utf8` the bytes are then read as UTF-8.
std::string url_decode(std::string_view text, bool from_utf8 = false);

// "\/" → "/", "\uXXXX" → that character, other backslashes after the first
// "\u" dropped. The variable form writes the result back (into the memory
// the text holds) and returns the variable.
const std::string& json_unescape_text(std::string& text, bool drop_double_quotes = false,
                                      bool strip_line_breaks = false);
std::string json_unescape_text(std::string_view text, bool drop_double_quotes = false,
                               bool strip_line_breaks = false);

std::string base64_encode(std::string_view bytes);

// Prepares a value for a request signature. Mode 0 and 1 escape backslashes,
// quotes and apostrophes and drop "?" and literal "\n"; mode 0 also turns "="
// into "/"; other modes only strip CR/LF. The variable keeps the text after
// CR/LF stripping.
std::string escape_for_sign(std::string& text, int mode = 0);
std::string escape_for_sign(std::string_view text, int mode = 0);

// Algorithm identifiers as the Windows crypto interface numbers them.
inline constexpr std::uint32_t kHashMd5 = 0x8003;
inline constexpr std::uint32_t kHashSha256 = 0x800C;

// Upper-case hex digest, or "" when the algorithm is unknown or its digest
// length differs from `digest_length`.
std::string crypto_hash_hex(std::string_view bytes, std::uint32_t algorithm, int digest_length);
// Lower case unless `upper_case`; `sixteen_digits` keeps characters 9 to 24.
std::string md5_hex(std::string_view bytes, bool upper_case = false, bool sixteen_digits = false);
std::string md5_hex_upper(std::string_view bytes);

// The content changes a signed value needs: trimmed, CR and LF removed, the
// two characters "\n" and every "?" removed, "=" turned into "/". Quoting is
// left to the JSON writer of the request, so a value is escaped exactly once.
std::string clean_sign_text(std::string_view text);

}  // namespace lark
