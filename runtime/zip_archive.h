// Zip archives: reading the entry list, a checked extraction into a folder,
// and writing an archive. The only user of the zip library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

enum class ZipEntryKind { File, Folder, Symlink, Other };

struct ZipEntry {
  std::string name;  // as stored, "/"-separated
  ZipEntryKind kind = ZipEntryKind::File;
  std::uint64_t size = 0;  // uncompressed
};

// Why the entry may not be extracted into a folder ("" when it may): an empty
// or absolute name, a ".." step, a "\\" or control character, anything but a
// plain file or folder. An entry that passes lands inside the folder.
std::string zip_entry_refusal(const ZipEntry& entry);

// The entries of an archive; nullopt when it is not a readable zip archive.
std::optional<std::vector<ZipEntry>> read_zip_entries(std::string_view path);

// What came of an extraction: false, saying why, when it did not end.
struct ZipExtracted {
  bool extracted = false;
  std::string failure;
  explicit operator bool() const { return extracted; }
};

// Extracts the archive into `folder` (created when missing). Every entry is
// checked first; nothing is written when one is refused or when the sizes add
// up to more than `max_total` bytes. Files are written with mode 0644. What
// a failed extraction wrote by then stays for the caller to remove.
[[nodiscard]] ZipExtracted extract_zip(std::string_view path, std::string_view folder,
                                       std::uint64_t max_total);

// One entry to write: a file, or a symbolic link whose target is `data`.
struct ZipWriteEntry {
  std::string name;
  std::string data;
  bool symlink = false;
};
// Writes a new archive (replacing any file there); false on failure.
bool write_zip(std::string_view path, const std::vector<ZipWriteEntry>& entries);

}  // namespace rt
