// Every road a price takes to the platform, over generated products: a new
// product, a listed one, an imported copy, one emptied and typed again; each
// price and stock box and SKU cell left as shown, emptied, set to 0 or typed
// as sellers type; the editor's 批量设置 and the 批量编辑 formula on the way.
// Whatever the seller does, the goods request sends no price at or below 0
// and no price the seller (or the record before) did not give or mark up, and every
// refusal on the way names the box or cell it stopped at.
#include <rapidcheck.h>

#include <set>

#include "foundation/codings.h"
#include "publish/publish_checks.h"
#include "store/amount_formula.h"
#include "store/amounts.h"
#include "store/product_editor_logic.h"
#include "store/product_fields.h"
#include "store/sku_map.h"
#include "tests/support/property.h"

namespace lark {
namespace {

const std::string P(kSkuPartSeparator);
const std::string E(kSkuEntrySeparator);
const char* const kColourPool[] = {"红", "蓝", "绿"};

std::string cents_record_text(std::int64_t cents) { return cents_text(cents); }

// A positive price as a seller types it, with the cents it says.
struct TypedPrice {
  std::string text;
  std::int64_t cents = 0;
};

std::string full_width(const std::string& digits) {
  static const char* const kWide[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string out;
  for (char c : digits) out += c >= '0' && c <= '9' ? std::string(kWide[c - '0']) : std::string(1, c);
  return out;
}

std::string thousands(std::int64_t whole) {
  std::string digits = std::to_string(whole), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

rc::Gen<TypedPrice> gen_typed_price() {
  return rc::gen::apply(
      [](std::int64_t cents, int form) {
        const std::int64_t whole = cents / 100, rest = cents % 100;
        const std::string plain = rest == 0 ? std::to_string(whole) : cents_text(cents);
        const std::string fraction = rest == 0 ? "" : cents_text(cents).substr(std::to_string(whole).size());
        std::string text;
        switch (form) {
          case 0:
            text = plain;
            break;
          case 1:
            text = cents_text(cents);
            break;
          case 2:
            text = thousands(whole) + fraction;
            break;
          case 3:
            text = full_width(plain);
            break;
          case 4:
            text = "￥" + plain;
            break;
          case 5:
            text = plain + "元";
            break;
          default:
            text = " " + plain + " ";
            break;
        }
        return TypedPrice{text, cents};
      },
      // Prices below a yuan in about half the cases: rounding to 角 or 元 takes them to 0.
      rc::gen::oneOf(rc::gen::inRange<std::int64_t>(1, 150),
                     rc::gen::inRange<std::int64_t>(1, 10'000'000'00)),
      rc::gen::inRange(0, 7));
}

// How a box or cell stands when the seller presses 保存.
enum class Touch { kUntouched, kEmptied, kZero, kTyped, kUnreadable };
struct BoxState {
  Touch touch = Touch::kUntouched;
  std::string text;  // what it holds unless untouched
  std::int64_t cents = 0;
};

rc::Gen<BoxState> gen_box_state(bool may_be_untouched) {
  return rc::gen::apply(
      [may_be_untouched](int pick, TypedPrice typed, int zero, int junk) {
        static const char* const kZeros[] = {"0", "0.00", "０", "￥0", "0元", " 0 ", "0.0", "00"};
        static const char* const kJunk[] = {"abc", "-5", "1e2", "0.004", "1,2x", "--", "12.3.4"};
        // Mostly left or typed, so that many products get through to the
        // request; each kind of fault in about one case of twenty.
        if (!may_be_untouched && pick < 10) pick += 10;
        if (pick < 10) return BoxState{};
        if (pick < 17) return BoxState{Touch::kTyped, typed.text, typed.cents};
        if (pick == 17) return BoxState{Touch::kEmptied, "", 0};
        if (pick == 18) return BoxState{Touch::kZero, kZeros[zero], 0};
        return BoxState{Touch::kUnreadable, kJunk[junk], 0};
      },
      rc::gen::inRange(0, 20), gen_typed_price(), rc::gen::inRange(0, 8), rc::gen::inRange(0, 7));
}

enum class Start { kBlank, kListed, kImportedCopy, kEmptiedThenTyped };
enum class Road { kSave, kBatchSetThenSave, kSaveThenBatchEdit };

struct Scenario {
  Start start = Start::kBlank;
  std::vector<std::int64_t> loaded_group, loaded_single;  // cents, one a listed SKU
  std::vector<int> loaded_stock;
  bool older_forms = false;  // an imported copy's prices as older versions wrote them
  // Older versions kept more decimals: a listed group price of 0 cents is
  // written so, below a cent.
  std::string below_a_cent;
  int colours = 1;  // 1-3 of the pool, or 0: none typed
  BoxState group_box, single_box, market_box, stock_box;
  std::vector<BoxState> cells;  // (group, single) of each loaded row
  Road road = Road::kSave;
  int formula_column = kSkuPartGroupPrice;  // kSkuPartGroupPrice or kSkuPartSinglePrice
  PriceRule rule = PriceRule::kSet;
  PriceRounding rounding = PriceRounding::kNone;
  BoxState formula_value;
};

rc::Gen<Scenario> gen_scenario() {
  return rc::gen::exec([] {
    Scenario s;
    s.start = static_cast<Start>(*rc::gen::inRange(0, 4));
    const bool fresh = s.start == Start::kBlank;
    const int rows = fresh ? 0 : *rc::gen::inRange(1, 4);
    for (int r = 0; r < rows; ++r) {
      s.loaded_group.push_back(*rc::gen::inRange<std::int64_t>(1, 100'000'00));
      s.loaded_single.push_back(*rc::gen::inRange<std::int64_t>(1, 100'000'00));
      s.loaded_stock.push_back(*rc::gen::inRange(0, 1000));
    }
    s.older_forms = s.start == Start::kImportedCopy && *rc::gen::arbitrary<bool>();
    if (s.older_forms && *rc::gen::inRange(0, 4) == 0) {
      s.loaded_group[static_cast<std::size_t>(*rc::gen::inRange(0, rows))] = 0;
      s.below_a_cent = *rc::gen::element<std::string>("0.001", "0.004", "0.0049");
    }
    // No colour typed in about one case of twenty.
    s.colours = std::max(0, *rc::gen::inRange(-1, 19) % 4);
    // Emptied then typed: every box starts empty and is typed or left so.
    const bool emptied = s.start == Start::kEmptiedThenTyped;
    s.group_box = *gen_box_state(!emptied);
    s.single_box = *gen_box_state(!emptied);
    s.market_box = *gen_box_state(!emptied);
    s.stock_box = *gen_box_state(!emptied);
    for (int r = 0; r < 2 * rows; ++r) s.cells.push_back(*gen_box_state(true));
    s.road = static_cast<Road>(*rc::gen::inRange(0, 3));
    s.formula_column = *rc::gen::element(kSkuPartGroupPrice, kSkuPartSinglePrice);
    s.rule = *rc::gen::element(PriceRule::kSet, PriceRule::kAdd, PriceRule::kSubtract, PriceRule::kMultiply);
    s.formula_value = *gen_box_state(false);
    s.rounding = *rc::gen::element(PriceRounding::kNone, PriceRounding::kTenths, PriceRounding::kWholeYuan);
    return s;
  });
}

std::string price_record_text(std::int64_t cents, bool older) {
  // Older versions wrote whole prices without decimals.
  return older && cents % 100 == 0 ? std::to_string(cents / 100) : cents_record_text(cents);
}

std::string loaded_map(const Scenario& s) {
  if (s.loaded_group.empty()) return " ";  // 新建商品 stores its empty map as one blank
  std::string map;
  for (std::size_t r = 0; r < s.loaded_group.size(); ++r) {
    if (r > 0) map += E;
    map += "0" + P + kColourPool[r] + P + "0" + P + "0" + P +
           (s.loaded_group[r] == 0 ? s.below_a_cent : price_record_text(s.loaded_group[r], s.older_forms)) +
           P + price_record_text(s.loaded_single[r], s.older_forms) + P + std::to_string(s.loaded_stock[r]) +
           P + "0";
  }
  return map;
}

std::string box_text(const BoxState& state, const std::string& shown) {
  return state.touch == Touch::kUntouched ? shown : state.text;
}

// Whether a refusal names what it stopped at.
bool names_a_box(const std::string& refusal) {
  for (const char* name : {"团购价", "单买价", "市场价", "库存", "颜色", "设置数值", "设置后的价格"})
    if (refusal.find(name) != std::string::npos) return true;
  return false;
}

// A record that passes every other check of publishing.
TextArray record_with(const std::string& map, const std::string& market, const std::string& group,
                      const std::string& single) {
  TextArray fields(59);
  fields[kProductStatusField - 1] = "0";
  fields[kTitleField - 1] = "标题";
  fields[kDescriptionField - 1] = "描述";
  fields[kSkuMapField - 1] = map;
  fields[kMarketPriceField - 1] = market;
  fields[kGroupPriceField - 1] = group;
  fields[kSinglePriceField - 1] = single;
  fields[kSevenDayReturnField - 1] = "1";
  fields[kFakeCompensationField - 1] = "0";
  return fields;
}

LARKSPAN_PROPERTY(PriceRoads, NoPriceTheSellerDidNotTypeOrOfZeroReachesTheGoodsRequest, 10000, ()) {
  const Scenario s = *gen_scenario();
  const std::string map = loaded_map(s);
  const std::string shown_group =
      s.loaded_group.empty() ? " " : get_price_range(map, kSkuPartGroupPrice).price;
  const std::string shown_single =
      s.loaded_group.empty() ? " " : get_price_range(map, kSkuPartSinglePrice).price;
  // The market price as intake gives it: the group price marked up, so a
  // 新建商品 shows none.
  const std::string shown_market = marked_up_market_price(shown_group, 200);

  // What the seller gave: every price typed, set or held by the record before.
  std::set<std::int64_t> given(s.loaded_group.begin(), s.loaded_group.end());
  given.insert(s.loaded_single.begin(), s.loaded_single.end());
  for (const BoxState* state : {&s.group_box, &s.single_box, &s.formula_value})
    if (state->touch == Touch::kTyped) given.insert(state->cents);
  for (const BoxState& cell : s.cells)
    if (cell.touch == Touch::kTyped) given.insert(cell.cents);

  SkuGrid grid = sku_grid_from_map(map);
  for (std::size_t r = 0; r < s.loaded_group.size(); ++r) {
    if (s.cells[2 * r].touch != Touch::kUntouched) grid.rows[r][kGridGroupPrice] = s.cells[2 * r].text;
    if (s.cells[2 * r + 1].touch != Touch::kUntouched)
      grid.rows[r][kGridSinglePrice] = s.cells[2 * r + 1].text;
  }
  bool formula_applied = false;
  const auto refused = [](const std::string& refusal) {
    RC_LOG() << "refusal: " << gbk_to_utf8(refusal) << "\n";
    RC_ASSERT(names_a_box(refusal));
    RC_SUCCEED("refused, naming the box");
  };
  if (s.road == Road::kBatchSetThenSave) {
    const int column = s.formula_column == kSkuPartGroupPrice ? kGridGroupPrice : kGridSinglePrice;
    const std::string refusal =
        apply_to_sku_column(grid, column, s.rule, s.formula_value.text, s.rounding, false);
    if (!refusal.empty()) refused(refusal);
    formula_applied = true;
  }

  EditorSaveInput input;
  for (int c = 0; c < s.colours; ++c) input.colours_box += std::string(c ? "," : "") + kColourPool[c];
  input.group_price_box = box_text(s.group_box, shown_group);
  input.single_price_box = box_text(s.single_box, shown_single);
  input.loaded_group_price = shown_group;
  input.loaded_single_price = shown_single;
  input.market_price_box = box_text(s.market_box, shown_market);
  input.market_price_typed = s.market_box.touch != Touch::kUntouched;
  input.stock_box = box_text(s.stock_box, "200");
  input.stock_typed = s.stock_box.touch != Touch::kUntouched;
  input.sku_map = map;
  const EditorSaveResult saved = reconcile_editor_save(grid, input);
  if (!saved.failure.empty()) refused(saved.failure);
  if (s.market_box.touch == Touch::kTyped) given.insert(s.market_box.cents);

  std::string sent_map = saved.sku_map;
  if (s.road == Road::kSaveThenBatchEdit) {
    AmountFormula formula;
    const std::string refusal =
        read_amount_formula(s.rule, s.formula_value.text, false, s.rounding, "设置数值", formula);
    if (!refusal.empty()) refused(refusal);
    const SkuMapFormulaResult edited = apply_amount_formula_to_map(formula, sent_map, s.formula_column, 0);
    if (!edited.refusal.empty()) refused(edited.refusal);
    sent_map = edited.map;
    formula_applied = true;
  }

  const PreparedProduct product = prepare_publish_product(
      record_with(sent_map, saved.market_price, saved.group_price, saved.single_price), {});
  if (product.outcome) refused(product.outcome->result_text);

  // What the goods request reads: each SKU's two prices in cents.
  RC_ASSERT(round_amount_to_cents(parse_amount(saved.market_price)) > 0);
  // A market price the seller did not type marks up a price the seller gave.
  if (s.market_box.touch != Touch::kTyped) RC_ASSERT(!s.loaded_group.empty());
  for (const std::string& entry : split_text(product.sku_map, E)) {
    const TextArray parts = split_text(entry, P);
    RC_ASSERT(parts.size() >= 8u);
    for (int part : {kSkuPartGroupPrice, kSkuPartSinglePrice}) {
      const std::int64_t cents =
          round_amount_to_cents(parse_amount(parts[static_cast<std::size_t>(part - 1)]));
      RC_ASSERT(cents > 0);
      if (!(formula_applied && part == s.formula_column)) RC_ASSERT(given.count(cents) == 1u);
    }
  }
}

// The rows beside the property: what sellers met.
TEST(PriceRoads, TheRoadsSellersTookAreRefusedNamingTheBox) {
  const std::string listed =
      "0" + P + "红" + P + "0" + P + "0" + P + "49.00" + P + "59.00" + P + "5" + P + "0";
  const struct {
    const char* name;
    std::string map, colours, group_box, single_box;
    const char* failure;
  } cases[] = {
      {"新建商品 with untouched boxes", " ", "红,蓝", " ", " ", "团购价不能为空，请填写"},
      {"新建商品 with only 团购价 typed", " ", "红,蓝", "49", " ", "单买价不能为空，请填写"},
      {"a SKU cell typed 0", listed, "红", "49.00", "59.00", ""},
      {"a box typed 0", listed, "红", "0", "59.00", "团购价“0”不能作为价格，请填写大于0、最多两位小数的数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkuGrid grid = sku_grid_from_map(c.map);
    if (std::string_view(c.name) == "a SKU cell typed 0") grid.rows[0][kGridGroupPrice] = "0";
    EditorSaveInput input;
    input.colours_box = c.colours;
    input.group_price_box = c.group_box;
    input.single_price_box = c.single_box;
    input.loaded_group_price = c.map == " " ? " " : "49.00";
    input.loaded_single_price = c.map == " " ? " " : "59.00";
    input.market_price_box = "100.00";
    input.sku_map = c.map;
    const std::string failure = reconcile_editor_save(grid, input).failure;
    EXPECT_EQ(failure, *c.failure
                           ? std::string(c.failure)
                           : std::string("SKU“红”团购价“0”不能作为价格，请填写大于0、最多两位小数的数字"));
  }
  // 设置 0 in 批量设置 and in 批量编辑: one formula routine, one refusal.
  AmountFormula formula;
  EXPECT_EQ(read_amount_formula(PriceRule::kSet, "0", false, PriceRounding::kNone, "设置数值", formula),
            "设置数值“0”不能作为价格，请填写大于0、最多两位小数的数字");
  EXPECT_EQ(read_amount_formula(PriceRule::kSet, "0", true, PriceRounding::kNone, "设置数值", formula), "");
  // Rounded to 元 first, as the formula would store it.
  EXPECT_EQ(
      read_amount_formula(PriceRule::kSet, "0.3", false, PriceRounding::kWholeYuan, "设置数值", formula),
      "设置数值“0.3”不能作为价格，请填写大于0、最多两位小数的数字");
  // A record that holds a price of 0, from whichever road, never goes out.
  const PreparedProduct product = prepare_publish_product(
      record_with("0" + P + "红" + P + "0" + P + "0" + P + "49.00" + P + "0.00" + P + "5" + P + "0", "200.00",
                  "49.00", ""),
      {});
  ASSERT_TRUE(product.outcome.has_value());
  EXPECT_EQ(product.outcome->result_text, "SKU“红”单买价为0，禁止发布");
}

}  // namespace
}  // namespace lark
