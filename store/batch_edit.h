// Batch edit: one change applied to many products, each product ending as it
// was or fully edited. The rules here need no window: the batch-edit window
// reads its settings into a BatchEditSettings and hands it, with the products
// it captured, to run_batch_edit_items on a worker.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

// What one run changes, derived from the window before the run starts.
struct BatchEditSettings {
  int kind = 0;  // BatchEditKind: 1 title, 2 description, 3 price, 4 stock, 5 item code, 6 other, 7 subtitle
  int price_kind = 0;  // BatchEditPriceKind: 1 group, 2 single-buy, 3 market
  int mode = 0;        // 1 replace all, 2 prefix/suffix, 3 find and replace, 4 number rule,
                       // 5 item code, 6 other switches, 7 omit characters, 8 keep characters
  int option = 0;      // prefix flag (2), from-tail flag (7, 8) or PriceRule (4)
  int number = 0;      // suffix flag (2), N (7, 8) or SKU part (4)
  int base = 0;        // 1: the rule starts from each entry's group price
  int rounding = 0;    // PriceRounding
  int market = 0;      // 1: the market price (field 24) instead of a SKU part
  std::string text1, text2;
  // Item codes counting up: letters + (digits + step) for each product in turn.
  bool counting = false;
  std::string letters, digits, step;
  TextArray switch_pairs;  // mode 6: field pairs copied from the editor
  int default_stock = 200;
};

// The record field a kind changes: 4, 5, 24 (market price), 11, 6, 55, or 0 for kind 6.
int batch_edit_field_number(int kind, int price_kind);

// The new value of a field under a mode, or "" when the product is to be
// left alone. See BatchEditSettings for option and number.
std::string apply_batch_edit_to_value(int mode, int option, int number, int base, int rounding, int market,
                                      std::string_view current, std::string_view text1,
                                      std::string_view text2);

// Characters of a program text into `out` (replaced): a GB18030 character
// (two or four bytes) is one, and so is a CR LF pair. Returns the count.
int split_into_characters(std::string_view text, TextArray& out);
void reverse_list(const TextArray& items, TextArray& out);
// Keeps (or omits) N characters from the head or the tail. Keeping N or more
// keeps everything; omitting N or more leaves "".
std::string keep_or_omit_characters(std::string_view text, bool keep, bool from_tail, int n);
// The characters of one class: 0 Chinese, letters and digits; 1 Chinese
// (two-byte characters from 0xB0A1 to 0xF7FE); 2 ASCII letters; 3 digits.
std::string extract_chars_of_class(std::string_view text, int cls);

// "<base>-【批量编辑前备份】<extension>" where <base> is the path without a
// final ".dat" (in any case), or the whole path when it has none.
std::string batch_edit_backup_path(std::string_view path, std::string_view extension);
// Removes the part-made backup copies ("<backup>.part<pid>-<n>") of programs
// ended while copying from `folder`, the goods folder at start-up; files of
// other names are the seller's and stay.
void remove_interrupted_batch_edit_backups(std::string_view folder);

// The files of the products named by work items "<row>---<file>---<number>---<title>",
// each once, in the order first named.
TextArray batch_edit_files(const TextArray& items);
// Whether one of the work items names the product `key` ("<file>---<number>").
bool batch_edit_names(const TextArray& items, std::string_view key);

// The products of the work items ("<file>---<number>"), each once, in the
// order first named: what a run changes.
std::vector<std::string> batch_edit_keys(const TextArray& items);

// "将修改 3 个商品": what a window opened on `products` products will change.
std::string batch_edit_count_text(std::size_t products);

// How the products a window was opened with stand in the main list now that
// its run is to start.
struct BatchEditDrift {
  std::size_t products = 0;    // what the run would change
  std::size_t unlisted = 0;    // of those, no longer in the list
  std::size_t unselected = 0;  // of those, listed with none of their rows selected
  std::size_t others = 0;      // products selected now that the run would not change
};
BatchEditDrift batch_edit_drift(const TextArray& items, const std::vector<std::string>& listed_keys,
                                const std::vector<std::string>& selected_keys);
// The question a run asks once before changing anything when the list no
// longer shows what the window was opened with; "" when it does.
std::string batch_edit_drift_question(const BatchEditDrift& drift);

// Backs up every file (and its ".EDT" companion where there is one) beside
// it; a file that does not exist holds nothing to edit and is passed over.
// `progress` hears (j, m) before file j of m. False at the first failure:
// earlier backups of that file stay as they were.
bool backup_product_files(const TextArray& files, const std::function<void(int, int)>& progress = {});

// What a run needs of its surroundings.
struct BatchEditCallbacks {
  // (0, n) first, then (i, n) once the products up to i are stored.
  std::function<void(int i, int n)> progress;
  std::function<bool()> stop;                     // asked before each batch
  std::function<void(std::string_view)> message;  // a write failure, for the seller
};
struct BatchEditSummary {
  int edited = 0;
  int skipped = 0;  // not found, unreadable, or nothing to change
  int failed = 0;   // the write failed; the product is as it was
  bool stopped = false;
  bool disk_full = false;                // a write failed for want of space: the run ended there
  std::vector<std::string> edited_keys;  // the products written, in order
  // Why each skipped product was left as it was, and which SKUs of an edited
  // product kept their value: "商品“<title>”：<why>", in run order.
  std::vector<std::string> unchanged;
  std::vector<std::string> kept;
};

// The seller's account of a run that left products or SKUs as they were:
// "已修改 1 个商品，未修改 1 个：" and a line for each product left, then the
// edited products whose SKUs kept their value under a heading of their own;
// "" when it left none.
std::string batch_edit_report_text(const BatchEditSummary& summary);

// Edits the products of the work items in batches of kProductBatchSize
// (each batch read, changed and written in one transaction; a failed write
// leaves the whole batch as it was) and refreshes their rows in `list`,
// found by key, once a batch. A product named by several items is edited
// once (its first item counts) and all its rows show it. Inside a job, its end line counts what was edited,
// left as it was and failed, each with its first cause.
BatchEditSummary run_batch_edit_items(const BatchEditSettings& settings, const TextArray& items,
                                      rt::ListView list, const BatchEditCallbacks& callbacks);

}  // namespace lark
