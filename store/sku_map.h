// The SKU map of a product record and the price rules that every writer of
// prices and stock uses on it.
//
// A SKU entry is one sellable variant, its parts joined by "*M*-*FG3*" and
// numbered from 1: source SKU id ("0" when none), first spec value (colour,
// "图片色" without colours), second spec value (size, "0" when none), SKU image
// ("0" when none), group-buy price, single-buy price, stock, merchant SKU code
// ("0" when none) and, in collected entries, the on-sale flag "1" (an entry of
// eight parts counts as on sale). The map joins entries with "*M*-*FG2*"; the
// empty text is a map without entries.
//
// Amounts are read from their decimal text and worked out exactly (see
// store/amounts.h); computed prices are written with exactly two decimals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "store/amounts.h"

namespace lark {

inline constexpr std::string_view kSkuEntrySeparator = "*M*-*FG2*";
inline constexpr std::string_view kSkuPartSeparator = "*M*-*FG3*";

// A SKU map taken apart once: its entries, each as its parts, exactly as
// split_text_to_list takes the map at kSkuEntrySeparator and then each entry
// at kSkuPartSeparator (entries and parts trimmed and free of line breaks).
// Work that reads several columns of one map, or rewrites one, takes it apart
// once instead of once a column.
using SkuEntries = std::vector<TextArray>;
SkuEntries split_sku_map(std::string_view map);
// The map of `entries`, each entry's parts joined in place (an empty part
// keeps its separator, as the parts are read by their place) and the
// entries joined as join_list_to_text joins them: what a rewrite writes.
std::string join_sku_map(const SkuEntries& entries);

// A map's parts as views into the map, entry after entry (`ends[i]`: one
// past the last part of entry i), exactly as split_sku_map takes it apart.
// For a map whose every piece stands as split_sku_map would leave it, which
// is nearly every stored map: a road over many products reads them without
// copying each part.
struct SkuMapViews {
  std::vector<std::string_view> parts;
  std::vector<std::size_t> ends;
};
// Whether `map` could be taken apart so; false (and `views` unfit for use)
// when a piece has blanks at an end or a line break, which split_sku_map
// cleans: such a map takes split_sku_map's road.
bool view_sku_map(std::string_view map, SkuMapViews& views);

// Part numbers of a SKU entry.
inline constexpr int kSkuPartSourceId = 1;
inline constexpr int kSkuPartSpec1 = 2;
inline constexpr int kSkuPartSpec2 = 3;
inline constexpr int kSkuPartImage = 4;
inline constexpr int kSkuPartGroupPrice = 5;
inline constexpr int kSkuPartSinglePrice = 6;
inline constexpr int kSkuPartStock = 7;
inline constexpr int kSkuPartCode = 8;
inline constexpr int kSkuPartOnSale = 9;

enum class PriceRule : int { kSet = 0, kAdd = 1, kSubtract = 2, kMultiply = 3, kDivide = 4 };

// The editor's check boxes "四舍五入到角" (tenths) and "四舍五入到元" (whole yuan).
enum class PriceRounding : int { kNone = 0, kTenths = 1, kWholeYuan = 2 };

// The exact result of `rule` on `value`; a divisor of at most 1e-7 counts as 1.
AmountRatio price_rule_ratio(PriceRule rule, Amount value, Amount operand);
// The rounding's step in cents: 1, 10 or 100.
int price_rounding_step(PriceRounding rounding);
// Whether a computed price in cents is no price: such a result never
// replaces the price it was worked out from.
inline bool leaves_no_price(std::int64_t cents) { return cents <= 0; }

// The one way a column of a SKU map is rewritten: part `part` of every entry
// that has that many parts becomes `value(entry)`, given the entry's parts
// as they stand; a shorter entry stays as it is. Amounts written here come
// from store/amount_formula.h, which rounds them once.
void edit_sku_column(SkuEntries& entries, int part,
                     const std::function<std::string(const TextArray&)>& value);

// Part `part` of the last entry taken (every entry for `row` 0, else entry
// `row`) that has that many parts; "" when none. With `row` 0 `values` gets the
// part of every such entry in order; otherwise it is left empty.
std::string get_sku_column(std::string_view map, int row, int part, TextArray& values);
std::string get_sku_column(const SkuEntries& entries, int row, int part, TextArray& values);

// Of the amounts above 1e-7, the highest and the lowest with two decimals, and
// 1; both "0" and 0 when there is none.
int get_min_max(const TextArray& amounts, std::string& highest, std::string& lowest);

// Part `part` of the whole map summarised.
struct PriceRange {
  // One amount when highest and lowest agree ("0" for none), else
  // "<lowest>-<highest>".
  std::string price;
  bool is_range = false;
  // As a product record keeps it: "1" for a range, else "0".
  std::string record_flag() const { return is_range ? "1" : "0"; }
};
PriceRange get_price_range(std::string_view map, int part);
PriceRange get_price_range(const SkuEntries& entries, int part);

// Applies a rule to a price text that may be a range "<low>-<high>". With
// `keep_range` 0 the result is one amount (the high end of a range) with two
// decimals after `rounding`; otherwise the shortest decimal text, as a range
// when the price was one. A price that splits into a single piece ("12-") is
// read as that one amount.
std::string apply_price_rule_to_range(std::string_view price, int keep_range, PriceRule rule,
                                      std::string_view operand, PriceRounding rounding);

// The market price a product is given: the high end of its group-buy price
// plus `markup` yuan, with two decimals. With no group-buy price above 0 (a
// new product, an item the source sold unpriced) it is empty: a mark-up of
// nothing would send a price the seller never gave, so 保存 asks for one.
std::string marked_up_market_price(std::string_view group_price, std::int32_t markup);

// The stock amounts added up, each read as an integer.
struct StockTotal {
  // The decimal sum, 0 included; with no amounts `default_stock` when it is
  // above 0, else empty: the caller keeps the total it had.
  std::string total;
  // False when there were no amounts to add.
  bool summed = false;
};
StockTotal sum_stock(const TextArray& amounts, int default_stock);

// The one SKU entry of a product that has none, priced from its market price:
// group-buy price market - 2 and single-buy price market - 1 (shortest decimal
// form) when the market price is above 3, else no prices.
std::string default_sku_map(std::string_view market_price);

// Applies the extra parts of an item's URL line (price, title, item code,
// description, stock). `price` is emptied first and set only by a positive
// amount; the texts are set only by non-empty items; `stock` only by an
// integer of 1 or more. Price and stock are read as a seller types them
// (read_typed_amount) and come out in the record's form; one that cannot be
// read sets nothing, which is why takers check them first.
void apply_item_overrides(const TextArray& overrides, std::string& price, std::string& title,
                          std::string& item_code, std::string& description, std::string& stock);

// Reads the price (element 1) and stock (element 5) of item overrides in
// place into the record's form, so that every taker reads what the seller
// typed. Returns the refusal naming the value (`whose` says where it was
// typed: "网址行", "编辑框") when one cannot be read; "" else. Empty elements
// stay empty and a 0 becomes empty: they override nothing.
std::string read_override_amounts(TextArray& overrides, std::string_view whose);

}  // namespace lark
