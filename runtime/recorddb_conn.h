// One open record file, shared by every handle on it, and the cache that
// keeps them (runtime/recorddb_conn.cpp); only the record database's own
// sources include it.
#pragma once

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/file_lock.h"
#include "runtime/recorddb.h"
#include "runtime/recorddb_parts.h"

namespace rt::recorddb_parts {

inline constexpr std::size_t kMaxCachedWrites = 32;  // multi-field UPDATE statements per file

// The column of field number `field`: "f1", "f2" …
std::string column(int field);
bool file_id(const std::string& native, TableFileId& id);
bool exec(sqlite3* db, const char* sql);
RecordDbStatus classify(int rc);
sqlite3* open_connection(const std::string& native, std::string_view password);

// A cached statement in use; reset when done, so that no read stays open
// and keeps a write from committing.
class Stmt {
 public:
  Stmt(sqlite3_stmt* st, TableLockWait& wait) : st_(st), wait_(wait) {}
  ~Stmt() {
    if (st_) sqlite3_reset(st_);
    wait_.over();
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  operator sqlite3_stmt*() const { return st_; }

 private:
  sqlite3_stmt* st_;
  TableLockWait& wait_;
};

// One open file, shared by every handle that opens it.
struct Conn {
  std::recursive_mutex mu;
  // The thread whose handle holds `mu`, none between handles. The mutex is
  // recursive for a release made while a handle holds the file, never for a
  // second handle: that one would share the first's transaction.
  std::atomic<std::thread::id> holder{};
  sqlite3* db = nullptr;
  std::string password;
  TableFileId id;
  std::vector<std::string> names;
  using Cache = std::map<std::string, sqlite3_stmt*, std::less<>>;
  Cache stmts;
  Cache writes;  // multi-field UPDATEs, bounded
  std::uint64_t last_used = 0;
  bool damaged = false;  // an operation met a damaged page
  bool pages_checked = false;
  FileStamp damaged_stamp;  // the file as it was when the damage was met
  std::string file;         // its native path
  std::string insert_sql;   // the whole-record INSERT, made once
  // The engine cannot read the file's first page, which holds where its
  // tables are: records are found only by reading every page.
  bool head_lost = false;
  // Its waits for other programs holding the file.
  TableLockWait wait;

  ~Conn() { shut(); }
  // Opens the connection (db stays null when it does not open); its waits
  // for other programs are this connection's own.
  void open(const std::string& native, std::string_view key) {
    db = open_connection(native, key);
    if (db) sqlite3_busy_handler(db, busy, this);
  }
  static int busy(void* self, int tries) {
    Conn& c = *static_cast<Conn*>(self);
    return wait_for_other_program(sqlite3_db_filename(c.db, "main"), c.wait, tries);
  }
  void mark_damaged() {
    damaged = true;
    damaged_stamp = file_stamp(file);
  }
  // Damage in a page nobody reads yet would otherwise let new records in, so
  // every page is checked once the first time the file's state is asked for;
  // reads check the pages they touch themselves.
  void check_pages() {
    if (pages_checked) return;
    pages_checked = true;
    if (damaged || known_whole(file, file_stamp(file))) return;
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    FileStamp checked;
    const PageScan scan = scan_pages(file, password, &checked);
    if (scan == PageScan::damaged) mark_damaged();
    // File times advance in coarse steps: a file changed within the second
    // before its check could change again and keep its stamp, so only an
    // older one is remembered.
    const std::int64_t began_ns = began.tv_sec * 1000000000LL + began.tv_nsec;
    if (scan == PageScan::whole && began_ns - checked.mtime_ns > 1000000000LL) remember_whole(file, checked);
  }
  void shut() {
    finalize_all(stmts);
    finalize_all(writes);
    if (db) sqlite3_close(db);
    db = nullptr;
  }
  // A prepared statement, reset and ready for binding.
  Stmt stmt(const std::string& sql) { return Stmt(prepare(sql), wait); }
  sqlite3_stmt* prepare(const std::string& sql) { return prepare_in(stmts, sql, SIZE_MAX); }
  // As prepare, for statements whose text varies with the fields written;
  // only the latest few are kept. The one returned stays valid until the next call.
  sqlite3_stmt* prepare_write(const std::string& sql) { return prepare_in(writes, sql, kMaxCachedWrites); }

  static void finalize_all(Cache& cache) {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    cache.clear();
  }
  sqlite3_stmt* prepare_in(Cache& cache, const std::string& sql, std::size_t limit) {
    if (!db) return nullptr;
    auto it = cache.find(sql);
    if (it != cache.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    if (cache.size() >= limit) finalize_all(cache);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return nullptr;
    }
    cache.emplace(sql, st);
    return st;
  }
  // Reads the field list.
  RecordDbStatus load_schema(const std::string& native, std::string_view key) {
    const TableWaitOver over(wait);
    int rc = sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db, "SELECT num, name FROM fields ORDER BY num", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      return diagnose(rc, native, key);
    }
    names.clear();
    bool ok = true;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (sqlite3_column_int(st, 0) != static_cast<int>(names.size()) + 1) ok = false;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
      names.emplace_back(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return classify(rc);
    return ok && !names.empty() ? RecordDbStatus::ok : RecordDbStatus::damaged;
  }
  // Why the field list could not be read.
  RecordDbStatus diagnose(int rc, const std::string& native, std::string_view key) {
    if ((rc & 0xff) == SQLITE_NOTADB)
      return password_fits_later_page(native, key) ? RecordDbStatus::damaged : RecordDbStatus::unreadable;
    if ((rc & 0xff) != SQLITE_ERROR) return classify(rc);
    // The key fits (sqlite_master was read), but there is no field list.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('fields', 'records')", -1,
                           &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return RecordDbStatus::failed;
    }
    rc = sqlite3_step(st);
    const bool no_tables = rc == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return classify(rc);
    return no_tables ? RecordDbStatus::unfinished : RecordDbStatus::damaged;
  }
};

// `lasting`: the bytes outlive the statement's step, so SQLite need not copy them.
void bind_text(sqlite3_stmt* st, int i, std::string_view v, bool lasting = false);
std::string column_text(sqlite3_stmt* st, int i);

// The file's cached connection, locked into `lock`; null (`status` says why)
// when the file does not open. A release between taking the connection and
// locking it closes it: it is taken again then.
std::shared_ptr<Conn> acquire_locked(const std::string& native, std::string_view password,
                                     RecordDbStatus& status, LockOutcome& gave_up,
                                     std::unique_lock<std::recursive_mutex>& lock);

}  // namespace rt::recorddb_parts
