#include "publish/publish_checks.h"

#include <gtest/gtest.h>

#include "publish/publish_result_text.h"
#include "store/sku_map.h"
#include "tests/support/property.h"

namespace lark {
namespace {

std::string sku(const char* group_price) {
  return std::string("1*M*-*FG3*红*M*-*FG3*S*M*-*FG3*0*M*-*FG3*") + group_price +
         "*M*-*FG3*20*M*-*FG3*5*M*-*FG3*0*M*-*FG3*1";
}

// A record of `count` fields that passes every check.
TextArray sample_record(std::size_t count = 59) {
  TextArray fields(count);
  fields[1] = "0";
  fields[3] = "标题";
  fields[4] = "描述";
  fields[5] = "A1";
  fields[8] = "红";
  fields[9] = "S";
  fields[10] = sku("11.00");
  fields[23] = "30";
  fields[44] = "1";
  fields[45] = "0";
  if (count >= 59) {
    fields[57] = "10.00";
    fields[58] = "10.00";
  }
  return fields;
}

TEST(PublishChecks, SkipRulesAndOutcomeFlags) {
  const std::string held = std::string(kHeldProductResult);
  struct Case {
    const char* state;
    std::string result;  // field 3
    bool allow_republish;
    bool ends;
    int status;
    std::string text;
    bool record_flag;
  } cases[] = {
      {"1", "", false, true, 1, "已经发布过了", false},
      {"3", "", false, true, 3, "已删除，自动跳过", false},
      {"3", "", true, true, 3, "已删除，自动跳过", false},
      {"1", "", true, false, 0, "", false},
      {"2", "", false, false, 0, "", false},
      {"", "", false, false, 0, "", false},
      {" 0", "", false, false, 0, "", false},
      // Sent before without a usable answer: held whatever the settings
      // say, and whatever a later writer put into the result.
      {"4", "平台无应答（等待应答超时），商品可能已创建，请到店铺后台核对后再发布", true, true, kHeldStatus,
       held, false},
      {"4", "已保存", false, true, kHeldStatus, held, false},
      {"4", std::string(kGoodsRequestOnItsWay), false, true, kHeldStatus, held, false},
      // As older versions recorded it.
      {"2", "平台无应答，商品可能已创建，请到店铺后台核对后再发布", true, true, kHeldStatus, held, false},
      // The platform answered: its answer is told, not "未得到平台应答".
      {"2", "平台应答不完整，商品可能已创建，请到店铺后台核对后再发布", false, true, kHeldStatus,
       "上次发布时平台应答不完整，商品可能已创建，请到店铺后台核对；未创建时右键选择“核对后重新发布”", false},
      {"2", "平台无应答（网络错误或超时），错误代码：0", false, true, kHeldStatus, held, false},
      {"2", "平台应答无法识别，错误代码：0", false, true, kHeldStatus, held, false},
      {"2", "类目不存在，错误代码：70031", false, false, 0, "", false},
      {"0", "平台无应答，商品可能已创建，请到店铺后台核对后再发布", false, false, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.result);
    TextArray fields = sample_record();
    fields[1] = c.state;
    fields[2] = c.result;
    PublishSnapshot snapshot;
    snapshot.allow_republish = c.allow_republish;
    const PreparedProduct product = prepare_publish_product(fields, snapshot);
    ASSERT_EQ(product.outcome.has_value(), c.ends);
    if (c.ends) {
      EXPECT_EQ(product.outcome->status, c.status);
      EXPECT_EQ(product.outcome->result_text, c.text);
      EXPECT_EQ(product.outcome->record_flag, c.record_flag);
      EXPECT_EQ(product.outcome->goods_id, "");
    }
  }
}

TEST(PublishChecks, TenPercentPriceRule) {
  const std::string markup = "加价幅度超过原商品10%，禁止发布";
  const std::string incomplete = "原商品价格不完整，无法核对加价幅度，禁止发布";
  struct Case {
    const char* map;  // group prices, joined as SKU entries
    const char* source_max;
    const char* source_min;
    std::size_t field_count;
    std::string refusal;  // "" passes
  } cases[] = {
      {"11.00", "10.00", "10.00", 59, ""},
      {"11.01", "10.00", "10.00", 59, markup},
      {"10.99", "9.99", "9.99", 59, ""},  // limit 10.99 from 10.989
      {"11.00", "9.99", "9.99", 59, markup},
      {"0", "0", "0", 59, "SKU“红 S”团购价为0，禁止发布"},  // the shop sells at no price of 0
      {"12.00", "20", "10", 59, markup},  // the lowest price is checked against the lowest source
      // Without source prices there is nothing to measure against.
      {"5", "", "", 59, ""},
      {"5", "0", " 0.00", 59, ""},
      {"5", "10", "10", 56, ""},
      // One of the two is not enough to judge either way.
      {"5", "10", "", 59, incomplete},
      {"5", "0", "10", 59, incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " vs " + c.source_max + "/" + c.source_min);
    TextArray fields = sample_record(c.field_count);
    fields[10] = sku(c.map);
    if (c.field_count >= 59) {
      fields[57] = c.source_max;
      fields[58] = c.source_min;
    }
    const PreparedProduct product = prepare_publish_product(fields, {});
    ASSERT_EQ(product.outcome.has_value(), !c.refusal.empty());
    if (product.outcome) {
      EXPECT_EQ(product.outcome->status, 2);
      EXPECT_EQ(product.outcome->result_text, c.refusal);
      EXPECT_TRUE(product.outcome->record_flag);
    }
  }
  TextArray two = sample_record();
  two[10] = sku("10.50") + "*M*-*FG2*" + sku("12.00");
  two[57] = "11";    // limit 12.10
  two[58] = "9.50";  // limit 10.45: the lowest price 10.50 is too high
  EXPECT_TRUE(prepare_publish_product(two, {}).outcome.has_value());
  two[58] = "9.55";  // limit 10.505 → 10.51
  EXPECT_FALSE(prepare_publish_product(two, {}).outcome.has_value());
}

// A record whose amounts a seller's text left in another form (an older
// version stored "1,200" as typed) stops with the amount named: sent, it would
// go out as another number.
TEST(PublishChecks, AnAmountPublishingCannotReadStopsTheProduct) {
  const auto entry = [](const char* group, const char* single, const char* stock) {
    return std::string("1*M*-*FG3*红*M*-*FG3*S*M*-*FG3*0*M*-*FG3*") + group + "*M*-*FG3*" + single +
           "*M*-*FG3*" + stock + "*M*-*FG3*0*M*-*FG3*1";
  };
  const struct {
    std::string map;
    const char* market;
    const char* refusal;  // "" passes
  } cases[] = {
      {entry("1,200", "20", "5"), "30", "SKU“红 S”团购价“1,200”无法识别为价格"},
      {entry("11.00", "￥20", "5"), "30", "SKU“红 S”单买价“￥20”无法识别为价格"},
      {entry("11.00", "20", "1,000"), "30", "SKU“红 S”库存“1,000”无法识别为库存"},
      // An emptied SKU amount is no 0: nothing says what to send.
      {entry("", "20", "5"), "30", "SKU“红 S”团购价为空，禁止发布"},
      {entry("11.00", " ", "5"), "30", "SKU“红 S”单买价为空，禁止发布"},
      {entry("11.00", "20", ""), "30", "SKU“红 S”库存为空，禁止发布"},
      {"1*M*-*FG3*红*M*-*FG3*0*M*-*FG3*0*M*-*FG3*11.00", "30", "SKU“红”单买价为空，禁止发布"},
      {entry("11.00", "20", "5"), "1,299", "市场价“1,299”无法识别为价格"},
      {entry("11.00", "20", "5"), "30.00-40.00", ""},
      // Only a range's high end is sent, so only it may stop the product.
      {entry("11.00", "20", "5"), "0.00-40.00", ""},
      {entry("11.00", "20", "5"), "40.00-0", "市场价为0，禁止发布"},
      {entry("11.00", "20", "5"), "30.00-", "市场价“30.00-”无法识别为价格"},
      {entry("11", "20.5", "5"), "30", ""},
      // A market price emptied in the editor is none, never a market price of 0.
      {entry("11", "20.5", "5"), "", "市场价为空，禁止发布"},
      {entry("11", "20.5", "5"), " ", "市场价为空，禁止发布"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map + " / " + c.market);
    TextArray fields = sample_record();
    fields[10] = c.map;
    fields[23] = c.market;
    const PreparedProduct product = prepare_publish_product(fields, {});
    ASSERT_EQ(product.outcome.has_value(), *c.refusal != 0);
    if (product.outcome) {
      EXPECT_EQ(product.outcome->status, 2);
      EXPECT_EQ(product.outcome->result_text, c.refusal);
      EXPECT_TRUE(product.outcome->record_flag);
    }
  }
}

// A 市场价 kept as a range is one price to the seller, its high end (the
// editor prices new rows from it, 批量编辑 edits it): the goods request sends
// that end and the checks judge that end, never the low one.
LARKSPAN_PROPERTY(PublishChecks, ARangeMarketPriceIsSentAndJudgedByItsHighEnd, 2000, ()) {
  const auto gen_cents =
      rc::gen::oneOf(rc::gen::just<std::int64_t>(0), rc::gen::inRange<std::int64_t>(1, 150),
                     rc::gen::inRange<std::int64_t>(1, 1'000'000'00));
  const std::int64_t low = *gen_cents, high = *gen_cents;
  const bool range = *rc::gen::arbitrary<bool>();
  TextArray fields = sample_record();
  fields[23] = range ? cents_text(low) + "-" + cents_text(high) : cents_text(high);
  const PreparedProduct product = prepare_publish_product(fields, {});
  RC_ASSERT(product.outcome.has_value() == (high == 0));
  if (!product.outcome) RC_ASSERT(round_amount_to_cents(parse_amount(product.market_price)) == high);
}

TEST(PublishChecks, DefaultSku) {
  struct Case {
    const char* market_price;
    const char* group;
    const char* single;
  } cases[] = {{"3", "", ""}, {"3.5", "1.5", "2.5"}, {"100", "98", "99"},
               {"", "", ""},  {"abc", "", ""},       {"3.01", "1.01", "2.01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.market_price);
    const std::string map = default_sku_map(c.market_price);
    EXPECT_EQ(map, std::string("0*M*-*FG3*图片色*M*-*FG3*0*M*-*FG3*0*M*-*FG3*") + c.group + "*M*-*FG3*" +
                       c.single + "*M*-*FG3*1*M*-*FG3*0");
  }
  TextArray fields = sample_record();
  fields[10] = "  ";
  fields[23] = "3";
  fields[57] = fields[58] = "0";
  const PreparedProduct product = prepare_publish_product(fields, {});
  // No price to start from: the SKU has none, and publishing names it
  // rather than sending a placeholder that reads as a price.
  ASSERT_TRUE(product.outcome.has_value());
  EXPECT_NE(product.outcome->result_text.find("团购价"), std::string::npos) << product.outcome->result_text;
}

TEST(PublishChecks, TextsFlagsAndItemNumberPlacement) {
  TextArray fields = sample_record();
  fields[3] = "T";
  fields[4] = std::string("说明?a=b\"c\"\r\n包运费险");
  fields[5] = " A&1 ";
  // Two colours by two sizes: the combinations the map lacks go out at the
  // product's prices.
  fields[6] = "11.00";
  fields[7] = "20";
  fields[8] = "红*M*-*FG2*蓝";
  fields[9] = "S*M*-*FG2*M";
  PublishSnapshot snapshot;
  snapshot.item_number_after_title = snapshot.item_number_after_description = true;
  const PreparedProduct product = prepare_publish_product(fields, snapshot);
  ASSERT_FALSE(product.outcome.has_value());
  EXPECT_EQ(product.title, "TA1");
  EXPECT_EQ(product.item_number, "A1");
  // Doubled to reach 20 characters, then cleaned; quoting is left to the request writer.
  EXPECT_EQ(product.description, "说明a/b\"c\"包说明a/b\"c\"包A1");
  EXPECT_EQ(product.colours, "红,蓝");
  EXPECT_EQ(product.sizes, "S,M");
  EXPECT_EQ(split_text(product.sku_map, "*M*-*FG2*").size(), 4u);
  EXPECT_EQ(product.seven_day_return, "true");
  EXPECT_EQ(product.fake_compensation, "false");
  EXPECT_EQ(product.source_max_price, "10.00");

  fields[3] = "";
  const PreparedProduct plain = prepare_publish_product(fields, {});
  EXPECT_EQ(plain.title, "店主推荐商品！");
  TextArray short_record = sample_record(56);
  short_record[10] = sku("0");
  EXPECT_EQ(prepare_publish_product(short_record, {}).source_min_price, "0");
}

}  // namespace
}  // namespace lark
