/*
 * Splits a text into sign, whole digits and fraction digits after skipping leading blanks, then
 * builds a double or a saturated 64-bit integer from those parts. Both readers go through
 * number_parts, so they agree on where a number starts and ends.
 */
#include "foundation/numbers.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace lark {
namespace {

bool is_leading_blank(std::string_view text, std::size_t pos, std::size_t& width) {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c == ' ' || c == '\t') {
    width = 1;
    return true;
  }
  // Both bytes must be present: a lone 0xA1 at the end is not a blank and stops the skipping.
  if (c == 0xA1 && pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xA1) {
    width = 2;  // the full-width space
    return true;
  }
  return false;
}

}  // namespace

NumberParts number_parts(std::string_view text) {
  std::size_t pos = 0, width = 0;
  while (pos < text.size() && is_leading_blank(text, pos, width)) pos += width;
  NumberParts parts;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    parts.negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t whole_start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  parts.whole = text.substr(whole_start, pos - whole_start);
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction_start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    parts.fraction = text.substr(fraction_start, pos - fraction_start);
  }
  return parts;
}

double text_to_number(std::string_view text) {
  const NumberParts parts = number_parts(text);
  // No digits at all, as in "abc" or "-.", reads as 0.
  if (parts.whole.empty() && parts.fraction.empty()) return 0;
  // A missing whole part becomes "0", so "-.5" reaches strtod as "0.5" and comes back as -0.5.
  std::string digits(parts.whole.empty() ? "0" : parts.whole);
  if (!parts.fraction.empty()) digits.append(".").append(parts.fraction);
  const double value = std::strtod(digits.c_str(), nullptr);
  return parts.negative ? -value : value;
}

std::int64_t text_to_integer(std::string_view text) {
  const NumberParts parts = number_parts(text);
  // 128 bits hold one digit past the 64-bit limit, so the test after each digit catches overflow
  // before the accumulator itself overflows; the fraction is never read, which truncates.
  __int128 value = 0;
  for (char c : parts.whole) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int64_t>::max()) {
      // For example, "-9223372036854775808" exceeds the positive maximum and returns the minimum,
      // which is its exact value.
      return parts.negative ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
    }
  }
  return static_cast<std::int64_t>(parts.negative ? -value : value);
}

}  // namespace lark
