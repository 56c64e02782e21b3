// Scratch files of the benchmarks: the system's temporary folder, never the
// program folder, one subfolder per benchmark family.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace bench_scratch {

inline std::string path(std::string_view name, std::string_view folder = "larkspan-bench") {
  const auto dir = std::filesystem::temp_directory_path() / std::string(folder);
  std::filesystem::create_directories(dir);
  return (dir / std::string(name)).string();
}

// A new empty folder named from `stem` that no other run has, in `folder` of
// the scratch folder: two runs of a benchmark at once share the scratch
// folder, and one must never clear away what the other writes.
inline std::string own_folder(std::string_view stem, std::string_view folder = "larkspan-bench") {
  std::string made = path(std::string(stem) + "-XXXXXX", folder);
  return ::mkdtemp(made.data()) ? made : std::string();
}

}  // namespace bench_scratch
