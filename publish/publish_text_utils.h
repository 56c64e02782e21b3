// Shaping the texts and dates of a goods request: fitting titles and
// descriptions into the platform's limits, cleaning them, comma lists of
// image URLs, food categories and the production-date range of food goods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/codings.h"
#include "foundation/text_helpers.h"
#include "foundation/time_and_files.h"

namespace lark {

// Fits a text between `minimum` and `maximum`, measured in bytes or else in
// characters. An empty text becomes "店主推荐商品！"; a short one is doubled
// until it reaches the minimum; a long one loses 1, then 2, 3 … more bytes per
// pass from its end (or, without `keep_start`, from its start), together with
// every "?", until it fits. Cuts fall on character boundaries, so no character
// is ever split. The result is also left in `text`.
std::string fit_text(std::string& text, int minimum, int maximum, bool in_bytes = false,
                     bool keep_start = false);

// Deletes every "运费险" and every "&". The result is also left in `text`.
std::string strip_banned_words(std::string& text);

// "，" to ",", runs of commas to one; leading and trailing commas stay.
std::string normalize_commas(std::string_view text);

// True for a non-empty text of ASCII digits only: the only form of a platform
// id (category, spec) that may go into a request unencoded.
bool is_decimal_id(std::string_view text);

// Every TAB becomes a blank and every CR LF the two characters "\t"; a lone CR
// or LF stays. The result is also left in `text`.
std::string tidy_goods_text(std::string& text);

// Whether the category line names a food category: one of the fixed words,
// or a non-empty word of the downloaded production-date list.
bool is_food_category(std::string_view category, const TextArray& production_date_categories = {});

// The ten-digit Unix time of a local date-time (the current time when none is
// given).
std::string datetime_to_unix_text(std::optional<DateTime> value = std::nullopt);

// The main window's production-date controls, read on the window thread.
struct ProductionDateControls {
  std::string shelf_life_text;  // 编辑框_发布设置_保质期
  DateTime start_date = 0;      // 日期框z
  DateTime end_date = 0;        // 日期框y
};

struct ProductionDates {
  std::string shelf_life_text;  // days, "365" when the box is empty or 0
  std::string refusal;          // the box holds no count of days: why, naming it
  std::int64_t start = 0;       // Unix seconds
  std::int64_t end = 0;
};

// The shelf life and the production-date range of a food product. The
// seller's range (start day 00:00:00 to end day 23:59:59) stands only when it
// ends at least a day before `now` (Unix seconds; the current time when not
// given) and spans at least a day; otherwise it becomes [now - 2 days, now - 1 day].
ProductionDates compute_production_dates(const ProductionDateControls& controls,
                                         std::optional<std::int64_t> now = std::nullopt);

}  // namespace lark
