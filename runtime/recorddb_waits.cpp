// The record tables' waits: for another program holding a file, for a
// connection another handle keeps, and for the folder's other creators.
#include "runtime/recorddb_parts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"

namespace rt::recorddb_parts {
namespace {

std::string name_of(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

}  // namespace

// Another program holding the file is waited for by the rule of every lock
// other programs share (TableLockWait): as long as it works, up to
// twelve bounds, and one bound for a holder that does nothing. The wait runs
// under the connection's mutex, so it never pumps: a handler run in the pump
// could wait for that mutex. (Store calls hold it on the store's worker or
// a job's thread, never on the window thread.)
int wait_for_other_program(const char* file, TableLockWait& wait, int tries) {
  if (!file || !wait.goes_on(file, tries)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 1;
}

// Takes the connection's lock. Another handle may keep it for a while (a
// transaction of many writes): the window thread waits for it pumping.
void take_turn(std::unique_lock<std::recursive_mutex>& lock) {
  if (pumps_here()) {
    while (!lock.try_lock()) wait_pumping(1000);
  } else {
    lock.lock();
  }
}

// Creators of one folder take turns through a lock on the folder itself, so
// no file is added beside the tables. A creator that stopped while holding it
// (Ctrl-Z) makes the others give up after the bound instead of waiting for ever.
FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  taken_ = lock_exclusive_bounded(fd_, "文件夹：" + from_native_path(folder));
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

std::string folder_of(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

// Temporary copies being created are hidden names beside the target:
// ".<name>.new<pid>" (and SQLite's "-journal" of it). Under the folder lock
// none of them belongs to a live creator.
std::string temp_prefix(const std::string& native) { return "." + name_of(native) + ".new"; }

void remove_stale_temporaries(const std::string& native) {
  const std::string folder = folder_of(native), prefix = temp_prefix(native);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());
    if (rest.size() > 8 && rest.substr(rest.size() - 8) == "-journal") rest.remove_suffix(8);
    if (!rest.empty() &&
        std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
}

}  // namespace rt::recorddb_parts
