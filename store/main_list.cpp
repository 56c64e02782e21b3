#include "store/main_list.h"

#include <mutex>

#include "runtime/jobs.h"
#include "runtime/text.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/product_record.h"
#include "store/publish_hold.h"
#include "store/sku_map.h"
#include "store/store_jobs.h"

namespace lark {
namespace {

std::mutex g_window_mutex;
rt::Window g_main_window;

// Record field shown in each column 2..12.
constexpr int kColumnFields[kListColumnCount] = {0, 0, 4, 24, 5, 7, 8, 53, 6, 9, 10, 25, 29, 0};

std::string field_at(const TextArray& fields, int number) {
  return number >= 1 && number <= static_cast<int>(fields.size())
             ? fields[static_cast<std::size_t>(number - 1)]
             : std::string();
}

std::string delete_failure_text(int result) {
  switch (result) {
    case -2:
      return "数据库和商品编号数据错误";
    case -1:
      return with_product_store_cause("创建数据库失败");
    case 0:
      return with_product_store_cause("打开数据库失败");
    case 4:
      return "商品不存在，无法保存";
  }
  return {};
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

void set_main_list_window(const rt::Window& window) {
  std::lock_guard lock(g_window_mutex);
  g_main_window = window;
}

rt::Window main_list_window() {
  std::lock_guard lock(g_window_mutex);
  return g_main_window;
}

rt::ListView main_product_list() {
  const rt::Window window = main_list_window();
  return window.loaded() ? window.list_view(kMainListUnit) : rt::ListView();
}

std::string normalize_cell_text(std::string& text, bool blank_as_space) {
  text = trim_blanks(text);
  if (text.empty() || text == "0") return blank_as_space ? " " : "";
  return text;
}

std::string make_field_pair(int index, std::string& text) {
  return std::to_string(index) + std::string(kFieldPairSeparator) + normalize_cell_text(text, true);
}

std::string make_field_pair(int index, std::string_view text) {
  std::string copy(text);
  return make_field_pair(index, copy);
}

int insert_list_row(rt::ListView list, int mode, int row, const TextArray& pairs) {
  if (mode == 0) return list.row_count();
  if (mode == 1) row = list.insert_row(row, std::to_string(row + 1));
  if (mode != 1 && mode != 2) return 0;
  for (const std::string& pair : pairs) {
    const TextArray parts = split_text(pair, kFieldPairSeparator);
    if (parts.empty()) continue;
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
    std::string value = field_at(fields, kColumnFields[column]);
    if (column == kColumnColours || column == kColumnSizes)
      value = replace_all(value, kSkuEntrySeparator, ",");
    cells[static_cast<std::size_t>(column)] = normalize_cell_text(value, true);
  }
  std::string text = shown_product_result(status);
  cells[kColumnStatus] = normalize_cell_text(text, true);
  cells[kColumnProductKey] = std::string(key);
  return cells;
}

std::vector<int> find_rows_with_key(rt::ListView list, std::string_view key) {
  std::vector<int> rows;
  if (key.empty()) return rows;
  const std::vector<std::string> keys = list.column_texts(kColumnProductKey);
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) rows.push_back(static_cast<int>(i));
  return rows;
}

std::vector<int> write_rows_with_key(rt::ListView list, std::string_view key, const TextArray& pairs) {
  const std::vector<int> rows = find_rows_with_key(list, key);
  for (int row : rows) insert_list_row(list, 2, row, pairs);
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

void soft_delete_products(bool all_rows) {
  rt::ListView list = main_product_list();
  const std::vector<std::string> keys = list.column_texts(kColumnProductKey);
  std::vector<int> rows;
  if (all_rows) {
    for (std::size_t i = 0; i < keys.size(); ++i) rows.push_back(static_cast<int>(i));
  } else {
    get_selected_rows(list, rows);
  }
  StoreCallRun run;
  for (int row : rows) {
    if (rt::job_stop_requested()) return;
    if (row < 0 || row >= static_cast<int>(keys.size())) continue;
    std::string key = trim_blanks(keys[static_cast<std::size_t>(row)]);
    if (key.empty()) continue;
    std::string saved_time, result_kept;
    const int result = change_product_record(
        key, {kProductSavedTimeField, kProductResultField},
        [&](const TextArray& before) -> std::vector<std::pair<int, std::string>> {
          saved_time = next_saved_time(before[0]);
          result_kept = before[1];
          return {{kProductStatusField, publish_status_text(kDeletedStatus)},
                  {kProductSavedTimeField, saved_time}};
        },
        {}, nullptr);
    if (result != 1) {
      if (const std::string why = delete_failure_text(result); !why.empty() && run.first_telling(why))
        show_store_message(why);
      continue;
    }
    // A publish run that finds it deleted tells the seller's own deletion.
    note_changed_here(ChangeHere::Deleted, key, saved_time, publish_status_text(kDeletedStatus), result_kept);
    // The editor must not hold a product stored behind it.
    if (key == editor_state().EditorProductKey) reload_product_editor();
    for (int at : write_rows_with_key(list, key, {make_field_pair(kColumnStatus, "已删除")})) {
      set_list_cell_colour(list, at, kColumnStatus, kColourRed, kColourGreen);
      list.scroll_to(at);
    }
  }
}

void soft_delete_thread(bool all_rows) {
  start_store_job([all_rows] { soft_delete_products(all_rows); }, "删除商品");
}

std::size_t count_characters(std::string_view text) { return rt::gb_char_count(text); }

}  // namespace lark
