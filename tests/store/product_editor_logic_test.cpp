#include "store/product_editor_logic.h"

#include <gtest/gtest.h>

#include <tuple>

#include "store/amounts.h"
#include "tests/support/property.h"

namespace lark {
namespace {

// A save's input for a product whose record holds a market price: 保存
// refuses one without.
EditorSaveInput with_market_price() {
  EditorSaveInput input;
  input.market_price_box = "100.00";
  return input;
}

const std::string P(kSkuPartSeparator);
const std::string E(kSkuEntrySeparator);

// "0*颜色*尺码*图*团*单*库存*编码" as the editor writes it.
std::string entry(const std::string& colour, const std::string& size, const std::string& group = "10",
                  const std::string& single = "12", const std::string& stock = "5",
                  const std::string& image = "0") {
  return "0" + P + colour + P + size + P + image + P + group + P + single + P + stock + P + "0";
}

TextArray record_fields() { return TextArray(59, ""); }

TEST(ProductView, GoodsTypeReadsImportedGoodsOnlyFromFiveParts) {
  struct Case {
    const char* text;
    bool imported;
    int index;
  } cases[] = {
      {"2|日本|11|国内仓|3", true, 3}, {"1|0|0|0|0", false, 0}, {"1", false, 0},
      {"2|日本|11|国内仓", false, 0},  {"", false, 0},
  };
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(parse_goods_type(c.text, index), c.imported) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
}

TEST(ProductView, GridAndImagesFollowTheRecord) {
  TextArray fields = record_fields();
  fields[8] = "红" + E + "蓝";
  fields[10] = entry("红", "S", "10", "12", "5", "/p/red.jpg") + E + "0" + P + "蓝";  // second entry broken
  fields[12] = " ";                                                                   // no main image
  fields[13] = "/p/red.jpg" + E + "0";
  fields[16] = "/p/c1.jpg";
  const ProductView view = make_product_view(fields);
  EXPECT_EQ(view.colours, "红,蓝");
  ASSERT_EQ(view.grid.rows.size(), 2u);
  EXPECT_EQ(view.grid.rows[0], (SkuGridRow{"有", "红", "S", "10", "12", "5", "0"}));
  EXPECT_EQ(view.grid.rows[1], SkuGridRow{});
  EXPECT_TRUE(view.sku_map_malformed);
  EXPECT_EQ(view.first_main_image, "");
  using Row = std::pair<std::string, std::string>;
  EXPECT_EQ(view.image_rows, (std::vector<Row>{{"SKU图", "/p/red.jpg"}, {"轮播图", "/p/c1.jpg"}}));

  EXPECT_TRUE(sku_grid_from_map("").rows.empty());
  EXPECT_FALSE(sku_map_malformed(""));
  EXPECT_EQ(sku_count_text(0), "当前SKU数量：0");
}

TEST(ListSeparators, ConvertBothWaysAndLeaveTheFullWidthComma) {
  struct Case {
    const char* in;
    int direction;
    std::string out;
  } cases[] = {
      {"红*M*-*FG2*蓝", 0, "红,蓝"},
      {"红,蓝", 1, "红" + E + "蓝"},
      {"红，蓝", 1, "红，蓝"},
      {"红*m*-*fg2*蓝", 0, "红*m*-*fg2*蓝"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(convert_list_separators(text, c.direction), c.out) << c.in;
    EXPECT_EQ(text, c.out);
  }
  bool marker = true;
  EXPECT_EQ(strip_cell_marker("10-20", 1, marker), "10-20");
  EXPECT_FALSE(marker);
}

TEST(PriceHelpers, SplitRangeAndFindItems) {
  std::string flag;
  EXPECT_EQ(split_price_range("10-20", 1, flag), "10");
  EXPECT_EQ(flag, "1");
  EXPECT_EQ(split_price_range("10-20", 2, flag), "20");
  EXPECT_EQ(split_price_range("15", 2, flag), "15");
  EXPECT_EQ(flag, "0");
  int index = -1;
  EXPECT_EQ(find_item_containing({"a", "深红|x"}, "红", index), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(find_item_containing({"a"}, "红", index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(find_colour_image("红", {"深红|/d.jpg", "红|/r.jpg"}), "/r.jpg");
  EXPECT_EQ(find_colour_image("红", {"红|a|b"}), "0");
  EXPECT_EQ(find_colour_image("绿", {"红|/r.jpg"}), "0");
  EXPECT_EQ(find_colour_image("绿", {}), "");
}

SkuGrid grid_of(const std::string& map) { return sku_grid_from_map(map); }

TEST(EditorSave, NoColourWritesNothing) {
  SkuGrid grid = grid_of(entry("红", "S"));
  EditorSaveInput input = with_market_price();
  input.colours_box = "  ";
  input.spec1_name = "口味";
  input.sku_map = entry("红", "S");
  EXPECT_EQ(reconcile_editor_save(grid, input).failure, "口味不能为空，请填写");
  EXPECT_EQ(grid.rows.size(), 1u);
}

TEST(EditorSave, GridFollowsTheSpecBoxes) {
  struct Case {
    const char* name;
    std::string map;
    std::string colours, sizes, group_box;
    std::vector<std::pair<std::string, std::string>> pairs;  // the rows after the save
    std::string new_group_price;                             // of the last row, as stored
  } cases[] = {
      {"two colours, no size", entry("红", "0"), "红,蓝", "", "10", {{"红", "0"}, {"蓝", "0"}}, "10.00"},
      {"full-width comma", entry("红", "S"), "红，蓝", "S", "10", {{"红", "S"}, {"蓝", "S"}}, "10.00"},
      {"colour removed", entry("红", "S") + E + entry("蓝", "S"), "蓝", "S", "10", {{"蓝", "S"}}, "10"},
      {"range box gives its top",
       entry("红", "S"),
       "红,蓝",
       "S",
       "10-20",
       {{"红", "S"}, {"蓝", "S"}},
       "20.00"},
      {"深红 before 红",
       entry("深红", "S") + E + entry("红", "S"),
       "红,深红",
       "S",
       "10",
       {{"深红", "S"}, {"红", "S"}},
       "10"},
      {"红 before 深红",
       entry("红", "S") + E + entry("深红", "S"),
       "深红,红",
       "S",
       "10",
       {{"红", "S"}, {"深红", "S"}},
       "10"},
      {"empty map removes nothing", "", "红", "S", "10", {{"红", "S"}}, "10.00"},
      // A product made blank stores its map as one blank, shown as one empty row.
      {"blank map: the empty row goes", " ", "红,蓝", "S", "10", {{"红", "S"}, {"蓝", "S"}}, "10.00"},
  };
  for (const Case& c : cases) {
    SkuGrid grid = grid_of(c.map);
    EditorSaveInput input = with_market_price();
    input.colours_box = c.colours;
    input.sizes_box = c.sizes;
    input.group_price_box = c.group_box;
    input.single_price_box = "12";
    input.loaded_group_price = c.group_box;
    input.loaded_single_price = "12";
    input.sku_map = c.map;
    input.default_stock = 7;
    const EditorSaveResult result = reconcile_editor_save(grid, input);
    ASSERT_EQ(result.failure, "") << c.name;
    ASSERT_EQ(grid.rows.size(), c.pairs.size()) << c.name;
    for (std::size_t i = 0; i < grid.rows.size(); ++i) {
      EXPECT_EQ(grid.rows[i][kGridSpec1], c.pairs[i].first) << c.name;
      EXPECT_EQ(grid.rows[i][kGridSpec2], c.pairs[i].second) << c.name;
    }
    EXPECT_EQ(grid.rows.back()[kGridGroupPrice], c.new_group_price) << c.name;
    // Every row keeps its own stock: old rows 5, new rows the default.
    const bool last_is_new =
        c.map.find(c.pairs.back().first + P + c.pairs.back().second) == std::string::npos;
    EXPECT_EQ(grid.rows.back()[kGridStock], last_is_new ? "7" : "5") << c.name;
  }
}

TEST(EditorSave, PricesAreReconciledWithTheBoxes) {
  const std::string map = entry("红", "S", "9.9", "11") + E + entry("蓝", "S", "9.9", "11", "3");
  struct Case {
    const char* name;
    std::string group_box, single_box;
    std::string group, single, sku_group_part;
  } cases[] = {
      {"unchanged boxes take the uniform SKU prices", "10", "12", "9.90", "11.00", "9.9"},
      // The unchanged box sets nothing: it shows what the SKUs hold.
      {"a changed box goes into every row in the record's form", "15", "12", "15.00", "11.00", "15.00"},
  };
  for (const Case& c : cases) {
    SkuGrid grid = grid_of(map);
    EditorSaveInput input = with_market_price();
    input.colours_box = "红,蓝";
    input.sizes_box = "S";
    input.group_price_box = c.group_box;
    input.single_price_box = c.single_box;
    input.loaded_group_price = "10";
    input.loaded_single_price = "12";
    input.sku_map = map;
    const EditorSaveResult result = reconcile_editor_save(grid, input);
    EXPECT_EQ(result.group_price, c.group) << c.name;
    EXPECT_EQ(result.single_price, c.single) << c.name;
    EXPECT_EQ(result.range_flag, "0") << c.name;
    EXPECT_EQ(result.total_stock, "8") << c.name;
    for (const std::string& e : split_text(result.sku_map, E))
      EXPECT_EQ(split_text(e, P)[kSkuPartGroupPrice - 1], c.sku_group_part) << c.name;
  }
}

TEST(EditorSave, ABlankMapIsOneEmptyRowAndNoFault) {
  EXPECT_FALSE(sku_map_malformed(" "));
  EXPECT_TRUE(sku_map_malformed(" 0" + P + "红"));
  const SkuGrid grid = sku_grid_from_map(" ");
  ASSERT_EQ(grid.rows.size(), 1u);
  EXPECT_EQ(grid.rows[0], SkuGridRow{});
  EXPECT_TRUE(sku_grid_from_map("").rows.empty());
}

// A price box is read as every amount a seller types: what it cannot read
// stops the save, naming the box and the value, and writes nothing; what it
// reads is stored in the record's form.
TEST(EditorSave, PriceBoxesReadAsTypedAmounts) {
  const struct {
    const char* group_box;
    const char* single_box;
    const char* failure;
    const char* group_price;  // stored when the save goes on
  } cases[] = {
      {"-5", "12", "团购价“-5”无法识别为价格，请填写大于0、最多两位小数的数字", ""},
      {"10", "-1", "单买价“-1”无法识别为价格，请填写大于0、最多两位小数的数字", ""},
      {"1,2x", "12", "团购价“1,2x”无法识别为价格，请填写大于0、最多两位小数的数字", ""},
      {"0.004", "12", "团购价“0.004”无法识别为价格，请填写大于0、最多两位小数的数字", ""},
      {"1e2", "12", "团购价“1e2”无法识别为价格，请填写大于0、最多两位小数的数字", ""},
      {"1,200", "11", "", "1200.00"},
      {"￥12", "11", "", "12.00"},
      {"１２", "11", "", "12.00"},
      {"12元", "11", "", "12.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group_box);
    SkuGrid grid = grid_of(entry("红", "S"));
    EditorSaveInput input = with_market_price();
    input.colours_box = "红,蓝";  // a new colour gets the box prices, 红 keeps its own
    input.sizes_box = "S";
    input.group_price_box = c.group_box;
    input.single_price_box = c.single_box;
    input.loaded_group_price = "9";
    input.loaded_single_price = "11";
    input.sku_map = entry("红", "S");
    const EditorSaveResult result = reconcile_editor_save(grid, input);
    EXPECT_EQ(result.failure, c.failure);
    if (!*c.failure) {
      TextArray prices;
      get_sku_column(result.sku_map, 0, kSkuPartGroupPrice, prices);
      EXPECT_EQ(prices, (TextArray{"10", c.group_price}));
    } else {
      EXPECT_EQ(result.sku_map, "");
    }
  }
}

// After a save made the SKU prices a range, a price typed into the box still
// sets every SKU: a typed value is never passed over in silence.
TEST(EditorSave, ATypedBoxSetsARangeProduct) {
  const std::string map = entry("红", "S", "5", "6") + E + entry("蓝", "S", "50", "60");
  SkuGrid grid = grid_of(map);
  EditorSaveInput input = with_market_price();
  input.colours_box = "红,蓝";
  input.sizes_box = "S";
  input.group_price_box = "55";
  input.single_price_box = "6.00-60.00";
  input.loaded_group_price = "5.00-50.00";
  input.loaded_single_price = "6.00-60.00";
  input.sku_map = map;
  const EditorSaveResult result = reconcile_editor_save(grid, input);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.group_price, "55.00");
  EXPECT_EQ(result.single_price, "6.00-60.00");
  EXPECT_EQ(result.range_flag, "0");
}

// Cells the seller typed into are read as the boxes are.
TEST(EditorSave, GridCellsReadAsTypedAmounts) {
  for (const auto& [cell, stored, failure] : {
           std::tuple{"1,200", "1200.00", ""},
           {"１２", "12.00", ""},
           {"12.5", "12.50", ""},  // stored as the boxes store it
           // ...but a typed cell is held to two decimals even when it looks
           // like a record's number: "0.004" would reach the platform as 0.00.
           {"0.004", "", "SKU“红 S”团购价“0.004”无法识别为价格，请填写大于0、最多两位小数的数字"},
           {"12.345", "", "SKU“红 S”团购价“12.345”无法识别为价格，请填写大于0、最多两位小数的数字"},
           {"1,2x", "", "SKU“红 S”团购价“1,2x”无法识别为价格，请填写大于0、最多两位小数的数字"},
       }) {
    SCOPED_TRACE(cell);
    SkuGrid grid = grid_of(entry("红", "S"));
    grid.rows[0][kGridGroupPrice] = cell;
    EditorSaveInput input = with_market_price();
    input.colours_box = "红";
    input.sizes_box = "S";
    input.group_price_box = input.loaded_group_price = "9";
    input.single_price_box = input.loaded_single_price = "11";
    input.sku_map = entry("红", "S");
    const EditorSaveResult result = reconcile_editor_save(grid, input);
    EXPECT_EQ(result.failure, failure);
    if (!*failure) {
      EXPECT_EQ(split_text(result.sku_map, P)[kSkuPartGroupPrice - 1], stored);
    }
  }
}

TEST(EditorSave, RangePricesAndColourImages) {
  const std::string map = entry("红", "S", "10", "12") + E + entry("深红", "S", "20", "22");
  SkuGrid grid = grid_of(map);
  EditorSaveInput input = with_market_price();
  input.colours_box = "深红,红";
  input.sizes_box = "S";
  input.group_price_box = "10";  // unchanged, but the SKUs differ: the range wins
  input.single_price_box = "12";
  input.loaded_group_price = "10";
  input.loaded_single_price = "12";
  input.sku_map = map;
  input.sku_images = {"/p/dark.jpg", "/p/red.jpg"};
  const EditorSaveResult result = reconcile_editor_save(grid, input);
  EXPECT_EQ(result.group_price, "10.00-20.00");
  EXPECT_EQ(result.single_price, "12.00-22.00");
  EXPECT_EQ(result.range_flag, "1");
  const TextArray entries = split_text(result.sku_map, E);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            "0" + P + "红" + P + "S" + P + "/p/red.jpg" + P + "10" + P + "12" + P + "5" + P + "0");
  EXPECT_EQ(split_text(entries[1], P)[kSkuPartImage - 1], "/p/dark.jpg");
  EXPECT_EQ(result.colours, "深红,红");
}

TEST(SkuColumn, OperationsOnOneColumn) {
  using R = PriceRule;
  struct Case {
    const char* name;
    int column;
    PriceRule rule;
    const char* value;
    PriceRounding rounding;
    bool skip_zero;
    std::vector<std::string> before, after;
    std::string failure;
  } cases[] = {
      {"set 15",
       kGridGroupPrice,
       R::kSet,
       "15",
       PriceRounding::kNone,
       false,
       {"10", "0"},
       {"15.00", "15.00"},
       ""},
      {"x1.26 to yuan",
       kGridGroupPrice,
       R::kMultiply,
       "1.26",
       PriceRounding::kWholeYuan,
       false,
       {"10"},
       {"13.00"},
       ""},
      {"x1.26 to tenths",
       kGridSinglePrice,
       R::kMultiply,
       "1.26",
       PriceRounding::kTenths,
       false,
       {"10"},
       {"12.60"},
       ""},
      {"stock 7/2", kGridStock, R::kDivide, "2", PriceRounding::kNone, false, {"7"}, {"3"}, ""},
      // Dividing by nothing has no result: said, never done as dividing by 1.
      {"divide by 0",
       kGridStock,
       R::kDivide,
       "0",
       PriceRounding::kNone,
       false,
       {"7"},
       {"7"},
       "设置数值“0”不能作为除数，请填写大于0的数字"},
      {"divide by next to 0",
       kGridGroupPrice,
       R::kDivide,
       "0.00000001",
       PriceRounding::kNone,
       false,
       {"10"},
       {"10"},
       "设置数值“0.00000001”不能作为除数，请填写大于0的数字"},
      {"subtract too much",
       kGridGroupPrice,
       R::kSubtract,
       "20",
       PriceRounding::kNone,
       false,
       {"10", "30"},
       {"10.00", "10.00"},
       ""},
      {"zeros skipped",
       kGridGroupPrice,
       R::kAdd,
       "5",
       PriceRounding::kNone,
       true,
       {"0", "1"},
       {"0", "6.00"},
       ""},
      {"negative",
       kGridGroupPrice,
       R::kSet,
       "-1",
       PriceRounding::kNone,
       false,
       {"10"},
       {"10"},
       "设置数值“-1”无法识别为价格，请填写大于0、最多两位小数的数字"},
      {"below a cent",
       kGridGroupPrice,
       R::kSet,
       "0.004",
       PriceRounding::kNone,
       false,
       {"10"},
       {"10"},
       "设置数值“0.004”无法识别为价格，请填写大于0、最多两位小数的数字"},
      {"a factor below a cent",
       kGridGroupPrice,
       R::kMultiply,
       "0.5",
       PriceRounding::kNone,
       false,
       {"10"},
       {"5.00"},
       ""},
      {"typed cell", kGridGroupPrice, R::kAdd, "5", PriceRounding::kNone, false, {"1,200"}, {"1205.00"}, ""},
      {"unreadable cell",
       kGridGroupPrice,
       R::kAdd,
       "5",
       PriceRounding::kNone,
       false,
       {"10", "1,2x"},
       {"10", "1,2x"},
       "SKU“蓝”团购价“1,2x”无法识别为价格，请填写大于0、最多两位小数的数字"},
      {"stock past the bound",
       kGridStock,
       R::kMultiply,
       "7",
       PriceRounding::kNone,
       false,
       {"1", "999999999"},
       {"1", "999999999"},
       "设置后的库存超过999999999，未修改"},
      {"price past the bound",
       kGridGroupPrice,
       R::kAdd,
       "1",
       PriceRounding::kNone,
       false,
       {"999999999"},
       {"999999999"},
       "设置后的价格超过999999999，未修改"},
      // A value that reads as nothing would zero the column without a word.
      {"empty price",
       kGridGroupPrice,
       R::kSet,
       "",
       PriceRounding::kNone,
       false,
       {"10"},
       {"10"},
       "设置数值请填写大于0、最多两位小数的数字"},
      {"blank stock",
       kGridStock,
       R::kSet,
       "  ",
       PriceRounding::kNone,
       false,
       {"7"},
       {"7"},
       "设置数值请填写大于等于0的整数"},
      {"no digit",
       kGridSinglePrice,
       R::kMultiply,
       "abc",
       PriceRounding::kNone,
       false,
       {"10"},
       {"10"},
       "设置数值“abc”无法识别为数值，请填写大于等于0的数字"},
  };
  for (const Case& c : cases) {
    SkuGrid grid;
    for (const std::string& v : c.before) {
      SkuGridRow row;
      row[kGridSpec1] = grid.rows.empty() ? "红" : "蓝";
      row[static_cast<std::size_t>(c.column)] = v;
      grid.rows.push_back(row);
    }
    EXPECT_EQ(apply_to_sku_column(grid, c.column, c.rule, c.value, c.rounding, c.skip_zero), c.failure)
        << c.name;
    for (std::size_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(grid.rows[i][static_cast<std::size_t>(c.column)], c.after[i]) << c.name;
  }
}

// What sellers type for an amount reads as that amount, in the record's
// form; anything else reads as nothing, so that no price or stock is ever set
// from a number the text does not say.
TEST(TypedAmount, AmountsAsSellersTypeThemAndNothingElse) {
  const struct {
    const char* typed;
    const char* price;  // "" when refused
    const char* stock;
    const char* factor;
  } cases[] = {
      {"12", "12.00", "12", "12"},
      {" 12.50 ", "12.50", "", "12.5"},
      {"12.0", "12.00", "12", "12"},
      {".5", "0.50", "", "0.5"},
      {"￥12", "12.00", "", ""},
      {"¥ 12.5", "12.50", "", ""},
      {"12元", "12.00", "", ""},
      {"100件", "", "100", ""},
      {"100个", "", "100", ""},
      {"1,200", "1200.00", "1200", "1200"},
      {"1,234.5", "1234.50", "", "1234.5"},
      {"1,234,567.8", "1234567.80", "", "1234567.8"},
      {"１２.5", "12.50", "", "12.5"},
      {"１２", "12.00", "12", "12"},
      {"１，２００", "1200.00", "1200", "1200"},
      {"　１２　", "12.00", "12", "12"},
      {"12.500", "12.50", "", "12.5"},
      {"0.004", "", "", "0.004"},
      {"0001234", "1234.00", "1234", "1234"},
      {"999999999", "999999999.00", "999999999", "999999999"},
      {"1234567890", "", "", ""},
      {"20000000000", "", "", ""},
      {"", "", "", ""},
      {"-5", "", "", ""},
      {"RMB12", "", "", ""},
      {"abc5", "", "", ""},
      {"x-5", "", "", ""},
      {"--5", "", "", ""},
      {"1e2", "", "", ""},
      {"1,20", "", "", ""},
      {"1200,000", "", "", ""},
      {",200", "", "", ""},
      {"12.", "", "", ""},
      {"1.2.3", "", "", ""},
      {"12￥", "", "", ""},
      {"$12", "", "", ""},
      {"12 5", "", "", ""},
      {"12元元", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_typed_amount(c.typed, AmountKind::kPrice), c.price) << c.typed;
    EXPECT_EQ(read_typed_amount(c.typed, AmountKind::kStock), c.stock) << c.typed;
    EXPECT_EQ(read_typed_amount(c.typed, AmountKind::kFactor), c.factor) << c.typed;
  }
  EXPECT_EQ(typed_amount_refusal("团购价", " x-5 ", AmountKind::kPrice),
            "团购价“x-5”无法识别为价格，请填写大于0、最多两位小数的数字");
  EXPECT_EQ(typed_amount_refusal("库存", "1.5", AmountKind::kStock),
            "库存“1.5”无法识别为库存，请填写大于等于0的整数");
}

// What publishing sends must be what the record says: an older record's
// "1,200" is not read as 1.
TEST(TypedAmount, RecordAmountsArePlainDecimals) {
  for (const auto& [text, kind, value] : {
           std::tuple{"12.5", AmountKind::kPrice, std::optional<Amount>(12'500'000'000)},
           {" 12 ", AmountKind::kPrice, 12 * kAmountScale},
           {"", AmountKind::kPrice, Amount{0}},
           {"12.345", AmountKind::kPrice, 12'345'000'000},
           {"200", AmountKind::kStock, 200 * kAmountScale},
           {"1,200", AmountKind::kPrice, std::nullopt},
           {"￥12", AmountKind::kPrice, std::nullopt},
           {"-5", AmountKind::kPrice, std::nullopt},
           {"1.5", AmountKind::kStock, std::nullopt},
           {"1,000", AmountKind::kStock, std::nullopt},
           {"1e2", AmountKind::kPrice, std::nullopt},
       })
    EXPECT_EQ(read_record_amount(text, kind), value) << text;
  EXPECT_TRUE(is_stored_price_or_range("10.00-20.00"));
  EXPECT_FALSE(is_stored_price_or_range("-5"));
  EXPECT_FALSE(is_stored_price_or_range("1,299"));
}

// A 团购价 typed into one SKU's cell is the seller's too: typing the 单买价
// box must not set the 团购价 column back to what its box shows, dropping the
// cell under 已保存.
TEST(EditorSave, TypingOnePriceBoxKeepsTheOtherColumnsTypedCells) {
  const std::string map = entry("红", "S", "10", "12") + E + entry("蓝", "S", "10", "12");
  SkuGrid grid = grid_of(map);
  grid.rows[1][kGridGroupPrice] = "15";
  EditorSaveInput input = with_market_price();
  input.colours_box = "红,蓝";
  input.sizes_box = "S";
  input.group_price_box = input.loaded_group_price = "10.00";
  input.single_price_box = "13";
  input.loaded_single_price = "12.00";
  input.sku_map = map;
  const EditorSaveResult result = reconcile_editor_save(grid, input);
  EXPECT_EQ(result.failure, "");
  TextArray group, single;
  get_sku_column(result.sku_map, 0, kSkuPartGroupPrice, group);
  get_sku_column(result.sku_map, 0, kSkuPartSinglePrice, single);
  EXPECT_EQ(single, (TextArray{"13.00", "13.00"}));
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(parse_amount(group[1]), parse_amount("15"));
  EXPECT_EQ(result.group_price, "10.00-15.00");
}

TEST(SkuMapFromGrid, PerSpecImagesFallBackToTheSamePair) {
  SkuGrid grid;
  grid.rows.push_back({"有", "红", "S", "1", "2", "3", "c1"});
  grid.rows.push_back({"有", "红", "M", "1", "2", "3", "c2"});
  const TextArray old = {entry("深红", "M", "1", "2", "3", "/p/dark.jpg"),
                         entry("红", "M", "1", "2", "3", "/p/m.jpg")};
  const std::string map = build_sku_map_from_grid(grid, {"/p/s.jpg"}, false, "8", "9", true, old);
  const TextArray entries = split_text(map, E);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "0" + P + "红" + P + "S" + P + "/p/s.jpg" + P + "8" + P + "9" + P + "3" + P + "c1");
  EXPECT_EQ(split_text(entries[1], P)[kSkuPartImage - 1], "/p/m.jpg");
  EXPECT_EQ(build_sku_map_from_grid({}, {}, true, "", "", false, {}), "");
}

// The on-sale flag of each entry of a map, as publishing reads it: an entry
// of fewer than nine parts is on sale.
TextArray on_sale_flags(const std::string& map) {
  TextArray flags;
  for (const std::string& e : split_text(map, E)) {
    const TextArray parts = split_text(e, P);
    flags.push_back(parts.size() >= static_cast<std::size_t>(kSkuPartOnSale) ? parts[kSkuPartOnSale - 1]
                                                                             : "1");
  }
  return flags;
}

// A save of the editor as it loaded a product, whatever colours, sizes and
// SKUs the record holds, writes the on-sale flags publishing would send for
// it: the SKUs shown only to complete the map stay off sale, a collected
// SKU taken off sale stays off and one on sale stays on.
LARKSPAN_PROPERTY(EditorSave, KeepsEveryOnSaleFlagPublishingWouldSend, 300, ()) {
  const auto some_of = [](const TextArray& pool) {
    TextArray chosen;
    for (const std::string& item : pool)
      if (*rc::gen::arbitrary<bool>()) chosen.push_back(item);
    return chosen;
  };
  const TextArray colours = *rc::gen::suchThat(rc::gen::exec([&] {
                                                 return some_of({"红", "蓝", "黑色"});
                                               }),
                                               [](const TextArray& c) { return !c.empty(); });
  const TextArray sizes = some_of({"S", "M", "L"});
  std::string map;
  for (const std::string& colour : colours)
    for (const std::string& size : sizes.empty() ? TextArray{"0"} : sizes) {
      // 0: lacking; 1: eight parts; 2, 3: flag "1", "0". The first is held:
      // a map of none is no map to complete.
      const int held = *rc::gen::inRange(map.empty() ? 1 : 0, 4);
      if (held == 0) continue;
      std::string e = entry(colour, size);
      if (held > 1) e += P + (held == 2 ? "1" : "0");
      map += (map.empty() ? "" : E) + e;
    }
  std::string colour_field, size_field;
  for (const std::string& c : colours) colour_field += (colour_field.empty() ? "" : E) + c;
  for (const std::string& z : sizes) size_field += (size_field.empty() ? "" : E) + z;
  const std::string shown = completed_sku_map(map, colour_field, size_field, "10", "12");

  EditorSaveInput input = with_market_price();
  input.colours_box = replace_all(colour_field, E, ",");
  input.sizes_box = replace_all(size_field, E, ",");
  input.group_price_box = input.loaded_group_price = "10.00";
  input.single_price_box = input.loaded_single_price = "12.00";
  input.sku_map = shown;
  SkuGrid grid = sku_grid_from_map(shown);
  const EditorSaveResult result = reconcile_editor_save(grid, input);
  RC_ASSERT(result.failure == "");
  RC_ASSERT(on_sale_flags(result.sku_map) == on_sale_flags(shown));
}

// Every box and cell of the editor that takes an amount, over what sellers
// type: what the record gets, or what the seller is told with nothing
// written. An empty price or stock is nothing typed, never 0, the 市场价's
// too: the goods request has no "none" to send for it.
TEST(EditorSave, EveryAmountBoxAndCellStoresOneFormOrTellsWhy) {
  enum Where { kBox, kCell };
  const struct {
    const char* name;
    Where where;
    int column;  // the grid column; kGridImage for the 市场价, which has none
    AmountKind kind;
  } callers[] = {
      {"团购价", kBox, kGridGroupPrice, AmountKind::kPrice},
      {"单买价", kBox, kGridSinglePrice, AmountKind::kPrice},
      {"市场价", kBox, kGridImage, AmountKind::kPrice},
      {"库存", kBox, kGridStock, AmountKind::kStock},
      {"SKU“红 S”团购价", kCell, kGridGroupPrice, AmountKind::kPrice},
      {"SKU“红 S”单买价", kCell, kGridSinglePrice, AmountKind::kPrice},
      {"SKU“红 S”库存", kCell, kGridStock, AmountKind::kStock},
  };
  const struct {
    const char* typed;
    const char* price;  // stored; "" when refused
    const char* stock;
  } values[] = {
      {"", "", ""},          {"139", "139.00", "139"}, {"1,200", "1200.00", "1200"},
      {"￥12", "12.00", ""}, {"１２", "12.00", "12"},  {"12元", "12.00", ""},
      {"abc5", "", ""},      {"1e2", "", ""},          {"-5", "", ""},
      {"0.004", "", ""},     {"12345678901", "", ""},
  };
  const std::string map = entry("红", "S", "10.00", "12.00", "5");
  for (const auto& caller : callers) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(caller.name) + " / " + v.typed);
      SkuGrid grid = grid_of(map);
      EditorSaveInput input = with_market_price();
      input.colours_box = "红";
      input.sizes_box = "S";
      input.group_price_box = input.loaded_group_price = "10.00";
      input.single_price_box = input.loaded_single_price = "12.00";
      input.market_price_box = "30.00";
      input.stock_box = "5";
      input.sku_map = map;
      const bool market = caller.column == kGridImage;
      if (caller.where == kCell) {
        grid.rows[0][static_cast<std::size_t>(caller.column)] = v.typed;
      } else if (market) {
        input.market_price_box = v.typed;
        input.market_price_typed = true;
      } else if (caller.column == kGridStock) {
        input.stock_box = v.typed;
        input.stock_typed = true;
      } else {
        (caller.column == kGridGroupPrice ? input.group_price_box : input.single_price_box) = v.typed;
      }
      const std::string stored = caller.kind == AmountKind::kPrice ? v.price : v.stock;
      std::string told;
      if (!*v.typed) {
        told = std::string(caller.name) + "不能为空，请填写";
      } else if (stored.empty()) {
        told = std::string(caller.name) + "“" + v.typed + "”无法识别为" +
               (caller.kind == AmountKind::kPrice ? "价格，请填写大于0、最多两位小数的数字"
                                                  : "库存，请填写大于等于0的整数");
      }
      const EditorSaveResult result = reconcile_editor_save(grid, input);
      EXPECT_EQ(result.failure, told);
      if (!told.empty()) continue;
      if (market) {
        EXPECT_EQ(result.market_price, stored);
        continue;
      }
      const int part = caller.column == kGridGroupPrice    ? kSkuPartGroupPrice
                       : caller.column == kGridSinglePrice ? kSkuPartSinglePrice
                                                           : kSkuPartStock;
      EXPECT_EQ(split_text(result.sku_map, P)[static_cast<std::size_t>(part - 1)], stored);
      if (caller.column == kGridStock) {
        EXPECT_EQ(result.total_stock, stored);
      }
      if (caller.column == kGridGroupPrice) {
        EXPECT_EQ(result.group_price, stored);
      }
    }
  }
}

// A stock typed into the box is the stock while the product has no SKU yet
// (新建商品 shows none until a save makes them) or one; with several it is
// their sum and is typed in the grid.
TEST(EditorSave, ATypedStockIsTheStockUntilThereAreSeveralSkus) {
  const struct {
    const char* name;
    std::string map;
    std::string colours;
    std::string stock_box;
    std::string failure;
    TextArray stocks;  // of the rows after the save
    std::string total;
    std::string asks = "";  // what the question says, "" when none is asked
  } cases[] = {
      {"new product, one colour", "", "红", "100", "", {"100"}, "100"},
      // Each SKU gets the typed stock: the seller is asked with the total.
      {"new product, two colours", "", "红,蓝", "100", "", {"100", "100"}, "200", "2个SKU共200件"},
      {"one SKU", entry("红", "S"), "红", "1,000", "", {"1000"}, "1000"},
      {"one SKU and a new colour", entry("红", "S"), "红,蓝", "7", "", {"7", "7"}, "14", "2个SKU共14件"},
      {"one SKU sold out", entry("红", "S"), "红", "0", "", {"0"}, "0"},
      {"two SKUs, their sum", entry("红", "S") + E + entry("蓝", "S"), "红,蓝", "10", "", {"5", "5"}, "10"},
      {"two SKUs, another total",
       entry("红", "S") + E + entry("蓝", "S"),
       "红,蓝",
       "100",
       "库存是各SKU库存之和，请在SKU表格中修改库存（可用批量设置）",
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkuGrid grid = grid_of(c.map);
    EditorSaveInput input = with_market_price();
    input.colours_box = c.colours;
    input.sizes_box = "S";
    input.group_price_box = input.loaded_group_price = "10";
    input.single_price_box = input.loaded_single_price = "12";
    input.stock_box = c.stock_box;
    input.stock_typed = true;
    input.sku_map = c.map;
    const EditorSaveResult result = reconcile_editor_save(grid, input);
    EXPECT_EQ(result.failure, c.failure);
    if (!c.failure.empty()) continue;
    EXPECT_EQ(result.question.empty(), c.asks.empty());
    EXPECT_NE(result.question.find(c.asks), std::string::npos) << result.question;
    TextArray stocks;
    get_sku_column(result.sku_map, 0, kSkuPartStock, stocks);
    EXPECT_EQ(stocks, c.stocks);
    EXPECT_EQ(result.total_stock, c.total);
  }
  // The box and the one SKU's cell typed apart: neither is passed over.
  SkuGrid grid = grid_of(entry("红", "S"));
  grid.rows[0][kGridStock] = "8";
  EditorSaveInput input = with_market_price();
  input.colours_box = "红";
  input.sizes_box = "S";
  input.stock_box = "9";
  input.stock_typed = true;
  input.sku_map = entry("红", "S");
  input.group_price_box = input.loaded_group_price = "10";
  input.single_price_box = input.loaded_single_price = "12";
  EXPECT_EQ(reconcile_editor_save(grid, input).failure, "库存“9”与SKU“红 S”库存“8”不同，请只在一处填写");
}

// Typing the 团购价 box is how rows added in the same save get their price:
// it prices them and leaves the SKUs the seller priced before, and a cell
// typed in that save, as they are. With no row added it sets the column.
TEST(EditorSave, ATypedPriceBoxPricesOnlyTheRowsItsSaveAdds) {
  const std::string map = entry("红", "S", "50.00", "60.00") + E + entry("蓝", "S", "50.00", "60.00");
  const struct {
    const char* colours;
    TextArray group_prices;
  } cases[] = {
      {"红,蓝,绿", {"50.00", "45.00", "5.00"}},
      {"红,蓝", {"5.00", "5.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    SkuGrid grid = grid_of(map);
    grid.rows[1][kGridGroupPrice] = "45";
    EditorSaveInput input = with_market_price();
    input.colours_box = c.colours;
    input.sizes_box = "S";
    input.group_price_box = "5";
    input.loaded_group_price = "50.00";
    input.single_price_box = input.loaded_single_price = "60.00";
    input.sku_map = map;
    const EditorSaveResult result = reconcile_editor_save(grid, input);
    EXPECT_EQ(result.failure, "");
    TextArray group;
    get_sku_column(result.sku_map, 0, kSkuPartGroupPrice, group);
    EXPECT_EQ(group, c.group_prices);
  }
}

}  // namespace
}  // namespace lark
