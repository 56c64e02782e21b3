// The inner parts of the record tables (runtime/recorddb.h), shared by the
// sources that make them up: recorddb.cpp (connections and statements),
// recorddb_pages.cpp (the page check and the salvage walk past the engine)
// and recorddb_waits.cpp (the waits for other programs and for the folder's
// other creators, and the temporaries a creator that died left).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_lock.h"
#include "runtime/recorddb.h"

namespace rt::recorddb_parts {

inline constexpr std::size_t kMaxCachedFiles = 32;
inline constexpr int kPageSize = 4096;

struct TableFileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const TableFileId&) const = default;
};

// ---- The page check and salvage (recorddb_pages.cpp)

// What a file looked like when it was found damaged: a good copy put back
// over it (the same inode, new bytes) is read again.
struct FileStamp {
  TableFileId id;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::string& native);

// When the engine cannot read the first page, a wrong password and a damaged
// page look alike: true when one of the pages after it passes its check.
bool password_fits_later_page(const std::string& native, std::string_view password);

enum class PageScan { whole, damaged, unknown };
// Checks every page of an encrypted file while no writer can change it;
// unknown when it cannot look. `stamp`, when given, receives the file as it
// was while checked.
PageScan scan_pages(const std::string& native, std::string_view password, FileStamp* stamp = nullptr);

using EachRecord = std::function<bool(std::int64_t, bool, std::vector<std::string>&)>;
// Hands every record from position `from` on that an intact leaf page of the
// records table holds, whatever the pages above it hold (see the definition).
void walk_leaves(const std::string& native, std::string_view password, std::size_t fields, std::int64_t from,
                 std::int64_t highest, const std::set<std::uint32_t>& tops, const EachRecord& each,
                 RecordDb::Unread& unread);

// Files whose every page passed its check, as they were then.
bool known_whole(const std::string& native, const FileStamp& stamp);
void remember_whole(const std::string& native, const FileStamp& stamp);
// Files found damaged or unreadable when opened: ok when nothing is known
// against the file as it is now.
void remember_bad(const std::string& native, const FileStamp& stamp, std::string_view password,
                  RecordDbStatus status);
RecordDbStatus known_bad(const std::string& native, const FileStamp& stamp, std::string_view password);

// ---- Waits (recorddb_waits.cpp)

// The engine's busy handler for a connection to `file`, whose waits are `wait`:
// waits for another program holding the file.
int wait_for_other_program(const char* file, TableLockWait& wait, int tries);

// Where a call of the engine that may have waited for another program has
// returned: what the wait said is taken back.
struct TableWaitOver {
  explicit TableWaitOver(TableLockWait& w) : wait(w) {}
  ~TableWaitOver() { wait.over(); }
  TableWaitOver(const TableWaitOver&) = delete;
  TableWaitOver& operator=(const TableWaitOver&) = delete;
  TableLockWait& wait;
};

// Takes a connection's lock, which another handle may keep for a while.
void take_turn(std::unique_lock<std::recursive_mutex>& lock);

// Creators of one folder take turns through a lock on the folder itself.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return taken_.held; }
  // The program the wait for the folder gave up on; empty when it is held.
  const std::string& gave_up_on() const { return taken_.gave_up_on; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  LockOutcome taken_;
};

std::string folder_of(const std::string& native);
// The hidden name a creator's temporary copy of `native` starts with.
std::string temp_prefix(const std::string& native);
// Under the folder lock: removes the temporaries of creators that died.
void remove_stale_temporaries(const std::string& native);

}  // namespace rt::recorddb_parts
