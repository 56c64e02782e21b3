// Text routines every subsystem uses to cut values out of pages and answers,
// take separator-joined texts apart and put them together again.
//
// Texts are program text (GB18030 bytes). Positions are 1-based byte positions,
// -1 means "not found". Scans step over whole characters (two or four bytes),
// so a match never begins inside a character. Blanks are the ASCII space and
// the full-width space (A1 A1); tab, CR and LF are not blanks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lark {

// An ordered list of texts. Routines speak of 1-based indexes; the vector is 0-based.
using TextArray = std::vector<std::string>;

// ---- primitives -----------------------------------------------------------

// First occurrence beginning at or after `start` (below 1 counts as 1). An empty
// `sought` gives `start` while a byte remains from there, else -1. With
// `ignore_case`, only ASCII letters fold.
int find_text(std::string_view text, std::string_view sought, int start = 1, bool ignore_case = false);

// Last occurrence lying wholly within the first `limit` - 1 bytes (the whole text
// without a limit); a limit of 1 or less finds nothing.
int find_text_backwards(std::string_view text, std::string_view sought,
                        std::optional<int> limit = std::nullopt, bool ignore_case = false);

// For each of `sought`, whether find_text finds it in `text` from the start;
// one pass over the text however many texts are sought.
std::vector<bool> find_each_text(std::string_view text, const TextArray& sought);

// Leading and trailing blanks removed.
std::string trim_blanks(std::string_view text);

// At most `length` bytes from `start`; empty when start lies outside the text or length < 1.
std::string middle_text(std::string_view text, int start, int length);

// Every occurrence replaced, left to right without overlap; an empty `sought` changes nothing.
std::string replace_all(std::string_view text, std::string_view sought, std::string_view replacement);

// Pieces between separators. Empty pieces between separators stay; an empty
// last piece is dropped; an empty text gives no pieces; an empty separator
// gives the whole text as one piece.
TextArray split_text(std::string_view text, std::string_view separator);

// ---- cutting values out of texts --------------------------------------------

// The body between the start marker nearest before the first end marker that
// follows the first start marker, and that end marker (markers found ignoring
// case). Trimmed unless `keep_blanks`. "" when either marker is missing;
// prefix + suffix when both occur but no end marker follows the first start.
// `end_mode` 1 moves the end on to `further_end_marker`; `from_first_start`
// keeps the body starting after the first start marker.
std::string text_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                         std::string_view prefix = {}, std::string_view suffix = {}, bool keep_blanks = false,
                         int end_mode = 0, std::string_view further_end_marker = {},
                         bool from_first_start = false);

// The item collectors' name for the same routine.
inline std::string text_between_v2(std::string_view text, std::string_view start_marker,
                                   std::string_view end_marker, std::string_view prefix = {},
                                   std::string_view suffix = {}, bool keep_blanks = false, int end_mode = 0,
                                   std::string_view further_end_marker = {}, bool from_first_start = false) {
  return text_between(text, start_marker, end_marker, prefix, suffix, keep_blanks, end_mode,
                      further_end_marker, from_first_start);
}

// Untrimmed text between the first start marker found from `start_position`
// and the next end marker. "#引号" in either marker stands for a double quote.
std::string text_between_first(std::string_view text, std::string_view start_marker,
                               std::string_view end_marker, int start_position = 1, bool ignore_case = false);

struct ExtractOptions {
  bool append = false;  // keep what `items` already holds
  std::string suffix{};
  std::string prefix{};
  bool keep_blanks = false;
  bool replace = false;  // replace `sought` by `replacement` in each body
  std::string sought{};
  std::string replacement{};
  bool cut_at_stop_marker = false;  // cut each body before `stop_marker`
  std::string stop_marker{};
  bool images_only = false;  // keep only items for which is_image_url holds
};

// Every body between a start marker and the next end marker (each beginning
// after the start marker nearest to its end), blank bodies dropped, duplicates
// kept. Pumps window events after each body. Returns the size of `items`.
int extract_all_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                        TextArray& items, const ExtractOptions& options = {});

// The parts of a header line "Name: value" before and after its first ":",
// trimmed of blanks; both empty when the line has no ":".
std::string header_line_name(std::string_view line);
std::string header_line_value(std::string_view line);

// True when the trimmed text contains ".jpg", ".gif", ".png", ".jpeg" or ".bmp" in any case.
bool is_image_url(std::string_view text);

// ---- lists --------------------------------------------------------------------

struct SplitOptions {
  bool append = false;
  bool raw_items = false;         // do not trim the pieces
  bool keep_line_breaks = false;  // do not strip CR and LF from the pieces
  bool drop_duplicates = false;
  bool replace = false;  // replace `sought` by `replacement` in each piece
  std::string sought{};
  std::string replacement{};
};

// Trims `text` in place; when it then equals `empty_marker` the array is
// emptied (also when appending). Otherwise the pieces at `separator` are
// cleaned and appended, empty ones too. Returns the number of items.
int split_text_to_list(std::string& text, std::string_view empty_marker, std::string_view separator,
                       TextArray& items, const SplitOptions& options = {});
int split_text_to_list(std::string_view text, std::string_view empty_marker, std::string_view separator,
                       TextArray& items, const SplitOptions& options = {});

// Removes later repetitions (exact bytes), keeping first occurrences in order.
int remove_duplicate_items(TextArray& items);

// Keeps the first element of each key, in order, and drops the later ones;
// returns how many are left. One pass and a hash of the keys, so a long list
// costs its length, not its length squared. `key_of` returns text held by the
// element itself (a reference or a view into it), which stays put until every
// key has been seen.
template <class T, class KeyOf>
std::size_t keep_first_of_each(std::vector<T>& items, KeyOf key_of) {
  using Key = decltype(key_of(std::declval<const T&>()));
  static_assert(std::is_lvalue_reference_v<Key> || std::is_same_v<std::decay_t<Key>, std::string_view>,
                "a key made anew would be gone before it is compared");
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  std::vector<bool> first(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    first[i] = seen.insert(std::string_view(key_of(std::as_const(items[i])))).second;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!first[i]) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  return kept;
}

struct JoinOptions {
  bool raw_items = false;
  bool keep_line_breaks = false;
  bool drop_duplicates = false;  // changes the caller's array when it is not const
  bool replace = false;          // replace every text of `sought_list` by `replacement`
  TextArray sought_list{};
  std::string replacement{};
};

// Joins the cleaned items. Empty items before the first non-empty one leave no
// separator behind; later empty items do: ("", a, "", b) joined by | is a||b.
std::string join_list_to_text(TextArray& items, std::string_view separator, const JoinOptions& options = {});
std::string join_list_to_text(const TextArray& items, std::string_view separator,
                              const JoinOptions& options = {});

// Trim, remove every LF, trim, remove every CR. The variable form writes the result back.
std::string strip_crlf(std::string& text);
std::string strip_crlf(std::string_view text);

// True when an element equals `text` byte for byte; `index_out` gets its
// 1-based index (0 when none).
bool find_text_in_array(const TextArray& items, std::string_view text, int& index_out);
bool find_text_in_array(const TextArray& items, std::string_view text);

// ---- files and log boxes ----------------------------------------------------------

// Writes `text` + CR LF at the end of the file (emptied first with `overwrite`),
// creating it when missing. False when the file cannot be written.
bool write_text_file(std::string_view path, std::string_view text, bool overwrite = false);

// A multi-line edit box as the log routines see it: takes text to add at its end.
using LogBox = std::function<void(std::string_view)>;

// Appends `text` + CR LF to the log box. Safe from any thread as far as the box
// itself is; an empty box does nothing.
void append_log_line(const LogBox& box, std::string_view text);

}  // namespace lark
