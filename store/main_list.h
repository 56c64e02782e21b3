// The main product list 超级列表框_商品列表: one row per product the seller
// works on, the last column holding the product's key. Every writer of a row
// (intake, the editor's save, import, batch edit, publishing) goes through
// these functions; the product itself lives in its data file, the list is only
// a view of it.
//
// Threads: everything here may run on any thread; list access is carried to
// the window thread by runtime/forms.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

inline constexpr std::string_view kMainListUnit = "超级列表框_商品列表";

// Columns of a list row.
enum ListColumn : int {
  kColumnSerial = 0,       // 序号: position + 1 when the row was inserted
  kColumnStatus = 1,       // 发布状态: "未发布", "已保存", "已删除" or the publish result
  kColumnTitle = 2,        // field 4
  kColumnMarketPrice = 3,  // field 24
  kColumnDescription = 4,  // field 5
  kColumnGroupPrice = 5,   // field 7
  kColumnSinglePrice = 6,  // field 8
  kColumnTotalStock = 7,   // field 53
  kColumnItemCode = 8,     // field 6
  kColumnColours = 9,      // field 9, items joined by ","
  kColumnSizes = 10,       // field 10, items joined by ","
  kColumnCategory = 11,    // field 25, a whole category line
  kColumnFreight = 12,     // field 29, a whole freight template line
  kColumnProductKey = 13,  // the product key
};
inline constexpr int kListColumnCount = 14;

// Colours (0x00BBGGRR) of a soft-deleted product's status cell.
inline constexpr std::uint32_t kColourRed = 255;
inline constexpr std::uint32_t kColourGreen = 65280;

// ---- The main window as the store sees it

// The main window's units that the list, its popup and intake address, for the form check.
const std::vector<rt::UnitSpec>& main_list_units();

// Shell hands over the main window when it binds it (and an empty handle when
// it goes); the list commands and intake reach the list through it.
void set_main_list_window(const rt::Window& window);
rt::Window main_list_window();
// 超级列表框_商品列表 of that window; an empty handle (doing nothing) without one.
rt::ListView main_product_list();

// ---- Cells and rows

// Trims `text` in place; an empty text or "0" gives " " with `blank_as_space`,
// else ""; any other text comes back trimmed.
std::string normalize_cell_text(std::string& text, bool blank_as_space);

// "<index>*M*-*FG4*<normalize_cell_text(text, true)>": the form of every record
// field write and list cell write. `text` is left trimmed.
std::string make_field_pair(int index, std::string& text);
std::string make_field_pair(int index, std::string_view text);

// Mode 0: the row count, nothing written. Mode 1: inserts a row at `row`
// captioned row + 1 and writes the pairs into it. Mode 2: writes the pairs
// into row `row`. Pairs are "<column>*M*-*FG4*<text>" in any order; columns
// not named keep their text.
int insert_list_row(rt::ListView list, int mode, int row, const TextArray& pairs);

// The number of selected rows; when above 0, `rows` becomes their indexes in
// ascending order, otherwise it is left as it was.
int get_selected_rows(rt::ListView list, std::vector<int>& rows);

// The 14 cells of a product's row from its record fields (element 0 is field
// 1): `status` in column 1, `key` in column 13, column 0 left empty for the
// caller to number. Colour and size lists read with either separator.
TextArray list_row_cells(const TextArray& fields, std::string_view status, std::string_view key);

// Rows whose column 13 holds `key`, ascending. The list keeps an index of
// its keys (rt::ListView::rows_with_texts), so finding rows costs the rows
// found, however many the list holds.
std::vector<int> find_rows_with_key(rt::ListView list, std::string_view key);
// The rows of each key, one trip to the window for all of them; an empty
// key has none.
std::vector<std::vector<int>> find_rows_with_keys(rt::ListView list, const std::vector<std::string>& keys);
// Writes the pairs into every row holding `key` and returns those rows. Work
// that waited (a store write, a publish) addresses its rows this way, never by
// an index remembered from before the wait: rows may have moved meanwhile.
// A cell every written row gets coloured, as set_list_cell_colour colours it.
struct RowCellColour {
  int column = 0;
  std::uint32_t text_colour = 0;
  std::uint32_t background = 0;
};
std::vector<int> write_rows_with_key(rt::ListView list, std::string_view key, const TextArray& pairs,
                                     const std::optional<RowCellColour>& colour = std::nullopt);

// Writes the pairs of each entry into every row holding its key, and colours
// `colour` on those rows: the look-up, the write and the colours are one call
// on the window thread, so no row moves between finding and writing it, and
// a bulk command updates the list once a batch. Returns the rows of each
// entry as they were then (none when the window system has gone).
std::vector<std::vector<int>> write_rows_with_keys(rt::ListView list, const std::vector<std::string>& keys,
                                                   const std::vector<TextArray>& pairs,
                                                   const std::optional<RowCellColour>& colour = std::nullopt);

// Appends rows of 14 cells each at the end, column 0 numbered with each row's
// position + 1 where it lands (two appenders never share a number); one trip
// to the window for all of them. Returns the first new row.
int append_list_rows(rt::ListView list, const std::vector<TextArray>& rows);

// ---- Colours

// Colours one cell; colours equal to the list's own ones clear it instead.
// The colour stays with the row, whichever position the row moves to.
void set_list_cell_colour(rt::ListView list, int row, int column, std::uint32_t text_colour,
                          std::uint32_t background);
// Every cell back to the list's own colours.
void clear_row_colours();

// ---- Soft deletion

// Marks the products of the selected rows (or of every row) deleted in their
// files (status "3", saved time now); their rows show "已删除" red on green.
// A failing product is reported and skipped; a give-up on another program's
// write met by a call in front, told since `made` (when the seller asked),
// is not told again. Runs on the calling thread; soft_delete_thread starts
// it as a job.
void soft_delete_products(bool all_rows,
                          std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now());
void soft_delete_thread(bool all_rows);

// ---- Text length

// Characters of a program text, a multi-byte character counting 1.
std::size_t count_characters(std::string_view text);

}  // namespace lark
