// The tools of Tallyfold's three lists as plain functions over a table of
// rows (cell 0 is the row's number). A handler reads its list once, applies
// one of these and writes the list back once, so a tool never interleaves
// with rows the workers add meanwhile.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

using ListRows = std::vector<std::vector<std::string>>;
// Negative, 0 or positive like a - b; only "positive" moves a row.
using CellComparator = std::function<int(const std::string& a, const std::string& b)>;

// Column 0 of row i becomes i + 1; returns the row count.
int renumber_rows(ListRows& rows);
// Mode 1 selects every row, mode 0 inverts the selection; returns the row count.
int set_selection(int mode, rt::ListView list);

// -1 when a <= b comparing bytes as unsigned values, else 1.
int compare_text_cells(const std::string& a, const std::string& b);
// The sign of a - b, both read leniently as numbers.
int compare_number_cells(const std::string& a, const std::string& b);
// Ascending and stable: rows whose cells do not compare greater keep their order.
void bubble_sort_rows(ListRows& rows, int column, const CellComparator& comparator);
// The order bubble_sort_rows gives with compare_number_cells, each cell read
// as a number once rather than at every comparison.
void sort_rows_by_number(ListRows& rows, int column);
// Reads the list, sorts it by one column and writes it back; the numbers in
// column 0 move with their rows.
void sort_list_by_column(rt::ListView list, int column, const CellComparator& comparator);
void sort_list_by_number(rt::ListView list, int column);

// ---- the shop list ----
// Rows whose seller name (column 1) is one of the entries, exactly; not renumbered.
void remove_blacklisted_shops(ListRows& rows, const TextArray& blacklist);
// Later rows whose shop link (column 4) equals an earlier row's; renumbered.
void remove_duplicate_shops(ListRows& rows);
// Rows whose whole-shop sales (column 3) reach the threshold; renumbered.
// A threshold that does not read (an empty one too) deletes nothing: the
// refusal naming the box is returned, else "".
std::string delete_shops_by_sales(ListRows& rows, std::string_view threshold);
// The blacklist box's lines as stored: every line followed by "\".
std::string blacklist_value(std::string_view blacklist_box);
void save_blacklist(std::string_view blacklist_box, std::string_view progress_file);
// The shop links, each followed by CR LF.
std::string shop_links_text(const ListRows& rows);

// ---- the item list ----
// Rows with sales (column 3) up to `max_sales`, or else a price (column 2) up
// to `max_price` (within 1e-7); renumbered. Empty boxes are 0; a box that
// does not read deletes nothing and its refusal is returned, else "".
std::string delete_items_by_sales_price(ListRows& rows, std::string_view max_sales,
                                        std::string_view max_price);
// Whether a filter line occurs in the title; an empty line matches any non-empty title.
bool title_matches_filter(std::string_view title, std::string_view filter_box);
// keep: the matching rows stay; otherwise they go. Renumbered.
void filter_items_by_keywords(ListRows& rows, std::string_view filter_box, bool keep);
void replace_in_titles(ListRows& rows, std::string_view find, std::string_view replacement);
// A title as a link line carries it: no line breaks, and no run of "=" that
// would split the line into more parts (three or more, or any at the end),
// those written as full-width "＝".
std::string link_line_title(std::string_view title);
// One line per row with a link: "<link>" or "<link>======<title>", each with CR LF.
std::string export_item_links(const ListRows& rows, bool with_titles);

// ---- the seller list ----
// The non-empty lines of a file as seller rows: number, name, "未开始".
ListRows import_seller_names(std::string_view file_text);

}  // namespace lark
