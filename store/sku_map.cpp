#include "store/sku_map.h"

#include <algorithm>
#include <vector>

#include "store/amounts.h"

namespace lark {
namespace {

// 1.1, the most a capped rule may raise a price by.
constexpr Amount kCapFactor = kAmountScale + kAmountScale / 10;

TextArray split_clean(std::string_view text, std::string_view separator) {
  TextArray items;
  split_text_to_list(text, "", separator, items);
  return items;
}

bool is_arithmetic(PriceRule rule) { return rule >= PriceRule::kAdd && rule <= PriceRule::kDivide; }

}  // namespace

AmountRatio price_rule_ratio(PriceRule rule, Amount value, Amount operand) {
  switch (rule) {
    case PriceRule::kSet:
      return {operand, 1};
    case PriceRule::kAdd:
      return {static_cast<__int128>(value) + operand, 1};
    case PriceRule::kSubtract:
      return {static_cast<__int128>(value) - operand, 1};
    case PriceRule::kMultiply:
      return {static_cast<__int128>(value) * operand, kAmountScale};
    case PriceRule::kDivide:
      if (operand <= kAmountTolerance && operand >= -kAmountTolerance) operand = kAmountScale;
      return {static_cast<__int128>(value) * kAmountScale, operand};
  }
  return {value, 1};
}

int price_rounding_step(PriceRounding rounding) {
  switch (rounding) {
    case PriceRounding::kTenths:
      return 10;
    case PriceRounding::kWholeYuan:
      return 100;
    case PriceRounding::kNone:
      break;
  }
  return 1;
}

std::string apply_price_rule(PriceRule rule, std::string_view base, std::string& operand,
                             PriceRounding rounding, int cap) {
  if (rule == PriceRule::kSet) return operand;
  if (!is_arithmetic(rule)) return std::string(base);
  const Amount base_amount = parse_amount(base);
  Amount operand_amount = parse_amount(operand);
  if (rule == PriceRule::kDivide && !is_positive_amount(operand_amount) &&
      operand_amount >= -kAmountTolerance) {
    operand = "1";
    operand_amount = kAmountScale;
  }
  std::int64_t cents = ratio_to_cents(price_rule_ratio(rule, base_amount, operand_amount));
  if (cap == 1 && is_positive_amount(operand_amount)) {
    // Compared before the cap is rounded, in units of 1e-10 to keep 1.1 x base exact.
    const __int128 excess =
        static_cast<__int128>(amount_from_cents(cents)) * 10 - static_cast<__int128>(base_amount) * 11;
    if (excess > static_cast<__int128>(kAmountTolerance) * 10) {
      cents = ratio_to_cents({static_cast<__int128>(base_amount) * kCapFactor, kAmountScale});
    }
  }
  cents = round_cents(cents, price_rounding_step(rounding));
  // A discount past the price keeps the price: an item is never stored at 0 or below.
  if (leaves_no_price(cents)) return cents_text(round_amount_to_cents(base_amount));
  return cents_text(cents);
}

std::string rewrite_sku_column(std::string_view map, PriceRule rule, int row, int part, std::string operand,
                               std::string_view fill, int source_part, PriceRounding rounding, int cap) {
  TextArray entries = split_clean(map, kSkuEntrySeparator);
  const int count = static_cast<int>(entries.size());
  for (int i = 1; i <= count; ++i) {
    if (row != 0 && row != i) continue;
    TextArray parts = split_clean(entries[i - 1], kSkuPartSeparator);
    const int part_count = static_cast<int>(parts.size());
    if (part >= 1 && part <= part_count) {
      std::string value = parts[part - 1];
      // A part the source left empty is as unpriced as one of "0".
      if (!trim_blanks(fill).empty() && (value == "0" || trim_blanks(value).empty()))
        value = std::string(fill);
      if (source_part >= 1 && source_part <= part_count) value = parts[source_part - 1];
      parts[part - 1] = apply_price_rule(rule, value, operand, rounding, cap);
    }
    entries[i - 1] = join_list_to_text(parts, kSkuPartSeparator);
  }
  return join_list_to_text(entries, kSkuEntrySeparator);
}

std::string get_sku_column(std::string_view map, int row, int part, TextArray& values) {
  values.clear();
  std::string result;
  if (part < 1) return result;
  const TextArray entries = split_clean(map, kSkuEntrySeparator);
  for (int i = 1; i <= static_cast<int>(entries.size()); ++i) {
    if (row != 0 && row != i) continue;
    const TextArray parts = split_clean(entries[i - 1], kSkuPartSeparator);
    if (static_cast<int>(parts.size()) < part) continue;
    result = parts[part - 1];
    if (row == 0) values.push_back(result);
  }
  return result;
}

int get_min_max(const TextArray& amounts, std::string& highest, std::string& lowest) {
  std::vector<Amount> positive;
  for (const std::string& text : amounts) {
    const Amount value = parse_amount(text);
    if (is_positive_amount(value)) positive.push_back(value);
  }
  if (positive.empty()) {
    highest = lowest = "0";
    return 0;
  }
  const auto [low, high] = std::minmax_element(positive.begin(), positive.end());
  highest = cents_text(round_amount_to_cents(*high));
  lowest = cents_text(round_amount_to_cents(*low));
  return 1;
}

std::string get_price_range(std::string_view map, int part, std::string& range_flag) {
  TextArray values;
  get_sku_column(map, 0, part, values);
  std::string highest, lowest;
  get_min_max(values, highest, lowest);
  if (highest == lowest) {
    range_flag = "0";
    return highest;
  }
  range_flag = "1";
  return lowest + "-" + highest;
}

std::string apply_price_rule_to_range(std::string_view price, int keep_range, PriceRule rule,
                                      std::string_view operand, PriceRounding rounding) {
  const Amount operand_amount = parse_amount(operand);
  const TextArray pieces = split_text(price, "-");
  const bool is_range = price.find('-') != std::string_view::npos && pieces.size() >= 2;
  if (!is_range) {
    // No "-", or a range missing its high end: one amount.
    const Amount value = parse_amount(pieces.empty() ? std::string_view{} : std::string_view(pieces[0]));
    const AmountRatio result = price_rule_ratio(rule, value, operand_amount);
    if (keep_range == 0) return cents_text(ratio_to_cents(result, price_rounding_step(rounding)));
    return amount_text(ratio_to_amount(result));
  }
  const Amount low = parse_amount(pieces[0]);
  const Amount high = parse_amount(pieces[1]);
  auto apply = [&](Amount value) -> AmountRatio {
    return is_arithmetic(rule) ? price_rule_ratio(rule, value, operand_amount) : AmountRatio{value, 1};
  };
  if (keep_range == 0) return cents_text(ratio_to_cents(apply(high), price_rounding_step(rounding)));
  return amount_text(ratio_to_amount(apply(low))) + "-" + amount_text(ratio_to_amount(apply(high)));
}

int sum_stock(const TextArray& amounts, std::string& total, int default_stock) {
  if (amounts.empty()) {
    if (default_stock > 0) total = std::to_string(default_stock);
    return 0;
  }
  std::int64_t sum = 0;
  for (const std::string& text : amounts) {
    if (__builtin_add_overflow(sum, text_to_integer(text), &sum)) {
      sum = text_to_integer(text) > 0 ? INT64_MAX : INT64_MIN;
    }
  }
  // SKUs that are sold out total 0: the default stock is for a product without SKUs, and
  // telling it here would show a stock the platform never gets.
  total = std::to_string(sum);
  return 1;
}

void apply_item_overrides(const TextArray& overrides, std::string& price, std::string& title,
                          std::string& item_code, std::string& description, std::string& stock) {
  price.clear();
  const std::size_t n = overrides.size();
  auto item = [&](std::size_t i) { return trim_blanks(overrides[i - 1]); };
  if (n >= 1) {
    const std::string read = read_typed_amount(item(1), AmountKind::kPrice);
    if (!read.empty() && is_positive_amount(parse_amount(read))) price = read;
  }
  if (n >= 2 && !item(2).empty()) title = item(2);
  if (n >= 3 && !item(3).empty()) item_code = item(3);
  if (n >= 4 && !item(4).empty()) description = item(4);
  if (n >= 5) {
    const std::string read = read_typed_amount(item(5), AmountKind::kStock);
    if (!read.empty() && text_to_integer(read) >= 1) stock = read;
  }
}

std::string read_override_amounts(TextArray& overrides, std::string_view whose) {
  const struct {
    std::size_t index;
    std::string_view name;
    AmountKind kind;
  } amounts[] = {{0, "价格", AmountKind::kPrice}, {4, "库存", AmountKind::kStock}};
  for (const auto& amount : amounts) {
    if (amount.index >= overrides.size()) continue;
    std::string& text = overrides[amount.index];
    if (trim_blanks(text).empty()) continue;
    const std::string read = read_typed_amount(text, amount.kind);
    if (read.empty())
      return typed_amount_refusal(std::string(whose) + "的" + std::string(amount.name), text, amount.kind);
    // 0 overrides nothing (a URL line's placeholder before a title): left
    // blank, so that no question lists it as what the moved goods get.
    text = is_positive_amount(parse_amount(read)) ? read : std::string();
  }
  return {};
}

std::string default_sku_map(std::string_view market_price) {
  const Amount price = parse_amount(market_price);
  std::string group = "9999", single = "10000";
  if (price - 3 * kAmountScale > kAmountTolerance) {
    group = amount_text(price - 2 * kAmountScale);
    single = amount_text(price - kAmountScale);
  }
  const TextArray parts{"0", "图片色", "0", "0", group, single, "1", "0"};
  return join_list_to_text(parts, kSkuPartSeparator);
}

}  // namespace lark
