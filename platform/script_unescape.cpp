/*
 * Turns escaped member text into GBK program text without evaluating any script.
 * unescape_with_script first hides CR LF pairs and apostrophes behind marks and reads the text as
 * the body of a single-quoted literal with read_string_literal. It then percent-decodes the result
 * with script_unescape and writes it back in code page 936. When that read fails or yields
 * nothing, unescape_percent_text decodes the hidden text instead, and in both cases the marks are
 * turned back at the end. The hex helpers serve both decoding paths and hex_text_to_number.
 */
#include "platform/script_unescape.h"

#include <optional>
#include <utility>

#include "foundation/codings.h"
#include "foundation/text_helpers.h"
#include "runtime/text.h"

namespace lark {

namespace {

// Stands in for CR LF while the text is read as a literal, where a raw line break would make the
// read fail; a "{$}" already in the input also comes back as CR LF.
constexpr std::string_view kLineBreakMark = "{$}";
// Every apostrophe is replaced before the read, so the literal's body never holds its own closing
// quote; at the end every occurrence becomes an apostrophe, one that was in the input included.
constexpr std::string_view kFullWidthApostrophe = "\xA1\xAF";  // ’

// The value 0 to 15 of one hex digit of either case, or -1 for any other unit.
int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The value of `count` hex digits at `at`, or -1.
int hex_run(std::u16string_view s, std::size_t at, std::size_t count) {
  // Running past the end counts as a bad run, so a short escape such as "%u12" at the end of the
  // text is kept as it stands.
  if (at + count > s.size()) return -1;
  int value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    const int d = hex_digit(s[k]);
    if (d < 0) return -1;
    // Example: "4e" gives 4*16+14 = 78; callers ask for two or four digits, so the value stays
    // below 65536.
    value = value * 16 + d;
  }
  return value;
}

// The character a one-letter escape stands for, or 0 when the letter stands for itself.
char16_t simple_escape(char16_t letter) {
  // Only these six letters map to control characters; a quote, a backslash or any other letter
  // gives 0 and is then kept as itself.
  constexpr std::pair<char16_t, char16_t> table[] = {{u'b', u'\b'}, {u'f', u'\f'}, {u'n', u'\n'},
                                                     {u'r', u'\r'}, {u't', u'\t'}, {u'v', u'\v'}};
  for (const auto& [key, value] : table)
    if (key == letter) return value;
  return 0;
}

// The value of a single-quoted string literal whose body is `body`, or nothing
// when such a literal would not parse.
std::optional<std::u16string> read_string_literal(std::u16string_view body) {
  std::u16string out;
  const std::size_t n = body.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = body[i];
    // A raw CR or LF cannot stand inside a single-quoted literal, so the whole read fails and the
    // caller falls back to percent decoding.
    if (c == u'\r' || c == u'\n') return std::nullopt;
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (i + 1 == n) return std::nullopt;  // would escape the closing quote
    const char16_t e = body[++i];
    if (const char16_t simple = simple_escape(e)) {
      out += simple;
      continue;
    }
    switch (e) {
      // An escaped line break is a continuation: the break, and an LF right after an escaped CR,
      // vanish from the value.
      case u'\r':  // a line continuation
        if (i + 1 < n && body[i + 1] == u'\n') ++i;
        break;
      case u'\n':
        break;
      // "\x41" gives unit 0x41; without two hex digits after it the x alone is kept and the
      // backslash is dropped.
      case u'x': {
        const int v = hex_run(body, i + 1, 2);
        if (v < 0) {
          out += e;
        } else {
          out += static_cast<char16_t>(v);
          i += 2;
        }
        break;
      }
      default:
        // Example: "\101" reads 1, then 1*8+0, then 8*8+1 = 65; a first digit above 3 allows only
        // one more digit so the value never passes 255, and "\8" or "\9" fall to the else branch
        // as the digit itself.
        if (e >= u'0' && e <= u'7') {  // legacy octal: up to three digits, at most 255
          int v = e - u'0';
          const std::size_t max_digits = e <= u'3' ? 3 : 2;
          for (std::size_t k = 1; k < max_digits && i + 1 < n && body[i + 1] >= u'0' && body[i + 1] <= u'7';
               ++k)
            v = v * 8 + (body[++i] - u'0');
          out += static_cast<char16_t>(v);
        } else {
          out += e;
        }
    }
  }
  return out;
}

// The script language's unescape: "%uXXXX" and "%XX" decoded, the rest kept.
std::u16string script_unescape(std::u16string_view s) {
  // The four-digit form is tried first; when it fails the same "%" is tried as a two-digit escape,
  // and a failed pair leaves the "%" in place. Example: "%u4E2D" gives unit 0x4E2D, "%41" gives
  // "A".
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'%') {
      if (i + 1 < s.size() && s[i + 1] == u'u') {
        const int v = hex_run(s, i + 2, 4);
        if (v >= 0) {
          out += static_cast<char16_t>(v);
          // Five more units plus the loop's own step pass the whole six-unit escape.
          i += 5;
          continue;
        }
      }
      const int v = hex_run(s, i + 1, 2);
      if (v >= 0) {
        out += static_cast<char16_t>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::string unescape_with_script(std::string_view text) {
  // A single CR left at the very start is dropped after the pairs are marked; a lone CR or LF
  // anywhere else still makes the literal read fail.
  std::string t = replace_all(text, "\r\n", kLineBreakMark);
  if (!t.empty() && t.front() == '\r') t.erase(0, 1);
  t = replace_all(t, "\\u", "%u");
  t = replace_all(t, "'", kFullWidthApostrophe);

  std::string r;
  if (std::optional<std::u16string> literal = read_string_literal(rt::gb_to_utf16(t)))
    r = wide_to_multibyte(script_unescape(*literal), 936);
  // An empty result, from a failed read or from text that decodes to nothing, hands the marked
  // text to percent decoding instead.
  if (r.empty()) r = unescape_percent_text(t);

  r = replace_all(r, kFullWidthApostrophe, "'");
  return replace_all(r, kLineBreakMark, "\r\n");
}

std::string unescape_percent_text(std::string_view text) {
  std::string out;
  std::u16string pending;  // decoded units are converted together, so surrogate pairs survive
  // Decoded units pile up until a plain character comes, which flushes them first, so the output
  // keeps the input's order.
  auto flush = [&] {
    if (pending.empty()) return;
    out += utf16_bytes_to_text(
        std::string_view(reinterpret_cast<const char*>(pending.data()), pending.size() * sizeof(char16_t)));
    pending.clear();
  };
  // Each byte is taken as 0 to 255 before the digit test.
  auto is_hex = [](char c) { return hex_digit(static_cast<unsigned char>(c)) >= 0; };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      // A "%u" escape needs four hex digits after it; "%u12" falls to the two-digit test, where
      // the "u" fails, and the "%" is copied.
      if (i + 5 < text.size() && text[i + 1] == 'u' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
          is_hex(text[i + 4]) && is_hex(text[i + 5])) {
        pending += static_cast<char16_t>(hex_text_to_number(text.substr(i + 2, 4)));
        i += 6;
        continue;
      }
      if (i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
        pending += static_cast<char16_t>(hex_text_to_number(text.substr(i + 1, 2)));
        i += 3;
        continue;
      }
    }
    flush();
    // Plain text is copied gb_char_length bytes at a time, so no byte inside that span is ever
    // tested as a "%".
    const std::size_t len = rt::gb_char_length(text, i);
    out.append(text.substr(i, len));
    i += len;
  }
  flush();
  return out;
}

// Any number of digits is taken; past 16 the high ones shift out of the 64-bit value, which is
// then read as signed. Example: "1g0" skips the g and gives 0x10 = 16.
std::int64_t hex_text_to_number(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    const int d = hex_digit(static_cast<unsigned char>(c));
    if (d >= 0) value = value * 16 + static_cast<std::uint64_t>(d);
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace lark
