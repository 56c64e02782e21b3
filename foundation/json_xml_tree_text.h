// Small text routines shared by the JsonXmlTree sources. Searches step through
// the text by characters (a byte with the high bit set starts a two-byte
// character), so a trail byte such as 0x5B is never taken for "[".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lark::jxt {

inline std::size_t find_in_text(std::string_view text, std::string_view sought, std::size_t start = 0) {
  for (std::size_t i = start; i < text.size();) {
    if (text.compare(i, sought.size(), sought) == 0 && i + sought.size() <= text.size()) return i;
    i += (static_cast<unsigned char>(text[i]) & 0x80) ? 2 : 1;
  }
  if (sought.empty() && start == text.size()) return start;
  return std::string_view::npos;
}

inline bool text_contains(std::string_view text, std::string_view sought) {
  return find_in_text(text, sought) != std::string_view::npos;
}

inline std::string replace_in_text(std::string_view text, std::string_view sought,
                                   std::string_view replacement) {
  if (sought.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, sought.size(), sought) == 0 && i + sought.size() <= text.size()) {
      out.append(replacement);
      i += sought.size();
      continue;
    }
    std::size_t step = (static_cast<unsigned char>(text[i]) & 0x80) ? 2 : 1;
    out.append(text.substr(i, step));
    i += step;
  }
  return out;
}

// Leading integer of a text (blanks, sign, digits), 0 when there is none; clamped to 32 bits.
inline int64_t leading_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n < INT32_MAX) n = n * 10 + (text[i] - '0');
  }
  if (n > INT32_MAX) n = INT32_MAX;
  return negative ? -n : n;
}

}  // namespace lark::jxt
