// The editor's publish defaults as record values: goods type and country,
// pre-sale, shipping promise, seven-day return and compensation for fakes.
//
// The readers work on a snapshot of the main window's controls, taken on the
// window thread, so intake and the editor's save can run them anywhere and
// tests need no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lark {

// A combo box as its readers see it: item texts, item data and the selected
// index (-1 for none).
struct ComboSnapshot {
  std::vector<std::string> items;
  std::vector<std::int64_t> values;  // item data; a missing value reads as 0
  int selected = -1;

  int count() const { return static_cast<int>(items.size()); }
  std::string text_at(int index) const;
  std::int64_t value_at(int index) const;
};

// The main window's units behind the publish defaults.
struct PublishDefaults {
  ComboSnapshot country_list;          // 组合框_国家列表
  bool goods_type_ordinary = true;     // 单选框_商品类型_普通
  bool presale_yes = false;            // 单选框_商品预售_是
  std::string presale_days_text;       // 编辑框_预售时间
  bool shipping_48_hours = false;      // 单选框_发货时间_48小时
  bool seven_day_return_yes = false;   // 单选框_七天退货_是
  bool fake_compensation_yes = false;  // 单选框_假一赔十_是
  ComboSnapshot category;              // 组合框_商品分类 (items are category lines)
  ComboSnapshot freight_template;      // 组合框_运费模板 (items are freight template lines)
};

// The selected item's text and the item count. With `mode` 2 and an `index`
// below the count, the text of that item instead.
std::string get_combo_text(const ComboSnapshot& combo, int mode, int& item_count,
                           std::optional<int> index = std::nullopt);

// "1|0|0|0|0" for ordinary goods (or without a country list), else
// "2|<country>|<country id>|国内仓|<country index>".
std::string read_goods_type(const PublishDefaults& defaults);
std::string read_presale_flag(const PublishDefaults& defaults);  // "1" or "0"
// Pre-sale: the Unix time `now` (seconds; the current time when not given)
// plus the pre-sale days (15 when below 1 or empty) in seconds. Otherwise
// "172800" with the 48-hour promise, else "86400". Callers check
// presale_days_refusal first: days that do not read are never guessed.
std::string read_shipping_time(const PublishDefaults& defaults,
                               std::optional<std::int64_t> now = std::nullopt);
// Why the pre-sale days box does not read ("预售时间“1,0”无法识别为天数…"),
// "" when it does or pre-sale is off.
std::string presale_days_refusal(const PublishDefaults& defaults);
std::string read_seven_day_return(const PublishDefaults& defaults);   // "1" or "0"
std::string read_fake_compensation(const PublishDefaults& defaults);  // "1" or "0"

}  // namespace lark
