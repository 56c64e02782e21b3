#include "store/sku_map.h"

#include <gtest/gtest.h>

#include "store/amounts.h"

namespace lark {
namespace {

std::string entry(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* part : parts) {
    if (!out.empty()) out += kSkuPartSeparator;
    out += part;
  }
  return out;
}

std::string map_of(std::initializer_list<std::string> entries) {
  std::string out;
  for (const std::string& e : entries) {
    if (!out.empty()) out += kSkuEntrySeparator;
    out += e;
  }
  return out;
}

TEST(Amounts, ReadsNumbersTheWayTheRuntimeDoes) {
  struct Case {
    const char* text;
    double number;
    std::int64_t integer;
    const char* exact;
  } cases[] = {{"12.5", 12.5, 12, "12.5"},
               {"  -3.25abc", -3.25, -3, "-3.25"},
               {"abc", 0, 0, "0"},
               {"", 0, 0, "0"},
               {".5", 0.5, 0, "0.5"},
               {"+7", 7, 7, "7"},
               {"\xA1\xA1"
                "8",
                8, 8, "8"},
               {"1e3", 1, 1, "1"},
               {"0.0000000005", 5e-10, 0, "0.000000001"},
               {"19.99", 19.99, 19, "19.99"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(text_to_number(c.text), c.number);
    EXPECT_EQ(text_to_integer(c.text), c.integer);
    EXPECT_EQ(amount_text(parse_amount(c.text)), c.exact);
  }
  EXPECT_EQ(text_to_integer("99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(cents_text(-5), "-0.05");
  EXPECT_EQ(cents_text(1250), "12.50");
}

TEST(PriceRule, Table) {
  using R = PriceRule;
  using N = PriceRounding;
  struct Case {
    R rule;
    const char* base;
    const char* operand;
    N rounding;
    int cap;
    const char* expected;
  } cases[] = {
      {R::kAdd, "100", "30", N::kNone, 1, "110.00"},
      {R::kAdd, "100", "30", N::kNone, 0, "130.00"},
      {R::kAdd, "100", "5", N::kNone, 1, "105.00"},
      {R::kAdd, "100", "10", N::kNone, 1, "110.00"},  // exactly 10 % stands
      {R::kAdd, "9.99", "5", N::kNone, 1, "10.99"},   // 10.989 rounds to 10.99
      {R::kMultiply, "12.34", "1", N::kWholeYuan, 0, "12.00"},
      {R::kMultiply, "12.34", "1", N::kTenths, 0, "12.30"},
      {R::kMultiply, "12.35", "1", N::kTenths, 0, "12.40"},
      {R::kMultiply, "19.99", "100", N::kNone, 0, "1999.00"},
      {R::kMultiply, "0.285", "1", N::kNone, 0, "0.29"},  // half a cent rounds up, no binary drift
      {R::kAdd, "1.005", "0", N::kNone, 0, "1.01"},
      // A result of no price keeps the base, whatever the rounding.
      {R::kSubtract, "10", "12.5", N::kNone, 0, "10.00"},
      {R::kSubtract, "10", "10", N::kWholeYuan, 0, "10.00"},
      {R::kSubtract, "10", "9.6", N::kWholeYuan, 0, "10.00"},  // 0.40 rounds to no price
      {R::kSubtract, "10", "8.5", N::kWholeYuan, 0, "2.00"},   // half away from zero
      {R::kDivide, "10", "3", N::kNone, 0, "3.33"},
      {R::kDivide, "10", "abc", N::kNone, 0, "10.00"},
      {R::kAdd, "abc", "", N::kNone, 0, "0.00"},
      {R::kAdd, "  12.5 ", "0.1", N::kNone, 0, "12.60"},
      {R::kMultiply, "100", "2", N::kNone, 1, "110.00"},
      {R::kSubtract, "100", "-30", N::kNone, 1, "130.00"},  // a negative operand is not capped
      {R::kSet, "100", "abc", N::kWholeYuan, 1, "abc"},
      {R::kSet, "100", " 7.777 ", N::kTenths, 0, " 7.777 "},
      {static_cast<R>(9), "12.3", "1", N::kNone, 0, "12.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " op" + std::to_string(static_cast<int>(c.rule)) + " " + c.operand);
    std::string operand = c.operand;
    EXPECT_EQ(apply_price_rule(c.rule, c.base, operand, c.rounding, c.cap), c.expected);
  }
}

TEST(PriceRule, DivisionByZeroDividesByOneFromThenOn) {
  std::string operand = "0";
  EXPECT_EQ(apply_price_rule(PriceRule::kDivide, "10", operand, PriceRounding::kNone, 0), "10.00");
  EXPECT_EQ(operand, "1");
  const std::string map = map_of(
      {entry({"1", "红", "S", "0", "20", "30", "5", "0"}), entry({"2", "蓝", "M", "0", "8", "9", "5", "0"})});
  TextArray values;
  get_sku_column(
      rewrite_sku_column(map, PriceRule::kDivide, 0, 5, "0.00000001", "", 0, PriceRounding::kNone, 0), 0, 5,
      values);
  EXPECT_EQ(values, (TextArray{"20.00", "8.00"}));
}

TEST(RewriteSkuColumn, FillSourceAndRows) {
  const std::string map = map_of({entry({"1", "红", "S", "0", "0", "0", "5", "0", "1"}),
                                  entry({"2", "蓝", "M", "0", "20", "25", "5", "0", "1"})});
  const std::string filled =
      rewrite_sku_column(map, PriceRule::kAdd, 0, 5, "10", "50", 0, PriceRounding::kNone, 0);
  EXPECT_EQ(filled, map_of({entry({"1", "红", "S", "0", "60.00", "0", "5", "0", "1"}),
                            entry({"2", "蓝", "M", "0", "30.00", "25", "5", "0", "1"})}));
  // Single-buy price from the group-buy price plus 30.
  const std::string single =
      rewrite_sku_column(filled, PriceRule::kAdd, 0, 6, "30", "", 5, PriceRounding::kNone, 0);
  TextArray values;
  get_sku_column(single, 0, 6, values);
  EXPECT_EQ(values, (TextArray{"90.00", "60.00"}));
  // Only row 2; row 3 of two entries changes nothing.
  EXPECT_EQ(rewrite_sku_column(map, PriceRule::kSet, 2, 7, "99", "", 0, PriceRounding::kNone, 0),
            map_of({entry({"1", "红", "S", "0", "0", "0", "5", "0", "1"}),
                    entry({"2", "蓝", "M", "0", "20", "25", "99", "0", "1"})}));
  EXPECT_EQ(rewrite_sku_column(map, PriceRule::kSet, 3, 7, "99", "", 0, PriceRounding::kNone, 0), map);
  EXPECT_EQ(rewrite_sku_column("", PriceRule::kSet, 0, 7, "99", "", 0, PriceRounding::kNone, 0), "");
  // Blanks and line breaks around entries and parts are cleaned; a short entry keeps its parts.
  const std::string messy =
      std::string(" 1*M*-*FG3* 红\r\n*M*-*FG3*S ") + std::string(kSkuEntrySeparator) + "x";
  EXPECT_EQ(rewrite_sku_column(messy, PriceRule::kSet, 0, 3, "L", "", 0, PriceRounding::kNone, 0),
            map_of({entry({"1", "红", "L"}), "x"}));
}

// Taking a map apart once reads it exactly as the list routines read it,
// and joining it back writes what they write, whatever the map holds,
// except that an entry's parts keep their places: an empty first part keeps
// its separator.
TEST(SkuMapParts, ReadAndJoinedAsTheListRoutinesDo) {
  const std::string entries = std::string(kSkuEntrySeparator), parts = std::string(kSkuPartSeparator);
  const std::string maps[] = {
      map_of({entry({"0", "黑色", "S", "0", "59.00", "89.00", "100", "0"}),
              entry({"0", "白色", "M", "0", "59.00", "89.00", "100", "0"})}),
      " 1" + parts + " 红\r\n" + parts + "S " + entries + "x\r",
      "　a" + parts + "b　" + entries + "　　",
      "a \r" + parts + " \rb" + entries + "c",
      parts + "a" + entries + entries + "b" + parts + parts + entries,
      entries + "a" + parts,
      "红啊" + parts + "啊" + entries + "啊",
      "a*M*-*FG3*M*-*FG3*b*M*-*FG2*M*-*FG2*c",
      "a*M*-*FG\n3*b" + entries + "c*M*-*F\rG2*d",
      "",
      "   ",
  };
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    TextArray texts;
    split_text_to_list(map, "", kSkuEntrySeparator, texts);
    SkuEntries expected;
    TextArray joined;
    for (const std::string& text : texts) {
      split_text_to_list(text, "", kSkuPartSeparator, expected.emplace_back());
      std::string in_place;
      for (std::size_t i = 0; i < expected.back().size(); ++i)
        in_place += (i > 0 ? std::string(kSkuPartSeparator) : "") + expected.back()[i];
      joined.push_back(in_place);
    }
    const SkuEntries read = split_sku_map(map);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(join_sku_map(read), join_list_to_text(joined, kSkuEntrySeparator));
  }
  // A rewrite of one row leaves the other entries' text, empty parts at their start included.
  const std::string map = parts + "a" + parts + "b" + entries + entry({"1", "红", "S"});
  EXPECT_EQ(rewrite_sku_column(map, PriceRule::kSet, 2, 3, "L", "", 0, PriceRounding::kNone, 0),
            parts + "a" + parts + "b" + entries + entry({"1", "红", "L"}));
  // The rewritten row keeps its columns too, though its source id is empty.
  EXPECT_EQ(rewrite_sku_column(parts + "红" + parts + "S", PriceRule::kSet, 1, 3, "L", "", 0,
                               PriceRounding::kNone, 0),
            parts + "红" + parts + "L");
}

TEST(SkuColumn, LastEntryTakenAndShortEntriesSkipped) {
  const std::string map =
      map_of({entry({"1", "红", "S", "0", "10"}), entry({"2", "蓝"}), entry({"3", "绿", "M", "0", "12.5"})});
  TextArray values{"stale"};
  EXPECT_EQ(get_sku_column(map, 0, 5, values), "12.5");
  EXPECT_EQ(values, (TextArray{"10", "12.5"}));
  EXPECT_EQ(get_sku_column(map, 1, 5, values), "10");
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(get_sku_column(map, 2, 5, values), "");
  EXPECT_EQ(get_sku_column(map, 0, 0, values), "");
  EXPECT_EQ(get_sku_column("", 0, 5, values), "");
}

TEST(PriceRange, Summaries) {
  struct Case {
    std::string map;
    const char* price;
    const char* flag;
  } cases[] = {
      {map_of({entry({"1", "a", "0", "0", "10"}), entry({"2", "b", "0", "0", "12.5"}),
               entry({"3", "c", "0", "0", "0"})}),
       "10.00-12.50", "1"},
      {entry({"1", "a", "0", "0", "9.9"}), "9.90", "0"},
      {"", "0", "0"},
      {map_of({entry({"1", "a", "0", "0", "abc"}), entry({"2", "b", "0", "0", "-4"})}), "0", "0"},
      {map_of({entry({"1", "a", "0", "0", "7"}), entry({"2", "b", "0", "0", "7.00"})}), "7.00", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    std::string flag = "x";
    EXPECT_EQ(get_price_range(c.map, 5, flag), c.price);
    EXPECT_EQ(flag, c.flag);
  }
  std::string high = "x", low = "x";
  EXPECT_EQ(get_min_max({"0.00000001", "3.333", "1.005"}, high, low), 1);
  EXPECT_EQ(high, "3.33");
  EXPECT_EQ(low, "1.01");
}

TEST(PriceRuleToRange, Table) {
  using R = PriceRule;
  using N = PriceRounding;
  struct Case {
    const char* price;
    int keep;
    R rule;
    const char* operand;
    N rounding;
    const char* expected;
  } cases[] = {
      {"10-20", 0, R::kAdd, "200", N::kNone, "220.00"},
      {"10-20", 1, R::kAdd, "200", N::kNone, "210-220"},
      {"10-20", 1, R::kSet, "5", N::kNone, "10-20"},
      {"10-20", 0, R::kSet, "5", N::kNone, "20.00"},
      {"10-20", 1, R::kMultiply, "1.25", N::kNone, "12.5-25"},
      {"12-", 0, R::kAdd, "1", N::kNone, "13.00"},  // one piece: that amount, not an invented price
      {"12-", 1, R::kAdd, "1", N::kNone, "13"},
      {"12", 1, R::kSet, "7.50", N::kNone, "7.5"},
      {"12", 0, R::kSet, "7.55", N::kTenths, "7.60"},
      {"12.34", 0, R::kMultiply, "1", N::kWholeYuan, "12.00"},
      {"12.34", 1, R::kMultiply, "1", N::kWholeYuan, "12.34"},
      {"10", 0, R::kDivide, "0", N::kNone, "10.00"},
      {"10", 0, R::kDivide, "3", N::kNone, "3.33"},
      {"0.285", 0, R::kMultiply, "1", N::kNone, "0.29"},
      {"5", 0, R::kSubtract, "8", N::kNone, "-3.00"},
      {"", 0, R::kAdd, "1", N::kNone, "1.00"},
      {"abc", 1, R::kAdd, "1", N::kNone, "1"},
      {"-", 0, R::kAdd, "1", N::kNone, "1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " keep " + std::to_string(c.keep));
    EXPECT_EQ(apply_price_rule_to_range(c.price, c.keep, c.rule, c.operand, c.rounding), c.expected);
  }
}

TEST(SumStock, Totals) {
  struct Case {
    TextArray amounts;
    int default_stock;
    const char* total_before;
    const char* total;
    int result;
  } cases[] = {
      {{"3", "abc", "4"}, 200, "", "7", 1}, {{"0", "0"}, 200, "", "0", 1}, {{"0", "0"}, 0, "", "0", 1},
      {{"2.9", " 3"}, 0, "", "5", 1},       {{"5", "-2"}, 0, "", "3", 1},  {{}, 0, "keep", "keep", 0},
      {{}, 200, "keep", "200", 0},
  };
  for (const Case& c : cases) {
    std::string total = c.total_before;
    EXPECT_EQ(sum_stock(c.amounts, total, c.default_stock), c.result);
    EXPECT_EQ(total, c.total);
  }
}

TEST(ItemOverrides, OnlyUsableItemsApply) {
  struct Case {
    TextArray overrides;
    const char *price, *title, *code, *description, *stock;
  } cases[] = {
      {{"0", "", "A1"}, "", "T", "A1", "D", "S"},
      {{" 12.5 ", " 新标题 ", " ", "描述", "0"}, "12.50", "新标题", "C", "描述", "S"},
      {{"abc", "t", "c", "d", " 30 "}, "", "t", "c", "d", "30"},
      // Read as a seller types them, into the record's form.
      {{"1,200", "t", "c", "d", "1,000"}, "1200.00", "t", "c", "d", "1000"},
      {{"￥12", "t", "c", "d", "１００"}, "12.00", "t", "c", "d", "100"},
      {{}, "", "T", "C", "D", "S"},
  };
  for (const Case& c : cases) {
    std::string price = "old", title = "T", code = "C", description = "D", stock = "S";
    apply_item_overrides(c.overrides, price, title, code, description, stock);
    EXPECT_EQ(price, c.price);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(stock, c.stock);
  }
}

// The one-click question lists the overrides read_override_amounts leaves
// as what every moved item gets; a price or stock it leaves that
// apply_item_overrides then passes over ("0", "￥0") moves the goods with
// their own numbers while the seller was told otherwise. What is left is
// applied.
TEST(ItemOverrides, AnAmountLeftByTheReadingIsApplied) {
  for (const auto& [typed, at] : {std::pair{"0", 0u}, {"0.00", 0u}, {"￥0", 0u}, {"0", 4u}, {"0件", 4u}}) {
    SCOPED_TRACE(std::string(typed) + (at == 0 ? " as price" : " as stock"));
    TextArray overrides(5);
    overrides[at] = typed;
    if (!read_override_amounts(overrides, "编辑框").empty()) continue;  // refused: nothing moves
    if (overrides[at].empty()) continue;                                // overrides nothing, listed nowhere
    std::string price, title, code, description, stock = "S";
    apply_item_overrides(overrides, price, title, code, description, stock);
    EXPECT_EQ(at == 0 ? price : stock, overrides[at]);
  }
}

}  // namespace
}  // namespace lark
