// Timestamps for requests and records, date-time texts and folder creation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// The program's date-time value: days since 1899-12-30 00:00:00 with the time of
// day as the fraction (an OLE automation date); 0 means "no date".
using DateTime = double;

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

DateTime current_datetime();  // the local wall-clock time now
DateTime datetime_from_parts(const DateParts& parts);
DateParts datetime_to_parts(DateTime value);  // rounded to the nearest second

// The current Unix time: 10 digits of seconds with `seconds`, else 13 digits
// of milliseconds, from one clock read.
std::string unix_time_text(bool seconds);

// Formats a date-time (the current local time when none is given).
// kind: 0 date and time, 1 date, 2 month and day, 3 time, 4 hour and minute,
//       5 minute and second;
// style: 0 with 年月日时分秒, 1 "-" and ":", 2 "/" throughout, 3 digits only.
// Kind 0 style 0 is the standard text without leading zeros.
// An out-of-range kind or style gives "时间_到文本() 命令参数填写有误".
std::string time_to_text(std::optional<DateTime> value = std::nullopt, int style = 0, int kind = 0);

// The date-time of a Unix timestamp in seconds, milliseconds or finer units
// (scaled by its number of digits), in local time with `to_local`; 0 for a
// timestamp of 0 or less.
DateTime unix_time_to_datetime(std::int64_t timestamp, bool to_local = true);

// Creates every missing folder of `path` (with or without a trailing "/").
bool ensure_directory(std::string_view path);

}  // namespace lark
