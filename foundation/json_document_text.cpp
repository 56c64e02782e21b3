#include "foundation/json_document_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "runtime/text.h"

namespace lark {
namespace {

// Two-byte characters of code page 936 both ways, built once from the
// converter so that the common case needs no converter call.
struct CodePageTables {
  std::vector<char16_t> to_wide;  // (lead - 0x81) * 191 + (trail - 0x40) -> unit, 0 when not two-byte
  std::vector<uint16_t> to_text;  // unit -> lead << 8 | trail, 0 when not two-byte
};

const CodePageTables& code_page_tables() {
  static const CodePageTables tables = [] {
    CodePageTables t;
    t.to_wide.assign(126 * 191, 0);
    t.to_text.assign(0x10000, 0);
    std::string all;
    all.reserve(126 * 191 * 3);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        all.push_back(static_cast<char>(lead));
        all.push_back(static_cast<char>(trail));
        all.push_back('\n');
      }
    const std::u16string wide = rt::gb_to_utf16(all);
    std::size_t pos = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const std::size_t end = wide.find(u'\n', pos);
        if (end == std::u16string::npos)
          return CodePageTables{std::vector<char16_t>(126 * 191, 0), std::vector<uint16_t>(0x10000, 0)};
        if (end - pos == 1 && wide[pos] != u'?' && wide[pos] >= 0x80 &&
            (wide[pos] < 0xD800 || wide[pos] >= 0xE000)) {
          t.to_wide[(lead - 0x81) * 191 + (trail - 0x40)] = wide[pos];
          if (!t.to_text[wide[pos]]) t.to_text[wide[pos]] = static_cast<uint16_t>(lead << 8 | trail);
        }
        pos = end + 1;
      }
    return t;
  }();
  return tables;
}

// Units the scanner acts on; everything else is part of some name or value.
// The zero unit ends the text.
constexpr auto kDelimiters = [] {
  std::array<bool, 128> d{};
  d[0] = true;
  for (char c : {'\\', '"', '\'', '{', '[', ':', ',', ']', '}'}) d[static_cast<unsigned char>(c)] = true;
  return d;
}();

inline bool is_delimiter(char16_t c) { return c < 128 && kDelimiters[c]; }

bool is_trim_unit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && is_trim_unit(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_trim_unit(s.back())) s.remove_suffix(1);
  return s;
}

int code_unit_hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// True when `v` is exactly how the value prints, so the text need not be kept.
bool is_decimal_of(std::u16string_view v, int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::size_t len = static_cast<std::size_t>(res.ptr - buf);
  if (len != v.size()) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (v[i] != static_cast<unsigned char>(buf[i])) return false;
  return true;
}

// Integers written as they print (no sign but minus, no leading zero, at most
// 18 digits), the most common value of all: read without the general rules,
// which give the same.
constexpr int32_t kPlainInteger = 100;

bool plain_integer(std::u16string_view v, int64_t& out) {
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == u'-';
  if (negative) ++i;
  const std::size_t digits = v.size() - i;
  if (digits == 0 || digits > 18) return false;
  if (v[i] == u'0' && (digits > 1 || negative)) return false;
  int64_t m = 0;
  for (; i < v.size(); ++i) {
    const unsigned d = static_cast<unsigned>(v[i]) - u'0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  out = negative ? -m : m;
  return true;
}

// One forward scan over the text with a stack of open containers; scalars are
// cut out by position when the delimiter after them is reached.
class Scanner {
 public:
  Scanner(JsonNode* root, std::u16string_view text, bool decode, bool lenient)
      : root_(root), t_(text), decode_(decode), lenient_(lenient), arena_(text.size() * 4) {}

  int32_t run() {
    stack_.reserve(16);
    const std::size_t n = t_.size();
    const char16_t* t = t_.data();
    for (std::size_t p = 0; p < n; ++p) {
      // Most of an answer is names and values that only the delimiters around
      // them cut out: step over them without looking further.
      while (p < n && !is_delimiter(t[p])) ++p;
      if (p == n) break;
      const char16_t c = t[p];
      // Found by the scan itself rather than by a pass of its own over a large answer.
      if (c == 0) break;
      if (c == u'\\') {
        if (p + 1 < n && (t_[p + 1] == u'"' || t_[p + 1] == u'\'' || t_[p + 1] == u'\\')) ++p;
        continue;
      }
      if (c == u'"' || c == u'\'') {
        if (quote_ && quote_ != c) continue;
        if (int32_t r = on_quote(p, c)) return r;
        continue;
      }
      if (quote_) continue;
      int32_t r = 0;
      switch (c) {
        case u'{':
          r = on_open(p, true);
          break;
        case u'[':
          r = on_open(p, false);
          break;
        case u':':
          r = on_colon(p);
          break;
        case u',':
          r = on_comma(p);
          break;
        case u']':
          r = on_close_bracket(p);
          break;
        case u'}':
          r = on_close_brace(p);
          break;
        default:
          break;
      }
      if (r) return r;
    }
    if (!stack_.empty()) return kJsonParseOutsideContainer;
    // A blank, cut or scalar-only answer is not an empty object: the caller
    // must be able to tell it from one.
    if (!opened_any_ && !lenient_) return kJsonParseNoContainer;
    return kJsonParseOk;
  }

 private:
  JsonNode* top() const { return stack_.empty() ? nullptr : stack_.back(); }
  bool top_is_array() const { return top() && top()->kind == kJsonArray; }

  int32_t on_quote(std::size_t p, char16_t c) {
    if (stack_.empty()) return kJsonParseOutsideContainer;
    if (!top_is_array() && !after_colon_) {
      if (!quote_) {
        quote_ = c;
        ks_ = p + 1;
        key_quoted_ = false;
        if (lenient_) {
          kl_ = 0;
          vs_ = -1;
          vl_ = 0;
        }
      } else {
        kl_ = p - ks_;
        key_quoted_ = true;
        quote_ = 0;
      }
    } else {
      kind_ = kJsonString;
      if (!quote_) {
        quote_ = c;
        vs_ = p + 1;
      } else {
        vl_ = p - vs_;
        quote_ = 0;
      }
    }
    return 0;
  }

  // The key as a view into the text, or into `scratch` when escapes are decoded.
  std::u16string_view decoded(std::u16string_view raw) {
    if (raw.find(u'\\') == std::u16string_view::npos) return raw;
    scratch_.assign(raw);
    json_decode_escapes(scratch_, decode_);
    return scratch_;
  }

  std::u16string_view container_key() {
    std::u16string_view raw = t_.substr(ks_, kl_);
    return decoded(lenient_ ? trim(raw) : raw);
  }

  int32_t push(JsonNode* node) {
    if (stack_.size() >= kJsonMaxDepth) return kJsonParseNoContainer;
    stack_.push_back(node);
    return 0;
  }

  // Text after the last delimiter that a container opening would silently drop ("[3[4]]").
  bool value_pending(std::size_t p) const {
    if (kind_ == kJsonString) return true;
    if (kind_ != -1 || vs_ < 0) return false;
    for (std::size_t i = static_cast<std::size_t>(vs_); i < p; ++i)
      if (t_[i] > 32) return true;
    return false;
  }

  int32_t on_open(std::size_t p, bool object) {
    if (!stack_.empty() && value_pending(p)) return kJsonParseAddFailed;
    opened_any_ = true;
    if (!object) vs_ = p + 1;
    after_colon_ = false;
    if (stack_.empty()) {
      if (object)
        json_make_object(*root_);
      else
        json_make_array(*root_);
      stack_.push_back(root_);
      kind_ = -1;
    } else {
      JsonNode* t = top();
      JsonNodePtr child = arena_.make(object ? kJsonObject : kJsonArray);
      JsonNode* raw = child.get();
      if (t->kind == kJsonArray) {
        t->append(std::move(child));
      } else {
        if (ks_ < 0) return kJsonParseNoKey;
        if (lenient_ && object && kl_ == 0 && !key_quoted_) return kJsonParseNoKey;
        json_make_object(*t);
        t->add_member(container_key(), std::move(child));
        if (object) kl_ = 0;
      }
      if (int32_t r = push(raw)) return r;
      if (object) {
        ks_ = -1;
        vs_ = -1;
      }
      kind_ = object ? kJsonObject : kJsonArray;
    }
    if (lenient_) {
      key_quoted_ = false;
      if (object) {
        ks_ = p + 1;
        vs_ = -1;
      } else {
        vs_ = p + 1;
        ks_ = -1;
      }
      kl_ = 0;
      vl_ = 0;
    }
    return 0;
  }

  int32_t on_colon(std::size_t p) {
    if (stack_.empty()) return kJsonParseOutsideContainer;
    if (top_is_array()) return kJsonParseColonInArray;
    if (lenient_ && ks_ < 0) return kJsonParseNoKey;
    after_colon_ = true;
    vs_ = p + 1;
    if (lenient_ && kl_ == 0 && !key_quoted_) kl_ = p - ks_;
    return 0;
  }

  int32_t on_comma(std::size_t p) {
    if (stack_.empty()) return kJsonParseOutsideContainer;
    if (vs_ < 0) {
      vs_ = p + 1;
      if (lenient_) {
        ks_ = top()->kind == kJsonObject ? static_cast<std::ptrdiff_t>(p + 1) : -1;
        kl_ = 0;
        key_quoted_ = false;
      }
      return 0;
    }
    if (kind_ != kJsonString) kind_ = -1;
    if (int32_t r = add_value(p, top_is_array())) return r;
    kind_ = -1;
    after_colon_ = false;
    vs_ = p + 1;
    if (lenient_) {
      ks_ = p + 1;
      kl_ = 0;
      key_quoted_ = false;
    }
    return 0;
  }

  int32_t on_close_bracket(std::size_t p) {
    if (vs_ < 0) {
      if (lenient_) kl_ = vl_ = 0;
      if (!stack_.empty()) stack_.pop_back();
      return 0;
    }
    if (kind_ != kJsonString) {
      bool has_text = false;
      for (std::size_t i = vs_; i < p && !has_text; ++i) has_text = t_[i] > 32;
      if (!has_text && !(vs_ > 0 && t_[vs_ - 1] == u'[')) return kJsonParseTrailingComma;
      kind_ = -1;
    }
    if (int32_t r = add_value(p, true)) return r;
    finish_container();
    if (lenient_) kl_ = vl_ = 0;
    return 0;
  }

  int32_t on_close_brace(std::size_t p) {
    if (vs_ < 0) {
      if (!stack_.empty()) stack_.pop_back();
      return 0;
    }
    if (kind_ != kJsonString) {
      // Nothing but blanks since the last comma, and no colon: a trailing
      // comma, which must not overwrite the member before it.
      bool has_text = false;
      for (std::size_t i = vs_; i < p && !has_text; ++i) has_text = t_[i] > 32;
      if (!has_text && !after_colon_ && !(vs_ > 0 && t_[vs_ - 1] == u'{')) return kJsonParseTrailingComma;
      kind_ = -1;
    }
    if (int32_t r = add_value(p, false)) return r;
    finish_container();
    return 0;
  }

  void finish_container() {
    kind_ = -1;
    after_colon_ = false;
    ks_ = -1;
    vs_ = -1;
    if (!stack_.empty()) stack_.pop_back();
  }

  int32_t add_value(std::size_t p, bool array_mode) {
    if (kind_ != kJsonString) vl_ = p - vs_;
    std::u16string_view v = t_.substr(vs_, vl_);
    std::u16string_view key;
    if (!array_mode) {
      if (ks_ < 0) return kJsonParseNoKey;
      key = decoded(trim(t_.substr(ks_, kl_)));
    }
    int32_t kind = kJsonString;
    int64_t plain = 0;
    if (kind_ != kJsonString) {
      v = trim(v);
      if (array_mode && v.empty()) return 0;
      kind = plain_integer(v, plain) ? kPlainInteger : json_classify_value(v);
    }
    if (stack_.empty()) return kJsonParseOutsideContainer;
    JsonNodePtr node = arena_.make(kind == kPlainInteger ? kJsonInt64 : kind);
    switch (kind) {
      case kPlainInteger:
        node->value.i = plain;
        node->canonical_form = true;
        break;
      case kJsonString:
        node->text.assign(v);
        json_decode_escapes(node->text, decode_);
        break;
      case kJsonBool:
        node->value.i = v == u"true";
        node->canonical_form = true;
        break;
      case kJsonDouble:
        node->value.d = json_text_to_double(v);
        node->text.assign(v);
        break;
      case kJsonInt64:
        node->value.i = json_text_to_int64(v);
        if (!(node->canonical_form = is_decimal_of(v, node->value.i))) node->text.assign(v);
        break;
      case kJsonRaw:
        node->text.assign(v);
        break;
      default:
        break;
    }
    JsonNode* t = top();
    if (array_mode) {
      json_make_array(*t);
      t->append(std::move(node));
    } else {
      json_make_object(*t);
      t->add_member(key, std::move(node));
    }
    return 0;
  }

  JsonNode* root_;
  std::u16string_view t_;
  bool decode_;
  bool lenient_;
  JsonNodeArena arena_;
  std::u16string scratch_;
  std::vector<JsonNode*> stack_;  // ancestors of the current position; the tree owns them
  int32_t kind_ = -1;
  std::ptrdiff_t ks_ = -1;
  std::size_t kl_ = 0;
  std::ptrdiff_t vs_ = -1;
  std::size_t vl_ = 0;
  char16_t quote_ = 0;
  bool after_colon_ = false;
  bool key_quoted_ = false;  // the current key was closed by its quote, even when empty
  bool opened_any_ = false;
};

int32_t parse_with(JsonNode* root, std::u16string_view text, bool decode, bool lenient) {
  if (!root) return kJsonParseNoInput;
  // A text empty up to its first zero unit leaves the root as it was; any
  // other ends there, where the scan stops.
  if (text.empty() || text[0] == 0) return kJsonParseOk;
  json_empty_contents(*root);
  const int32_t r = Scanner(root, text, decode, lenient).run();
  if (r != kJsonParseOk) json_empty_contents(*root);
  return r;
}

// Appends UTF-16 as program text. Gives the offset in `out` of the first zero
// unit's byte, or npos.
std::size_t append_wide_as_text(std::string& out, std::u16string_view wide) {
  const CodePageTables& t = code_page_tables();
  const std::size_t start = out.size();
  const std::size_t n = wide.size();
  out.resize(start + n * 2);
  char* w = out.data() + start;
  std::size_t zero = std::string::npos;
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = wide[i];
    if (c < 0x80) {
      if (c == 0 && zero == std::string::npos) zero = static_cast<std::size_t>(w - out.data());
      *w++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (const uint16_t g = t.to_text[c]) {
      *w++ = static_cast<char>(g >> 8);
      *w++ = static_cast<char>(g & 0xFF);
      ++i;
      continue;
    }
    // Characters with four-byte forms (a surrogate pair together) and lone surrogates.
    std::size_t j = i + 1;
    if (c >= 0xD800 && c < 0xDC00 && j < n && wide[j] >= 0xDC00 && wide[j] < 0xE000) ++j;
    const std::string part = rt::utf16_to_gb(wide.substr(i, j - i));
    // A four-byte form takes more than two bytes per unit: keep room for the
    // part and two bytes for every unit after it.
    const std::size_t at = static_cast<std::size_t>(w - out.data());
    if (at + part.size() + 2 * (n - j) > out.size()) out.resize(at + part.size() + 2 * (n - j));
    w = std::copy(part.begin(), part.end(), out.data() + at);
    i = j;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return zero;
}

// The letter after the backslash for units the writer escapes, 0 for others.
constexpr auto kEscapeLetters = [] {
  std::array<char, 128> e{};
  e['\\'] = '\\';
  e['"'] = '"';
  e['\b'] = 'b';
  e['\t'] = 't';
  e['\n'] = 'n';
  e['\r'] = 'r';
  e['\f'] = 'f';
  return e;
}();

// Control characters without a letter of their own (NUL among them) as
// \u00XX, so that every string written is valid JSON and none ends early.
inline void unicode_escape(char (&buf)[6], char16_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  buf[0] = '\\';
  buf[1] = 'u';
  buf[2] = '0';
  buf[3] = '0';
  buf[4] = hex[(c >> 4) & 0xF];
  buf[5] = hex[c & 0xF];
}

template <class Sink>
void append_escaped(Sink& out, std::u16string_view s) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 128 || (!kEscapeLetters[c] && c >= 0x20)) continue;
    if (i > run) out.text(s.substr(run, i - run));
    if (kEscapeLetters[c]) {
      out.ascii('\\');
      out.ascii(kEscapeLetters[c]);
    } else {
      char buf[6];
      unicode_escape(buf, c);
      out.ascii(buf, 6);
    }
    run = i + 1;
  }
  if (run < s.size()) out.text(s.substr(run));
}

// Where the writer puts its output: UTF-16 as it is, or program text converted
// on the way, which ends at the first zero unit as a conversion of the whole
// UTF-16 form would.
struct WideSink {
  std::u16string& out;
  void ascii(char c) { out.push_back(static_cast<unsigned char>(c)); }
  void ascii(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
  }
  void text(std::u16string_view s) { out.append(s); }
  void quoted(std::u16string_view s, bool escape) {
    out.push_back(u'"');
    if (escape)
      append_escaped(*this, s);
    else
      out.append(s);
    out.push_back(u'"');
  }
};

class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {
    const std::size_t used = out_.size();
    out_.resize(used + 4096);
    w_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  void ascii(char c) {
    room(1);
    *w_++ = c;
  }
  void ascii(const char* s, std::size_t n) {
    room(n);
    std::memcpy(w_, s, n);
    w_ += n;
  }
  void text(std::u16string_view s) { convert(s, false); }
  void quoted(std::u16string_view s, bool escape) {
    ascii('"');
    convert(s, escape);
    ascii('"');
  }

  void finish() {
    out_.resize(zero_ != std::string::npos ? zero_ : static_cast<std::size_t>(w_ - out_.data()));
  }

 private:
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - w_) >= n) return;
    const std::size_t used = static_cast<std::size_t>(w_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + n));
    w_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  // Escaping and conversion in one pass; a unit takes at most two bytes but
  // for the rare ones handed to the converter.
  void convert(std::u16string_view s, bool escape) {
    const CodePageTables& t = code_page_tables();
    const std::size_t n = s.size();
    room(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
      const char16_t c = s[i];
      if (c < 0x80) {
        if (escape && kEscapeLetters[c]) {
          *w_++ = '\\';
          *w_++ = kEscapeLetters[c];
        } else if (escape && c < 0x20) {
          char buf[6];
          unicode_escape(buf, c);
          room(6 + (n - i) * 2);
          std::memcpy(w_, buf, 6);
          w_ += 6;
        } else {
          if (c == 0 && zero_ == std::string::npos) zero_ = static_cast<std::size_t>(w_ - out_.data());
          *w_++ = static_cast<char>(c);
        }
      } else if (const uint16_t g = t.to_text[c]) {
        *w_++ = static_cast<char>(g >> 8);
        *w_++ = static_cast<char>(g & 0xFF);
      } else {
        // Characters with four-byte forms (a surrogate pair together) and lone surrogates.
        std::size_t j = i + 1;
        if (c >= 0xD800 && c < 0xDC00 && j < n && s[j] >= 0xDC00 && s[j] < 0xE000) ++j;
        const std::string part = rt::utf16_to_gb(s.substr(i, j - i));
        room(part.size() + (n - j) * 2);
        std::memcpy(w_, part.data(), part.size());
        w_ += part.size();
        i = j - 1;
      }
    }
  }

  std::string& out_;
  char* w_;
  char* end_;
  std::size_t zero_ = std::string::npos;
};

template <class Sink>
void append_tabs(Sink& out, int n) {
  for (int i = 0; i < n; ++i) out.ascii('\t');
}

template <class Sink>
void write_node(const JsonNode& node, Sink& out, bool pretty, int depth, bool escape) {
  switch (node.kind) {
    case kJsonNull:
      out.ascii("null", 4);
      break;
    case kJsonBool:
      if (node.value.i)
        out.ascii("true", 4);
      else
        out.ascii("false", 5);
      break;
    case kJsonDouble: {
      char buf[64];
      std::size_t len;
      if (std::isfinite(node.value.d)) {
        // The same digits as "%.13g", without the cost of a formatted print.
        auto res = std::to_chars(buf, buf + sizeof buf, node.value.d, std::chars_format::general, 13);
        len = static_cast<std::size_t>(res.ptr - buf);
      } else {
        len = static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.13g", node.value.d));
      }
      out.ascii(buf, len);
      break;
    }
    case kJsonInt64: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, node.value.i);
      out.ascii(buf, static_cast<std::size_t>(res.ptr - buf));
      break;
    }
    case kJsonRaw:
      out.text(node.text);
      break;
    case kJsonString:
      out.quoted(node.text, escape);
      break;
    case kJsonArray:
      out.ascii('[');
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (i) out.ascii(',');
        write_node(*node.items[i], out, pretty, depth + 1, escape);
      }
      out.ascii(']');
      break;
    case kJsonObject: {
      out.ascii('{');
      if (pretty) out.ascii("\r\n", 2);
      ++depth;
      const std::size_t n = node.items.size();
      for (std::size_t i = 0; i < n; ++i) {
        const JsonNode& m = *node.items[i];
        if (pretty) append_tabs(out, depth);
        out.quoted(m.member_key, escape);
        out.ascii(':');
        write_node(m, out, pretty, depth, escape);
        if (i + 1 < n) out.ascii(',');
        if (pretty) out.ascii("\r\n", 2);
      }
      --depth;
      if (pretty && depth >= 1) append_tabs(out, depth);
      out.ascii('}');
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::u16string text_to_wide_bytes(std::string_view text) {
  std::u16string out;
  text_to_wide_bytes_into(text, out);
  return out;
}

void text_to_wide_bytes_into(std::string_view text, std::u16string& out) {
  text = text.substr(0, text.find('\0'));
  const CodePageTables& t = code_page_tables();
  out.resize(text.size());
  char16_t* w = out.data();
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Most of an answer is ASCII: sixteen bytes, then eight, at a time.
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      if (_mm_movemask_epi8(bytes)) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, zero));
      w += 16;
      i += 16;
    }
#endif
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, b + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) w[k] = b[i + k];
      w += 8;
      i += 8;
    }
    if (i == n) break;
    const unsigned c = b[i];
    if (c < 0x80) {
      *w++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (i + 1 < n && c >= 0x81 && c <= 0xFE && b[i + 1] >= 0x40 && b[i + 1] <= 0xFE) {
      if (char16_t u = t.to_wide[(c - 0x81) * 191 + (b[i + 1] - 0x40)]) {
        *w++ = u;
        i += 2;
        continue;
      }
    }
    // Four-byte sequences and bad bytes: the converter proper.
    const std::size_t len = std::min(rt::gb_char_length(text, i), n - i);
    const std::u16string part = rt::gb_to_utf16(text.substr(i, len));
    const std::size_t at = static_cast<std::size_t>(w - out.data());
    if (at + part.size() > out.size()) out.resize(at + part.size() + (n - i));
    w = std::copy(part.begin(), part.end(), out.data() + at);
    i += len;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string wide_to_text(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  append_wide_as_text(out, wide.substr(0, wide.find(u'\0')));
  return out;
}

int32_t json_parse_text(JsonNode* root, std::u16string_view text, bool decode_unicode) {
  return parse_with(root, text, decode_unicode, false);
}

int32_t json_parse_text_lenient(JsonNode* root, std::u16string_view text, bool decode_unicode) {
  return parse_with(root, text, decode_unicode, true);
}

void json_decode_escapes(std::u16string& s, bool decode_unicode) {
  const std::size_t first = s.find(u'\\');
  if (first == std::u16string::npos) return;
  const std::size_t n = s.size();
  std::size_t w = first;
  std::size_t r = first;
  while (r < n) {
    if (s[r] == u'\\' && r + 1 < n) {
      char16_t out = 0;
      switch (s[r + 1]) {
        case u'"':
          out = u'"';
          break;
        case u'\\':
          out = u'\\';
          break;
        case u'/':
          out = u'/';
          break;
        case u'b':
          out = u'\b';
          break;
        case u't':
          out = u'\t';
          break;
        case u'n':
          out = u'\n';
          break;
        case u'r':
          out = u'\r';
          break;
        case u'f':
          out = u'\f';
          break;
        default:
          break;
      }
      if (out) {
        s[w++] = out;
        r += 2;
        continue;
      }
      if (s[r + 1] == u'u' && decode_unicode && r + 6 <= n) {
        int v = 0;
        bool ok = true;
        for (std::size_t k = r + 2; k < r + 6 && ok; ++k) {
          const int h = code_unit_hex_value(s[k]);
          ok = h >= 0;
          v = v * 16 + h;
        }
        if (ok) {
          s[w++] = static_cast<char16_t>(v);
          r += 6;
          continue;
        }
      }
    }
    s[w++] = s[r++];
  }
  s.resize(w);
}

std::u16string json_escape_text(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size() + 8);
  WideSink sink{out};
  append_escaped(sink, s);
  return out;
}

bool json_number_syntax(std::u16string_view v, bool& needs_double) {
  // Sign, digits, one decimal point, one exponent: anything else (blanks or a
  // second sign inside, a sign alone) is kept as raw text rather than read as
  // some other number. Leading zeros and a leading "+" or "." stay accepted.
  needs_double = false;
  std::size_t i = 0;
  const std::size_t n = v.size();
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n && v[i] >= u'0' && v[i] <= u'9') ++i;
    return i - from;
  };
  if (i < n && (v[i] == u'+' || v[i] == u'-')) ++i;
  std::size_t mantissa = digits();
  if (i < n && v[i] == u'.') {
    ++i;
    needs_double = true;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < n && (v[i] == u'e' || v[i] == u'E')) {
    ++i;
    needs_double = true;
    if (i < n && (v[i] == u'+' || v[i] == u'-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

int32_t json_classify_value(std::u16string_view v) {
  if (v == u"null") return kJsonNull;
  if (v == u"true" || v == u"false") return kJsonBool;
  bool needs_double = false;
  if (json_number_syntax(v, needs_double)) return needs_double ? kJsonDouble : kJsonInt64;
  return kJsonRaw;
}

int64_t json_text_to_int64(std::u16string_view v) {
  std::size_t i = 0;
  while (i < v.size() && v[i] <= 32) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
  // Exact within the 64-bit range; beyond it the value saturates.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t m = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    const unsigned d = v[i] - u'0';
    m = m > (kLimit - d) / 10 ? kLimit : m * 10 + d;
  }
  if (negative) return m >= kLimit ? INT64_MIN : -static_cast<int64_t>(m);
  return m >= kLimit ? INT64_MAX : static_cast<int64_t>(m);
}

double json_text_to_double(std::u16string_view v) {
  std::size_t i = 0;
  while (i < v.size() && v[i] <= 32) ++i;
  double sign = 1;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) sign = v[i++] == u'-' ? -1 : 1;
  double m = 0, divisor = 1;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) m = m * 10 + (v[i] - u'0');
  if (i < v.size() && v[i] == u'.') {
    for (++i; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
      m = m * 10 + (v[i] - u'0');
      divisor *= 10;
    }
  }
  double value = sign * m / divisor;
  if (i < v.size() && (v[i] == u'e' || v[i] == u'E')) {
    ++i;
    bool down = false;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) down = v[i++] == u'-';
    double u = 0;
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) u = u * 10 + (v[i] - u'0');
    if (value != 0) {
      const double scale = std::pow(10.0, u);
      value = down ? value / scale : value * scale;
    }
  }
  return value;
}

void json_write_node(const JsonNode& node, std::u16string& out, bool pretty, int depth, bool escape) {
  WideSink sink{out};
  write_node(node, sink, pretty, depth, escape);
}

void json_write_node_text(const JsonNode& node, std::string& out, bool pretty, bool escape) {
  TextSink sink(out);
  write_node(node, sink, pretty, 0, escape);
  sink.finish();
}

}  // namespace lark
