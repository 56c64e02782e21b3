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
#include "store/amount_formula.h"
#include "store/local_store.h"

namespace lark {

// What a batch edit changes: the entries of the main list's 批量编辑 menu.
enum class BatchTarget { None, Title, Description, Price, Stock, ItemCode, Other, Subtitle };
// Which price a price edit changes.
enum class BatchPrice { None, Group, SingleBuy, Market };
// How a batch edit makes the new value of its field.
enum class BatchMode {
  None,
  ReplaceAll,      // the field becomes `replacement`
  Affix,           // `prefix` before and `suffix` after what the field holds
  FindReplace,     // each `find` in the field becomes `replacement`
  Formula,         // `formula` on a SKU part of the map, or on the market price
  ItemCode,        // `replacement`, or a code counting up
  Switches,        // fields copied from the editor (`switch_pairs`)
  OmitCharacters,  // `characters` characters less, from the head or the tail
  KeepCharacters,  // only `characters` characters, from the head or the tail
};

// What one run changes, derived from the window before the run starts.
struct BatchEditSettings {
  BatchTarget target = BatchTarget::None;
  BatchPrice price = BatchPrice::None;
  BatchMode mode = BatchMode::None;
  std::string replacement, find;
  std::string prefix, suffix;  // "" adds nothing
  bool from_tail = false;
  int characters = 0;
  // Read once from the window (store/amount_formula.h), never printed and read again.
  AmountFormula formula;
  int sku_part = 0;               // kSkuPart…: what the formula changes in each SKU
  bool market_price = false;      // the formula changes the market price instead
  bool from_group_price = false;  // each value starts from the group price of its SKU
  // Item codes counting up: letters + (digits + step) for each product in turn.
  bool counting = false;
  std::string letters, digits, step;
  TextArray switch_pairs;  // BatchMode::Switches: field pairs copied from the editor
  int default_stock = 200;
};

// The record field a target changes (the market price's field for
// BatchPrice::Market), or 0 for BatchTarget::Other.
int batch_edit_field_number(BatchTarget target, BatchPrice price);

// The new value of a field under `settings` from what it holds now, or ""
// when the product is to be left alone. A counting item code is the run's.
std::string apply_batch_edit_to_value(const BatchEditSettings& settings, std::string_view current);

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
// `progress` hears (j, m) before file j of m. Done, or the first failure
// with its cause (backup_product_data_file): earlier backups of that file
// stay as they were.
ProductCall backup_product_files(const TextArray& files, const std::function<void(int, int)>& progress = {});

// What a run needs of its surroundings.
struct BatchEditCallbacks {
  // (0, n) first, then (i, n) once the products up to i are stored.
  std::function<void(int i, int n)> progress;
  std::function<bool()> stop;                     // asked before each batch
  std::function<void(std::string_view)> message;  // a write failure, for the seller
};
struct BatchEditSummary {
  int edited = 0;
  int skipped = 0;    // not found, unreadable, or nothing to change
  int failed = 0;     // the write failed; the product is as it was
  int unreached = 0;  // chosen, but the run had stopped or ended before it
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
// each list shows at most ten lines and then how many it left out
// ("……还有 2 个商品未列出"). A run with failed writes or that stopped counts
// every product it did not change, failed and unreached ones told apart:
// "已修改 2 个商品，未修改 4 个（写入失败 1 个；批量编辑已停止，未处理 2 个），其余 1 个：".
// "" when it listed none: a failure alone has had its own message.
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
