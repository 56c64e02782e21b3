// Parses arbitrary bytes as an answer would arrive, in both modes, then reads,
// writes, copies and merges the result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json_document.h"
#include "runtime/text.h"

namespace {

// A member name as a path that names exactly that member. A character of
// two bytes is copied whole: its second byte may be '[', ']' or '\\' (A8 5B
// is one character), which escaped would split it, leaving a bracket that
// opens an index.
std::string as_path(const std::string& name) {
  std::string path;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = std::min(rt::gb_char_length(name, i), name.size() - i);
    const char c = name[i];
    if (n == 1 && (c == '.' || c == '[' || c == ']' || c == '\\')) path += '\\';
    path.append(name, i, n);
    i += n;
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool decode = size > 0 && (data[0] & 1);

  lark::JsonDocument d;
  d.parse(text, decode);
  std::vector<std::string> names;
  d.member_names("", names);
  for (const auto& n : names) {
    d.to_text(as_path(n));
    d.get_string(as_path(n));
  }
  d.to_text("", true);
  lark::JsonDocument copy = d.clone();
  copy.merge("", text, decode, true);
  copy.sort_keys();
  copy.to_text();

  lark::JsonDocument lenient;
  lenient.parse_lenient(text, decode);
  lenient.to_text("", false, false);
  lenient.get_int64("a.b[1]");
  return 0;
}
