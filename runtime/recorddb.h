// Password-protected record tables. A table file is one encrypted database
// whose records keep their 1-based position and whose fields are addressed by
// number or by name. Values are the program's bytes, stored unchanged.
//
// Deriving the key makes opening slow, so connections are cached per file and
// shared by the handles that open it; a handle holds its file's lock while it
// is open, so handles on one file never interleave, but for a walk of the
// records outside a transaction, which lets go of it between batches (see
// each_record). A second handle of a file on the thread whose handle holds
// it does not open (status failed) until that one is closed: it would share
// the first's transaction. A cached connection is dropped by itself when the path names
// another file than the one it opened; call recorddb_release before copying,
// moving or deleting a table file so that nothing keeps the old file open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct RecordField {
  std::string name;      // program text; names are compared ignoring ASCII case
  bool indexed = false;  // finds on this field do not scan the table
};

// What the last open or operation of a handle met.
enum class RecordDbStatus {
  ok,
  missing,     // no file at the path
  unfinished,  // empty, or opens with the password but holds no table: a creation cut short
  unreadable,  // another password, or no table file at all (the two look alike)
  damaged,     // a page is corrupt, fails its check or is cut off
  busy,        // another program held the file longer than the wait
  failed,      // anything else, such as a full disk
};

class RecordDb {
 public:
  RecordDb();
  ~RecordDb();
  RecordDb(RecordDb&&) noexcept;
  RecordDb& operator=(RecordDb&&) noexcept;
  RecordDb(const RecordDb&) = delete;
  RecordDb& operator=(const RecordDb&) = delete;

  // Creates a new, empty table file with mode 0600, whole or not at all: it is
  // written and synced under a temporary name in the same folder and then
  // moved into place, so a crash never leaves a half-made file at `path`.
  // Creators of one folder take turns across processes; an unfinished file
  // (see RecordDbStatus) is replaced, never a file that holds a table. False
  // when a finished file is there (a creator that lost the race finds the
  // winner's file whole), the folder is missing or the field list is empty.
  // `password` recognises an unfinished file and keys the new one, unless
  // `new_password` is given: it is asked, while no other creator runs, for the
  // new file's password (empty: do not create). An empty password makes an
  // unencrypted file. A creator that gave up waiting for the folder's other
  // creators names the program it gave up on, as the seller is told of it.
  struct Created {
    bool made = false;
    std::string gave_up_on;
    explicit operator bool() const { return made; }
  };
  static Created create(std::string_view path, const std::vector<RecordField>& fields,
                        std::string_view password, const std::function<std::string()>& new_password = {});

  // False when the file is missing, is no table file or the password is wrong;
  // status() tells which.
  bool open(std::string_view path, std::string_view password);
  // For reading what is left of a file that open() finds damaged (a file cut
  // short cannot be opened at all otherwise): a connection of this handle's
  // own that refuses every write. each_record() with `unread` then passes
  // over what cannot be read. `names_if_lost` stands in for a field list that
  // cannot be read, when the records have that many fields; also for a first
  // page that fails its check, which hides where the tables are: each_record
  // with `unread` then finds the records by reading every page.
  bool open_damaged_for_reading(std::string_view path, std::string_view password,
                                const std::vector<std::string>& names_if_lost = {});
  bool is_open() const;
  void close();  // an unfinished transaction is rolled back
  // Re-encrypts the open file with a new password.
  bool set_password(std::string_view password);

  // The outcome of the last open or operation; a failed read answers like an
  // empty one, so callers that must tell them apart ask here.
  RecordDbStatus status() const;
  // When status() is busy: the program the wait for the file gave up on, as
  // the seller is told of it ("其它程序（<name>，进程号 <pid>）"); else empty.
  const std::string& gave_up_on() const;
  // That give-up was an earlier wait's answer (rt::LockOutcome::answered_before).
  bool answered_before() const;
  // The open file is damaged: a check of its pages (made once per file and
  // change) or this or another handle met a damaged page since it was opened.
  bool damaged() const;
  // False when the open file can only be read (its mode or its folder's forbid writing).
  bool writable() const;

  int field_count() const;
  std::vector<std::string> field_names() const;
  int field_number(std::string_view name) const;  // 0 when there is no such field
  std::int64_t record_count() const;              // deleted-marked records included

  // The current record: 0 when there is none (empty table, or moved past the end).
  std::int64_t position() const;
  bool eof() const { return position() == 0; }
  bool first();
  bool go_to(std::int64_t position);
  bool skip(std::int64_t count = 1);  // false, and no current record, when it leaves the table
  // From the current record on (the first when there is none yet), makes the
  // first record whose field equals `value` byte for byte current.
  bool find(int field, std::string_view value);
  bool find(std::string_view field_name, std::string_view value);

  std::string read(int field) const;  // empty when there is no such field or record
  std::string read(std::string_view field_name) const;
  std::vector<std::string> read_all() const;  // every field of the current record
  // The fields `fields` of the current record, in that order, read in one
  // statement: a record holds dozens of fields and a change often wants a
  // few. Empty when one of them does not exist, when there is no record or
  // when the read fails. Each set of fields keeps its statement: for the few
  // fixed sets a program reads, not for sets made up on the fly.
  std::vector<std::string> read_fields(const std::vector<int>& fields) const;
  // Hands every record in order to `each` (its position, whether it is marked
  // deleted, its fields, which `each` may take) in one pass of the file;
  // false from `each` ends the walk. False when the file fails while read,
  // unless `unread` is given and the failure is damage: then the walk goes
  // on past the table's tree, reading every page of the file for the records
  // it holds, so that damage costs only the records of its own pages; those
  // are counted there (status() stays damaged). Passing over restarts a read
  // transaction, so a write transaction never passes over anything. No
  // record is current afterwards.
  // Inside a transaction the walk reads the file once, as it is then.
  // Outside one it reads a batch of records at a time and lets go of the file
  // while `each` takes them, so that other handles' reads and writes go
  // between two batches: it hands the records there when it began (those
  // appended meanwhile are not handed), each once and in order, as they are
  // when their batch is read. Records a purge meanwhile moves to positions
  // the walk has passed are not handed. A release of the file meanwhile
  // (recorddb_release) does not end the walk unless another file, or none,
  // is at the path by then.
  struct Unread {
    std::int64_t count = 0;
    // The end of the file could not be read: records past the last readable
    // one are not counted, and there may be some.
    bool end_unknown = false;
    // Asked for each page read past the tree (false ends the walk there, as
    // false from `each` does): a large file has hundreds of thousands.
    std::function<bool()> go_on;
  };
  bool each_record(
      const std::function<bool(std::int64_t position, bool deleted, std::vector<std::string>& fields)>& each,
      Unread* unread = nullptr);
  bool write(int field, std::string_view value);
  bool write(std::string_view field_name, std::string_view value);

  bool append_blank();  // every field empty; the new record becomes current
  // Appends a record holding values[i] in field i + 1 (missing ones empty,
  // extra ones dropped) in one step; the new record becomes current.
  bool append(const std::vector<std::string>& values);
  // Writes several fields of the current record in one step.
  bool write(const std::vector<std::pair<int, std::string>>& values);
  // The highest value of a field read as a whole number (leading blanks and a
  // sign allowed, anything else 0); 0 in an empty table.
  std::int64_t highest_number(int field) const;
  // A number the file keeps for its owner beside the records, 0 until set
  // (numbers up to 2^31 - 1).
  std::int64_t counter() const;
  bool set_counter(std::int64_t value);
  bool mark_deleted();
  bool is_deleted() const;
  // Removes the deleted-marked records; the rest move up to keep positions 1..n.
  bool purge();

  // Writes between begin and commit form one transaction; any other write is
  // a transaction of its own. Several reads inside one transaction also save
  // taking the file lock for each of them.
  bool begin(bool for_writing = true);
  bool commit();
  void rollback();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// A fresh random password of letters and digits for a new table file.
std::string recorddb_random_password();

// Whether an encrypted table file has lost the salt its pages' keys are
// derived from (its first 16 bytes, never all zeros in a file this code
// makes): not one page of it can be read again, whatever the password.
bool recorddb_salt_lost(std::string_view path);

// Closes the cached connection of a table file (after any handle on it is closed).
void recorddb_release(std::string_view path);
void recorddb_release_all();

namespace testing {
// While set, a write of several fields whose file `fail` names (its native
// path) writes its first field and then fails, as a disk that fills up in the
// middle of a write would. Empty: writes behave.
void set_record_write_fault(std::function<bool(std::string_view native_path)> fail);
}  // namespace testing

}  // namespace rt
