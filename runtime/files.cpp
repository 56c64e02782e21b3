/*
 * Carries out the file operations of files.h: each program-text path is turned into a UTF-8 file
 * name by native_path (directly or through to_fs) before POSIX calls or std::filesystem see it,
 * and names read back from disk go through from_native_path. Filesystem calls use their error_code
 * forms, so failures come back as false, -1 or an empty string instead of exceptions. The
 * failure-text builders check the folder, the free space and the path itself in a fixed order and
 * report the first cause found. Two test hooks replace the free-space answer and the executable
 * folder.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "runtime/guarded.h"
#include "runtime/text.h"

namespace fs = std::filesystem;

namespace rt {
namespace {

// Every std::filesystem call goes through this, so conversion to the native encoding stays in one
// place.
fs::path to_fs(std::string_view path) { return fs::path(native_path(path)); }

// `mode` only matters when O_CREAT actually creates the file. Writes loop because write may take
// fewer bytes than asked.
bool write_with_flags(std::string_view path, std::string_view data, int flags, mode_t mode) {
  const int fd = ::open(native_path(path).c_str(), flags | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const char* p = data.data();
  std::size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // Interrupted before writing anything: retried with the same pointer and count.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Close runs even after a failed write, and its own failure fails the call too, since deferred
  // write errors can surface there.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

std::string native_path(std::string_view path) { return gb_to_utf8(path); }
std::string from_native_path(std::string_view native) { return utf8_to_gb(native); }

// Fails on anything that is not a regular file (a folder, a pipe). The size from fstat only sizes
// the reservation; reading goes on until read returns 0, so a file that grew meanwhile is read
// whole.
bool read_file(std::string_view path, std::string& out) {
  out.clear();
  const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// A missing file, an unreadable one and an empty one all give the same empty result.
std::string read_file(std::string_view path) {
  std::string out;
  read_file(path, out);
  return out;
}

bool write_file(std::string_view path, std::string_view data) {
  return write_with_flags(path, data, O_CREAT | O_TRUNC, 0644);
}

bool write_private_file(std::string_view path, std::string_view data) {
  // The open mode applies only to a newly created file; an existing one keeps its old mode until
  // this chmod.
  if (!write_with_flags(path, data, O_CREAT | O_TRUNC, 0600)) return false;
  return ::chmod(native_path(path).c_str(), 0600) == 0;
}

bool append_file(std::string_view path, std::string_view data) {
  return write_with_flags(path, data, O_CREAT | O_APPEND, 0644);
}

namespace {
// -1 means no test answer is set; any non-negative value is returned as it stands.
std::atomic<std::int64_t> g_free_space_answer{-1};
}

std::int64_t free_disk_space(std::string_view path) {
  if (const std::int64_t answer = g_free_space_answer.load(); answer >= 0) return answer;
  struct statvfs vfs {};
  std::string native = native_path(path);
  // A file that a failed creation never made: its folder tells.
  while (::statvfs(native.c_str(), &vfs) != 0) {
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == 0) return -1;
    native.resize(slash);
  }
  // Blocks free to unprivileged users times the fragment size.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

void testing::set_free_disk_space(std::int64_t bytes) { g_free_space_answer = bytes; }

bool file_id(std::string_view path, FileId& out) {
  struct stat st {};
  // stat follows links, so a link and its target give the same id.
  if (::stat(native_path(path).c_str(), &st) != 0) return false;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool copy_file(std::string_view from, std::string_view to, bool overwrite) {
  std::error_code ec;
  const auto opt = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
  return fs::copy_file(to_fs(from), to_fs(to), opt, ec) && !ec;
}

bool move_file(std::string_view from, std::string_view to) {
  std::error_code ec;
  // Any rename failure, not only a cross-device one, falls back to copy and delete; when the
  // delete fails the copy stays and the result is false.
  fs::rename(to_fs(from), to_fs(to), ec);
  if (!ec) return true;
  // Across file systems: copy, then remove the source.
  if (!copy_file(from, to, true)) return false;
  return delete_file(from);
}

bool delete_file(std::string_view path) {
  std::error_code ec;
  const auto p = to_fs(path);
  // Refuses folders, so an empty folder is never removed here.
  if (fs::is_directory(p, ec)) return false;
  return fs::remove(p, ec) && !ec;
}

bool sync_folder(std::string_view folder) {
  // Opens the folder itself and syncs that descriptor, which writes its entries out.
  const int fd = ::open(native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool file_exists(std::string_view path) {
  std::error_code ec;
  return fs::is_regular_file(to_fs(path), ec);
}

std::string folder_write_problem(std::string_view folder) {
  const std::string native = native_path(folder);
  struct stat st {};
  // Checks in order, first problem wins: existence, kind, then write and search rights, both
  // needed to make an entry.
  if (::stat(native.c_str(), &st) != 0) return errno == ENOENT ? "不存在" : "无法访问";
  if (!S_ISDIR(st.st_mode)) return "不是文件夹，同名文件占用了它的位置";
  // Asked as the program's own writes are checked: by its effective identity
  // and rights (a superuser that gave up its reach over files is refused too).
  if (::faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return "只读，无法写入";
  return {};
}

namespace {

// Trailing slashes go first: "a/b/" gives "a", "/x" gives "/", "name" gives ".".
std::string parent_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

}  // namespace

std::string file_write_failure(std::string_view what, std::string_view path) {
  const std::string folder = parent_folder(path);
  const std::string kind(what);
  if (const std::string why = folder_write_problem(folder); !why.empty())
    return kind + "文件夹" + why + "：" + folder;
  // Free space is asked of the folder, since the file itself may not exist.
  const std::int64_t free = free_disk_space(folder);
  if (free >= 0 && free < kDiskFullBytes) return "磁盘空间不足：" + std::string(path);
  // Checked after the folder and disk, so it is reported only when those are fine.
  if (dir_exists(path)) return kind + "文件的位置被同名文件夹占用：" + std::string(path);
  return kind + "文件无法写入：" + std::string(path);
}

std::string folder_make_failure(std::string_view what, std::string_view folder) {
  const std::string kind(what);
  std::error_code ec;
  if (fs::exists(to_fs(folder), ec) && !dir_exists(folder))
    return kind + "不是文件夹，同名文件占用了它的位置：" + std::string(folder);
  // The nearest folder above that exists is the one that refused the new one.
  std::string parent = parent_folder(folder);
  while (parent != "/" && parent != "." && !fs::exists(to_fs(parent), ec)) parent = parent_folder(parent);
  if (const std::string why = folder_write_problem(parent); !why.empty())
    return kind + "的上级文件夹" + why + "：" + parent;
  return kind + "无法创建：" + std::string(folder);
}

std::string with_failure_cause(std::string_view head, std::string_view cause) {
  // CR LF matches the line ends the forms' multi-line boxes use.
  return cause.empty() ? std::string(head) : std::string(head) + "\r\n" + std::string(cause);
}

bool dir_exists(std::string_view path) {
  std::error_code ec;
  return fs::is_directory(to_fs(path), ec);
}

std::int64_t file_size(std::string_view path) {
  std::error_code ec;
  const auto n = fs::file_size(to_fs(path), ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

bool ensure_dir(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto p = to_fs(path);
  if (fs::is_directory(p, ec)) return true;
  // The result comes from the second check rather than create_directories, which returns false
  // when the folder already exists, for example if another process made it meanwhile.
  fs::create_directories(p, ec);
  return fs::is_directory(p, ec);
}

bool remove_dir(std::string_view path, bool recursive) {
  std::error_code ec;
  const auto p = to_fs(path);
  if (!fs::is_directory(p, ec)) return false;
  // remove_all reports an error as uintmax_t(-1).
  if (recursive) return fs::remove_all(p, ec) != static_cast<std::uintmax_t>(-1) && !ec;
  return fs::remove(p, ec) && !ec;
}

std::vector<DirEntry> list_dir(std::string_view path, std::string_view pattern) {
  std::vector<DirEntry> out;
  std::error_code ec;
  // The pattern is converted so it matches native names; with flags 0, wildcards also match a
  // leading dot.
  const std::string native_pattern = native_path(pattern);
  // The first error ends the listing, returning what was gathered so far.
  for (fs::directory_iterator it(to_fs(path), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!pattern.empty() && ::fnmatch(native_pattern.c_str(), name.c_str(), 0) != 0) continue;
    std::error_code ec2;
    out.push_back({from_native_path(name), it->is_directory(ec2)});
  }
  // Sorted by program-text bytes, after conversion back from native names.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!out.empty() && out.back() == '/' && out.size() > 1) out.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // "a/" with "/b" gives "a/b"; "/" with "x" gives "/x"; an empty folder leaves the name
  // unchanged.
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string program_folder() {
  std::string folder;
  // Environment values are native names, hence from_native_path on return.
  if (const char* home = std::getenv("LARKSPAN_HOME"); home && *home) {
    folder = home;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    folder = std::string(xdg) + "/larkspan";
  } else {
    const char* h = std::getenv("HOME");
    folder = std::string(h && *h ? h : "/tmp") + "/.local/share/larkspan";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  // A creation failure is ignored; the folder is returned even if it could not be made.
  fs::create_directories(folder, ec);
  return from_native_path(folder);
}

namespace {
Guarded<std::string> g_executable_folder_override;
}  // namespace

namespace testing {
void set_executable_folder(std::string folder) { g_executable_folder_override.set(std::move(folder)); }
}  // namespace testing

std::string executable_folder() {
  // An empty override means the real folder is looked up.
  if (std::string given = g_executable_folder_override.get(); !given.empty()) return given;
  std::error_code ec;
  // Reads the link the Linux /proc file system keeps to the running executable; empty when it
  // cannot be read.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return from_native_path(exe.parent_path().string());
}

bool folder_is_users_own(std::string_view folder) {
  const std::string native = native_path(folder);
  struct stat st;
  // Both the owner check against the effective user and a write-access check must pass.
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         ::access(native.c_str(), W_OK) == 0;
}

std::string unique_temp_path(std::string_view folder, std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (;;) {
    std::string name(prefix);
    name +=
        std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rng() % 1000000);
    std::string p = join_path(folder, name);
    // Retries until neither a file nor a folder has the name; nothing is created.
    if (!file_exists(p) && !dir_exists(p)) return p;
  }
}

}  // namespace rt
