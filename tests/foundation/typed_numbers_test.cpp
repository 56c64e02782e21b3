#include "foundation/typed_numbers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/property.h"

namespace {

using lark::NumberKind;

// Every box kind over the values sellers type. "x" is refused.
TEST(TypedNumbers, EveryKindReadsWhatWasWrittenAndRefusesTheRest) {
  const std::array<std::pair<const char*, const NumberKind*>, 11> kinds = {{
      {"price", &lark::kPriceNumber},
      {"stock", &lark::kStockNumber},
      {"factor", &lark::kFactorNumber},
      {"count", &lark::kCountNumber},
      {"deleting count", &lark::kDeletingCountNumber},
      {"price limit", &lark::kPriceLimitNumber},
      {"presale days", &lark::kPresaleDaysNumber},
      {"seconds", &lark::kSecondsNumber},
      {"page", &lark::kPageNumber},
      {"setting", &lark::kSettingNumber},
      {"markup", &lark::kMarkupNumber},
  }};
  struct Row {
    const char* typed;
    std::array<const char*, 11> read;  // in the order of `kinds`
  };
  // clang-format off
  const Row rows[] = {
      //                 price      stock   factor   count   delete  p.limit    days    seconds page    setting markup
      {"",             {"x",       "x",    "x",     "0",    "x",    "0",       "15",   "0",    "0",    "0",    "0"}},
      {"1,200",        {"1200.00", "1200", "1200",  "1200", "1200", "1200.00", "1200", "1200", "1200", "1200", "1200"}},
      {"￥12",         {"12.00",   "x",    "x",     "x",    "x",    "12.00",   "x",    "x",    "x",    "x",    "12"}},
      {"１２",         {"12.00",   "12",   "12",    "12",   "12",   "12.00",   "12",   "12",   "12",   "12",   "12"}},
      {"12元",         {"12.00",   "x",    "x",     "x",    "x",    "12.00",   "x",    "x",    "x",    "x",    "12"}},
      {"12件",         {"x",       "12",   "x",     "12",   "12",   "x",       "x",    "x",    "x",    "x",    "x"}},
      {"abc5",         {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"12abc",        {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"1e2",          {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"-5",           {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "-5",   "x",    "-5",   "-5"}},
      {"0.004",        {"x",       "x",    "0.004", "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"12345678901",  {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"1.5",          {"1.50",    "x",    "1.5",   "x",    "x",    "1.50",    "x",    "x",    "x",    "x",    "x"}},
      {"1.0",          {"1.00",    "1",    "1",     "1",    "1",    "1.00",    "1",    "1",    "1",    "1",    "1"}},
      {"12 5",         {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"1,0",          {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
      {"１，０００",   {"1000.00", "1000", "1000",  "1000", "1000", "1000.00", "1000", "1000", "1000", "1000", "1000"}},
      {"10天",         {"x",       "x",    "x",     "x",    "x",    "x",       "10",   "x",    "x",    "x",    "x"}},
      {"-0",           {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "0",    "x",    "0",    "0"}},
      // A sign on either side of the currency sign says the same amount.
      {"-￥12",        {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "-12"}},
      {"￥-12",        {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "-12"}},
      {"-12元",        {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "-12"}},
      // A first group led by a zero separates no thousands.
      {"01,000",       {"x",       "x",    "x",     "x",    "x",    "x",       "x",    "x",    "x",    "x",    "x"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE(std::string(row.typed) + " as " + kinds[k].first);
      const std::optional<std::string> read = lark::read_typed_number(row.typed, *kinds[k].second);
      EXPECT_EQ(read.value_or("x"), row.read[k]);
      // A whole kind gives the same number; a refused text never a number.
      if (kinds[k].second->decimals == 0) {
        const std::optional<std::int64_t> whole = lark::read_typed_whole(row.typed, *kinds[k].second);
        EXPECT_EQ(whole ? std::to_string(*whole) : "x", row.read[k]);
      }
    }
  }
}

TEST(TypedNumbers, RefusalsNameTheBoxAndWhatWasTyped) {
  EXPECT_EQ(lark::typed_number_refusal("删除销量", " 1,0 ", lark::kDeletingCountNumber),
            "删除销量“1,0”无法识别为数量，请填写大于等于0的整数");
  EXPECT_EQ(lark::typed_number_refusal("删除销量", "  ", lark::kDeletingCountNumber),
            "删除销量不能为空，请填写大于等于0的整数");
  EXPECT_EQ(lark::unreadable_number_text("预售时间", "1e2", lark::kPresaleDaysNumber),
            "预售时间“1e2”无法识别为天数");
}

// A box that refuses keys as they are typed must let through every step of
// typing a number its reader reads, in any of the forms sellers type it.
const std::array<const NumberKind*, 13> kEveryKind = {
    &lark::kPriceNumber,         &lark::kStockNumber,      &lark::kFactorNumber,      &lark::kCountNumber,
    &lark::kDeletingCountNumber, &lark::kPriceLimitNumber, &lark::kPresaleDaysNumber, &lark::kShelfLifeNumber,
    &lark::kSecondsNumber,       &lark::kStepNumber,       &lark::kPageNumber,        &lark::kSettingNumber,
    &lark::kMarkupNumber};

std::string joined(const std::vector<std::string>& characters, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += characters[i];
  return text;
}

LARKSPAN_PROPERTY(TypedNumberKeys, EveryStepOfTypingAReadableNumberIsTaken, 1000,
                  (std::size_t which, std::uint32_t whole, bool grouped, std::uint8_t decimals,
                   std::uint8_t sign, std::uint8_t currency, std::uint8_t unit, std::vector<bool> full_width,
                   bool blank, std::size_t letter_at)) {
  static const char* const kFullWidth[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  static const char* const kCurrencies[] = {"", "￥", "¥"};
  static const char* const kUnits[] = {"", "元", "件", "个", "天", "秒", "页"};
  const NumberKind& kind = *kEveryKind[which % kEveryKind.size()];
  std::string plain = std::to_string(whole % 1'000'000'000);
  if (grouped)
    for (int at = static_cast<int>(plain.size()) - 3; at > 0; at -= 3)
      plain.insert(static_cast<std::size_t>(at), ",");
  // Most texts plain, so that most are read: a mark the kind has not is refused.
  if (decimals % 8 > 4) plain += "." + std::string(decimals % 8 - 4, static_cast<char>('0' + decimals % 10));
  std::vector<std::string> characters;
  if (sign % 8 == 0) characters.push_back("-");
  if (currency % 8 < 3 && *kCurrencies[currency % 8]) characters.push_back(kCurrencies[currency % 8]);
  if (sign % 8 == 4) characters.push_back("-");
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    const bool wide = i < full_width.size() && full_width[i];
    if (wide && c >= '0' && c <= '9')
      characters.push_back(kFullWidth[c - '0']);
    else if (wide)
      characters.push_back(c == '.' ? "．" : "，");
    else
      characters.push_back(std::string(1, c));
  }
  if (blank) characters.push_back("　");
  if (unit % 14 < 7 && *kUnits[unit % 14]) characters.push_back(kUnits[unit % 14]);
  const std::string text = joined(characters, characters.size());
  if (lark::read_typed_number(text, kind)) {
    for (std::size_t count = 0; count <= characters.size(); ++count)
      RC_ASSERT(lark::may_be_typed_number(joined(characters, count), kind));
  }
  // A letter is no part of any number: refused wherever it is typed.
  characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(letter_at % (characters.size() + 1)),
                    "x");
  RC_ASSERT(!lark::may_be_typed_number(joined(characters, characters.size()), kind));
}

TEST(TypedNumberKeys, BoxesTakeWhatSellersType) {
  const struct {
    const char* typed;
    const NumberKind& kind;
    bool taken;
  } rows[] = {
      {"1,000", lark::kPriceNumber, true},        {"１２", lark::kPriceNumber, true},
      {"￥1,", lark::kPriceNumber, true},         {"12元", lark::kPriceNumber, true},
      {"１，０００件", lark::kStockNumber, true}, {"-1", lark::kStepNumber, true},
      {"-1", lark::kPriceNumber, false},          {"1.1x", lark::kPriceNumber, false},
      {"12件", lark::kPriceNumber, false},        {"1e2", lark::kFactorNumber, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(lark::may_be_typed_number(row.typed, row.kind), row.taken) << row.typed;
}

// Any run of digits, zeros first as often as not, as a box holds it:
// thousands separators change nothing when the first group is led by a
// non-zero digit and are refused when it is led by a zero; a sign reads
// alike before and after the currency sign.
LARKSPAN_PROPERTY(TypedNumbers, SeparatorsAndSignsReadAsTheNumberTheySay, 10000, ()) {
  static const char* const kFullWidth[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  const NumberKind& kind = *kEveryKind[*rc::gen::inRange<std::size_t>(0, kEveryKind.size())];
  const auto digit = [] {
    const int d = *rc::gen::inRange(0, 20);
    return static_cast<char>('0' + (d < 10 ? 0 : d - 10));
  };
  std::string digits(1, digit());
  for (int i = *rc::gen::inRange(0, 11); i > 0; --i) digits += digit();
  const bool wide = *rc::gen::arbitrary<bool>();
  std::string plain, grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::string shown = wide ? kFullWidth[digits[i] - '0'] : std::string(1, digits[i]);
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += wide ? "，" : ",";
    plain += shown;
    grouped += shown;
  }
  const std::string fraction =
      *rc::gen::element<std::string>("", "", ".5", ".05", "．２５", ".000", ".125", ".0000000001");
  const std::string sign = *rc::gen::element<std::string>("", "-", "－");
  const std::string currency = *rc::gen::element<std::string>("", "￥", "¥");
  const std::string unit =
      currency.empty() ? *rc::gen::element<std::string>("", "元", "件", "天", "秒", "页") : std::string();
  const auto typed = [&](const std::string& number, bool sign_first) {
    return (sign_first ? sign + currency : currency + sign) + number + fraction + unit;
  };
  const std::optional<std::string> read = lark::read_typed_number(typed(grouped, true), kind);
  RC_LOG() << typed(grouped, true) << " as " << kind.noun << "\n";
  if (digits.size() > 3 && digits[0] == '0')
    RC_ASSERT(!read);
  else
    RC_ASSERT(read == lark::read_typed_number(typed(plain, true), kind));
  RC_ASSERT(read == lark::read_typed_number(typed(grouped, false), kind));
}

// A first group of only zeros is no thousands separator ("0,500" is half of
// one in much of the world): refused by every kind, never read as 500.
TEST(TypedNumbers, AFirstGroupOfZerosIsRefused) {
  for (const char* typed : {"0,500", "0,001", "00,100", "0,000,001", "０，５００", "￥0,500"})
    for (const NumberKind* kind : kEveryKind)
      EXPECT_EQ(lark::read_typed_number(typed, *kind).value_or("x"), "x") << typed << " as " << kind->noun;
}

}  // namespace
