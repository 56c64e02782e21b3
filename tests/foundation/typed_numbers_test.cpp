#include "foundation/typed_numbers.h"

#include <gtest/gtest.h>

#include <array>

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

}  // namespace
