// Text files a seller supplies: which encoding they were written in,
// weighed over what the strict decoders (runtime/text_decoders.h) read.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"
#include "runtime/text_decoders.h"
#include "runtime/text_weights.h"

namespace rt {
namespace {

using namespace decoders;

using text_weights::accented;
using text_weights::ascii_digit;
using text_weights::ascii_lower;
using text_weights::ascii_upper;
using text_weights::chinese;
using text_weights::cjk_punctuation;
using text_weights::cost;
using text_weights::everyday_chinese;
using text_weights::han;
using text_weights::letter;
using text_weights::lone_character_first;
using text_weights::scattered_letters;
using text_weights::script_character;
using text_weights::seller_character;
using text_weights::weigh;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Readings closer than this are both shown to the seller: one sign or
// letter against one Chinese character, where only the seller knows.
constexpr long long kDoubt = 3;
// The most one line read without doubt counts for the close lines of its file.
constexpr long long kVote = 10;
// How much likelier a UTF-8 reading with bytes it cannot read must be than
// a whole GB18030 reading of the same line to be taken.
constexpr long long kFlawedUtf8 = 12;
// How many bytes a UTF-8 reading cannot read make a line no UTF-8 line.
constexpr std::size_t kFlawsOfNoUtf8Line = 3;
// How much likelier a close line's own words make one reading, past which
// its neighbours or the other close lines do not silently overrule it.
constexpr long long kAgainst = 20;
// How many lines read without doubt on each side of a close line decide it.
constexpr std::ptrdiff_t kNeighbours = 2;

// How one line of a file reads: the weighing of its two readings and what
// was decided for it.
struct LineRead {
  LineSpan span;
  bool ascii = true;
  std::size_t utf8_end = 0, gb_end = 0;  // the bytes read before a character cut at the file's end
  std::size_t utf8_bad = 0, gb_bad = 0;  // bytes or cut characters each reading cannot read
  std::size_t gb_euros = 0;              // lone euro bytes of code page 936 in the GB18030 reading
  long long margin = 0;                  // how much likelier the UTF-8 reading is
  bool seller_utf8 = false;              // the UTF-8 reading is a seller's text throughout
  bool seller_gb18030 = false;           // the GB18030 reading is a seller's Chinese throughout
  bool everyday_gb18030 = false;         // the GB18030 reading is whole and everyday Chinese throughout
  bool clear = false;                    // decided by the line alone
  bool lone_letter = false;              // one letter against one Chinese character, which goes first
  bool stray_byte = false;               // one byte no UTF-8 character takes, before an ASCII one
  bool utf8 = false;
  bool readable = true;
};

// A UTF-8 line damaged by one byte: the bytes no UTF-8 character takes (a
// byte dropped, a stray one, a character cut at the file's end) are those
// of one character and the stray byte, and a whole character a seller
// writes in three or four bytes (an everyday Chinese one) stands elsewhere
// on the line, which GB18030 text hardly ever makes by chance; a rarer one
// (碁 of 宏碁) counts only where the GB18030 reading is no everyday
// Chinese either (`rare_counts`), as such GB18030 text makes one by
// chance (充电宝 holds the bytes of 籦). Such a line
// is no GB18030 line on its own say: the lines around it tell whether it
// is a damaged UTF-8 line or a GB18030 one.
bool utf8_damaged_by_one_byte(std::string_view line, bool rare_counts) {
  constexpr std::size_t kOneCharacterAndAByte = 5;
  std::size_t first = std::string_view::npos, end = 0, bad = 0;
  bool whole_character = false;
  for (std::size_t i = 0; i < line.size();) {
    char32_t c = 0;
    const std::size_t n = utf8_char(line, i, c);
    if (n == 0) {
      first = std::min(first, i);
      end = ++i;
      ++bad;
      continue;
    }
    whole_character |= n >= 3 && (seller_character(c) || (rare_counts && han(c)));
    i += n;
  }
  return whole_character && bad > 0 && bad <= kOneCharacterAndAByte - 1 &&
         end - first <= kOneCharacterAndAByte;
}

// A line whose one byte no UTF-8 character takes stands before an ASCII
// one that GB18030 reads with it as one character (Size \xD7M as Size 譓,
// Ca\x93f茅 as Ca揻茅). No character of GB2312 ends in an ASCII byte: the
// GB18030 reading is a rare or traditional character glued to a Latin
// word, as much a stray or cut byte's doing as a seller's.
bool stray_byte_before_ascii(std::string_view line) {
  std::size_t bad = 0, at = 0;
  for (std::size_t i = 0; i < line.size() && bad < 2;) {
    char32_t c = 0;
    const std::size_t n = utf8_char(line, i, c);
    if (n == 0) {
      at = i++;
      ++bad;
      continue;
    }
    i += n;
  }
  if (bad != 1 || at + 1 >= line.size() || static_cast<unsigned char>(line[at + 1]) >= 0x80) return false;
  std::size_t i = 0;
  while (i < at) i += gb_char_length(line, i);
  return i == at && gb_char_length(line, at) == 2;
}

// Whether the bytes of a UTF-8 character cut at the file's end, its lead
// byte alone or with one or two more, begin a character of some script's
// words (E2 80 begins a dash or a quote, E5 A5 one of 奀 to 奿, E4 alone
// one of 䀀 to 俿), not one no one writes (EE begins one of private use),
// nor none at all (ED A1 would be half a surrogate, F5 beyond Unicode).
bool cut_script_character(std::string_view cut) {
  if (cut.empty()) return false;
  const auto lead = static_cast<unsigned char>(cut.front());
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (cut.size() >= length) return false;
  if (cut.size() == 1) {
    // Cut right after its lead byte, as often as after a later one: each
    // byte that could have come next.
    for (int next = 0x80; next < 0xC0; ++next) {
      const std::string two{cut.front(), static_cast<char>(next)};
      char32_t c = 0;
      if (length == 2 ? utf8_char(two, 0, c) == 2 && script_character(c) : cut_script_character(two))
        return true;
    }
    return false;
  }
  std::string whole(cut);
  whole.resize(length, '\x80');
  char32_t lowest = 0;
  if (utf8_char(whole, 0, lowest) != length) return false;
  const char32_t count = char32_t{1} << (6 * (length - cut.size()));
  for (char32_t c = lowest; c < lowest + count; ++c)
    if (script_character(c)) return true;
  return false;
}

bool all_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t invalid_count(const std::vector<char32_t>& cs) {
  return static_cast<std::size_t>(std::count(cs.begin(), cs.end(), kInvalid));
}

// One line weighed on its own. `last` is a last line without a line end,
// where a character cut short is the file's end rather than a fault.
LineRead weigh_line(std::string_view line, bool last, bool mark) {
  LineRead r;
  if (all_ascii(line)) return r;
  r.ascii = false;
  thread_local std::vector<char32_t> utf8, gb18030;
  const auto read_utf8 = [&](std::size_t end) {
    r.utf8_end = end;
    utf8_code_points(line.substr(0, end), utf8);
    r.utf8_bad = invalid_count(utf8);
  };
  const auto read_gb18030 = [&](std::size_t end) {
    r.gb_end = end;
    gb18030_code_points(line.substr(0, end), gb18030);
    r.gb_bad = invalid_count(gb18030);
    r.gb_euros = cp936_euro_count(line.substr(0, end));
  };
  read_utf8(line.size());
  read_gb18030(line.size());
  const bool damaged_utf8 =
      r.utf8_bad > 0 &&
      utf8_damaged_by_one_byte(line, !std::all_of(gb18030.begin(), gb18030.end(), everyday_chinese));
  const bool stray_byte = r.utf8_bad == 1 && !damaged_utf8 && stray_byte_before_ascii(line);
  // A GB18030 line cut at the file's end is whole up to its cut, and as
  // much no UTF-8 line as a whole one.
  if (last && r.utf8_bad >= kFlawsOfNoUtf8Line && r.gb_bad > 0) {
    const std::size_t cut = cut_gb18030_at_end(line);
    if (cut != std::string_view::npos) read_gb18030(cut);
    if (r.gb_bad > 0) read_gb18030(line.size());
  }
  if (r.utf8_bad >= kFlawsOfNoUtf8Line && r.gb_bad == 0 && !damaged_utf8) {
    // No UTF-8 line has this many flaws: a GB18030 line, weighed no further.
    r.clear = true;
    r.margin = -kVote;
    return r;
  }
  // A character cut at the file's end is weighed as a byte the reading
  // cannot read, but it does not make the line unreadable.
  r.margin = weigh(gb18030, false) - weigh(utf8, true);
  // Asked only of a line valid as UTF-8 that leans towards GB18030: one of
  // what sellers write, or one of letters and signs of any script (ꆈꌠ,
  // ㄅㄆ, ლარი) where the GB18030 reading is no everyday Chinese but
  // characters beyond GB2312 or signs (陠堦尃), which is as much garble.
  // Not one whose words mix letters of two alphabets (小住 as Сס).
  const bool everyday_gb18030 = std::all_of(gb18030.begin(), gb18030.end(), everyday_chinese);
  r.everyday_gb18030 = everyday_gb18030 && r.gb_bad == 0 && r.gb_euros == 0 && r.gb_end == line.size();
  r.seller_utf8 = r.utf8_bad == 0 && r.margin < kDoubt && !scattered_letters(utf8) &&
                  (std::all_of(utf8.begin(), utf8.end(), seller_character) ||
                   (!everyday_gb18030 && std::all_of(utf8.begin(), utf8.end(), script_character)));
  // And of one that leans towards UTF-8 by no more than a letter or two,
  // where the GB18030 reading is words of Chinese characters, simplified or
  // traditional (螞蟻 against Λρ), none glued to a Latin letter as the
  // bytes of an accent are (M脺ller against Müller). One beside a number
  // is a seller's too (3楼301, 2位).
  // Where the UTF-8 reading is Chinese characters too, a Latin letter
  // beside them is no accent's bytes (XL濯板江 against XL媰彭).
  const bool han_only = r.utf8_bad == 0 && std::all_of(utf8.begin(), utf8.end(), [](char32_t c) {
                          return c < 0x80 || han(c) || cjk_punctuation(c);
                        });
  bool gb18030_words = r.gb_bad == 0 && r.gb_euros == 0;
  for (std::size_t i = 0; i < gb18030.size() && gb18030_words; ++i) {
    const char32_t c = gb18030[i];
    if (c < 0x80) {
      gb18030_words = c >= 0x20 || c == '\t';
    } else {
      const auto latin = [&](std::size_t k) { return k < gb18030.size() && letter(gb18030[k]); };
      const auto digit = [&](std::size_t k) { return k < gb18030.size() && ascii_digit(gb18030[k]); };
      // Beside a number, a measure word (3楼, 2位, 5件) is an everyday
      // character; a sign before a number (卤0.5 for ±0.5) is one alone.
      const bool beside_number = digit(i + 1) || (i > 0 && digit(i - 1));
      gb18030_words = han(c) && (han_only || (!latin(i + 1) && !(i > 0 && latin(i - 1)))) &&
                      !(digit(i + 1) && !(i > 0 && digit(i - 1))) &&
                      (!beside_number || GbTables::get().han_level(c) == 1);
    }
  }
  r.seller_gb18030 = gb18030_words && r.margin > -kDoubt && r.margin < kFlawedUtf8;
  // A sign or letter or two of a seller's, and no Chinese word of the
  // other reading (°C against 掳C, Đức, 5½): only the seller
  // knows, and the reading offered first is the sign, as the one a list of
  // everyday Chinese is least likely to hold alone.
  const std::size_t utf8_signs =
      static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char32_t c) { return c >= 0x80; }));
  // Where a seller puts it: a sign beside its number or unit (5½ against
  // 5陆, where a Chinese character after a number is otherwise a measure
  // word: 3楼301, 2位), or an accented letter inside a Latin word (Đức,
  // Ştefan, Əli); not a price sign or a mark beside Chinese-like bytes.
  const auto in_place = [&](std::size_t i, long long most) {
    if (utf8[i] < 0x80) return true;
    // A run of accented letters touching a Latin word's plain ones.
    std::size_t from = i, to = i + 1;
    while (from > 0 && accented(utf8[from - 1])) --from;
    while (to < utf8.size() && accented(utf8[to])) ++to;
    const bool in_word = (from > 0 && (ascii_lower(utf8[from - 1]) || ascii_upper(utf8[from - 1]))) ||
                         (to < utf8.size() && (ascii_lower(utf8[to]) || ascii_upper(utf8[to])));
    return cost(utf8, i, true) <= (accented(utf8[i]) && in_word ? 12 : most);
  };
  bool signs_in_place = true;
  for (std::size_t i = 0; i < utf8.size(); ++i) signs_in_place &= in_place(i, 6);
  if (r.seller_utf8 && utf8_signs <= 2 && signs_in_place &&
      std::none_of(utf8.begin(), utf8.end(), [](char32_t c) { return c >= 0x80 && chinese(c); }))
    r.margin = std::max(r.margin, 1LL);
  // A line of one character against one: asked, what the two are deciding
  // which is offered first.
  if (const int first = lone_character_first(utf8, gb18030); first != 0 && r.utf8_bad == 0 && r.gb_bad == 0) {
    r.seller_utf8 = true;
    r.lone_letter = first < 0;
    r.margin = first > 0 ? std::max(r.margin, 1LL) : std::min(r.margin, -1LL);
  }
  if (last && r.utf8_bad > 0) {
    const std::size_t cut = cut_utf8_at_end(line);
    if (cut != std::string_view::npos) {
      read_utf8(cut);
      if (r.utf8_bad > 0) read_utf8(line.size());
    }
  }
  if (last && r.gb_bad > 0) {
    const std::size_t cut = cut_gb18030_at_end(line);
    if (cut != std::string_view::npos) {
      read_gb18030(cut);
      if (r.gb_bad > 0) read_gb18030(line.size());
    }
  }
  r.readable = r.utf8_bad == 0 || r.gb_bad == 0;
  // The euro byte is also the last byte of many UTF-8 characters (﹀ is
  // EF B9 80): a line whole as UTF-8 reads as UTF-8, as before it was read.
  if (r.utf8_bad == 0 && (r.gb_bad > 0 || r.gb_euros > 0)) {
    r.clear = r.utf8 = true;
  } else if (r.utf8_bad > 0) {
    // A UTF-8 line cut inside a character or with a stray byte, its flaw
    // counted, against a whole GB18030 reading of the same bytes, which
    // then are garble of rare characters. Damage is rare, so alone such a
    // line is UTF-8 only where clearly likelier; in a UTF-8 list the lines
    // around decide, as for any line, and one read as UTF-8 is named.
    if (r.gb_bad > 0) {
      // Both readings flawed: after a UTF-8 mark, a line UTF-8 reads but
      // for one damaged character is the editor's own.
      r.clear = true;
      r.utf8 = r.margin > 0 || (mark && damaged_utf8);
    } else if (mark) {
      // After a UTF-8 mark a damaged UTF-8 line is likelier than garble;
      // a GB18030 block pasted in still reads as its everyday words.
      r.clear = true;
      r.utf8 = damaged_utf8 || stray_byte || r.margin > -kFlawedUtf8;
    } else {
      r.margin -= kFlawedUtf8;
      r.utf8 = r.margin >= 0 && r.utf8_bad < kFlawsOfNoUtf8Line;
      r.clear = r.utf8 || (r.margin <= -2 * kFlawedUtf8 && !damaged_utf8 && !stray_byte);
      // The lines around decide, never overruled by the garble's weight;
      // alone, it reads as GB18030, as such a line did before, but where
      // those are no everyday words (只使用 a byte short reads 彧浣跨敤)
      // the seller is asked: a one-word list would otherwise filter on
      // garble unnamed.
      if (!r.clear && damaged_utf8) {
        r.margin = std::clamp(r.margin, 1 - kAgainst, -kDoubt);
        r.seller_utf8 = !r.everyday_gb18030;
      }
      // A stray byte before an ASCII one: the lines around decide, and a
      // list weighs it as damage (decode_lines); a line alone reads as
      // GB18030 (丂, XL碼), as it did before.
      if (!r.clear && stray_byte) {
        r.stray_byte = true;
        r.margin = -kDoubt;
        r.seller_gb18030 = true;
      }
    }
    if (r.utf8) r.readable = false;
  } else if (mark) {
    r.clear = r.utf8 = true;
  } else if (const bool utf8_cut = r.utf8_end < line.size(); utf8_cut != (r.gb_end < line.size())) {
    // Whole in one reading and cut at the file's end in the other: the
    // whole one unless the cut one is clearly likelier.
    r.clear = true;
    r.utf8 = utf8_cut ? r.margin >= kFlawedUtf8 : r.margin > -kFlawedUtf8;
    // Nor clearly less likely, or letters and signs up to the cut: the last
    // line of a UTF-8 list cut short, whose bytes are also GB18030 (数据线
    // cut reads 鏁版嵁绾, XL好 cut reads XL濂). What stands before the cut
    // character tells nothing of it, and its first bytes are a Chinese
    // character as often as not: the lines around decide; alone, the
    // seller is asked, the whole reading first.
    const bool letters_to_the_cut = utf8_cut && std::all_of(utf8.begin(), utf8.end(), script_character) &&
                                    cut_script_character(line.substr(r.utf8_end));
    if (utf8_cut && !r.utf8 && (r.margin > -kFlawedUtf8 || damaged_utf8 || letters_to_the_cut)) {
      r.clear = false;
      r.margin = -kDoubt;
      r.seller_utf8 = true;
    }
    // The other way about: a UTF-8 line of letters and signs, whole, whose
    // GB18030 reading holds only up to a cut (Ъ ḁ against 歇 岣). A whole
    // UTF-8 reading is rarely chance, and the garble's weight alone does
    // not tell it from a cut Chinese line: unless the GB18030 reading is
    // clearly likelier, the lines around decide; alone, the seller is
    // asked, the whole reading first.
    const bool whole_letters = !utf8_cut && std::all_of(utf8.begin(), utf8.end(), script_character);
    if (whole_letters && !r.utf8 && r.margin > -kAgainst) {
      r.clear = false;
      r.utf8 = true;
      r.margin = kDoubt;
      r.seller_gb18030 = true;
    }
    // And the last line of a GB18030 list cut short, whose everyday words
    // up to the cut are also whole UTF-8 (楠榜 cut reads 骰, 斐济 cut 쳼):
    // as with a UTF-8 list cut short, the lines around decide, and going
    // against a clear leaning of the line's own, the seller is asked.
    // Alone, the whole reading stays where clearly likelier (a UTF-8 小 is
    // also 灏 and a cut byte), and otherwise is asked about, first.
    const bool everyday_to_the_cut = !utf8_cut && r.gb_bad == 0 && r.gb_euros == 0 &&
                                     std::any_of(gb18030.begin(), gb18030.end(), han) &&
                                     std::all_of(gb18030.begin(), gb18030.end(), everyday_chinese);
    if (everyday_to_the_cut && r.utf8 && r.clear) {
      r.clear = false;
      r.seller_gb18030 = r.margin < kAgainst;
      r.margin = std::max(r.margin, kDoubt);
    }
  } else {
    r.utf8 = r.margin > 0;
    r.clear = (r.margin >= kDoubt || r.margin <= -kDoubt) && (r.utf8 ? !r.seller_gb18030 : !r.seller_utf8);
  }
  constexpr std::size_t kKept = std::size_t{1} << 22;
  if (utf8.capacity() > kKept) std::vector<char32_t>().swap(utf8);
  if (gb18030.capacity() > kKept) std::vector<char32_t>().swap(gb18030);
  return r;
}

// The program text of lines, each in its encoding: the UTF-8 ones converted
// together, the others as they are (a byte no encoding reads as "?", a
// GB18030 character cut at the file's end kept as its byte).
std::string lines_text(std::string_view body, std::size_t start, const std::vector<LineRead>& reads,
                       const std::vector<bool>& utf8, std::vector<DecodedLine>* lines) {
  // A file of one encoding throughout, as most are, converts whole; not
  // where a mark inside it is left out.
  bool all_utf8 = true, all_gb18030 = true;
  for (std::size_t i = 0; i < reads.size() && (all_utf8 || all_gb18030); ++i) {
    const LineRead& r = reads[i];
    if (r.span.begin != (i == 0 ? 0 : reads[i - 1].span.next)) all_utf8 = all_gb18030 = false;
    if (r.ascii) continue;
    const std::size_t length = r.span.end - r.span.begin;
    all_utf8 &= utf8[i] && r.utf8_bad == 0 && r.utf8_end == length;
    all_gb18030 &= !utf8[i] && r.gb_bad == 0;
  }
  if (all_utf8 || all_gb18030) {
    std::string text;
    if (all_gb18030)
      append_gb_text(text, body);
    else
      text = utf8_to_gb(body);
    if (lines) {
      const std::vector<LineSpan> spans = line_spans(text);
      lines->reserve(reads.size());
      for (std::size_t i = 0; i < reads.size() && i < spans.size(); ++i) {
        const LineRead& r = reads[i];
        lines->push_back(
            {start + r.span.begin, start + r.span.end, start + r.span.next, spans[i].begin, spans[i].end,
             !r.ascii && utf8[i] ? TextFileEncoding::utf8 : TextFileEncoding::gb18030, r.ascii, r.readable});
      }
    }
    return text;
  }
  std::string batch;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].ascii || !utf8[i]) continue;
    const LineRead& r = reads[i];
    batch.append(body.substr(r.span.begin, r.utf8_end)).append(1, '\n');
  }
  const std::string converted = batch.empty() ? std::string() : utf8_to_gb(batch);
  std::size_t from = 0;
  std::string text;
  text.reserve(body.size() + body.size() / 4);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const LineRead& r = reads[i];
    const std::string_view line = body.substr(r.span.begin, r.span.end - r.span.begin);
    const std::size_t text_begin = text.size();
    if (r.ascii) {
      text.append(line);
    } else if (utf8[i]) {
      const std::size_t to = converted.find('\n', from);
      text.append(converted, from, to - from);
      from = to + 1;
      if (r.utf8_end < line.size()) text += '?';
    } else if (r.gb_bad == 0) {
      append_gb_text(text, line);
    } else {
      for (std::size_t at = 0; at < line.size();) {
        const std::size_t n = gb_char_length(line, at);
        const auto b = static_cast<unsigned char>(line[at]);
        if (at >= r.gb_end || b < 0x80)
          text.append(line.substr(at, n));
        else if (b == kCp936Euro)
          text += "\xA2\xE3";
        else if (n == 1 || (n == 4 && !valid_gb18030(line.substr(at, 4))))
          text += '?';
        else
          text.append(line.substr(at, n));
        at += n;
      }
    }
    if (lines) {
      DecodedLine d;
      d.begin = start + r.span.begin;
      d.end = start + r.span.end;
      d.next = start + r.span.next;
      d.text_begin = text_begin;
      d.text_end = text.size();
      d.ascii = r.ascii;
      d.encoding = !r.ascii && utf8[i] ? TextFileEncoding::utf8 : TextFileEncoding::gb18030;
      d.readable = r.readable;
      lines->push_back(d);
    }
    text.append(body.substr(r.span.end, r.span.next - r.span.end));
  }
  return text;
}

// The lines of `bytes` after its first `start` (a UTF-8 mark), each read on
// its own. A line whose readings are close takes the side the lines read
// without doubt take together; where those take none either, the close
// lines are weighed together and the seller is asked.
DecodedTextFile decode_lines(std::string_view bytes, std::size_t start, bool mark) {
  using E = TextFileEncoding;
  const std::string_view body = bytes.substr(start);
  const std::vector<LineSpan> spans = line_spans(body);
  std::vector<LineRead> reads;
  reads.reserve(spans.size());
  std::vector<std::size_t> decided;  // the lines read without doubt, in order
  for (const LineSpan& span : spans) {
    const bool last = span.next == body.size() && span.end == span.next;
    LineRead r;
    bool marked = false;
    // A mark at the start of a line inside the file is where two lists
    // were joined: it is left out of the text, or the line's first word
    // would start with an invisible character and match nothing. Not where
    // the bytes after it are no whole UTF-8: then the mark's bytes are the
    // start of GB18030 words (锘柯啊 begins with them).
    const bool inside = start > 0 || span.begin > 0;
    if (inside && body.substr(span.begin, kUtf8Bom.size()) == kUtf8Bom &&
        span.end - span.begin >= kUtf8Bom.size()) {
      const std::size_t after = span.begin + kUtf8Bom.size();
      r = weigh_line(body.substr(after, span.end - after), last, true);
      marked = r.ascii || (r.utf8 && r.utf8_bad == 0);
      r.span = {after, span.end, span.next};
    }
    if (!marked) {
      r = weigh_line(body.substr(span.begin, span.end - span.begin), last, mark);
      r.span = span;
    }
    // A line neither reading reads is a vote only where its readings are
    // far apart: else it would outvote the lone signs around it.
    const bool says_nothing = r.utf8_bad > 0 && r.gb_bad > 0 && r.margin < kDoubt && r.margin > -kDoubt;
    if (!r.ascii && r.clear && !says_nothing) decided.push_back(reads.size());
    reads.push_back(r);
  }
  // Each line read without doubt is a vote, not a weight: one long line,
  // or one full of bytes the other encoding cannot read, must not outweigh
  // the others.
  const auto vote = [&](std::size_t i) {
    const LineRead& r = reads[i];
    return r.utf8 ? std::clamp(r.margin, kDoubt, kVote) : std::clamp(r.margin, -kVote, -kDoubt);
  };
  DecodedTextFile out;
  // A close line reads as the lines nearest it that were read without
  // doubt: a block pasted from another file is read as that file was.
  long long joint = 0;
  bool any_doubt = false, seller_utf8 = false, seller_gb18030 = false, asked = false;
  bool leans_utf8 = false, leans_gb18030 = false;  // a close line whose own words lean clearly
  std::vector<char> close_side(reads.size(), 0);   // 1: UTF-8, -1: GB18030, 0: put to the seller
  // Lone letters line after line are nobody's list, while one-character
  // Chinese words are (芯 写 携): asked about only where one stands alone.
  const auto lone_letters = std::count_if(
      reads.begin(), reads.end(), [](const LineRead& r) { return !r.ascii && !r.clear && r.lone_letter; });
  // Nor beside a line that leans to GB18030 on its own (亍 below 一些, whose
  // bytes are also һЩ): a list of Chinese words holds one-character ones.
  const bool chinese_beside = std::any_of(reads.begin(), reads.end(), [](const LineRead& r) {
    return !r.ascii && !r.lone_letter && !r.utf8 && r.margin <= -kDoubt;
  });
  const auto written_lines =
      std::count_if(reads.begin(), reads.end(), [](const LineRead& r) { return r.span.end > r.span.begin; });
  // A line GB18030 reads as everyday Chinese and UTF-8 only with a byte
  // damaged (离开目录, 设备, 且未提供: a byte no UTF-8 character takes
  // among stray characters, 뿪Ŀ¼, 豸, ǒδṩ), or whole but as characters
  // its own words clearly weigh against (目录 against Ŀ¼), makes a UTF-8
  // list of the close lines a damaged or unlikely one: beside it, a close
  // line that leans to GB18030 on its own (亍 against a lone ء, 唷 against
  // a character cut at the file's end) is no reason to ask, as a GB18030
  // list of everyday words needs nothing rare; nor is a line of signs
  // alone whose bytes are everyday characters (隆 against ¡), as likely a
  // one-character word as a lone sign. One whose sign stands beside a Latin
  // word or a number (°C, iPhone®) is: there GB18030 would glue a
  // character to it.
  const bool everyday_list =
      written_lines > 1 && std::any_of(reads.begin(), reads.end(), [](const LineRead& r) {
        return !r.ascii && !r.clear && r.everyday_gb18030 && (r.utf8_bad > 0 || r.margin <= -kAgainst);
      });
  const auto signs_alone = [&](const LineRead& r) {
    const std::string_view line = body.substr(r.span.begin, r.span.end - r.span.begin);
    return r.everyday_gb18030 && std::none_of(line.begin(), line.end(), [](char c) {
             return ascii_digit(c) || ascii_lower(c) || ascii_upper(c);
           });
  };
  // One byte damaged is one line: a list of other lines (Latin words, or
  // ones whose signs lean to UTF-8) with one stray byte before an ASCII
  // one is a damaged UTF-8 list, named, the GB18030 reading offered
  // second. Two such lines are a GB18030 list of rare or traditional
  // characters (S碼, M碼).
  const auto stray_lines = std::count_if(
      reads.begin(), reads.end(), [](const LineRead& r) { return !r.ascii && !r.clear && r.stray_byte; });
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const LineRead& r = reads[i];
    if (r.ascii || r.clear) continue;
    const long long margin = r.stray_byte && stray_lines == 1 && written_lines > 1 ? kDoubt : r.margin;
    const auto at = std::lower_bound(decided.begin(), decided.end(), i) - decided.begin();
    long long near = 0;
    for (auto k = at - 1; k >= 0 && k >= at - kNeighbours; --k)
      near += vote(decided[static_cast<std::size_t>(k)]);
    for (auto k = at; k < static_cast<std::ptrdiff_t>(decided.size()) && k < at + kNeighbours; ++k)
      near += vote(decided[static_cast<std::size_t>(k)]);
    // The lines near decide, unless they go against what the line's own
    // words clearly say (鞋 appended to a UTF-8 list): then it is asked.
    const bool against = (near >= kDoubt && margin <= -kAgainst) || (near <= -kDoubt && margin >= kAgainst);
    if ((near >= kDoubt || near <= -kDoubt) && !against) {
      close_side[i] = near > 0 ? 1 : -1;
      continue;
    }
    any_doubt = true;
    asked |= against;
    leans_utf8 |= margin >= kAgainst;
    leans_gb18030 |= margin <= -kAgainst;
    joint += near + margin;
    seller_utf8 |= r.seller_utf8 && !(r.lone_letter && (lone_letters > 1 || chinese_beside)) &&
                   !(everyday_list && (r.margin < 0 || signs_alone(r)));
    seller_gb18030 |= r.seller_gb18030;
  }
  // The close lines nothing near decides for are weighed together, and the
  // seller is asked where they stay close, or where together they go
  // against what one of them clearly says on its own.
  const bool close_utf8 = joint > 0;
  asked |= close_utf8 ? leans_gb18030 : leans_utf8;
  if (any_doubt)
    out.doubtful =
        (joint < kDoubt && joint > -kDoubt) || asked || (close_utf8 ? seller_gb18030 : seller_utf8);
  std::vector<bool> utf8(reads.size());
  std::size_t utf8_lines = 0, gb18030_lines = 0;
  bool whole = true;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const LineRead& r = reads[i];
    if (r.ascii) continue;
    utf8[i] = r.clear ? r.utf8 : close_side[i] != 0 ? close_side[i] > 0 : close_utf8;
    if (r.utf8_bad > 0 && r.gb_bad == 0) reads[i].readable = !utf8[i];
    ++(utf8[i] ? utf8_lines : gb18030_lines);
    whole &= r.readable && (utf8[i] ? r.utf8_end : r.gb_end) == r.span.end - r.span.begin &&
             (utf8[i] || r.gb_euros == 0);
    if (!r.readable && out.unreadable_line == 0) out.unreadable_line = i + 1;
  }
  out.text = lines_text(body, start, reads, utf8, &out.lines);
  if (mark)
    out.encoding = E::utf8_bom;
  else if (out.doubtful)
    out.encoding = close_utf8 ? E::utf8 : E::gb18030;
  else
    out.encoding = utf8_lines > gb18030_lines ? E::utf8 : E::gb18030;
  const bool utf8_file = out.encoding != E::gb18030;
  out.exact = whole && (utf8_file ? gb18030_lines : utf8_lines) == 0 &&
              (!utf8_file || std::count(out.text.begin(), out.text.end(), '?') ==
                                 std::count(body.begin(), body.end(), '?'));
  if (out.doubtful) {
    out.other = close_utf8 ? E::gb18030 : E::utf8;
    std::vector<bool> flipped = utf8;
    for (std::size_t i = 0; i < reads.size(); ++i)
      if (!reads[i].ascii && !reads[i].clear && close_side[i] == 0) flipped[i] = !close_utf8;
    out.other_text = lines_text(body, start, reads, flipped, nullptr);
  } else {
    out.other = utf8_file ? E::gb18030 : E::utf8;
  }
  return out;
}

}  // namespace

std::string_view text_file_encoding_name(TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::gb18030:
      return "GB18030";
    case TextFileEncoding::utf8:
      return "UTF-8";
    case TextFileEncoding::utf8_bom:
      return "UTF-8 BOM";
    case TextFileEncoding::utf16le:
      return "UTF-16LE";
    case TextFileEncoding::utf16be:
      return "UTF-16BE";
  }
  return "GB18030";
}

DecodedTextFile decode_text_file_as(std::string_view bytes, TextFileEncoding encoding) {
  DecodedTextFile out;
  out.encoding = encoding;
  const auto body = [&](std::string_view bom) {
    return bytes.substr(0, bom.size()) == bom ? bytes.substr(bom.size()) : bytes;
  };
  switch (encoding) {
    case TextFileEncoding::gb18030:
      out.text.assign(bytes);
      break;
    case TextFileEncoding::utf8:
    case TextFileEncoding::utf8_bom:
      out.text = utf8_to_gb(body(kUtf8Bom));
      break;
    case TextFileEncoding::utf16le:
    case TextFileEncoding::utf16be: {
      // Cut inside its last character, the file is a copy cut short, read
      // as one in UTF-8 is: the cut reads as "?" and names no line.
      const bool little_endian = encoding == TextFileEncoding::utf16le;
      const std::string_view mark = little_endian ? kUtf16LeBom : kUtf16BeBom;
      const std::size_t cut = bytes.starts_with(mark) ? cut_character_at_end(bytes, encoding) : bytes.npos;
      const std::string_view whole = body(mark).substr(0, cut == bytes.npos ? bytes.npos : cut - mark.size());
      out.text = utf16_to_program_text(whole, little_endian);
      if (cut != bytes.npos) out.text += '?';
      out.unreadable_line = utf16_unreadable_line(whole, little_endian);
      break;
    }
  }
  out.exact = encode_text_file(out.text, out.encoding) == bytes;
  return out;
}

// Short texts are where the two readings meet: 女装 in GB18030 (C5 AE D7 B0)
// is also valid UTF-8 ("Ů" and a Hebrew letter), and ¥99包邮 in UTF-8 is
// also GB18030 (楼99鍖呴偖). Which characters a reading is made of tells them
// apart: a seller writes everyday Chinese, ASCII and a few signs, rarely
// rare characters or stray letters. A line of one sign or letter against
// one Chinese character is always asked: a sign or a Latin or Greek letter
// is offered first (®, é, Ω), a letter of another alphabet only against a
// character beyond GB2312 (小 before С).
DecodedTextFile decode_text_file(std::string_view bytes) {
  if (bytes.substr(0, kUtf16LeBom.size()) == kUtf16LeBom)
    return decode_text_file_as(bytes, TextFileEncoding::utf16le);
  if (bytes.substr(0, kUtf16BeBom.size()) == kUtf16BeBom)
    return decode_text_file_as(bytes, TextFileEncoding::utf16be);
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    DecodedTextFile out = decode_lines(bytes, kUtf8Bom.size(), true);
    // EF BB BF also begins GB18030 text (锘 and a character of row BF): such
    // a file with no UTF-8 after the mark is GB18030 throughout. A UTF-8
    // line with a byte or two damaged is UTF-8 after it all the same.
    const bool utf8_after = valid_utf8(bytes.substr(kUtf8Bom.size())) ||
                            std::any_of(out.lines.begin(), out.lines.end(), [](const DecodedLine& l) {
                              return !l.ascii && l.encoding == TextFileEncoding::utf8;
                            });
    if (utf8_after || !valid_gb18030(bytes)) return out;
    return decode_lines(bytes, 0, false);
  }
  return decode_lines(bytes, 0, false);
}

std::size_t cut_character_at_end(std::string_view bytes, TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::gb18030:
      return cut_gb18030_at_end(bytes);
    case TextFileEncoding::utf8:
    case TextFileEncoding::utf8_bom:
      return cut_utf8_at_end(bytes);
    case TextFileEncoding::utf16le:
    case TextFileEncoding::utf16be: {
      // Counted after the mark: an odd byte, and a first surrogate before it
      // (or alone) whose second never came.
      constexpr std::size_t kMark = 2;
      if (bytes.size() <= kMark) return std::string_view::npos;
      std::size_t end = bytes.size(), at = std::string_view::npos;
      if ((end - kMark) % 2 != 0) at = --end;
      if (end >= kMark + 2) {
        const auto high =
            static_cast<unsigned char>(bytes[encoding == TextFileEncoding::utf16le ? end - 1 : end - 2]);
        if (high >= 0xD8 && high <= 0xDB) at = end - 2;
      }
      return at;
    }
  }
  return std::string_view::npos;
}

std::string encode_text_file(std::string_view text, TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::gb18030:
      return std::string(text);
    case TextFileEncoding::utf8:
      return gb_to_utf8(text);
    case TextFileEncoding::utf8_bom:
      return std::string(kUtf8Bom) + gb_to_utf8(text);
    case TextFileEncoding::utf16le:
      return std::string(kUtf16LeBom) + convert_encoding(text, "GB18030", "UTF-16LE");
    case TextFileEncoding::utf16be:
      return std::string(kUtf16BeBom) + convert_encoding(text, "GB18030", "UTF-16BE");
  }
  return std::string(text);
}

}  // namespace rt
