#include "foundation/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace lark {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t char_len(std::string_view text, std::size_t pos) { return rt::gb_char_length(text, pos); }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares `sought` with the bytes at `pos`. Case folds only characters that are
// single ASCII bytes of `sought`: the second byte of a two-byte character may
// look like a letter and must still compare exactly.
bool matches_at(std::string_view text, std::size_t pos, std::string_view sought, bool ignore_case) {
  if (text.size() - pos < sought.size()) return false;
  if (!ignore_case) return std::memcmp(text.data() + pos, sought.data(), sought.size()) == 0;
  for (std::size_t j = 0; j < sought.size();) {
    const std::size_t n = char_len(sought, j);
    if (n == 1) {
      if (fold(text[pos + j]) != fold(sought[j])) return false;
    } else if (std::memcmp(text.data() + pos + j, sought.data() + j, n) != 0) {
      return false;
    }
    j += n;
  }
  return true;
}

// Bytes that never continue a character, whatever comes before them: a
// character starts at such a byte and, as it stands alone, right after it too.
bool stands_alone(unsigned char b) { return b < 0x30 || (b >= 0x3A && b < 0x40) || b == 0x7F || b == 0xFF; }

// Tells whether positions, asked in increasing order, begin a character of
// the walk that starts at `origin`. Each question resumes the walk where the
// last one stopped, or just after the nearest byte that stands alone, so a
// whole scan walks each byte at most once and most candidates cost a glance
// at the byte before them.
class CharStarts {
 public:
  CharStarts(std::string_view text, std::size_t origin) : text_(text), at_(origin) {}

  bool at(std::size_t pos) {
    // Everything between the previous question and at_ lies inside one character.
    if (pos < at_) return false;
    for (std::size_t q = pos; q > at_; --q) {
      if (stands_alone(static_cast<unsigned char>(text_[q - 1]))) {
        at_ = q;
        break;
      }
    }
    while (at_ < pos) at_ += char_len(text_, at_);
    return at_ == pos;
  }

 private:
  std::string_view text_;
  std::size_t at_;  // a character start at or before every position still to be asked
};

// Positions in [from, stop) holding either byte, met in increasing order; stop when none is left.
class EitherByte {
 public:
  EitherByte(const char* base, char a, char b, std::size_t from, std::size_t stop)
      : base_(base),
        a_(a),
        b_(b),
        stop_(stop),
        next_a_(find(a, from)),
        next_b_(a == b ? stop : find(b, from)) {}

  std::size_t next(std::size_t pos) {
    if (next_a_ < pos) next_a_ = find(a_, pos);
    if (next_b_ < pos) next_b_ = find(b_, pos);
    return std::min(next_a_, next_b_);
  }

 private:
  std::size_t find(char c, std::size_t pos) const {
    const void* hit = std::memchr(base_ + pos, c, stop_ - pos);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base_) : stop_;
  }

  const char* base_;
  char a_, b_;
  std::size_t stop_, next_a_, next_b_;
};

// glibc's memmem walks a two-byte needle one byte at a time; the escapes of
// a page ("\\u", "\\/") are sought thousands of times over megabytes, and a
// vector search for their first byte is several times quicker.
const void* find_bytes(const char* hay, std::size_t size, std::string_view sought) {
  if (sought.size() != 2) return memmem(hay, size, sought.data(), sought.size());
  for (const char* at = hay; size >= 2;) {
    const auto* hit = static_cast<const char*>(std::memchr(at, sought[0], size - 1));
    if (!hit) return nullptr;
    if (hit[1] == sought[1]) return hit;
    size -= static_cast<std::size_t>(hit + 1 - at);
    at = hit + 1;
  }
  return nullptr;
}

// First occurrence at or after `from` (0-based, taken as a character start)
// that ends at or before `end`. Candidates come from a byte search; only
// those are checked for lying on a character start.
std::size_t scan_first(std::string_view text, std::string_view sought, std::size_t from, bool ignore_case,
                       std::size_t end = npos) {
  end = std::min(end, text.size());
  if (sought.empty() || sought.size() > end) return npos;
  const std::size_t last = end - sought.size();
  if (from > last) return npos;
  CharStarts starts(text, from);
  const char* base = text.data();
  if (!ignore_case) {
    for (std::size_t pos = from; pos <= last;) {
      const void* hit = find_bytes(base + pos, end - pos, sought);
      if (!hit) return npos;
      const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      if (starts.at(found)) return found;
      pos = found + 1;
    }
    return npos;
  }
  const char first = sought[0];
  const char lower = fold(first);
  const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
  EitherByte candidates(base, lower, upper, from, last + 1);
  for (std::size_t pos = from; pos <= last; ++pos) {
    pos = candidates.next(pos);
    if (pos > last) break;
    if (matches_at(text, pos, sought, true) && starts.at(pos)) return pos;
  }
  return npos;
}

// Last occurrence that starts at or after `from` and ends at or before `end`.
std::size_t scan_last(std::string_view text, std::string_view sought, std::size_t from, std::size_t end,
                      bool ignore_case) {
  std::size_t found = npos;
  for (std::size_t pos = scan_first(text, sought, from, ignore_case, end); pos != npos;
       pos = scan_first(text, sought, pos + char_len(text, pos), ignore_case, end)) {
    found = pos;
  }
  return found;
}

int to_position(std::size_t pos) { return pos == npos ? -1 : static_cast<int>(pos) + 1; }

bool is_blank_at(std::string_view text, std::size_t pos, std::size_t len) {
  return (len == 1 && text[pos] == ' ') || (len == 2 && text[pos] == '\xA1' && text[pos + 1] == '\xA1');
}

std::string clean_item(std::string_view item, bool raw, bool keep_line_breaks) {
  std::string out = raw ? std::string(item) : trim_blanks(item);
  if (!keep_line_breaks) out = strip_crlf(std::string_view(out));
  return out;
}

}  // namespace

int find_text(std::string_view text, std::string_view sought, int start, bool ignore_case) {
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (sought.empty()) return from < text.size() ? static_cast<int>(from) + 1 : -1;
  if (from >= text.size()) return -1;
  return to_position(scan_first(text, sought, from, ignore_case));
}

int find_text_backwards(std::string_view text, std::string_view sought, std::optional<int> limit,
                        bool ignore_case) {
  if (limit && *limit <= 1) return -1;
  const std::size_t end = limit ? static_cast<std::size_t>(*limit - 1) : text.size();
  return to_position(scan_last(text, sought, 0, end, ignore_case));
}

std::vector<bool> find_each_text(std::string_view text, const TextArray& sought) {
  // Each character start whose byte begins a sought text is looked up once
  // per distinct length of the sought texts.
  std::unordered_map<std::string_view, bool> seen;
  std::vector<std::size_t> lengths;
  bool first_byte[256] = {};
  for (const std::string& s : sought) {
    if (s.empty() || !seen.emplace(s, false).second) continue;
    first_byte[static_cast<unsigned char>(s[0])] = true;
    if (std::find(lengths.begin(), lengths.end(), s.size()) == lengths.end()) lengths.push_back(s.size());
  }
  std::size_t left = seen.size();
  CharStarts starts(text, 0);
  for (std::size_t pos = 0; pos < text.size() && left > 0; ++pos) {
    if (!first_byte[static_cast<unsigned char>(text[pos])] || !starts.at(pos)) continue;
    for (const std::size_t length : lengths) {
      if (length > text.size() - pos) continue;
      const auto it = seen.find(text.substr(pos, length));
      if (it != seen.end() && !it->second) {
        it->second = true;
        --left;
      }
    }
  }
  std::vector<bool> found;
  found.reserve(sought.size());
  for (const std::string& s : sought) found.push_back(s.empty() ? !text.empty() : seen.at(s));
  return found;
}

std::string trim_blanks(std::string_view text) {
  std::size_t begin = 0;
  for (std::size_t n; begin < text.size(); begin += n) {
    n = char_len(text, begin);
    if (!is_blank_at(text, begin, n)) break;
  }
  if (begin == text.size()) return {};
  // Trailing blanks are made of spaces and A1 bytes only, so only the tail of
  // such bytes and the character before it need walking; the walk starts
  // after the last byte before that tail that stands alone.
  std::size_t tail = text.size();
  while (tail > begin && (text[tail - 1] == ' ' || text[tail - 1] == '\xA1')) --tail;
  if (tail == text.size()) return std::string(text.substr(begin));
  std::size_t walk = begin;
  for (std::size_t q = tail; q > begin; --q) {
    if (stands_alone(static_cast<unsigned char>(text[q - 1]))) {
      walk = q;
      break;
    }
  }
  // A byte that stands alone just before the tail is itself the last non-blank character.
  std::size_t end = walk;
  for (std::size_t n; walk < text.size(); walk += n) {
    n = char_len(text, walk);
    if (!is_blank_at(text, walk, n)) end = walk + n;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string middle_text(std::string_view text, int start, int length) {
  if (start < 1 || length < 1 || static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
}

std::string replace_all(std::string_view text, std::string_view sought, std::string_view replacement) {
  if (sought.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t pos = scan_first(text, sought, 0, false); pos != npos;
       pos = scan_first(text, sought, done, false)) {
    out.append(text.substr(done, pos - done));
    out.append(replacement);
    done = pos + sought.size();
  }
  out.append(text.substr(done));
  return out;
}

TextArray split_text(std::string_view text, std::string_view separator) {
  TextArray pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t done = 0;
  for (std::size_t pos = scan_first(text, separator, 0, false); pos != npos;
       pos = scan_first(text, separator, done, false)) {
    pieces.emplace_back(text.substr(done, pos - done));
    done = pos + separator.size();
  }
  if (done < text.size()) pieces.emplace_back(text.substr(done));
  return pieces;
}

std::string text_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                         std::string_view prefix, std::string_view suffix, bool keep_blanks, int end_mode,
                         std::string_view further_end_marker, bool from_first_start) {
  const int s = find_text(text, start_marker, 1, true);
  if (s == -1 || find_text(text, end_marker, 1, true) == -1) return {};
  int body = s + static_cast<int>(start_marker.size());
  int e = find_text(text, end_marker, body, true);
  if (!from_first_start && e != -1) {
    // The start marker nearest before the end lies at or after the first one.
    const std::size_t nearest =
        scan_last(text, start_marker, static_cast<std::size_t>(s - 1), static_cast<std::size_t>(e - 1), true);
    if (nearest != npos) body = static_cast<int>(nearest + start_marker.size()) + 1;
  }
  if (end_mode == 1 && e != -1) e = find_text(text, further_end_marker, e, true);
  std::string inner = (e == -1 || e <= body) ? std::string() : middle_text(text, body, e - body);
  if (!keep_blanks) inner = trim_blanks(inner);
  std::string out(prefix);
  out += inner;
  out += suffix;
  return out;
}

std::string text_between_first(std::string_view text, std::string_view start_marker,
                               std::string_view end_marker, int start_position, bool ignore_case) {
  const std::string start = replace_all(start_marker, "#引号", "\"");
  const std::string end = replace_all(end_marker, "#引号", "\"");
  const int s = find_text(text, start, start_position, ignore_case);
  if (s == -1) return {};
  const int body = s + static_cast<int>(start.size());
  const int e = find_text(text, end, body, ignore_case);
  if (e == -1) return {};
  return middle_text(text, body, e - body);
}

int extract_all_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                        TextArray& items, const ExtractOptions& options) {
  if (!options.append) items.clear();
  if (start_marker.empty() || end_marker.empty()) return static_cast<int>(items.size());
  int end = 0;  // 1-based position of the last end marker
  for (;;) {
    const int s = find_text(text, start_marker, end + 1, true);
    if (s == -1) break;
    const int body_from = s + static_cast<int>(start_marker.size());
    end = find_text(text, end_marker, body_from, true);
    // Each round moves past the previous end marker, so the loop always ends.
    if (end == -1) break;
    const std::size_t nearest = scan_last(text, start_marker, static_cast<std::size_t>(s - 1),
                                          static_cast<std::size_t>(end - 1), true);
    const int b = static_cast<int>(nearest + start_marker.size()) + 1;
    std::string body = middle_text(text, b, end - b);
    if (options.replace) body = replace_all(body, options.sought, options.replacement);
    if (options.cut_at_stop_marker && !options.stop_marker.empty()) {
      const int stop = find_text(body, options.stop_marker);
      if (stop != -1)
        body = trim_blanks(std::string_view(body).substr(0, static_cast<std::size_t>(stop - 1)));
    }
    std::string trimmed = trim_blanks(body);
    if (!trimmed.empty()) {
      std::string item = options.prefix + (options.keep_blanks ? body : trimmed) + options.suffix;
      if (!options.images_only || is_image_url(item)) items.push_back(std::move(item));
    }
    rt::process_events();
  }
  return static_cast<int>(items.size());
}

std::string header_line_name(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string{} : trim_blanks(line.substr(0, colon));
}

std::string header_line_value(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string{} : trim_blanks(line.substr(colon + 1));
}

bool is_image_url(std::string_view text) {
  const std::string t = trim_blanks(text);
  for (const char* ext : {".jpg", ".gif", ".png", ".jpeg", ".bmp"}) {
    if (find_text(t, ext, 1, true) != -1) return true;
  }
  return false;
}

int split_text_to_list(std::string& text, std::string_view empty_marker, std::string_view separator,
                       TextArray& items, const SplitOptions& options) {
  text = trim_blanks(text);
  if (text == empty_marker) {
    items.clear();
    return 0;
  }
  TextArray pieces = split_text(text, separator);
  if (!options.append) items.clear();
  for (const auto& piece : pieces) {
    std::string item = clean_item(piece, options.raw_items, options.keep_line_breaks);
    if (options.replace) item = replace_all(item, options.sought, options.replacement);
    items.push_back(std::move(item));
  }
  if (options.drop_duplicates) return remove_duplicate_items(items);
  return static_cast<int>(items.size());
}

int split_text_to_list(std::string_view text, std::string_view empty_marker, std::string_view separator,
                       TextArray& items, const SplitOptions& options) {
  std::string copy(text);
  return split_text_to_list(copy, empty_marker, separator, items, options);
}

int remove_duplicate_items(TextArray& items) {
  return static_cast<int>(
      keep_first_of_each(items, [](const std::string& item) -> const std::string& { return item; }));
}

std::string join_list_to_text(TextArray& items, std::string_view separator, const JoinOptions& options) {
  if (options.drop_duplicates) remove_duplicate_items(items);
  return join_list_to_text(static_cast<const TextArray&>(items), separator,
                           JoinOptions{options.raw_items, options.keep_line_breaks, false, options.replace,
                                       options.sought_list, options.replacement});
}

std::string join_list_to_text(const TextArray& items, std::string_view separator,
                              const JoinOptions& options) {
  if (options.drop_duplicates) {
    TextArray copy = items;
    return join_list_to_text(copy, separator, options);
  }
  std::string joined;
  for (const auto& raw : items) {
    std::string item = clean_item(raw, options.raw_items, options.keep_line_breaks);
    if (options.replace) {
      for (const auto& sought : options.sought_list) item = replace_all(item, sought, options.replacement);
    }
    if (joined.empty()) {
      joined = std::move(item);
    } else {
      joined += separator;
      joined += item;
    }
  }
  return joined;
}

std::string strip_crlf(std::string_view text) {
  // Without line breaks the removals change nothing and trimming twice is trimming once.
  if (text.find_first_of("\r\n") == std::string_view::npos) return trim_blanks(text);
  std::string out = replace_all(trim_blanks(text), "\n", "");
  return replace_all(trim_blanks(out), "\r", "");
}

std::string strip_crlf(std::string& text) {
  text = strip_crlf(std::string_view(text));
  return text;
}

bool find_text_in_array(const TextArray& items, std::string_view text, int& index_out) {
  const auto it = std::find(items.begin(), items.end(), text);
  index_out = it == items.end() ? 0 : static_cast<int>(it - items.begin()) + 1;
  return index_out != 0;
}

bool find_text_in_array(const TextArray& items, std::string_view text) {
  int index = 0;
  return find_text_in_array(items, text, index);
}

bool write_text_file(std::string_view path, std::string_view text, bool overwrite) {
  std::string line(text);
  line += "\r\n";
  return overwrite ? rt::write_file(path, line) : rt::append_file(path, line);
}

void append_log_line(const LogBox& box, std::string_view text) {
  if (!box) return;
  std::string line(text);
  line += "\r\n";
  box(line);
}

}  // namespace lark
