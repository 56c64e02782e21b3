// Numbers inside record texts. Prices are worked out as exact decimals (units
// of 1e-9 yuan) and written in whole cents, so a price never drifts by a cent
// through binary floating point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/numbers.h"

namespace lark {

// Exact decimal amount in units of 1e-9, read like text_to_number. Digits
// below 1e-9 are rounded half away from zero; magnitudes beyond
// kAmountLimit are held at that limit.
using Amount = std::int64_t;
inline constexpr Amount kAmountScale = 1'000'000'000;
inline constexpr Amount kAmountLimit = 999'999'999 * kAmountScale;
// Amounts are compared with this tolerance (1e-7): "positive" means above it.
inline constexpr Amount kAmountTolerance = 100;

Amount parse_amount(std::string_view text);
Amount amount_from_cents(std::int64_t cents);
inline bool is_positive_amount(Amount value) { return value > kAmountTolerance; }

// Rounds half away from zero to whole cents (`step` 1), to tenths of a yuan
// (10) or to whole yuan (100); the result is in cents.
std::int64_t round_amount_to_cents(Amount value, int step = 1);
// Cents rounded half away from zero to a multiple of `step` cents.
std::int64_t round_cents(std::int64_t cents, int step);

// "12.50", "-0.05": exactly two decimals.
std::string cents_text(std::int64_t cents);
// The amount in its shortest decimal form: "98", "97.5", "-0.125".
std::string amount_text(Amount value);

// An exact result num / den in amount units (den not 0), for results that must
// be rounded once: a product num = a * b with den = kAmountScale, a quotient
// num = a * kAmountScale with den = b.
struct AmountRatio {
  __int128 num = 0;
  __int128 den = 1;
};
// Rounded half away from zero to a multiple of `step` cents, in cents.
std::int64_t ratio_to_cents(const AmountRatio& ratio, int step = 1);
// Rounded half away from zero to the amount unit.
Amount ratio_to_amount(const AmountRatio& ratio);

// ---- Amounts a seller types

// What an amount is for. A price has at most two decimals, a stock is whole,
// a factor (乘以, 除以) may have up to nine decimals; none is below 0 or has
// more than nine whole digits, the most a record holds.
enum class AmountKind { kPrice, kStock, kFactor };

// The one reading of an amount a seller types (a box, a grid cell, a batch
// value, an override, a URL line's part), read_typed_number with the
// record's kinds (foundation/typed_numbers.h), in the record's own form: a price
// "1200.00", a stock "1000", a factor "1.5". Sellers type full-width digits,
// thousands separators in groups of three, a currency sign (￥ or ¥) before
// a price or 元 after it, and 件 or 个 after a stock. "" when the text does
// not say one amount of that kind; "" for an empty text too, which callers
// tell apart first, as each gives an empty value its own meaning.
std::string read_typed_amount(std::string_view text, AmountKind kind);

// "团购价“1,2x”无法识别为价格": `what` names the box, cell or part.
std::string unreadable_amount_text(std::string_view what, std::string_view text, AmountKind kind);
// The same with what may be typed instead, for the seller at the box.
std::string typed_amount_refusal(std::string_view what, std::string_view text, AmountKind kind);

// What an empty value is where it is read. A record field is written blank
// for 0, so there it is 0; a SKU entry's price or stock is never written
// empty, so an empty one is a value lost (a cell emptied to retype it) and
// must not become a price of 0. A seller's empty box or cell is nothing
// typed, refused, except for a value that may be left out (the 市场价).
enum class EmptyAmount { kRefused, kAllowed };

// An amount as a record holds it: plain digits with an optional fraction (a
// stock none); blank or empty is 0 where `empty` allows it. nullopt for
// anything else, such as an older record's "1,200", which must never be sent
// as another number.
std::optional<Amount> read_record_amount(std::string_view text, AmountKind kind,
                                         EmptyAmount empty = EmptyAmount::kAllowed);
// A price field as records hold it: one price or a range "10.00-20.00".
bool is_stored_price_or_range(std::string_view text);

// "SKU“红 M”库存不能为空，请填写".
std::string empty_amount_refusal(std::string_view what);

// A price the shop sells at is above 0 in the whole cents the goods request
// sends: an older record's "0.004" goes out as 0 and is no sale price. A
// price a seller types or sets is refused at 0 as one that cannot be read
// is, and no goods request sends one; a stock may be 0 (sold out), and 0 in
// an override or a source price is no value, which its reader decides.
inline bool is_sale_price(Amount value) { return round_amount_to_cents(value) > 0; }
// "团购价“0”不能作为价格，请填写大于0、最多两位小数的数字".
std::string zero_price_refusal(std::string_view what, std::string_view text);
// A price or a range "10.00-20.00" as records hold it, every price of it a
// sale price.
bool is_stored_sale_price(std::string_view text);

// A typed box or cell on its way into a record: `value` in the record's form
// (read_typed_amount) and `refusal` empty, or `refusal` naming `what` and the
// text. An empty text is refused unless `empty` allows it, when `value` stays
// empty: no value. A price must be a sale price (is_sale_price).
struct StoredAmount {
  std::string value;
  std::string refusal;
};
StoredAmount store_typed_amount(std::string_view what, std::string_view text, AmountKind kind,
                                EmptyAmount empty = EmptyAmount::kRefused);

}  // namespace lark
