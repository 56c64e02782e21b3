#include "store/sku_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "store/amount_formula.h"
#include "store/amounts.h"
#include "tests/support/property.h"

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

// A collected price with the shop's mark-up, in cents, worked out apart
// from the formula routine: added, held at 1.1 x the price (half a cent up)
// when capped and the mark-up is above 0, and the price kept where the
// result would be no price.
std::int64_t marked_up_cents(std::int64_t price, std::int64_t markup, bool capped) {
  std::int64_t cents = price + markup;
  if (capped && markup > 0) cents = std::min(cents, (price * 11 + 5) / 10);
  return cents > 0 ? cents : price;
}

LARKSPAN_PROPERTY(MarkedUpPrice, IsTheFormulasSumHeldAtTenPercent, 2000,
                  (std::int64_t price_cents, std::int64_t markup_cents, bool capped)) {
  const std::int64_t price = 1 + std::abs(price_cents % 10'000'000'000);
  const std::int64_t markup = markup_cents % 1'000'000;
  RC_ASSERT(marked_up_price(cents_text(price), markup * (kAmountScale / 100), capped) ==
            cents_text(marked_up_cents(price, markup, capped)));
}

TEST(MarkedUpPrice, NamedCases) {
  struct Case {
    const char* price;
    const char* markup;
    bool capped;
    const char* expected;
  } cases[] = {
      {"100", "30", true, "110.00"},
      {"100", "30", false, "130.00"},
      {"100", "10", true, "110.00"},  // exactly 10 % stands
      {"9.99", "5", true, "10.99"},   // 10.989 rounds to 10.99
      {"1.005", "0", false, "1.01"},  // half a cent rounds up, no binary drift
      {"10", "-12.5", false, "10.00"},
      {"10", "-10", false, "10.00"},
      {"100", "-30", true, "70.00"},  // a discount is not capped
      {"", "5", false, ""},
      {"0", "5", false, "0"},  // a mark-up of nothing is no price
      {"abc", "5", false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " + " + c.markup);
    EXPECT_EQ(marked_up_price(c.price, parse_amount(c.markup), c.capped), c.expected);
  }
}

// The market price's mark-up is a collected price's mark-up like the
// others: whatever the group price, it comes out as the formula routine
// makes it, the bound of 999999999 decided there too.
LARKSPAN_PROPERTY(MarkedUpMarketPrice, IsTheFormulasMarkUpOfTheHighEnd, 2000,
                  (std::int64_t price_cents, std::int32_t markup_yuan, bool near_bound)) {
  constexpr std::int64_t kBoundCents = 999'999'999'00;
  const std::int64_t spread = near_bound ? 1'000'000 : 10'000'000'000;
  const std::int64_t offset = std::abs(price_cents % spread);
  const std::int64_t price = near_bound ? kBoundCents - offset : 1 + offset;
  const std::int32_t markup = 1 + std::abs(markup_yuan % 10'000);
  RC_ASSERT(marked_up_market_price(cents_text(price), markup) ==
            marked_up_price(cents_text(price), markup * kAmountScale, false));
}

TEST(MarkedUpMarketPrice, NamedCases) {
  struct Case {
    const char* group;
    std::int32_t markup;
    const char* expected;
  } cases[] = {
      {"10.00", 200, "210.00"},
      {"8.50-12.00", 200, "212.00"},  // the high end of a range
      {"999999999.00", 200, "999999999.00"},
      // Past the bound the price stays, as every other mark-up keeps it, and
      // is not raised to the bound, a price nobody gave.
      {"999999900.00", 200, "999999900.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(marked_up_market_price(c.group, c.markup), c.expected);
  }
}

TEST(EditSkuColumn, RewritesThePartOfEveryEntryThatHasIt) {
  SkuEntries entries =
      split_sku_map(map_of({entry({"1", "红", "S", "0", "20", "25", "5", "0", "1"}), entry({"2", "蓝"}),
                            entry({"3", "绿", "M", "0", "8", "9", "5"})}));
  // Each entry's value is made from its own parts as they stand.
  edit_sku_column(entries, kSkuPartSinglePrice, [](const TextArray& parts) {
    return marked_up_price(parts[kSkuPartGroupPrice - 1], 30 * kAmountScale, false);
  });
  edit_sku_column(entries, kSkuPartCode, [](const TextArray&) { return "A-1"; });
  edit_sku_column(entries, 0, [](const TextArray&) { return "never"; });
  EXPECT_EQ(join_sku_map(entries),
            map_of({entry({"1", "红", "S", "0", "20", "50.00", "5", "A-1", "1"}), entry({"2", "蓝"}),
                    entry({"3", "绿", "M", "0", "8", "38.00", "5"})}));
}

// A formula over a SKU map's column rounds each price once, as the editor's
// grid does: 10.30 x 1.15 is 11.845, 11.80 to tenths (never 11.90 by way of
// 11.85).
TEST(SkuMapFormula, RoundsEachPriceOnce) {
  const AmountFormula formula{
      .rule = PriceRule::kMultiply, .operand = parse_amount("1.15"), .rounding = PriceRounding::kTenths};
  const SkuMapFormulaResult result = apply_amount_formula_to_map(
      formula, map_of({entry({"1", "红", "S", "0", "10.30", "12", "5"}), entry({"2", "蓝"})}),
      kSkuPartGroupPrice, 0);
  EXPECT_EQ(result.refusal, "");
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.map, map_of({entry({"1", "红", "S", "0", "11.80", "12", "5"}), entry({"2", "蓝"})}));
}

// A SKU value reads as a record holds it, else as a seller types it,
// whatever the text: the quick road for plain digits gives what that rule
// gives, at the bound of nine whole digits, with leading zeros, a point at
// either end, blanks and signs alike.
TEST(SkuValue, ReadAsARecordElseAsTyped) {
  const auto by_rule = [](std::string_view text, bool stock, EmptyAmount empty) -> std::optional<Amount> {
    const AmountKind kind = stock ? AmountKind::kStock : AmountKind::kPrice;
    if (std::optional<Amount> stored = read_record_amount(text, kind, empty)) return stored;
    const std::string typed = read_typed_amount(text, kind);
    if (typed.empty()) return std::nullopt;
    return parse_amount(typed);
  };
  lark::test::check_property(3000, [&] {
    const auto piece = rc::gen::element<std::string>("0", "1", "5", "9", "00", "999999999", "1000000000", ".",
                                                     ".5", "0.", " ", "\xA1\xA1", "-", "+", ",", "元", "e");
    const std::vector<std::string> pieces = *rc::gen::container<std::vector<std::string>>(piece);
    std::string text;
    for (const std::string& p : pieces) text += p;
    const bool stock = *rc::gen::arbitrary<bool>();
    const EmptyAmount empty = *rc::gen::element(EmptyAmount::kAllowed, EmptyAmount::kRefused);
    RC_ASSERT(read_sku_value(text, stock, empty) == by_rule(text, stock, empty));
  });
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
  // A rewritten entry keeps its columns, though its source id is empty.
  SkuEntries rewritten = split_sku_map(parts + "红" + parts + "S");
  edit_sku_column(rewritten, 3, [](const TextArray&) { return "L"; });
  EXPECT_EQ(join_sku_map(rewritten), parts + "红" + parts + "L");
}

// A map's views, where it gives them, are its parts exactly as
// split_sku_map takes them apart, over maps of separators, their pieces,
// blanks, line breaks and empty parts; and a stored map's plain shape gives
// them, so the roads over many products never copy its parts.
TEST(SkuMapViews, PartsAsSplitTakesThem) {
  const auto as_entries = [](const SkuMapViews& views) {
    SkuEntries entries;
    std::size_t first = 0;
    for (const std::size_t end : views.ends) {
      TextArray& parts = entries.emplace_back();
      for (std::size_t i = first; i < end; ++i) parts.emplace_back(views.parts[i]);
      first = end;
    }
    return entries;
  };
  lark::test::check_property(3000, [&] {
    const auto piece = rc::gen::element<std::string>(
        std::string(kSkuEntrySeparator), std::string(kSkuPartSeparator), "*M*-*FG", "*M*-*FG2", "*", "M",
        "2*", "3*", "a", "59.00", "红", " ", "\xA1\xA1", "\r\n", "");
    const std::vector<std::string> pieces = *rc::gen::container<std::vector<std::string>>(piece);
    std::string map;
    for (const std::string& p : pieces) map += p;
    SkuMapViews views;
    if (view_sku_map(map, views)) RC_ASSERT(as_entries(views) == split_sku_map(map));
  });
  const std::string stored = map_of({entry({"0", "黑色", "S", "0", "59.00", "89.00", "100", "0"}),
                                     entry({"0", "白色", "M", "0", "59.00", "89.00", "100", "0"})});
  SkuMapViews views;
  ASSERT_TRUE(view_sku_map(stored, views));
  EXPECT_EQ(as_entries(views), split_sku_map(stored));
}

// A formula over a map gives the same map, refusal, kept SKUs and change
// whether the map is read in place or taken apart: a blank before the map,
// which taking it apart trims, sends it the second way.
TEST(SkuMapFormula, InPlaceAsTakenApart) {
  lark::test::check_property(1000, [] {
    const auto value = rc::gen::element<std::string>("59.00", "0.01", "0", "", "abc", "1,200", "100", "7.5");
    const auto name = rc::gen::element<std::string>("黑色", "M", "0", "", "*M*-*FG");
    const int entries = *rc::gen::inRange(0, 5);
    std::string map;
    for (int e = 0; e < entries; ++e) {
      std::vector<std::string> parts{"0", *name, *name, "0", *value, *value, *value, "0"};
      parts.resize(static_cast<std::size_t>(*rc::gen::inRange(1, 9)));
      if (e > 0) map += kSkuEntrySeparator;
      for (std::size_t i = 0; i < parts.size(); ++i)
        map += (i > 0 ? std::string(kSkuPartSeparator) : "") + parts[i];
    }
    const AmountFormula formula{
        .rule = *rc::gen::element(PriceRule::kSet, PriceRule::kSubtract, PriceRule::kMultiply),
        .operand = parse_amount(*rc::gen::element<std::string>("1.01", "60", "0.5")),
        .rounding = *rc::gen::element(PriceRounding::kNone, PriceRounding::kTenths),
        .stock = *rc::gen::arbitrary<bool>()};
    const int part =
        formula.stock ? kSkuPartStock : *rc::gen::element(kSkuPartGroupPrice, kSkuPartSinglePrice);
    const int source = formula.stock ? 0 : *rc::gen::element(0, kSkuPartGroupPrice);
    const SkuMapFormulaResult in_place = apply_amount_formula_to_map(formula, map, part, source);
    const SkuMapFormulaResult apart = apply_amount_formula_to_map(formula, " " + map, part, source);
    RC_ASSERT(in_place.map == apart.map);
    RC_ASSERT(in_place.refusal == apart.refusal);
    RC_ASSERT(in_place.kept_text == apart.kept_text);
    RC_ASSERT(in_place.changed == apart.changed);
  });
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
    const PriceRange range = get_price_range(c.map, 5);
    EXPECT_EQ(range.price, c.price);
    EXPECT_EQ(range.record_flag(), c.flag);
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
    const char* total;
    bool summed;
  } cases[] = {
      {{"3", "abc", "4"}, 200, "7", true},
      {{"0", "0"}, 200, "0", true},
      {{"0", "0"}, 0, "0", true},
      {{"2.9", " 3"}, 0, "5", true},
      {{"5", "-2"}, 0, "3", true},
      {{}, 0, "", false},
      {{}, 200, "200", false},
  };
  for (const Case& c : cases) {
    const StockTotal total = sum_stock(c.amounts, c.default_stock);
    EXPECT_EQ(total.total, c.total);
    EXPECT_EQ(total.summed, c.summed);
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
