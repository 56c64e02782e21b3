#include "store/amounts.h"

#include <cstdlib>
#include <limits>

namespace lark {
namespace {

using Wide = __int128;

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
