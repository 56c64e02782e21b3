#include "runtime/recorddb.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include "runtime/files.h"

// Layout of a table file: table "fields" (num, name, indexed) lists the field
// definitions; table "records" holds one row per record, "pos" being the
// record's 1-based position (always 1..n without gaps), "deleted" the mark,
// and columns f1..fN the field values as blobs, so bytes are never converted.

namespace rt {
namespace {

constexpr std::size_t kMaxCachedFiles = 32;

std::string column(int field) {
  std::string name = std::to_string(field);
  name.insert(name.begin(), 'f');
  return name;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

bool file_id(const std::string& native, FileId& id) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens a connection and applies the key; nothing is read yet.
sqlite3* open_connection(const std::string& native, std::string_view password) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  if (!password.empty()) {
    if (sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK ||
        !exec(db, "PRAGMA cipher_page_size = 4096")) {
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

// A cached statement in use; reset when done, so that no read stays open
// and keeps a write from committing.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* st) : st_(st) {}
  ~Stmt() {
    if (st_) sqlite3_reset(st_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  operator sqlite3_stmt*() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

// One open file, shared by every handle that opens it.
struct Conn {
  std::recursive_mutex mu;
  sqlite3* db = nullptr;
  std::string password;
  FileId id;
  std::vector<std::string> names;
  std::map<std::string, sqlite3_stmt*, std::less<>> stmts;
  std::uint64_t last_used = 0;

  ~Conn() { shut(); }
  void shut() {
    for (auto& [sql, st] : stmts) sqlite3_finalize(st);
    stmts.clear();
    if (db) sqlite3_close(db);
    db = nullptr;
  }
  // A prepared statement, reset and ready for binding.
  Stmt stmt(const std::string& sql) { return Stmt(prepare(sql)); }
  sqlite3_stmt* prepare(const std::string& sql) {
    if (!db) return nullptr;
    auto it = stmts.find(sql);
    if (it != stmts.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return nullptr;
    }
    stmts.emplace(sql, st);
    return st;
  }
  // Reads the field list; false when this is no table file or the key is wrong.
  bool load_schema() {
    if (!exec(db, "PRAGMA journal_mode = DELETE")) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT num, name FROM fields ORDER BY num", -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return false;
    }
    names.clear();
    bool ok = true;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (sqlite3_column_int(st, 0) != static_cast<int>(names.size()) + 1) ok = false;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
      names.emplace_back(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    }
    sqlite3_finalize(st);
    return ok && !names.empty();
  }
};

std::mutex g_cache_mu;
std::map<std::string, std::shared_ptr<Conn>, std::less<>> g_cache;
std::uint64_t g_use_counter = 0;

void evict_idle_locked() {
  while (g_cache.size() > kMaxCachedFiles) {
    auto victim = g_cache.end();
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
      if (it->second.use_count() == 1 &&
          (victim == g_cache.end() || it->second->last_used < victim->second->last_used))
        victim = it;
    if (victim == g_cache.end()) return;
    g_cache.erase(victim);
  }
}

void cache_insert_locked(const std::string& native, std::shared_ptr<Conn> conn) {
  conn->last_used = ++g_use_counter;
  g_cache[native] = std::move(conn);
  evict_idle_locked();
}

// The cached connection of a file, opening one when none fits.
std::shared_ptr<Conn> acquire(const std::string& native, std::string_view password) {
  FileId id;
  if (!file_id(native, id)) return nullptr;
  std::lock_guard lock(g_cache_mu);
  auto it = g_cache.find(native);
  if (it != g_cache.end()) {
    if (it->second->id == id && it->second->password == password) {
      it->second->last_used = ++g_use_counter;
      return it->second;
    }
    if (!(it->second->id == id)) g_cache.erase(it);  // another file now has this name
  }
  auto conn = std::make_shared<Conn>();
  conn->db = open_connection(native, password);
  if (!conn->db || !conn->load_schema()) return nullptr;
  conn->password = std::string(password);
  conn->id = id;
  cache_insert_locked(native, conn);
  return conn;
}

void bind_text(sqlite3_stmt* st, int i, std::string_view v) {
  // A blob, never NULL: an empty value must compare equal to an empty value.
  sqlite3_bind_blob(st, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* st, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

}  // namespace

struct RecordDb::Impl {
  std::shared_ptr<Conn> c;
  std::unique_lock<std::recursive_mutex> lock;
  std::int64_t pos = 0;
  bool in_txn = false;

  bool ok() const { return c && c->db; }
  // Runs a write statement; outside begin/commit SQLite makes it its own transaction.
  bool run(sqlite3_stmt* st) { return st && sqlite3_step(st) == SQLITE_DONE; }
  std::int64_t count() const {
    if (!ok()) return 0;
    Stmt st = c->stmt("SELECT COALESCE(MAX(pos), 0) FROM records");
    if (!st || sqlite3_step(st) != SQLITE_ROW) return 0;
    return sqlite3_column_int64(st, 0);
  }
  bool valid_field(int field) const {
    return ok() && field >= 1 && field <= static_cast<int>(c->names.size());
  }
};

RecordDb::RecordDb() : d_(std::make_unique<Impl>()) {}
RecordDb::~RecordDb() {
  if (d_) close();
}
RecordDb::RecordDb(RecordDb&&) noexcept = default;
RecordDb& RecordDb::operator=(RecordDb&& other) noexcept {
  if (this != &other) {
    if (d_) close();
    d_ = std::move(other.d_);
  }
  return *this;
}

bool RecordDb::create(std::string_view path, const std::vector<RecordField>& fields,
                      std::string_view password) {
  if (fields.empty()) return false;
  const std::string native = native_path(path);
  // Created here first so that the file (and SQLite's journal, which copies
  // its mode) is owner-only from the start.
  const int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);

  auto conn = std::make_shared<Conn>();
  conn->db = open_connection(native, password);
  bool ok =
      conn->db && exec(conn->db, "BEGIN") &&
      exec(conn->db, "CREATE TABLE fields(num INTEGER PRIMARY KEY, name BLOB NOT NULL, indexed INTEGER)");
  std::string records = "CREATE TABLE records(pos INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0";
  for (std::size_t i = 1; i <= fields.size(); ++i) records += ", " + column(static_cast<int>(i)) + " BLOB";
  records += ")";
  ok = ok && exec(conn->db, records.c_str());
  for (std::size_t i = 0; ok && i < fields.size(); ++i) {
    const int num = static_cast<int>(i) + 1;
    Stmt st = conn->stmt("INSERT INTO fields(num, name, indexed) VALUES(?, ?, ?)");
    sqlite3_bind_int(st, 1, num);
    bind_text(st, 2, fields[i].name);
    sqlite3_bind_int(st, 3, fields[i].indexed ? 1 : 0);
    ok = st && sqlite3_step(st) == SQLITE_DONE;
    if (ok && fields[i].indexed) {
      const std::string idx = "CREATE INDEX idx_" + column(num) + " ON records(" + column(num) + ", pos)";
      ok = exec(conn->db, idx.c_str());
    }
  }
  ok = ok && exec(conn->db, "COMMIT");
  FileId id;
  ok = ok && conn->load_schema() && file_id(native, id);
  if (!ok) {
    conn->shut();
    ::unlink(native.c_str());
    return false;
  }
  conn->password = std::string(password);
  conn->id = id;
  std::lock_guard lock(g_cache_mu);
  cache_insert_locked(native, std::move(conn));
  return true;
}

bool RecordDb::open(std::string_view path, std::string_view password) {
  close();
  const std::string native = native_path(path);
  // A release between taking the connection and locking it closes it; try again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto conn = acquire(native, password);
    if (!conn) return false;
    std::unique_lock lock(conn->mu);
    if (!conn->db) continue;
    d_->c = std::move(conn);
    d_->lock = std::move(lock);
    d_->pos = 0;
    d_->in_txn = false;
    return true;
  }
  return false;
}

bool RecordDb::is_open() const { return d_->ok(); }

void RecordDb::close() {
  if (!d_->c) return;
  if (d_->in_txn) rollback();
  d_->pos = 0;
  if (d_->lock.owns_lock()) d_->lock.unlock();
  d_->lock = {};
  d_->c.reset();
}

bool RecordDb::set_password(std::string_view password) {
  if (!d_->ok() || d_->in_txn || password.empty()) return false;
  if (sqlite3_rekey(d_->c->db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) return false;
  d_->c->password = std::string(password);
  return true;
}

int RecordDb::field_count() const { return d_->ok() ? static_cast<int>(d_->c->names.size()) : 0; }

std::vector<std::string> RecordDb::field_names() const {
  return d_->ok() ? d_->c->names : std::vector<std::string>{};
}

int RecordDb::field_number(std::string_view name) const {
  if (!d_->ok()) return 0;
  const auto& names = d_->c->names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (ascii_iequal(names[i], name)) return static_cast<int>(i) + 1;
  return 0;
}

std::int64_t RecordDb::record_count() const { return d_->count(); }

std::int64_t RecordDb::position() const { return d_->ok() ? d_->pos : 0; }

bool RecordDb::first() { return go_to(1); }

bool RecordDb::go_to(std::int64_t position) {
  if (!d_->ok() || position < 1 || position > d_->count()) {
    d_->pos = 0;
    return false;
  }
  d_->pos = position;
  return true;
}

bool RecordDb::skip(std::int64_t count) {
  if (!d_->ok() || d_->pos == 0) return false;
  return go_to(d_->pos + count);
}

bool RecordDb::find(int field, std::string_view value) {
  if (!d_->valid_field(field)) return false;
  Stmt st = d_->c->stmt("SELECT pos FROM records WHERE " + column(field) +
                        " = ? AND pos >= ? ORDER BY pos LIMIT 1");
  if (!st) return false;
  bind_text(st, 1, value);
  sqlite3_bind_int64(st, 2, std::max<std::int64_t>(d_->pos, 1));
  if (sqlite3_step(st) == SQLITE_ROW) {
    d_->pos = sqlite3_column_int64(st, 0);
    return true;
  }
  d_->pos = 0;
  return false;
}

bool RecordDb::find(std::string_view field_name, std::string_view value) {
  return find(field_number(field_name), value);
}

std::string RecordDb::read(int field) const {
  if (!d_->valid_field(field) || d_->pos == 0) return {};
  Stmt st = d_->c->stmt("SELECT " + column(field) + " FROM records WHERE pos = ?");
  if (!st) return {};
  sqlite3_bind_int64(st, 1, d_->pos);
  return sqlite3_step(st) == SQLITE_ROW ? column_text(st, 0) : std::string();
}

std::string RecordDb::read(std::string_view field_name) const { return read(field_number(field_name)); }

std::vector<std::string> RecordDb::read_all() const {
  std::vector<std::string> out;
  if (!d_->ok() || d_->pos == 0) return out;
  Stmt st = d_->c->stmt("SELECT * FROM records WHERE pos = ?");
  if (!st) return out;
  sqlite3_bind_int64(st, 1, d_->pos);
  if (sqlite3_step(st) != SQLITE_ROW) return out;
  const int n = field_count();
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(column_text(st, i + 2));  // after pos and deleted
  return out;
}

bool RecordDb::write(int field, std::string_view value) {
  if (!d_->valid_field(field) || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("UPDATE records SET " + column(field) + " = ? WHERE pos = ?");
  if (!st) return false;
  bind_text(st, 1, value);
  sqlite3_bind_int64(st, 2, d_->pos);
  return d_->run(st);
}

bool RecordDb::write(std::string_view field_name, std::string_view value) {
  return write(field_number(field_name), value);
}

bool RecordDb::append_blank() {
  if (!d_->ok()) return false;
  const int n = field_count();
  std::string sql = "INSERT INTO records(pos, deleted";
  for (int i = 1; i <= n; ++i) sql += ", " + column(i);
  sql += ") VALUES(?, 0";
  for (int i = 1; i <= n; ++i) sql += ", x''";
  sql += ")";
  const std::int64_t next = d_->count() + 1;
  Stmt st = d_->c->stmt(sql);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, next);
  if (!d_->run(st)) return false;
  d_->pos = next;
  return true;
}

bool RecordDb::mark_deleted() {
  if (!d_->ok() || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("UPDATE records SET deleted = 1 WHERE pos = ?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, d_->pos);
  return d_->run(st);
}

bool RecordDb::is_deleted() const {
  if (!d_->ok() || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("SELECT deleted FROM records WHERE pos = ?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, d_->pos);
  return sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
}

bool RecordDb::purge() {
  if (!d_->ok()) return false;
  const bool own_txn = !d_->in_txn;
  if (own_txn && !begin()) return false;
  bool ok = d_->run(d_->c->stmt("DELETE FROM records WHERE deleted <> 0"));
  std::vector<std::int64_t> positions;
  if (ok) {
    Stmt st = d_->c->stmt("SELECT pos FROM records ORDER BY pos");
    ok = st;
    while (ok && sqlite3_step(st) == SQLITE_ROW) positions.push_back(sqlite3_column_int64(st, 0));
  }
  // Ascending order: each record moves into a slot that is already free.
  for (std::size_t i = 0; ok && i < positions.size(); ++i) {
    const auto want = static_cast<std::int64_t>(i) + 1;
    if (positions[i] == want) continue;
    Stmt st = d_->c->stmt("UPDATE records SET pos = ? WHERE pos = ?");
    if (!st) {
      ok = false;
      break;
    }
    sqlite3_bind_int64(st, 1, want);
    sqlite3_bind_int64(st, 2, positions[i]);
    ok = d_->run(st);
  }
  d_->pos = 0;
  if (!own_txn) return ok;
  if (!ok) {
    rollback();
    return false;
  }
  return commit();
}

bool RecordDb::begin(bool for_writing) {
  if (!d_->ok() || d_->in_txn) return false;
  d_->in_txn = exec(d_->c->db, for_writing ? "BEGIN IMMEDIATE" : "BEGIN");
  return d_->in_txn;
}

bool RecordDb::commit() {
  if (!d_->ok() || !d_->in_txn) return false;
  if (!exec(d_->c->db, "COMMIT")) {
    rollback();
    return false;
  }
  d_->in_txn = false;
  return true;
}

void RecordDb::rollback() {
  if (!d_->ok() || !d_->in_txn) return;
  // Statements left mid-step would keep the transaction from ending.
  for (auto& [sql, st] : d_->c->stmts) sqlite3_reset(st);
  exec(d_->c->db, "ROLLBACK");
  d_->in_txn = false;
}

void recorddb_release(std::string_view path) {
  std::shared_ptr<Conn> conn;
  {
    std::lock_guard lock(g_cache_mu);
    auto it = g_cache.find(native_path(path));
    if (it == g_cache.end()) return;
    conn = std::move(it->second);
    g_cache.erase(it);
  }
  std::lock_guard lock(conn->mu);
  conn->shut();
}

void recorddb_release_all() {
  std::map<std::string, std::shared_ptr<Conn>, std::less<>> all;
  {
    std::lock_guard lock(g_cache_mu);
    all.swap(g_cache);
  }
  for (auto& [path, conn] : all) {
    std::lock_guard lock(conn->mu);
    conn->shut();
  }
}

}  // namespace rt
