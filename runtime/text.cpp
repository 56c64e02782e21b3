#include "runtime/text.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace rt {
namespace {

// Byte length of the character at the start of `in` for the encodings we know,
// so that an unconvertible character is replaced whole.
std::size_t char_length_in(std::string_view enc, const char* in, std::size_t left) {
  if (left == 0) return 0;
  const auto b = static_cast<unsigned char>(in[0]);
  auto is = [&](const char* name) { return strcasecmp(std::string(enc).c_str(), name) == 0; };
  if (is("UTF-8")) {
    // The lead byte with the continuation bytes that follow it, at most as many
    // as it announces: a cut-off character is one "?", and what follows survives.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    std::size_t i = 1;
    while (i < n && i < left && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
    return i;
  }
  if (is("UTF-16LE")) {
    if (left < 2) return left;
    const unsigned u = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && left >= 4) {
      const unsigned v = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
      if (v >= 0xDC00 && v < 0xE000) return 4;
    }
    return 2;
  }
  if (is("GB18030") || is("GBK") || is("CP936") || is("GB2312")) {
    return gb_char_length(std::string_view(in, left), 0);
  }
  return 1;
}

// Opening a conversion costs far more than a short conversion itself (page
// escapes convert a few characters at a time), so each thread keeps the
// conversions it opened, each with "?" as its target writes it.
class Conversions {
 public:
  struct Conversion {
    iconv_t cd;
    std::string question;
  };

  ~Conversions() {
    for (Entry& e : entries_) iconv_close(e.conversion.cd);
  }

  // Null cd when the pair cannot be converted. The state is reset for a new text.
  Conversion get(const char* from, const char* to) {
    for (Entry& e : entries_) {
      if (e.from == from && e.to == to) {
        iconv(e.conversion.cd, nullptr, nullptr, nullptr, nullptr);
        return e.conversion;
      }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {nullptr, {}};
    if (entries_.size() == kKept) {
      iconv_close(entries_.front().conversion.cd);
      entries_.erase(entries_.begin());
    }
    entries_.push_back({from, to, {cd, question_in(to)}});
    return entries_.back().conversion;
  }

 private:
  static constexpr std::size_t kKept = 16;
  struct Entry {
    std::string from, to;
    Conversion conversion;
  };

  static std::string question_in(const char* to) {
    std::string question;
    iconv_t qd = iconv_open(to, "ASCII");
    if (qd != reinterpret_cast<iconv_t>(-1)) {
      char q = '?';
      char* qin = &q;
      std::size_t qleft = 1;
      char buf[8];
      char* qout = buf;
      std::size_t qroom = sizeof buf;
      if (iconv(qd, &qin, &qleft, &qout, &qroom) != static_cast<std::size_t>(-1))
        question.assign(buf, qout - buf);
      iconv_close(qd);
    }
    if (question.empty()) question.assign(1, '?');
    return question;
  }

  std::vector<Entry> entries_;
};

}  // namespace

void convert_encoding_into(std::string_view in, const char* from, const char* to, std::string& out) {
  out.clear();
  if (in.empty()) return;
  thread_local Conversions conversions;
  const Conversions::Conversion conversion = conversions.get(from, to);
  if (!conversion.cd) return;
  iconv_t cd = conversion.cd;
  const std::string& question = conversion.question;

  const std::string_view from_name(from);
  char* src = const_cast<char*>(in.data());
  const char* const end = in.data() + in.size();
  // Written straight into `out`, which grows only when the text does: a
  // caller that keeps `out` for the next text converts into memory it has
  // touched already, and no buffer sized for the worst case is faulted in.
  std::size_t used = 0;
  const auto room_for = [&](std::size_t more) {
    if (out.size() - used < more) out.resize(std::max(out.size() * 2, used + more));
  };
  room_for(in.size() + 16);
  const auto convert = [&](char** from_ptr, std::size_t* from_left) {
    char* dst = out.data() + used;
    std::size_t room = out.size() - used;
    const std::size_t r = iconv(cd, from_ptr, from_left, &dst, &room);
    used = static_cast<std::size_t>(dst - out.data());
    return r;
  };
  // ASCII is the same bytes in UTF-8 and program text and never part of a
  // longer UTF-8 character: its runs, most of a page, are copied as they are.
  const bool copy_ascii =
      strcasecmp(from, "UTF-8") == 0 && (strcasecmp(to, "GB18030") == 0 || strcasecmp(to, "UTF-8") == 0);
  const auto ascii = [](const char* p) { return static_cast<unsigned char>(*p) < 0x80; };
  while (src < end) {
    const char* run_end = end;
    if (copy_ascii) {
      const char* p = src;
      while (p < end && ascii(p)) ++p;
      if (p > src) {
        const auto n = static_cast<std::size_t>(p - src);
        room_for(n);
        std::memcpy(out.data() + used, src, n);
        used += n;
        src += n;
        continue;
      }
      while (p < end && !ascii(p)) ++p;
      run_end = p;
    }
    std::size_t left = static_cast<std::size_t>(run_end - src);
    while (left > 0) {
      if (convert(&src, &left) != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        room_for(std::max(out.size() - used + 1, left + 16));
        continue;
      }
      // EILSEQ (bad or unconvertible) and EINVAL (cut off, or too short to tell):
      // replace one character and go on, so nothing valid after it is lost.
      std::size_t skip = char_length_in(from_name, src, left);
      if (skip == 0) skip = 1;
      room_for(question.size());
      out.replace(used, question.size(), question);
      used += question.size();
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flush any shift state.
  room_for(16);
  while (convert(nullptr, nullptr) == static_cast<std::size_t>(-1) && errno == E2BIG)
    room_for(out.size() - used + 16);
  out.resize(used);
}

std::string convert_encoding(std::string_view in, const char* from, const char* to) {
  std::string out;
  convert_encoding_into(in, from, to, out);
  return out;
}

std::string gb_to_utf8(std::string_view gb) { return convert_encoding(gb, "GB18030", "UTF-8"); }
std::string utf8_to_gb(std::string_view utf8) { return convert_encoding(utf8, "UTF-8", "GB18030"); }

namespace {

std::u16string to_utf16(std::string_view in, const char* from) {
  const std::string bytes = convert_encoding(in, from, "UTF-16LE");
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string utf16_bytes(std::u16string_view s) {
  std::string bytes(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return bytes;
}

}  // namespace

std::u16string gb_to_utf16(std::string_view gb) { return to_utf16(gb, "GB18030"); }
std::u16string utf8_to_utf16(std::string_view utf8) { return to_utf16(utf8, "UTF-8"); }

std::string utf16_to_gb(std::u16string_view utf16) {
  return convert_encoding(utf16_bytes(utf16), "UTF-16LE", "GB18030");
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  return convert_encoding(utf16_bytes(utf16), "UTF-16LE", "UTF-8");
}

std::size_t gb_char_length(std::string_view t, std::size_t pos) {
  if (pos >= t.size()) return 0;
  const auto b0 = static_cast<unsigned char>(t[pos]);
  if (b0 < 0x81 || b0 == 0xFF) return 1;
  if (pos + 1 >= t.size()) return 1;
  const auto b1 = static_cast<unsigned char>(t[pos + 1]);
  if (b1 >= 0x30 && b1 <= 0x39) {
    if (pos + 3 >= t.size()) return 1;
    const auto b2 = static_cast<unsigned char>(t[pos + 2]);
    const auto b3 = static_cast<unsigned char>(t[pos + 3]);
    if (b2 >= 0x81 && b2 <= 0xFE && b3 >= 0x30 && b3 <= 0x39) return 4;
    return 1;
  }
  if (b1 >= 0x40 && b1 <= 0xFE && b1 != 0x7F) return 2;
  return 1;
}

bool is_gb_char_boundary(std::string_view text, std::size_t pos) {
  std::size_t i = 0;
  while (i < pos && i < text.size()) i += gb_char_length(text, i);
  return i == pos;
}

std::size_t gb_char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += gb_char_length(text, i)) ++n;
  return n;
}

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Calls `each` with every code point; false at the first invalid sequence.
template <typename Each>
bool walk_utf8(std::string_view s, Each&& each) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      each(char32_t{b});
      ++i;
      continue;
    }
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    char32_t cp;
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
      return false;
    }
    if (i + n > s.size()) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    each(cp);
    i += n;
  }
  return true;
}

// How unlike a seller's text a character is: 0 for what Chinese text holds
// (ASCII, Han characters, CJK and general punctuation, full-width forms, kana,
// arrows, circled numbers and shapes); 1 for a Latin-1 sign (¥ £ ¬ ÷); 2 for
// anything else (Latin, Greek, Cyrillic or Hebrew letters, private-use
// characters, controls).
int oddness(char32_t c) {
  if (c < 0x80) return 0;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF01 && c <= 0xFFEF) ||
      (c >= 0x2010 && c <= 0x206F) || (c >= 0x2100 && c <= 0x27BF))
    return 0;
  if ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return 1;
  return 2;
}

// The oddness of `bytes` read as GB18030: a byte that starts no character
// costs as much as an odd character.
long long gb18030_oddness(std::string_view bytes) {
  long long sum = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = gb_char_length(bytes, i);
    if (n == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80) sum += 2;
    i += n;
  }
  const std::u16string units = gb_to_utf16(bytes);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    sum += oddness(c);
  }
  return sum;
}

}  // namespace

// Short texts are where the two readings meet: 女装 in GB18030 (C5 AE D7 B0)
// is also valid UTF-8 ("Ů" and a Hebrew letter). Valid UTF-8 stays UTF-8
// unless its characters are less like a seller's text than the GB18030
// reading; a tie goes to UTF-8, since GB18030 text is rarely valid UTF-8 by
// chance while UTF-8 text almost always reads as some GB18030.
DecodedTextFile decode_text_file(std::string_view bytes) {
  DecodedTextFile out;
  const bool bom = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  const std::string_view body = bom ? bytes.substr(kUtf8Bom.size()) : bytes;
  bool non_ascii = false;
  long long utf8_oddness = 0;
  const bool utf8 = walk_utf8(body, [&](char32_t c) {
    non_ascii |= c >= 0x80;
    utf8_oddness += oddness(c);
  });
  bool use_utf8 = bom;
  if (!bom && utf8 && non_ascii) use_utf8 = utf8_oddness == 0 || utf8_oddness <= gb18030_oddness(body);
  if (use_utf8) {
    out.encoding = bom ? TextFileEncoding::utf8_bom : TextFileEncoding::utf8;
    out.text = utf8_to_gb(body);
  } else {
    out.text.assign(bytes);
  }
  out.exact = encode_text_file(out.text, out.encoding) == bytes;
  return out;
}

std::string encode_text_file(std::string_view text, TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::gb18030:
      return std::string(text);
    case TextFileEncoding::utf8:
      return gb_to_utf8(text);
    case TextFileEncoding::utf8_bom:
      return std::string(kUtf8Bom) + gb_to_utf8(text);
  }
  return std::string(text);
}

}  // namespace rt
