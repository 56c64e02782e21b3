// File operations on program-text paths ("/"-separated, GB18030). File names
// are converted to the native encoding (UTF-8) here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

std::string native_path(std::string_view path);  // program text → UTF-8 file name
std::string from_native_path(std::string_view native);

bool read_file(std::string_view path, std::string& out);
std::string read_file(std::string_view path);  // empty when missing
[[nodiscard]] bool write_file(std::string_view path, std::string_view data);
// Written with mode 0600: for files that hold tokens, cookies or passwords.
[[nodiscard]] bool write_private_file(std::string_view path, std::string_view data);
[[nodiscard]] bool append_file(std::string_view path, std::string_view data);
[[nodiscard]] bool copy_file(std::string_view from, std::string_view to, bool overwrite);
[[nodiscard]] bool move_file(std::string_view from, std::string_view to);  // replaces an existing target
bool delete_file(std::string_view path);
// Writes the folder's entries to the disk, so that a rename or a new file in
// it is found after a power cut under the name it was given; false when the
// folder cannot be opened or the disk refuses.
bool sync_folder(std::string_view folder);
bool file_exists(std::string_view path);  // regular file
bool dir_exists(std::string_view path);
// Which file a path names: the same device and inode for every spelling of it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// False when nothing exists at the path.
bool file_id(std::string_view path, FileId& out);
std::int64_t file_size(std::string_view path);  // -1 when missing
// Bytes still free for this program on the file system that holds `path`
// (a file or folder); -1 when that cannot be told.
std::int64_t free_disk_space(std::string_view path);
// Below this, a failed write is put down to a full disk.
constexpr std::int64_t kDiskFullBytes = 1 << 20;
// Why no file can be made in `folder`, in words a seller can act on ("不存在",
// "不是文件夹，同名文件占用了它的位置", "只读，无法写入"); empty when one can.
std::string folder_write_problem(std::string_view folder);
// Why a file the seller asked for could not be written at `path`, naming what
// stands in the way, so the seller knows what to free or where else to save:
// "<what>文件夹<problem>：<folder>", "<what>文件的位置被同名文件夹占用：<path>",
// "磁盘空间不足：<path>", else "<what>文件无法写入：<path>". `what` is the
// file's kind in the seller's words ("商品网址", "图片").
std::string file_write_failure(std::string_view what, std::string_view path);
// Why the folder `folder` could not be made, naming it or the folder above
// it that refused: "<what>不是文件夹，同名文件占用了它的位置：<folder>",
// "<what>的上级文件夹<problem>：<parent>", else "<what>无法创建：<folder>".
std::string folder_make_failure(std::string_view what, std::string_view folder);
// `head` followed by `cause` on a line of its own when there is one: how a
// failed store or file write a seller started is told, in every window.
std::string with_failure_cause(std::string_view head, std::string_view cause);
bool ensure_dir(std::string_view path);  // creates parents too
bool remove_dir(std::string_view path, bool recursive);

struct DirEntry {
  std::string name;  // program text
  bool is_dir = false;
};
// Entries of a folder, sorted by name; `pattern` is a shell wildcard ("*.dat"), empty for all.
std::vector<DirEntry> list_dir(std::string_view path, std::string_view pattern = {});

// Joins with exactly one "/".
std::string join_path(std::string_view folder, std::string_view name);

// The program folder: $LARKSPAN_HOME, else $XDG_DATA_HOME/larkspan, else
// ~/.local/share/larkspan. Created on first use; no trailing "/".
std::string program_folder();
// The folder of the running executable, where tallyfold and patchrun live.
std::string executable_folder();
// True when this user owns `folder` and may write into it: a copy of the
// programs the seller put there, not one the system installed.
bool folder_is_users_own(std::string_view folder);
namespace testing {
// Makes executable_folder() answer `folder` ("" goes back to the real one).
void set_executable_folder(std::string folder);
// Makes free_disk_space answer `bytes` (a negative value goes back to the real one).
void set_free_disk_space(std::int64_t bytes);
}  // namespace testing

// A fresh, uniquely named file path inside `folder` (the file is not created).
std::string unique_temp_path(std::string_view folder, std::string_view prefix);

}  // namespace rt
