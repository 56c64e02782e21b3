#include "foundation/folder_names.h"

#include "runtime/text.h"

namespace lark {

std::string clean_folder_name(std::string_view name, std::size_t max_bytes) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = rt::gb_char_length(name, i);
    if (out.size() + len > max_bytes) break;
    const auto lead = static_cast<unsigned char>(name[i]);
    // Trail bytes of a multi-byte character are never "/" or control bytes,
    // so testing lead bytes is enough.
    if (!(len == 1 && (lead == '/' || lead < 0x20 || lead == 0x7f))) out.append(name.substr(i, len));
    i += len;
  }
  if (out == "." || out == "..") out.clear();
  return out;
}

std::string child_folder(std::string_view parent, std::string_view name) {
  std::string folder(parent);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string clean = clean_folder_name(name);
  if (!clean.empty()) folder += "/" + clean;
  return folder;
}

}  // namespace lark
