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

// Value of `key` in `section` (names compared ignoring ASCII case), trimmed of
// blanks and of one pair of enclosing quotes; `def` when the file, section or key is missing.
std::string ini_read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def = {});

// Writes one key in place. CR and LF in `value` are dropped. Creates the file
// and the section when missing.
[[nodiscard]] bool ini_write(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view value);

// Removes one key; true when the file is as asked afterwards.
bool ini_delete_key(std::string_view file, std::string_view section, std::string_view key);

// Key names of a section in file order.
std::vector<std::string> ini_keys(std::string_view file, std::string_view section);

// How many times a profile file was read from disk in this run.
std::uint64_t ini_disk_reads();

}  // namespace rt
