// The strict decoders: UTF-8, GB18030 (with code page 936's euro byte),
// UTF-16, and where a character is cut at the end.
#include "runtime/text_decoders.h"

#include <algorithm>
#include <cstdint>

#include "runtime/text.h"

namespace rt::decoders {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// The length of the character that starts at `i`, or 0 where none does;
// `cp` is its code point.
std::size_t utf8_char(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  const auto second = static_cast<unsigned char>(s[i + 1]);
  if (second < lo || second > hi) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = utf8_char(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

const GbTables& GbTables::get() {
  static const GbTables tables;
  return tables;
}

GbTables::GbTables()
    : pairs_(126 * 256, u'\0'), levels_(0x9FFF - 0x4E00 + 1, 0), hangul_(0xD7A3 - 0xAC00 + 1, 0) {
  std::u16string syllables;
  for (char16_t c = 0xAC00; c <= 0xD7A3; ++c) syllables += c;
  // Each syllable becomes two bytes in EUC-KR, or "?" where it has none.
  const std::string in_euc_kr = convert_encoding(
      std::string_view(reinterpret_cast<const char*>(syllables.data()), syllables.size() * 2), "UTF-16LE",
      "EUC-KR");
  for (std::size_t at = 0, k = 0; at < in_euc_kr.size() && k < hangul_.size(); ++k) {
    const bool two = static_cast<unsigned char>(in_euc_kr[at]) >= 0x80;
    hangul_[k] = two;
    at += two ? 2 : 1;
  }
  std::string all;
  std::vector<std::size_t> slots;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      all += static_cast<char>(lead);
      all += static_cast<char>(trail);
      slots.push_back((lead - 0x81) * 256 + trail);
    }
  std::u16string units = gb_to_utf16(all);
  // Every pair is one character of the BMP; anything else means the
  // converter skipped or split one, and the pairs are converted alone.
  if (units.size() != slots.size()) {
    units.clear();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::u16string one = gb_to_utf16(std::string_view(all).substr(2 * i, 2));
      units += one.size() == 1 ? one[0] : u'\uFFFD';
    }
  }
  fill_four_bytes();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    pairs_[slots[i]] = units[i];
    const auto lead = static_cast<unsigned char>(all[2 * i]);
    const auto trail = static_cast<unsigned char>(all[2 * i + 1]);
    const char16_t c = units[i];
    if (trail < 0xA1 || c < 0x4E00 || c > 0x9FFF) continue;
    if (lead >= 0xB0 && lead <= 0xD7) levels_[c - 0x4E00] = 1;
    if (lead >= 0xD8 && lead <= 0xF7) levels_[c - 0x4E00] = 2;
  }
}

// Four-byte sequences of the BMP, converted together once: one at a time
// each would cost a converter of its own.
void GbTables::fill_four_bytes() {
  constexpr long kCount = 39420;  // 81 30 81 30 up to 84 31 A4 39
  std::string all;
  all.reserve(kCount * 4);
  for (long index = 0; index < kCount; ++index) {
    all += static_cast<char>(0x81 + index / 12600);
    all += static_cast<char>(0x30 + index / 1260 % 10);
    all += static_cast<char>(0x81 + index / 10 % 126);
    all += static_cast<char>(0x30 + index % 10);
  }
  std::u16string units = gb_to_utf16(all);
  four_.assign(kCount, u'\0');
  if (units.size() == static_cast<std::size_t>(kCount)) {
    for (long index = 0; index < kCount; ++index)
      if (units[static_cast<std::size_t>(index)] != u'?')
        four_[static_cast<std::size_t>(index)] = units[static_cast<std::size_t>(index)];
    return;
  }
  for (long index = 0; index < kCount; ++index) {
    const std::u16string one =
        gb_to_utf16(std::string_view(all).substr(static_cast<std::size_t>(index) * 4, 4));
    if (one.size() == 1 && one[0] != u'?') four_[static_cast<std::size_t>(index)] = one[0];
  }
}

// `gb` (GB18030 bytes, or code page 936 ones) appended to `text` as program
// text: the lone euro byte of code page 936 becomes the GB18030 euro sign.
std::size_t cp936_euro_count(std::string_view gb) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < gb.size(); at += gb_char_length(gb, at))
    n += static_cast<unsigned char>(gb[at]) == kCp936Euro;
  return n;
}

void append_gb_text(std::string& text, std::string_view gb) {
  constexpr char kEuro = static_cast<char>(kCp936Euro);
  std::size_t from = 0, walk = 0;
  for (std::size_t at = gb.find(kEuro); at != std::string_view::npos;
       at = gb.find(kEuro, std::max(walk, at + 1))) {
    // Walked character by character, as 80 is also the second byte of many.
    while (walk < at) walk += gb_char_length(gb, walk);
    if (walk != at) continue;
    text.append(gb.substr(from, at - from)).append("\xA2\xE3");
    from = walk = at + 1;
  }
  text.append(gb.substr(from));
}

// The code points of `bytes` read as GB18030; kInvalid for a byte that
// starts no character.
// Into `out` (its earlier contents replaced, its memory kept).
void gb18030_code_points(std::string_view bytes, std::vector<char32_t>& out) {
  const GbTables& tables = GbTables::get();
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    const std::size_t n = gb_char_length(bytes, i);
    if (n == 1) {
      out.push_back(b0 == kCp936Euro ? char32_t{0x20AC} : kInvalid);
    } else if (n == 2) {
      out.push_back(tables.two_byte(b0, static_cast<unsigned char>(bytes[i + 1])));
    } else {
      const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
      const auto b3 = static_cast<unsigned char>(bytes[i + 3]);
      const long index = (((b0 - 0x81) * 10L + (b1 - 0x30)) * 126L + (b2 - 0x81)) * 10L + (b3 - 0x30);
      constexpr long kFirstSupplementary = 189000;  // 90 30 81 30 is U+10000
      if (index >= kFirstSupplementary) {
        const long c = 0x10000 + index - kFirstSupplementary;
        out.push_back(c <= 0x10FFFF ? static_cast<char32_t>(c) : kInvalid);
      } else {
        // Four-byte characters of the BMP lie in ranges only the converter knows.
        const char16_t one = tables.four_byte(index);
        out.push_back(one != u'\0' ? char32_t{one} : kInvalid);
      }
    }
    i += n;
  }
}

bool valid_gb18030(std::string_view bytes) {
  std::vector<char32_t> cs;
  gb18030_code_points(bytes, cs);
  return std::find(cs.begin(), cs.end(), kInvalid) == cs.end();
}

// The code points of `bytes` read as UTF-8, into `out` (its earlier
// contents replaced): a byte that starts no character, or a character cut
// short (its lead byte and what it has of the rest), is one kInvalid.
void utf8_code_points(std::string_view bytes, std::vector<char32_t>& out) {
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t n = utf8_char(bytes, i, cp);
    if (n > 0) {
      out.push_back(cp);
      i += n;
      continue;
    }
    out.push_back(kInvalid);
    // The bytes of a character cut short count once; its first byte alone
    // where the second could not follow it (ED A0: a surrogate).
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t rest = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : 0;
    unsigned lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    ++i;
    while (rest > 0 && i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++i;
      --rest;
    }
  }
}

// Where a UTF-8 character cut short at the end of `bytes` starts (a lead
// byte followed by fewer continuation bytes than it announces), or npos.
std::size_t cut_utf8_at_end(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (c >= 0x80 && c < 0xC0) continue;  // a continuation byte: look further back
    const std::size_t wanted = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    return wanted > back ? bytes.size() - back : std::string_view::npos;
  }
  return std::string_view::npos;
}

// Where a GB18030 character cut short at the end of `bytes` starts (a lead
// byte with fewer than the bytes it needs after it), or npos.
std::size_t cut_gb18030_at_end(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = gb_char_length(bytes, at);
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    if (n == 1 && byte(0) >= 0x81 && byte(0) <= 0xFE) {
      const std::size_t rest = bytes.size() - at;
      const bool cut = rest == 1 || (rest <= 3 && byte(1) >= 0x30 && byte(1) <= 0x39 &&
                                     (rest == 2 || (byte(2) >= 0x81 && byte(2) <= 0xFE)));
      return cut ? at : std::string_view::npos;
    }
    at += n;
  }
  return std::string_view::npos;
}

std::string utf16_to_program_text(std::string_view body, bool little_endian) {
  const char* const from = little_endian ? "UTF-16LE" : "UTF-16BE";
  const auto unit_at = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(body[at]), b = static_cast<unsigned char>(body[at + 1]);
    return static_cast<char16_t>(little_endian ? a | b << 8 : b | a << 8);
  };
  // A mark starting a line is where two "Unicode" lists were joined: left
  // in, the line's first word would start with an invisible character and
  // match nothing.
  std::string kept;
  std::size_t copied = 0;
  for (std::size_t at = 2; at + 1 < body.size(); at += 2) {
    const char16_t before = unit_at(at - 2);
    if (unit_at(at) != 0xFEFF || (before != u'\r' && before != u'\n')) continue;
    kept.append(body.substr(copied, at - copied));
    copied = at + 2;
  }
  if (copied == 0) return convert_encoding(body, from, "GB18030");
  kept.append(body.substr(copied));
  return convert_encoding(kept, from, "GB18030");
}

// The line (counted from 1) of a UTF-16 body that first holds half a
// character (a lone surrogate, or an odd byte at the end), or 0; its lines
// are counted as those of any other file.
std::size_t utf16_unreadable_line(std::string_view body, bool little_endian) {
  const std::size_t units = body.size() / 2;
  const auto unit = [&](std::size_t k) {
    const auto a = static_cast<unsigned char>(body[2 * k]), b = static_cast<unsigned char>(body[2 * k + 1]);
    return static_cast<char16_t>(little_endian ? a | b << 8 : b | a << 8);
  };
  const auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string shape;  // a byte a unit: its line ends kept, any other unit as 'x'
  shape.reserve(units + 1);
  bool half = body.size() % 2 != 0;
  for (std::size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    if (high(u) && k + 1 < units && low(unit(k + 1))) {
      ++k;
    } else if (high(u) || low(u)) {
      half = true;
      shape += 'x';
      break;
    }
    shape += u == u'\r' ? '\r' : u == u'\n' ? '\n' : 'x';
  }
  if (!half) return 0;
  if (shape.empty() || shape.back() != 'x') shape += 'x';
  return line_spans(shape).size();
}

}  // namespace rt::decoders
