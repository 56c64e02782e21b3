#include "store/sku_names.h"

#include "store/sku_map.h"

namespace lark {

namespace {

// A spec value as a name shows it. Older and imported records may hold a
// line break in a value; some roads read the map with the breaks taken out
// (split_sku_map) and some as stored, so the name leaves them out on every
// road alike: one SKU has one name, and a message naming it stays on one line.
std::string named_value(std::string_view value) { return trim_blanks(strip_crlf(value)); }

}  // namespace

std::string sku_name(std::string_view spec1, std::string_view spec2) {
  const std::string first = named_value(spec1), second = named_value(spec2);
  return "SKU“" + first + (second.empty() || second == "0" ? "" : " " + second) + "”";
}

std::string sku_entry_name(const TextArray& parts) {
  const auto at = [&parts](int part) {
    const auto index = static_cast<std::size_t>(part - 1);
    return index < parts.size() ? std::string_view(parts[index]) : std::string_view();
  };
  return sku_name(at(kSkuPartSpec1), at(kSkuPartSpec2));
}

std::string sku_picture_name(std::string_view spec1, std::string_view spec2) {
  return sku_name(spec1, spec2) + "的图片";
}

std::string sku_names_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "、") + name;
  return text;
}

}  // namespace lark
