/*
 * Table tests of the publish text helpers: fit_text trimming or padding a title to byte or
 * character limits without splitting a GB character, the sign-text, banned-word, comma and
 * goods-text cleaners, the food-category rule, and the production-date maths that turns local
 * dates into Unix seconds and checks the shelf life. Tests that depend on the clock set the zone
 * with ScopedTimeZone, so results do not depend on the machine's zone.
 */
#include "publish/publish_text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runtime/text.h"
#include "tests/support/scoped_time_zone.h"

namespace lark {
namespace {

using testsupport::ScopedTimeZone;

// Builds a local date-time with the seconds set to zero, so every case starts exactly on a minute.
DateTime date(int year, int month, int day, int hour = 0, int minute = 0) {
  return datetime_from_parts({year, month, day, hour, minute, 0});
}

// Each case checks both the returned text and the string changed in place. The "x" case needs at
// least 20 characters, and doubling goes 1, 2, 4, 8, 16, 32, which is five doublings. An empty
// text is replaced by the default title, not padded.
TEST(FitText, Table) {
  const std::string seventy(70, 'a');
  struct Case {
    std::string text;
    int minimum, maximum;
    bool bytes, keep_start;
    std::string expected;
  } cases[] = {
      {"", 1, 60, true, true, "店主推荐商品！"},
      {seventy, 1, 60, true, true, std::string(60, 'a')},               // 69, 67, 64, then 60
      {std::string(63, 'b'), 1, 60, true, true, std::string(60, 'b')},  // 62, then 60
      {"x", 20, 500, false, true, std::string(32, 'x')},                // doubled five times
      {"a?b=", 1, 60, true, true, "a?b="},                              // short texts keep their "?"
      {std::string(59, 'c') + "??", 1, 60, true, true, std::string(59, 'c')},
      {"abcdefghijklmnopqrst", 1, 18, false, false, "defghijklmnopqrst"},  // keeps the end
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(fit_text(text, c.minimum, c.maximum, c.bytes, c.keep_start), c.expected);
    EXPECT_EQ(text, c.expected);
  }
}

// The literals are GB-encoded, two bytes a character, so 35 characters make 70 bytes. A cut result
// must stay even-sized, must be a prefix of the original, and must survive a GB to UTF-8 round
// trip unchanged.
TEST(FitText, ChineseTextsAreCutAtCharacterBoundaries) {
  std::string title;
  for (int i = 0; i < 35; ++i) title += "衣";  // 70 bytes
  std::string fitted = title;
  fit_text(fitted, 1, 60, true, true);
  EXPECT_LE(fitted.size(), 60u);
  EXPECT_EQ(fitted.size() % 2, 0u);
  EXPECT_EQ(fitted, title.substr(0, fitted.size()));
  EXPECT_EQ(rt::utf8_to_gb(rt::gb_to_utf8(fitted)), fitted);  // no broken character left

  // Cutting at 60 bytes would leave half of 衣, so the whole character goes and 59 bytes remain.
  std::string mixed = std::string(59, 'a') + "衣服";  // a cut through the first character
  fit_text(mixed, 1, 60, true, true);
  EXPECT_EQ(mixed, std::string(59, 'a'));

  // Counted in characters and keeping the end, 20 characters are over the limit of 18, so the
  // leading characters go one pass at a time.
  std::string tail = "衣服" + std::string(18, 'b');  // 22 bytes, 20 characters
  fit_text(tail, 1, 18, false, false);
  EXPECT_EQ(tail, std::string(18, 'b'));  // the first pass drops 衣 whole, the second 服

  // The four bytes form a single GB18030 character, so it is dropped whole rather than cut after
  // its first byte.
  std::string four_byte = std::string(59, 'a') + "\x81\x30\x81\x30";  // one four-byte character
  fit_text(four_byte, 1, 60, true, true);
  EXPECT_EQ(four_byte, std::string(59, 'a'));
}

// strip_banned_words also rewrites its argument in place. The comma cases show that runs of commas
// and full-width commas become one ASCII comma, while a comma at either end stays.
TEST(PublishTexts, CleaningAndBannedWords) {
  EXPECT_EQ(clean_sign_text("  a=\"b\" 'c'?\\n d\r\n "), "a/\"b\" 'c' d");
  std::string text = "包运费险&退货运费险A";
  EXPECT_EQ(strip_banned_words(text), "包退货A");
  EXPECT_EQ(text, "包退货A");

  struct Case {
    const char* in;
    const char* out;
  } commas[] = {{"a,,,b，c", "a,b,c"}, {",a,", ",a,"}, {"，，a", ",a"}, {"", ""}};
  for (const Case& c : commas) EXPECT_EQ(normalize_commas(c.in), c.out) << c.in;

  struct Tidy {
    const char* in;
    const char* out;
  } tidy[] = {{"标\t题", "标 题"}, {"一行\r\n二行", "一行\\t二行"}, {"a\rb\nc", "a\rb\nc"}, {"不变", "不变"}};
  for (const Tidy& c : tidy) {
    std::string value = c.in;
    EXPECT_EQ(tidy_goods_text(value), c.out);
    EXPECT_EQ(value, c.out);
  }
}

// The category text is a path, a leaf name, an id and a number separated by "|". The list adds
// leaf names that count as food, and its blank entries are ignored.
TEST(PublishTexts, FoodCategories) {
  struct Case {
    const char* category;
    TextArray list;
    bool expected;
  } cases[] = {
      {"食品-零食|牛肉干|1234|5", {}, true},
      {"家居-收纳|收纳盒|222|9", {}, false},
      {"家居-收纳|收纳盒|222|9", {"宠物", "收纳盒"}, true},
      {"家居-收纳|收纳盒|222|9", {"", " "}, false},  // blank lines of the list match nothing
      {"母婴-营养辅食|营养辅食|33|1", {}, true},
      {"营养辅食-其他|勺子|33|1", {}, false},  // only as the leaf name
      {"茶-绿茶|龙井|1|1", {}, true},
      {"酒类|白酒|1|1", {}, true},
      {"家电|茶具|1|1", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_food_category(c.category, c.list), c.expected) << c.category;
}

TEST(ProductionDates, UnixTimesOfLocalDates) {
  ScopedTimeZone zone("UTC");
  // 2000-01-01 UTC is 946684800. Eight o'clock in Shanghai is midnight UTC, which is 28800 seconds
  // earlier than 08:00 UTC: 1538380800 - 28800 = 1538352000.
  EXPECT_EQ(datetime_to_unix_text(date(2000, 1, 1)), "946684800");  // nine digits stay whole
  EXPECT_EQ(datetime_to_unix_text(date(2018, 10, 1, 8)), "1538380800");
  ScopedTimeZone shanghai("Asia/Shanghai");
  EXPECT_EQ(datetime_to_unix_text(date(2018, 10, 1, 8)), "1538352000");
  // With no argument the current time is used, so it must agree with std::time within five
  // seconds.
  const long long now = std::atoll(datetime_to_unix_text().c_str());
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(std::time(nullptr)), 5);
}

// publish_at is 2018-10-03 10:00 in Shanghai. A range that is replaced becomes two days before the
// publish time to one day before it. A range that stands runs from its first day's midnight to its
// last day's 23:59:59 (+86399), and hours typed in the boxes are dropped.
TEST(ProductionDates, RangeAndShelfLife) {
  ScopedTimeZone zone("Asia/Shanghai");
  const std::int64_t publish_at = std::atoll(datetime_to_unix_text(date(2018, 10, 3, 10)).c_str());
  const std::int64_t sep1 = std::atoll(datetime_to_unix_text(date(2018, 9, 1)).c_str());
  const std::int64_t sep20 = std::atoll(datetime_to_unix_text(date(2018, 9, 20)).c_str());
  struct Case {
    const char* shelf;
    DateTime start, end;
    std::int64_t now;
    const char* shelf_out;
    std::int64_t start_out, end_out;
    const char* refusal = nullptr;  // what does not read is said, naming the box
  } cases[] = {
      // Both boxes on today's date: two days ago to one day ago.
      {" 180 ", date(2018, 10, 3), date(2018, 10, 3), publish_at, "180", publish_at - 172800,
       publish_at - 86400},
      // A range well in the past stands.
      {"", date(2018, 9, 1), date(2018, 9, 20), std::atoll(datetime_to_unix_text(date(2018, 10, 1)).c_str()),
       "365", sep1, sep20 + 86399},
      // One day from 00:00:00 to 23:59:59 is 86399 seconds: replaced.
      {"0", date(2018, 9, 20), date(2018, 9, 20), publish_at, "365", publish_at - 172800, publish_at - 86400},
      {"-5", date(2018, 9, 1, 15), date(2018, 9, 20, 7), publish_at, "365", sep1, sep20 + 86399,
       "保质期“-5”无法识别为天数，请填写整数天数"},
      // Days as typed; what does not read is never sent as it stands.
      {"１８０", date(2018, 9, 1), date(2018, 9, 20), publish_at, "180", sep1, sep20 + 86399},
      {"1,000天", date(2018, 9, 1), date(2018, 9, 20), publish_at, "1000", sep1, sep20 + 86399},
      {"12abc", date(2018, 9, 1), date(2018, 9, 20), publish_at, "365", sep1, sep20 + 86399,
       "保质期“12abc”无法识别为天数，请填写整数天数"},
      {"1.5", date(2018, 9, 1), date(2018, 9, 20), publish_at, "365", sep1, sep20 + 86399,
       "保质期“1.5”无法识别为天数，请填写整数天数"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shelf);
    // The braces fill the shelf-life text, the start and the end of the input in that order.
    const ProductionDates dates = compute_production_dates({c.shelf, c.start, c.end}, c.now);
    EXPECT_EQ(dates.shelf_life_text, c.shelf_out);
    EXPECT_EQ(dates.refusal, c.refusal ? c.refusal : "");
    EXPECT_EQ(dates.start, c.start_out);
    EXPECT_EQ(dates.end, c.end_out);
  }
  // The production date sent for a publish at 2018-10-03 10:00 is 2018-10-01.
  const ProductionDates today =
      compute_production_dates({"", date(2018, 10, 3), date(2018, 10, 3)}, publish_at);
  // The start is publish_at - 172800, which is 2018-10-01 10:00, so only its date is compared.
  EXPECT_EQ(time_to_text(unix_time_to_datetime(today.start), 1, 1), "2018-10-01");
}

}  // namespace
}  // namespace lark
