#include "store/product_editor_session.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "images/image_list_panel.h"
#include "runtime/forms_commands.h"
#include "runtime/hooks.h"
#include "store/app_flags.h"
#include "store/editor_state.h"
#include "store/list_commands.h"
#include "store/local_store_settings.h"
#include "store/main_list.h"
#include "store/main_window_readers.h"
#include "store/product_editor.h"
#include "store/product_intake.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_defaults.h"
#include "store/publish_hold.h"
#include "store/seller_store_calls.h"
#include "store/spec_names.h"

namespace lark::editor_session {
namespace {

rt::Hook<std::function<std::string(std::string_view)>> g_held_saved_text{"set_held_saved_text"};

constexpr std::string_view kMoveValueBoxes[] = {kGroupPriceBox, kTitleBox, kItemCodeBox, kDescriptionBox,
                                                kStockBox};

std::size_t edit_box_index(std::string_view box) {
  return static_cast<std::size_t>(std::find(std::begin(kEditBoxes), std::end(kEditBoxes), box) -
                                  std::begin(kEditBoxes));
}

bool typed_since_shown(const rt::Window& window, std::string_view box) {
  const std::size_t at = edit_box_index(box);
  // Before any product was shown the editor showed nothing.
  const std::vector<std::string>& shown_boxes = session().shown_controls.boxes;
  const std::string shown = at < shown_boxes.size() ? shown_boxes[at] : std::string();
  return window.loaded() && window.edit_box(box).text() != shown;
}

// True when the save may replace the product the seller emptied.
bool confirm_save_over_emptied(const rt::Window& window, const std::string& key) {
  if (!session().emptied_since_shown || key.empty()) return true;
  const rt::ListView list = main_product_list();
  const std::vector<std::string> keys = list.column_texts(kColumnProductKey);
  const auto at = std::find(keys.begin(), keys.end(), key);
  const std::string title =
      at == keys.end() ? std::string() : list.cell(static_cast<int>(at - keys.begin()), kColumnTitle);
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNo;
  options.icon = rt::Icon::Question;
  options.owner = &window;
  const std::string text = "信息已清空，保存将用现在填写的内容替换商品“" + (title.empty() ? key : title) +
                           "”。\n要新建商品请先点“新建商品”。是否替换？";
  if (rt::message_box(text, "提示", options) != rt::Answer::Yes) return false;
  session().emptied_since_shown = false;
  return true;
}

std::string trimmed_box_text(const rt::Window& window, std::string_view box) {
  return trim_blanks(box_text(window, box));
}

// Values as every record writer stores them: an empty value or "0" is one blank.
std::pair<int, std::string> stored_form(int field, std::string text) {
  return std::pair{field, normalize_cell_text(text, true)};
}

// What a save reads of the editor before it reckons the SKU grid, as the
// seller left it: the reckoning may ask a question first.
struct SaveReading {
  std::string title, description;
  PublishDefaults defaults;
  std::string category_line, freight_line;
  SpecNames names;
  StoreSettings settings;
};

// Nothing when the save is refused (the seller is told why).
std::optional<SaveReading> read_editor_for_save(const rt::Window& window) {
  SaveReading reading;
  reading.title = trimmed_box_text(window, kTitleBox);
  make_title_safe(reading.title);
  reading.description = trimmed_box_text(window, kDescriptionBox);
  if (reading.description.empty()) reading.description = reading.title;
  reading.defaults = read_publish_defaults(window);
  if (const std::string refusal = presale_days_refusal(reading.defaults); !refusal.empty()) {
    warn(window, refusal);
    return std::nullopt;
  }
  int count = 0;
  reading.category_line = get_combo_text(reading.defaults.category, 0, count);
  reading.freight_line = get_combo_text(reading.defaults.freight_template, 0, count);
  reading.names = current_spec_names();
  reading.settings = store_settings();
  return reading;
}

// The SKU grid brought in line with the boxes, and the image list's groups.
struct ReckonedGrid {
  EditorSaveResult result;
  ImageGroups images;
};

// Reckons the grid and shows it, with the price and stock boxes, as the save
// stores it. Nothing when it cannot be stored or the seller answers 否.
std::optional<ReckonedGrid> reckon_sku_grid(const rt::Window& window, const EditorState& state,
                                            const SaveReading& reading) {
  rt::Grid grid_unit = window.grid(kSkuGridUnit);
  SkuGrid grid = read_sku_grid(grid_unit);
  for (SkuGridRow& row : grid.rows)
    for (std::string& cell : row) cell = stored_bytes_of(cell);
  ReckonedGrid reckoned;
  collect_image_groups(window.list_view(kImageListUnit), true, reckoned.images);
  EditorSaveInput input;
  input.colours_box = box_text(window, kColoursBox);
  input.sizes_box = box_text(window, kSizesBox);
  input.group_price_box = box_text(window, kGroupPriceBox);
  input.single_price_box = box_text(window, kSinglePriceBox);
  input.loaded_group_price = state.EditorLoadedGroupPrice;
  input.loaded_single_price = state.EditorLoadedSinglePrice;
  input.market_price_box = box_text(window, kMarketPriceBox);
  input.market_price_typed = typed_since_shown(window, kMarketPriceBox);
  input.stock_box = box_text(window, kStockBox);
  input.stock_typed = typed_since_shown(window, kStockBox);
  input.sku_map = state.EditorSkuMap;
  input.sku_images = reckoned.images.sku_images;
  input.default_stock = reading.settings.default_stock;
  input.per_spec_images = reading.settings.sku_image_per_size;
  input.spec1_name = reading.names.spec1_name;
  reckoned.result = reconcile_editor_save(grid, input);
  const EditorSaveResult& result = reckoned.result;
  if (!result.failure.empty()) {
    warn(window, result.failure);
    return std::nullopt;
  }
  if (!result.question.empty()) {
    rt::MessageBoxOptions options;
    options.buttons = rt::Buttons::YesNo;
    options.icon = rt::Icon::Question;
    options.owner = &window;
    if (rt::message_box(result.question, "提示", options) != rt::Answer::Yes) return std::nullopt;
  }
  write_sku_grid_keeping_bytes(grid_unit, grid);
  window.label(kCountLabel).set_text(sku_count_text(grid.rows.size()));
  // The boxes now show what is stored: the next save compares against that.
  update_editor_state([&](EditorState& s) {
    s.EditorSkuMap = result.sku_map;
    s.EditorLoadedGroupPrice = result.group_price;
    s.EditorLoadedSinglePrice = result.single_price;
    s.EditorRangePriceFlag = result.range_flag == "1" ? 1 : 0;
  });
  set_box_text(window, kGroupPriceBox, result.group_price);
  set_box_text(window, kSinglePriceBox, result.single_price);
  set_box_text(window, kStockBox, result.total_stock);
  set_box_text(window, kMarketPriceBox, result.market_price);
  return reckoned;
}

// The fields a save writes whatever the product holds now.
ProductFieldValues saved_fields(const SaveReading& reading, const ReckonedGrid& reckoned,
                                const std::string& item_code, const std::string& group_size) {
  const auto joined = [](const TextArray& items) {
    std::string text;
    for (const std::string& item : items)
      text += (text.empty() ? "" : std::string(kListItemSeparator)) + item;
    return text;
  };
  const EditorSaveResult& result = reckoned.result;
  const ImageGroups& images = reckoned.images;
  const SpecNames& names = reading.names;
  const PublishDefaults& defaults = reading.defaults;
  ProductFieldValues values = {
      stored_form(kTitleField, reading.title),
      stored_form(kDescriptionField, reading.description),
      stored_form(kItemNumberField, item_code),
      stored_form(kGroupPriceField, result.group_price),
      stored_form(kSinglePriceField, result.single_price),
      stored_form(kColoursField, result.colours),
      stored_form(kSizesField, result.sizes),
      stored_form(kSkuMapField, result.sku_map),
      stored_form(kMainImagesField, joined(images.main_images)),
      stored_form(kSkuImagesField, joined(images.sku_images)),
      stored_form(kDetailImagesField, joined(images.detail_images)),
      stored_form(kCarouselImagesField, joined(images.carousel_images)),
      stored_form(kMarketPriceField, result.market_price),
      stored_form(kSpec1ParentField, names.spec1_id),
      stored_form(kSpec2ParentField, names.spec2_id),
      stored_form(kSpec1NameField, names.spec1_name),
      stored_form(kSpec2NameField, names.spec2_name),
      stored_form(kGroupSizeField, group_size),
      stored_form(kGoodsTypeField, read_goods_type(defaults)),
      stored_form(kPresaleField, read_presale_flag(defaults)),
      stored_form(kShipmentTimeField, read_shipping_time(defaults)),
      stored_form(kSevenDayReturnField, read_seven_day_return(defaults)),
      stored_form(kFakeCompensationField, read_fake_compensation(defaults)),
      stored_form(kRangePriceFlagField, result.range_flag),
      stored_form(kTotalStockField, result.total_stock),
  };
  if (session().category.chosen && !reading.category_line.empty())
    values.push_back(stored_form(kCategoryField, reading.category_line));
  if (session().freight.chosen && !reading.freight_line.empty())
    values.push_back(stored_form(kFreightTemplateField, reading.freight_line));
  return values;
}

// What came of writing the editor into the product.
struct SaveWrite {
  ProductCall call;
  bool changed_elsewhere = false;
  bool deleted = false;
  std::string saved_time;
  std::string status_text = "已保存";
  bool held = false;
  std::string status_kept;        // 发布状态, which a 保存 leaves as it is
  std::string category, freight;  // the lines the product holds once written
};

SaveWrite write_saved_fields(const EditorState& state, const ProductFieldValues& values) {
  static const std::vector<int> kDeciding = {kProductSavedTimeField, kProductStatusField,
                                             kProductResultField};
  static const std::vector<int> kLines = {kCategoryField, kFreightTemplateField};
  SaveWrite write;
  std::vector<std::string> stored_lines;
  write.call = change_product_record(
      state.EditorProductKey, kDeciding,
      [&](const TextArray& before) {
        const AskedFields was(kDeciding, before);
        // A deleted product stays deleted (publishing and import pass it by):
        // "已保存" on its row would claim a state it is not in. Asked first,
        // as a deletion elsewhere changes the stored time too, and reloading
        // would only invite a second 保存 that is refused.
        if (trim_blanks(was[kProductStatusField]) == publish_status_text(kDeletedStatus)) {
          write.deleted = true;
          return ProductFieldValues{};
        }
        // Another writer (a batch edit, a publish result) stored the product
        // after this editor read it: writing the editor back would undo it.
        if (was[kProductSavedTimeField] != state.EditorStoredTime) {
          write.changed_elsewhere = true;
          return ProductFieldValues{};
        }
        write.saved_time = next_saved_time(was[kProductSavedTimeField]);
        ProductFieldValues all = values;
        all.emplace_back(kProductSavedTimeField, write.saved_time);
        // Decided in the write's own transaction, so a hold another run set
        // since the product was shown is kept too; its text stays the
        // product's 发布结果, as that is what the seller must act on.
        write.held = product_held(was[kProductStatusField], was[kProductResultField]);
        write.status_kept = was[kProductStatusField];
        if (write.held)
          write.status_text = was[kProductResultField];
        else
          all.push_back(stored_form(kProductResultField, write.status_text));
        return all;
      },
      kLines, &stored_lines);
  if (write.call.result == ProductResult::Done && !write.changed_elsewhere && !write.deleted) {
    const AskedFields lines(kLines, stored_lines);
    write.category = lines[kCategoryField];
    write.freight = lines[kFreightTemplateField];
  }
  return write;
}

// Tells why the write stored nothing; false when it stored the product.
bool told_save_refused(const rt::Window& window, SellerStoreCall& teller, const std::string& key,
                       const SaveWrite& write) {
  if (write.changed_elsewhere) {
    reload_keeping_typing(window);
    warn(window, kChangedElsewhereMessage);
    return true;
  }
  if (write.deleted) {
    // The row says so too, as after a deletion in this program.
    write_rows_with_key(main_product_list(), key, {make_field_pair(kColumnStatus, "已删除")},
                        RowCellColour{kColumnStatus, kColourRed, kColourGreen});
    warn(window, kDeletedProductMessage);
    return true;
  }
  if (write.call.result != ProductResult::Done) {
    teller.tell(product_write_failure_text(write.call), write.call.cause, write.call.met_in_front);
    return true;
  }
  return false;
}

// The editor, the product's list row and its hold as the write left them.
void show_saved_product(const rt::Window& window, const std::string& key, const SaveWrite& write,
                        const SaveReading& reading, const EditorSaveResult& result,
                        const std::string& item_code) {
  update_editor_state([&](EditorState& s) { s.EditorStoredTime = write.saved_time; });
  if (!write.held)
    note_changed_here(ChangeHere::Saved, key, write.saved_time, write.status_kept, write.status_text);
  note_controls_shown(window);
  session().category.stored = write.category;
  session().freight.stored = write.freight;
  // Rows are found by the key: the row the product was loaded from may have
  // moved since, when rows above it were removed.
  const auto cell = [](std::string text) {
    std::string list = convert_list_separators(text, 0);
    return normalize_cell_text(list, true);
  };
  write_rows_with_key(
      main_product_list(), key,
      {make_field_pair(kColumnStatus, shown_product_result(write.status_text)),
       make_field_pair(kColumnTitle, reading.title), make_field_pair(kColumnMarketPrice, result.market_price),
       make_field_pair(kColumnDescription, reading.description),
       make_field_pair(kColumnGroupPrice, result.group_price),
       make_field_pair(kColumnSinglePrice, result.single_price),
       make_field_pair(kColumnTotalStock, result.total_stock), make_field_pair(kColumnItemCode, item_code),
       make_field_pair(kColumnColours, cell(result.colours)),
       make_field_pair(kColumnSizes, cell(result.sizes)), make_field_pair(kColumnCategory, write.category),
       make_field_pair(kColumnFreight, write.freight), make_field_pair(kColumnProductKey, key)});
  show_hold(window, write.held);
  if (write.held) {
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Information;
    options.owner = &window;
    // Told as the publish rows tell the hold: whose request still holds it.
    const std::function<std::string(std::string_view)> tell = g_held_saved_text.get();
    rt::message_box(tell ? tell(write.status_text) : std::string(kHeldSavedMessage), "提示", options);
  }
}

}  // namespace
}  // namespace lark::editor_session

namespace lark {

void set_held_saved_text(std::function<std::string(std::string_view result)> routine) {
  editor_session::g_held_saved_text.set(std::move(routine));
}

TextArray editor_typed_move_values() {
  using namespace editor_session;
  TextArray values;
  const rt::Window window = editor_window();
  for (std::string_view box : kMoveValueBoxes)
    values.push_back(typed_since_shown(window, box) ? trimmed_box_text(window, box) : std::string());
  return values;
}

bool editor_has_other_unsaved_changes() {
  using namespace editor_session;
  const rt::Window window = editor_window();
  if (!window.loaded() || editor_state().EditorProductKey.empty()) return false;
  if (session().line_chosen_since_shown) return true;
  const EditorControls& shown = session().shown_controls;
  EditorControls now = read_editor_controls(window);
  for (std::string_view box : kMoveValueBoxes) {
    const std::size_t at = edit_box_index(box);
    if (at < now.boxes.size() && at < shown.boxes.size()) now.boxes[at] = shown.boxes[at];
  }
  return now != shown;
}

bool save_product_from_editor() {
  using namespace editor_session;
  const rt::Window window = editor_window();
  if (!window.loaded()) return false;
  SellerStoreCall teller(window);
  const EditorState state = editor_state();
  if (!confirm_save_over_emptied(window, state.EditorProductKey)) return false;
  if (sku_map_malformed(state.EditorSkuMap)) {
    warn(window, kMalformedSkuMessage);
    return false;
  }
  const std::optional<SaveReading> reading = read_editor_for_save(window);
  if (!reading) return false;
  const std::optional<ReckonedGrid> reckoned = reckon_sku_grid(window, state, *reading);
  if (!reckoned) return false;
  // Read after the reckoning, which leaves these two boxes as they are.
  const std::string item_code = trimmed_box_text(window, kItemCodeBox);
  const std::string group_size = trimmed_box_text(window, kGroupSizeBox);
  const SaveWrite write = write_saved_fields(state, saved_fields(*reading, *reckoned, item_code, group_size));
  if (told_save_refused(window, teller, state.EditorProductKey, write)) return false;
  show_saved_product(window, state.EditorProductKey, write, *reading, reckoned->result, item_code);
  return true;
}

void batch_set_sku_column() {
  using namespace editor_session;
  const rt::Window window = editor_window();
  int column = kGridStock;
  if (window.radio(kColumnRadios[0]).checked())
    column = kGridGroupPrice;
  else if (window.radio(kColumnRadios[1]).checked())
    column = kGridSinglePrice;
  if (column == kGridStock) {
    window.check_box(kRoundTenths).set_checked(false);
    window.check_box(kRoundYuan).set_checked(false);
  }
  PriceRule rule = PriceRule::kAdd;
  for (const auto& [radio, its_rule] : kOperationRadios) {
    if (window.radio(radio).checked()) {
      rule = its_rule;
      break;
    }
  }
  const PriceRounding rounding = window.check_box(kRoundTenths).checked() ? PriceRounding::kTenths
                                 : window.check_box(kRoundYuan).checked() ? PriceRounding::kWholeYuan
                                                                          : PriceRounding::kNone;
  const std::string value = window.edit_box(kValueBox).text();
  rt::Grid grid_unit = window.grid(kSkuGridUnit);
  SkuGrid grid = read_sku_grid(grid_unit);
  std::string kept;
  const std::string failure =
      apply_to_sku_column(grid, column, rule, value, rounding, window.check_box(kSkipZero).checked(), &kept);
  if (!failure.empty()) return warn(window, failure);
  write_sku_grid(grid_unit, grid);
  // The other rows changed: the seller learns which did not, before a save stores it.
  if (!kept.empty()) warn(window, kept);
}

void create_blank_product() {
  using namespace editor_session;
  const rt::Window window = editor_window();
  if (ShopAuthorisedFlag.load() != 1) {
    window.timer("时钟_重新登录店铺").set_interval(1);
    return;
  }
  if (window.combo("组合框_商品分类").count() == 0) return warn(window, "商品分类为空，请更新商品分类后操作");
  // A product the store refused has been reported already; "已创建" would contradict it.
  if (!add_product_record(
           0, make_collected_item({{kCollectedExists, "1"}, {kCollectedTitle, "新建空白商品"}}), {})
           .key.empty())
    show_tip(2);
}

}  // namespace lark
