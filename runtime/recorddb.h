// Password-protected record tables. A table file is one encrypted database
// whose records keep their 1-based position and whose fields are addressed by
// number or by name. Values are the program's bytes, stored unchanged.
//
// Deriving the key makes opening slow, so connections are cached per file and
// shared by the handles that open it; a handle holds its file's lock while it
// is open, so handles on one file never interleave. A cached connection is
// dropped by itself when the path names another file than the one it opened;
// call recorddb_release before copying, moving or deleting a table file so
// that nothing keeps the old file open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

struct RecordField {
  std::string name;      // program text; names are compared ignoring ASCII case
  bool indexed = false;  // finds on this field do not scan the table
};

class RecordDb {
 public:
  RecordDb();
  ~RecordDb();
  RecordDb(RecordDb&&) noexcept;
  RecordDb& operator=(RecordDb&&) noexcept;
  RecordDb(const RecordDb&) = delete;
  RecordDb& operator=(const RecordDb&) = delete;

  // Creates a new, empty table file with mode 0600. Fails when the file
  // exists, its folder is missing or the field list is empty. An empty
  // password makes an unencrypted file.
  static bool create(std::string_view path, const std::vector<RecordField>& fields,
                     std::string_view password);

  // False when the file is missing, is no table file or the password is wrong.
  bool open(std::string_view path, std::string_view password);
  bool is_open() const;
  void close();  // an unfinished transaction is rolled back
  // Re-encrypts the open file with a new password.
  bool set_password(std::string_view password);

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
  bool write(int field, std::string_view value);
  bool write(std::string_view field_name, std::string_view value);

  bool append_blank();  // every field empty; the new record becomes current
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

// Closes the cached connection of a table file (after any handle on it is closed).
void recorddb_release(std::string_view path);
void recorddb_release_all();

}  // namespace rt
