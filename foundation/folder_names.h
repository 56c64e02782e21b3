// Folder names made from outside text (product titles): whatever a title
// holds, the folder it names is one plain name inside its parent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lark {

// Longest name clean_folder_name leaves, in bytes of program text. Program
// text grows by up to half when it becomes a native (UTF-8) file name, and a
// collision counter may still be appended, so this stays well below the usual
// 255-byte limit of a name.
inline constexpr std::size_t kFolderNameMaxBytes = 120;

// The name without "/" and control characters, cut to `max_bytes` on a
// character boundary; a name that is then "." or ".." becomes empty.
std::string clean_folder_name(std::string_view name, std::size_t max_bytes = kFolderNameMaxBytes);

// "<parent>/<clean name>"; the parent itself when the clean name is empty, so
// the result never leaves the parent.
std::string child_folder(std::string_view parent, std::string_view name);

}  // namespace lark
