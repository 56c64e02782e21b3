// A record's amounts and SKU map come from files other programs and older
// versions wrote: any text must be read to an end, an amount read must be
// one the record can hold, and a map rewritten must keep its entries. The first byte picks how the amount is
// read; the text is read as an amount, as a SKU map and as a record's fields (one a line).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "store/amounts.h"
#include "store/product_editor_logic.h"
#include "store/sku_map.h"

namespace {

// The entries that hold anything, each up to its last part that does.
lark::SkuEntries held_entries(const lark::SkuEntries& entries) {
  lark::SkuEntries held;
  for (lark::TextArray parts : entries) {
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    if (!parts.empty()) held.push_back(std::move(parts));
  }
  return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const lark::AmountKind kinds[] = {lark::AmountKind::kPrice, lark::AmountKind::kStock,
                                    lark::AmountKind::kFactor};
  const lark::AmountKind kind = kinds[data[0] % 3];
  const lark::EmptyAmount empty = data[0] & 4 ? lark::EmptyAmount::kRefused : lark::EmptyAmount::kAllowed;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (const std::optional<lark::Amount> amount = lark::read_record_amount(text, kind, empty))
    if (*amount < 0 || *amount > lark::kAmountLimit) __builtin_trap();
  lark::read_typed_amount(text, kind);
  lark::is_stored_price_or_range(text);

  // A rewrite keeps every part of every entry in its place; it may drop
  // empty entries and empty last parts, as the list routines' reading does.
  // The map has no escapes: a part holding '*' beside a separator, or a
  // line break inside one ("*M*\nM*-*FG2*", taken out after the map is
  // taken apart, as those routines do), makes another separator of the
  // rewrite, so such maps are left out of this promise.
  const lark::SkuEntries entries = lark::split_sku_map(text);
  const bool plain_parts = std::all_of(entries.begin(), entries.end(), [](const lark::TextArray& parts) {
    return std::none_of(parts.begin(), parts.end(),
                        [](const std::string& part) { return part.find('*') != std::string::npos; });
  });
  if (plain_parts && text.find_first_of("\r\n") == std::string_view::npos &&
      held_entries(lark::split_sku_map(lark::join_sku_map(entries))) != held_entries(entries))
    __builtin_trap();
  lark::TextArray values;
  for (int part = 1; part <= lark::kSkuPartOnSale; ++part) {
    lark::get_sku_column(entries, 0, part, values);
    const lark::PriceRange range = lark::get_price_range(entries, part);
    if (range.is_range != (range.price.find('-', 1) != std::string::npos)) __builtin_trap();
  }
  const lark::StockTotal total = lark::sum_stock(values, 0);
  if (total.summed == total.total.empty()) __builtin_trap();
  lark::sku_grid_from_map(text);
  lark::sku_map_malformed(text);

  lark::TextArray fields = lark::split_text(text, "\n");
  if (fields.size() > 80) fields.resize(80);
  fields.resize(std::max<std::size_t>(fields.size(), data[0] % 64));
  lark::make_product_view(fields);
  return 0;
}
