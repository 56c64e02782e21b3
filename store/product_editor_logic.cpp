#include "store/product_editor_logic.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "store/amount_formula.h"
#include "store/amounts.h"
#include "store/local_store.h"
#include "store/product_fields.h"
#include "store/sku_names.h"

namespace lark {
namespace {

TextArray split_items(std::string_view text) {
  TextArray items;
  for (const std::string& item : split_text(text, kListItemSeparator)) {
    const std::string trimmed = trim_blanks(item);
    if (!trimmed.empty() && trimmed != "0") items.push_back(trimmed);
  }
  return items;
}

// A box list as the seller types it: either comma, blanks around items ignored.
TextArray split_box_list(std::string_view box) {
  TextArray items;
  for (const std::string& item : split_text(replace_all(trim_blanks(box), "，", ","), ",")) {
    std::string trimmed = trim_blanks(item);
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

std::string box_list_text(std::string_view box) { return replace_all(trim_blanks(box), "，", ","); }

std::string join(const TextArray& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

}  // namespace

std::string convert_list_separators(std::string& text, int direction) {
  text = direction == 0 ? replace_all(text, kListItemSeparator, ",")
                        : replace_all(text, ",", kListItemSeparator);
  return text;
}

std::string strip_cell_marker(std::string_view text, int /*mode*/, bool& had_marker) {
  had_marker = false;
  return std::string(text);
}

std::string split_price_range(const std::string& text, int part, std::string& flag) {
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) {
    flag = "0";
    return text;
  }
  flag = "1";
  return part == 1 ? text.substr(0, dash) : text.substr(dash + 1);
}

int find_item_containing(const TextArray& items, std::string_view needle, int& index) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].find(needle) != std::string::npos) {
      index = static_cast<int>(i) + 1;
      return 1;
    }
  }
  index = 0;
  return 0;
}

std::string find_colour_image(std::string_view colour, const TextArray& colour_images) {
  if (colour_images.empty()) return {};
  for (const std::string& item : colour_images) {
    const TextArray parts = split_text(item, "|");
    if (parts.empty() || parts[0] != colour) continue;
    return parts.size() == 2 ? parts[1] : "0";
  }
  return "0";
}

// ---- The SKU grid

SkuGrid sku_grid_from_map(std::string_view sku_map) {
  SkuGrid grid;
  // A product made blank stores its empty map as one blank: one empty row,
  // which the first save fills from the colour and size boxes.
  if (!sku_map.empty() && trim_blanks(sku_map).empty()) {
    grid.rows.emplace_back();
    return grid;
  }
  for (const std::string& entry : split_text(sku_map, kSkuEntrySeparator)) {
    SkuGridRow row;
    const TextArray parts = split_text(entry, kSkuPartSeparator);
    if (parts.size() >= 8) {
      row[kGridImage] = parts[kSkuPartImage - 1] == "0" ? "无" : "有";
      row[kGridSpec1] = parts[kSkuPartSpec1 - 1];
      row[kGridSpec2] = parts[kSkuPartSpec2 - 1];
      row[kGridGroupPrice] = parts[kSkuPartGroupPrice - 1];
      row[kGridSinglePrice] = parts[kSkuPartSinglePrice - 1];
      row[kGridStock] = parts[kSkuPartStock - 1];
      row[kGridCode] = parts[kSkuPartCode - 1];
    }
    grid.rows.push_back(std::move(row));
  }
  return grid;
}

bool sku_map_malformed(std::string_view sku_map) {
  for (const std::string& entry : split_text(trim_blanks(sku_map), kSkuEntrySeparator))
    if (split_text(entry, kSkuPartSeparator).size() < 8) return true;
  return false;
}

std::string completed_sku_map(const std::string& map, std::string colours, std::string sizes,
                              const std::string& group_price, const std::string& single_price) {
  if (trim_blanks(map).empty()) return map;
  TextArray entries = split_text(map, kSkuEntrySeparator);
  TextArray colour_list = split_text(convert_list_separators(colours, 0), ",");
  if (colour_list.empty()) colour_list.push_back("图片色");
  TextArray size_list = split_text(convert_list_separators(sizes, 0), ",");
  if (size_list.empty()) size_list.push_back("0");
  if (colour_list.size() * size_list.size() <= entries.size()) return map;
  std::string unused_flag;
  const std::string group = trim_blanks(split_price_range(group_price, 1, unused_flag));
  const std::string single = trim_blanks(split_price_range(single_price, 1, unused_flag));
  const std::string sep(kSkuPartSeparator);
  for (const std::string& colour : colour_list)
    for (const std::string& size : size_list) {
      int index = 0;
      if (find_item_containing(entries, "*" + colour + sep + size + "*", index)) continue;
      std::string image = "0";
      if (find_item_containing(entries, "*" + colour + "*", index)) {
        const TextArray owner = split_text(entries[static_cast<std::size_t>(index - 1)], kSkuPartSeparator);
        if (owner.size() >= 9) image = owner[3];
      }
      entries.push_back("0" + sep + colour + sep + (size.empty() ? "0" : size) + sep + image + sep + group +
                        sep + single + sep + "0" + sep + "0" + sep + "0");
    }
  return join_list_to_text(entries, kSkuEntrySeparator);
}

std::string completed_sku_map(const TextArray& fields) {
  return completed_sku_map(product_field(fields, kSkuMapField), product_field(fields, kColoursField),
                           product_field(fields, kSizesField), product_field(fields, kGroupPriceField),
                           product_field(fields, kSinglePriceField));
}

std::string build_sku_map_from_grid(const SkuGrid& grid, const TextArray& image_source, bool prices_from_grid,
                                    std::string_view group_price, std::string_view single_price,
                                    bool per_spec_images, const TextArray& old_entries) {
  // An entry the map held keeps its on-sale flag: the SKUs added to
  // complete the map are not on sale, and a save must not put them on sale.
  // The grid has no column for it, so the flag goes by the row's spec pair.
  std::map<std::pair<std::string, std::string>, std::string> on_sale;
  for (const std::string& entry : old_entries) {
    const TextArray parts = split_text(entry, kSkuPartSeparator);
    if (parts.size() >= static_cast<std::size_t>(kSkuPartOnSale))
      on_sale.emplace(std::pair{parts[kSkuPartSpec1 - 1], parts[kSkuPartSpec2 - 1]},
                      parts[kSkuPartOnSale - 1]);
  }
  TextArray entries;
  for (std::size_t r = 0; r < grid.rows.size(); ++r) {
    const SkuGridRow& row = grid.rows[r];
    std::string image;
    if (!per_spec_images) {
      image = find_colour_image(row[kGridSpec1], image_source);
    } else if (image_source.size() > r) {
      image = image_source[r];
    } else {
      // The old entry of the same spec pair keeps its image; a longer colour
      // that merely contains this one must not lend it its picture.
      image = "0";
      for (const std::string& entry : old_entries) {
        const TextArray parts = split_text(entry, kSkuPartSeparator);
        if (parts.size() >= 8 && parts[kSkuPartSpec1 - 1] == row[kGridSpec1] &&
            parts[kSkuPartSpec2 - 1] == row[kGridSpec2]) {
          image = parts[kSkuPartImage - 1];
          break;
        }
      }
    }
    TextArray parts = {"0", row[kGridSpec1], row[kGridSpec2], image};
    parts.push_back(prices_from_grid ? row[kGridGroupPrice] : std::string(group_price));
    parts.push_back(prices_from_grid ? row[kGridSinglePrice] : std::string(single_price));
    parts.push_back(row[kGridStock]);
    parts.push_back(row[kGridCode]);
    if (const auto flag = on_sale.find({trim_blanks(row[kGridSpec1]), trim_blanks(row[kGridSpec2])});
        flag != on_sale.end())
      parts.push_back(flag->second);
    entries.push_back(join(parts, kSkuPartSeparator));
  }
  return join(entries, kSkuEntrySeparator);
}

namespace {

AmountKind grid_column_kind(int column) {
  return column == kGridStock ? AmountKind::kStock : AmountKind::kPrice;
}

std::string_view grid_column_name(int column) {
  return column == kGridGroupPrice ? "团购价" : column == kGridSinglePrice ? "单买价" : "库存";
}

std::string grid_row_name(const SkuGridRow& row) { return sku_name(row[kGridSpec1], row[kGridSpec2]); }

std::string grid_cell_name(const SkuGridRow& row, int column) {
  return grid_row_name(row) + std::string(grid_column_name(column));
}

std::string sku_value_refusal(int column, PriceRule rule) {
  if (rule == PriceRule::kMultiply || rule == PriceRule::kDivide) return "设置数值请填写大于等于0的数字";
  return column == kGridStock ? "设置数值请填写大于等于0的整数" : "设置数值请填写大于0、最多两位小数的数字";
}

}  // namespace

std::string apply_to_sku_column(SkuGrid& grid, int column, PriceRule rule, std::string_view value_text,
                                PriceRounding rounding, bool skip_zero, std::string* kept) {
  const bool stock = column == kGridStock;
  if (trim_blanks(value_text).empty()) return sku_value_refusal(column, rule);
  AmountFormula formula;
  std::string refusal = read_amount_formula(rule, value_text, stock, rounding, "设置数值", formula);
  if (!refusal.empty()) return refusal;
  std::vector<std::string> cells, names;
  for (const SkuGridRow& row : grid.rows) {
    cells.push_back(row[static_cast<std::size_t>(column)]);
    names.push_back(grid_row_name(row));
  }
  FormulaColumnResult result =
      apply_amount_formula(formula, cells, nullptr, skip_zero, grid_column_name(column), names);
  if (!result.refusal.empty()) return result.refusal;
  for (std::size_t r = 0; r < cells.size(); ++r) grid.rows[r][static_cast<std::size_t>(column)] = cells[r];
  if (kept) *kept = std::move(result.kept_text);
  return {};
}

// ---- Saving

EditorSaveResult reconcile_editor_save(SkuGrid& grid, const EditorSaveInput& input) {
  EditorSaveResult result;
  const TextArray colours = split_box_list(input.colours_box);
  if (colours.empty()) {
    result.failure = input.spec1_name + "不能为空，请填写";
    return result;
  }
  TextArray sizes = split_box_list(input.sizes_box);
  if (sizes.empty()) sizes = {"0"};
  result.colours = box_list_text(input.colours_box);
  result.sizes = box_list_text(input.sizes_box);
  StoredAmount typed_stock;
  if (input.stock_typed) {
    typed_stock = store_typed_amount("库存", input.stock_box, AmountKind::kStock);
    if (!typed_stock.refusal.empty()) {
      result.failure = std::move(typed_stock.refusal);
      return result;
    }
  }

  std::vector<std::pair<std::string, std::string>> remaining;
  for (const std::string& colour : colours)
    for (const std::string& size : sizes) remaining.emplace_back(colour, size);

  // Rows follow the entries of the map as loaded; a row whose spec pair is no
  // longer asked for goes. Pairs are compared whole, so 红 never takes 深红's row.
  const TextArray old_entries = split_text(trim_blanks(input.sku_map), kSkuEntrySeparator);
  const std::size_t rows_before =
      !old_entries.empty()
          ? old_entries.size()
          : static_cast<std::size_t>(std::count_if(grid.rows.begin(), grid.rows.end(), [](const auto& row) {
              return !trim_blanks(row[kGridSpec1]).empty();
            }));
  // The stock box shows the SKU stocks added up; until a product has more than
  // one SKU there is no other place to type its stock (新建商品 shows no row
  // before a save makes them), so there the typed stock is the stock.
  const bool box_is_stock = input.stock_typed && rows_before <= 1;
  std::vector<std::size_t> removed;
  const auto drop = [&](std::size_t row) {
    if (row >= grid.rows.size()) return;
    removed.push_back(row);
    grid.rows[row] = SkuGridRow{};
  };
  const auto keep_or_drop = [&](std::size_t row, const std::string& spec1, const std::string& spec2) {
    const auto match = std::find_if(remaining.begin(), remaining.end(), [&](const auto& pair) {
      return pair.first == spec1 && pair.second == spec2;
    });
    if (match == remaining.end()) return drop(row);
    remaining.erase(match);
  };
  if (old_entries.empty()) {
    // No map yet (a new product): the grid's own rows are all there is, and a
    // row the seller filled keeps its prices when the boxes still ask for it.
    for (std::size_t r = 0; r < grid.rows.size(); ++r)
      keep_or_drop(r, trim_blanks(grid.rows[r][kGridSpec1]), trim_blanks(grid.rows[r][kGridSpec2]));
  }
  for (std::size_t i = 0; i < old_entries.size(); ++i) {
    const TextArray parts = split_text(old_entries[i], kSkuPartSeparator);
    if (parts.size() >= 3) {
      keep_or_drop(i, parts[kSkuPartSpec1 - 1], parts[kSkuPartSpec2 - 1]);
    } else {
      drop(i);
    }
  }

  // A price box the seller changed is read as every typed amount is read; one
  // left as shown keeps its text, a range such as 10-20 among them.
  struct PriceBox {
    int column;
    std::string_view name;
    std::string text;
    bool typed;
    std::string value;  // the typed price in the record's form
  };
  PriceBox boxes[] = {
      {kGridGroupPrice,
       "团购价",
       trim_blanks(input.group_price_box),
       trim_blanks(input.group_price_box) != trim_blanks(input.loaded_group_price),
       {}},
      {kGridSinglePrice,
       "单买价",
       trim_blanks(input.single_price_box),
       trim_blanks(input.single_price_box) != trim_blanks(input.loaded_single_price),
       {}},
  };
  for (PriceBox& box : boxes) {
    if (!box.typed) continue;
    StoredAmount stored = store_typed_amount(box.name, box.text, AmountKind::kPrice);
    if (!stored.refusal.empty()) {
      result.failure = std::move(stored.refusal);
      return result;
    }
    box.value = std::move(stored.value);
  }
  std::string unused_flag;
  // A row this save adds is priced by its box: as typed now, else as it
  // shows (the top of a range). A box that shows no price, as 新建商品's do,
  // has none to give, and the seller is sent to it: a price is never made up.
  std::string new_row_prices[2];
  if (!remaining.empty()) {
    for (std::size_t b = 0; b < 2; ++b) {
      const PriceBox& box = boxes[b];
      if (box.typed) {
        new_row_prices[b] = box.value;
        continue;
      }
      StoredAmount shown =
          store_typed_amount(box.name, split_price_range(box.text, 2, unused_flag), AmountKind::kPrice);
      if (!shown.refusal.empty()) {
        result.failure = std::move(shown.refusal);
        return result;
      }
      new_row_prices[b] = std::move(shown.value);
    }
  }
  // The market price as shown (a range among them) stays; a typed one is read
  // as every price is, and so is one shown that 发布商品 would refuse (blank,
  // 0 or unreadable, as an older record or an import holds it): the goods
  // request has nothing to send for it, and the seller hears it now. It is
  // read after the two prices, in the order the boxes stand.
  result.market_price = trim_blanks(input.market_price_box);
  if (input.market_price_typed || !is_stored_sale_price(result.market_price)) {
    StoredAmount market = store_typed_amount("市场价", input.market_price_box, AmountKind::kPrice);
    if (!market.refusal.empty()) {
      result.failure = std::move(market.refusal);
      return result;
    }
    result.market_price = std::move(market.value);
  }
  const std::string new_row_stock = box_is_stock ? typed_stock.value : std::to_string(input.default_stock);
  for (const auto& [colour, size] : remaining)
    grid.rows.push_back({"无", colour, size, new_row_prices[0], new_row_prices[1], new_row_stock, "0"});
  const std::size_t added = remaining.size();
  for (auto it = removed.rbegin(); it != removed.rend(); ++it)
    grid.rows.erase(grid.rows.begin() + static_cast<std::ptrdiff_t>(*it));
  // Cells are read as the boxes are and stored in the same form, a cell that
  // still holds what its SKU entry held passing as it is (an older record may
  // hold more decimals). An emptied cell is refused: publishing would have
  // nothing to send for it. So is a price of 0, kept or typed.
  std::map<std::pair<std::string, std::string>, TextArray> loaded_entries;
  for (const std::string& entry : old_entries) {
    TextArray parts = split_text(entry, kSkuPartSeparator);
    if (parts.size() >= static_cast<std::size_t>(kSkuPartStock))
      loaded_entries.emplace(std::pair{parts[kSkuPartSpec1 - 1], parts[kSkuPartSpec2 - 1]}, std::move(parts));
  }
  for (std::size_t r = 0; r < grid.rows.size(); ++r) {
    SkuGridRow& row = grid.rows[r];
    const auto loaded = loaded_entries.find({trim_blanks(row[kGridSpec1]), trim_blanks(row[kGridSpec2])});
    for (const auto& [column, part] : {std::pair{kGridGroupPrice, kSkuPartGroupPrice},
                                       {kGridSinglePrice, kSkuPartSinglePrice},
                                       {kGridStock, kSkuPartStock}}) {
      std::string& cell = row[static_cast<std::size_t>(column)];
      const bool as_loaded =
          loaded != loaded_entries.end() && loaded->second[static_cast<std::size_t>(part - 1)] == cell;
      const std::optional<Amount> kept_price = read_sku_value(cell, false);
      const bool kept_sale_value = column == kGridStock || (kept_price && is_sale_price(*kept_price));
      if (as_loaded && !trim_blanks(cell).empty() && kept_sale_value) continue;
      StoredAmount stored = store_typed_amount(grid_cell_name(row, column), cell, grid_column_kind(column));
      if (!stored.refusal.empty()) {
        result.failure = std::move(stored.refusal);
        return result;
      }
      if (column == kGridStock && box_is_stock && r < grid.rows.size() - added && !as_loaded &&
          stored.value != typed_stock.value) {
        // Typed in both places, two stocks: neither is passed over in silence.
        result.failure = "库存“" + typed_stock.value + "”与" + grid_cell_name(row, column) + "“" +
                         stored.value + "”不同，请只在一处填写";
        return result;
      }
      cell = std::move(stored.value);
    }
    if (box_is_stock) row[kGridStock] = typed_stock.value;
  }

  TextArray image_source;
  if (input.per_spec_images) {
    image_source = input.sku_images;
  } else {
    for (std::size_t i = 0; i < colours.size(); ++i)
      image_source.push_back(colours[i] + "|" + (i < input.sku_images.size() ? input.sku_images[i] : "0"));
  }

  // A box the seller typed into sets its column, whether the SKU prices were
  // one price or a range; a box left as shown sets nothing, so a price typed
  // into one SKU cell stays, and the box then shows what the SKUs hold. Where
  // this save adds rows, typing the box is how they are priced: it prices them
  // alone, and the SKUs already priced keep their prices.
  for (const PriceBox& box : boxes) {
    if (!box.typed || added > 0) continue;
    std::string refusal =
        apply_to_sku_column(grid, box.column, PriceRule::kSet, box.value, PriceRounding::kNone, false);
    if (!refusal.empty()) {
      result.failure = std::move(refusal);
      return result;
    }
  }
  const std::string map =
      build_sku_map_from_grid(grid, image_source, true, "", "", input.per_spec_images, old_entries);
  const PriceRange group_range = get_price_range(map, kSkuPartGroupPrice);
  result.group_price = group_range.price;
  result.single_price = get_price_range(map, kSkuPartSinglePrice).price;
  result.sku_map = map;
  result.range_flag = group_range.record_flag();

  TextArray stock;
  get_sku_column(map, 0, kSkuPartStock, stock);
  const StockTotal total = sum_stock(stock, input.default_stock);
  result.total_stock = total.total.empty() ? "0" : total.total;
  // With several SKUs another total typed into the box would be passed over.
  if (input.stock_typed && !box_is_stock && typed_stock.value != result.total_stock)
    result.failure = "库存是各SKU库存之和，请在SKU表格中修改库存（可用批量设置）";
  // A stock typed for a product of one SKU or none goes to every SKU this
  // save makes: the shop then holds a multiple of it, which the seller sees
  // before anything is written.
  if (box_is_stock && grid.rows.size() > 1)
    result.question = "库存“" + typed_stock.value + "”将作为每个SKU的库存，" +
                      std::to_string(grid.rows.size()) + "个SKU共" + result.total_stock +
                      "件。\n是否保存？（如需其他库存，请点“否”后在SKU表格中填写）";
  return result;
}

// ---- Loading

bool parse_goods_type(std::string_view goods_type, int& country_index) {
  country_index = 0;
  if (goods_type == "1") return false;
  const TextArray parts = split_text(goods_type, "|");
  if (parts.size() != 5 || parts[0] == "1") return false;
  country_index = static_cast<int>(text_to_int64(parts[4]));
  return true;
}

ProductView make_product_view(const TextArray& fields) {
  ProductView view;
  view.title = product_field(fields, kTitleField);
  view.description = product_field(fields, kDescriptionField);
  view.group_price = product_field(fields, kGroupPriceField);
  view.single_price = product_field(fields, kSinglePriceField);
  view.market_price = product_field(fields, kMarketPriceField);
  view.stock = product_field(fields, kTotalStockField);
  view.group_size = product_field(fields, kGroupSizeField);
  view.colours = product_field(fields, kColoursField);
  convert_list_separators(view.colours, 0);
  view.sizes = product_field(fields, kSizesField);
  convert_list_separators(view.sizes, 0);
  view.item_code = product_field(fields, kItemNumberField);
  view.imported = parse_goods_type(product_field(fields, kGoodsTypeField), view.country_index);
  view.presale = product_field(fields, kPresaleField) == "1";
  view.shipping_48_hours = product_field(fields, kShipmentTimeField) == "172800";
  view.seven_day_return = product_field(fields, kSevenDayReturnField) == "1";
  view.fake_compensation = product_field(fields, kFakeCompensationField) == "1";
  view.range_price_flag = product_field(fields, kRangePriceFlagField) == "1" ? 1 : 0;
  view.category_line = product_field(fields, kCategoryField);
  view.freight_line = product_field(fields, kFreightTemplateField);
  const std::string sku_map = product_field(fields, kSkuMapField);
  view.grid = sku_grid_from_map(completed_sku_map(fields));
  view.sku_map_malformed = sku_map_malformed(sku_map);
  const TextArray main_images = split_items(product_field(fields, kMainImagesField));
  if (!main_images.empty()) view.first_main_image = main_images.front();
  const int group_fields[] = {kMainImagesField, kSkuImagesField, kCarouselImagesField, kDetailImagesField};
  for (std::size_t g = 0; g < kImageGroupNames.size(); ++g)
    for (const std::string& image : split_items(product_field(fields, group_fields[g])))
      view.image_rows.emplace_back(std::string(kImageGroupNames[g]), image);
  return view;
}

std::string sku_count_text(std::size_t count) { return "当前SKU数量：" + std::to_string(count); }

}  // namespace lark
