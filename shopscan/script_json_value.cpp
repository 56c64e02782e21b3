#include "shopscan/script_json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "runtime/text.h"

namespace lark {

// Each factory sets the kind and its one payload field; every other field keeps its default.
JsonValue JsonValue::make_null() {
  JsonValue v;
  v.kind = Kind::Null;
  return v;
}

JsonValue JsonValue::make_string(std::string text) {
  JsonValue v;
  v.kind = Kind::String;
  v.text = std::move(text);
  return v;
}

JsonValue JsonValue::make_number(double number) {
  JsonValue v;
  v.kind = Kind::Number;
  v.number = number;
  return v;
}

JsonValue JsonValue::make_object() {
  JsonValue v;
  v.kind = Kind::Object;
  return v;
}

JsonValue JsonValue::make_array() {
  JsonValue v;
  v.kind = Kind::Array;
  return v;
}

// A linear search returning the first match; set_member and merge_repeated_keys keep keys unique.
const JsonValue* JsonValue::member(std::string_view key) const {
  for (const JsonMember& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

JsonValue* JsonValue::member(std::string_view key) {
  for (JsonMember& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// An existing key keeps its place and takes the new value; a new key goes to the end.
void JsonValue::set_member(std::string_view key, JsonValue value) {
  if (JsonValue* existing = member(key)) {
    *existing = std::move(value);
    return;
  }
  members.push_back(JsonMember{std::string(key), std::move(value)});
}

// Removes the first member with the key and reports whether there was one.
bool JsonValue::remove_member(std::string_view key) {
  const auto it =
      std::find_if(members.begin(), members.end(), [&](const JsonMember& m) { return m.key == key; });
  if (it == members.end()) return false;
  members.erase(it);
  return true;
}

// Only plain decimal forms are indexes: "7" gives 7, while "", "07", "-1", "1a" and keys over 10
// digits give nullopt.
std::optional<std::size_t> array_index_of(std::string_view key) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::size_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  // Values from 4294967295 up are refused too, so such a key stays a plain name.
  if (value >= 4294967295u) return std::nullopt;
  return value;
}

// When any key is an index, index keys move to the front in numeric order and the rest keep their
// stored order: keys b, 2, a, 1 come out as 1, 2, b, a.
std::vector<const JsonMember*> members_in_script_order(const JsonValue& object) {
  std::vector<const JsonMember*> order;
  order.reserve(object.members.size());
  bool any_index = false;
  for (const JsonMember& m : object.members) {
    order.push_back(&m);
    if (!any_index && array_index_of(m.key)) any_index = true;
  }
  // No index keys: the stored order is kept without sorting.
  if (!any_index) return order;
  std::stable_sort(order.begin(), order.end(), [](const JsonMember* a, const JsonMember* b) {
    const auto ia = array_index_of(a->key), ib = array_index_of(b->key);
    if (ia && ib) return *ia < *ib;
    return ia.has_value() && !ib.has_value();
  });
  return order;
}

// ---- reading ----------------------------------------------------------------

namespace {

// Members and elements of the containers still open, on one stack each: a
// container's own vector is made once, at its close, at its final size, so a
// large answer is not copied through every doubling of every vector.
struct OpenContainers {
  std::vector<JsonMember> members;
  std::vector<JsonValue> items;
};

class Reader {
 public:
  // The stacks are borrowed and shared by every nested container of one read.
  Reader(std::string_view text, OpenContainers& open) : text_(text), open_(open) {}

  // The text must be exactly one value with only blanks around it, so "1 2" or "{} x" fails.
  std::optional<JsonValue> read_document() {
    JsonValue value;
    skip_blanks();
    if (!read_value(value, 0)) return std::nullopt;
    skip_blanks();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_blanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Only containers raise the depth; for any other first byte a number is tried, so "+1" or "x"
  // fails there.
  bool read_value(JsonValue& out, int depth) {
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"':
        out.kind = JsonValue::Kind::String;
        return read_string(out.text);
      case 't':
        out.kind = JsonValue::Kind::Boolean;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.kind = JsonValue::Kind::Boolean;
        out.boolean = false;
        return literal("false");
      case 'n':
        out.kind = JsonValue::Kind::Null;
        return literal("null");
      default:
        return read_number(out);
    }
  }

  bool read_object(JsonValue& out, int depth) {
    // A document nested deeper than kScriptJsonMaxDepth fails instead of recursing further.
    if (depth > kScriptJsonMaxDepth) return false;
    out.kind = JsonValue::Kind::Object;
    ++pos_;
    skip_blanks();
    // An empty object never touches the stack.
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    auto& open = open_.members;
    // This object's members are the entries above `first`; nested objects push and pop theirs
    // above them.
    const std::size_t first = open.size();
    for (;;) {
      skip_blanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return false;
      open.emplace_back();
      // A nested container may grow the stack: the member is reached by index.
      const std::size_t at = open.size() - 1;
      if (!read_string(open[at].key)) return false;
      skip_blanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') return false;
      ++pos_;
      skip_blanks();
      JsonValue value;
      if (!read_value(value, depth)) return false;
      open[at].value = std::move(value);
      skip_blanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] != '}') return false;
      ++pos_;
      // The members leave the stack before merging, so the enclosing container again finds its own
      // entries on top.
      close(open, first, out.members);
      merge_repeated_keys(out);
      return true;
    }
  }

  // Moves the members or elements above `first` off the stack into `into`.
  template <class T>
  static void close(std::vector<T>& open, std::size_t first, std::vector<T>& into) {
    // Exact room is reserved, then the entries are moved and the stack shrinks back to `first`.
    const auto begin = open.begin() + static_cast<std::ptrdiff_t>(first);
    into.reserve(open.size() - first);
    into.insert(into.end(), std::make_move_iterator(begin), std::make_move_iterator(open.end()));
    open.erase(begin, open.end());
  }

  bool read_array(JsonValue& out, int depth) {
    if (depth > kScriptJsonMaxDepth) return false;
    out.kind = JsonValue::Kind::Array;
    ++pos_;
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    // A failure returns with entries still on the stack; read_json_value clears them afterwards.
    auto& open = open_.items;
    const std::size_t first = open.size();
    for (;;) {
      skip_blanks();
      JsonValue value;
      if (!read_value(value, depth)) return false;
      open.push_back(std::move(value));
      skip_blanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] != ']') return false;
      ++pos_;
      close(open, first, out.items);
      return true;
    }
  }

  // A repeated key keeps its first place and its last value, as a script
  // would; large objects are checked through a hash so that a hostile answer
  // with many keys costs linear time.
  static void merge_repeated_keys(JsonValue& object) {
    auto& members = object.members;
    if (members.size() < 2) return;
    std::vector<JsonMember> kept;
    if (members.size() <= 16) {
      bool repeated = false;
      for (std::size_t i = 1; i < members.size() && !repeated; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (members[j].key == members[i].key) {
            repeated = true;
            break;
          }
        }
      }
      if (!repeated) return;
    }
    std::unordered_map<std::string, std::size_t> first;
    first.reserve(members.size());
    kept.reserve(members.size());
    for (JsonMember& m : members) {
      // The map records where each key was first kept, so a later repeat only overwrites that
      // slot's value.
      const auto [it, fresh] = first.emplace(m.key, kept.size());
      if (fresh) {
        kept.push_back(std::move(m));
      } else {
        kept[it->second].value = std::move(m.value);
      }
    }
    members = std::move(kept);
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Steps over whole GB18030 characters, so a 0x5C or 0x22 trail byte of a
  // two-byte character is never read as an escape or as the closing quote.
  bool read_string(std::string& out) {
    ++pos_;                  // the opening quote
    // A high and a low surrogate written as two escapes are converted in one call, so they join
    // into one character.
    std::u16string pending;  // \u escapes, converted together so pairs meet
    auto flush = [&] {
      if (pending.empty()) return;
      out += rt::utf16_to_gb(pending);
      pending.clear();
    };
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        flush();
        ++pos_;
        return true;
      }
      // Raw bytes below 0x20 may not appear inside a string.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return false;
        const char e = text_[pos_ + 1];
        if (e == 'u') {
          if (pos_ + 6 > text_.size()) return false;
          int unit = 0;
          for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
            const int h = hex_value(text_[i]);
            if (h < 0) return false;
            unit = unit * 16 + h;
          }
          pending.push_back(static_cast<char16_t>(unit));
          pos_ += 6;
          continue;
        }
        // Pending units are written before this character so the order is kept.
        flush();
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          default:
            return false;
        }
        pos_ += 2;
        continue;
      }
      flush();
      // A run of plain characters is copied in one step.
      std::size_t end = pos_;
      while (end < text_.size()) {
        const unsigned char d = static_cast<unsigned char>(text_[end]);
        if (d == '"' || d == '\\' || d < 0x20) break;
        // A lead byte of 0x80 or more advances by its whole character length, skipping its trail
        // bytes.
        end += d < 0x80 ? 1 : rt::gb_char_length(text_, end);
      }
      // A character cut off by the end of the text is clamped; the loop then ends without a
      // closing quote and the read fails.
      if (end > text_.size()) end = text_.size();
      out.append(text_.substr(pos_, end - pos_));
      pos_ = end;
    }
    return false;
  }

  // Strict JSON grammar: an optional minus, no leading zero before more digits ("01" stops after
  // "0" and the caller then fails), and digits required after "." and after the exponent mark.
  bool read_number(JsonValue& out) {
    const std::size_t start = pos_;
    auto digit = [&](std::size_t at) { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return false;
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    bool integer = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      integer = false;
      ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integer = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    const std::string_view literal_text = text_.substr(start, pos_ - start);
    out.kind = JsonValue::Kind::Number;
    const auto result =
        std::from_chars(literal_text.data(), literal_text.data() + literal_text.size(), out.number);
    // from_chars leaves the value unchanged when out of range, so strtod supplies it: "1e400"
    // reads as infinity, "1e-400" as 0.
    if (result.ec == std::errc::result_out_of_range) {
      out.number = std::strtod(std::string(literal_text).c_str(), nullptr);
    }
    // Integer text is kept so a long one such as "12345678901234567890" is written back with all
    // its digits, not rounded; "-0" is kept as "0".
    if (integer) out.text = literal_text == "-0" ? "0" : std::string(literal_text);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  OpenContainers& open_;
};

}  // namespace

std::optional<JsonValue> read_json_value(std::string_view text) {
  // Text longer than kScriptJsonMaxInput is refused before any parsing.
  if (text.size() > kScriptJsonMaxInput) return std::nullopt;
  // The stacks keep their room from one read to the next on this thread,
  // unless a read left them larger than an ordinary answer needs.
  constexpr std::size_t kKeptRoom = 8192;
  thread_local OpenContainers open;
  std::optional<JsonValue> value = Reader(text, open).read_document();
  // Entries left by a failed read are dropped here so the next read starts from empty stacks.
  open.members.clear();
  open.items.clear();
  // Swapping with an empty vector gives the memory back; clear alone would keep it.
  if (open.members.capacity() > kKeptRoom) std::vector<JsonMember>().swap(open.members);
  if (open.items.capacity() > kKeptRoom) std::vector<JsonValue>().swap(open.items);
  return value;
}

// ---- writing ----------------------------------------------------------------

std::string script_number_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  // Negative zero is caught here too and written as "0".
  if (number == 0) return "0";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent's sign and digits, so "e-06" gives -6.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

// Only integers read from text carry literal text; numbers made with make_number are formatted.
std::string json_number_text(const JsonValue& number) {
  return number.text.empty() ? script_number_text(number.number) : number.text;
}

namespace {

// The characters the classic script JSON writer escapes beyond the quote,
// the backslash and the control characters.
bool escaped_code_point(char32_t u) {
  return (u >= 0x7F && u <= 0x9F) || u == 0xAD || (u >= 0x600 && u <= 0x604) || u == 0x70F || u == 0x17B4 ||
         u == 0x17B5 || (u >= 0x200C && u <= 0x200F) || (u >= 0x2028 && u <= 0x202F) ||
         (u >= 0x2060 && u <= 0x206F) || u == 0xFEFF || (u >= 0xFFF0 && u <= 0xFFFF);
}

void append_unit_escape(std::string& out, unsigned unit) {
  static const char* const hex = "0123456789abcdef";
  out += "\\u";
  out += hex[(unit >> 12) & 15];
  out += hex[(unit >> 8) & 15];
  out += hex[(unit >> 4) & 15];
  out += hex[unit & 15];
}

void write_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_unit_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Non-ASCII bytes are copied as whole characters, so a trail byte that equals a quote or
    // backslash is never escaped.
    const std::size_t n = rt::gb_char_length(text, i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    // Only four-byte characters can fall into the escaped ranges: none of
    // them has a two-byte form.
    if (n == 4) {
      const std::u16string units = rt::gb_to_utf16(ch);
      if (units.size() == 1 && escaped_code_point(units[0])) {
        append_unit_escape(out, units[0]);
        continue;
      }
    }
    out.append(ch);
  }
  out += '"';
}

// Undefined is written as null inside containers; write_json_value gives "" only for an Undefined
// top-level value.
void write_value(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Undefined:
    case JsonValue::Kind::Null:
      out += "null";
      break;
    case JsonValue::Kind::Boolean:
      out += value.boolean ? "true" : "false";
      break;
    case JsonValue::Kind::Number:
      // NaN and the infinities are written as null unless the number kept its literal text.
      out += std::isfinite(value.number) || !value.text.empty() ? json_number_text(value) : "null";
      break;
    case JsonValue::Kind::String:
      write_string(out, value.text);
      break;
    case JsonValue::Kind::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : value.items) {
        if (!first) out += ',';
        first = false;
        write_value(out, item);
      }
      out += ']';
      break;
    }
    case JsonValue::Kind::Object: {
      out += '{';
      bool first = true;
      // Members follow the same order member_names reports.
      for (const JsonMember* m : members_in_script_order(value)) {
        if (!first) out += ',';
        first = false;
        write_string(out, m->key);
        out += ':';
        write_value(out, m->value);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string write_json_value(const JsonValue& value) {
  if (value.kind == JsonValue::Kind::Undefined) return {};
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace lark
