/*
 * Converts amounts between exact decimal integers (units of 1e-9), whole cents and text, and
 * checks amounts that a seller types or a record holds. Products and quotients are carried in
 * 128-bit integers and rounded once by divide_rounded, then held within kAmountLimit or its cent
 * equivalent. Typed amounts go through the foundation number reader, with rules picked by
 * AmountKind. Record amounts are checked for plain digits before parse_amount reads them.
 * store_typed_amount chains reading, refusal text and the sale-price check.
 */
#include "store/amounts.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "foundation/text_helpers.h"
#include "foundation/typed_numbers.h"

namespace lark {
namespace {

using Wide = __int128;

// Saturates a wide result at ±kAmountLimit so that it always fits an Amount.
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
  // The sign is moved onto num first, so rounding works on magnitudes. For example, 7/2 gives
  // (7+1)/2 = 4 and -7/2 gives -4, while 5/3 gives (5+1)/3 = 2.
  const bool negative = num < 0;
  const Wide magnitude = negative ? -num : num;
  const Wide quotient = (magnitude + den / 2) / den;
  return negative ? -quotient : quotient;
}

std::int64_t clamp_cents(Wide cents) {
  // One cent is kAmountScale/100 = 1e7 units, so the limit is 99,999,999,900 cents, which is
  // 999,999,999.00 yuan.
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
    // Stops a long run of digits early, before it could overflow even the wide integer. Smaller
    // values that still pass the limit once scaled are held by clamp_amount at the end.
    if (value > kAmountLimit) return parts.negative ? -kAmountLimit : kAmountLimit;
  }
  value *= kAmountScale;
  Wide place = kAmountScale;
  // place starts at 1e9 and drops tenfold with each digit, so nine digits fill it. The tenth digit
  // only rounds the magnitude, before the sign is applied: "0.1234567895" becomes 123456790.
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
  // 1250 cents times 1e7 gives 12,500,000,000 units, which is 12.5.
  return clamp_amount(static_cast<Wide>(cents) * (kAmountScale / 100));
}

std::int64_t round_amount_to_cents(Amount value, int step) { return ratio_to_cents({value, 1}, step); }

std::int64_t round_cents(std::int64_t cents, int step) {
  if (step <= 1) return cents;
  // With step 10, 1234 gives 123 steps and so 1230, while 1235 gives (1235+5)/10 = 124 steps and
  // so 1240.
  return static_cast<std::int64_t>(divide_rounded(cents, step) * step);
}

std::string cents_text(std::int64_t cents) {
  const bool negative = cents < 0;
  // Negating cents+1 and adding 1 back keeps the most negative int64 from overflowing.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  // Pads a single digit, so 1205 reads "12.05".
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string amount_text(Amount value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  std::string text = std::to_string(magnitude / kAmountScale);
  std::string fraction = std::to_string(magnitude % kAmountScale);
  // The fraction is padded to nine digits and then trimmed. For 97.5 the remainder 500000000
  // leaves "5"; a zero remainder leaves no point at all.
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return (negative && magnitude != 0 ? "-" : "") + text;
}

std::int64_t ratio_to_cents(const AmountRatio& ratio, int step) {
  if (step < 1) step = 1;
  // unit is one step in amount units, so the quotient counts steps. For 12.345 yuan at step 1,
  // 12,345,000,000 / 1e7 = 1234.5, which rounds to 1235 cents.
  const Wide unit = static_cast<Wide>(kAmountScale / 100) * step;
  return clamp_cents(divide_rounded(ratio.num, ratio.den * unit) * step);
}

Amount ratio_to_amount(const AmountRatio& ratio) {
  return clamp_amount(divide_rounded(ratio.num, ratio.den));
}

// ---- Amounts a seller types

namespace {

// Any kind other than price or stock uses the factor rules.
const NumberKind& number_kind(AmountKind kind) {
  return kind == AmountKind::kPrice   ? kPriceNumber
         : kind == AmountKind::kStock ? kStockNumber
                                      : kFactorNumber;
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool fit_digits(std::string whole, std::string fraction, AmountKind kind, std::string& out) {
  return fit_number_digits(std::move(whole), std::move(fraction), number_kind(kind), out);
}

}  // namespace

std::string read_typed_amount(std::string_view text, AmountKind kind) {
  return read_typed_number(text, number_kind(kind)).value_or(std::string());
}

std::string unreadable_amount_text(std::string_view what, std::string_view text, AmountKind kind) {
  return unreadable_number_text(what, text, number_kind(kind));
}

std::string typed_amount_refusal(std::string_view what, std::string_view text, AmountKind kind) {
  return typed_number_refusal(what, text, number_kind(kind));
}

std::optional<Amount> read_record_amount(std::string_view text, AmountKind kind, EmptyAmount empty) {
  const std::string value = trim_blanks(text);
  if (value.empty()) return empty == EmptyAmount::kAllowed ? std::optional<Amount>(0) : std::nullopt;
  const std::size_t point = value.find('.');
  std::string fraction = point == std::string::npos ? std::string() : value.substr(point + 1);
  // A point with no digits after it, as in "12.", is refused.
  if (point != std::string::npos && fraction.empty()) return std::nullopt;
  // Records written before prices were kept to two decimals may hold more:
  // they are read as they were sent, not refused.
  std::string out;
  // Only a stock passes its fraction to the kind check, so a fraction on a stock is refused. A
  // price or factor fraction may be of any length, as long as it is all digits.
  if (!fit_digits(value.substr(0, point), kind == AmountKind::kStock ? fraction : std::string(), kind, out) ||
      !all_digits(fraction))
    return std::nullopt;
  return parse_amount(value);
}

bool is_stored_price_or_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  // Without a dash the text is one price. With a dash, both ends must be non-empty and readable.
  if (dash == std::string_view::npos) return read_record_amount(text, AmountKind::kPrice).has_value();
  const std::string low = trim_blanks(text.substr(0, dash)), high = trim_blanks(text.substr(dash + 1));
  return !low.empty() && !high.empty() && read_record_amount(low, AmountKind::kPrice) &&
         read_record_amount(high, AmountKind::kPrice);
}

std::string empty_amount_refusal(std::string_view what) { return std::string(what) + "不能为空，请填写"; }

std::string zero_price_refusal(std::string_view what, std::string_view text) {
  return std::string(what) + "“" + trim_blanks(text) + "”不能作为价格" + std::string(kPriceNumber.hint);
}

bool is_stored_sale_price(std::string_view text) {
  if (!is_stored_price_or_range(text)) return false;
  const std::size_t dash = text.find('-');
  const auto sale = [](std::string_view part) {
    // Empty is refused here, so a blank price field passes is_stored_price_or_range as 0 but is no
    // sale price.
    const std::optional<Amount> price = read_record_amount(part, AmountKind::kPrice, EmptyAmount::kRefused);
    return price && is_sale_price(*price);
  };
  return dash == std::string_view::npos ? sale(text)
                                        : sale(text.substr(0, dash)) && sale(text.substr(dash + 1));
}

StoredAmount store_typed_amount(std::string_view what, std::string_view text, AmountKind kind,
                                EmptyAmount empty) {
  if (trim_blanks(text).empty())
    return {{}, empty == EmptyAmount::kAllowed ? std::string() : empty_amount_refusal(what)};
  StoredAmount stored{read_typed_amount(text, kind), {}};
  if (stored.value.empty()) {
    stored.refusal = typed_amount_refusal(what, text, kind);
  } else if (kind == AmountKind::kPrice && !is_sale_price(parse_amount(stored.value))) {
    stored = {{}, zero_price_refusal(what, text)};
  }
  return stored;
}

}  // namespace lark
