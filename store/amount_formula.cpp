#include "store/amount_formula.h"

#include <algorithm>
#include <cstdint>

#include "foundation/text_helpers.h"
#include "store/sku_names.h"

namespace lark {
namespace {

AmountKind formula_value_kind(PriceRule rule, bool stock) {
  if (rule == PriceRule::kMultiply || rule == PriceRule::kDivide) return AmountKind::kFactor;
  return stock ? AmountKind::kStock : AmountKind::kPrice;
}

// The new value of one row, or why it has none.
enum class FormulaEnd { kValue, kBelowLeast, kPastBound };
struct FormulaStep {
  FormulaEnd end = FormulaEnd::kValue;
  std::string text;
};

FormulaStep formula_step(const AmountFormula& formula, Amount start) {
  const AmountRatio exact = price_rule_ratio(formula.rule, start, formula.operand);
  // den is positive: an operand is never below 0 and a divisor of 0 counts as 1.
  const bool arithmetic = formula.rule != PriceRule::kSet;
  if (formula.stock) {
    // Whole units, cut: a stock never promises goods the shop does not hold.
    if (exact.num >= (static_cast<__int128>(kAmountLimit) + kAmountScale) * exact.den)
      return {FormulaEnd::kPastBound, {}};
    if (arithmetic && exact.num < 0) return {FormulaEnd::kBelowLeast, {}};
    const __int128 whole = exact.num / (exact.den * kAmountScale);
    return {FormulaEnd::kValue, std::to_string(static_cast<std::int64_t>(whole))};
  }
  // Rounded once, half away from zero; past the bound when the rounded price is.
  const __int128 half_step =
      static_cast<__int128>(kAmountScale / 100) * price_rounding_step(formula.rounding) / 2;
  if (exact.num >= (static_cast<__int128>(kAmountLimit) + half_step) * exact.den)
    return {FormulaEnd::kPastBound, {}};
  const std::int64_t cents = ratio_to_cents(exact, price_rounding_step(formula.rounding));
  if (arithmetic && leaves_no_price(cents)) return {FormulaEnd::kBelowLeast, {}};
  return {FormulaEnd::kValue, cents_text(cents)};
}

// The most whole digits a record's amount holds (999999999).
constexpr std::size_t kRecordWholeDigits = 9;

// Whether read_record_amount reads `text` as it stands, at once: digits,
// at most one point between digits, no more whole digits than a record
// holds, and no point in a stock, which has whole units only.
bool plain_record_digits(std::string_view text, bool stock) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  std::size_t whole = 0, points = 0;
  bool leading = true;
  for (const char c : text) {
    if (c == '.') {
      if (stock || ++points > 1) return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (points > 0) continue;
    leading = leading && c == '0';
    if (!leading) ++whole;
  }
  return whole <= kRecordWholeDigits;
}

std::string below_least_text(std::string_view what, bool stock) {
  return std::string(what) + (stock ? "计算后小于0" : "计算后不大于0") + "，保持原值";
}

std::string past_bound_text(bool stock) {
  return std::string("设置后的") + (stock ? "库存" : "价格") + "超过999999999，未修改";
}

}  // namespace

std::string read_amount_formula(PriceRule rule, std::string_view typed, bool stock, PriceRounding rounding,
                                std::string_view box, AmountFormula& formula) {
  const AmountKind kind = formula_value_kind(rule, stock);
  const std::string read = read_typed_amount(typed, kind);
  if (read.empty()) return typed_amount_refusal(box, typed, kind);
  // Dividing by nothing has no result; taking it as 1 would tell the seller a change was made.
  if (rule == PriceRule::kDivide && !is_positive_amount(parse_amount(read)))
    return std::string(box) + "“" + trim_blanks(typed) + "”不能作为除数，请填写大于0的数字";
  // A price set is a price typed: the shop sells at none of 0.
  // Rounded as the formula rounds it (0.3 to 元 is 0).
  if (rule == PriceRule::kSet && kind == AmountKind::kPrice &&
      leaves_no_price(round_amount_to_cents(parse_amount(read), price_rounding_step(rounding))))
    return zero_price_refusal(box, typed);
  formula.rule = rule;
  formula.operand = parse_amount(read);
  formula.rounding = stock ? PriceRounding::kNone : rounding;
  formula.stock = stock;
  return {};
}

std::optional<Amount> read_sku_value(std::string_view text, bool stock, EmptyAmount empty) {
  // Nearly every stored value is plain digits with perhaps a point: read as
  // the record reads it, without the copies its general road makes.
  if (plain_record_digits(text, stock)) return parse_amount(text);
  const AmountKind kind = stock ? AmountKind::kStock : AmountKind::kPrice;
  if (std::optional<Amount> stored = read_record_amount(text, kind, empty)) return stored;
  const std::string typed = read_typed_amount(text, kind);
  if (typed.empty()) return std::nullopt;
  return parse_amount(typed);
}

namespace {

// apply_amount_formula with each row's SKU name made by `name_of(i)`, only
// for a row the seller is told of: most rows are never named.
template <class NameOf>
FormulaColumnResult formula_over_column(const AmountFormula& formula, std::vector<std::string>& values,
                                        const std::vector<std::string>* sources, bool skip_zero,
                                        std::string_view column, const NameOf& name_of) {
  FormulaColumnResult result;
  const AmountKind kind = formula.stock ? AmountKind::kStock : AmountKind::kPrice;
  // A stock of whole units: what a cell holds past them is no stock.
  const auto whole = [&formula](Amount value) {
    return formula.stock ? value / kAmountScale * kAmountScale : value;
  };
  const auto stored = [&formula](Amount value) {
    return formula.stock ? std::to_string(value / kAmountScale) : cents_text(round_amount_to_cents(value));
  };
  std::vector<std::string> out = values;
  std::vector<std::string> kept_names;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Setting needs nothing of the old value, so it fills a cell emptied to
    // retype it; any other rule would start from a value that is not there.
    const std::optional<Amount> own =
        read_sku_value(values[i], formula.stock,
                       formula.rule == PriceRule::kSet ? EmptyAmount::kAllowed : EmptyAmount::kRefused);
    if (!own) {
      result.refusal = typed_amount_refusal(name_of(i) + std::string(column), values[i], kind);
      return result;
    }
    const Amount cell = whole(*own);
    if (skip_zero && cell >= -kAmountTolerance && cell <= kAmountTolerance) continue;
    Amount start = cell;
    if (sources && i < sources->size()) {
      const std::optional<Amount> source = read_sku_value((*sources)[i], false);
      if (!source) {
        result.refusal = typed_amount_refusal(name_of(i) + std::string(sku_part_name(kSkuPartGroupPrice)),
                                              (*sources)[i], AmountKind::kPrice);
        return result;
      }
      start = *source;
    }
    FormulaStep step = formula_step(formula, start);
    switch (step.end) {
      case FormulaEnd::kValue:
        out[i] = std::move(step.text);
        break;
      case FormulaEnd::kPastBound:
        result.refusal = past_bound_text(formula.stock);
        return result;
      case FormulaEnd::kBelowLeast:
        out[i] = stored(cell);
        // A value that was no price already stays so without a word.
        if (formula.stock ? cell >= 0 : is_positive_amount(cell)) {
          result.kept.push_back(i);
          kept_names.push_back(name_of(i));
        }
        break;
    }
  }
  if (!kept_names.empty())
    result.kept_text = below_least_text(sku_names_text(kept_names) + std::string(column), formula.stock);
  values = std::move(out);
  return result;
}

}  // namespace

FormulaColumnResult apply_amount_formula(const AmountFormula& formula, std::vector<std::string>& values,
                                         const std::vector<std::string>* sources, bool skip_zero,
                                         std::string_view column, const std::vector<std::string>& names) {
  return formula_over_column(formula, values, sources, skip_zero, column, [&names](std::size_t i) {
    return i < names.size() ? names[i] : sku_name({}, {});
  });
}

FormulaValueResult apply_amount_formula_to_value(const AmountFormula& formula, std::string_view value,
                                                 std::string_view name) {
  FormulaValueResult result;
  // A record writes a 市场价 of none blank. Setting fills it, as it fills an
  // emptied SKU cell; any other rule would make a price of nothing.
  const std::optional<Amount> own = read_sku_value(
      value, formula.stock, formula.rule == PriceRule::kSet ? EmptyAmount::kAllowed : EmptyAmount::kRefused);
  if (!own) {
    result.refusal =
        trim_blanks(value).empty()
            ? empty_amount_refusal(name)
            : typed_amount_refusal(name, value, formula.stock ? AmountKind::kStock : AmountKind::kPrice);
    return result;
  }
  const FormulaStep step = formula_step(formula, formula.stock ? *own / kAmountScale * kAmountScale : *own);
  if (step.end == FormulaEnd::kPastBound) {
    result.refusal = past_bound_text(formula.stock);
  } else if (step.end == FormulaEnd::kBelowLeast) {
    result.refusal = below_least_text(name, formula.stock);
  } else {
    result.value = step.text;
  }
  return result;
}

std::string_view sku_part_name(int part) {
  return part == kSkuPartGroupPrice ? "团购价" : part == kSkuPartSinglePrice ? "单买价" : "库存";
}

namespace {

// apply_amount_formula_to_map over the map's views (view_sku_map): the same
// values, names and joined map, without taking every part out of the map.
SkuMapFormulaResult formula_over_map_views(const AmountFormula& formula, std::string_view map,
                                           const SkuMapViews& views, int part, int source_part) {
  SkuMapFormulaResult result;
  if (views.ends.empty()) {
    result.refusal = "商品没有SKU";
    return result;
  }
  const auto at = static_cast<std::size_t>(part - 1);
  std::vector<std::string> values, sources;
  // The first part of each entry the values were taken from.
  std::vector<std::size_t> firsts;
  values.reserve(views.ends.size());
  firsts.reserve(views.ends.size());
  std::size_t first = 0;
  for (const std::size_t end : views.ends) {
    const std::size_t size = end - first;
    if (static_cast<int>(size) >= part) {
      values.emplace_back(views.parts[first + at]);
      if (source_part >= 1)
        sources.emplace_back(static_cast<int>(size) >= source_part
                                 ? views.parts[first + static_cast<std::size_t>(source_part - 1)]
                                 : std::string_view(values.back()));
      firsts.push_back(first);
    }
    first = end;
  }
  const FormulaColumnResult column = formula_over_column(
      formula, values, source_part >= 1 ? &sources : nullptr, false, sku_part_name(part), [&](std::size_t i) {
        const std::size_t entry = firsts[i];
        const std::size_t size = *std::upper_bound(views.ends.begin(), views.ends.end(), entry) - entry;
        const auto spec = [&](int p) {
          const auto index = static_cast<std::size_t>(p - 1);
          return index < size ? views.parts[entry + index] : std::string_view();
        };
        return sku_name(spec(kSkuPartSpec1), spec(kSkuPartSpec2));
      });
  if (!column.refusal.empty()) {
    result.refusal = column.refusal;
    return result;
  }
  result.kept_text = column.kept_text;
  // Joined as join_sku_map joins the entries split_sku_map gives, the
  // column's part of each entry that has it replaced by its new value.
  std::string entry;
  result.map.reserve(map.size() + views.ends.size() * 8);
  std::size_t next = 0;
  first = 0;
  for (const std::size_t end : views.ends) {
    entry.clear();
    const bool has_part = end - first > at;
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) entry += kSkuPartSeparator;
      if (has_part && i == first + at) {
        const std::string& value = values[next++];
        if (read_sku_value(views.parts[i], formula.stock) != read_sku_value(value, formula.stock))
          result.changed = true;
        entry += value;
      } else {
        entry += views.parts[i];
      }
    }
    if (!result.map.empty()) result.map += kSkuEntrySeparator;
    result.map += entry;
    first = end;
  }
  return result;
}

}  // namespace

SkuMapFormulaResult apply_amount_formula_to_map(const AmountFormula& formula, std::string_view map, int part,
                                                int source_part) {
  // Kept from call to call: a batch edit reads map after map.
  thread_local SkuMapViews views;
  if (part >= 1 && view_sku_map(map, views))
    return formula_over_map_views(formula, map, views, part, source_part);
  SkuMapFormulaResult result;
  SkuEntries entries = split_sku_map(map);
  if (entries.empty()) {
    result.refusal = "商品没有SKU";
    return result;
  }
  std::vector<std::string> values, sources;
  // The entries the values were taken from, to name a SKU by.
  std::vector<const TextArray*> named;
  values.reserve(entries.size());
  named.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TextArray& parts = entries[i];
    if (static_cast<int>(parts.size()) < part) continue;
    values.push_back(parts[static_cast<std::size_t>(part - 1)]);
    if (source_part >= 1)
      sources.push_back(static_cast<int>(parts.size()) >= source_part
                            ? parts[static_cast<std::size_t>(source_part - 1)]
                            : values.back());
    named.push_back(&parts);
  }
  const FormulaColumnResult column =
      formula_over_column(formula, values, source_part >= 1 ? &sources : nullptr, false, sku_part_name(part),
                          [&named](std::size_t i) { return sku_entry_name(*named[i]); });
  if (!column.refusal.empty()) {
    result.refusal = column.refusal;
    return result;
  }
  result.kept_text = column.kept_text;
  // The entries that have the part, in the order the values were taken.
  std::size_t next = 0;
  edit_sku_column(entries, part, [&](const TextArray& parts) {
    const std::string& own = parts[static_cast<std::size_t>(part - 1)];
    std::string value = values[next++];
    if (read_sku_value(own, formula.stock) != read_sku_value(value, formula.stock)) result.changed = true;
    return value;
  });
  result.map = join_sku_map(entries);
  return result;
}

std::string marked_up_price(std::string_view price, Amount markup, bool capped) {
  // A collected price is in the record's form or a site's; one that reads
  // as neither has no amount to mark up and goes on as the site gave it, and
  // so does none or 0: a mark-up of nothing would be a price nobody gave.
  const std::optional<Amount> own = read_sku_value(price, false, EmptyAmount::kAllowed);
  if (!own || !is_sale_price(*own)) return std::string(price);
  const FormulaValueResult added =
      apply_amount_formula_to_value({.rule = PriceRule::kAdd, .operand = markup}, price, {});
  // A discount that leaves no price, or a price past the bound, keeps the price.
  if (!added.refusal.empty()) return cents_text(round_amount_to_cents(*own));
  if (!capped || !is_positive_amount(markup)) return added.value;
  const FormulaValueResult cap =
      apply_amount_formula_to_value({.rule = PriceRule::kMultiply, .operand = kMarkupCapFactor}, price, {});
  if (cap.refusal.empty() && parse_amount(cap.value) < parse_amount(added.value)) return cap.value;
  return added.value;
}

}  // namespace lark
