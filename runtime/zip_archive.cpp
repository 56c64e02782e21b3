/*
 * Lists, checks, extracts and writes zip archives through libzip. Reading opens the archive
 * read-only with consistency checks and builds one ZipEntry per index, in archive order, with its
 * raw name, uncompressed size and a kind taken from the Unix mode or a trailing slash. extract_zip
 * first refuses the whole archive if any entry fails zip_entry_refusal or if the sizes sum past
 * the limit. Only then does it create folders and copy files, sharing one byte budget across every
 * file. write_zip builds a new archive from in-memory buffers and marks each entry with a Unix
 * file or link mode.
 */
#include "runtime/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <memory>

#include "runtime/files.h"

namespace rt {
namespace {

// zip_discard closes without writing anything back, which is all a read-only archive needs.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// An entry made on Unix takes its kind from the mode stored in the upper 16 bits of its external
// attributes. A mode of 0, or a regular-file mode, still counts as a folder when the name ends in
// '/'. Entries from other systems are judged by the trailing slash alone. Attributes that cannot
// be read give Other, which zip_entry_refusal refuses.
ZipEntryKind kind_of(zip_t* archive, zip_uint64_t index, std::string_view name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  const bool folder_name = name.ends_with('/');
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return ZipEntryKind::Other;
  if (system == ZIP_OPSYS_UNIX) {
    // For example, attributes 0x41ED0000 give mode 040755, which S_ISDIR reports as a folder.
    const mode_t mode = attributes >> 16;
    if (S_ISLNK(mode)) return ZipEntryKind::Symlink;
    if (S_ISDIR(mode)) return ZipEntryKind::Folder;
    if (mode == 0 || S_ISREG(mode)) return folder_name ? ZipEntryKind::Folder : ZipEntryKind::File;
    return ZipEntryKind::Other;
  }
  return folder_name ? ZipEntryKind::Folder : ZipEntryKind::File;
}

// One entry that cannot be statted, or has no name, makes the whole list nullopt. Vector positions
// equal archive indices, which extract_zip relies on when it passes i to extract_entry.
// ZIP_FL_ENC_RAW keeps the name bytes as stored, and a missing size counts as 0.
std::optional<std::vector<ZipEntry>> entries_of(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::nullopt;
  std::vector<ZipEntry> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return std::nullopt;
    ZipEntry entry;
    entry.name = stat.name;
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    entry.kind = kind_of(archive, zip_uint64_t(i), entry.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Archive open_archive(std::string_view path) {
  int error = 0;
  // ZIP_CHECKCONS makes the open fail on an archive whose directory is inconsistent. The error
  // code is dropped, and a failure gives an empty Archive.
  return Archive(zip_open(native_path(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
}

ZipExtracted not_extracted(std::string why) { return {false, std::move(why)}; }

// Copies one entry into `target`, never more than `budget` bytes.
bool extract_entry(zip_t* archive, zip_uint64_t index, const std::string& target, std::uint64_t& budget) {
  // The budget is shared by every file and reduced only by bytes actually written. An entry whose
  // data outgrows its declared size therefore still cannot push the total past max_total; the
  // chunk that would overrun the budget fails the entry instead.
  std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(archive, index, 0));
  if (!in) return false;
  std::FILE* out = std::fopen(native_path(target).c_str(), "wb");
  if (!out) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
    // A negative count is a read error; 0 is the end of the data.
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (std::uint64_t(n) > budget || std::fwrite(buffer, 1, std::size_t(n), out) != std::size_t(n)) {
      ok = false;
      break;
    }
    budget -= std::uint64_t(n);
  }
  // The file is closed even after a failure, and a failed close also fails the entry. A partial
  // file stays on disk.
  ok = std::fclose(out) == 0 && ok;
  // The mode is set only after a complete write, and the result of chmod is ignored.
  if (ok) chmod(native_path(target).c_str(), 0644);
  return ok;
}

}  // namespace

std::string zip_entry_refusal(const ZipEntry& entry) {
  if (entry.kind == ZipEntryKind::Symlink) return "symbolic link";
  if (entry.kind != ZipEntryKind::File && entry.kind != ZipEntryKind::Folder) return "not a plain file";
  const std::string_view name = entry.name;
  if (name.empty()) return "empty name";
  if (name.front() == '/') return "absolute path";
  for (const char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return "backslash or control character";
  std::size_t from = 0;
  // Every '/'-separated segment is compared, including an empty last one. For "x/..": from=0 finds
  // "x", then from=2 hits npos, takes "..", and refuses. "a..b" passes because no segment equals
  // "..".
  while (from <= name.size()) {
    std::size_t slash = name.find('/', from);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(from, slash - from) == "..") return "leaves the folder";
    from = slash + 1;
  }
  return {};
}

std::optional<std::vector<ZipEntry>> read_zip_entries(std::string_view path) {
  Archive archive = open_archive(path);
  if (!archive) return std::nullopt;
  return entries_of(archive.get());
}

ZipExtracted extract_zip(std::string_view path, std::string_view folder, std::uint64_t max_total) {
  Archive archive = open_archive(path);
  if (!archive) return not_extracted("not a zip archive");
  const auto entries = entries_of(archive.get());
  if (!entries) return not_extracted("unreadable entry list");
  std::uint64_t total = 0;
  for (const ZipEntry& entry : *entries) {
    if (std::string why = zip_entry_refusal(entry); !why.empty())
      return not_extracted(entry.name + ": " + why);
    // Subtracting instead of adding keeps total <= max_total with no overflow. For example, with
    // max 100 and total 90, an entry of 20 is compared with 10 and refused.
    if (entry.size > max_total - total) return not_extracted("larger than allowed");
    total += entry.size;
  }
  // The folder is made only after every entry has passed, so a refused archive writes nothing.
  if (!ensure_dir(folder)) return not_extracted("folder cannot be made");
  std::uint64_t budget = max_total;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const ZipEntry& entry = (*entries)[i];
    std::string name = entry.name;
    while (name.ends_with('/')) name.pop_back();
    if (name.empty()) continue;
    const std::string target = join_path(folder, name);
    if (entry.kind == ZipEntryKind::Folder) {
      if (!ensure_dir(target)) return not_extracted(entry.name + ": folder cannot be made");
      continue;
    }
    // A file's parent folders are made here as well, because the archive may list no folder entry
    // for them, or list it later.
    if (const std::size_t slash = target.rfind('/');
        slash != std::string::npos && !ensure_dir(target.substr(0, slash)))
      return not_extracted(entry.name + ": folder cannot be made");
    if (!extract_entry(archive.get(), i, target, budget))
      return not_extracted(entry.name + ": cannot be extracted");
  }
  return {true, {}};
}

// ZIP_TRUNCATE replaces any existing file. zip_source_buffer with freep 0 reads entry.data in
// place, so every entry's data must live until zip_close. When zip_file_add fails, the source was
// not taken by the archive and is freed here. The result of setting the attributes is not checked.
bool write_zip(std::string_view path, const std::vector<ZipWriteEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(native_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const ZipWriteEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (!source) return zip_discard(archive), false;
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    const mode_t mode = entry.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
    zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(mode) << 16);
  }
  // The buffers are read while the archive is written out, which is here.
  return zip_close(archive) == 0 || (zip_discard(archive), false);
}

}  // namespace rt
