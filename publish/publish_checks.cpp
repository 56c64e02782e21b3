#include "publish/publish_checks.h"

#include "publish/publish_result_text.h"
#include "store/amounts.h"
#include "store/product_editor_logic.h"
#include "store/product_fields.h"
#include "store/sku_map.h"
#include "store/sku_names.h"

namespace lark {
namespace {

constexpr std::string_view kPriceRuleRefusal = "加价幅度超过原商品10%，禁止发布";
constexpr std::string_view kIncompleteSourcePrices = "原商品价格不完整，无法核对加价幅度，禁止发布";

std::string comma_list(std::string text) { return convert_list_separators(text, 0); }

std::string true_false(std::string_view flag) { return text_to_integer(flag) == 0 ? "false" : "true"; }

// 1.1 x the source price in whole cents.
Amount price_limit(std::string_view source_price) {
  return amount_from_cents(ratio_to_cents({static_cast<__int128>(parse_amount(source_price)) * 11, 10}));
}

bool exceeds(std::string_view price, Amount limit) { return parse_amount(price) - limit > kAmountTolerance; }

// "SKU“红 M”团购价": which SKU of the goods request, as the seller named it.
std::string sku_amount_name(const TextArray& parts, std::string_view column) {
  return sku_entry_name(parts) + std::string(column);
}

// The first amount the goods request would send as another number than the
// record says (an older record's "1,200" read as 1, an emptied SKU price or
// market price read as 0) or at a price of 0, named; "" when none. The SKUs are taken apart as
// the request takes them, so none is sent unchecked.
std::string unreadable_amount(const PreparedProduct& product, std::string_view market_price) {
  // The editor stores an emptied market price blank; the request has no "none" to send for it.
  if (trim_blanks(market_price).empty()) return "市场价为空，禁止发布";
  if (!is_stored_price_or_range(market_price))
    return unreadable_amount_text("市场价", market_price, AmountKind::kPrice);
  // A range's low end is never sent, so only the end that is decides.
  if (!is_stored_sale_price(product.market_price)) return "市场价为0，禁止发布";
  for (const auto& [source, name] : {std::pair{&product.source_max_price, "原商品最高价"},
                                     std::pair{&product.source_min_price, "原商品最低价"}})
    if (!read_record_amount(*source, AmountKind::kPrice))
      return unreadable_amount_text(name, *source, AmountKind::kPrice);
  const struct {
    int part;
    std::string_view name;
    AmountKind kind;
  } columns[] = {{kSkuPartGroupPrice, "团购价", AmountKind::kPrice},
                 {kSkuPartSinglePrice, "单买价", AmountKind::kPrice},
                 {kSkuPartStock, "库存", AmountKind::kStock}};
  for (const std::string& entry : split_text(product.sku_map, kSkuEntrySeparator)) {
    const TextArray parts = split_text(entry, kSkuPartSeparator);
    for (const auto& column : columns) {
      const std::size_t at = static_cast<std::size_t>(column.part - 1);
      const std::string value = at < parts.size() ? parts[at] : std::string();
      const std::optional<Amount> amount = read_record_amount(value, column.kind, EmptyAmount::kRefused);
      // The shop sells at no price of 0, whichever road left it in the record.
      if (amount && (column.kind == AmountKind::kStock || is_sale_price(*amount))) continue;
      const std::string name = sku_amount_name(parts, column.name);
      if (amount) return name + "为0，禁止发布";
      return trim_blanks(value).empty() ? name + "为空，禁止发布"
                                        : unreadable_amount_text(name, value, column.kind);
    }
  }
  return {};
}

}  // namespace

PreparedProduct prepare_publish_product(const TextArray& fields, const PublishSnapshot& snapshot) {
  PreparedProduct product;
  product.publish_state =
      static_cast<PublishStatus>(text_to_integer(product_field(fields, kProductStatusField)));
  if (product.publish_state == kPublishedStatus && !snapshot.allow_republish) {
    product.outcome = PublishOutcome{kPublishedStatus, "已经发布过了", false, ""};
    return product;
  }
  if (product.publish_state == kDeletedStatus) {
    product.outcome = PublishOutcome{kDeletedStatus, "已删除，自动跳过", false, ""};
    return product;
  }
  // Sent before without a usable answer: only the seller, having looked in
  // the shop, lets it go out again (kReleaseHeldCaption).
  if (product_held(product_field(fields, kProductStatusField), product_field(fields, kProductResultField))) {
    product.outcome = PublishOutcome{
        kHeldStatus, held_product_result(product_field(fields, kProductResultField)), false, ""};
    return product;
  }

  std::string title = product_field(fields, kTitleField);
  fit_text(title, 1, 60, true, true);
  title = clean_sign_text(title);
  product.title = strip_banned_words(title);

  std::string description = product_field(fields, kDescriptionField);
  fit_text(description, 20, 500, false, true);
  description = clean_sign_text(description);
  product.description = strip_banned_words(description);

  std::string item_number = product_field(fields, kItemNumberField);
  product.item_number = clean_sign_text(strip_banned_words(item_number));

  product.colours = comma_list(product_field(fields, kColoursField));
  product.sizes = comma_list(product_field(fields, kSizesField));

  // A market price kept as a range is one price to the seller, its high end.
  std::string unused_flag;
  product.market_price =
      trim_blanks(split_price_range(product_field(fields, kMarketPriceField), 2, unused_flag));

  product.sku_map = product_field(fields, kSkuMapField);
  if (trim_blanks(product.sku_map).empty()) product.sku_map = default_sku_map(product.market_price);
  // Done with the checks, so they read every SKU the request sends.
  product.sku_map = completed_sku_map(
      product.sku_map, product_field(fields, kColoursField), product_field(fields, kSizesField),
      product_field(fields, kGroupPriceField), product_field(fields, kSinglePriceField));

  const bool has_source_prices = fields.size() >= kSourceMinPriceField;
  product.source_max_price = has_source_prices ? product_field(fields, kSourceMaxPriceField) : "0";
  product.source_min_price = has_source_prices ? product_field(fields, kSourceMinPriceField) : "0";
  if (std::string unreadable = unreadable_amount(product, product_field(fields, kMarketPriceField));
      !unreadable.empty()) {
    product.outcome = publish_refused(unreadable);
    return product;
  }

  product.seven_day_return = true_false(product_field(fields, kSevenDayReturnField));
  product.fake_compensation = true_false(product_field(fields, kFakeCompensationField));

  // Without source prices (an override price, a new product, an older file)
  // there is nothing to measure a markup against; with only one there is no
  // fair measure either way.
  const bool max_known = read_record_amount(product.source_max_price, AmountKind::kPrice) != Amount{0};
  const bool min_known = read_record_amount(product.source_min_price, AmountKind::kPrice) != Amount{0};
  if (max_known != min_known) {
    product.outcome = publish_refused(kIncompleteSourcePrices);
    return product;
  }
  if (max_known) {
    TextArray group_prices;
    get_sku_column(product.sku_map, 0, kSkuPartGroupPrice, group_prices);
    std::string highest, lowest;
    get_min_max(group_prices, highest, lowest);
    if (exceeds(highest, price_limit(product.source_max_price)) ||
        exceeds(lowest, price_limit(product.source_min_price))) {
      product.outcome = publish_refused(kPriceRuleRefusal);
      return product;
    }
  }

  if (snapshot.item_number_after_title) product.title += product.item_number;
  if (snapshot.item_number_after_description) product.description += product.item_number;
  return product;
}

}  // namespace lark
