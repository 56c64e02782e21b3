#include "foundation/codings.h"

#include <array>
#include <memory>

#include "foundation/text_helpers.h"
#include "runtime/crypto.h"
#include "runtime/text.h"

namespace lark {
namespace {

// Code page 0 is treated as 936, and 936 is widened to GB18030. Unknown pages give null.
const char* iconv_name(int code_page) {
  switch (code_page) {
    case 0:
    case 936:
    case 54936:
      return "GB18030";
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    default:
      return nullptr;
  }
}

// Cuts the text at its first zero character; a text without one is returned whole.
std::string until_zero(std::string s) {
  const auto z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

std::string_view until_zero_view(std::string_view s) { return s.substr(0, s.find('\0')); }

// A page without a known name is passed on as "CP" plus its number, e.g. 1252 gives "CP1252".
std::string encoding_for(int code_page) {
  const char* name = iconv_name(code_page);
  return name ? name : "CP" + std::to_string(code_page);
}

// Returns -1 for any character that is not a hexadecimal digit of either case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Program text of one code unit that is no surrogate half. Pages escape the
// same characters over and over: each thread keeps those it converted.
void append_unit(std::string& out, char16_t u) {
  struct Known {
    std::array<char, 4> bytes;
    std::uint8_t size = 0;
  };
  // Each thread allocates its table on first use: 65536 entries of 5 bytes each, 327,680 bytes in
  // all. A size of 0 marks a unit not yet converted.
  thread_local std::unique_ptr<std::array<Known, 0x10000>> known;
  if (!known) known = std::make_unique<std::array<Known, 0x10000>>();
  Known& k = (*known)[u];
  if (k.size == 0) {
    const std::string text = rt::utf16_to_gb(std::u16string_view(&u, 1));
    // An empty result, or one longer than 4 bytes, is written but not cached, so it is converted
    // again each time.
    if (text.empty() || text.size() > k.bytes.size()) {
      out += text;
      return;
    }
    std::copy(text.begin(), text.end(), k.bytes.begin());
    k.size = static_cast<std::uint8_t>(text.size());
  }
  out.append(k.bytes.data(), k.size);
}

// Program text for decoded \u units. A high and a low surrogate that follow
// each other make one character; a lone half becomes "?".
std::string units_to_text(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high half directly followed by a low half is converted as one two-unit piece, and the loop
    // skips the low half.
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      out += rt::utf16_to_gb(std::u16string_view(units).substr(i, 2));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      out += '?';
    } else {
      append_unit(out, u);
    }
  }
  return out;
}

// The first four characters of a \u piece as a code unit: hexadecimal digits
// of either case, any other character counting as 0.
char16_t unit_of(std::string_view piece, std::size_t& used) {
  // used counts bytes, not characters. A multi-byte character counts as one character with digit
  // 0, so "12" followed by two such characters gives 0x1200.
  unsigned value = 0;
  used = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t n = rt::gb_char_length(piece, used);
    const int digit = n == 1 ? hex_value(piece[used]) : -1;
    value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
    used += n;
  }
  return static_cast<char16_t>(value);
}

}  // namespace

std::u16string multibyte_to_wide(std::string_view text, int code_page) {
  const std::string bytes =
      rt::convert_encoding(until_zero_view(text), encoding_for(code_page).c_str(), "UTF-16LE");
  // Units are assembled little-endian; an odd final byte is dropped by the halving.
  std::u16string wide(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

std::string wide_to_multibyte(std::u16string_view wide, int code_page) {
  wide = wide.substr(0, wide.find(u'\0'));
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (const char16_t u : wide) {
    // Each unit is written low byte first to match the "UTF-16LE" source name.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return until_zero(rt::convert_encoding(bytes, "UTF-16LE", encoding_for(code_page).c_str()));
}

std::string utf8_to_ansi(std::string_view utf8) { return rt::utf8_to_gb(until_zero_view(utf8)); }

std::string gbk_to_utf8(std::string_view text) { return rt::gb_to_utf8(until_zero_view(text)); }

std::string utf8_to_gbk_bytes(std::string_view utf8_bytes) { return until_zero(rt::utf8_to_gb(utf8_bytes)); }

std::string utf16_bytes_to_text(std::string_view utf16le_bytes) {
  std::u16string units(utf16le_bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16le_bytes[2 * i]) |
                                     (static_cast<unsigned char>(utf16le_bytes[2 * i + 1]) << 8));
  }
  return until_zero(rt::utf16_to_gb(units));
}

// Empty input returns at once. Without keep_plain, every byte, letters included, becomes "%XX";
// with it, "a b" becomes "a%20b".
std::string url_encode(std::string_view text, bool keep_plain, bool as_utf8) {
  if (text.empty()) return {};
  const std::string bytes = as_utf8 ? gbk_to_utf8(text) : std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const bool plain =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
    if (keep_plain && plain) {
      out += c;
    } else {
      // The byte is made unsigned so bytes above 0x7F index kHex correctly.
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string url_decode(std::string_view text, bool from_utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const std::size_t left = text.size() - i - 1;
    if (left == 0) break;  // a lone "%" at the end writes nothing
    const int hi = hex_value(text[i + 1]);
    // For example, "%4" at the end writes byte 0x40. A lone non-digit there falls through and
    // keeps the "%".
    if (left == 1 && hi >= 0) {  // one digit at the end: the upper one
      out += static_cast<char>(hi << 4);
      break;
    }
    const int lo = left >= 2 ? hex_value(text[i + 2]) : -1;
    // "%zz" writes "%" and the loop then copies the two z characters as ordinary text.
    if (hi < 0 || lo < 0) {
      out += '%';  // not an escape: kept as it stands
      continue;
    }
    out += static_cast<char>((hi << 4) | lo);
    i += 2;
  }
  return from_utf8 ? utf8_to_ansi(out) : out;
}

namespace {

// Counts only as far as it must: pieces between escapes can be a whole page long.
bool fewer_characters_than(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n; ++count) {
    if (pos >= text.size()) return true;
    pos += rt::gb_char_length(text, pos);
  }
  return false;
}

// Where `sought` next begins a character of `text`, at or after `from` (a character start).
std::size_t find_char_at(std::string_view text, std::string_view sought, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  // Positions are passed to find_text one higher and taken back one lower, so callers work with
  // zero-based positions.
  const int at = find_text(text, sought, static_cast<int>(from) + 1);
  return at < 0 ? std::string_view::npos : static_cast<std::size_t>(at - 1);
}

// `text` without the backslashes that begin a character.
void append_without_backslashes(std::string& out, std::string_view text) {
  // Each backslash that starts a character is skipped, and the text between backslashes is copied
  // unchanged.
  std::size_t done = 0;
  for (std::size_t at = find_char_at(text, "\\", 0); at != std::string_view::npos;
       at = find_char_at(text, "\\", done)) {
    out.append(text.substr(done, at - done));
    done = at + 1;
  }
  out.append(text.substr(done));
}

// The memory of the conversions and escapes of whole pages, kept per thread
// so that a collect run works in pages it has touched already. One page of
// text is the most kept.
struct PageBuffers {
  std::string text, result;
  std::u16string units;
  void trim() {
    // The cap is 16 MiB: 16 << 20 is 16,777,216 characters for the strings and as many 16-bit
    // units for units. A larger buffer is released by swapping it with an empty one.
    constexpr std::size_t kKept = std::size_t{16} << 20;
    for (std::string* s : {&text, &result})
      if (s->capacity() > kKept) std::string().swap(*s);
    if (units.capacity() > kKept) std::u16string().swap(units);
  }
};

PageBuffers& page_buffers() {
  thread_local PageBuffers buffers;
  return buffers;
}

// The unescaping, into `out` (replaced). `slashes` holds the text with its
// "\/" turned into "/" (a character start each, as "\u" is split at).
void json_unescape_into(std::string_view text, std::string& out, std::string& slashes,
                        std::u16string& units) {
  slashes.clear();
  std::size_t done = 0;
  for (std::size_t at = find_char_at(text, "\\/", 0); at != std::string_view::npos;
       at = find_char_at(text, "\\/", done)) {
    slashes.append(text.substr(done, at - done));
    slashes += '/';
    done = at + 2;
  }
  slashes.append(text.substr(done));
  const std::string_view t = slashes;

  // Pieces between "\u"; an empty piece after a final one is no piece.
  out.clear();
  const std::size_t first = find_char_at(t, "\\u", 0);
  if (first == std::string_view::npos || first + 2 == t.size()) {
    out.assign(t);
    return;
  }
  out.append(t.substr(0, first));
  units.clear();  // decoded units not yet written, so surrogate pairs meet
  const auto write_units = [&] {
    out += units_to_text(units);
    units.clear();
  };
  for (std::size_t begin = first + 2; begin < t.size();) {
    const std::size_t next = find_char_at(t, "\\u", begin);
    const std::string_view piece = t.substr(begin, next == std::string_view::npos ? next : next - begin);
    begin = next == std::string_view::npos ? t.size() : next + 2;
    // A piece shorter than four characters is no escape: pending units are written and the piece
    // follows without its backslashes.
    if (fewer_characters_than(piece, 4)) {
      write_units();
      append_without_backslashes(out, piece);
      continue;
    }
    std::size_t used = 0;
    const char16_t unit = unit_of(piece, used);
    // A zero unit is dropped rather than written.
    if (unit != 0) units += unit;
    if (used < piece.size()) {
      write_units();
      append_without_backslashes(out, piece.substr(used));
    }
  }
  write_units();
}

}  // namespace

std::string json_unescape_text(std::string_view text, bool drop_double_quotes, bool strip_line_breaks) {
  // The stripped copy is made only when asked for; otherwise the view of the caller's text is
  // unescaped directly.
  const std::string stripped = strip_line_breaks ? strip_crlf(text) : std::string();
  std::string out, slashes;
  std::u16string units;
  json_unescape_into(strip_line_breaks ? std::string_view(stripped) : text, out, slashes, units);
  if (drop_double_quotes) out = replace_all(out, "\"", "");
  return out;
}

const std::string& json_unescape_text(std::string& text, bool drop_double_quotes, bool strip_line_breaks) {
  // Either option needs extra passes, so those calls go through the copying form.
  if (strip_line_breaks || drop_double_quotes) {
    text = json_unescape_text(std::string_view(text), drop_double_quotes, strip_line_breaks);
    return text;
  }
  PageBuffers& buffers = page_buffers();
  json_unescape_into(text, buffers.result, buffers.text, buffers.units);
  // Never longer than the text it came from, so the text's own memory holds it.
  text.assign(buffers.result);
  // Trimmed after each call, so a single huge page does not leave the thread holding more than the
  // cap.
  buffers.trim();
  return text;
}

void utf8_to_ansi_in_place(std::string& text) {
  PageBuffers& buffers = page_buffers();
  // Converts into the reused buffer and copies back, so the thread's buffer, not a new string,
  // takes the converter's output.
  rt::convert_encoding_into(until_zero_view(text), "UTF-8", "GB18030", buffers.result);
  text.assign(buffers.result);
  buffers.trim();
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // Only n + 1 characters carry data. For "M", the group is 0x4D0000 and the output is "TQ==".
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

std::string escape_for_sign(std::string& text, int mode) {
  // The caller's variable keeps the stripped text whatever the mode.
  text = strip_crlf(std::string_view(text));
  if (mode != 0 && mode != 1) return text;
  // Literal "\n" and "?" are removed before backslashes are doubled. The doubling comes before the
  // quote escapes, so the backslashes added for quotes are not doubled again.
  std::string out = replace_all(text, "\\n", "");
  out = replace_all(out, "?", "");
  out = replace_all(out, "\\", "\\\\");
  out = replace_all(out, "\"", "\\\"");
  out = replace_all(out, "'", "\\'");
  if (mode == 0) out = replace_all(out, "=", "/");
  return out;
}

std::string escape_for_sign(std::string_view text, int mode) {
  std::string copy(text);
  return escape_for_sign(copy, mode);
}

// Any other algorithm or length pair yields an empty text.
std::string crypto_hash_hex(std::string_view bytes, std::uint32_t algorithm, int digest_length) {
  if (algorithm == kHashMd5 && digest_length == 16) return rt::md5_hex(bytes, true);
  if (algorithm == kHashSha256 && digest_length == 32) {
    std::string hex = rt::sha256_hex(bytes);
    for (char& c : hex) {
      // The SHA-256 digits are turned upper case to match the MD5 branch.
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return hex;
  }
  return {};
}

std::string md5_hex(std::string_view bytes, bool upper_case, bool sixteen_digits) {
  std::string hex = crypto_hash_hex(bytes, kHashMd5, 16);
  if (!upper_case) {
    for (char& c : hex) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // Keeps characters 9 to 24 of a 32-digit digest; an empty result from an unknown hash is
  // returned as it is.
  return sixteen_digits && hex.size() == 32 ? hex.substr(8, 16) : hex;
}

std::string md5_hex_upper(std::string_view bytes) { return md5_hex(bytes, true); }

// Applies the same removals as escape_for_sign mode 0 but adds no escaping.
std::string clean_sign_text(std::string_view text) {
  std::string out = strip_crlf(text);
  out = replace_all(out, "\\n", "");
  out = replace_all(out, "?", "");
  return replace_all(out, "=", "/");
}

}  // namespace lark
