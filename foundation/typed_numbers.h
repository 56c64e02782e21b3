// The one reading of a number a seller types: a box, a grid cell, a URL
// line's part, a settings value. Sellers type full-width digits, thousands
// separators in groups of three after a first group not led by a zero, a
// currency sign before a price (a sign on either side of it) or a unit after
// a count; anything else that is not one number of the box's kind is
// refused, never read as its leading digits ("1,000" is not 1, "1e2" not 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// What a number is for, and so how it is read. Every kind has at most nine
// whole digits (the most a record holds, and within 32 bits).
struct NumberKind {
  std::string_view noun;     // what it is called in a refusal: "价格", "天数"
  std::string_view hint;     // what may be typed instead
  std::size_t decimals = 0;  // more non-zero decimals are refused
  bool may_be_negative = false;
  bool currency = false;    // "￥12", "12元"
  std::string_view unit_a;  // a unit that may follow the number ("件", "天")
  std::string_view unit_b;
  // What an empty box means; nullopt: nothing was typed, which is refused.
  std::optional<std::string_view> when_empty;
};

// Amounts of the product record: a price has two decimals, a stock is whole,
// a factor (乘以, 除以) up to nine decimals. Empty is refused: each caller of
// these gives an empty value its own meaning first.
inline constexpr NumberKind kPriceNumber{"价格", "，请填写大于0、最多两位小数的数字", 2, false, true, {}, {},
                                         {}};
inline constexpr NumberKind kStockNumber{"库存", "，请填写大于等于0的整数", 0, false, false, "件", "个", {}};
inline constexpr NumberKind kFactorNumber{"数值", "，请填写大于等于0的数字", 9, false, false, {}, {}, {}};

// A sales or item count a list is filtered by; an empty box is 0.
inline constexpr NumberKind kCountNumber{"数量", "，请填写大于等于0的整数", 0, false, false, "件", "个", "0"};
// A count whose reading decides which rows of a list are deleted, where 0
// deletes them all: an empty box is refused, not read as 0.
inline constexpr NumberKind kDeletingCountNumber{
    "数量", "，请填写大于等于0的整数", 0, false, false, "件", "个", {}};
// A price a list is filtered by; an empty box is 0.
inline constexpr NumberKind kPriceLimitNumber{
    "价格", "，请填写大于等于0、最多两位小数的数字", 2, false, true, {}, {}, "0"};
// Pre-sale days; an empty box is the usual 15 days.
inline constexpr NumberKind kPresaleDaysNumber{"天数", "，请填写整数天数", 0, false, false, "天", {}, "15"};
// A food's shelf life in days; an empty box is a year.
inline constexpr NumberKind kShelfLifeNumber{"天数", "，请填写整数天数", 0, false, false, "天", {}, "365"};
// The wait between two publishes; empty is no wait, a negative value is
// kept for the reader's own rule.
inline constexpr NumberKind kSecondsNumber{"秒数", "，请填写整数秒数", 0, true, false, "秒", {}, "0"};
// The step a count goes up by each time (an item number's digits); it may go
// down, and an empty box is the caller's to name.
inline constexpr NumberKind kStepNumber{"整数", "，请填写整数", 0, true, false, {}, {}, {}};
// A page of a list; empty or 0 is no page given.
inline constexpr NumberKind kPageNumber{"页码", "，请填写大于等于0的整数", 0, false, false, "页", {}, "0"};
// A whole number kept in the settings file (a flag, a size, a count);
// missing is 0.
inline constexpr NumberKind kSettingNumber{"整数", "，请填写整数", 0, true, false, {}, {}, "0"};
// A markup in whole yuan kept in the settings file; missing is 0.
inline constexpr NumberKind kMarkupNumber{"加价金额", "，请填写整数金额", 0, true, true, {}, {}, "0"};

// The number in its stored form ("1200.00" for a price, "1000" for a
// count, "1.5" for a factor), the kind's empty value for an empty text;
// nullopt when the text does not say one number of that kind.
std::optional<std::string> read_typed_number(std::string_view text, const NumberKind& kind);
// The same for a kind without decimals, as a number.
std::optional<std::int64_t> read_typed_whole(std::string_view text, const NumberKind& kind);

// Whether `text` is made only of what a number of the kind is typed with
// (digits, point, separators, blanks, and the kind's sign, currency and
// units, full-width or not): a box may refuse other keys as they are typed
// and leave the rest, part-typed or not, to read_typed_number.
bool may_be_typed_number(std::string_view text, const NumberKind& kind);

// Whole and fraction digits of a plain number (no sign, no separators) in
// the kind's stored form; false when there are more non-zero decimals than
// the kind has or more than nine whole digits.
bool fit_number_digits(std::string whole, std::string fraction, const NumberKind& kind, std::string& out);

// "团购价“1,2x”无法识别为价格": `what` names the box, cell or part; an empty
// text is said as nothing typed.
std::string unreadable_number_text(std::string_view what, std::string_view text, const NumberKind& kind);
// The same with what may be typed instead, for the seller at the box.
std::string typed_number_refusal(std::string_view what, std::string_view text, const NumberKind& kind);

}  // namespace lark
