#include "store/amounts.h"

#include <cstdlib>
#include <limits>

namespace lark {
namespace {

using Wide = __int128;

bool is_leading_blank(std::string_view text, std::size_t pos, std::size_t& width) {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c == ' ' || c == '\t') {
    width = 1;
    return true;
  }
  if (c == 0xA1 && pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xA1) {
    width = 2;  // the full-width space
    return true;
  }
  return false;
}

// Sign, integer digits and fraction digits of the number a text starts with.
struct NumberParts {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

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

Amount clamp_amount(Wide value) {
  if (value > kAmountLimit) return kAmountLimit;
  if (value < -kAmountLimit) return -kAmountLimit;
  return static_cast<Amount>(value);
}

// num / den rounded half away from zero; den != 0.
Wide divide_rounded(Wide num, Wide den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const bool negative = num < 0;
  const Wide magnitude = negative ? -num : num;
  const Wide quotient = (magnitude + den / 2) / den;
  return negative ? -quotient : quotient;
}

std::int64_t clamp_cents(Wide cents) {
  constexpr Wide limit = kAmountLimit / (kAmountScale / 100);
  if (cents > limit) return static_cast<std::int64_t>(limit);
  if (cents < -limit) return static_cast<std::int64_t>(-limit);
  return static_cast<std::int64_t>(cents);
}

}  // namespace

double text_to_number(std::string_view text) {
  const NumberParts parts = number_parts(text);
  if (parts.whole.empty() && parts.fraction.empty()) return 0;
  std::string digits(parts.whole.empty() ? "0" : parts.whole);
  if (!parts.fraction.empty()) digits.append(".").append(parts.fraction);
  const double value = std::strtod(digits.c_str(), nullptr);
  return parts.negative ? -value : value;
}

std::int64_t text_to_integer(std::string_view text) {
  const NumberParts parts = number_parts(text);
  Wide value = 0;
  for (char c : parts.whole) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int64_t>::max()) {
      return parts.negative ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
    }
  }
  return static_cast<std::int64_t>(parts.negative ? -value : value);
}

Amount parse_amount(std::string_view text) {
  const NumberParts parts = number_parts(text);
  Wide value = 0;
  for (char c : parts.whole) {
    value = value * 10 + (c - '0');
    if (value > kAmountLimit) return parts.negative ? -kAmountLimit : kAmountLimit;
  }
  value *= kAmountScale;
  Wide place = kAmountScale;
  for (std::size_t i = 0; i < parts.fraction.size(); ++i) {
    const int digit = parts.fraction[i] - '0';
    if (place == 1) {
      if (digit >= 5) ++value;  // the first digit below the unit decides
      break;
    }
    place /= 10;
    value += digit * place;
  }
  return clamp_amount(parts.negative ? -value : value);
}

Amount amount_from_cents(std::int64_t cents) {
  return clamp_amount(static_cast<Wide>(cents) * (kAmountScale / 100));
}

std::int64_t round_amount_to_cents(Amount value, int step) { return ratio_to_cents({value, 1}, step); }

std::int64_t round_cents(std::int64_t cents, int step) {
  if (step <= 1) return cents;
  return static_cast<std::int64_t>(divide_rounded(cents, step) * step);
}

std::string cents_text(std::int64_t cents) {
  const bool negative = cents < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string amount_text(Amount value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  std::string text = std::to_string(magnitude / kAmountScale);
  std::string fraction = std::to_string(magnitude % kAmountScale);
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return (negative && magnitude != 0 ? "-" : "") + text;
}

std::int64_t ratio_to_cents(const AmountRatio& ratio, int step) {
  if (step < 1) step = 1;
  const Wide unit = static_cast<Wide>(kAmountScale / 100) * step;
  return clamp_cents(divide_rounded(ratio.num, ratio.den * unit) * step);
}

Amount ratio_to_amount(const AmountRatio& ratio) {
  return clamp_amount(divide_rounded(ratio.num, ratio.den));
}

}  // namespace lark
