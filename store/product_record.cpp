#include "store/product_record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/time_and_files.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/process.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/publish_hold.h"
#include "store/store_lock.h"
#include "store/unreadable_settings.h"

namespace lark {
namespace {

constexpr std::string_view kDefaultPassword = "Ke5Rt#71Qz9d.*pN3X-B@v";
// How many replacements of a damaged day file are tried ("…(2).dat" and on).
constexpr int kMaxDayFiles = 20;
// Product numbers are answered as int and kept in the file's 31-bit counter.
constexpr long long kMaxProductNumber = 0x7fffffff;

// The values of field pairs, a later pair for a field winning. The separator
// starts with "*", which never continues a two-byte character, so a plain
// byte search finds exactly the character-wise matches.
std::vector<std::pair<int, std::string>> pair_values(const std::vector<std::string>& pairs, int count) {
  std::vector<std::string_view> values(static_cast<std::size_t>(count) + 1);
  std::vector<bool> given(static_cast<std::size_t>(count) + 1);
  for (const std::string& pair : pairs) {
    if (pair.empty()) continue;
    const std::string_view text(pair);
    const std::size_t cut = text.find(kFieldPairSeparator);
    const long long field = text_to_int64(text.substr(0, cut));
    if (field < 1 || field > count) continue;
    std::string_view value;
    if (cut != std::string_view::npos) {
      value = text.substr(cut + kFieldPairSeparator.size());
      value = value.substr(0, value.find(kFieldPairSeparator));  // only the first two pieces count
    }
    values[static_cast<std::size_t>(field)] = value;
    given[static_cast<std::size_t>(field)] = true;
  }
  std::vector<std::pair<int, std::string>> out;
  for (int f = 1; f <= count; ++f)
    if (given[static_cast<std::size_t>(f)]) out.emplace_back(f, values[static_cast<std::size_t>(f)]);
  return out;
}

// The numbers handed out by mode 0 that no mode 1 has used yet, per file and
// caller. Across programs the file's own counter keeps numbers apart; this
// only lets a caller's next mode 0 take back its unused number.
struct FileNumbers {
  std::map<StoreCaller, long long> reserved;
};
StoreLock g_store_lock{"商品数据文件正被上一项操作使用（它在等待其它程序），请稍后再试"};
std::map<std::string, FileNumbers> g_numbers;
std::set<std::string> g_damage_told;  // damaged files the seller has been told of in this run
// The highest product number this run has handed out or listed, per file: a
// file deleted or emptied under the running program is made again above it,
// so that a list row of a lost product never names a new one. Its own lock
// is taken last, under the store's lock or a reader's hold on a file, and
// nothing is taken under it: an import reading a file notes what it lists
// while a save of one of that file's products holds the store's lock and
// waits for the file.
rt::Guarded<std::map<std::string, long long>> g_highest;

void note_highest(const std::string& path, long long number) {
  g_highest.with([&](auto& highest) {
    long long& noted = highest[path];
    noted = std::max(noted, number);
  });
}

long long highest_noted(const std::string& path) {
  return g_highest.with([&](const auto& highest) {
    const auto known = highest.find(path);
    return known != highest.end() ? known->second : 0;
  });
}

// Beside a day file ("<day>.编号"), the highest number any program has handed
// out from it: made again after it was lost, the file goes on above what the
// lists of every running program may show, not only this one's. Older
// versions neither read nor need it.
std::string kept_highest_path(const std::string& day_path) {
  const std::size_t dot = day_path.rfind(".dat");
  return (dot == std::string::npos ? day_path : day_path.substr(0, dot)) + ".编号";
}

long long kept_highest(const std::string& day_path) {
  return text_to_int64(rt::read_file(kept_highest_path(day_path)));
}

// Written whole: a reader finds the old number or the new one. Its writers
// hold the day file's write lock, so they take turns, and one killed midway
// leaves a copy the next writer writes over.
void keep_highest(const std::string& day_path, long long number) {
  const std::string kept = kept_highest_path(day_path);
  const std::string temp = kept + ".new";
  if (!rt::write_private_file(temp, std::to_string(number)) || !rt::move_file(temp, kept))
    rt::delete_file(temp);
}

void note_appended(const std::string& path, long long number) {
  auto f = g_numbers.find(path);
  if (f == g_numbers.end()) return;
  for (auto it = f->second.reserved.begin(); it != f->second.reserved.end();)
    it = it->second == number ? f->second.reserved.erase(it) : std::next(it);
}

bool find_product_row(rt::RecordDb& db, const std::string& number) {
  return db.first() && db.find(kProductNumberField, number);
}

using R = ProductResult;
// A file that takes no new products answers Damaged and the seller is told
// why: damaged, or it cannot be read with the password or written at all (a
// zeroed or foreign file and a read-only one look alike to the program).
constexpr R kDamaged = R::Damaged;
// A call made on the thread that is inside the store already (a click handled
// while the store waits for another program) is refused.
constexpr R kBusy = R::Busy;
std::map<std::string, std::string> g_unusable_why;  // path -> what the seller is told

enum class Unusable {
  damaged,
  // Does not open with the key: the key the settings give may not be the
  // one it was made with (settings reset or restored), or it is no table
  // file at all. The setting is named, so the seller knows where to look.
  not_opened_with_key,
  unwritable,
};

R unusable(const std::string& path, Unusable why) {
  switch (why) {
    case Unusable::damaged:
      g_unusable_why[path] = "商品数据文件已损坏：";
      break;
    case Unusable::not_opened_with_key:
      g_unusable_why[path] = "商品数据文件无法用设置中的商品数据密码（[服务] 商品数据密码）打开：";
      break;
    case Unusable::unwritable:
      g_unusable_why[path] = "商品数据文件已损坏或无法写入：";
      break;
  }
  return kDamaged;
}

// Runs `work` under the store's lock (see StoreLock::run).
bool in_store(const std::function<void()>& work) { return g_store_lock.run(work); }

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// `holder`: the program a creation gave up waiting for.
std::string failure_cause(const rt::RecordDb& db, const std::string& path, const std::string& holder = {}) {
  const std::string folder = folder_of(path);
  if (std::string why = rt::folder_write_problem(folder); !why.empty())
    return "商品数据文件夹" + why + "：" + folder;
  if (db.status() == rt::RecordDbStatus::busy) return product_file_gave_up_text(path, db.gave_up_on());
  if (!holder.empty()) return rt::lock_gave_up_text("商品数据文件夹", folder, holder);
  const std::int64_t free = rt::free_disk_space(folder);
  if (free >= 0 && free < rt::kDiskFullBytes) return "磁盘空间不足：" + path;
  return "商品数据文件：" + path;
}

// A file that failed the way `db` says: damaged, or Failed (not opened or
// written), `out` then saying why.
R failure(const rt::RecordDb& db, const std::string& path, ProductCall& out) {
  if (db.status() == rt::RecordDbStatus::damaged || db.damaged()) return unusable(path, Unusable::damaged);
  out.cause = failure_cause(db, path);
  out.met_in_front = db.status() == rt::RecordDbStatus::busy && db.answered_before();
  return R::Failed;
}

// Damaged when nothing may be written into the open file.
R refuses_writes(const rt::RecordDb& db, const std::string& path) {
  if (db.damaged()) return unusable(path, Unusable::damaged);
  return db.writable() ? R::Done : unusable(path, Unusable::unwritable);
}

}  // namespace

bool open_with_product_key(rt::RecordDb& db, const std::string& path) {
  const std::string key = product_table_password();
  if (db.open(path, key)) return true;
  // Made while the settings gave no key of the seller's (Config.ini reset):
  // the seller's key back in place must not lock those products out.
  if (db.status() != rt::RecordDbStatus::unreadable || key == kDefaultPassword) return false;
  return db.open(path, std::string(kDefaultPassword));
}

namespace {

// Opens the product file, creating it when it is missing or a creation was
// cut short. Done when open; otherwise the call's answer, its cause in `out`.
R open_product_file(rt::RecordDb& db, const std::string& path, bool lookup, ProductCall& out) {
  using S = rt::RecordDbStatus;
  // The key is a setting: read from settings that cannot be read, it would be
  // the built-in one, and a healthy file would pass for damaged.
  if (!unreadable_settings().empty()) return R::Failed;
  // A file deleted or emptied under the running program: no connection kept
  // on what it was may answer for it.
  if (rt::file_size(path) <= 0) rt::recorddb_release(path);
  if (open_with_product_key(db, path)) return R::Done;
  if (db.status() == S::unreadable) return unusable(path, Unusable::not_opened_with_key);
  if (db.status() != S::missing && db.status() != S::unfinished) return failure(db, path, out);
  // A mere lookup must not leave a file behind; an unfinished one holds no product.
  if (lookup) return R::NotFound;
  // Only a creator that gave up on another program's turn names one.
  const std::string holder = create_product_data_file(path).gave_up_on;
  if (open_with_product_key(db, path)) return R::Done;
  if (db.status() == S::unreadable) return unusable(path, Unusable::not_opened_with_key);
  if (db.status() != S::missing && db.status() != S::unfinished) return failure(db, path, out);
  out.cause = failure_cause(db, path, holder);
  return R::CannotCreate;
}

// Keeps the file's counter at or above every number stored in it, so that
// numbers written by other means are never handed out again.
bool cover_number(rt::RecordDb& db, std::string_view stored) {
  const long long n = text_to_int64(stored);
  return n <= db.counter() || db.set_counter(n);
}

// "<folder>/<date>_商品数据(k).dat" for k >= 2.
std::string replacement_path(const std::string& day_path, int k) {
  const std::size_t dot = day_path.rfind(".dat");
  return day_path.substr(0, dot) + "(" + std::to_string(k) + ")" + day_path.substr(dot);
}

// The seller hears of a damaged file once per run, and once more when new
// products start going elsewhere because of it.
std::string damage_message(const std::vector<std::string>& files, const std::string& used = {}) {
  std::string text;
  for (const std::string& f : files) {
    const bool told = !g_damage_told.insert(f).second;
    if (!used.empty() ? !g_damage_told.insert(f + '\n' + used).second : told) continue;
    if (!text.empty()) text += "\r\n";
    auto why = g_unusable_why.find(f);
    text += (why != g_unusable_why.end() ? why->second : std::string("商品数据文件已损坏：")) + f;
  }
  if (!text.empty() && !used.empty()) text += "\r\n新商品将保存到：" + used;
  return text;
}

// Mode 0: a number no other thread or program holds and no record of the
// file carries. A damaged day file takes no new products: the next free
// replacement name does. The number goes to `out.number`.
R reserve(const std::string& day_path, std::string* key, std::string& message, ProductCall& out) {
  std::vector<std::string> damaged;
  for (int k = 1; k <= kMaxDayFiles; ++k) {
    const std::string path = k == 1 ? day_path : replacement_path(day_path, k);
    const long long listed = std::max(highest_noted(path), kept_highest(path));
    const bool lost = listed > 0 && rt::file_size(path) <= 0;
    rt::RecordDb db;
    R result = open_product_file(db, path, false, out);
    if (result == R::Done) result = refuses_writes(db, path);
    long long n = 0;
    if (result == R::Done) {
      // The database's write lock is held from reading the counter to raising it.
      if (!db.begin()) {
        result = failure(db, path, out);
      } else {
        long long& mine = g_numbers[path].reserved[StoreLock::caller()];
        long long stored = db.counter();
        const long long count = db.record_count();
        // Files of earlier versions carry no counter: start above every number in them.
        if (stored == 0 && count > 0)
          stored = std::max<long long>(count, db.highest_number(kProductNumberField));
        // Read again now that this program holds the write lock: another
        // may have handed out a number since the first read.
        stored = std::max({stored, listed, kept_highest(path)});
        if (db.status() != rt::RecordDbStatus::ok) {
          result = failure(db, path, out);
        } else if (mine > 0 && mine <= stored) {
          n = mine;  // this caller's earlier number, never used: taken back
          db.rollback();
        } else if (std::max<long long>(stored, count) >= kMaxProductNumber) {
          // Every number this file can hand out is taken: the next name takes new products.
          db.rollback();
          continue;
        } else {
          n = std::max<long long>(stored, count) + 1;
          // Kept before the number can show anywhere; a commit that fails
          // then only leaves a number unused.
          if (!db.set_counter(n)) {
            result = failure(db, path, out);
          } else {
            keep_highest(path, n);
            if (!db.commit()) result = failure(db, path, out);
          }
        }
        if (result == R::Done) {
          mine = n;
          note_highest(path, n);
        }
      }
    }
    if (result == kDamaged) {
      damaged.push_back(path);
      continue;
    }
    if (result != R::Done) {
      // Nothing is promised of a replacement that could not be made or opened.
      message = damage_message(damaged);
      return result;
    }
    message = damage_message(damaged, path);
    if (lost) {
      if (!message.empty()) message += "\r\n";
      message +=
          "商品数据文件已被删除或清空：" + path + "\r\n已重新创建，新商品编号从 " + std::to_string(n) + " 起";
    }
    if (key) *key = path + std::string(kProductKeySeparator) + std::to_string(n);
    out.number = n;
    return R::Done;
  }
  message = damage_message(damaged);
  return kDamaged;
}

// A record made from whole values in field order (mode 6): only the fields
// the values reach are written, status and result included. A held product
// stays held in its copy, also one deleted since it was held: the copy,
// imported, must not send the goods a second time.
std::vector<std::string> copied_record(const std::vector<std::string>& in, int count) {
  std::vector<std::string> record(static_cast<std::size_t>(count));
  const int given = std::min<int>(static_cast<int>(in.size()), count);
  for (int i = 1; i <= given; ++i)
    record[static_cast<std::size_t>(i - 1)] = in[static_cast<std::size_t>(i - 1)];
  if (deleted_while_held(record)) record[kProductStatusField - 1] = publish_status_text(kHeldStatus);
  if (product_held(record)) {
    // The copy's hold came from elsewhere: nobody waits on this record.
    record[kProductResultField - 1] = copied_product_result(record[kProductResultField - 1]);
  } else {
    if (given >= kProductStatusField)
      record[kProductStatusField - 1] = publish_status_text(kUnpublishedStatus);
    if (given >= kProductResultField) record[kProductResultField - 1] = "未发布";
  }
  return record;
}

// Modes 1 to 6 on the key's file.
R run_mode(int mode, const std::string& path, const std::string& number, std::vector<std::string>* fields,
           std::string_view saved_time, int field_number, std::string* value,
           const std::vector<int>* field_numbers, ProductCall& out) {
  rt::RecordDb db;
  const bool lookup = mode >= 2 && mode <= 5;
  if (lookup && !rt::file_exists(path)) return R::NotFound;
  const R opened = open_product_file(db, path, lookup, out);
  if (opened != R::Done) return opened;
  static const std::vector<std::string> no_fields;
  const std::vector<std::string>& in = fields ? *fields : no_fields;
  const int count = db.field_count();

  if (mode == 1 || mode == 6 || mode == 2) {
    // Nothing more goes into a damaged or read-only file.
    if (const R refused = refuses_writes(db, path); refused != R::Done) return refused;
    // All or nothing: a half-written product would be worse than none.
    if (!db.begin()) return failure(db, path, out);
    if (mode == 2) {
      if (!find_product_row(db, number))
        return db.status() == rt::RecordDbStatus::ok ? R::NotFound : failure(db, path, out);
      const auto values = pair_values(in, count);
      if (!db.write(values)) return failure(db, path, out);
      for (const auto& [field, v] : values)
        if (field == kProductNumberField && !cover_number(db, v)) return failure(db, path, out);
      return db.commit() ? R::Done : failure(db, path, out);
    }
    std::vector<std::string> record(static_cast<std::size_t>(count));
    if (mode == 1) {
      for (auto& [field, v] : pair_values(in, count))
        record[static_cast<std::size_t>(field - 1)] = std::move(v);
    } else {
      record = copied_record(in, count);
    }
    if (!db.append(record) || !cover_number(db, product_field(record, kProductNumberField)) || !db.commit())
      return failure(db, path, out);
    if (mode == 1) note_appended(path, text_to_int64(number));
    note_highest(path, text_to_int64(product_field(record, kProductNumberField)));
    return R::Done;
  }

  // The lookups and reads of one call share one read transaction.
  if (!db.begin(false)) return failure(db, path, out);
  if (!find_product_row(db, number))
    return db.status() == rt::RecordDbStatus::ok ? R::NotFound : failure(db, path, out);
  switch (mode) {
    case 3: {
      std::vector<std::string> all = db.read_all();
      if (all.size() != static_cast<std::size_t>(count)) return failure(db, path, out);
      // No saved time to compare with is no comparison: a record without a
      // saved time must still read, or publishing it finds nothing.
      if (!saved_time.empty() && all.size() >= static_cast<std::size_t>(kProductSavedTimeField) &&
          all[kProductSavedTimeField - 1] == saved_time)
        return R::Unchanged;
      if (fields) fields->insert(fields->end(), all.begin(), all.end());
      return R::Done;
    }
    case 4: {
      std::string v = db.read(field_number);
      if (db.status() != rt::RecordDbStatus::ok) return failure(db, path, out);
      if (value) *value = std::move(v);
      return R::Done;
    }
    case 5: {
      const std::vector<std::string> all = db.read_all();
      if (all.size() != static_cast<std::size_t>(count)) return failure(db, path, out);
      if (fields && field_numbers)
        for (int n : *field_numbers)
          fields->push_back(n >= 1 && n <= static_cast<int>(all.size()) ? all[static_cast<std::size_t>(n - 1)]
                                                                        : std::string());
      return R::Done;
    }
  }
  return R::Failed;
}

}  // namespace

const std::vector<std::string>& product_field_names() {
  static const std::vector<std::string> names = {
      "商品编号",     "发布状态",     "发布结果",     "商品标题",     "商品描述",   "商品货号",
      "商品价格",     "商品原价",     "商品颜色",     "商品尺码",     "商品skuMap", "商品属性",
      "商品主图",     "商品SKU图",    "详情图类型",   "商品详情图",   "商品介绍图", "商品穿着图",
      "商品整体图",   "商品细节图",   "商品尺码图",   "商品尺码说明", "商品尺码表", "商品市场价",
      "商品分类ID",   "商品分类名称", "店铺分类ID",   "原商品网址",   "运费模板ID", "运费模板名称",
      "折扣类型",     "折扣信息",     "规格数量",     "规格一ID",     "规格二ID",   "规格三ID",
      "规格一",       "规格二",       "规格三",       "团购人数",     "商品类型",   "出售方式",
      "定时开售时间", "发货时间",     "七天退货",     "假一赔十",     "品牌ID",     "延迟发货",
      "延迟发货日期", "减库存方式",   "有无区间价",   "数据类型",     "总库存",     "保存时间",
      "副标题",       "商品ID",       "原商品skumap", "原最大价格",   "原最小价格"};
  return names;
}

std::string product_table_password() {
  std::string pw = service_setting("商品数据密码", kDefaultPassword);
  return pw.empty() ? std::string(kDefaultPassword) : pw;
}

std::string product_day_file_path(std::int64_t unix_ms) {
  const std::string date = time_to_text(unix_time_to_datetime(unix_ms), 3, 1);
  return rt::join_path(rt::join_path(rt::program_folder(), "goods"), date + "_商品数据.dat");
}

rt::RecordDb::Created create_product_data_file(std::string_view path) {
  if (!unreadable_settings().empty()) return {};
  std::vector<rt::RecordField> fields;
  for (const std::string& name : product_field_names()) fields.push_back({name, false});
  fields[kProductNumberField - 1].indexed = true;  // every lookup is by number
  return rt::RecordDb::create(path, fields, product_table_password());
}

bool split_product_key(std::string_view key, std::string& path, std::string& number) {
  const auto pieces = split_text(key, kProductKeySeparator);
  if (pieces.size() < 2) return false;
  path = pieces[0];
  number = pieces[1];
  return true;
}

std::string product_file_gave_up_text(std::string_view path, std::string_view holder) {
  return rt::lock_gave_up_text("商品数据文件", path, holder);
}

void note_listed_products(std::string_view path, long long highest) {
  note_highest(std::string(path), highest);
}

bool product_change_failed(ProductResult result) {
  return result != R::Done && result != R::NotFound && result != R::Unchanged;
}

bool store_told_the_seller(ProductResult result) { return result == kDamaged || result == kBusy; }

std::string product_write_failure_text(const ProductCall& call) {
  if (store_told_the_seller(call.result)) return {};
  switch (call.result) {
    case R::BadKey:
      return "数据库和商品编号数据错误";
    case R::CannotCreate:
      return with_product_store_cause("创建数据库失败", call.cause);
    case R::Failed:
      return with_product_store_cause("打开数据库失败", call.cause);
    default:
      return "商品不存在，无法保存";
  }
}

std::string with_product_store_cause(std::string_view text, std::string_view cause) {
  return rt::with_failure_cause(text, cause);
}

namespace {

// The values of `numbers` among the fields `read` that were read as `values`;
// empty for a field not read.
std::vector<std::string> pick_fields(const std::vector<int>& read, const std::vector<std::string>& values,
                                     const std::vector<int>& numbers) {
  std::vector<std::string> out;
  out.reserve(numbers.size());
  for (int n : numbers) {
    const auto at = std::lower_bound(read.begin(), read.end(), n);
    out.push_back(at != read.end() && *at == n ? values[static_cast<std::size_t>(at - read.begin())]
                                               : std::string());
  }
  return out;
}

// One product of a transaction: Done when written, NotFound or Unchanged
// when left alone (the transaction goes on), anything else when the file
// failed (it ends).
R change_one_in_open_file(rt::RecordDb& db, const std::string& path, const std::string& number,
                          const std::vector<int>& before, const ProductChange& change,
                          const std::vector<int>& after, std::vector<std::string>* after_values,
                          ProductCall& out) {
  if (!find_product_row(db, number))
    return db.status() == rt::RecordDbStatus::ok ? R::NotFound : failure(db, path, out);
  const int count = db.field_count();
  // Only the fields the change and the caller look at: a record holds dozens.
  std::vector<int> read;
  for (const std::vector<int>* fields : {&before, after_values ? &after : nullptr})
    if (fields)
      std::copy_if(fields->begin(), fields->end(), std::back_inserter(read),
                   [count](int f) { return f >= 1 && f <= count; });
  std::sort(read.begin(), read.end());
  read.erase(std::unique(read.begin(), read.end()), read.end());
  std::vector<std::string> got = db.read_fields(read);
  if (got.size() != read.size()) return failure(db, path, out);
  std::vector<std::pair<int, std::string>> values = change(pick_fields(read, got, before));
  std::erase_if(values, [count](const auto& v) { return v.first < 1 || v.first > count; });
  if (values.empty()) return R::Unchanged;
  if (!db.write(values)) return failure(db, path, out);
  for (const auto& [field, v] : values) {
    if (field == kProductNumberField && !cover_number(db, v)) return failure(db, path, out);
    const auto at = std::lower_bound(read.begin(), read.end(), field);
    if (at != read.end() && *at == field) got[static_cast<std::size_t>(at - read.begin())] = v;
  }
  if (after_values) *after_values = pick_fields(read, got, after);
  return R::Done;
}

// The products `numbers` of one file in one transaction; `results` and
// `after_values` (when given) are filled one entry per number.
void change_in_file(const std::string& path, const std::vector<std::string>& numbers,
                    const std::vector<int>& before,
                    const std::function<ProductChange(std::size_t)>& change_of, const std::vector<int>& after,
                    std::vector<ProductCall>& results, std::vector<std::vector<std::string>>* after_values) {
  results.assign(numbers.size(), {R::NotFound});
  if (after_values) after_values->assign(numbers.size(), {});
  if (!rt::file_exists(path)) return;
  rt::RecordDb db;
  ProductCall out;
  R opened = open_product_file(db, path, true, out);
  if (opened == R::Done) opened = refuses_writes(db, path);
  if (opened == R::Done && !db.begin()) opened = failure(db, path, out);
  if (opened != R::Done) {
    out.result = opened;
    results.assign(numbers.size(), out);
    return;
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    out.result = change_one_in_open_file(db, path, numbers[i], before, change_of(i), after,
                                         after_values ? &(*after_values)[i] : nullptr, out);
    results[i] = {out.result};
    if (!product_change_failed(out.result)) continue;
    // The file failed: nothing of this transaction is kept, so no product of
    // it counts as written, and the rest are not tried.
    for (std::size_t j = 0; j < numbers.size(); ++j)
      if (j >= i || results[j].result == R::Done) results[j] = out;
    if (after_values) after_values->assign(numbers.size(), {});
    return;
  }
  if (db.commit()) return;
  out.result = failure(db, path, out);
  for (ProductCall& result : results)
    if (result.result == R::Done) result = out;
  if (after_values) after_values->assign(numbers.size(), {});
}

// The keys asked for of one file, with where each stands among them all.
struct FileKeys {
  std::string path;
  std::vector<std::size_t> at;
  std::vector<std::string> numbers;
};

// The frame of every call over many products: the keys grouped by file in
// the order each file first appears, whatever the order of the keys (a
// batch over products of two files chosen in turn is still one transaction
// a file, so a failed write leaves all of it as it was and the run pays one
// commit a file); `in_file` answers each file's keys in the store, one
// result a key; damaged files and unreadable settings are told once the
// store's lock is left. `results` comes holding the answer of a store that
// stays busy. False when no key named a file, so nothing was tried.
template <class Result>
bool by_file_in_store(const std::vector<std::string>& keys, std::vector<Result>& results,
                      const std::function<std::vector<Result>(const FileKeys&)>& in_file) {
  std::vector<FileKeys> files;
  std::map<std::string, std::size_t, std::less<>> file_of_path;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string path, number;
    if (!split_product_key(keys[i], path, number)) {
      results[i].result = R::BadKey;
      continue;
    }
    const auto [found, added] = file_of_path.try_emplace(path, files.size());
    if (added) files.push_back({path, {}, {}});
    files[found->second].at.push_back(i);
    files[found->second].numbers.push_back(std::move(number));
  }
  if (files.empty()) return false;
  std::string message = g_store_lock.refusal();
  bool unreadable = false;
  in_store([&] {
    message.clear();
    std::vector<std::string> damaged;
    for (const FileKeys& file : files) {
      std::vector<Result> got = in_file(file);
      bool file_damaged = false;
      for (std::size_t k = 0; k < file.at.size(); ++k) {
        file_damaged = file_damaged || got[k].result == kDamaged;
        unreadable = unreadable || got[k].result == R::Failed;
        results[file.at[k]] = std::move(got[k]);
      }
      if (file_damaged) damaged.push_back(file.path);
    }
    if (!damaged.empty()) message = damage_message(damaged);
  });
  // Shown after the lock is left: a message box waits for the seller.
  if (!message.empty()) show_store_message(message);
  if (unreadable) tell_unreadable_settings(unreadable_settings());
  return true;
}

}  // namespace

std::string next_saved_time(std::string_view previous) {
  return std::to_string(std::max<long long>(store_unix_ms(), text_to_int64(trim_blanks(previous)) + 1));
}

ProductCall change_product_record(std::string_view key, const std::vector<int>& before,
                                  const ProductChange& change, const std::vector<int>& after,
                                  std::vector<std::string>* after_values) {
  std::vector<std::vector<std::string>> afters;
  std::vector<ProductCall> results = change_product_records(
      {std::string(key)}, before,
      [&change](std::size_t, const std::vector<std::string>& values) { return change(values); }, after,
      after_values ? &afters : nullptr);
  if (after_values && results.front().result == R::Done) *after_values = std::move(afters.front());
  return std::move(results.front());
}

std::vector<ProductCall> change_product_records(const std::vector<std::string>& keys,
                                                const std::vector<int>& before, const ProductChangeAt& change,
                                                const std::vector<int>& after,
                                                std::vector<std::vector<std::string>>* after_values) {
  std::vector<ProductCall> results(keys.size(), {kBusy});
  if (after_values) after_values->assign(keys.size(), {});
  by_file_in_store<ProductCall>(keys, results, [&](const FileKeys& file) {
    std::vector<ProductCall> got;
    std::vector<std::vector<std::string>> afters;
    change_in_file(
        file.path, file.numbers, before,
        [&](std::size_t k) {
          return [&change, at = file.at[k]](const std::vector<std::string>& values) {
            return change(at, values);
          };
        },
        after, got, after_values ? &afters : nullptr);
    if (after_values)
      for (std::size_t k = 0; k < file.at.size(); ++k) (*after_values)[file.at[k]] = std::move(afters[k]);
    return got;
  });
  return results;
}

namespace {

// Every record of both files, field by field; false at the first difference.
bool same_records(rt::RecordDb& a, rt::RecordDb& b) {
  const std::int64_t count = a.record_count();
  if (a.status() != rt::RecordDbStatus::ok || b.record_count() != count || a.field_count() != b.field_count())
    return false;
  for (std::int64_t i = 1; i <= count; ++i) {
    if (!a.go_to(i) || !b.go_to(i) || a.read_all() != b.read_all() || a.is_deleted() != b.is_deleted())
      return false;
  }
  return a.status() == rt::RecordDbStatus::ok && b.status() == rt::RecordDbStatus::ok;
}

}  // namespace

namespace {

// A copy being made is "<backup>.part<pid>-<n>": the name says whose it is,
// so copies of programs that died while copying can be told and removed.
constexpr std::string_view kPartMark = ".part";

// The owner part of a copy's name past "<backup>.part": "<pid>-<n>", or
// digits alone for copies of older versions.
bool copy_of_dead_program(std::string_view tail) {
  const auto digits = [](std::string_view v) {
    return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t dash = tail.find('-');
  // Older copies carry no owner: no program of today is making them.
  if (dash == std::string_view::npos) return digits(tail);
  const std::string pid(tail.substr(0, dash));
  if (!digits(pid) || !digits(tail.substr(dash + 1))) return false;
  return pid != std::to_string(rt::current_process_id()) && !rt::dir_exists("/proc/" + pid);
}

}  // namespace

void remove_interrupted_backups(std::string_view folder,
                                const std::function<bool(std::string_view)>& is_backup) {
  for (const rt::DirEntry& e : rt::list_dir(folder)) {
    const std::string_view name(e.name);
    const std::size_t mark = name.rfind(kPartMark);
    if (e.is_dir || mark == std::string_view::npos || !is_backup(name.substr(0, mark))) continue;
    if (copy_of_dead_program(name.substr(mark + kPartMark.size())))
      rt::delete_file(rt::join_path(folder, e.name));
  }
}

namespace {

// Why `source` cannot be read; empty when it can. Asked only once a copy
// failed, so the whole read costs nothing on the way that works.
std::string read_problem(const std::string& source) {
  if (!rt::file_exists(source)) return "不存在";
  std::string bytes;
  if (rt::read_file(source, bytes)) return {};
  const int error = errno;
  if (error == EACCES || error == EPERM) return "没有读取权限";
  return "读取出错（错误码 " + std::to_string(error) + "）";
}

}  // namespace

std::string backup_copy_failure_cause(const std::string& source, const std::string& backup) {
  if (std::string why = read_problem(source); !why.empty())
    return "商品数据文件无法读取：" + source + "（" + why + "）";
  return rt::file_write_failure("商品数据备份", backup);
}

ProductCall backup_product_data_file(std::string_view source, std::string_view target) {
  const std::string from(source), to(target);
  static std::atomic<int> serial{0};
  const std::string temp =
      to + std::string(kPartMark) + std::to_string(rt::current_process_id()) + "-" + std::to_string(++serial);
  ProductCall out{kBusy};
  std::string message = g_store_lock.refusal();
  in_store([&] {
    message.clear();
    out = {R::Done};
    // No cached connection may hold pages of the file while its bytes are taken.
    rt::recorddb_release(from);
    if (!rt::copy_file(from, temp, true)) {
      // The backup is named, never its temporary copy, which is gone again.
      out = {R::Failed, 0, backup_copy_failure_cause(from, to)};
    } else {
      rt::RecordDb original, copy;
      if (!open_with_product_key(original, from))
        out = {R::Failed, 0, failure_cause(original, from)};
      else if (!open_with_product_key(copy, temp) || !same_records(original, copy))
        out = {R::Failed, 0, "商品数据备份与原文件不符：" + temp};
    }
    rt::recorddb_release(from);
    rt::recorddb_release(temp);
    // Still in the store: a release takes the connection's lock, which the
    // window thread never takes.
    if (out.result == R::Done && !rt::move_file(temp, to))
      out = {R::Failed, 0, rt::file_write_failure("商品数据备份", to)};
    if (out.result != R::Done) rt::delete_file(temp);
    rt::recorddb_release(to);
  });
  if (!message.empty()) show_store_message(message);
  return out;
}

namespace {

// Every record of `append` in one transaction: a file that fails keeps none of them.
R append_all(const ProductRecordsAppend& append, ProductCall& out) {
  rt::RecordDb db;
  const R opened = open_product_file(db, append.path, false, out);
  if (opened != R::Done) return opened;
  if (const R refused = refuses_writes(db, append.path); refused != R::Done) return refused;
  if (!db.begin()) return failure(db, append.path, out);
  const int count = db.field_count();
  long long highest = 0;
  std::string highest_text;
  for (const std::vector<std::string>& values : append.records) {
    const std::vector<std::string> record = copied_record(values, count);
    if (!db.append(record)) return failure(db, append.path, out);
    std::string number_text = product_field(record, kProductNumberField);
    const long long number = text_to_int64(number_text);
    if (number > highest) {
      highest = number;
      highest_text = std::move(number_text);
    }
  }
  // The counter is raised once for the highest number: numbers of an
  // export run upwards, and a raise for each would be a write a record.
  if (!cover_number(db, highest_text) || !db.commit()) return failure(db, append.path, out);
  note_highest(append.path, highest);
  return R::Done;
}

// The products `numbers` of one file in one read transaction, into `reads`
// (one entry per number); a failure of the file answers for every number
// not read yet.
void read_all_in_file(const std::string& path, const std::vector<std::string>& numbers,
                      std::vector<ProductRecordRead>& reads) {
  reads.assign(numbers.size(), {R::NotFound, {}, {}});
  if (!rt::file_exists(path)) return;
  rt::RecordDb db;
  ProductCall out;
  R result = open_product_file(db, path, true, out);
  if (result == R::Done && !db.begin(false)) result = failure(db, path, out);
  const int count = result == R::Done ? db.field_count() : 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (result == R::Done && find_product_row(db, numbers[i])) {
      std::vector<std::string> all = db.read_all();
      if (all.size() == static_cast<std::size_t>(count)) {
        reads[i] = {R::Done, std::move(all), {}};
        continue;
      }
      result = failure(db, path, out);
    } else if (result == R::Done) {
      if (db.status() == rt::RecordDbStatus::ok) continue;  // NotFound
      result = failure(db, path, out);
    }
    reads[i] = {result, {}, out.cause};
  }
}

}  // namespace

ProductRecordsAppended LocalStore::append_product_records(const ProductRecordsAppend& append) {
  if (append.records.empty()) return {R::Done, 0, {}, false};
  ProductCall result{kBusy};
  std::string message = g_store_lock.refusal();
  in_store([&] {
    message.clear();
    result.result = append_all(append, result);
    if (result.result == kDamaged) message = damage_message({append.path});
  });
  if (!message.empty()) show_store_message(message);
  if (result.result == R::Failed) tell_unreadable_settings(unreadable_settings());
  tell_repeated_settings();
  return {result.result, result.result == R::Done ? append.records.size() : 0, std::move(result.cause),
          result.met_in_front};
}

std::vector<ProductRecordRead> LocalStore::read_product_records(const std::vector<std::string>& keys) {
  std::vector<ProductRecordRead> reads(keys.size(), {kBusy, {}, {}});
  const bool tried = by_file_in_store<ProductRecordRead>(keys, reads, [](const FileKeys& file) {
    std::vector<ProductRecordRead> got;
    read_all_in_file(file.path, file.numbers, got);
    return got;
  });
  if (tried) tell_repeated_settings();
  return reads;
}

ProductCall LocalStore::product_record(int mode, std::vector<std::string>* fields, std::string* key,
                                       std::string_view saved_time, int field_number, std::string* value,
                                       const std::vector<int>* field_numbers) {
  if (mode < 0 || mode > 6) return {R::Failed};
  std::string path, number;
  if (mode == 0) {
    path = product_day_file_path(store_unix_ms());
  } else if (!key || !split_product_key(*key, path, number)) {
    return {R::BadKey};
  }
  ProductCall result{kBusy};
  std::string message = g_store_lock.refusal();
  in_store([&] {
    message.clear();
    if (mode == 0) {
      result.result = reserve(path, key, message, result);
    } else {
      result.result =
          run_mode(mode, path, number, fields, saved_time, field_number, value, field_numbers, result);
      if (result.result == kDamaged) message = damage_message({path});
    }
  });
  // Shown after the lock is left: a message box waits for the seller.
  if (!message.empty()) show_store_message(message);
  if (result.result == R::Failed) tell_unreadable_settings(unreadable_settings());
  tell_repeated_settings();
  return result;
}

}  // namespace lark
