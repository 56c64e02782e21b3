/*
 * Converts between date-times stored as a double (whole days since 1899-12-30 plus the fraction of
 * the day), calendar parts, Unix timestamps and formatted text. Unix seconds become date-times
 * through from_epoch_seconds, which both current_datetime and unix_time_to_datetime use after
 * adding the local offset. datetime_to_parts splits a value back into fields and feeds
 * time_to_text. Days and seconds are kept as integers until encode makes the double, so no
 * rounding builds up along the way.
 */
#include "foundation/time_and_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "runtime/files.h"

namespace lark {
namespace {

using namespace std::chrono;

constexpr long long kSecondsPerDay = 86400;
constexpr sys_days kEpoch = sys_days(year(1899) / December / 30);
constexpr long long kUnixEpochDay = 25569;  // 1970-01-01 as a date-time
// Count of 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr long long kFiletimeUnixOffset = 116444736000000000LL;

// A date-time from a day index (days since 1899-12-30) and seconds of that day.
// Days before the epoch count down while their time of day still counts up.
DateTime encode(long long day, long long seconds_of_day) {
  const double fraction = static_cast<double>(seconds_of_day) / kSecondsPerDay;
  // The fraction is subtracted for negative days, so day -1 at 06:00 encodes as -1.25 and not
  // -0.75.
  return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

// Rounds toward negative infinity: floor_div(-1, 86400) is -1 where plain division gives 0, so a
// second before the Unix epoch lands on the previous day at 23:59:59.
long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

DateTime from_epoch_seconds(long long seconds) {
  const long long day = floor_div(seconds, kSecondsPerDay);
  return encode(day + kUnixEpochDay, seconds - day * kSecondsPerDay);
}

}  // namespace

DateTime datetime_from_parts(const DateParts& p) {
  const sys_days date =
      sys_days(year(p.year) / month(static_cast<unsigned>(p.month)) / day(static_cast<unsigned>(p.day)));
  // The time of day is not range-checked; a second count of 86400 or more yields a fraction of 1
  // or above.
  return encode((date - kEpoch).count(), p.hour * 3600LL + p.minute * 60LL + p.second);
}

DateParts datetime_to_parts(DateTime value) {
  // Outside 0100-01-01 .. 9999-12-31 a value is no date the runtime knows.
  if (!std::isfinite(value) || value < -657434.0 || value >= 2958466.0) value = 0;
  long long day = static_cast<long long>(std::trunc(value));
  // The fraction is read as a magnitude, matching encode's rule: -1.25 gives day -1 and 21600
  // seconds (06:00).
  long long seconds = std::llround(std::fabs(value - std::trunc(value)) * kSecondsPerDay);
  // Rounding can reach a whole day, as with 0.9999999; this carries it into the next day at
  // 00:00:00.
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++day;
  }
  const year_month_day ymd(kEpoch + days(day));
  DateParts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

DateTime current_datetime() {
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff moves true Unix seconds to local wall-clock seconds before the day split.
  return from_epoch_seconds(static_cast<long long>(now) + local.tm_gmtoff);
}

std::string unix_time_text(bool seconds) {
  // One clock read gives both the seconds and their milliseconds, in true Unix
  // time whatever the machine's time zone.
  const long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::string millis = std::to_string(ms % 1000);
  // Milliseconds are zero-padded to three digits, so 1700000000045 ms gives "1700000000" + "045".
  std::string text = std::to_string(ms / 1000) + std::string(3 - millis.size(), '0') + millis;
  if (seconds) {
    // The seconds form keeps the first ten digits, which drops the milliseconds, and pads with
    // zeros if fewer remain.
    text.resize(std::min<std::size_t>(text.size(), 10));
    text.append(10 - text.size(), '0');
  } else if (text.size() < 13) {
    text.append(13 - text.size(), '0');
  }
  return text;
}

std::string time_to_text(std::optional<DateTime> value, int style, int kind) {
  // Any kind outside 0..5 or style outside 0..3 returns a fixed error message text in place of a
  // time.
  if (kind < 0 || kind > 5 || style < 0 || style > 3) return "时间_到文本() 命令参数填写有误";
  const DateParts p = datetime_to_parts(value ? *value : current_datetime());
  const std::string Y = std::to_string(p.year), M = two(p.month), D = two(p.day);
  const std::string h = two(p.hour), m = two(p.minute), s = two(p.second);

  if (style == 0) {
    switch (kind) {
      case 0: {
        std::string text = Y + "年" + std::to_string(p.month) + "月" + std::to_string(p.day) + "日";
        // Kind 0 writes unpadded numbers and drops trailing zero units: 08:30:00 gives "8时30分",
        // and midnight gives the date alone.
        if (p.second != 0) {
          text += std::to_string(p.hour) + "时" + std::to_string(p.minute) + "分" + std::to_string(p.second) +
                  "秒";
        } else if (p.minute != 0) {
          text += std::to_string(p.hour) + "时" + std::to_string(p.minute) + "分";
        } else if (p.hour != 0) {
          text += std::to_string(p.hour) + "时";
        }
        return text;
      }
      case 1:
        return Y + "年" + M + "月" + D + "日";
      case 2:
        return M + "月" + D + "日";
      case 3:
        return h + "时" + m + "分" + s + "秒";
      case 4:
        return h + "时" + m + "分";
      default:
        return m + "分" + s + "秒";
    }
  }
  // Style 2 uses "/" in the time part too; style 3 writes every field with no separators.
  const std::string ds = style == 1 ? "-" : style == 2 ? "/" : "";
  const std::string ts = style == 1 ? ":" : style == 2 ? "/" : "";
  const std::string between = style == 3 ? "" : " ";
  switch (kind) {
    case 0:
      return Y + ds + M + ds + D + between + h + ts + m + ts + s;
    case 1:
      return Y + ds + M + ds + D;
    case 2:
      return M + ds + D;
    case 3:
      return h + ts + m + ts + s;
    case 4:
      return h + ts + m;
    default:
      return m + ts + s;
  }
}

DateTime unix_time_to_datetime(std::int64_t timestamp, bool to_local) {
  if (timestamp <= 0) return 0;
  int digits = 0;
  for (std::int64_t t = timestamp; t > 0; t /= 10) ++digits;
  // A count of up to ten digits is seconds: a time before 2001-09-09 has fewer
  // digits, and widening it would throw it centuries ahead.
  digits = std::max(digits, 10);
  // Scaled to 17 digits: 100-nanosecond units for seconds and milliseconds alike.
  const double scaled = digits < 17 ? static_cast<double>(timestamp) * std::pow(10.0, 17 - digits)
                                    : static_cast<double>(timestamp);
  const double filetime = scaled + static_cast<double>(kFiletimeUnixOffset);
  // The double sum is checked against the signed 64-bit range before llround converts it.
  if (filetime >= 9.2e18) return 0;
  // Taking the offset back out leaves 100-nanosecond ticks since the Unix epoch, and floor_div
  // turns them into whole seconds.
  const long long ticks = std::llround(filetime) - kFiletimeUnixOffset;
  long long seconds = floor_div(ticks, 10000000LL);
  if (to_local) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A failed local conversion returns 0 and not a UTC value.
    if (!localtime_r(&t, &local)) return 0;
    seconds += local.tm_gmtoff;
  }
  const DateTime value = from_epoch_seconds(seconds);
  return datetime_to_parts(value).year > 9999 ? 0 : value;
}

bool ensure_directory(std::string_view path) { return rt::ensure_dir(path); }

}  // namespace lark
