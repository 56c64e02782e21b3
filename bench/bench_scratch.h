// Scratch files of the benchmarks: the system's temporary folder, never the
// program folder, one subfolder per benchmark family.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bench_scratch {

inline std::string path(std::string_view name, std::string_view folder = "larkspan-bench") {
  const auto dir = std::filesystem::temp_directory_path() / std::string(folder);
  std::filesystem::create_directories(dir);
  return (dir / std::string(name)).string();
}

}  // namespace bench_scratch
