/*
 * Tests the date, time and directory helpers. A DateTime is a count of days with a fraction for
 * the time of day; datetime_from_parts and datetime_to_parts convert it to and from calendar
 * fields. time_to_text is checked in six kinds by four styles, with a default form that drops zero
 * fields at the tail, a fallback for values outside the calendar, and a message for bad arguments.
 * Unix time is checked as text and converted to a DateTime, and ensure_directory is checked for
 * nested paths. ScopedTimeZone fixes the local zone wherever the output depends on it.
 */
#include "foundation/time_and_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "runtime/files.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

using testsupport::ScopedTimeZone;

TEST(DateTimeValue, MatchesTheAutomationDateScale) {
  // 2024-03-15 at midnight is day 45366.
  EXPECT_DOUBLE_EQ(datetime_from_parts({2024, 3, 15, 0, 0, 0}), 45366.0);
  // Before day zero the fraction counts away from zero: day -1 is 1899-12-29, and six hours adds
  // 0.25 to its size, giving -1.25.
  EXPECT_DOUBLE_EQ(datetime_from_parts({1899, 12, 29, 6, 0, 0}), -1.25);
  // Round trips include a value before day zero and a leap day.
  for (const DateParts p : {DateParts{2024, 3, 15, 9, 5, 7}, DateParts{1899, 12, 29, 6, 0, 0},
                            DateParts{2000, 2, 29, 23, 59, 59}, DateParts{1970, 1, 1, 0, 0, 0}}) {
    const DateParts q = datetime_to_parts(datetime_from_parts(p));
    EXPECT_EQ(std::tie(q.year, q.month, q.day, q.hour, q.minute, q.second),
              std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second));
  }
}

TEST(TimeToText, EveryKindAndStyle) {
  const DateTime t = datetime_from_parts({2024, 3, 15, 9, 5, 7});
  // Rows are kinds 0-5 and columns styles 0-3. Only kind 0 in style 0 leaves its fields unpadded.
  const char* expected[6][4] = {
      {"2024年3月15日9时5分7秒", "2024-03-15 09:05:07", "2024/03/15 09/05/07", "20240315090507"},
      {"2024年03月15日", "2024-03-15", "2024/03/15", "20240315"},
      {"03月15日", "03-15", "03/15", "0315"},
      {"09时05分07秒", "09:05:07", "09/05/07", "090507"},
      {"09时05分", "09:05", "09/05", "0905"},
      {"05分07秒", "05:07", "05/07", "0507"},
  };
  for (int kind = 0; kind < 6; ++kind) {
    for (int style = 0; style < 4; ++style) {
      EXPECT_EQ(time_to_text(t, style, kind), expected[kind][style]) << kind << "/" << style;
    }
  }
}

TEST(TimeToText, StandardTextDropsZeroTail) {
  EXPECT_EQ(time_to_text(datetime_from_parts({2024, 3, 15, 0, 0, 0})), "2024年3月15日");
  EXPECT_EQ(time_to_text(datetime_from_parts({2024, 3, 15, 9, 5, 0})), "2024年3月15日9时5分");
  EXPECT_EQ(time_to_text(datetime_from_parts({2024, 3, 15, 9, 0, 0})), "2024年3月15日9时");
  // Only zero fields at the tail are dropped, so the hour and minute stay when the seconds are
  // non-zero.
  EXPECT_EQ(time_to_text(datetime_from_parts({2024, 3, 15, 0, 0, 1})), "2024年3月15日0时0分1秒");
}

TEST(TimeToText, ValuesOutsideTheCalendarReadAsNoDate) {
  // Values beyond the calendar read as day zero, not as an error.
  EXPECT_EQ(time_to_text(1e300, 1, 0), "1899-12-30 00:00:00");
  EXPECT_EQ(time_to_text(-1e300, 1, 0), "1899-12-30 00:00:00");
}

TEST(TimeToText, BadArgumentsGiveTheMessage) {
  for (auto [style, kind] : {std::pair{0, 6}, std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, -1}}) {
    // A style or kind out of range returns this fixed message instead of a date.
    EXPECT_EQ(time_to_text(1.0, style, kind), "时间_到文本() 命令参数填写有误");
  }
}

TEST(TimeToText, CurrentTimeWhenNoneGiven) {
  // With no time given the current local time is used. The expected day comes from localtime_r
  // under the same fixed zone.
  ScopedTimeZone zone("Asia/Shanghai");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  EXPECT_EQ(time_to_text(std::nullopt, 3, 1), day);
}

TEST(UnixTimeText, DigitsAndTrueUnixTime) {
  ScopedTimeZone zone("America/New_York");  // the value does not depend on the zone
  // The bounds come from the clock the text is made from: time() reads a
  // coarser copy of it that can still show the last second for a few
  // milliseconds after the precise clock has passed into the next.
  const auto now_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = now_seconds();
  const std::string ms = unix_time_text(false);
  const std::string s = unix_time_text(true);
  const long long after = now_seconds();
  // Milliseconds come as 13 digits and seconds as 10.
  ASSERT_EQ(ms.size(), 13u);
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos);
  // Dividing by 1000 truncates to whole seconds, so the value can be checked against the same
  // second bounds.
  const long long from_ms = std::stoll(ms) / 1000;
  EXPECT_GE(from_ms, before);
  EXPECT_LE(from_ms, after);
  EXPECT_GE(std::stoll(s), before);
  EXPECT_LE(std::stoll(s), after);
}

TEST(UnixTimeToDatetime, SecondsAndMillisecondsGiveOneInstant) {
  const DateTime utc = datetime_from_parts({2024, 3, 15, 9, 5, 7});
  // With false, both forms give the UTC value; from 13 digits the extra 123 ms are discarded.
  EXPECT_DOUBLE_EQ(unix_time_to_datetime(1710493507, false), utc);
  EXPECT_DOUBLE_EQ(unix_time_to_datetime(1710493507123LL, false), utc);
  // Zero, negative input and INT64_MAX all give 0.
  EXPECT_EQ(unix_time_to_datetime(0), 0);
  EXPECT_EQ(unix_time_to_datetime(-5), 0);
  // 9999999999 has ten digits; rounding quotients while counting would call it eleven.
  EXPECT_EQ(time_to_text(unix_time_to_datetime(9999999999LL, false), 1, 0), "2286-11-20 17:46:39");
  EXPECT_EQ(unix_time_to_datetime(INT64_MAX), 0);
  // Fewer than ten digits are still seconds: 2000-01-01 stays in 2000.
  EXPECT_EQ(time_to_text(unix_time_to_datetime(946684800, false), 1, 0), "2000-01-01 00:00:00");
  EXPECT_EQ(time_to_text(unix_time_to_datetime(86400, false), 1, 1), "1970-01-02");

  ScopedTimeZone zone("Asia/Shanghai");
  // By default the result is local time: in Shanghai, UTC+8, 09:05 becomes 17:05.
  EXPECT_EQ(time_to_text(unix_time_to_datetime(1710493507), 1, 0), "2024-03-15 17:05:07");
}

TEST(EnsureDirectory, WithOrWithoutTrailingSlash) {
  // Missing parents are created, and a trailing slash is accepted.
  EXPECT_TRUE(ensure_directory(testsupport::home_path("a/b/c")));
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("a/b/c")));
  EXPECT_TRUE(ensure_directory(testsupport::home_path("x/y/")));
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("x/y")));
  EXPECT_TRUE(ensure_directory(testsupport::home_path("a/b/c")));  // already there
  ASSERT_TRUE(rt::write_file(testsupport::home_path("file"), "x"));
  // A path under a regular file cannot be created, so the call fails.
  EXPECT_FALSE(ensure_directory(testsupport::home_path("file/sub")));
}

}  // namespace
}  // namespace lark
