#include "store/product_editor.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "foundation/time_and_files.h"
#include "images/image_list_panel.h"
#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/forms_commands.h"
#include "runtime/hooks.h"
#include "store/app_flags.h"
#include "store/combo_choice.h"
#include "store/editor_state.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/local_store_settings.h"
#include "store/main_list.h"
#include "store/main_window_readers.h"
#include "store/product_intake.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_defaults.h"
#include "store/publish_hold.h"
#include "store/seller_store_calls.h"
#include "store/spec_names.h"

namespace lark {
namespace {

constexpr std::string_view kTitleBox = "编辑框_商品标题";
constexpr std::string_view kDescriptionBox = "编辑框_商品描述";
constexpr std::string_view kGroupPriceBox = "编辑框_商品价格";
constexpr std::string_view kSinglePriceBox = "编辑框_商品单买价";
constexpr std::string_view kMarketPriceBox = "编辑框_商品市场价";
constexpr std::string_view kStockBox = "编辑框_商品库存";
constexpr std::string_view kGroupSizeBox = "编辑框_商品团购人数";
constexpr std::string_view kColoursBox = "编辑框_商品颜色";
constexpr std::string_view kSizesBox = "编辑框_商品尺码";
constexpr std::string_view kItemCodeBox = "编辑框_商品货号";
constexpr std::string_view kEditBoxes[] = {kTitleBox,       kDescriptionBox, kGroupPriceBox, kSinglePriceBox,
                                           kMarketPriceBox, kStockBox,       kGroupSizeBox,  kColoursBox,
                                           kSizesBox,       kItemCodeBox};
constexpr std::string_view kCountLabel = "透明标签_商品数据_SKUMAP_当前SKU数量";
constexpr std::string_view kHintLabel = "标签_区间价修改提示";
constexpr std::string_view kHintTimer = "时钟_区间价修改提示";
constexpr std::string_view kValueBox = "编辑框_SKUMAP_设置_数值";
constexpr std::string_view kRoundTenths = "选择框_SKUMAP_设置方式_四舍五入到角";
constexpr std::string_view kRoundYuan = "选择框_SKUMAP_设置方式_四舍五入到元";
constexpr std::string_view kSkipZero = "选择框_SKUMAP_设置_不处理0的";
constexpr std::string_view kColumnRadios[] = {"单选框_SKUMAP_设置_团购价", "单选框_SKUMAP_设置_单买价",
                                              "单选框_SKUMAP_设置_库存"};
// 批量设置's operations in the order they stand; none chosen adds.
constexpr std::pair<std::string_view, PriceRule> kOperationRadios[] = {
    {"单选框_SKUMAP_设置方式_加上", PriceRule::kAdd},
    {"单选框_SKUMAP_设置方式_减去", PriceRule::kSubtract},
    {"单选框_SKUMAP_设置方式_设置", PriceRule::kSet},
    {"单选框_SKUMAP_设置方式_乘以", PriceRule::kMultiply},
    {"单选框_SKUMAP_设置方式_除以", PriceRule::kDivide}};
constexpr std::string_view kButtons[] = {"按钮_新建商品", "按钮_保存商品", "按钮_保存并发布商品",
                                         "按钮_清空商品信息", "按钮_SKUMAP_设置_批量设置"};
constexpr std::string_view kLineNoteLabel = "标签_商品分类模板提示";
constexpr std::string_view kSaleRadios[] = {
    "单选框_商品类型_普通",   "单选框_商品类型_进口",   "单选框_商品预售_是", "单选框_商品预售_否",
    "单选框_发货时间_48小时", "单选框_发货时间_24小时", "单选框_七天退货_是", "单选框_七天退货_否",
    "单选框_假一赔十_是",     "单选框_假一赔十_否"};
constexpr int kHintRounds = 100;

rt::Hook<std::function<void()>> g_open_publish_window{"set_open_publish_window"};
rt::Hook<std::function<std::string(std::string_view)>> g_held_saved_text{"set_held_saved_text"};
std::atomic<unsigned> g_pick{0};  // the newest pick; older reads deliver nothing
std::atomic<bool> g_pick_pending{false};
// The row of the pick under way, from its start until what it read is shown
// (-1: none). The click's other event, raised meanwhile (a handler pumps
// between the two), is this same pick: read again, it would wait anew behind
// a holder the pick gave up on already, and tell that a second time.
std::atomic<int> g_row_picked{-1};
std::atomic<int> g_reads_running{0};
int g_hint_round = 0;  // window thread only

rt::Window editor_window() { return main_list_window(); }

void warn(const rt::Window& window, std::string_view text) { rt::warn(text, &window); }

void clear_editor_controls(const rt::Window& window) {
  for (std::string_view box : kEditBoxes) window.edit_box(box).set_text("");
  window.picture_box("图片框_主图预览").clear_image();
  window.picture_box("图片框_详情图预览").clear_image();
  window.grid(kSkuGridUnit).set_row_count(0);
  window.label(kCountLabel).set_text(sku_count_text(0));  // the count of the grid now empty
  window.list_view(kImageListUnit).clear();
}

// Whether the seller chose a category or freight-template line since the
// product was shown (window thread only). A save writes a combo's line only
// then: a combo still empty, refilled later, or lacking the stored line shows
// something the product never had.
bool g_category_chosen = false;
bool g_freight_chosen = false;
// What the product holds that its combo cannot show, one note a combo ("" when
// the combo shows the product's own line); window thread only.
std::string g_category_note;
std::string g_freight_note;
// The lines the product on show holds, and the lines the seller chose since
// (window thread only): a refill of a combo shows one of them again.
std::string g_category_stored, g_freight_stored;
std::string g_category_choice, g_freight_choice;

void show_line_notes(const rt::Window& window) {
  std::string text = g_category_note;
  if (!g_freight_note.empty()) text += (text.empty() ? "" : "\n") + g_freight_note;
  rt::Label label = window.label(kLineNoteLabel);
  label.set_text(text);
  label.set_text_colour(kColourRed);
}

// The item of today's list that is `line`: the same line or one with its id
// (the line's last but one "|"-part, leaf or template id: the running number
// changes whenever the list is refreshed); -1 when there is none.
int find_line(const rt::Combo& combo, const std::string& line) {
  const TextArray parts = split_text(line, "|");
  const std::string id = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
  for (int i = 0; i < combo.count(); ++i) {
    const std::string item = combo.item_text(i);
    const TextArray item_parts = split_text(item, "|");
    if (item == line || (!id.empty() && item_parts.size() >= 2 && item_parts[item_parts.size() - 2] == id))
      return i;
  }
  return -1;
}

// Shows the line the product holds (find_line). Without one the combo shows
// no item and the returned note names the stored line, which a save keeps and
// publishing sends.
std::string show_stored_line(const rt::Window& window, std::string_view unit, std::string_view what,
                             std::string_view line) {
  rt::Combo combo = window.combo(unit);
  const std::string stored = trim_blanks(line);
  if (stored.empty() || stored == "0") {
    combo.set_current(-1);
    return std::string(what) + "未设置，请选择";
  }
  const int at = find_line(combo, stored);
  combo.set_current(at);
  if (at >= 0) return {};
  return std::string(what) + "不在当前列表，商品保存的是：" + stored + "（保存、发布都用它，要换请重新选择）";
}

// A refill of the combos (a template load, a category update, a shop switch)
// selects the seller's default, which the product on show need not hold:
// the combo shows again the line the seller chose, while today's list has
// it, or else what the product holds, as after a pick.
void show_lines_after_refill(const rt::Window& window) {
  if (editor_state().EditorProductKey.empty()) return;
  const auto reshow = [&window](std::string_view unit, std::string_view what, bool& chosen,
                                const std::string& choice, const std::string& stored, std::string& note) {
    rt::Combo combo = window.combo(unit);
    if (chosen) {
      const int at = find_line(combo, choice);
      if (at >= 0) {
        combo.set_current(at);
        return;
      }
      chosen = false;
    }
    note = show_stored_line(window, unit, what, stored);
  };
  reshow(kEditorCategoryCombo, "商品分类", g_category_chosen, g_category_choice, g_category_stored,
         g_category_note);
  reshow(kEditorFreightCombo, "运费模板", g_freight_chosen, g_freight_choice, g_freight_stored,
         g_freight_note);
  show_line_notes(window);
}

// Stored texts that a control cannot hold byte for byte (bytes that are no
// valid program text), keyed by what the control gives back; window thread
// only. A save reads an untouched control as the stored bytes, so a product
// never loses bytes to being shown.
std::map<std::string, std::string> g_stored_bytes;
std::set<std::string> g_ambiguous_bytes;  // shown alike for different stored texts: left as shown

void remember_stored_bytes(const std::string& stored, const std::string& shown) {
  if (shown == stored || g_ambiguous_bytes.count(shown)) return;
  const auto [at, added] = g_stored_bytes.emplace(shown, stored);
  if (!added && at->second != stored) {
    g_stored_bytes.erase(at);
    g_ambiguous_bytes.insert(shown);
  }
}

std::string stored_bytes_of(const std::string& shown) {
  const auto at = g_stored_bytes.find(shown);
  return at == g_stored_bytes.end() ? shown : at->second;
}

void set_box_text(const rt::Window& window, std::string_view box, const std::string& text) {
  rt::EditBox edit = window.edit_box(box);
  edit.set_text(text);
  remember_stored_bytes(text, edit.text());
}

std::string box_text(const rt::Window& window, std::string_view box) {
  return stored_bytes_of(window.edit_box(box).text());
}

// Every value the seller can change in the editor, as the controls give it.
// Taken when a product is shown or saved; a later reading that differs holds
// typing that is not stored yet.
struct EditorControls {
  std::vector<std::string> boxes;  // kEditBoxes, in order
  std::vector<bool> radios;        // kSaleRadios, in order
  int country = -1;
  std::string presale_time;
  int grid_rows = 0;  // the header row included
  std::vector<SkuGridRow> grid;
  std::vector<std::string> image_groups, image_locations;

  bool operator==(const EditorControls&) const = default;
};

EditorControls read_editor_controls(const rt::Window& window) {
  EditorControls controls;
  for (std::string_view box : kEditBoxes) controls.boxes.push_back(window.edit_box(box).text());
  for (std::string_view radio : kSaleRadios) controls.radios.push_back(window.radio(radio).checked());
  controls.country = window.combo("组合框_国家列表").current();
  controls.presale_time = window.edit_box("编辑框_预售时间").text();
  const rt::Grid grid = window.grid(kSkuGridUnit);
  controls.grid_rows = grid.row_count();
  controls.grid = read_sku_grid(grid).rows;
  const rt::ListView images = window.list_view(kImageListUnit);
  controls.image_groups = images.column_texts(0);
  controls.image_locations = images.column_texts(1);
  return controls;
}
EditorControls g_shown_controls;         // window thread only
bool g_line_chosen_since_shown = false;  // window thread only
// 清空信息 keeps the product bound; a save after it replaces that product
// whole, which a seller starting a new product does not mean: asked once.
bool g_emptied_since_shown = false;  // window thread only

void note_controls_shown(const rt::Window& window) {
  g_shown_controls = read_editor_controls(window);
  g_line_chosen_since_shown = false;
  g_emptied_since_shown = false;
}

bool editor_has_unsaved_changes(const rt::Window& window) {
  if (editor_state().EditorProductKey.empty()) return false;
  return g_line_chosen_since_shown || read_editor_controls(window) != g_shown_controls;
}

// A held product says so for as long as it is on show: its 发布状态 column
// can scroll out of sight while it is edited.
void show_hold(const rt::Window& window, bool held) {
  window.label(kHoldLabel).set_text(held ? kHeldOnShowText : "");
}

// Shows a record read whole (window thread).
void show_record(const rt::Window& window, int row, const std::string& key, const TextArray& fields) {
  update_editor_state([&](EditorState& state) {
    state.EditorRow = row;
    state.EditorProductKey = key;
    state.EditorSkuMap = product_field(fields, kSkuMapField);
    state.EditorSaveTime = product_field(fields, kProductSavedTimeField);
    state.EditorStoredTime = product_field(fields, kProductSavedTimeField);
    state.EditorLoadedGroupPrice = product_field(fields, kGroupPriceField);
    state.EditorLoadedSinglePrice = product_field(fields, kSinglePriceField);
    state.EditorRangePriceFlag = product_field(fields, kRangePriceFlagField) == "1" ? 1 : 0;
  });
  fill_editor_controls(window, fields);
  show_hold(window, product_held(fields));
  g_category_chosen = g_freight_chosen = false;
  note_controls_shown(window);
  if (sku_map_malformed(product_field(fields, kSkuMapField))) warn(window, kMalformedSkuMessage);
}

// The editor lets its product go: emptied, with no product to save into.
void forget_shown_product(const rt::Window& window) {
  clear_editor_controls(window);
  g_category_chosen = g_freight_chosen = false;
  g_category_note.clear();
  g_freight_note.clear();
  g_category_stored.clear();
  g_freight_stored.clear();
  show_line_notes(window);
  show_hold(window, false);
  update_editor_state([](EditorState& s) {
    s.EditorProductKey.clear();
    s.EditorRow = -1;
    s.EditorSaveTime = "0";
    s.EditorStoredTime.clear();
  });
  note_controls_shown(window);
}

void show_keeping_typing(const rt::Window& window, const std::function<void()>& show);
void point_list_at_shown_product();

// Shows what the pick read: on the window thread, in one go.
void apply_loaded_record(unsigned pick, const ProductCall& call, int row, const std::string& key,
                         const TextArray& fields, SellerStoreCall& teller) {
  if (pick != g_pick.load()) return;
  const rt::Window window = editor_window();
  if (!window.loaded()) return;
  const ProductResult result = call.result;
  if (result == ProductResult::Unchanged) {
    update_editor_state([row](EditorState& state) { state.EditorRow = row; });
    return;
  }
  // A pick that shows nothing leaves the editor on its product: so does the list.
  if (result != ProductResult::Done || fields.size() < kFewestProductFields) point_list_at_shown_product();
  if (result == ProductResult::Failed)
    return teller.tell(with_product_store_cause("打开商品数据失败", call.cause), call);
  // A damaged file or a refused call: the product may well be there.
  if (store_told_the_seller(result)) return;
  if (result != ProductResult::Done) return warn(window, "未找到商品");
  if (fields.size() < kFewestProductFields) return warn(window, "商品信息不完整");
  // The product on show picked again, stored anew meanwhile: the typing stays.
  if (key == editor_state().EditorProductKey && editor_has_unsaved_changes(window))
    return show_keeping_typing(window, [&] { show_record(window, row, key, fields); });
  show_record(window, row, key, fields);
}

// The product on show as stored now; an editor whose product is gone is emptied.
void reload_shown_product(const rt::Window& window) {
  const EditorState state = editor_state();
  if (state.EditorProductKey.empty()) return;
  ProductFields product = read_product(local_store(), state.EditorProductKey, "\n");
  if (product.result == ProductResult::Done && product.values.size() >= kFewestProductFields)
    return show_record(window, state.EditorRow, state.EditorProductKey, product.values);
  forget_shown_product(window);
}

// Puts back the SKU cells the seller changed, each into the row of the same
// spec values: every other cell keeps what the product holds now, so another
// writer's prices are not undone by a stock the seller typed.
void restore_typed_cells(const rt::Window& window, const EditorControls& typed, const EditorControls& shown) {
  rt::Grid grid = window.grid(kSkuGridUnit);
  const std::vector<SkuGridRow> now = read_sku_grid(grid).rows;
  const auto same_spec = [](const SkuGridRow& a, const SkuGridRow& b) {
    return a[kGridSpec1] == b[kGridSpec1] && a[kGridSpec2] == b[kGridSpec2];
  };
  if (typed.grid_rows != shown.grid_rows || typed.grid.size() != shown.grid.size()) {
    // A refused save has given the grid the rows of the colours and sizes
    // typed: the rows stay the product's own (the boxes, put back, make the
    // others again at the next save, in step with the stored SKUs), and a
    // cell the seller changed in a row it held is put back into it.
    for (const SkuGridRow& t : typed.grid) {
      const auto spec_of_t = [&](const SkuGridRow& r) { return same_spec(r, t); };
      const auto was = std::find_if(shown.grid.begin(), shown.grid.end(), spec_of_t);
      const auto is = std::find_if(now.begin(), now.end(), spec_of_t);
      if (was == shown.grid.end() || is == now.end()) continue;
      for (std::size_t c = 0; c < t.size(); ++c)
        if (t[c] != (*was)[c])
          grid.set_cell(static_cast<int>(is - now.begin()) + 1, static_cast<int>(c), t[c]);
    }
    return;
  }
  for (std::size_t i = 0; i < typed.grid.size(); ++i) {
    if (typed.grid[i] == shown.grid[i]) continue;
    std::size_t row = i;
    if (row >= now.size() || !same_spec(now[row], shown.grid[i])) {
      const auto at = std::find_if(now.begin(), now.end(),
                                   [&](const SkuGridRow& r) { return same_spec(r, shown.grid[i]); });
      if (at == now.end()) continue;  // the spec left the product meanwhile
      row = static_cast<std::size_t>(at - now.begin());
    }
    for (std::size_t c = 0; c < typed.grid[i].size(); ++c)
      if (typed.grid[i][c] != shown.grid[i][c])
        grid.set_cell(static_cast<int>(row) + 1, static_cast<int>(c), typed.grid[i][c]);
  }
}

// Puts back what the seller changed from `shown` to `typed`; the rest stays
// as the controls show it now.
void restore_typed_controls(const rt::Window& window, const EditorControls& typed,
                            const EditorControls& shown) {
  for (std::size_t i = 0; i < std::size(kEditBoxes); ++i)
    if (typed.boxes[i] != shown.boxes[i]) window.edit_box(kEditBoxes[i]).set_text(typed.boxes[i]);
  if (typed.radios != shown.radios) {
    for (std::size_t i = 0; i < std::size(kSaleRadios); ++i)
      if (typed.radios[i]) window.radio(kSaleRadios[i]).set_checked(true);
    window.panel("画板_预售时间").set_visible(window.radio("单选框_商品预售_是").checked());
    update_country_list_visibility(window);
  }
  if (typed.country != shown.country) window.combo("组合框_国家列表").set_current(typed.country);
  if (typed.presale_time != shown.presale_time)
    window.edit_box("编辑框_预售时间").set_text(typed.presale_time);
  if (typed.grid_rows != shown.grid_rows || typed.grid != shown.grid)
    restore_typed_cells(window, typed, shown);
  if (typed.image_groups != shown.image_groups || typed.image_locations != shown.image_locations) {
    rt::ListView images = window.list_view(kImageListUnit);
    images.clear();
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < typed.image_groups.size() && i < typed.image_locations.size(); ++i)
      rows.push_back({typed.image_groups[i], typed.image_locations[i]});
    if (!rows.empty()) images.add_rows(rows);
  }
}

// Shows the product on show as stored now (`show`), with what the seller
// typed since it was shown put back on top, still waiting for 保存. Typing is
// never dropped without the seller's word.
void show_keeping_typing(const rt::Window& window, const std::function<void()>& show) {
  const EditorControls typed = read_editor_controls(window);
  const EditorControls shown = g_shown_controls;
  const std::string key = editor_state().EditorProductKey;
  const bool category_chosen = g_category_chosen, freight_chosen = g_freight_chosen;
  const int category = window.combo(kEditorCategoryCombo).current();
  const int freight = window.combo(kEditorFreightCombo).current();
  const bool emptied = g_emptied_since_shown;
  show();
  if (editor_state().EditorProductKey != key) return;  // gone from the store: nothing to save into
  if (emptied) {
    // What the seller emptied stays empty, and the save still asks before it
    // replaces the product: the whole editor goes back as typed.
    restore_typed_controls(window, typed, read_editor_controls(window));
    write_sku_grid(window.grid(kSkuGridUnit), SkuGrid{typed.grid});
    g_emptied_since_shown = true;
  } else {
    restore_typed_controls(window, typed, shown);
  }
  if (category_chosen) {
    window.combo(kEditorCategoryCombo).set_current(category);
    note_editor_line_chosen(kEditorCategoryCombo);
  }
  if (freight_chosen) {
    window.combo(kEditorFreightCombo).set_current(freight);
    note_editor_line_chosen(kEditorFreightCombo);
  }
}

// Another writer (a batch edit, 删除, another program's save) changed the
// product on show.
void reload_keeping_typing(const rt::Window& window) {
  if (!editor_has_unsaved_changes(window)) return reload_shown_product(window);
  show_keeping_typing(window, [&window] { reload_shown_product(window); });
}

// A product no longer listed is let go (see editor_follow_list).
void forget_unlisted_product(const rt::Window& window) {
  const std::string key = editor_state().EditorProductKey;
  if (key.empty()) return;
  const std::vector<std::string> keys = main_product_list().column_texts(kColumnProductKey);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) forget_shown_product(window);
}

// Asks before typing on show is lost (see settle_unsaved_editor_changes).
bool settle_unsaved_changes(const rt::Window& owner) {
  const rt::Window window = editor_window();
  if (!window.loaded() || !editor_has_unsaved_changes(window)) return true;
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNoCancel;
  options.icon = rt::Icon::Question;
  options.owner = &owner;
  switch (rt::message_box(kUnsavedChangesQuestion, "提示", options)) {
    case rt::Answer::Yes:
      if (!save_product_from_editor()) return false;
      show_tip(1);
      return true;
    case rt::Answer::No:
      // Dropped on the seller's word: the editor shows the product as stored.
      reload_shown_product(window);
      return true;
    default:
      return false;
  }
}

// The list's current row back on the product the editor shows, so that
// list and editor never tell different stories: on no row when none is
// shown. (A row left current would take the click's late second event as a
// pick of its own, and read and tell a failure again.)
void point_list_at_shown_product() {
  const std::string shown = editor_state().EditorProductKey;
  rt::ListView list = main_product_list();
  if (shown.empty()) {
    list.select_all(false);
    list.set_current_row(-1);
    return;
  }
  const std::vector<std::string> keys = list.column_texts(kColumnProductKey);
  const auto at = std::find(keys.begin(), keys.end(), shown);
  if (at == keys.end()) return;
  const int shown_row = static_cast<int>(at - keys.begin());
  list.select_all(false);
  list.set_current_row(shown_row);
  list.set_selected(shown_row, true);
}

// A pick of another product over typing not saved asks first, as a batch
// edit does. Kept: the list points at the product on show again, so that
// list and editor never tell different stories.
bool settle_before_pick(const rt::Window& window) {
  rt::ListView list = main_product_list();
  const int row = list.current_row();
  const std::string shown = editor_state().EditorProductKey;
  if (row < 0 || list.cell(row, kColumnProductKey) == shown) return true;
  if (settle_unsaved_changes(window)) return true;
  point_list_at_shown_product();
  return false;
}

void start_hint(const rt::Window& window, std::string_view box, int column, std::string_view text) {
  window.edit_box(box).set_enabled(false);
  window.tab_control("高级选择夹1").set_current(1);
  for (int i = 0; i < 3; ++i) window.radio(kColumnRadios[i]).set_checked(i == column);
  window.edit_box(kValueBox).set_focus();
  window.label(kHintLabel).set_text(text);
  flash_hint_label();
}

void bind_hints(const rt::Window& window) {
  window.edit_box(kStockBox).on_left_down([] {
    const rt::Window w = editor_window();
    if (!trim_blanks(w.edit_box(kStockBox).text()).empty())
      start_hint(w, kStockBox, 2, "↑↑↑ 【提示】库存可以在这里修改  ↑↑↑");
  });
  const auto price_hint = [&window](std::string_view box, int column) {
    window.edit_box(box).on_left_down([box, column] {
      if (editor_state().EditorRangePriceFlag == 1)
        start_hint(editor_window(), box, column, "↑↑↑ 【提示】区间价可以在这里修改  ↑↑↑");
    });
  };
  price_hint(kGroupPriceBox, 0);
  price_hint(kSinglePriceBox, 1);
}

void save_and_then(bool publish) {
  if (!save_product_from_editor()) return;
  show_tip(1);
  if (!publish) return;
  if (const std::function<void()> open = g_open_publish_window.get()) open();
}

void clear_button() {
  clear_product_editor();
  g_emptied_since_shown = !editor_state().EditorProductKey.empty();
  update_editor_state([](EditorState& state) { state.EditorSaveTime = "0"; });
}

// Emptied on purpose (清空信息, the list commands, 其他): nothing of what
// was shown waits to be saved.
void empty_editor(const rt::Window& window) {
  clear_editor_controls(window);
  note_controls_shown(window);
}

}  // namespace

const std::vector<rt::UnitSpec>& product_editor_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> list;
    for (std::string_view box : kEditBoxes) list.push_back({std::string(box), K::EditBox});
    for (std::string_view button : kButtons) list.push_back({std::string(button), K::Button});
    for (std::string_view radio : kColumnRadios) list.push_back({std::string(radio), K::Radio});
    for (const auto& [radio, rule] : kOperationRadios) list.push_back({std::string(radio), K::Radio});
    for (std::string_view box : {kSkipZero, kRoundTenths, kRoundYuan})
      list.push_back({std::string(box), K::CheckBox});
    list.push_back({std::string(kValueBox), K::EditBox});
    list.push_back({std::string(kSkuGridUnit), K::Grid});
    list.push_back({std::string(kCountLabel), K::Label});
    list.push_back({std::string(kHintLabel), K::Label});
    list.push_back({std::string(kImageListUnit), K::ListView});
    list.push_back({"图片框_主图预览", K::PictureBox});
    list.push_back({"图片框_详情图预览", K::PictureBox});
    list.push_back({"高级选择夹1", K::TabControl});
    return list;
  }();
  return units;
}

void set_open_publish_window(std::function<void()> routine) { g_open_publish_window.set(std::move(routine)); }

void set_held_saved_text(std::function<std::string(std::string_view result)> routine) {
  g_held_saved_text.set(std::move(routine));
}

// ---- Loading

namespace {

// Refused while a data job runs; typing on show is settled first.
bool pick_may_go_on(const rt::Window& window) {
  if (DataJobRunning.load() == 1) {
    warn(window, "正在导入商品，请导入结束后再操作");
    return false;
  }
  return settle_before_pick(window);
}

}  // namespace

void load_product_into_editor(std::chrono::steady_clock::time_point picked) {
  const rt::Window window = editor_window();
  if (!window.loaded()) return;
  // Whatever of the pick fails (a 保存 asked for first included) is told
  // once the pick is over, once for each cause.
  SellerStoreCall teller(window, picked);
  g_row_picked = main_product_list().current_row();
  const bool go_on = [&] {
    const rt::QueuedLockCall queued(picked);
    return pick_may_go_on(window);
  }();
  if (!go_on) {
    g_row_picked = -1;
    return;
  }
  const unsigned pick = ++g_pick;
  ++g_reads_running;
  struct Read {
    bool made = false;
    int row = -1;
    std::string key;
    TextArray fields;
    ProductCall call;
  };
  const auto read = std::make_shared<Read>();
  // Waited for, pumping, as before: a dropped handle would stop the read at
  // its start, and the log would show a stop at every pick. What it read is
  // shown here, inside the pick, so that its failure is told as the pick's.
  window
      .start_job(
          [read, pick, picked] {
            const rt::QueuedLockCall queued_read(picked);
            rt::ListView list = main_product_list();
            read->row = list.current_row();
            if (read->row < 0 || pick != g_pick.load()) return;
            read->key = list.cell(read->row, kColumnProductKey);
            const EditorState state = editor_state();
            // Another product is always read: no stored field holds a line break.
            const std::string_view compare =
                read->key == state.EditorProductKey ? std::string_view(state.EditorSaveTime) : "\n";
            read->call = local_store().product_record(3, &read->fields, &read->key, compare);
            read->made = true;
          },
          {.name = "读取商品"})
      .wait();
  if (read->made) apply_loaded_record(pick, read->call, read->row, read->key, read->fields, teller);
  if (pick == g_pick.load()) g_row_picked = -1;
  --g_reads_running;
}

bool product_editor_loading() { return g_pick_pending.load() || g_reads_running.load() > 0; }

void fill_editor_controls(const rt::Window& window, const TextArray& fields) {
  const ProductView view = make_product_view(fields);
  clear_product_editor();
  const std::pair<std::string_view, const std::string*> texts[] = {{kTitleBox, &view.title},
                                                                   {kDescriptionBox, &view.description},
                                                                   {kGroupPriceBox, &view.group_price},
                                                                   {kSinglePriceBox, &view.single_price},
                                                                   {kMarketPriceBox, &view.market_price},
                                                                   {kStockBox, &view.stock},
                                                                   {kGroupSizeBox, &view.group_size},
                                                                   {kColoursBox, &view.colours},
                                                                   {kSizesBox, &view.sizes},
                                                                   {kItemCodeBox, &view.item_code}};
  g_stored_bytes.clear();
  g_ambiguous_bytes.clear();
  for (const auto& [box, text] : texts) set_box_text(window, box, *text);
  check_text_length(60, window, kTitleBox, true);
  check_text_length(500, window, kDescriptionBox, false);

  window.radio(view.imported ? "单选框_商品类型_进口" : "单选框_商品类型_普通").set_checked(true);
  if (view.imported) window.combo("组合框_国家列表").set_current(view.country_index);
  update_country_list_visibility(window);
  window.radio(view.presale ? "单选框_商品预售_是" : "单选框_商品预售_否").set_checked(true);
  window.radio(view.shipping_48_hours ? "单选框_发货时间_48小时" : "单选框_发货时间_24小时")
      .set_checked(true);
  set_seven_day_radios(window, view.seven_day_return ? "1" : "0");
  set_fake_compensation_radios(window, view.fake_compensation ? "1" : "0");
  for (std::string_view box : {kGroupPriceBox, kSinglePriceBox, kStockBox})
    window.edit_box(box).set_enabled(true);

  if (!view.first_main_image.empty()) {
    set_preview_image_location(view.first_main_image);
    show_image_preview_thread(window, 0);
  }
  g_category_stored = view.category_line;
  g_freight_stored = view.freight_line;
  g_category_note = show_stored_line(window, kEditorCategoryCombo, "商品分类", view.category_line);
  g_freight_note = show_stored_line(window, kEditorFreightCombo, "运费模板", view.freight_line);
  show_line_notes(window);
  fill_sku_grid(window, product_field(fields, kSkuMapField));

  rt::ListView images = window.list_view(kImageListUnit);
  std::vector<std::vector<std::string>> rows;
  for (const auto& [group, location] : view.image_rows) rows.push_back({group, location});
  if (!rows.empty()) images.add_rows(rows);
  ImageGroups groups;
  collect_image_groups(images, false, groups);
}

void fill_sku_grid(const rt::Window& window, std::string_view sku_map) {
  rt::Grid grid = window.grid(kSkuGridUnit);
  const SpecNames names = current_spec_names();
  const std::vector<std::string> header = {"SKU图",  names.spec1_name, names.spec2_name, "团购价",
                                           "单买价", "库存",           "商家编码"};
  grid.set_column_titles(header);
  const SkuGrid rows = sku_grid_from_map(sku_map);
  write_sku_grid_keeping_bytes(grid, rows);
  for (int c = 0; c < kSkuGridColumns; ++c) grid.set_cell(0, c, header[static_cast<std::size_t>(c)]);
  window.label(kCountLabel).set_text(sku_count_text(rows.rows.size()));
}

void add_image_group_rows(rt::ListView list, const TextArray& images, std::string_view group) {
  for (const std::string& image : images)
    if (!image.empty() && image != "0") list.add_row({std::string(group), image});
}

void set_seven_day_radios(const rt::Window& window, std::string_view value) {
  window.radio(value == "1" ? "单选框_七天退货_是" : "单选框_七天退货_否").set_checked(true);
}

void set_fake_compensation_radios(const rt::Window& window, std::string_view value) {
  window.radio(value == "1" ? "单选框_假一赔十_是" : "单选框_假一赔十_否").set_checked(true);
}

SkuGrid read_sku_grid(rt::Grid grid) {
  SkuGrid rows;
  for (int r = 1; r < grid.row_count(); ++r) {
    SkuGridRow row;
    for (int c = 0; c < kSkuGridColumns; ++c) row[static_cast<std::size_t>(c)] = grid.cell(r, c);
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

void write_sku_grid(rt::Grid grid, const SkuGrid& rows) {
  const std::string header[kSkuGridColumns] = {grid.cell(0, 0), grid.cell(0, 1), grid.cell(0, 2),
                                               grid.cell(0, 3), grid.cell(0, 4), grid.cell(0, 5),
                                               grid.cell(0, 6)};
  grid.set_column_count(kSkuGridColumns);
  grid.set_row_count(static_cast<int>(rows.rows.size()) + 1);
  for (int c = 0; c < kSkuGridColumns; ++c) grid.set_cell(0, c, header[c]);
  for (std::size_t r = 0; r < rows.rows.size(); ++r)
    for (int c = 0; c < kSkuGridColumns; ++c)
      grid.set_cell(static_cast<int>(r) + 1, c, rows.rows[r][static_cast<std::size_t>(c)]);
}

void write_sku_grid_keeping_bytes(rt::Grid grid, const SkuGrid& rows) {
  write_sku_grid(grid, rows);
  for (std::size_t r = 0; r < rows.rows.size(); ++r)
    for (int c = 0; c < kSkuGridColumns; ++c)
      remember_stored_bytes(rows.rows[r][static_cast<std::size_t>(c)], grid.cell(static_cast<int>(r) + 1, c));
}

// ---- Saving

namespace {

constexpr std::string_view kMoveValueBoxes[] = {kGroupPriceBox, kTitleBox, kItemCodeBox, kDescriptionBox,
                                                kStockBox};

std::size_t edit_box_index(std::string_view box) {
  return static_cast<std::size_t>(std::find(std::begin(kEditBoxes), std::end(kEditBoxes), box) -
                                  std::begin(kEditBoxes));
}

bool typed_since_shown(const rt::Window& window, std::string_view box) {
  const std::size_t at = edit_box_index(box);
  // Before any product was shown the editor showed nothing.
  const std::string shown = at < g_shown_controls.boxes.size() ? g_shown_controls.boxes[at] : std::string();
  return window.loaded() && window.edit_box(box).text() != shown;
}

}  // namespace

TextArray editor_typed_move_values() {
  TextArray values;
  const rt::Window window = editor_window();
  for (std::string_view box : kMoveValueBoxes)
    values.push_back(typed_since_shown(window, box) ? trim_blanks(box_text(window, box)) : std::string());
  return values;
}

bool editor_has_other_unsaved_changes() {
  const rt::Window window = editor_window();
  if (!window.loaded() || editor_state().EditorProductKey.empty()) return false;
  if (g_line_chosen_since_shown) return true;
  EditorControls now = read_editor_controls(window);
  for (std::string_view box : kMoveValueBoxes) {
    const std::size_t at = edit_box_index(box);
    if (at < now.boxes.size() && at < g_shown_controls.boxes.size())
      now.boxes[at] = g_shown_controls.boxes[at];
  }
  return now != g_shown_controls;
}

namespace {

// True when the save may replace the product the seller emptied.
bool confirm_save_over_emptied(const rt::Window& window, const std::string& key) {
  if (!g_emptied_since_shown || key.empty()) return true;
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
  g_emptied_since_shown = false;
  return true;
}

}  // namespace

bool save_product_from_editor() {
  const rt::Window window = editor_window();
  if (!window.loaded()) return false;
  SellerStoreCall teller(window);
  const EditorState state = editor_state();
  if (!confirm_save_over_emptied(window, state.EditorProductKey)) return false;
  if (sku_map_malformed(state.EditorSkuMap)) {
    warn(window, kMalformedSkuMessage);
    return false;
  }
  const auto box = [&window](std::string_view name) { return trim_blanks(box_text(window, name)); };
  std::string title = box(kTitleBox);
  make_title_safe(title);
  std::string description = box(kDescriptionBox);
  if (description.empty()) description = title;
  const PublishDefaults defaults = read_publish_defaults(window);
  if (const std::string refusal = presale_days_refusal(defaults); !refusal.empty()) {
    warn(window, refusal);
    return false;
  }
  int count = 0;
  const std::string category_line = get_combo_text(defaults.category, 0, count);
  const std::string freight_line = get_combo_text(defaults.freight_template, 0, count);
  const SpecNames names = current_spec_names();
  const StoreSettings settings = store_settings();

  rt::Grid grid_unit = window.grid(kSkuGridUnit);
  SkuGrid grid = read_sku_grid(grid_unit);
  for (SkuGridRow& row : grid.rows)
    for (std::string& cell : row) cell = stored_bytes_of(cell);
  ImageGroups images;
  collect_image_groups(window.list_view(kImageListUnit), true, images);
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
  input.sku_images = images.sku_images;
  input.default_stock = settings.default_stock;
  input.per_spec_images = settings.sku_image_per_size;
  input.spec1_name = names.spec1_name;
  const EditorSaveResult result = reconcile_editor_save(grid, input);
  if (!result.failure.empty()) {
    warn(window, result.failure);
    return false;
  }
  if (!result.question.empty()) {
    rt::MessageBoxOptions options;
    options.buttons = rt::Buttons::YesNo;
    options.icon = rt::Icon::Question;
    options.owner = &window;
    if (rt::message_box(result.question, "提示", options) != rt::Answer::Yes) return false;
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

  const auto joined = [](const TextArray& items) {
    std::string text;
    for (const std::string& item : items)
      text += (text.empty() ? "" : std::string(kListItemSeparator)) + item;
    return text;
  };
  const std::string item_code = box(kItemCodeBox);
  const std::string group_size = box(kGroupSizeBox);
  // Values as every record writer stores them: an empty value or "0" is one blank.
  const auto stored_form = [](int field, std::string text) {
    return std::pair{field, normalize_cell_text(text, true)};
  };
  ProductFieldValues values = {
      stored_form(kTitleField, title),
      stored_form(kDescriptionField, description),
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
  if (g_category_chosen && !category_line.empty())
    values.push_back(stored_form(kCategoryField, category_line));
  if (g_freight_chosen && !freight_line.empty())
    values.push_back(stored_form(kFreightTemplateField, freight_line));
  const std::string key = state.EditorProductKey;
  bool changed_elsewhere = false;
  bool deleted = false;
  std::string saved_time;
  std::string status_text = "已保存";
  bool held = false;
  std::string status_kept;  // 发布状态, which a 保存 leaves as it is
  std::vector<std::string> stored_lines;
  static const std::vector<int> kDeciding = {kProductSavedTimeField, kProductStatusField,
                                             kProductResultField};
  static const std::vector<int> kLines = {kCategoryField, kFreightTemplateField};
  const ProductCall stored = change_product_record(
      key, kDeciding,
      [&](const TextArray& before) {
        const AskedFields was(kDeciding, before);
        // A deleted product stays deleted (publishing and import pass it by):
        // "已保存" on its row would claim a state it is not in. Asked first,
        // as a deletion elsewhere changes the stored time too, and reloading
        // would only invite a second 保存 that is refused.
        if (trim_blanks(was[kProductStatusField]) == publish_status_text(kDeletedStatus)) {
          deleted = true;
          return ProductFieldValues{};
        }
        // Another writer (a batch edit, a publish result) stored the product
        // after this editor read it: writing the editor back would undo it.
        if (was[kProductSavedTimeField] != state.EditorStoredTime) {
          changed_elsewhere = true;
          return ProductFieldValues{};
        }
        saved_time = next_saved_time(was[kProductSavedTimeField]);
        ProductFieldValues all = values;
        all.emplace_back(kProductSavedTimeField, saved_time);
        // Decided in the write's own transaction, so a hold another run set
        // since the product was shown is kept too; its text stays the
        // product's 发布结果, as that is what the seller must act on.
        held = product_held(was[kProductStatusField], was[kProductResultField]);
        status_kept = was[kProductStatusField];
        if (held)
          status_text = was[kProductResultField];
        else
          all.push_back(stored_form(kProductResultField, status_text));
        return all;
      },
      kLines, &stored_lines);
  if (changed_elsewhere) {
    reload_keeping_typing(window);
    warn(window, kChangedElsewhereMessage);
    return false;
  }
  if (deleted) {
    // The row says so too, as after a deletion in this program.
    write_rows_with_key(main_product_list(), key, {make_field_pair(kColumnStatus, "已删除")},
                        RowCellColour{kColumnStatus, kColourRed, kColourGreen});
    warn(window, kDeletedProductMessage);
    return false;
  }
  if (stored.result != ProductResult::Done) {
    teller.tell(product_write_failure_text(stored), stored);
    return false;
  }
  update_editor_state([&](EditorState& s) { s.EditorStoredTime = saved_time; });
  if (!held) note_changed_here(ChangeHere::Saved, key, saved_time, status_kept, status_text);
  note_controls_shown(window);
  const AskedFields lines(kLines, stored_lines);
  const std::string category = lines[kCategoryField];
  const std::string freight = lines[kFreightTemplateField];
  g_category_stored = category;
  g_freight_stored = freight;
  // Rows are found by the key: the row the product was loaded from may have
  // moved since, when rows above it were removed.
  const auto cell = [](std::string text) {
    std::string list = convert_list_separators(text, 0);
    return normalize_cell_text(list, true);
  };
  write_rows_with_key(
      main_product_list(), key,
      {make_field_pair(kColumnStatus, shown_product_result(status_text)),
       make_field_pair(kColumnTitle, title), make_field_pair(kColumnMarketPrice, result.market_price),
       make_field_pair(kColumnDescription, description),
       make_field_pair(kColumnGroupPrice, result.group_price),
       make_field_pair(kColumnSinglePrice, result.single_price),
       make_field_pair(kColumnTotalStock, result.total_stock), make_field_pair(kColumnItemCode, item_code),
       make_field_pair(kColumnColours, cell(result.colours)),
       make_field_pair(kColumnSizes, cell(result.sizes)), make_field_pair(kColumnCategory, category),
       make_field_pair(kColumnFreight, freight), make_field_pair(kColumnProductKey, key)});
  show_hold(window, held);
  if (held) {
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Information;
    options.owner = &window;
    // Told as the publish rows tell the hold: whose request still holds it.
    const std::function<std::string(std::string_view)> tell = g_held_saved_text.get();
    rt::message_box(tell ? tell(status_text) : std::string(kHeldSavedMessage), "提示", options);
  }
  return true;
}

void batch_set_sku_column() {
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

// ---- Live checks

void note_editor_line_chosen(std::string_view combo) {
  g_line_chosen_since_shown = true;
  const rt::Window window = editor_window();
  const auto choice = [&window, combo] {
    return window.loaded() ? window.combo(combo).text() : std::string();
  };
  if (combo == kEditorCategoryCombo) {
    g_category_chosen = true;
    g_category_choice = choice();
    g_category_note.clear();
  }
  if (combo == kEditorFreightCombo) {
    g_freight_chosen = true;
    g_freight_choice = choice();
    g_freight_note.clear();
  }
  if (window.loaded()) show_line_notes(window);
}

void editor_combos_refilled() {
  const auto run = [] {
    if (const rt::Window window = editor_window(); window.loaded()) show_lines_after_refill(window);
  };
  // Behind the refill's own writes, which a worker queues in order.
  if (rt::on_window_thread())
    run();
  else
    rt::post_to_window_thread(run);
}

void check_text_length(std::size_t limit, const rt::Window& window, std::string_view box, bool count_bytes) {
  rt::EditBox edit = window.edit_box(box);
  const std::string text = trim_blanks(edit.text());
  const std::size_t length = count_bytes ? text.size() : count_characters(text);
  edit.set_text_colour(length > limit ? kColourRed : 0);
}

void flash_hint_label() {
  const rt::Window window = editor_window();
  if (!window.loaded()) return;
  g_hint_round = 0;
  window
      .timer(kHintTimer,
             [] {
               const rt::Window w = editor_window();
               rt::Label label = w.label(kHintLabel);
               if (++g_hint_round > kHintRounds) {
                 w.timer(kHintTimer).stop();
                 label.set_text("");
                 return;
               }
               label.set_text_colour(g_hint_round % 2 == 1 ? kColourGreen : kColourRed);
             })
      .set_interval(300);
}

void update_country_list_visibility(const rt::Window& window) {
  const bool imported = window.radio("单选框_商品类型_进口").checked();
  window.label("标签_国家列表").set_visible(imported);
  window.combo("组合框_国家列表").set_visible(imported);
}

// ---- Binding

void bind_product_editor(const rt::Window& window) {
  // A new window shows no product yet: what the one before it showed is no
  // measure of what is typed into this one. Kept, it would take a box that
  // holds the last shown product's words for untouched, and 一键搬家 would
  // drop the seller's values without asking.
  g_category_chosen = g_freight_chosen = false;
  note_controls_shown(window);
  const auto on_window_thread = [](void (*routine)(const rt::Window&)) {
    return [routine] {
      const rt::Window w = editor_window();
      if (!w.loaded()) return;
      if (rt::on_window_thread()) return routine(w);
      rt::run_on_window_thread([&w, routine] { routine(w); });
    };
  };
  set_clear_product_editor(on_window_thread(empty_editor));
  set_release_product_editor(on_window_thread(forget_shown_product));
  set_reload_product_editor(on_window_thread(reload_keeping_typing));
  set_editor_follow_list(on_window_thread(forget_unlisted_product));
  set_settle_unsaved_editor_changes(settle_unsaved_changes);
  rt::ListView list = window.list_view(kMainListUnit);
  // A click raises both events; one load (and at most one refusal) follows.
  const auto pick = [] {
    if (main_product_list().current_row() == g_row_picked.load()) return;
    if (g_pick_pending.exchange(true)) return;
    rt::post_to_window_thread([picked = std::chrono::steady_clock::now()] {
      g_pick_pending = false;
      load_product_into_editor(picked);
    });
  };
  // A click whose row is no longer the current one (a pick that failed, or
  // one the seller kept from losing typing, pointed the list back) has been
  // answered already: loading again would read the product on show anew and
  // repeat the answer, or the question.
  list.on_row_clicked([pick](int row, int) {
    if (row == main_product_list().current_row()) pick();
  });
  list.on_selection_changed(pick);

  window.edit_box(kTitleBox).on_edited([] { check_text_length(60, editor_window(), kTitleBox, true); });
  window.edit_box(kDescriptionBox).on_edited([] {
    check_text_length(500, editor_window(), kDescriptionBox, false);
  });
  bind_hints(window);
  window.radio("单选框_商品预售_是").on_click([] {
    const rt::Window w = editor_window();
    if (w.radio("单选框_商品预售_是").checked()) w.panel("画板_预售时间").set_visible(true);
  });
  window.radio("单选框_商品预售_否").on_click([] {
    const rt::Window w = editor_window();
    if (w.radio("单选框_商品预售_否").checked()) w.panel("画板_预售时间").set_visible(false);
  });
  for (std::string_view radio : {"单选框_商品类型_普通", "单选框_商品类型_进口"})
    window.radio(radio).on_click([] { update_country_list_visibility(editor_window()); });

  // The freight combo's own handler (the shop's template setting) reports its choices.
  window.combo(kEditorCategoryCombo).on_selected([](int) { note_editor_line_chosen(kEditorCategoryCombo); });
  window.button("按钮_保存商品").on_click([] { save_and_then(false); });
  window.button("按钮_保存并发布商品").on_click([] { save_and_then(true); });
  window.button("按钮_清空商品信息").on_click(clear_button);
  window.button("按钮_新建商品").on_click(create_blank_product);
  window.button("按钮_SKUMAP_设置_批量设置").on_click(batch_set_sku_column);
  window.check_box(kRoundYuan).on_click([] {
    const rt::Window w = editor_window();
    if (w.check_box(kRoundYuan).checked()) w.check_box(kRoundTenths).set_checked(false);
  });
  window.check_box(kRoundTenths).on_click([] {
    const rt::Window w = editor_window();
    if (w.check_box(kRoundTenths).checked()) w.check_box(kRoundYuan).set_checked(false);
  });
}

}  // namespace lark
