// Product store against a plain table of the same shape. The store's
// operations should cost the same on a small and a large day file, and stay
// within twice the plain table's cost, timed in turns with it.
// Both files live in /dev/shm when there is one (or in $LARKSPAN_BENCH_DIR),
// so that the disk's flush on every commit does not hide what the store
// itself costs; both sides commit each product on its own.
// GCC 12 reports string copies of literals here as overlapping (a known false positive).
#pragma GCC diagnostic ignored "-Wrestrict"
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_budget.h"
#include "runtime/files.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/product_fields.h"
#include "store/product_record.h"
#include "store/product_records.h"

namespace {

// One product with field lengths like a collected clothing item's.
std::vector<std::string> product_values(int number) {
  auto repeat = [](std::string_view piece, int times, std::string_view sep) {
    std::string out;
    for (int i = 0; i < times; ++i) {
      if (i) out.append(sep);
      out.append(piece);
    }
    return out;
  };
  const std::string image =
      "https://img.example.com/imgextra/i4/2206686532409/O1CN01abcdefghij_!!0-item_pic.jpg";
  const std::string sku =
      "0*M*-*FG3*黑色*M*-*FG3*XL*M*-*FG3*0*M*-*FG3*59.00*M*-*FG3*89.00*M*-*FG3*200*M*-*FG3*A1*M*-*FG3*1";
  std::vector<std::string> v(59, " ");
  v[0] = std::to_string(number);
  v[2] = "未发布";
  v[3] = "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款";
  v[4] = "2024春季新款女装韩版宽松百搭长袖连衣裙";
  v[5] = "LY-20240315";
  v[6] = "59.00-69.00";
  v[7] = "89.00-99.00";
  v[8] = "黑色*M*-*FG2*白色*M*-*FG2*杏色*M*-*FG2*藏青色";
  v[9] = "S*M*-*FG2*M*M*-*FG2*L*M*-*FG2*XL";
  v[10] = repeat(sku, 16, "*M*-*FG2*");
  v[11] = repeat("材质:棉75% 聚酯纤维25%", 12, "*M*-*FG2*");
  v[12] = repeat(image, 5, "*M*-*FG2*");
  v[13] = repeat(image, 4, "*M*-*FG2*");
  v[14] = "1";
  v[15] = repeat(image, 15, "*M*-*FG2*");
  v[16] = repeat(image, 5, "*M*-*FG2*");
  v[23] = "299.00";
  v[24] = "女装/女士精品-连衣裙|连衣裙|50000436|12";
  v[27] = "https://item.example.com/item.htm?id=675123456789";
  v[28] = "默认运费模板|123456|1";
  v[33] = "1215";
  v[34] = "1226";
  v[36] = "颜色";
  v[37] = "尺码";
  v[39] = "2";
  v[40] = "1|-|0|0|-";
  v[43] = "172800";
  v[44] = "1";
  v[45] = "1";
  v[50] = "1";
  v[51] = "0";
  v[52] = "3200";
  v[53] = "1710475200000";
  v[56] = v[10];
  v[57] = "69.00";
  v[58] = "59.00";
  return v;
}

struct Files {
  std::string store_key_path;  // the product store's day file
  std::string plain_path;      // the plain table
};

// Never destroyed, so that the clean-up at exit can still name it.
const std::string& bench_home() {
  static const std::string& home = *new std::string([] {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::error_code ec;
    if (const char* dir = ::getenv("LARKSPAN_BENCH_DIR"); dir && *dir)
      base = dir;
    else if (std::filesystem::is_directory("/dev/shm", ec))
      base = "/dev/shm";
    std::string tmpl = (base / "larkspan-bench-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    ::setenv("LARKSPAN_HOME", made ? made : "/tmp", 1);
    return std::string(made ? made : "/tmp");
  }());
  return home;
}

// The files take gigabytes (of memory, in /dev/shm): gone at exit.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (bench_home().find("larkspan-bench-") != std::string::npos)
      std::filesystem::remove_all(bench_home(), ec);
  }
} g_cleanup;

sqlite3* open_plain(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return db;
}

// Both files with `count` products, filled in one transaction each (the fill is not measured).
const Files& files_with(int count) {
  static std::map<int, Files> made;
  // Mode 0 finds its day file under the program folder: this size's one.
  const std::string folder = rt::join_path(bench_home(), "n" + std::to_string(count));
  ::setenv("LARKSPAN_HOME", folder.c_str(), 1);
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  lark::local_store().make_working_folders();
  Files f;
  f.store_key_path = lark::product_day_file_path(lark::store_unix_ms());
  f.plain_path = rt::join_path(folder, "plain.db");

  lark::create_product_data_file(f.store_key_path);
  rt::RecordDb db;
  db.open(f.store_key_path, lark::product_table_password());
  db.begin();
  for (int n = 1; n <= count; ++n) {
    db.append_blank();
    const auto v = product_values(n);
    for (int i = 0; i < 59; ++i) db.write(i + 1, v[static_cast<std::size_t>(i)]);
  }
  db.commit();
  db.close();

  sqlite3* plain = open_plain(f.plain_path);
  std::string create = "CREATE TABLE goods(pos INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO goods VALUES(NULL";
  for (int i = 1; i <= 59; ++i) {
    create += ", f" + std::to_string(i) + " BLOB";
    insert += ", ?";
  }
  sqlite3_exec(plain, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(plain, "CREATE INDEX goods_f1 ON goods(f1)", nullptr, nullptr, nullptr);
  sqlite3_exec(plain, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(plain, (insert + ")").c_str(), -1, &st, nullptr);
  for (int n = 1; n <= count; ++n) {
    const auto v = product_values(n);
    for (int i = 0; i < 59; ++i)
      sqlite3_bind_blob(st, i + 1, v[static_cast<std::size_t>(i)].data(),
                        static_cast<int>(v[static_cast<std::size_t>(i)].size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(plain);
  ::sync();  // so that writing back the fill does not slow the measured writes
  return made.emplace(count, f).first->second;
}

// Budget against the plain table, in turns with it: each of the store's
// read, update and append at most twice the plain table's. The store does
// the plain table's work (one look-up, one row read or written) and adds
// only its own framing of the record, which should not cost as much again.
constexpr double kPlainBudget = 2.0;

// A statement of the plain table, finalized with it.
struct Plain {
  explicit Plain(const std::string& path, const std::string& sql) : db(open_plain(path)) {
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  }
  ~Plain() {
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  Plain(const Plain&) = delete;
  Plain& operator=(const Plain&) = delete;
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
};

void bind_text(sqlite3_stmt* st, int at, const std::string& text) {
  sqlite3_bind_blob(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BM_Read(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Files& f = files_with(count);
  Plain plain(f.plain_path, "SELECT * FROM goods WHERE f1 = ? ORDER BY pos LIMIT 1");
  std::mt19937 rng(1);
  benchbudget::Pair pair;
  for (auto _ : state) {
    const std::string number = std::to_string(1 + static_cast<int>(rng() % count));
    pair.peer([&] {
      bind_text(plain.st, 1, number);
      std::vector<std::string> fields;
      if (sqlite3_step(plain.st) == SQLITE_ROW)
        for (int i = 1; i <= 59; ++i)
          fields.emplace_back(static_cast<const char*>(sqlite3_column_blob(plain.st, i)) ?: "",
                              static_cast<std::size_t>(sqlite3_column_bytes(plain.st, i)));
      sqlite3_reset(plain.st);
      if (fields.size() != 59) state.SkipWithError("plain read failed");
      benchmark::DoNotOptimize(fields);
    });
    pair.ours([&] {
      const lark::ProductFields read =
          lark::read_product(lark::local_store(), f.store_key_path + "---" + number);
      if (read.result != lark::ProductResult::Done || read.values.size() != 59)
        state.SkipWithError("read failed");
      benchmark::DoNotOptimize(read.values);
    });
  }
  benchbudget::hold(state, pair, kPlainBudget, "plain");
}

void BM_Update(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Files& f = files_with(count);
  Plain plain(f.plain_path,
              "UPDATE goods SET f2 = ?, f4 = ?, f54 = ? WHERE pos = (SELECT pos FROM goods WHERE f1 = "
              "? ORDER BY pos LIMIT 1)");
  std::mt19937 rng(2);
  int i = 0;
  const auto update_one = [&](const std::string& number) {
    const lark::ProductFieldValues fields = {
        {lark::kProductStatusField, " "},
        {lark::kTitleField, "新标题" + std::to_string(++i)},
        {lark::kProductSavedTimeField, "17104752" + std::to_string(10000 + i % 90000)}};
    if (lark::update_product(lark::local_store(), f.store_key_path + "---" + number, fields) !=
        lark::ProductResult::Done)
      state.SkipWithError("update failed");
  };
  // The first write to a file is shown apart: it is made once a session.
  const auto first = std::chrono::steady_clock::now();
  update_one("1");
  state.counters["first_update_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
  benchbudget::Pair pair;
  for (auto _ : state) {
    const std::string number = std::to_string(1 + static_cast<int>(rng() % count));
    pair.peer([&] {
      bind_text(plain.st, 1, " ");
      bind_text(plain.st, 2, "新标题" + std::to_string(++i));
      bind_text(plain.st, 3, "17104752" + std::to_string(10000 + i % 90000));
      bind_text(plain.st, 4, number);
      if (sqlite3_step(plain.st) != SQLITE_DONE) state.SkipWithError("plain update failed");
      sqlite3_reset(plain.st);
    });
    pair.ours([&] { update_one(number); });
  }
  benchbudget::hold(state, pair, kPlainBudget, "plain");
}

// The fields intake writes for a product: all 59 of them.
lark::ProductFieldValues product_fields(int number) {
  const auto v = product_values(number);
  lark::ProductFieldValues fields;
  for (int i = 0; i < 59; ++i) fields.emplace_back(i + 1, v[static_cast<std::size_t>(i)]);
  return fields;
}

// Mode 1 alone, into a file of `count` products (both growing while
// measured, alike).
void BM_Append(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Files& f = files_with(count);
  std::string insert = "INSERT INTO goods VALUES(NULL";
  for (int i = 1; i <= 59; ++i) insert += ", ?";
  Plain plain(f.plain_path, insert + ")");
  lark::ProductFieldValues fields = product_fields(0);
  std::vector<std::string> v = product_values(0);
  static int next = 10000000;
  benchbudget::Pair pair;
  for (auto _ : state) {
    const std::string number = std::to_string(++next);
    pair.peer([&] {
      v[0] = number;
      for (int i = 0; i < 59; ++i) bind_text(plain.st, i + 1, v[static_cast<std::size_t>(i)]);
      if (sqlite3_step(plain.st) != SQLITE_DONE) state.SkipWithError("plain append failed");
      sqlite3_reset(plain.st);
    });
    pair.ours([&] {
      fields[0].second = number;
      if (lark::append_product(lark::local_store(), f.store_key_path + "---" + number, fields) !=
          lark::ProductResult::Done)
        state.SkipWithError("append failed");
    });
  }
  benchbudget::hold(state, pair, kPlainBudget, "plain");
}

// A whole creation as intake makes it: mode 0, then mode 1. A figure only.
void BM_StoreReserveAndAppend(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Files& f = files_with(count);
  lark::ProductFieldValues fields = product_fields(0);
  for (auto _ : state) {
    const lark::ProductReservation reserved = lark::reserve_product(lark::local_store());
    fields[0].second = std::to_string(reserved.number);
    if (reserved.result != lark::ProductResult::Done || reserved.key.rfind(f.store_key_path, 0) != 0 ||
        lark::append_product(lark::local_store(), reserved.key, fields) != lark::ProductResult::Done)
      state.SkipWithError("creation failed");
  }
}

}  // namespace

BENCHMARK(BM_Read)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Update)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Append)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StoreReserveAndAppend)->Arg(1000)->Arg(100000);
