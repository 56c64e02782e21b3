/*
 * Implements the shaping of goods texts and dates with small local helpers: measure lets fit_text
 * count in bytes or characters, and local_to_unix turns local broken-down time into Unix seconds
 * through mktime, which day_time_to_unix uses to pin a picked day to a fixed time of day.
 * compute_production_dates checks the resulting range against a cutoff one day before now.
 */
#include "publish/publish_text_utils.h"

#include <algorithm>
#include <ctime>

#include "foundation/typed_numbers.h"
#include "runtime/text.h"
#include "store/amounts.h"
#include "store/main_list.h"

namespace lark {
namespace {

constexpr std::int64_t kDaySeconds = 86400;

// Food words in the order they are tested: anywhere in the path, as an
// ancestor ("-" follows) or as the leaf name ("|" follows).
constexpr std::string_view kFoodWords[] = {
    "食品", "滋补品-", "粮油米面", "咖啡/麦片/冲饮-", "茶-", "零食/坚果/特产-", "营养辅食|", "奶粉|", "酒类",
};

std::size_t measure(std::string_view text, bool in_bytes) {
  return in_bytes ? text.size() : count_characters(text);
}

std::int64_t local_to_unix(const DateParts& parts) {
  std::tm local{};
  local.tm_year = parts.year - 1900;
  local.tm_mon = parts.month - 1;
  local.tm_mday = parts.day;
  local.tm_hour = parts.hour;
  local.tm_min = parts.minute;
  local.tm_sec = parts.second;
  // Minus one lets mktime work out whether daylight time applies, so a day is not shifted by an
  // hour.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

std::int64_t day_time_to_unix(DateTime value, int hour, int minute, int second) {
  DateParts parts = datetime_to_parts(value);
  parts.hour = hour;
  parts.minute = minute;
  parts.second = second;
  return local_to_unix(parts);
}

}  // namespace

std::string fit_text(std::string& text, int minimum, int maximum, bool in_bytes, bool keep_start) {
  if (text.empty()) text = "店主推荐商品！";
  while (measure(text, in_bytes) < static_cast<std::size_t>(minimum < 0 ? 0 : minimum)) text += text;
  // The test also stops on an empty text, so a maximum below zero empties the text rather than
  // cutting forever.
  for (int k = 1; !text.empty() && static_cast<long long>(measure(text, in_bytes)) > maximum; ++k) {
    // Once k reaches the text's size the whole text goes.
    const std::size_t keep = text.size() > static_cast<std::size_t>(k) ? text.size() - k : 0;
    if (keep_start) {
      std::size_t cut = keep;
      while (cut > 0 && !rt::is_gb_char_boundary(text, cut)) --cut;
      text.resize(cut);
    } else {
      std::size_t from = text.size() - keep;
      while (from < text.size() && !rt::is_gb_char_boundary(text, from)) ++from;
      text.erase(0, from);
    }
    text = replace_all(text, "?", "");
  }
  return text;
}

std::string strip_banned_words(std::string& text) {
  text = replace_all(replace_all(text, "运费险", ""), "&", "");
  return text;
}

std::string normalize_commas(std::string_view text) {
  std::string out = replace_all(text, "，", ",");
  while (find_text(out, ",,") > 0) out = replace_all(out, ",,", ",");
  return out;
}

bool is_decimal_id(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string tidy_goods_text(std::string& text) {
  text = replace_all(replace_all(text, "\t", " "), "\r\n", "\\t");
  return text;
}

bool is_food_category(std::string_view category, const TextArray& production_date_categories) {
  for (std::string_view word : kFoodWords) {
    if (find_text(category, word) > 0) return true;
  }
  for (const std::string& word : production_date_categories) {
    // A blank line of the downloaded list would otherwise match every category.
    if (!trim_blanks(word).empty() && find_text(category, word) > 0) return true;
  }
  return false;
}

std::string datetime_to_unix_text(std::optional<DateTime> value) {
  if (!value) return unix_time_text(true);
  return std::to_string(local_to_unix(datetime_to_parts(*value)));
}

ProductionDates compute_production_dates(const ProductionDateControls& controls,
                                         std::optional<std::int64_t> now) {
  ProductionDates dates;
  // Only digits go to the platform: "１８０" is 180, an empty box or 0 is the
  // usual year, and what does not read ("12abc", "1.5") is refused, never
  // taken for a year the seller did not type.
  const std::optional<std::int64_t> shelf_days = read_typed_whole(controls.shelf_life_text, kShelfLifeNumber);
  if (!shelf_days) dates.refusal = typed_number_refusal("保质期", controls.shelf_life_text, kShelfLifeNumber);
  // A refused text also yields "365" here, with refusal set for the caller; any count not above
  // zero gives "365" too.
  dates.shelf_life_text = shelf_days && *shelf_days > 0 ? std::to_string(*shelf_days) : "365";
  dates.start = day_time_to_unix(controls.start_date, 0, 0, 0);
  dates.end = day_time_to_unix(controls.end_date, 23, 59, 59);
  const std::int64_t limit = (now ? *now : text_to_integer(unix_time_text(true))) - kDaySeconds;
  // Both pickers on the same day give 86,399 seconds, under a day, so such a range is always
  // replaced: with now = 1,000,000 the limit is 913,600 and the range becomes 827,200 to 913,600.
  if (dates.end > limit || dates.end - dates.start < kDaySeconds) {
    dates.end = limit;
    dates.start = limit - kDaySeconds;
  }
  return dates;
}

}  // namespace lark
