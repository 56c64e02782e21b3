#include "store/product_editor_session.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "images/image_list_panel.h"
#include "runtime/file_lock.h"
#include "runtime/forms_commands.h"
#include "store/app_flags.h"
#include "store/editor_state.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/main_window_readers.h"
#include "store/product_editor.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_hold.h"
#include "store/seller_store_calls.h"
#include "store/spec_names.h"

namespace lark::editor_session {

namespace {

void remember_stored_bytes(const std::string& stored, const std::string& shown) {
  Session& kept = session();
  if (shown == stored || kept.ambiguous_bytes.count(shown)) return;
  const auto [at, added] = kept.stored_bytes.emplace(shown, stored);
  if (!added && at->second != stored) {
    kept.stored_bytes.erase(at);
    kept.ambiguous_bytes.insert(shown);
  }
}

}  // namespace

void clear_editor_controls(const rt::Window& window) {
  for (std::string_view box : kEditBoxes) window.edit_box(box).set_text("");
  window.picture_box("图片框_主图预览").clear_image();
  window.picture_box("图片框_详情图预览").clear_image();
  window.grid(kSkuGridUnit).set_row_count(0);
  window.label(kCountLabel).set_text(sku_count_text(0));  // the count of the grid now empty
  window.list_view(kImageListUnit).clear();
}

std::string stored_bytes_of(const std::string& shown) {
  const std::map<std::string, std::string>& stored_bytes = session().stored_bytes;
  const auto at = stored_bytes.find(shown);
  return at == stored_bytes.end() ? shown : at->second;
}

void set_box_text(const rt::Window& window, std::string_view box, const std::string& text) {
  rt::EditBox edit = window.edit_box(box);
  edit.set_text(text);
  remember_stored_bytes(text, edit.text());
}

std::string box_text(const rt::Window& window, std::string_view box) {
  return stored_bytes_of(window.edit_box(box).text());
}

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

void note_controls_shown(const rt::Window& window) {
  session().shown_controls = read_editor_controls(window);
  session().line_chosen_since_shown = false;
  session().emptied_since_shown = false;
}

namespace {

bool editor_has_unsaved_changes(const rt::Window& window) {
  if (editor_state().EditorProductKey.empty()) return false;
  return session().line_chosen_since_shown || read_editor_controls(window) != session().shown_controls;
}

}  // namespace

// A held product says so for as long as it is on show: its 发布状态 column
// can scroll out of sight while it is edited.
void show_hold(const rt::Window& window, bool held) {
  window.label(kHoldLabel).set_text(held ? kHeldOnShowText : "");
}

namespace {

// Shows a record read whole (window thread).
void show_record(const rt::Window& window, int row, const std::string& key, const TextArray& fields) {
  update_editor_state([&](EditorState& state) {
    state.EditorRow = row;
    state.EditorProductKey = key;
    state.EditorSkuMap = completed_sku_map(fields);
    state.EditorSaveTime = product_field(fields, kProductSavedTimeField);
    state.EditorStoredTime = product_field(fields, kProductSavedTimeField);
    state.EditorLoadedGroupPrice = product_field(fields, kGroupPriceField);
    state.EditorLoadedSinglePrice = product_field(fields, kSinglePriceField);
    state.EditorRangePriceFlag = product_field(fields, kRangePriceFlagField) == "1" ? 1 : 0;
  });
  fill_editor_controls(window, fields);
  show_hold(window, product_held(fields));
  session().category.chosen = session().freight.chosen = false;
  note_controls_shown(window);
  if (sku_map_malformed(product_field(fields, kSkuMapField))) warn(window, kMalformedSkuMessage);
}

}  // namespace

// The editor lets its product go: emptied, with no product to save into.
void forget_shown_product(const rt::Window& window) {
  clear_editor_controls(window);
  session().category.chosen = session().freight.chosen = false;
  session().category.note.clear();
  session().freight.note.clear();
  session().category.stored.clear();
  session().freight.stored.clear();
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

namespace {

void show_keeping_typing(const rt::Window& window, const std::function<void()>& show);
void point_list_at_shown_product();

// Shows what the pick read: on the window thread, in one go.
void apply_loaded_record(unsigned pick, const ProductFields& read, int row, const std::string& key,
                         SellerStoreCall& teller) {
  if (pick != session().pick.newest.load()) return;
  const rt::Window window = editor_window();
  if (!window.loaded()) return;
  const ProductResult result = read.result;
  const TextArray& fields = read.values;
  if (result == ProductResult::Unchanged) {
    update_editor_state([row](EditorState& state) { state.EditorRow = row; });
    return;
  }
  // A pick that shows nothing leaves the editor on its product: so does the list.
  if (result != ProductResult::Done || fields.size() < kFewestProductFields) point_list_at_shown_product();
  if (result == ProductResult::Failed)
    return teller.tell(with_product_store_cause("打开商品数据失败", read.cause), read.cause,
                       read.met_in_front);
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
// A read that failed (another program kept the file past the wait) or that
// the store refused says nothing of the product: it stays on show, and the
// failure is told as a pick tells it.
void reload_shown_product(const rt::Window& window) {
  const EditorState state = editor_state();
  if (state.EditorProductKey.empty()) return;
  ProductFields product = read_product(local_store(), state.EditorProductKey, "\n");
  if (product.result == ProductResult::Done && product.values.size() >= kFewestProductFields)
    return show_record(window, state.EditorRow, state.EditorProductKey, product.values);
  if (product.result == ProductResult::Failed) {
    SellerStoreCall teller(window);
    return teller.tell(with_product_store_cause("打开商品数据失败", product.cause), product.cause,
                       product.met_in_front);
  }
  if (store_told_the_seller(product.result)) return;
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
  const EditorControls shown = session().shown_controls;
  const std::string key = editor_state().EditorProductKey;
  const bool category_chosen = session().category.chosen, freight_chosen = session().freight.chosen;
  const int category = window.combo(kEditorCategoryCombo).current();
  const int freight = window.combo(kEditorFreightCombo).current();
  const bool emptied = session().emptied_since_shown;
  show();
  if (editor_state().EditorProductKey != key) return;  // gone from the store: nothing to save into
  if (emptied) {
    // What the seller emptied stays empty, and the save still asks before it
    // replaces the product: the whole editor goes back as typed.
    restore_typed_controls(window, typed, read_editor_controls(window));
    write_sku_grid(window.grid(kSkuGridUnit), SkuGrid{typed.grid});
    // show() counted the product's SKUs; the grid holds the typed rows again.
    window.label(kCountLabel).set_text(sku_count_text(typed.grid.size()));
    session().emptied_since_shown = true;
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

}  // namespace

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
      if (!save_product_from_editor()) {
        show_tip(0);
        return false;
      }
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

namespace {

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

// Refused while a data job runs; typing on show is settled first.
bool pick_may_go_on(const rt::Window& window) {
  if (DataJobRunning.load() == 1) {
    warn(window, "正在导入商品，请导入结束后再操作");
    return false;
  }
  return settle_before_pick(window);
}

}  // namespace
}  // namespace lark::editor_session

namespace lark {

void load_product_into_editor(std::chrono::steady_clock::time_point picked) {
  using namespace editor_session;
  const rt::Window window = editor_window();
  if (!window.loaded()) return;
  // Whatever of the pick fails (a 保存 asked for first included) is told
  // once the pick is over, once for each cause.
  SellerStoreCall teller(window, picked);
  session().pick.row = main_product_list().current_row();
  const bool go_on = [&] {
    const rt::QueuedLockCall queued(picked);
    return pick_may_go_on(window);
  }();
  if (!go_on) {
    session().pick.row = -1;
    return;
  }
  const unsigned pick = ++session().pick.newest;
  ++session().pick.reads_running;
  struct Read {
    bool made = false;
    int row = -1;
    std::string key;
    ProductFields product;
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
            if (read->row < 0 || pick != session().pick.newest.load()) return;
            read->key = list.cell(read->row, kColumnProductKey);
            const EditorState state = editor_state();
            // Another product is always read: no stored field holds a line break.
            const std::string_view compare =
                read->key == state.EditorProductKey ? std::string_view(state.EditorSaveTime) : "\n";
            read->product = read_product(local_store(), read->key, compare);
            read->made = true;
          },
          {.name = "读取商品"})
      .wait();
  if (read->made) apply_loaded_record(pick, read->product, read->row, read->key, teller);
  if (pick == session().pick.newest.load()) session().pick.row = -1;
  --session().pick.reads_running;
}

bool product_editor_loading() {
  using namespace editor_session;
  return session().pick.pending.load() || session().pick.reads_running.load() > 0;
}

void fill_editor_controls(const rt::Window& window, const TextArray& fields) {
  using namespace editor_session;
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
  session().stored_bytes.clear();
  session().ambiguous_bytes.clear();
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
  session().category.stored = view.category_line;
  session().freight.stored = view.freight_line;
  session().category.note = show_stored_line(window, kEditorCategoryCombo, "商品分类", view.category_line);
  session().freight.note = show_stored_line(window, kEditorFreightCombo, "运费模板", view.freight_line);
  show_line_notes(window);
  fill_sku_grid(window, completed_sku_map(fields));

  rt::ListView images = window.list_view(kImageListUnit);
  std::vector<std::vector<std::string>> rows;
  for (const auto& [group, location] : view.image_rows) rows.push_back({group, location});
  if (!rows.empty()) images.add_rows(rows);
  ImageGroups groups;
  collect_image_groups(images, false, groups);
}

void fill_sku_grid(const rt::Window& window, std::string_view sku_map) {
  using namespace editor_session;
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
  using namespace editor_session;
  write_sku_grid(grid, rows);
  for (std::size_t r = 0; r < rows.rows.size(); ++r)
    for (int c = 0; c < kSkuGridColumns; ++c)
      remember_stored_bytes(rows.rows[r][static_cast<std::size_t>(c)], grid.cell(static_cast<int>(r) + 1, c));
}

}  // namespace lark
