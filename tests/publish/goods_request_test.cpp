/*
 * Tests pad_image_list's filling of short image lists, and goods_request_members, which turns a
 * GoodsRequest into the member text of a pdd.goods.add call. The golden test sends that text
 * through call_router_api_signed to PublishTest's fake platform, then reads the recorded request
 * back. It checks the signature, the member order, that every member is a string, the plain
 * values, the galleries, the SKU objects and the properties, each parsed from its string form.
 */
#include "publish/goods_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/codings.h"
#include "platform/router_api.h"
#include "tests/publish/publish_test_support.h"

using namespace lark;
using publishtest::PublishTest;

namespace {

// A list already at the minimum stays as it is. A short list repeats its own entries in turn, so
// {"A","B"} with minimum 3 becomes A, B, A. An empty list draws on the fallback: with minimum 1 it
// takes all five entries, and with minimum 3 it cycles m1, m2, m1. An empty fallback leaves the
// list empty.
TEST(PadImageList, Table) {
  struct Case {
    TextArray list;
    int minimum;
    TextArray fallback;
    TextArray expected;
  } cases[] = {
      {{"c1", "c2"}, 1, {"m1", "m2", "m3", "m4", "m5"}, {"c1", "c2"}},  // enough of its own
      {{}, 1, {"m1", "m2", "m3", "m4", "m5"}, {"m1", "m2", "m3", "m4", "m5"}},
      {{"A"}, 3, {"m1"}, {"A", "A", "A"}},
      {{"A", "B"}, 3, {"m1"}, {"A", "B", "A"}},
      {{}, 3, {"m1", "m2"}, {"m1", "m2", "m1"}},
      {{}, 3, {}, {}},
  };
  for (Case& c : cases) {
    pad_image_list(c.list, c.minimum, c.fallback);
    EXPECT_EQ(c.list, c.expected);
  }
}

// Values as they leave the record, including texts the JSON writer must
// escape once and must not touch otherwise.
GoodsRequest fixture() {
  GoodsRequest r;
  r.cat_id = "1234";
  r.goods_type = "1";
  r.country_id = "0";
  r.warehouse = "";
  r.is_refundable = "true";
  r.shipment_limit_second = "172800";
  r.goods_name = "夏季\"新款\" T恤 {市场价格} a\\b *M*-*FG2*";
  r.market_price = 1999;
  r.goods_desc = "舒适\\t透气\t100%AA级";
  r.out_goods_id = "HH-\"01\"";
  r.cost_template_id = "5678";
  r.image_url = "https://img.example/main.jpg";
  r.thumb_url = "https://img.example/t200.jpg";
  r.hd_thumb_url = "https://img.example/t400.jpg";
  r.carousel_gallery = {"https://img.example/c1.jpg", "https://img.example/c2.jpg"};
  r.detail_gallery = {"https://img.example/d1.jpg"};
  // The second SKU is off sale, has no thumbnail and has no size spec id, so its spec list should
  // hold only the colour id.
  r.skus = {
      {.is_onsale = 1,
       .price = 1300,
       .multi_price = 1250,
       .thumb_url = "https://img.example/s1.jpg",
       .out_sku_sn = "红\"S\"",
       .quantity = 5,
       .colour_spec_id = "11",
       .size_spec_id = "22"},
      {.is_onsale = 0,
       .price = 1999,
       .multi_price = 1899,
       .thumb_url = "",
       .out_sku_sn = "0",
       .quantity = 0,
       .colour_spec_id = "33",
       .size_spec_id = ""},
  };
  // Already JSON text, with an escaped quote inside its value; the request must carry it unchanged
  // so that it parses back to 978"7.
  r.goods_properties =
      "{\"template_pid\":4754,\"template_module_id\":750,\"pid\":61,\"vid\":0,"
      "\"value\":\"978\\\"7\",\"value_unit\":\"\"}";
  return r;
}

using GoodsRequestTest = PublishTest;

TEST_F(GoodsRequestTest, GoldenRequestReadsBackMemberByMember) {
  // The members come without an opening brace. call_router_api_signed puts them into a body beside
  // its own parameters, which the loop below skips.
  const std::string members = goods_request_members(fixture());
  ASSERT_FALSE(members.starts_with("{"));
  const std::string answer = call_router_api_signed("pdd.goods.add", members).text;

  const auto sent = platform_.requests("pdd.goods.add");
  ASSERT_EQ(sent.size(), 1u);
  const auto& r = sent[0];
  ASSERT_TRUE(r.accepted()) << r.verdict << "\n" << r.body;
  EXPECT_TRUE(r.signature_ok);
  EXPECT_TRUE(nlohmann::json::parse(gbk_to_utf8(answer)).contains("goods_add_response")) << answer;

  // All 29 members, in order, every one a string.
  const auto body = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> names;
  for (const auto& [name, value] : body.items()) {
    // Names outside the fake platform's goods member list are skipped. If that list were empty,
    // nothing would be skipped and the order check below would fail.
    if (!testsupport::FakeOpenPlatform::goods_members().empty() &&
        std::find(testsupport::FakeOpenPlatform::goods_members().begin(),
                  testsupport::FakeOpenPlatform::goods_members().end(),
                  name) == testsupport::FakeOpenPlatform::goods_members().end())
      continue;  // the router's own parameters
    EXPECT_TRUE(value.is_string()) << name;
    names.push_back(name);
  }
  EXPECT_EQ(names, testsupport::FakeOpenPlatform::goods_members());

  // Members the fixture never sets must still be present with fixed values, such as second_hand
  // "false", customer_num "2" and buy_limit "999999", each as a string. The goods name and
  // description must match their stored text exactly, after the JSON layer has escaped and
  // unescaped them.
  const std::pair<const char*, std::string> plain[] = {
      {"cat_id", "1234"},
      {"second_hand", "false"},
      {"goods_type", "1"},
      {"country_id", "0"},
      {"warehouse", ""},
      {"is_customs", "false"},
      {"is_pre_sale", "false"},
      {"pre_sale_time", ""},
      {"is_refundable", "true"},
      {"shipment_limit_second", "172800"},
      {"is_folt", "false"},
      {"goods_name", u8"夏季\"新款\" T恤 {市场价格} a\\b *M*-*FG2*"},
      {"tiny_name", ""},
      {"market_price", "1999"},
      {"goods_desc", u8"舒适\\t透气\t100%AA级"},
      {"customer_num", "2"},
      {"buy_limit", "999999"},
      {"order_limit", "999999"},
      {"fabric", "1"},
      {"fabric_content", "1"},
      {"out_goods_id", "HH-\"01\""},
      {"cost_template_id", "5678"},
      {"image_url", "https://img.example/main.jpg"},
      {"thumb_url", "https://img.example/t200.jpg"},
      {"hd_thumb_url", "https://img.example/t400.jpg"},
  };
  for (const auto& [name, value] : plain) EXPECT_EQ(r.param(name), value) << name;

  // Galleries travel as JSON arrays inside string members.
  EXPECT_EQ(nlohmann::json::parse(r.param("carousel_gallery")),
            nlohmann::json({"https://img.example/c1.jpg", "https://img.example/c2.jpg"}));
  EXPECT_EQ(nlohmann::json::parse(r.param("detail_gallery")), nlohmann::json({"https://img.example/d1.jpg"}));

  // SKU objects: nine members in order, numbers unquoted, prices in cents.
  const auto skus = nlohmann::ordered_json::parse(r.param("sku_list"));
  ASSERT_EQ(skus.size(), 2u);
  // limit_quantity 999 and weight 1000 are fixed by the builder. spec_id_list is itself a string
  // holding a numeric array of the colour id and the size id.
  EXPECT_EQ(skus[0].dump(),
            u8"{\"is_onsale\":1,\"limit_quantity\":999,\"price\":1300,\"weight\":1000,"
            u8"\"multi_price\":1250,\"thumb_url\":\"https://img.example/s1.jpg\","
            u8"\"out_sku_sn\":\"红\\\"S\\\"\",\"quantity\":5,\"spec_id_list\":\"[11,22]\"}");
  EXPECT_EQ(skus[1]["is_onsale"], 0);
  // The empty size spec id is dropped, leaving only [33].
  EXPECT_EQ(skus[1]["spec_id_list"], "[33]");
  EXPECT_EQ(skus[1]["thumb_url"], "");

  // The goods_properties string wraps the fixture's object in an array, and the escaped quote
  // reads back as a plain quote.
  const auto properties = nlohmann::json::parse(r.param("goods_properties"));
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0]["value"], "978\"7");
  EXPECT_EQ(properties[0]["pid"], 61);
}

}  // namespace
