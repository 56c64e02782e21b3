// Fixed local times for tests that pin the store's clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace testsupport {

// Unix milliseconds of a local date at a whole hour.
inline std::int64_t local_time_ms(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace testsupport
