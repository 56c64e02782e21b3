// Product data files: one password-protected table file per calendar day
// under "goods", 59 text fields per product, a product named everywhere by its
// key "<file path>---<product number>".
//
// LocalStore::product_record (mode, fields, key, saved time, field number,
// value, field numbers) answers a ProductCall (store/local_store.h):
//   0 reserve   opens (creating) today's file; key = "<path>---<n>"; Done, with
//               the number n
//   1 append    appends a record to the key's file and writes the field pairs
//   2 update    writes the field pairs into the record with the key's number;
//               Done or NotFound
//   3 read all  appends fields 1..59 to `fields`; Unchanged when a saved time is
//               given and field 54 equals it; Done or NotFound
//   4 read one  value = field `field number`; Done or NotFound
//   5 read some appends the listed fields to `fields`; Done or NotFound
//   6 append values: item i into field i, but field 2 "0" and field 3 "未发布"
//               unless the values are of a held product (store/publish_hold.h); Done
// Common results: BadKey, the key has no "---"; CannotCreate, the file could
// not be created; Failed, the file could not be opened (or a write did not
// reach it); Damaged, the file is damaged where the call needed it
// ("商品数据文件已损坏：<path>" is shown, once per file and run; a file the
// key in the settings does not open is told so, naming the setting, not as
// damaged); Busy, the calling thread is inside the store already (a call made
// from within a call), so the call is refused and the seller told. A call
// from the window thread runs on a worker while the window thread pumps
// (store/store_lock.h): a click handled meanwhile that reaches the store
// waits its turn. Modes 2 to 5 on a key whose file does not exist answer
// NotFound and create nothing. Nothing is written into a file known to be
// damaged: mode 0 then hands out numbers of "<date>_商品数据(2).dat" (or the
// next free replacement) and says so.
//
// Bulk roads (an export of thousands) take one call and one transaction a
// file instead of a call, a transaction and its syncs a product:
//   LocalStore::append_product_records appends every record given to one
//               file as mode 6 would each, in one transaction: Done with all
//               of them written, or none written and the failure as mode 6's.
//   LocalStore::read_product_records reads every key's product as mode 3
//               without a saved time, one read transaction a file: one
//               answer a key, in key order.
//
// A field pair is "<field number>*M*-*FG4*<value>"; a number above the field
// count, or below 1, is skipped, and a later pair for a field wins.
//
// A number n from mode 0 is n = record count + 1 as long as every number
// handed out was appended; it is never one that another thread or program
// holds, nor one stored in the file, whatever reservations were abandoned. A
// thread's next mode 0 before its mode 1 gives its unused number back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/file_lock.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/product_fields.h"

namespace lark {

inline constexpr int kProductFieldCount = 59;
inline constexpr std::string_view kFieldPairSeparator = "*M*-*FG4*";
inline constexpr std::string_view kProductKeySeparator = "---";

// The 59 field names in field order.
const std::vector<std::string>& product_field_names();

// The table password of product data files ("服务" setting "商品数据密码").
std::string product_table_password();
// Opens a product data file with that password, or with the built-in one a
// file made while the setting was missing carries.
bool open_with_product_key(rt::RecordDb& db, const std::string& path);

// "<program folder>/goods/<YYYYMMDD>_商品数据.dat" for the local date of the instant.
std::string product_day_file_path(std::int64_t unix_ms);

// Creates an empty product data file (mode 0600); false when it exists or cannot be made.
rt::RecordDb::Created create_product_data_file(std::string_view path);

// Splits a key at every "---": the first piece is the path, the second the number.
bool split_product_key(std::string_view key, std::string& path, std::string& number);

// The saved time (field 54) a write stamps over `previous`: now, or one
// millisecond past `previous` when the clock has not passed it, so that every
// write changes it and a reader can tell its copy is stale.
std::string next_saved_time(std::string_view previous);

// Says that a list shows products of `path` numbered up to `highest`: should
// the file be deleted or emptied under the running program, the one made in
// its place hands out numbers above them.
void note_listed_products(std::string_view path, long long highest);
// `text` followed by a call's cause (ProductCall::cause) on a line of its
// own, when there is one.
std::string with_product_store_cause(std::string_view text, std::string_view cause);

// A wait on the product file at `path` that gave up on another program's
// write: the text naming that program (`holder`, as the wait named it) and the file.
std::string product_file_gave_up_text(std::string_view path, std::string_view holder);

// A run of store calls over the seller's chosen products (a batch edit, a
// deletion): once a wait gave up on another program, the run's later waits
// on the same holder end at once with that answer, and a failure the seller
// was told of already is not told again for each product after it.
class StoreCallRun {
 public:
  // `made`: when the seller asked, as QueuedLockCall takes it.
  explicit StoreCallRun(std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now())
      : queued_(made) {}
  // True the first time the run has `text` to tell.
  bool first_telling(const std::string& text) { return told_.insert(text).second; }

 private:
  rt::QueuedLockCall queued_;
  std::set<std::string> told_;
};
// Whether a change failed on its file or key: neither Done, nor NotFound, nor
// Unchanged (left alone).
bool product_change_failed(ProductResult result);
// Damaged and Busy: the store has told the seller the cause itself.
bool store_told_the_seller(ProductResult result);
// What the seller is told of a failed write (BadKey, CannotCreate, Failed and
// any other but Done);
// empty for those the store has told the seller itself. A write the seller
// asked for tells its failure even when the call in front met it first:
// that call may have been a quiet one.
std::string product_write_failure_text(const ProductCall& result);

// Reads the fields `before` of the key's product, hands them to `change`,
// writes the field values it returns (field, value; a later one wins) and
// reads the fields `after`, all in one transaction under the store's lock:
// the product ends as it was or with every value written. Results as mode 2,
// and Unchanged when `change` returns nothing to write (nothing is then written).
using ProductChange =
    std::function<std::vector<std::pair<int, std::string>>(const std::vector<std::string>& before)>;
ProductCall change_product_record(std::string_view key, const std::vector<int>& before,
                                  const ProductChange& change, const std::vector<int>& after,
                                  std::vector<std::string>* after_values);

// How many products a bulk run (a batch edit, a deletion) changes in one
// transaction: a killed run loses at most these, and a run of thousands
// pays one sync a batch instead of several a product.
inline constexpr std::size_t kProductBatchSize = 256;

// change_product_record over several keys in one call under the store's
// lock: the keys of one file, wherever they stand in `keys`, are changed in
// one transaction, so they are all written or none is. `change` hears the
// key's place in `keys` with its `before` values, file by file in the order
// each file first appears, and in key order within a file. Results by
// key as change_product_record; when a file's write fails, every key of
// that transaction that was to be written answers the failure, with that
// file's cause, and is as it was; the other files are written or fail on
// their own. `after_values`, when given, gets one entry per key (empty unless Done).
using ProductChangeAt = std::function<std::vector<std::pair<int, std::string>>(
    std::size_t at, const std::vector<std::string>& before)>;
std::vector<ProductCall> change_product_records(const std::vector<std::string>& keys,
                                                const std::vector<int>& before, const ProductChangeAt& change,
                                                const std::vector<int>& after,
                                                std::vector<std::vector<std::string>>* after_values);

// Copies a product data file whole over `target`: taken under the store's
// lock with no connection left on it, written under a temporary name beside
// the target, and moved into place only after the copy opened with the
// product-data password and showed the source's records. Done, or Failed
// with the target as it was and a cause naming the file (and the program
// holding it, where a wait gave up on one); Busy as product_record.
ProductCall backup_product_data_file(std::string_view source, std::string_view target);
// Why a copy of `source` into `backup` failed: the source that cannot be
// read, else the backup that cannot be written, named with why.
std::string backup_copy_failure_cause(const std::string& source, const std::string& backup);
// Removes from `folder` the part-made copies "<backup>.part<pid>-<n>" that
// programs ended while copying left, for the backup names `is_backup`
// accepts; every other file is the seller's and stays.
void remove_interrupted_backups(std::string_view folder,
                                const std::function<bool(std::string_view)>& is_backup);

}  // namespace lark
