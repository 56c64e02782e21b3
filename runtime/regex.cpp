/*
 * Runs a RegExp over program text by converting both the pattern and the subject to UTF-8 for
 * PCRE2, then reporting every result as byte offsets into the caller's own text. map_subject
 * builds the converted subject together with a table from each UTF-8 byte back to its source
 * offset. compile turns the pattern and its switches into PCRE2 options, and run walks the matches
 * and hands each one's spans to a callback. execute and replace each supply their own callback to
 * run, and test is execute with global turned off.
 */
#include "runtime/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>

#include "runtime/text.h"

namespace rt {
namespace {

// 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4; a continuation or invalid lead counts
// as 1, so a walk always moves forward.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 6) return 2;
  if ((lead >> 4) == 14) return 3;
  if ((lead >> 3) == 30) return 4;
  return 1;
}

// The subject as the engine sees it (UTF-8) and, for every UTF-8 byte, the
// offset of the program-text character it came from, so that results are
// reported on the caller's bytes.
struct Subject {
  std::string utf8;
  std::vector<std::uint32_t> gb_offset;  // utf8.size() + 1 entries
};

// Converts the whole text at once, then walks both texts in step, one character against one
// character. False means the walk lost step: the UTF-8 ran out early or was left over, or a single
// byte came out as something other than itself or '?'. For example, "a" followed by a two-byte
// character becomes four UTF-8 bytes with gb_offset {0,1,1,1,3}.
bool map_whole(std::string_view gb, Subject& s) {
  s.utf8 = gb_to_utf8(gb);
  s.gb_offset.assign(s.utf8.size() + 1, 0);
  std::size_t gi = 0, ui = 0;
  while (gi < gb.size()) {
    const std::size_t glen = gb_char_length(gb, gi);
    if (ui >= s.utf8.size()) return false;
    const std::size_t ulen = utf8_length(static_cast<unsigned char>(s.utf8[ui]));
    if (ui + ulen > s.utf8.size()) return false;
    if (glen == 1 && ulen == 1 && gb[gi] != s.utf8[ui] && s.utf8[ui] != '?') return false;
    for (std::size_t k = 0; k < ulen; ++k) s.gb_offset[ui + k] = static_cast<std::uint32_t>(gi);
    gi += glen;
    ui += ulen;
  }
  if (ui != s.utf8.size()) return false;
  // The extra last entry maps an end offset equal to utf8.size() to the end of the subject.
  s.gb_offset[ui] = static_cast<std::uint32_t>(gb.size());
  return true;
}

// Character by character: slower, but exact whatever the converter does with
// malformed input as a whole.
void map_per_char(std::string_view gb, Subject& s) {
  s.utf8.clear();
  s.gb_offset.clear();
  for (std::size_t gi = 0; gi < gb.size();) {
    const std::size_t glen = gb_char_length(gb, gi);
    std::string piece = glen == 1 && static_cast<unsigned char>(gb[gi]) < 0x80
                            ? std::string(1, gb[gi])
                            : gb_to_utf8(gb.substr(gi, glen));
    // A character that converts to nothing still gets one byte, so its offset stays in the table.
    if (piece.empty()) piece.push_back('?');
    s.utf8 += piece;
    s.gb_offset.insert(s.gb_offset.end(), piece.size(), static_cast<std::uint32_t>(gi));
    gi += glen;
  }
  s.gb_offset.push_back(static_cast<std::uint32_t>(gb.size()));
}

Subject map_subject(std::string_view gb) {
  Subject s;
  if (!map_whole(gb, s)) map_per_char(gb, s);
  return s;
}

struct Compiled {
  pcre2_code* code = nullptr;
  ~Compiled() { pcre2_code_free(code); }
};

bool compile(const RegExp& re, Compiled& out) {
  const std::string pat = gb_to_utf8(re.pattern);
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS;
  // Without Multiline, DOLLAR_ENDONLY keeps "$" from matching before a final newline.
  options |= re.multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
  if (re.ignore_case) options |= PCRE2_CASELESS;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) return false;
  pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);
  int err = 0;
  PCRE2_SIZE err_off = 0;
  out.code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.data()), pat.size(), options, &err, &err_off, cctx);
  pcre2_compile_context_free(cctx);
  // The error code and offset are dropped; the caller only learns that compiling failed.
  return out.code != nullptr;
}

struct Span {
  bool set = false;
  std::size_t start = 0, end = 0;  // program-text byte offsets
};
using Spans = std::vector<Span>;  // [0] the whole match, then the groups

// Runs the search and hands each match's spans to `on_match`; false on a
// failed compile or search.
template <typename F>
bool run(const RegExp& re, std::string_view subject, F on_match) {
  Compiled c;
  if (!compile(re, c)) return false;
  const Subject s = map_subject(subject);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(c.code, nullptr);
  if (!md) return false;
  const auto* data = reinterpret_cast<PCRE2_SPTR>(s.utf8.data());
  const std::size_t len = s.utf8.size();
  std::uint32_t groups = 0;
  // The group count sizes Spans, so groups past rc still get an unset entry.
  pcre2_pattern_info(c.code, PCRE2_INFO_CAPTURECOUNT, &groups);
  bool ok = true;
  std::size_t pos = 0;
  std::uint32_t flags = 0;
  std::uint32_t check = 0;  // the converted subject is valid UTF-8; check it once
  while (pos <= len) {
    const int rc = pcre2_match(c.code, data, len, pos, flags | check, md, nullptr);
    check = PCRE2_NO_UTF_CHECK;
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (flags == 0) break;
      // An empty match was found here before: step one character (CR LF as one).
      flags = 0;
      // pos is below len here, because an empty match at the end already stopped the loop further
      // down.
      std::size_t step = utf8_length(static_cast<unsigned char>(s.utf8[pos]));
      if (s.utf8[pos] == '\r' && pos + 1 < len && s.utf8[pos + 1] == '\n') step = 2;
      pos += step;
      continue;
    }
    if (rc < 0) {
      ok = false;
      break;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    Spans spans(groups + 1);
    for (std::uint32_t g = 0; g <= groups && g < static_cast<std::uint32_t>(rc); ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      // Offsets are mapped back through gb_offset. With {0,1,1,1,3}, the UTF-8 span 1..4 becomes
      // 1..3.
      spans[g] = Span{true, s.gb_offset[ov[2 * g]], s.gb_offset[ov[2 * g + 1]]};
    }
    on_match(spans);
    if (!re.global) break;
    pos = ov[1];
    // After an empty match, the next try stays at the same place, anchored, and must not be empty.
    // If that fails, the NOMATCH branch steps one character. For "a*" over "ba" this gives "" at
    // 0, "a" at 1 and "" at 2.
    flags = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    // An empty match at the end leaves no character to step over.
    if (pos >= len && ov[0] == ov[1]) break;
  }
  pcre2_match_data_free(md);
  return ok;
}

// '$' (0x24) is never a byte inside a GB18030 character, so this byte scan finds only real dollar
// signs. A '$' at the very end is copied as it is.
void append_replacement(std::string& out, std::string_view tpl, std::string_view subject, const Spans& m) {
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    const char ch = tpl[i];
    if (ch != '$' || i + 1 >= tpl.size()) {
      out += ch;
      continue;
    }
    const char nx = tpl[i + 1];
    if (nx == '$') {
      out += '$';
      ++i;
    } else if (nx == '&') {
      out.append(subject.substr(m[0].start, m[0].end - m[0].start));
      ++i;
    } else if (nx == '`') {
      out.append(subject.substr(0, m[0].start));
      ++i;
    } else if (nx == '\'') {
      out.append(subject.substr(m[0].end));
      ++i;
    } else if (nx >= '0' && nx <= '9') {
      // Two digits when that names a group, else one; "$0" and unknown groups stay literal.
      std::size_t n = static_cast<std::size_t>(nx - '0');
      std::size_t used = 1;
      if (i + 2 < tpl.size() && tpl[i + 2] >= '0' && tpl[i + 2] <= '9') {
        const std::size_t two = n * 10 + static_cast<std::size_t>(tpl[i + 2] - '0');
        if (two >= 1 && two < m.size()) {
          n = two;
          used = 2;
        }
      }
      if (n >= 1 && n < m.size()) {
        // A group that took no part in the match expands to nothing.
        if (m[n].set) out.append(subject.substr(m[n].start, m[n].end - m[n].start));
        i += used;
      } else {
        out += ch;
      }
    } else {
      out += ch;
    }
  }
}

}  // namespace

// Each match becomes one RegexMatch, with one RegexSubMatch for each of groups 1..n. All offsets
// are byte offsets into the program text.
std::optional<RegexMatchCollection> RegExp::execute(std::string_view subject) const {
  RegexMatchCollection matches;
  const bool ok = run(*this, subject, [&](const Spans& spans) {
    RegexMatch m;
    m.first_index = spans[0].start;
    m.value = std::string(subject.substr(spans[0].start, spans[0].end - spans[0].start));
    for (std::size_t g = 1; g < spans.size(); ++g) {
      RegexSubMatch sm;
      if (spans[g].set) {
        sm.matched = true;
        sm.first_index = spans[g].start;
        sm.value = std::string(subject.substr(spans[g].start, spans[g].end - spans[g].start));
      }
      m.submatches.push_back(std::move(sm));
    }
    matches.push_back(std::move(m));
  });
  if (!ok) return std::nullopt;
  return matches;
}

std::optional<std::string> RegExp::replace(std::string_view subject, std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  const bool ok = run(*this, subject, [&](const Spans& spans) {
    // Matches arrive in order and never overlap, so the text between the previous match and this
    // one is copied first. `copied` then lets the tail be appended once run ends.
    out.append(subject.substr(copied, spans[0].start - copied));
    append_replacement(out, replacement, subject, spans);
    copied = spans[0].end;
  });
  if (!ok) return std::nullopt;
  out.append(subject.substr(copied));
  return out;
}

bool RegExp::test(std::string_view subject) const {
  // The copy searches only for the first match, whatever this object's global switch says.
  RegExp first = *this;
  first.global = false;
  const auto m = first.execute(subject);
  // A failed search and a search with no match both give false.
  return m && !m->empty();
}

}  // namespace rt
