// A price or stock formula (加, 减, 乘, 除, 设置) over SKU values, worked out
// once for every window that offers one: the editor's 批量设置 on its grid and
// the batch edit window on stored SKU maps give the same numbers and refuse
// the same results.
//
// The exact result is rounded once (a price to cents, tenths or whole yuan, a
// stock cut to whole units), so 10.30 x 1.15 to tenths is 11.80, never 11.90
// by way of 11.85. A computed price must stay above 0 and a computed stock at
// 0 or more: a value the formula would take below that keeps its own value
// and the seller is told which. A result past 999999999, the most a record
// holds, changes nothing of the column at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/amounts.h"
#include "store/sku_map.h"

namespace lark {

struct AmountFormula {
  PriceRule rule = PriceRule::kSet;
  Amount operand = 0;
  PriceRounding rounding = PriceRounding::kNone;  // prices only
  bool stock = false;
};

// Reads the value a seller typed for `rule` into `formula`: a factor for
// 乘以 and 除以, else an amount of the column's kind (read_typed_amount).
// Returns the refusal naming `box`, "" when read. An empty text is refused
// here too; callers with their own word for it ask first. A divisor of 0 (or
// too small to be one) is refused.
std::string read_amount_formula(PriceRule rule, std::string_view typed, bool stock, PriceRounding rounding,
                                std::string_view box, AmountFormula& formula);

// A SKU value as the seller or a record left it: the record's own form, or
// what a seller types ("1,200"). An empty one is no value unless `empty`
// allows it as 0: a SKU value is never written empty, so an empty one was lost.
std::optional<Amount> read_sku_value(std::string_view text, bool stock,
                                     EmptyAmount empty = EmptyAmount::kRefused);

// What a formula did to a column of values.
struct FormulaColumnResult {
  // Set when nothing may change (a value that cannot be read, a result past
  // the bound): why, naming the row. The values are then as they were.
  std::string refusal;
  // Rows (0-based) that kept their own value because the result would be no
  // price or stock; the other rows changed.
  std::vector<std::size_t> kept;
  // The seller's words for `kept`: "SKU“红 S”团购价计算后不大于0，保持原值".
  std::string kept_text;
};

// Applies `formula` to every value of `values` in place (each in its record
// form afterwards). With `sources` (same length) each row's formula starts
// from its source value instead, such as the group price of the same SKU.
// With `skip_zero` a value of 0 stays. `column` names the values for the
// seller ("团购价"); `names` names the SKU of each value (sku_name()).
FormulaColumnResult apply_amount_formula(const AmountFormula& formula, std::vector<std::string>& values,
                                         const std::vector<std::string>* sources, bool skip_zero,
                                         std::string_view column, const std::vector<std::string>& names);

// One value (a market price) under `formula`; `name` names it for the
// seller. `refusal` says why the value stays as it was.
struct FormulaValueResult {
  std::string value;
  std::string refusal;
};
FormulaValueResult apply_amount_formula_to_value(const AmountFormula& formula, std::string_view value,
                                                 std::string_view name);

// The seller's name of a SKU part: "团购价", "单买价" or "库存".
std::string_view sku_part_name(int part);

// A SKU map's part `part` under `formula`, for a batch edit of one product.
// `source_part` (0 none) starts each entry from that part instead. Entries
// too short for the part stay as they are.
struct SkuMapFormulaResult {
  std::string map;      // the new map; "" with `refusal`
  std::string refusal;  // nothing changes: why
  std::string kept_text;
  bool changed = false;  // some value differs from what the map held
};
SkuMapFormulaResult apply_amount_formula_to_map(const AmountFormula& formula, std::string_view map, int part,
                                                int source_part);

// The most a capped mark-up may raise a collected price by: 10 %.
inline constexpr Amount kMarkupCapFactor = kAmountScale + kAmountScale / 10;

// A collected price with the shop's mark-up (加价) added, through the same
// formula as every window's: rounded once to cents, held at 1.1 x the price
// when `capped` and the mark-up is above 0. A mark-up that would leave no
// price keeps the price, in the record's form; a price that reads as no
// amount is handed back as it is.
std::string marked_up_price(std::string_view price, Amount markup, bool capped);

}  // namespace lark
