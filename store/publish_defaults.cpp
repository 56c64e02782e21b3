/*
 * Turns a snapshot of the main window's publish controls into the texts stored on a product
 * record. ComboSnapshot's accessors check their index and give "" or 0 when it is out of range, so
 * a selection of -1 or a values list shorter than the items reads without error.
 * read_shipping_time and presale_days_refusal read the days box through the same read_typed_whole,
 * which lets a caller check for a refusal before asking for a time.
 */
#include "store/publish_defaults.h"

#include <limits>

#include "foundation/time_and_files.h"
#include "foundation/typed_numbers.h"
#include "store/amounts.h"

namespace lark {

std::string ComboSnapshot::text_at(int index) const {
  // Covers a selection of -1: nothing selected reads as "".
  return index >= 0 && index < count() ? items[static_cast<std::size_t>(index)] : std::string();
}

std::int64_t ComboSnapshot::value_at(int index) const {
  // Checked against values, which may be shorter than items.
  return index >= 0 && index < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(index)] : 0;
}

std::string get_combo_text(const ComboSnapshot& combo, int mode, int& item_count, std::optional<int> index) {
  item_count = combo.count();
  // Only mode 2 with an index inside the list picks that item; any other mode or index falls back
  // to the selected one. item_count is set either way.
  if (mode == 2 && index && *index >= 0 && *index < item_count) return combo.text_at(*index);
  return combo.text_at(combo.selected);
}

std::string read_goods_type(const PublishDefaults& defaults) {
  const ComboSnapshot& countries = defaults.country_list;
  // With items ["A","B"], values [10,20] and selected 1 this gives "2|B|20|国内仓|1".
  if (countries.count() == 0 || defaults.goods_type_ordinary) return "1|0|0|0|0";
  return "2|" + countries.text_at(countries.selected) + "|" +
         std::to_string(countries.value_at(countries.selected)) + "|国内仓|" +
         std::to_string(countries.selected);
}

std::string read_presale_flag(const PublishDefaults& defaults) { return defaults.presale_yes ? "1" : "0"; }

std::string read_shipping_time(const PublishDefaults& defaults, std::optional<std::int64_t> now) {
  // Without pre-sale the promise is 2 days (172800 s) or 1 day (86400 s).
  if (!defaults.presale_yes) return defaults.shipping_48_hours ? "172800" : "86400";
  // A box that does not read gives 15, as does a count of 0 or below.
  std::int64_t days = read_typed_whole(defaults.presale_days_text, kPresaleDaysNumber).value_or(15);
  if (days < 1) days = 15;
  // `now` lets tests fix the clock; otherwise the current Unix time is read as text and parsed.
  const std::int64_t start = now ? *now : text_to_integer(unix_time_text(true));
  // A typed day count too large for the clock is held at its limit instead of wrapping.
  const __int128 when = static_cast<__int128>(start) + static_cast<__int128>(days) * 86400;
  const auto limit = std::numeric_limits<std::int64_t>::max();
  // E.g. start 1700000000 with 3 days gives 1700000000 + 259200 = 1700259200.
  return std::to_string(when > limit ? limit : static_cast<std::int64_t>(when));
}

std::string presale_days_refusal(const PublishDefaults& defaults) {
  // No refusal when pre-sale is off, whatever the box holds.
  if (!defaults.presale_yes || read_typed_whole(defaults.presale_days_text, kPresaleDaysNumber)) return {};
  return typed_number_refusal("预售时间", defaults.presale_days_text, kPresaleDaysNumber);
}

std::string read_seven_day_return(const PublishDefaults& defaults) {
  return defaults.seven_day_return_yes ? "1" : "0";
}

std::string read_fake_compensation(const PublishDefaults& defaults) {
  return defaults.fake_compensation_yes ? "1" : "0";
}

}  // namespace lark
