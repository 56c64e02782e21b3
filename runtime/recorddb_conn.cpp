// The record files' open connections, one per file, and the cache of them.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/files.h"
#include "runtime/recorddb_conn.h"

namespace rt {

using namespace recorddb_parts;

namespace recorddb_parts {

std::string column(int field) {
  std::string name = std::to_string(field);
  name.insert(name.begin(), 'f');
  return name;
}

bool file_id(const std::string& native, TableFileId& id) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// For a connection's settings, and for a file no other program has yet (one
// being made): the engine never waits for another program on these.
bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

RecordDbStatus classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return RecordDbStatus::ok;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return RecordDbStatus::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RecordDbStatus::busy;
    default:
      return RecordDbStatus::failed;
  }
}

// Opens a connection and applies the key; nothing is read yet.
sqlite3* open_connection(const std::string& native, std::string_view password) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  if (!password.empty()) {
    if (sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK ||
        !exec(db, "PRAGMA cipher_page_size = 4096")) {
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

// `lasting`: the bytes outlive the statement's step, so SQLite need not copy them.
void bind_text(sqlite3_stmt* st, int i, std::string_view v, bool lasting) {
  // A blob, never NULL: an empty value must compare equal to an empty value.
  sqlite3_bind_blob(st, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                    lasting ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* st, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

}  // namespace recorddb_parts

namespace {

// Held while a file's connection is opened and its tables read, so that two
// threads never open one file twice: a lock around work, not a value.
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
// `gave_up`: how a wait for the file gave up, when `status` is busy.
std::shared_ptr<Conn> acquire(const std::string& native, std::string_view password, RecordDbStatus& status,
                              LockOutcome& gave_up) {
  TableFileId id;
  status = RecordDbStatus::missing;
  if (!file_id(native, id)) return nullptr;
  const FileStamp stamp = file_stamp(native);
  status = known_bad(native, stamp, password);
  if (status != RecordDbStatus::ok) return nullptr;
  std::lock_guard lock(g_cache_mu);
  auto it = g_cache.find(native);
  if (it != g_cache.end()) {
    // A connection that met damage is kept only while the file is unchanged.
    const bool stale = it->second->damaged && !(it->second->damaged_stamp == stamp);
    if (it->second->id == id && it->second->password == password && !stale) {
      it->second->last_used = ++g_use_counter;
      return it->second;
    }
    if (!(it->second->id == id) || stale) g_cache.erase(it);  // another file, or new bytes
  }
  auto conn = std::make_shared<Conn>();
  conn->open(native, password);
  status = RecordDbStatus::failed;
  if (!conn->db) return nullptr;
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0 && st.st_size == 0) {
    status = RecordDbStatus::unfinished;
    return nullptr;
  }
  status = conn->load_schema(native, password);
  if (status == RecordDbStatus::busy) gave_up = conn->wait.gave_up();
  if (status == RecordDbStatus::damaged || status == RecordDbStatus::unreadable)
    remember_bad(native, stamp, password, status);
  if (status != RecordDbStatus::ok) return nullptr;
  conn->file = native;
  conn->password = std::string(password);
  conn->id = id;
  cache_insert_locked(native, conn);
  return conn;
}

}  // namespace

namespace recorddb_parts {

// The file's cached connection, locked into `lock`; null (`status` says why)
// when the file does not open. A release between taking the connection and
// locking it closes it: it is taken again then.
std::shared_ptr<Conn> acquire_locked(const std::string& native, std::string_view password,
                                     RecordDbStatus& status, LockOutcome& gave_up,
                                     std::unique_lock<std::recursive_mutex>& lock) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto conn = acquire(native, password, status, gave_up);
    if (!conn) return nullptr;
    if (conn->holder.load() == std::this_thread::get_id()) {
      // Another handle of this thread holds the file: a second one would
      // read its uncommitted records and could not begin a transaction.
      status = RecordDbStatus::failed;
      return nullptr;
    }
    std::unique_lock taken(conn->mu, std::defer_lock);
    take_turn(taken);
    if (!conn->db) continue;
    lock = std::move(taken);
    return conn;
  }
  status = RecordDbStatus::failed;
  return nullptr;
}

}  // namespace recorddb_parts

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
