/*
 * Cuts repeated fragments out of page text, builds level-joined parts, cleans record values and
 * decodes JSON fragments and numeric character references; each routine stands alone and shares no
 * state. The routines that take a std::string& write their result back into it and also return it,
 * so a caller may use either.
 */
#include "collect/collector_text.h"

#include <charconv>
#include <cstdint>

#include "foundation/codings.h"
#include "foundation/regex_matcher.h"
#include "runtime/events.h"

namespace lark {

std::string level_separator(int level) { return "*M*-*FG" + std::to_string(level) + "*"; }

int extract_all_between_nearest(std::string_view text, std::string_view start_marker,
                                std::string_view end_marker, TextArray& items,
                                const NearestExtractOptions& options) {
  // Without append the list is emptied before the markers are checked, so empty markers then give
  // 0.
  if (!options.append) items.clear();
  if (start_marker.empty() || end_marker.empty()) return static_cast<int>(items.size());
  const int start_length = static_cast<int>(start_marker.size());
  int s = 0, e = 0;  // 1-based positions; the next searches begin after them
  for (;;) {
    const int first_start = find_text(text, start_marker, s + 1, true);
    // Stops as soon as no start marker lies past the last piece's start or no end marker lies past
    // the last end.
    if (first_start == -1 || find_text(text, end_marker, e + 1, true) == -1) break;
    e = find_text(text, end_marker, first_start + start_length, true);
    if (e == -1) break;
    // The start marker nearest before the end marker: the first one found
    // lies wholly before it, so there always is one.
    const int q = find_text_backwards(text, start_marker, e, true) + start_length;
    std::string piece;
    if (options.extend) {
      const int extended = find_text(text, options.extension_marker, e, true);
      // When no extension marker follows, the piece stays empty and is dropped, and the next end
      // search starts again from the text's beginning.
      e = extended == -1 ? 0 : extended;
      if (extended != -1) piece = middle_text(text, q, e - q);
    } else {
      piece = middle_text(text, q, e - q);
    }
    s = q;  // beyond the previous start, so the loop always ends
    if (options.replace) piece = replace_all(piece, options.sought, options.replacement);
    std::string trimmed = trim_blanks(piece);
    // Blankness is judged on the trimmed piece even when raw keeps the blanks.
    if (!trimmed.empty()) items.push_back(options.prefix + (options.raw ? piece : trimmed) + options.suffix);
    rt::process_events();
  }
  return static_cast<int>(items.size());
}

void append_level_part(TextArray& parts, std::string_view text, bool finish, int level, std::string& out) {
  parts.emplace_back(text);
  if (!finish) return;
  // Joined raw with line breaks kept, so each part enters the output unchanged.
  out = join_list_to_text(static_cast<const TextArray&>(parts), level_separator(level),
                          JoinOptions{.raw_items = true, .keep_line_breaks = true});
  parts.clear();
}

std::string clean_cell_value(std::string& text) {
  // Trimmed again after the TABs go, so that a blank that stood before a
  // trailing TAB does not survive into the record.
  text = trim_blanks(replace_all(trim_blanks(text), "\t", ""));
  // An empty cell and "{null}" both become "0", and the colon swap is skipped for them.
  if (text.empty() || text == "{null}") return "0";
  text = replace_all(text, "：", ":");
  return text;
}

std::string decode_json_fragment(std::string& text, bool keep_quotes) {
  strip_crlf(text);
  text = replace_all(text, "\\/", "/");
  json_unescape_text(text);
  if (!keep_quotes) text = replace_all(text, "\"", "");
  return text;
}

void append_missing_items(const TextArray& source, TextArray& target) {
  // Compared against a copy of the target as it began, which is why repeats inside source are all
  // appended.
  const TextArray before = target;
  for (const std::string& item : source) {
    if (!find_text_in_array(before, item)) target.push_back(item);
  }
}

namespace {

// The character of a code point as program text; empty for a value that
// names no character.
std::string character_of(std::string_view digits, int base) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The digits must be read to their end; a value beyond 32 bits fails here and yields no
  // character.
  if (error != std::errc() || end != digits.data() + digits.size()) return {};
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  std::u16string wide;
  if (value >= 0x10000) {
    value -= 0x10000;
    // Above U+FFFF a surrogate pair is built: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    wide += static_cast<char16_t>(0xD800 + (value >> 10));
    wide += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
  } else {
    wide += static_cast<char16_t>(value);
  }
  return wide_to_multibyte(wide, 936);
}

}  // namespace

std::string decode_numeric_entities(std::string& text) {
  RegexMatcher matcher;
  if (!matcher.execute("&#(\\d+);|&#[xX]([0-9A-Fa-f]+);", text, true, true, true)) return text;
  std::string decoded = text;
  // Matches are numbered from 1; an empty first group means the hexadecimal form matched.
  for (int i = 1; i <= matcher.match_count(); ++i) {
    const std::string entity = matcher.match_text(i);
    const std::string decimal = matcher.submatch(i, 1);
    const std::string character =
        decimal.empty() ? character_of(matcher.submatch(i, 2), 16) : character_of(decimal, 10);
    // Replaces every copy of the entity at once, so a later match of the same entity finds nothing
    // left to change.
    if (!character.empty()) decoded = replace_all(decoded, entity, character);
  }
  text = decoded;
  return text;
}

std::string make_file_name_safe(std::string& text) {
  // Each character is deleted, not replaced, so "a/b:c" becomes "abc".
  for (const char* ch : {"\\", "/", ":", "?", "\"", "<", ">", "|", "*"}) text = replace_all(text, ch, "");
  return text;
}

}  // namespace lark
