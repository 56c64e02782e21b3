// "Config.ini" and other profile files, with the Windows profile functions'
// reading rules. Both programs write the same file, so a write takes an
// advisory lock and replaces the file atomically (always owner-only: it may
// hold secrets), and it changes only the bytes of the one key it writes.
// A parsed copy of each file is kept while the file's identity and
// modification time stay the same, so reading many keys reads the file once.
// Before a file's first use in a run, copies left by writers that died
// before finishing are removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// What a write of a profile file did: true when the file is as asked.
// `failure` says why not, as a message for the seller naming the file
// ("设置文件无法读取：<path>（…）"); empty for a write refused before the file
// was looked at (an empty section or key name).
struct IniWritten {
  bool written = false;
  std::string failure;
  explicit operator bool() const { return written; }
};

// Value of `key` in `section` (names compared ignoring ASCII case), trimmed of
// blanks and of one pair of enclosing quotes; `def` when the file, section or key is missing.
std::string ini_read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def = {});

// Writes one key in place. CR and LF in `value` are dropped. Creates the file
// and the section when missing. Each line of a file is read in its own
// encoding, weighed as seller text files are (rt::decode_text_file): a
// GB18030 block pasted into a UTF-8 file, or a last line cut inside a
// character, reads as what it is. The written line takes the encoding most
// lines have (UTF-8 where the file starts with its mark); every other line
// keeps its bytes. A file that is a link is written at its target.
// A file that exists but cannot be read or made sense of (no permission, a
// section name without "]", bytes of no known encoding) is never written
// over: the write fails and says why. So does a lock that another program
// holds past the bound (runtime/file_lock.h).
[[nodiscard]] IniWritten ini_write(std::string_view file, std::string_view section, std::string_view key,
                                   std::string_view value);

// Removes one key; true when the file is as asked afterwards. Fails as ini_write does.
IniWritten ini_delete_key(std::string_view file, std::string_view section, std::string_view key);

// The same message when `file` exists but cannot be read or made sense of,
// empty when it reads (or is simply missing): values read from such a file
// are defaults, not what the seller stored.
std::string ini_unreadable(std::string_view file);

// Sections and keys a file gives more than once (only the first counts), as
// a message naming the file and each repeated line; empty when there are none.
std::string ini_repeats(std::string_view file);

// Key names of a section in file order.
std::vector<std::string> ini_keys(std::string_view file, std::string_view section);

// How many times a profile file was read from disk in this run.
std::uint64_t ini_disk_reads();

}  // namespace rt
