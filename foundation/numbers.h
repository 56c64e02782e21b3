// Reading numbers out of texts the lenient way: a cell or box that does not
// hold a number counts as 0, never as an error.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark {

// The number at the start of a text: leading blanks and tabs skipped, an
// optional sign, digits with an optional decimal point. A text that does not
// start with a number reads as 0 ("12abc" reads as 12).
double text_to_number(std::string_view text);

// The same reading, truncated toward zero ("12.7" reads as 12), saturating at
// the 64-bit limits.
std::int64_t text_to_integer(std::string_view text);

// Sign, integer digits and fraction digits of the number a text starts with,
// read as text_to_number reads it, for readers that keep every digit.
struct NumberParts {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};
NumberParts number_parts(std::string_view text);

}  // namespace lark
