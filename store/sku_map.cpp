#include "store/sku_map.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/amount_formula.h"
#include "store/amounts.h"

namespace lark {
namespace {

// Whether trim_blanks could take anything off: only a space or a full-width
// space (A1 A1) at either end is a blank.
bool may_have_blank_ends(std::string_view text) {
  const auto blank_byte = [](char c) { return c == ' ' || c == '\xA1'; };
  return !text.empty() && (blank_byte(text.front()) || blank_byte(text.back()));
}

bool has_line_break(std::string_view text) {
  return !text.empty() &&
         (std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size()));
}

// A piece as split_text_to_list and join_list_to_text clean it. Nearly every
// piece is clean already and is handed on as it is; `scratch` holds the
// others' cleaned text. `breaks`: whether the text the piece is of has a
// line break at all.
std::string_view cleaned_piece(std::string_view piece, bool breaks, std::string& scratch) {
  if (!may_have_blank_ends(piece) && !(breaks && has_line_break(piece))) return piece;
  scratch = strip_crlf(trim_blanks(piece));
  return scratch;
}

// Where `separator` next starts in `text` from `from`. Both SKU separators
// start with '*', which no GB18030 character holds past its first byte, so a
// byte search finds them where the character-wise one of split_text does.
std::size_t find_sku_separator(std::string_view text, std::string_view separator, std::size_t from) {
  if (text.size() < separator.size()) return std::string_view::npos;
  const std::size_t last = text.size() - separator.size();
  for (std::size_t at = from; at <= last; ++at)
    if (text[at] == separator[0] && text.compare(at, separator.size(), separator) == 0) return at;
  return std::string_view::npos;
}

// split_text_to_list(text, "", separator, …) handing each cleaned piece to `take`.
template <class Take>
void each_sku_piece(std::string_view text, std::string_view separator, Take&& take) {
  std::string trimmed, scratch;
  if (may_have_blank_ends(text)) {
    trimmed = trim_blanks(text);
    text = trimmed;
  }
  if (text.empty()) return;
  const bool breaks = has_line_break(text);
  std::size_t done = 0;
  for (std::size_t at = find_sku_separator(text, separator, 0); at != std::string_view::npos;
       at = find_sku_separator(text, separator, done)) {
    take(cleaned_piece(text.substr(done, at - done), breaks, scratch));
    done = at + separator.size();
  }
  // An empty last piece is dropped, as split_text drops it.
  if (done < text.size()) take(cleaned_piece(text.substr(done), breaks, scratch));
}

// join_list_to_text's step for one more item: empty items before the first
// non-empty one leave no separator behind.
void join_piece(std::string_view item, std::string_view separator, std::string& joined,
                std::string& scratch) {
  const std::string_view piece = cleaned_piece(item, true, scratch);
  if (!joined.empty()) joined += separator;
  joined += piece;
}

// An entry's parts joined in place: parts are read by their place, so an
// empty first part keeps its separator, or a rewrite would move every part
// of the entry one column left.
void join_parts(const TextArray& parts, std::string& entry, std::string& scratch) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) entry += kSkuPartSeparator;
    entry += cleaned_piece(parts[i], true, scratch);
  }
}

bool is_arithmetic(PriceRule rule) { return rule >= PriceRule::kAdd && rule <= PriceRule::kDivide; }

}  // namespace

SkuEntries split_sku_map(std::string_view map) {
  SkuEntries entries;
  each_sku_piece(map, kSkuEntrySeparator, [&entries](std::string_view entry) {
    TextArray& parts = entries.emplace_back();
    parts.reserve(kSkuPartOnSale);
    each_sku_piece(entry, kSkuPartSeparator, [&parts](std::string_view part) { parts.emplace_back(part); });
  });
  return entries;
}

bool view_sku_map(std::string_view map, SkuMapViews& views) {
  views.parts.clear();
  views.ends.clear();
  if (may_have_blank_ends(map) || has_line_break(map)) return false;
  // Both separators are this head and a digit and '*'. One pass finds both
  // kinds where split_sku_map's two find them, as long as no two can
  // overlap: only a separator's last '*' can start another, and a map where
  // one follows so takes split_sku_map's road.
  constexpr std::string_view head = "*M*-*FG";
  static_assert(kSkuEntrySeparator.substr(0, 7) == head && kSkuPartSeparator.substr(0, 7) == head);
  const char entry_digit = kSkuEntrySeparator[7], part_digit = kSkuPartSeparator[7];
  std::size_t start = 0;  // of the piece being read
  bool entry_closed = false;
  for (std::size_t at = map.find(head); at != std::string_view::npos; at = map.find(head, at)) {
    const std::size_t after = at + kSkuPartSeparator.size();
    const char digit = after <= map.size() ? map[at + 7] : '\0';
    if (after > map.size() || map[after - 1] != '*' || (digit != entry_digit && digit != part_digit)) {
      ++at;
      continue;
    }
    if (map.substr(after - 1).starts_with(head)) return false;
    const std::string_view piece = map.substr(start, at - start);
    if (may_have_blank_ends(piece)) return false;
    // An entry's empty last part is dropped, and so is the one part of an
    // empty entry; a part before a part separator stays, empty or not.
    if (digit == part_digit || !piece.empty()) views.parts.push_back(piece);
    entry_closed = digit == entry_digit;
    if (entry_closed) views.ends.push_back(views.parts.size());
    start = at = after;
  }
  if (start < map.size()) {
    const std::string_view piece = map.substr(start);
    if (may_have_blank_ends(piece)) return false;
    views.parts.push_back(piece);
    views.ends.push_back(views.parts.size());
  } else if (!map.empty() && !entry_closed) {
    views.ends.push_back(views.parts.size());
  }
  return true;
}

std::string join_sku_map(const SkuEntries& entries) {
  std::string map, entry, scratch;
  for (const TextArray& parts : entries) {
    entry.clear();
    join_parts(parts, entry, scratch);
    join_piece(entry, kSkuEntrySeparator, map, scratch);
  }
  return map;
}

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

void edit_sku_column(SkuEntries& entries, int part,
                     const std::function<std::string(const TextArray&)>& value) {
  if (part < 1) return;
  const auto at = static_cast<std::size_t>(part - 1);
  for (TextArray& parts : entries)
    if (parts.size() > at) parts[at] = value(parts);
}

std::string get_sku_column(std::string_view map, int row, int part, TextArray& values) {
  values.clear();
  if (part < 1) return {};
  return get_sku_column(split_sku_map(map), row, part, values);
}

std::string get_sku_column(const SkuEntries& entries, int row, int part, TextArray& values) {
  values.clear();
  std::string result;
  if (part < 1) return result;
  for (int i = 1; i <= static_cast<int>(entries.size()); ++i) {
    if (row != 0 && row != i) continue;
    const TextArray& parts = entries[i - 1];
    if (static_cast<int>(parts.size()) < part) continue;
    result = parts[part - 1];
    if (row == 0) values.push_back(result);
  }
  return result;
}

namespace {

// get_min_max over any texts that parse_amount reads.
template <class Texts>
int min_max_of(const Texts& amounts, std::string& highest, std::string& lowest) {
  bool any = false;
  Amount low = 0, high = 0;
  for (const auto& text : amounts) {
    const Amount value = parse_amount(text);
    if (!is_positive_amount(value)) continue;
    low = any ? std::min(low, value) : value;
    high = any ? std::max(high, value) : value;
    any = true;
  }
  if (!any) {
    highest = lowest = "0";
    return 0;
  }
  highest = cents_text(round_amount_to_cents(high));
  lowest = cents_text(round_amount_to_cents(low));
  return 1;
}

PriceRange range_of(const std::string& highest, const std::string& lowest) {
  if (highest == lowest) return {highest, false};
  return {lowest + "-" + highest, true};
}

}  // namespace

int get_min_max(const TextArray& amounts, std::string& highest, std::string& lowest) {
  return min_max_of(amounts, highest, lowest);
}

PriceRange get_price_range(std::string_view map, int part) {
  // Kept from call to call: a road over many products reads map after map.
  thread_local SkuMapViews views;
  if (part < 1 || !view_sku_map(map, views)) return get_price_range(split_sku_map(map), part);
  thread_local std::vector<std::string_view> values;
  values.clear();
  std::size_t first = 0;
  for (const std::size_t end : views.ends) {
    if (end - first >= static_cast<std::size_t>(part)) values.push_back(views.parts[first + part - 1]);
    first = end;
  }
  std::string highest, lowest;
  min_max_of(values, highest, lowest);
  return range_of(highest, lowest);
}

PriceRange get_price_range(const SkuEntries& entries, int part) {
  TextArray values;
  get_sku_column(entries, 0, part, values);
  std::string highest, lowest;
  get_min_max(values, highest, lowest);
  return range_of(highest, lowest);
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

std::string marked_up_market_price(std::string_view group_price, std::int32_t markup) {
  const TextArray pieces = split_text(group_price, "-");
  // A range is marked up from its high end: the second piece.
  std::string_view high;
  if (!pieces.empty()) high = pieces[std::min<std::size_t>(pieces.size(), 2) - 1];
  if (!is_sale_price(parse_amount(high))) return {};
  // Through the collected prices' own mark-up, so the bound is decided as
  // theirs is: a price the mark-up would carry past it stays as it was.
  return marked_up_price(high, Amount{markup} * kAmountScale, false);
}

StockTotal sum_stock(const TextArray& amounts, int default_stock) {
  if (amounts.empty()) return {default_stock > 0 ? std::to_string(default_stock) : std::string(), false};
  std::int64_t sum = 0;
  for (const std::string& text : amounts) {
    if (__builtin_add_overflow(sum, text_to_integer(text), &sum)) {
      sum = text_to_integer(text) > 0 ? INT64_MAX : INT64_MIN;
    }
  }
  // SKUs that are sold out total 0: the default stock is for a product without SKUs, and
  // telling it here would show a stock the platform never gets.
  return {std::to_string(sum), true};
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
  // Without a market price above 3 there is no price to start from: the SKU
  // gets none, and 保存 and 发布商品 ask for it by name. A placeholder would
  // read as a price and go to the shop.
  std::string group, single;
  if (price - 3 * kAmountScale > kAmountTolerance) {
    group = amount_text(price - 2 * kAmountScale);
    single = amount_text(price - kAmountScale);
  }
  const TextArray parts{"0", "图片色", "0", "0", group, single, "1", "0"};
  return join_list_to_text(parts, kSkuPartSeparator);
}

}  // namespace lark
