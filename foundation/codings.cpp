#include "foundation/codings.h"

#include "foundation/text_helpers.h"
#include "runtime/crypto.h"
#include "runtime/text.h"

namespace lark {
namespace {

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

std::string until_zero(std::string s) {
  const auto z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

std::string_view until_zero_view(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string encoding_for(int code_page) {
  const char* name = iconv_name(code_page);
  return name ? name : "CP" + std::to_string(code_page);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Program text for decoded \u units. A high and a low surrogate that follow
// each other make one character; a lone half becomes "?".
std::string units_to_text(const std::u16string& units) {
  std::string out;
  std::u16string valid;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      valid += u;
      valid += units[++i];
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      out += rt::utf16_to_gb(valid);
      valid.clear();
      out += '?';
    } else {
      valid += u;
    }
  }
  out += rt::utf16_to_gb(valid);
  return out;
}

// The first four characters of a \u piece as a code unit: hexadecimal digits
// of either case, any other character counting as 0.
char16_t unit_of(std::string_view piece, std::size_t& used) {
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
    if (left == 1 && hi >= 0) {  // one digit at the end: the upper one
      out += static_cast<char>(hi << 4);
      break;
    }
    const int lo = left >= 2 ? hex_value(text[i + 2]) : -1;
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

}  // namespace

std::string json_unescape_text(std::string_view text, bool drop_double_quotes, bool strip_line_breaks) {
  std::string t = strip_line_breaks ? strip_crlf(text) : std::string(text);
  t = replace_all(t, "\\/", "/");
  const TextArray pieces = split_text(t, "\\u");
  if (pieces.size() >= 2) {
    std::string out = pieces[0];
    std::u16string units;  // decoded units not yet written, so surrogate pairs meet
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const std::string& piece = pieces[i];
      if (fewer_characters_than(piece, 4)) {
        out += units_to_text(units);
        units.clear();
        out += replace_all(piece, "\\", "");
        continue;
      }
      std::size_t used = 0;
      const char16_t unit = unit_of(piece, used);
      if (unit != 0) units += unit;
      if (used < piece.size()) {
        out += units_to_text(units);
        units.clear();
        out += replace_all(std::string_view(piece).substr(used), "\\", "");
      }
    }
    out += units_to_text(units);
    t = std::move(out);
  }
  if (drop_double_quotes) t = replace_all(t, "\"", "");
  return t;
}

std::string json_unescape_text(std::string& text, bool drop_double_quotes, bool strip_line_breaks) {
  text = json_unescape_text(std::string_view(text), drop_double_quotes, strip_line_breaks);
  return text;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

std::string escape_for_sign(std::string& text, int mode) {
  text = strip_crlf(std::string_view(text));
  if (mode != 0 && mode != 1) return text;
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

std::string crypto_hash_hex(std::string_view bytes, std::uint32_t algorithm, int digest_length) {
  if (algorithm == kHashMd5 && digest_length == 16) return rt::md5_hex(bytes, true);
  if (algorithm == kHashSha256 && digest_length == 32) {
    std::string hex = rt::sha256_hex(bytes);
    for (char& c : hex) {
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
  return sixteen_digits && hex.size() == 32 ? hex.substr(8, 16) : hex;
}

std::string md5_hex_upper(std::string_view bytes) { return md5_hex(bytes, true); }

}  // namespace lark
