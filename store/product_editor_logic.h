// The single-product editor's rules, kept off the window: what a record shows
// in the editor's controls, and what a save makes of the controls and the SKU
// grid. The window side (store/product_editor.h) only copies texts between
// these structures and its units, so every rule here is tested without one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text_helpers.h"
#include "store/sku_map.h"

namespace lark {

inline constexpr std::string_view kListItemSeparator = "*M*-*FG2*";

// Direction 0 turns every "*M*-*FG2*" into ","; direction 1 every ASCII ","
// into "*M*-*FG2*" (a full-width "，" is left alone). `text` takes the result
// and a copy is returned.
std::string convert_list_separators(std::string& text, int direction);

// Reports whether `text` carries a cell marker and returns it without one. No
// writer puts a marker into a price field, so the text comes back unchanged
// and `had_marker` false whatever the mode.
std::string strip_cell_marker(std::string_view text, int mode, bool& had_marker);

// Splits a price range at its first "-": part 1 gives the text before it, any
// other part the text after it, and `flag` becomes "1". Without a "-" the
// whole text comes back and `flag` becomes "0".
std::string split_price_range(const std::string& text, int part, std::string& flag);

// 1 and the 1-based `index` of the first item in which `needle` occurs
// (case-sensitive); else 0 with `index` 0.
int find_item_containing(const TextArray& items, std::string_view needle, int& index);

// The image of `colour` in a colour-image list ("<colour>|<image>" per colour):
// the item whose colour equals `colour` exactly, "0" when none matches or the
// item is not two "|"-parts; an empty list gives "".
std::string find_colour_image(std::string_view colour, const TextArray& colour_images);

// ---- The SKU grid

inline constexpr int kSkuGridColumns = 7;
enum SkuGridColumn : int {
  kGridImage = 0,  // "有"/"无"
  kGridSpec1 = 1,
  kGridSpec2 = 2,
  kGridGroupPrice = 3,
  kGridSinglePrice = 4,
  kGridStock = 5,
  kGridCode = 6,
};
using SkuGridRow = std::array<std::string, kSkuGridColumns>;

// The data rows of 高级表格_SKUMAP (its header row is not held here): data row
// r of the window grid is rows[r - 1].
struct SkuGrid {
  std::vector<SkuGridRow> rows;
};

// The grid a SKU map shows: one row per entry, an entry of fewer than eight
// parts leaving its row empty; a blank map (not an empty one) gives one empty row.
SkuGrid sku_grid_from_map(std::string_view sku_map);
// True when an entry of the map has fewer than eight parts: the grid cannot
// show it, and a save would replace it with an empty one. A blank map is none.
bool sku_map_malformed(std::string_view sku_map);

// The map as the goods request sends it: the shop wants one SKU for every
// colour and size of the product (record form, `colours` and `sizes` fields 9
// and 10), so each one `map` lacks is appended, not on sale, with stock 0 and
// the low end of the product's prices `group_price` and `single_price`. The
// editor shows the same map, so its grid and count are what publishing sends.
// A map with as many entries as combinations, or with none (publishing gives
// that one its default SKU first), comes back as it was.
std::string completed_sku_map(const std::string& map, std::string colours, std::string sizes,
                              const std::string& group_price, const std::string& single_price);

// completed_sku_map over a record's fields (element 0 is field 1).
std::string completed_sku_map(const TextArray& fields);

// The SKU map of the grid. Each row gives "0", its spec values, an image, the
// two prices (the cells with `prices_from_grid`, else the given prices), the
// stock, the code and, when an entry of `old_entries` with the same spec
// values has one, that entry's on-sale flag. The image: with `per_spec_images`, image r of
// `image_source` (row r), else the image of the old entry with the same spec
// values; without it, find_colour_image of the colour in `image_source`.
std::string build_sku_map_from_grid(const SkuGrid& grid, const TextArray& image_source, bool prices_from_grid,
                                    std::string_view group_price, std::string_view single_price,
                                    bool per_spec_images, const TextArray& old_entries);

// Column 3 (group price), 4 (single-buy price) or 5 (stock) of every row
// through `rule`, with the value as the seller typed it (read_typed_amount:
// an amount of the column's kind, a factor to multiply or divide by). Stock is whole, prices come back with
// two decimals after `rounding`. With `skip_zero` a cell of 0 stays. Returns the refusal, naming the value or
// the cell, of a value or cell that cannot be read or a result past the most a record holds (nothing
// changed), else "". The formula is store/amount_formula.h's: a cell whose result would be no price or stock
// keeps its value, and `kept` (when given) says which.
std::string apply_to_sku_column(SkuGrid& grid, int column, PriceRule rule, std::string_view value,
                                PriceRounding rounding, bool skip_zero, std::string* kept = nullptr);

// ---- Saving

// What a save reads besides the grid.
struct EditorSaveInput {
  std::string colours_box;  // 编辑框_商品颜色
  std::string sizes_box;    // 编辑框_商品尺码
  std::string group_price_box;
  std::string single_price_box;
  std::string loaded_group_price;  // EditorLoadedGroupPrice
  std::string loaded_single_price;
  std::string market_price_box;  // 编辑框_商品市场价, stored as shown unless typed into
  bool market_price_typed = false;
  std::string stock_box;  // 编辑框_商品库存
  bool stock_typed = false;
  std::string sku_map;   // EditorSkuMap
  TextArray sku_images;  // the image list's SKU图 group
  int default_stock = 200;
  bool per_spec_images = false;  // "采集_相同颜色不同规格SKU图不同"
  std::string spec1_name = "颜色";
};

struct EditorSaveResult {
  std::string failure;  // set when nothing may be written
  std::string colours;  // fields 9 and 10
  std::string sizes;
  std::string sku_map;      // field 11, the new EditorSkuMap
  std::string group_price;  // fields 7 and 8, also back into their boxes
  std::string single_price;
  std::string range_flag;    // field 51
  std::string total_stock;   // field 53, also into 编辑框_商品库存
  std::string market_price;  // field 24
  // Set when the save may go on only with the seller's 是: why.
  std::string question;
};

// Brings the grid in line with the colour and size boxes (rows of vanished
// combinations dropped, new combinations appended with the box prices and the
// default stock), rebuilds the SKU map and reconciles prices and stock. A map
// that is blank (a new product) matches the grid's own rows instead. A typed
// price box prices the rows this save adds, or sets its column when none is
// added; a typed stock is the stock of a product of one SKU or none yet, and
// spread over several SKUs `question` asks first. With no colour, or a box or
// cell that is empty, 0 for a price or cannot be read, `failure` says why and
// nothing may be written (the grid may hold half the work).
EditorSaveResult reconcile_editor_save(SkuGrid& grid, const EditorSaveInput& input);

// ---- Loading

// A record as the editor shows it.
struct ProductView {
  std::string title, description, group_price, single_price, market_price, stock, group_size, colours, sizes,
      item_code;
  bool imported = false;
  int country_index = 0;
  bool presale = false;
  bool shipping_48_hours = false;
  bool seven_day_return = false;
  bool fake_compensation = false;
  int range_price_flag = 0;
  std::string category_line;  // field 25, for select_combo_item_by_value
  std::string freight_line;   // field 29
  SkuGrid grid;
  bool sku_map_malformed = false;
  std::vector<std::pair<std::string, std::string>> image_rows;  // group, location
  std::string first_main_image;                                 // "" when none
};

// The goods type text read back: imported goods (five "|"-parts, the first
// not "1") and their country index; anything else is ordinary goods.
bool parse_goods_type(std::string_view goods_type, int& country_index);

// `fields` holds a record's field values in order (element 0 is field 1).
ProductView make_product_view(const TextArray& fields);

// "当前SKU数量：<n>".
std::string sku_count_text(std::size_t count);

// The image list's group texts.
inline constexpr std::array<std::string_view, 4> kImageGroupNames = {"主图", "SKU图", "轮播图", "详情图"};

}  // namespace lark
