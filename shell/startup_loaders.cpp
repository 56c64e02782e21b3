#include "shell/startup_loaders.h"

#include "foundation/text_helpers.h"
#include "store/local_store.h"

namespace lark {

const std::string_view kSpecNameList =
    "口味|1219\r\n款式|1218\r\n颜色|1215\r\n尺码|1226\r\n尺寸|24930\r\n容量|1287\r\n"
    "器型|173120\r\n花型|8137\r\n香型|1488\r\n功效|1900\r\n型号|1473\r\n套餐|20711\r\n"
    "运营商|175974\r\n材质|1282\r\n成份|174495\r\n版本|10593\r\n色号|3203\r\n货号|8277\r\n"
    "类别|1384\r\n属性|4773\r\n适用年龄|3818\r\n重量|1253\r\n适用人群|2499\r\n组合|2774\r\n"
    "品类|3820\r\n度数|6883";

std::vector<PlatformSpec> platform_specs() {
  std::vector<PlatformSpec> specs;
  for (const std::string& line : split_text(kSpecNameList, "\r\n")) {
    const TextArray parts = split_text(line, "|");
    if (parts.size() < 2) continue;
    specs.push_back({parts[0], text_to_int64(parts[1])});
  }
  return specs;
}

void load_spec_names(const rt::Window& main_window) { fill_spec_combos(main_window, platform_specs()); }

}  // namespace lark
