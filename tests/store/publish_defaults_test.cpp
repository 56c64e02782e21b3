/*
 * Checks how the publish form's defaults become the text values sent with a listing: combo-box
 * text, the goods-type string, yes/no flags and the shipping time. with_countries builds the
 * shared fixture: a three-country list with index 1 selected. The shipping time is a duration in
 * seconds unless pre-sale is on. With pre-sale on, it becomes the given clock plus the pre-sale
 * days, and presale_days_refusal decides which day texts are accepted.
 */
#include "store/publish_defaults.h"

#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "foundation/time_and_files.h"
#include "store/amounts.h"

namespace lark {
namespace {

// Selection 1 points at the second item and its value, so the non-ordinary goods type reads 韩国 and
// 2.
PublishDefaults with_countries() {
  PublishDefaults d;
  d.country_list.items = {"日本", "韩国", "美国"};
  d.country_list.values = {1, 2, 3};
  d.country_list.selected = 1;
  return d;
}

// count comes back as the number of items, 3; with no selection the text is empty.
TEST(PublishDefaults, ComboText) {
  ComboSnapshot combo;
  combo.items = {"a", "b", "c"};
  combo.selected = 1;
  int count = -1;
  EXPECT_EQ(get_combo_text(combo, 0, count), "b");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(get_combo_text(combo, 2, count, 2), "c");
  EXPECT_EQ(get_combo_text(combo, 2, count, 3), "b");
  EXPECT_EQ(get_combo_text(combo, 0, count, 2), "b");
  combo.selected = -1;
  EXPECT_EQ(get_combo_text(combo, 0, count), "");
}

TEST(PublishDefaults, GoodsType) {
  PublishDefaults d = with_countries();
  EXPECT_EQ(read_goods_type(d), "1|0|0|0|0");  // ordinary goods
  d.goods_type_ordinary = false;
  EXPECT_EQ(read_goods_type(d), "2|韩国|2|国内仓|1");
  d.country_list = {};
  EXPECT_EQ(read_goods_type(d), "1|0|0|0|0");  // no country list yet
}

// Every flag defaults to "0" and the window to 24 hours, 86400 seconds; the 48-hour choice doubles
// it to 172800.
TEST(PublishDefaults, FlagsAndShippingTime) {
  PublishDefaults d;
  EXPECT_EQ(read_presale_flag(d), "0");
  EXPECT_EQ(read_seven_day_return(d), "0");
  EXPECT_EQ(read_fake_compensation(d), "0");
  EXPECT_EQ(read_shipping_time(d, 1000), "86400");
  d.shipping_48_hours = true;
  d.seven_day_return_yes = d.fake_compensation_yes = true;
  EXPECT_EQ(read_shipping_time(d, 1000), "172800");
  EXPECT_EQ(read_seven_day_return(d), "1");
  EXPECT_EQ(read_fake_compensation(d), "1");

  d.presale_yes = true;
  EXPECT_EQ(read_presale_flag(d), "1");
  // Each case gives the day text, the expected shipping time with the clock at 1000, and whether
  // it is refused; empty and "0" fall back to 15 days, so 1000 + 15 × 86400 = 1297000.
  struct Case {
    const char* days;
    std::int64_t expected;
    bool refused;
  } cases[] = {{"", 1000 + 15 * 86400, false},
               {"0", 1000 + 15 * 86400, false},
               {"7", 1000 + 7 * 86400, false},
               {" 2天", 1000 + 2 * 86400, false},
               {"１０", 1000 + 10 * 86400, false},
               {"1,000", 1000 + 1000 * 86400, false},
               {"1,0", 0, true},
               {"-3", 0, true},
               {"abc5", 0, true},
               {"1e2", 0, true},
               {"1.5", 0, true},
               {"12元", 0, true},
               {"99999999999999999", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    d.presale_days_text = c.days;
    const std::string refusal = presale_days_refusal(d);
    if (c.refused) {
      // The refusal quotes the day text with its blanks trimmed.
      EXPECT_EQ(refusal, "预售时间“" + trim_blanks(c.days) + "”无法识别为天数，请填写整数天数");
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(read_shipping_time(d, 1000), std::to_string(c.expected));
    }
  }
  d.presale_yes = false;
  d.presale_days_text = "1,0";
  EXPECT_EQ(presale_days_refusal(d), "") << "days are not read without pre-sale";
  d.presale_yes = true;
  d.presale_days_text = "";
  // Without a clock argument the current time is used; the 5-second margin covers the time between
  // the two reads.
  const std::int64_t before = text_to_integer(unix_time_text(true));
  const std::int64_t got = text_to_integer(read_shipping_time(d));
  EXPECT_GE(got, before + 15 * 86400);
  EXPECT_LE(got, before + 15 * 86400 + 5);
}

}  // namespace
}  // namespace lark
