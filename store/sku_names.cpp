#include "store/sku_names.h"

#include "store/sku_map.h"

namespace lark {

std::string sku_name(std::string_view spec1, std::string_view spec2) {
  const std::string first = trim_blanks(spec1), second = trim_blanks(spec2);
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
