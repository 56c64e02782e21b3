#include "store/product_record.h"

#include <map>
#include <mutex>
#include <thread>

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/time_and_files.h"
#include "runtime/files.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"

namespace lark {
namespace {

constexpr std::string_view kDefaultPassword = "Ke5Rt#71Qz9d.*pN3X-B@v";

// Applies field pairs to the current record.
bool write_pairs(rt::RecordDb& db, const std::vector<std::string>& pairs) {
  const int count = db.field_count();
  for (const std::string& pair : pairs) {
    const auto pieces = split_text(pair, kFieldPairSeparator);
    if (pieces.empty()) continue;
    const long long field = text_to_int64(pieces[0]);
    if (field < 1 || field > count) continue;
    if (!db.write(static_cast<int>(field), pieces.size() > 1 ? pieces[1] : std::string())) return false;
  }
  return true;
}

// The store's one lock, and the numbers handed out by mode 0 that no mode 1
// has used yet, per file.
struct FileNumbers {
  std::map<std::thread::id, long long> reserved;
  long long appended_max = 0;  // highest number appended by mode 1 in this run
};
std::mutex g_store_mu;
std::map<std::string, FileNumbers> g_numbers;

long long reserve_number(const std::string& path, long long record_count) {
  FileNumbers& f = g_numbers[path];
  const auto self = std::this_thread::get_id();
  long long highest = std::max(record_count, f.appended_max);
  for (const auto& [thread, n] : f.reserved)
    if (thread != self) highest = std::max(highest, n);
  f.reserved[self] = highest + 1;
  return highest + 1;
}

void note_appended(const std::string& path, long long number) {
  FileNumbers& f = g_numbers[path];
  for (auto it = f.reserved.begin(); it != f.reserved.end();)
    it = it->second == number ? f.reserved.erase(it) : std::next(it);
  f.appended_max = std::max(f.appended_max, number);
}

bool find_product(rt::RecordDb& db, const std::string& number) {
  return db.first() && db.find(kProductNumberField, number);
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

bool create_product_data_file(std::string_view path) {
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

int LocalStore::product_record(int mode, std::vector<std::string>* fields, std::string* key,
                               std::string_view saved_time, int field_number, std::string* value,
                               const std::vector<int>* field_numbers) {
  if (mode < 0 || mode > 6) return 0;
  std::string path, number;
  if (mode == 0) {
    path = product_day_file_path(store_unix_ms());
  } else if (!key || !split_product_key(*key, path, number)) {
    return -2;
  }

  std::lock_guard lock(g_store_mu);
  if (!rt::file_exists(path)) {
    // A mere lookup must not leave an empty file behind.
    if (mode >= 2 && mode <= 5) return 4;
    if (!create_product_data_file(path)) return -1;
    g_numbers.erase(path);
  }
  rt::RecordDb db;
  if (!db.open(path, product_table_password())) return 0;
  static const std::vector<std::string> no_fields;
  const std::vector<std::string>& in = fields ? *fields : no_fields;

  // The lookups and reads of one call share one read transaction.
  if (mode >= 3 && mode <= 5 && !db.begin(false)) return 0;
  switch (mode) {
    case 0: {
      const long long n = reserve_number(path, db.record_count());
      if (key) *key = path + std::string(kProductKeySeparator) + std::to_string(n);
      return static_cast<int>(n);
    }
    case 1:
    case 6: {
      // All or nothing: a half-written product would be worse than none.
      if (!db.begin() || !db.append_blank()) return 0;
      bool ok = true;
      if (mode == 1) {
        ok = write_pairs(db, in);
      } else {
        const int count = std::min<int>(static_cast<int>(in.size()), db.field_count());
        for (int i = 1; ok && i <= count; ++i) {
          std::string_view v = in[static_cast<std::size_t>(i - 1)];
          if (i == kProductStatusField) v = "0";
          if (i == kProductResultField) v = "未发布";
          ok = db.write(i, v);
        }
      }
      if (!ok || !db.commit()) return 0;
      if (mode == 1) note_appended(path, text_to_int64(number));
      return 1;
    }
    case 2: {
      if (!db.begin()) return 0;
      if (!find_product(db, number)) return 4;
      if (!write_pairs(db, in) || !db.commit()) return 0;
      return 1;
    }
    case 3: {
      if (!find_product(db, number)) return 4;
      std::vector<std::string> all = db.read_all();
      if (all.size() >= static_cast<std::size_t>(kProductSavedTimeField) &&
          all[kProductSavedTimeField - 1] == saved_time)
        return 5;
      if (fields) fields->insert(fields->end(), all.begin(), all.end());
      return 1;
    }
    case 4: {
      if (!find_product(db, number)) return 4;
      if (value) *value = db.read(field_number);
      return 1;
    }
    case 5: {
      if (!find_product(db, number)) return 4;
      const std::vector<std::string> all = db.read_all();
      if (fields && field_numbers)
        for (int n : *field_numbers)
          fields->push_back(n >= 1 && n <= static_cast<int>(all.size()) ? all[static_cast<std::size_t>(n - 1)]
                                                                        : std::string());
      return 1;
    }
  }
  return 0;
}

}  // namespace lark
