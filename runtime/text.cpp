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
  if (is("UTF-16LE") || is("UTF-16BE")) {
    if (left < 2) return left;
    const int lo = is("UTF-16LE") ? 0 : 1;
    const auto unit = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(in[at + lo]) |
                                   (static_cast<unsigned char>(in[at + 1 - lo]) << 8));
    };
    const unsigned u = unit(0);
    if (u >= 0xD800 && u < 0xDC00 && left >= 4) {
      const unsigned v = unit(2);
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

std::vector<LineSpan> line_spans(std::string_view text) {
  std::vector<LineSpan> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::size_t next = end;
    // CR CR LF is one line end: a CR LF file whose LF a tool made CR LF
    // again. Read as two, it would put an empty line after every line.
    if (next < text.size())
      next += text.compare(next, 3, "\r\r\n") == 0 ? 3 : text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({at, end, next});
    at = next;
  }
  return lines;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  for (const LineSpan& l : line_spans(text)) out.emplace_back(text.substr(l.begin, l.end - l.begin));
  return out;
}

std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const LineSpan& l : line_spans(text)) {
    out.append(text.substr(l.begin, l.end - l.begin));
    if (l.next > l.end) out += "\r\n";
  }
  return out;
}

}  // namespace rt
