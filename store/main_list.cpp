/*
 * Keeps the main window for the store and does the product list's row work: it turns record fields
 * and field pairs into cells, finds rows by the product key in column 13, writes and colours them,
 * and soft-deletes products. write_rows_with_keys parses the pairs on the calling thread, then
 * finds, writes and colours the rows in one run on the window thread. soft_delete_products reads
 * keys from the list and marks each batch deleted in its files through change_product_records. It
 * reports each failure text once per run, logs its progress, and then rewrites the deleted rows'
 * status cells.
 */
#include "store/main_list.h"

#include <algorithm>

#include "runtime/events.h"
#include "runtime/guarded.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/product_record.h"
#include "store/publish_hold.h"
#include "store/seller_store_calls.h"
#include "store/sku_map.h"
#include "store/store_jobs.h"

namespace lark {
namespace {

rt::Guarded<rt::Window> g_main_window;

// The record field a column shows; 0 for the columns no field fills.
int column_field(int column) {
  // Columns 0, 1 and 13 (serial, status, key) map to 0; list_row_cells only asks for columns 2 to
  // 12.
  switch (column) {
    case kColumnTitle:
      return kTitleField;
    case kColumnMarketPrice:
      return kMarketPriceField;
    case kColumnDescription:
      return kDescriptionField;
    case kColumnGroupPrice:
      return kGroupPriceField;
    case kColumnSinglePrice:
      return kSinglePriceField;
    case kColumnTotalStock:
      return kTotalStockField;
    case kColumnItemCode:
      return kItemNumberField;
    case kColumnColours:
      return kColoursField;
    case kColumnSizes:
      return kSizesField;
    case kColumnCategory:
      return kCategoryField;
    case kColumnFreight:
      return kFreightTemplateField;
    default:
      return 0;
  }
}

std::string delete_failure_text(const ProductCall& result) {
  // Busy and Damaged give no text, because the store has already told the seller; Done and
  // Unchanged need none.
  switch (result.result) {
    case ProductResult::BadKey:
      return "数据库和商品编号数据错误";
    case ProductResult::CannotCreate:
      return with_product_store_cause("创建数据库失败", result.cause);
    case ProductResult::Failed:
      return with_product_store_cause("打开数据库失败", result.cause);
    case ProductResult::NotFound:
      return "商品不存在，无法保存";
    default:
      return {};
  }
}

}  // namespace

const std::vector<rt::UnitSpec>& main_list_units() {
  static const std::vector<rt::UnitSpec> units = {
      {std::string(kMainListUnit), rt::UnitKind::ListView},
      {"组合框_商品分类", rt::UnitKind::Combo},
      {"组合框_运费模板", rt::UnitKind::Combo},
      {"标签_小提示", rt::UnitKind::Label},
  };
  return units;
}

void set_main_list_window(const rt::Window& window) { g_main_window.set(window); }

rt::Window main_list_window() { return g_main_window.get(); }

rt::ListView main_product_list() {
  const rt::Window window = main_list_window();
  return window.loaded() ? window.list_view(kMainListUnit) : rt::ListView();
}

std::string normalize_cell_text(std::string& text, bool blank_as_space) {
  text = trim_blanks(text);
  // A cell holding 0 counts as blank: " 0 " trims to "0" and becomes " " with blank_as_space, or
  // "" without it.
  if (text.empty() || text == "0") return blank_as_space ? " " : "";
  return text;
}

std::string make_field_pair(int index, std::string& text) {
  // With index 4 and text "  x " this gives "4*M*-*FG4*x"; an empty text gives "4*M*-*FG4* ", so
  // the value piece is never empty.
  return std::to_string(index) + std::string(kFieldPairSeparator) + normalize_cell_text(text, true);
}

std::string make_field_pair(int index, std::string_view text) {
  std::string copy(text);
  return make_field_pair(index, copy);
}

int insert_list_row(rt::ListView list, int mode, int row, const TextArray& pairs) {
  if (mode == 0) return list.row_count();
  // In mode 1, `row` becomes the index that insert_row returns, so the pairs land in the row
  // actually made; the caption is still the requested row + 1.
  if (mode == 1) row = list.insert_row(row, std::to_string(row + 1));
  // Any other mode writes nothing, and modes 1 and 2 also return 0.
  if (mode != 1 && mode != 2) return 0;
  for (const std::string& pair : pairs) {
    const TextArray parts = split_text(pair, kFieldPairSeparator);
    if (parts.empty()) continue;
    // A pair with no separator empties its column, and a column prefix that is not a number reads
    // as 0, the serial column.
    list.set_cell(row, static_cast<int>(text_to_int64(parts[0])),
                  parts.size() > 1 ? parts[1] : std::string());
  }
  return 0;
}

int get_selected_rows(rt::ListView list, std::vector<int>& rows) {
  std::vector<int> selected = list.selected_rows();
  if (!selected.empty()) rows = selected;
  return static_cast<int>(selected.size());
}

TextArray list_row_cells(const TextArray& fields, std::string_view status, std::string_view key) {
  TextArray cells(kListColumnCount);
  for (int column = kColumnTitle; column < kColumnProductKey; ++column) {
    std::string value = product_field(fields, column_field(column));
    if (column == kColumnColours || column == kColumnSizes)
      value = replace_all(value, kSkuEntrySeparator, ",");
    cells[static_cast<std::size_t>(column)] = normalize_cell_text(value, true);
  }
  // The stored status is shown the way shown_product_result renders it; an empty or "0" result
  // shows as a space.
  std::string text = shown_product_result(status);
  cells[kColumnStatus] = normalize_cell_text(text, true);
  cells[kColumnProductKey] = std::string(key);
  return cells;
}

std::vector<int> find_rows_with_key(rt::ListView list, std::string_view key) {
  if (key.empty()) return {};
  // find_rows_with_keys returns one entry per key, so front() is the entry of `key`.
  return find_rows_with_keys(list, {std::string(key)}).front();
}

std::vector<std::vector<int>> find_rows_with_keys(rt::ListView list, const std::vector<std::string>& keys) {
  std::vector<std::vector<int>> rows = list.rows_with_texts(kColumnProductKey, keys);
  // The list may answer with fewer entries than there are keys; resizing keeps entry i matched to
  // key i.
  rows.resize(keys.size());
  // A row's empty key names no product.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].empty()) rows[i].clear();
  return rows;
}

std::vector<int> write_rows_with_key(rt::ListView list, std::string_view key, const TextArray& pairs,
                                     const std::optional<RowCellColour>& colour) {
  // With a nameless list this is an empty row set, because write_rows_with_keys then returns one
  // empty entry per key.
  return write_rows_with_keys(list, {std::string(key)}, {pairs}, colour).front();
}

std::vector<std::vector<int>> write_rows_with_keys(rt::ListView list, const std::vector<std::string>& keys,
                                                   const std::vector<TextArray>& pairs,
                                                   const std::optional<RowCellColour>& colour) {
  std::vector<std::vector<int>> rows(keys.size());
  // No list, no rows: and no trip to a window thread, which a run given no
  // list may have none of that pumps.
  if (list.name().empty()) return rows;
  // The cells of each key read here, so the window thread only places them.
  std::vector<std::vector<std::pair<int, std::string>>> cells_of(std::min(keys.size(), pairs.size()));
  for (std::size_t k = 0; k < cells_of.size(); ++k) {
    for (const std::string& pair : pairs[k]) {
      TextArray parts = split_text(pair, kFieldPairSeparator);
      if (parts.empty()) continue;
      cells_of[k].emplace_back(static_cast<int>(text_to_int64(parts[0])),
                               parts.size() > 1 ? std::move(parts[1]) : std::string());
    }
  }
  // Found and written in one call on the window thread: rows another job
  // removes between two trips would put these cells on their neighbours.
  rt::run_on_window_thread([&] {
    // `rows` is captured by reference and filled here, so the rows returned are exactly the rows
    // this call wrote.
    rows = find_rows_with_keys(list, keys);
    std::vector<rt::ListView::CellText> cells;
    for (std::size_t k = 0; k < cells_of.size(); ++k)
      for (const auto& [column, text] : cells_of[k])
        for (int row : rows[k]) cells.push_back({row, column, text});
    list.set_cells(cells);
    if (!colour) return;
    for (const std::vector<int>& of_key : rows)
      for (int row : of_key)
        set_list_cell_colour(list, row, colour->column, colour->text_colour, colour->background);
  });
  return rows;
}

int append_list_rows(rt::ListView list, const std::vector<TextArray>& rows) {
  return list.add_rows(rows, true);
}

void set_list_cell_colour(rt::ListView list, int row, int column, std::uint32_t text_colour,
                          std::uint32_t background) {
  if (text_colour == list.text_colour() && background == list.background_colour()) {
    list.clear_cell_colours(row, column);
  } else {
    list.set_cell_colours(row, column, text_colour, background);
  }
}

void clear_row_colours() { main_product_list().clear_all_cell_colours(); }

void soft_delete_products(bool all_rows, std::chrono::steady_clock::time_point made) {
  rt::ListView list = main_product_list();
  std::vector<std::string> keys;
  if (all_rows) {
    keys = list.column_texts(kColumnProductKey);
  } else {
    std::vector<int> rows;
    get_selected_rows(list, rows);
    keys = list.column_texts(kColumnProductKey, rows);
  }
  for (std::string& key : keys) key = trim_blanks(key);
  // Blank keys are dropped, because a row without a key names no product in any file.
  std::erase(keys, std::string());
  // A product listed on several rows (imported again beside itself) is
  // marked once and counted once; the write finds all its rows by key.
  remove_duplicate_items(keys);
  // `run` remembers which texts this deletion has told, so a failure that many products meet is
  // shown once.
  StoreCallRun run(made);
  const std::string deleted = publish_status_text(kDeletedStatus);
  // The editor's key is read once; each batch compares its deleted keys against it.
  const std::string editor_key = editor_state().EditorProductKey;
  // The job's end line holds how far it got, kept at every batch: a run
  // stopped as the program closes has no one to show a message to.
  rt::JobTally failures;
  std::size_t marked = 0;
  // The logged line reads, for 250 keys with 100 marked, "商品 250 个：已删除 100", with whatever
  // failures.text adds.
  const auto account = [&] {
    rt::job_log_outcome(
        failures.text("商品 " + std::to_string(keys.size()) + " 个：已删除 " + std::to_string(marked)));
  };
  // This is logged before the first batch, so a run stopped at once still records 0 deleted.
  account();
  // Were the batch size 100, 250 keys would go as keys 0–99, 100–199 and 200–249.
  for (std::size_t first = 0; first < keys.size(); first += kProductBatchSize) {
    // A stop is checked only between batches; rows of unwritten batches keep their status, and the
    // last logged line stands.
    if (rt::job_stop_requested()) return;
    // One transaction a batch: a stop or a kill leaves whole batches deleted.
    const std::vector<std::string> batch(
        keys.begin() + static_cast<std::ptrdiff_t>(first),
        keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), first + kProductBatchSize)));
    std::vector<std::string> saved_times(batch.size()), results_kept(batch.size());
    static const std::vector<int> kAsked = {kProductSavedTimeField, kProductResultField};
    const std::vector<ProductCall> results = change_product_records(
        batch, kAsked,
        [&](std::size_t at, const TextArray& before) -> std::vector<std::pair<int, std::string>> {
          // The saved time and publish result read before the change are kept per product; the
          // change sets the status to the deleted text and stamps the next saved time.
          const AskedFields was(kAsked, before);
          saved_times[at] = next_saved_time(was[kProductSavedTimeField]);
          results_kept[at] = was[kProductResultField];
          return {{kProductStatusField, deleted}, {kProductSavedTimeField, saved_times[at]}};
        },
        {}, nullptr);
    std::vector<std::string> done;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (results[i].result != ProductResult::Done) {
        const std::string why = delete_failure_text(results[i]);
        failures.fail(product_write_failure_text(results[i]));
        // Every failing product counts in the tally, but its text reaches the seller only when
        // delete_failure_text gives one and this run has not told it yet.
        if (why.empty() || !run.first_telling(why)) continue;
        // The call in front that met it may have told the seller already.
        if (results[i].met_in_front) {
          // Passing `made` lets tell_from_worker skip a give-up the seller was already told after
          // clicking.
          tell_from_worker(main_list_window(), made, why, results[i].cause, true);
        } else {
          show_store_message(why);
        }
        continue;
      }
      // A publish run that finds it deleted tells the seller's own deletion.
      note_changed_here(ChangeHere::Deleted, batch[i], saved_times[i], deleted, results_kept[i]);
      done.push_back(batch[i]);
    }
    marked += done.size();
    account();
    // The editor must not hold a product stored behind it.
    if (std::find(done.begin(), done.end(), editor_key) != done.end()) reload_product_editor();
    int last = -1;
    // Only done products get the red-on-green "已删除" cell; rows that failed keep their status.
    const std::vector<std::vector<int>> written = write_rows_with_keys(
        list, done, std::vector<TextArray>(done.size(), {make_field_pair(kColumnStatus, "已删除")}),
        RowCellColour{kColumnStatus, kColourRed, kColourGreen});
    // The view scrolls to the highest row written in this batch, so it follows the deletion batch
    // by batch.
    for (const std::vector<int>& rows : written)
      for (int at : rows) last = std::max(last, at);
    if (last >= 0) list.scroll_to(last);
  }
}

void soft_delete_thread(bool all_rows) {
  // The job's waits end with a give-up met since the seller clicked.
  start_store_job(
      [all_rows, made = std::chrono::steady_clock::now()] { soft_delete_products(all_rows, made); },
      "删除商品");
}

std::size_t count_characters(std::string_view text) { return rt::gb_char_count(text); }

}  // namespace lark
