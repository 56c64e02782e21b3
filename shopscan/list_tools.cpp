/*
 * Works on list contents as ListRows, rows of text cells whose column 0 is the row number; in the
 * shop and item lists column 1 is the name or title, 2 the price, 3 the sales and 4 the link.
 * Filters remove rows in place and renumber the survivors; those taking a typed limit return an
 * empty string on success, or a refusal text before touching any row when the limit does not read.
 * The list-view sorts copy every row out, order them and put them back.
 */
#include "shopscan/list_tools.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/numbers.h"
#include "foundation/typed_numbers.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "shopscan/companion_services.h"

namespace lark {
namespace {

// A row shorter than the column asked for reads as one shared empty string, so filters and sorts
// treat a missing cell as empty text.
const std::string& cell(const std::vector<std::string>& row, std::size_t column) {
  static const std::string empty;
  return column < row.size() ? row[column] : empty;
}

template <class Drop>
void drop_rows(ListRows& rows, Drop drop) {
  // remove_if calls the predicate once per row and keeps the survivors in their order.
  rows.erase(std::remove_if(rows.begin(), rows.end(), drop), rows.end());
}

}  // namespace

int renumber_rows(ListRows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row with no cells gets one so the number has a place; three rows become 1, 2 and 3.
    if (rows[i].empty()) rows[i].emplace_back();
    rows[i][0] = std::to_string(i + 1);
  }
  return static_cast<int>(rows.size());
}

// Any mode but 1 inverts the current selection; the count returned is read before the change.
int set_selection(int mode, rt::ListView list) {
  const int n = list.row_count();
  if (mode == 1) {
    list.select_all(true);
  } else {
    list.invert_selection();
  }
  return n;
}

int compare_text_cells(const std::string& a, const std::string& b) {
  // std::string compares chars as unsigned bytes (char_traits<char>::compare).
  return a.compare(b) <= 0 ? -1 : 1;
}

int compare_number_cells(const std::string& a, const std::string& b) {
  const double x = text_to_number(a), y = text_to_number(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void bubble_sort_rows(ListRows& rows, int column, const CellComparator& comparator) {
  if (column < 0) return;
  const auto c = static_cast<std::size_t>(column);
  // The order a bubble sort gives (a row moves past the next only when it
  // compares greater), in n log n.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return comparator(cell(b, c), cell(a, c)) > 0; });
}

void sort_rows_by_number(ListRows& rows, int column) {
  if (column < 0) return;
  const auto c = static_cast<std::size_t>(column);
  // Reading a cell cost more than the rest of a comparison, and a sort
  // compares each row some log n times.
  std::vector<std::pair<double, std::size_t>> keys;
  keys.reserve(rows.size());
  // Each cell is converted once and paired with its row index: cells "3", "1", "3" give keys
  // (3,0), (1,1), (3,2) and the order 1, 0, 2.
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(text_to_number(cell(rows[i], c)), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ListRows sorted;
  sorted.reserve(rows.size());
  // Rows are moved out by index; the emptied originals are discarded by the assignment below.
  for (const auto& [number, at] : keys) sorted.push_back(std::move(rows[at]));
  rows = std::move(sorted);
}

void sort_list_by_column(rt::ListView list, int column, const CellComparator& comparator) {
  ListRows rows = list.all_rows();
  bubble_sort_rows(rows, column, comparator);
  list.replace_rows(rows);
}

void sort_list_by_number(rt::ListView list, int column) {
  ListRows rows = list.all_rows();
  sort_rows_by_number(rows, column);
  list.replace_rows(rows);
}

void remove_blacklisted_shops(ListRows& rows, const TextArray& blacklist) {
  const std::unordered_set<std::string> names(blacklist.begin(), blacklist.end());
  // Column 1 must equal a blacklist line exactly; a duplicate line in the blacklist changes
  // nothing.
  drop_rows(rows, [&](const auto& row) { return names.count(cell(row, 1)) > 0; });
}

void remove_duplicate_shops(ListRows& rows) {
  // Column 4, the link, is the key each row is judged by.
  keep_first_of_each(rows,
                     [](const std::vector<std::string>& row) -> const std::string& { return cell(row, 4); });
  renumber_rows(rows);
}

std::string delete_shops_by_sales(ListRows& rows, std::string_view threshold) {
  // 0 deletes every shop of the scan: only a number the seller wrote does that.
  const std::optional<std::int64_t> limit = read_typed_whole(threshold, kDeletingCountNumber);
  if (!limit) return typed_number_refusal("删除销量", threshold, kDeletingCountNumber);
  // At or above the limit goes: a limit of 100 drops a shop selling 100 and keeps one selling 99.
  drop_rows(rows, [&](const auto& row) { return text_to_integer(cell(row, 3)) >= *limit; });
  renumber_rows(rows);
  return {};
}

std::string blacklist_value(std::string_view blacklist_box) {
  std::string value;
  // Every line, the last included, ends in a backslash, the separator load_blacklist splits on
  // while skipping empty pieces; lines a and b give a\b\.
  for (const std::string& line : split_text(blacklist_box, "\r\n")) value += line + "\\";
  return value;
}

void save_blacklist(std::string_view blacklist_box, std::string_view progress_file) {
  if (const rt::IniWritten written =
          rt::ini_write(progress_file, "保存进度", "当前进度", blacklist_value(blacklist_box));
      !written) {
    // The cause (a holder, a line that cannot be read) is what the seller can act on.
    const std::string cause = written.failure.empty() ? std::string() : "\n" + written.failure;
    show_timed_message_box("保存失败，无法写入文件：" + std::string(progress_file) + cause, 48, "友情提醒",
                           nullptr, 0);
    return;
  }
  show_timed_message_box("保存成功", 0, "友情提醒", nullptr, 0);
}

std::string shop_links_text(const ListRows& rows) {
  std::string text;
  for (const auto& row : rows) text += cell(row, 4) + "\r\n";
  return text;
}

std::string delete_items_by_sales_price(ListRows& rows, std::string_view max_sales,
                                        std::string_view max_price) {
  const std::optional<std::int64_t> sales_limit = read_typed_whole(max_sales, kCountNumber);
  if (!sales_limit) return typed_number_refusal("销量小于", max_sales, kCountNumber);
  const std::optional<std::string> price_limit_text = read_typed_number(max_price, kPriceLimitNumber);
  if (!price_limit_text) return typed_number_refusal("价格小于", max_price, kPriceLimitNumber);
  const double price_limit = text_to_number(*price_limit_text);
  drop_rows(rows, [&](const auto& row) {
    // Sales at or under the limit drop the item, unlike the shop rule: a limit of 5 drops 5.
    // Otherwise a price at or under the limit drops it, with 1e-7 slack for float error: a limit
    // of 10 drops 10 and 9.99 and keeps 10.01.
    if (text_to_integer(cell(row, 3)) <= *sales_limit) return true;
    return price_limit - text_to_number(cell(row, 2)) >= -0.0000001;
  });
  renumber_rows(rows);
  return {};
}

namespace {

bool title_matches_words(std::string_view title, const TextArray& words) {
  if (title.empty()) return false;
  for (const std::string& word : words) {
    // An empty word, as a blank line in the box gives, matches every title that is not empty; only
    // a find result above 0 counts as found.
    if (word.empty() || find_text(title, word) > 0) return true;
  }
  return false;
}

}  // namespace

bool title_matches_filter(std::string_view title, std::string_view filter_box) {
  return title_matches_words(title, split_text(filter_box, "\r\n"));
}

void filter_items_by_keywords(ListRows& rows, std::string_view filter_box, bool keep) {
  // Split once: splitting the box again for every row cost more than the finds.
  const TextArray words = split_text(filter_box, "\r\n");
  // With keep true the rows whose titles do not match go; with keep false those that match go.
  drop_rows(rows, [&](const auto& row) { return title_matches_words(cell(row, 1), words) != keep; });
  renumber_rows(rows);
}

void replace_in_titles(ListRows& rows, std::string_view find, std::string_view replacement) {
  for (auto& row : rows) {
    // Rows with no title cell are left as they are.
    if (row.size() > 1) row[1] = replace_all(row[1], find, replacement);
  }
}

std::string link_line_title(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    const char c = title[i];
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '=') {
      std::size_t end = i;
      while (end < title.size() && title[end] == '=') ++end;
      const std::size_t run = end - i;
      // A run at the end would join the separators the reader pads the line with.
      const bool at_end = title.find_first_not_of("\r\n", end) == std::string_view::npos;
      // Runs of three or more, and any run at the end, become full-width ＝ so the ====== separator
      // stays unambiguous: "a==b" stays, "a===b" becomes "a＝＝＝b", "a=" becomes "a＝".
      for (std::size_t k = 0; k < run; ++k) out += run >= 3 || at_end ? "＝" : "=";
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string export_item_links(const ListRows& rows, bool with_titles) {
  std::string text;
  for (const auto& row : rows) {
    const std::string& link = cell(row, 4);
    // Rows without a link are skipped instead of giving an empty line.
    if (link.empty()) continue;
    text += link;
    if (with_titles) text += "======" + link_line_title(cell(row, 1));
    text += "\r\n";
  }
  return text;
}

ListRows import_seller_names(std::string_view file_text) {
  ListRows rows;
  for (const std::string& line : rt::split_lines(file_text)) {
    // Blank lines are skipped, so the numbers stay consecutive; each row holds number, name and
    // the 未开始 status.
    if (!line.empty()) rows.push_back({std::to_string(rows.size() + 1), line, "未开始"});
  }
  return rows;
}

}  // namespace lark
