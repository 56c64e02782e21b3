#include "runtime/recorddb.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/recorddb_conn.h"
#include "runtime/recorddb_parts.h"

// Layout of a table file: table "fields" (num, name, indexed) lists the field
// definitions; table "records" holds one row per record, "pos" being the
// record's 1-based position (always 1..n without gaps), "deleted" the mark,
// and columns f1..fN the field values as blobs, so bytes are never converted.
// The owner's counter is the database header's user version.

namespace rt {

using namespace recorddb_parts;

namespace {

// The records a walk outside a transaction reads before it lets go of the
// connection: few enough that a save or a pick queued behind it waits a
// moment, not for the whole file.
constexpr int kWalkBatch = 256;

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

// A record read by a walk, held until the walk hands it on.
struct WalkedRecord {
  std::int64_t position = 0;
  bool deleted = false;
  std::vector<std::string> fields;
};

}  // namespace

struct RecordDb::Impl {
  std::shared_ptr<Conn> c;
  std::unique_lock<std::recursive_mutex> lock;
  std::int64_t pos = 0;
  bool in_txn = false;
  bool in_txn_for_writing = false;
  RecordDbStatus status = RecordDbStatus::missing;
  LockOutcome gave_up;  // see RecordDb::gave_up_on

  bool ok() const { return c && c->db; }
  // Takes an open connection, locked for this handle.
  void hold(std::shared_ptr<Conn> conn, std::unique_lock<std::recursive_mutex> conn_lock) {
    c = std::move(conn);
    lock = std::move(conn_lock);
    c->holder = std::this_thread::get_id();
    pos = 0;
    in_txn = false;
    status = RecordDbStatus::ok;
    gave_up = {};
  }
  // Starts an operation on the open file: false, status untouched, when none is open.
  bool start() {
    if (!ok()) return false;
    status = RecordDbStatus::ok;
    gave_up = {};
    return true;
  }
  // Notes what the engine answered; true when it succeeded.
  bool note(int rc) {
    if (c) c->wait.over();
    RecordDbStatus s = classify(rc);
    if (s == RecordDbStatus::busy && c) gave_up = c->wait.gave_up();
    if (s == RecordDbStatus::ok) return true;
    // A page failing its check reads as a plain error.
    if ((rc & 0xff) == SQLITE_ERROR && c && scan_pages(c->file, c->password) == PageScan::damaged)
      s = RecordDbStatus::damaged;
    status = s;
    if (s == RecordDbStatus::damaged && c) c->mark_damaged();
    return false;
  }
  int step(sqlite3_stmt* st) {
    if (!st) {
      note(c && c->db ? sqlite3_errcode(c->db) : SQLITE_ERROR);
      return SQLITE_ERROR;
    }
    const int rc = sqlite3_step(st);
    note(rc);
    return rc;
  }
  bool exec(const char* sql) { return note(sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr)); }
  // Runs a write statement; outside begin/commit SQLite makes it its own transaction.
  bool run(sqlite3_stmt* st) { return step(st) == SQLITE_DONE; }
  // After a failed read inside a transaction the engine answers every read
  // of it with that failure: a read transaction is begun again.
  bool restart_read() {
    if (!in_txn) return true;
    for (auto& [sql, st] : c->stmts) sqlite3_reset(st);
    in_txn = sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    return in_txn;
  }
  // Inside a transaction: keeps writers out of the file until it ends, so
  // that pages read past the engine stay as they are (a read of the header
  // takes the engine's shared lock).
  void hold_readers_only() {
    Stmt st = c->stmt("PRAGMA user_version");
    if (st) sqlite3_step(st);
  }
  // The first page of each of the file's tables and indexes.
  std::set<std::uint32_t> tree_tops() {
    std::set<std::uint32_t> tops;
    Stmt st = c->stmt("SELECT rootpage FROM sqlite_master");
    while (st && sqlite3_step(st) == SQLITE_ROW)
      tops.insert(static_cast<std::uint32_t>(sqlite3_column_int64(st, 0)));
    return tops;
  }
  // -1 when the last page cannot be read.
  std::int64_t highest_position() {
    Stmt st = c->stmt("SELECT COALESCE(MAX(pos), 0) FROM records");
    const bool read = st && sqlite3_step(st) == SQLITE_ROW;
    const std::int64_t highest = read ? sqlite3_column_int64(st, 0) : -1;
    if (!read) restart_read();
    return highest;
  }
  std::int64_t count() {
    if (!ok()) return 0;
    Stmt st = c->stmt("SELECT COALESCE(MAX(pos), 0) FROM records");
    if (step(st) != SQLITE_ROW) return 0;
    return sqlite3_column_int64(st, 0);
  }
  bool valid_field(int field) const {
    return ok() && field >= 1 && field <= static_cast<int>(c->names.size());
  }

  // The record the statement stands on: its position, its mark and `n` fields.
  static void take_row(sqlite3_stmt* st, std::size_t n, WalkedRecord& record) {
    record.position = sqlite3_column_int64(st, 0);
    record.deleted = sqlite3_column_int(st, 1) != 0;
    record.fields.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int column = static_cast<int>(i) + 2;  // after pos and deleted
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
      record.fields[i].assign(p ? p : "", p ? static_cast<std::size_t>(sqlite3_column_bytes(st, column)) : 0);
    }
  }

  // The walks below hand records from position `from` on and move it past
  // each one handed; `ended` tells that `each` ended the walk. They answer
  // what the engine's last read answered (SQLITE_DONE: every record handed),
  // or kNoStatement when the read could not be made.
  static constexpr int kNoStatement = -1;

  // Inside a transaction: one read of the whole table, under the lock.
  int walk_in_one_pass(std::size_t n, std::int64_t& from, const EachRecord& each, bool& ended) {
    Stmt st = c->stmt("SELECT * FROM records ORDER BY pos");
    if (!st) return kNoStatement;
    WalkedRecord record;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      c->wait.over();
      take_row(st, n, record);
      from = record.position + 1;
      if (!each(record.position, record.deleted, record.fields)) {
        ended = true;
        break;
      }
    }
    return rc;
  }

  // The file of the closed connection opened again and locked; false when
  // the path names another file now, or none.
  bool take_again() {
    const std::string file = c->file, password = c->password;
    const auto id = c->id;
    RecordDbStatus why;
    LockOutcome why_not;
    std::unique_lock<std::recursive_mutex> taken;
    auto conn = acquire_locked(file, password, why, why_not, taken);
    if (!conn || !(conn->id == id)) return false;
    c->holder = std::thread::id();
    lock = std::move(taken);  // lets go of the closed connection's lock
    c = std::move(conn);
    c->holder = std::this_thread::get_id();
    return true;
  }

  // Outside one: a batch at a time, each read by itself, and the lock let go
  // while `each` takes the batch, so that a save or a pick of the same file
  // made meanwhile goes through between two batches instead of waiting for
  // the whole walk. Positions run 1..n without gaps and keep their records
  // (only a purge moves them), so the next batch goes on after the last
  // position handed; records appended meanwhile are past the walk's end, the
  // last position there when it began. Records not handed yet are read as
  // they are by then.
  int walk_in_batches(std::size_t n, std::int64_t& from, const EachRecord& each, bool& ended) {
    const std::int64_t highest = highest_position();
    // An end that cannot be read: the batches read on until they fail.
    const std::int64_t end = highest < 0 ? INT64_MAX : highest;
    std::vector<WalkedRecord> batch(kWalkBatch);
    const auto hand = [&](std::size_t count) {
      for (std::size_t i = 0; i < count && !ended; ++i) {
        from = batch[i].position + 1;
        ended = !each(batch[i].position, batch[i].deleted, batch[i].fields);
      }
    };
    for (;;) {
      std::size_t count = 0;
      int rc;
      {
        Stmt st = c->stmt("SELECT * FROM records WHERE pos >= ? AND pos <= ? ORDER BY pos LIMIT " +
                          std::to_string(kWalkBatch));
        if (!st) return kNoStatement;
        sqlite3_bind_int64(st, 1, from);
        sqlite3_bind_int64(st, 2, end);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) take_row(st, n, batch[count++]);
      }
      if (rc != SQLITE_DONE) {
        hand(count);  // under the lock: what follows passes over damage, if asked to
        return rc;
      }
      {
        c->holder = std::thread::id();
        lock.unlock();
        hand(count);
        // A handle `each` left open on the file would share the walk's turn.
        if (c->holder.load() == std::this_thread::get_id()) return SQLITE_MISUSE;
        take_turn(lock);
        c->holder = std::this_thread::get_id();
      }
      // Released meanwhile (a backup copying the file, the end of another
      // import of it): the same file opened again goes on where the walk
      // stood; another file moved to its path, or none, ends the walk.
      if (!c->db && !take_again()) return SQLITE_MISUSE;
      if (ended || count < static_cast<std::size_t>(kWalkBatch)) return SQLITE_DONE;
    }
  }
};

namespace {

Guarded<std::function<bool(std::string_view)>> g_write_fault;

bool write_fault_hits(sqlite3* db) {
  const std::function<bool(std::string_view)> fail = g_write_fault.get();
  if (!fail) return false;
  const char* name = sqlite3_db_filename(db, "main");
  return fail(name ? std::string_view(name) : std::string_view());
}

}  // namespace

void testing::set_record_write_fault(std::function<bool(std::string_view native_path)> fail) {
  g_write_fault.set(std::move(fail));
}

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

namespace {

enum class Target { missing, unfinished, finished };

// What is at the target path; an unreadable file counts as finished, so it is kept.
Target inspect_target(const std::string& native, std::string_view password) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT ? Target::missing : Target::finished;
  if (!S_ISREG(st.st_mode)) return Target::finished;
  if (st.st_size == 0) return Target::unfinished;
  Conn probe;
  probe.open(native, password);
  if (!probe.db) return Target::finished;
  return probe.load_schema(native, password) == RecordDbStatus::unfinished ? Target::unfinished
                                                                           : Target::finished;
}

bool write_schema(const std::string& native, const std::vector<RecordField>& fields,
                  std::string_view password) {
  // Created here first so that the file (and SQLite's journal, which copies
  // its mode) is owner-only from the start.
  const int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  Conn conn;
  conn.open(native, password);
  bool ok =
      conn.db && exec(conn.db, "BEGIN") &&
      exec(conn.db, "CREATE TABLE fields(num INTEGER PRIMARY KEY, name BLOB NOT NULL, indexed INTEGER)");
  std::string records = "CREATE TABLE records(pos INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0";
  for (std::size_t i = 1; i <= fields.size(); ++i) records += ", " + column(static_cast<int>(i)) + " BLOB";
  records += ")";
  ok = ok && exec(conn.db, records.c_str());
  for (std::size_t i = 0; ok && i < fields.size(); ++i) {
    const int num = static_cast<int>(i) + 1;
    Stmt st = conn.stmt("INSERT INTO fields(num, name, indexed) VALUES(?, ?, ?)");
    sqlite3_bind_int(st, 1, num);
    bind_text(st, 2, fields[i].name);
    sqlite3_bind_int(st, 3, fields[i].indexed ? 1 : 0);
    ok = st && sqlite3_step(st) == SQLITE_DONE;
    if (ok && fields[i].indexed) {
      const std::string idx = "CREATE INDEX idx_" + column(num) + " ON records(" + column(num) + ", pos)";
      ok = exec(conn.db, idx.c_str());
    }
  }
  // The commit syncs the file (the default synchronous mode).
  ok = ok && exec(conn.db, "COMMIT") && conn.load_schema(native, password) == RecordDbStatus::ok;
  conn.shut();
  return ok;
}

// Moves the made file into place: over an unfinished one, or only where
// nothing is, so that a file another program placed meanwhile is kept.
bool place(const std::string& temp, const std::string& native, bool replace) {
  if (replace) return ::rename(temp.c_str(), native.c_str()) == 0;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace move: a hard link never replaces either.
  if (::link(temp.c_str(), native.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

}  // namespace

RecordDb::Created RecordDb::create(std::string_view path, const std::vector<RecordField>& fields,
                                   std::string_view password,
                                   const std::function<std::string()>& new_password) {
  if (fields.empty()) return {};
  const std::string native = native_path(path);
  struct stat before {};
  const bool missing_before = ::lstat(native.c_str(), &before) != 0 && errno == ENOENT;
  FolderLock lock(folder_of(native));
  if (!lock.held()) return {false, lock.gave_up_on()};
  // Another creator placed the file while this one waited: creators place
  // only finished files, and reading it to be sure (deriving its key) would
  // keep every creator queued behind this one waiting for that.
  struct stat now {};
  if (missing_before && ::lstat(native.c_str(), &now) == 0) return {};
  remove_stale_temporaries(native);
  const Target target = inspect_target(native, password);
  if (target == Target::finished) return {};
  const std::string key = new_password ? new_password() : std::string(password);
  if (new_password && key.empty()) return {};

  const std::string temp = folder_of(native) + "/" + temp_prefix(native) + std::to_string(::getpid());
  bool ok = write_schema(temp, fields, key);
  // A journal left beside the target would be taken for the new file's and rolled into it.
  if (ok) ::unlink((native + "-journal").c_str());
  ok = ok && place(temp, native, target == Target::unfinished);
  if (!ok) {
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
    return {};
  }
  ::fsync(lock.fd());  // the new name survives a power cut
  return {true, {}};
}

bool RecordDb::open(std::string_view path, std::string_view password) {
  close();
  const std::string native = native_path(path);
  std::unique_lock<std::recursive_mutex> lock;
  d_->gave_up = {};
  auto conn = acquire_locked(native, password, d_->status, d_->gave_up, lock);
  if (!conn) return false;
  d_->hold(std::move(conn), std::move(lock));
  return true;
}

bool RecordDb::open_damaged_for_reading(std::string_view path, std::string_view password,
                                        const std::vector<std::string>& names_if_lost) {
  close();
  const std::string native = native_path(path);
  auto conn = std::make_shared<Conn>();
  d_->status = RecordDbStatus::missing;
  if (!file_id(native, conn->id)) return false;
  d_->status = RecordDbStatus::failed;
  conn->open(native, password);
  // A file cut short says in its first page that it has more pages than it
  // holds, and the engine refuses to read any of it. Told to take the file as
  // it is, it reads what is there and fails only where pages are gone. The
  // connection is this handle's own, and no write may go through it.
  if (!conn->db || !exec(conn->db, "PRAGMA writable_schema = ON")) return false;
  d_->status = conn->load_schema(native, password);
  // A field list that is lost is known to the caller, as long as the records
  // have as many fields.
  if (d_->status == RecordDbStatus::damaged && !names_if_lost.empty()) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(conn->db, "SELECT * FROM records", -1, &st, nullptr);
    if (rc == SQLITE_OK && static_cast<std::size_t>(sqlite3_column_count(st)) == names_if_lost.size() + 2) {
      conn->names = names_if_lost;
      d_->status = RecordDbStatus::ok;
    }
    sqlite3_finalize(st);
    // A first page that fails its check while later ones pass (the salt in
    // front of it survived) hides the table's shape: a leaf holding records
    // of that many fields tells.
    if ((rc & 0xff) == SQLITE_NOTADB) {
      bool found = false;
      Unread probe;
      const auto first_found = [&found](std::int64_t, bool, std::vector<std::string>&) {
        found = true;
        return false;
      };
      walk_leaves(native, password, names_if_lost.size(), 1, -1, {}, first_found, probe);
      if (found) {
        conn->names = names_if_lost;
        conn->head_lost = true;
        d_->status = RecordDbStatus::ok;
      }
    }
  }
  if (d_->status != RecordDbStatus::ok) return false;
  if (!exec(conn->db, "PRAGMA query_only = ON")) {
    d_->status = RecordDbStatus::failed;
    return false;
  }
  conn->file = native;
  conn->password = std::string(password);
  std::unique_lock lock(conn->mu);
  d_->hold(std::move(conn), std::move(lock));
  return true;
}

bool RecordDb::is_open() const { return d_->ok(); }

void RecordDb::close() {
  if (!d_->c) return;
  if (d_->in_txn) rollback();
  d_->pos = 0;
  if (d_->lock.owns_lock()) {
    d_->c->holder = std::thread::id();
    d_->lock.unlock();
  }
  d_->lock = {};
  d_->c.reset();
}

RecordDbStatus RecordDb::status() const { return d_->status; }
const std::string& RecordDb::gave_up_on() const { return d_->gave_up.gave_up_on; }
bool RecordDb::answered_before() const { return d_->gave_up.answered_before; }

bool RecordDb::writable() const { return d_->ok() && sqlite3_db_readonly(d_->c->db, "main") == 0; }

bool RecordDb::damaged() const {
  if (!d_->ok()) return d_->status == RecordDbStatus::damaged;
  d_->c->check_pages();
  return d_->c->damaged;
}

bool RecordDb::set_password(std::string_view password) {
  if (!d_->start() || d_->in_txn || password.empty()) return false;
  if (!d_->note(sqlite3_rekey(d_->c->db, password.data(), static_cast<int>(password.size())))) return false;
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

std::int64_t RecordDb::record_count() const {
  if (!d_->start()) return 0;
  return d_->count();
}

std::int64_t RecordDb::position() const { return d_->ok() ? d_->pos : 0; }

bool RecordDb::first() { return go_to(1); }

bool RecordDb::go_to(std::int64_t position) {
  if (!d_->start() || position < 1 || position > d_->count()) {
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
  if (!d_->start() || !d_->valid_field(field)) return false;
  Stmt st = d_->c->stmt("SELECT pos FROM records WHERE " + column(field) +
                        " = ? AND pos >= ? ORDER BY pos LIMIT 1");
  if (st) {
    bind_text(st, 1, value);
    sqlite3_bind_int64(st, 2, std::max<std::int64_t>(d_->pos, 1));
  }
  if (d_->step(st) == SQLITE_ROW) {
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
  if (!d_->start() || !d_->valid_field(field) || d_->pos == 0) return {};
  Stmt st = d_->c->stmt("SELECT " + column(field) + " FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  return d_->step(st) == SQLITE_ROW ? column_text(st, 0) : std::string();
}

std::string RecordDb::read(std::string_view field_name) const { return read(field_number(field_name)); }

std::vector<std::string> RecordDb::read_all() const {
  std::vector<std::string> out;
  if (!d_->start() || d_->pos == 0) return out;
  Stmt st = d_->c->stmt("SELECT * FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  if (d_->step(st) != SQLITE_ROW) return out;
  const int n = field_count();
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(column_text(st, i + 2));  // after pos and deleted
  return out;
}

std::vector<std::string> RecordDb::read_fields(const std::vector<int>& fields) const {
  std::vector<std::string> out;
  if (!d_->start() || d_->pos == 0 || fields.empty()) return out;
  std::string sql = "SELECT ";
  for (int field : fields) {
    if (!d_->valid_field(field)) return out;
    if (sql.size() > 7) sql += ", ";
    sql += column(field);
  }
  Stmt st = d_->c->stmt(sql + " FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  if (d_->step(st) != SQLITE_ROW) return out;
  out.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) out.push_back(column_text(st, static_cast<int>(i)));
  return out;
}

bool RecordDb::each_record(const std::function<bool(std::int64_t, bool, std::vector<std::string>&)>& each,
                           Unread* unread) {
  if (!d_->start()) return false;
  d_->pos = 0;
  const auto n = static_cast<std::size_t>(field_count());
  std::int64_t from = 1;  // positions run 1..n without gaps: the first not handed yet
  bool ended = false;
  int rc =
      d_->in_txn ? d_->walk_in_one_pass(n, from, each, ended) : d_->walk_in_batches(n, from, each, ended);
  if (rc == Impl::kNoStatement) {
    // A first page that fails its check hides the table from the engine:
    // only the leaves tell its records.
    if (!(unread && d_->c->head_lost)) return d_->step(nullptr) == SQLITE_DONE;  // notes why
    rc = SQLITE_NOTADB;
  }
  if (!d_->ok()) {
    d_->status = RecordDbStatus::failed;
    return false;
  }
  if (ended) return true;
  d_->note(rc);
  if (rc == SQLITE_DONE) return true;
  if (!unread || d_->status != RecordDbStatus::damaged || (d_->in_txn && d_->in_txn_for_writing))
    return false;
  // The engine reaches records only down the table's tree, and a damaged
  // page of it hides every record below: the rest is read from the leaves.
  if (!d_->restart_read()) return false;
  const std::int64_t highest = d_->highest_position();
  const bool own_txn = !d_->in_txn && d_->exec("BEGIN");
  d_->hold_readers_only();
  walk_leaves(d_->c->file, d_->c->password, n, from, highest, d_->tree_tops(), each, *unread);
  if (own_txn) exec(d_->c->db, "ROLLBACK");
  d_->status = RecordDbStatus::damaged;
  return true;
}

bool RecordDb::write(int field, std::string_view value) {
  if (!d_->start() || !d_->valid_field(field) || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("UPDATE records SET " + column(field) + " = ? WHERE pos = ?");
  if (st) {
    bind_text(st, 1, value);
    sqlite3_bind_int64(st, 2, d_->pos);
  }
  return d_->run(st);
}

bool RecordDb::write(std::string_view field_name, std::string_view value) {
  return write(field_number(field_name), value);
}

bool RecordDb::write(const std::vector<std::pair<int, std::string>>& values) {
  if (!d_->start() || d_->pos == 0) return false;
  if (values.empty()) return true;
  if (write_fault_hits(d_->c->db)) {
    write(values.front().first, values.front().second);
    d_->status = RecordDbStatus::failed;
    return false;
  }
  std::string sql = "UPDATE records SET ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!d_->valid_field(values[i].first)) return false;
    if (i) sql += ", ";
    sql += column(values[i].first) + " = ?";
  }
  sql += " WHERE pos = ?";
  sqlite3_stmt* st = d_->c->prepare_write(sql);
  if (st) {
    int i = 1;
    for (const auto& [field, value] : values) bind_text(st, i++, value, true);
    sqlite3_bind_int64(st, i, d_->pos);
  }
  const bool ok = d_->run(st);
  if (st) sqlite3_reset(st);
  return ok;
}

// The next position is taken inside the INSERT itself, so that two programs
// appending at once never reach for the same one.
bool RecordDb::append_blank() { return append({}); }

bool RecordDb::append(const std::vector<std::string>& values) {
  if (!d_->start()) return false;
  const int n = field_count();
  std::string& sql = d_->c->insert_sql;
  if (sql.empty()) {
    sql = "INSERT INTO records(pos, deleted";
    for (int i = 1; i <= n; ++i) sql += ", " + column(i);
    sql += ") VALUES((SELECT COALESCE(MAX(pos), 0) + 1 FROM records), 0";
    for (int i = 1; i <= n; ++i) sql += ", ?";
    sql += ")";
  }
  Stmt st = d_->c->stmt(sql);
  if (st)
    for (int i = 1; i <= n; ++i) {
      const auto at = static_cast<std::size_t>(i - 1);
      bind_text(st, i, at < values.size() ? std::string_view(values[at]) : std::string_view(), true);
    }
  if (!d_->run(st)) return false;
  d_->pos = sqlite3_last_insert_rowid(d_->c->db);
  return true;
}

std::int64_t RecordDb::highest_number(int field) const {
  if (!d_->start() || !d_->valid_field(field)) return 0;
  Stmt st = d_->c->stmt("SELECT COALESCE(MAX(CAST(" + column(field) + " AS INTEGER)), 0) FROM records");
  return d_->step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

std::int64_t RecordDb::counter() const {
  if (!d_->start()) return 0;
  Stmt st = d_->c->stmt("PRAGMA user_version");
  return d_->step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

bool RecordDb::set_counter(std::int64_t value) {
  if (!d_->start() || value < 0 || value > 0x7fffffff) return false;
  return d_->exec(("PRAGMA user_version = " + std::to_string(value)).c_str());
}

bool RecordDb::mark_deleted() {
  if (!d_->start() || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("UPDATE records SET deleted = 1 WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  return d_->run(st);
}

bool RecordDb::is_deleted() const {
  if (!d_->start() || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("SELECT deleted FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  return d_->step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
}

bool RecordDb::purge() {
  if (!d_->start()) return false;
  const bool own_txn = !d_->in_txn;
  if (own_txn && !begin()) return false;
  bool ok = d_->run(d_->c->stmt("DELETE FROM records WHERE deleted <> 0"));
  std::vector<std::int64_t> positions;
  if (ok) {
    Stmt st = d_->c->stmt("SELECT pos FROM records ORDER BY pos");
    int rc;
    while ((rc = d_->step(st)) == SQLITE_ROW) positions.push_back(sqlite3_column_int64(st, 0));
    ok = rc == SQLITE_DONE;
  }
  // Ascending order: each record moves into a slot that is already free.
  for (std::size_t i = 0; ok && i < positions.size(); ++i) {
    const auto want = static_cast<std::int64_t>(i) + 1;
    if (positions[i] == want) continue;
    Stmt st = d_->c->stmt("UPDATE records SET pos = ? WHERE pos = ?");
    if (st) {
      sqlite3_bind_int64(st, 1, want);
      sqlite3_bind_int64(st, 2, positions[i]);
    }
    ok = d_->run(st);
  }
  d_->pos = 0;
  if (!own_txn) return ok;
  if (!ok) {
    const RecordDbStatus why = d_->status;
    rollback();
    d_->status = why;
    return false;
  }
  return commit();
}

bool RecordDb::begin(bool for_writing) {
  if (!d_->start() || d_->in_txn) return false;
  d_->in_txn = d_->exec(for_writing ? "BEGIN IMMEDIATE" : "BEGIN");
  d_->in_txn_for_writing = d_->in_txn && for_writing;
  return d_->in_txn;
}

bool RecordDb::commit() {
  if (!d_->start() || !d_->in_txn) return false;
  if (!d_->exec("COMMIT")) {
    const RecordDbStatus why = d_->status;
    rollback();
    d_->status = why;
    return false;
  }
  d_->in_txn = false;
  return true;
}

void RecordDb::rollback() {
  if (!d_->ok() || !d_->in_txn) return;
  // Statements left mid-step would keep the transaction from ending.
  for (auto& [sql, st] : d_->c->stmts) sqlite3_reset(st);
  for (auto& [sql, st] : d_->c->writes) sqlite3_reset(st);
  exec(d_->c->db, "ROLLBACK");
  d_->in_txn = false;
}

}  // namespace rt
