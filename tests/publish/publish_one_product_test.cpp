/*
 * Runs publish_one_product end to end against the fake open platform and local picture server that
 * PublishTest provides, then checks the returned outcome and the requests the fake recorded. The
 * fixture serves its JPEGs in SetUp and holds snapshot_ with a fixed now, a shop id and
 * auto_submit on. record() builds one 59-field record that publishes cleanly. Each test changes
 * some fields or snapshot_ members, calls publish(), and reads the goods request with
 * goods_request() and array_of(). Rows in a loop share the fake's request log and snapshot_, so
 * each row clears requests first, and a test that changes snapshot_ sets it back afterwards.
 */
#include "publish/publish_one_product.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "foundation/codings.h"
#include "publish/publish_result_text.h"
#include "runtime/http_testing.h"
#include "runtime/jobs.h"
#include "tests/publish/publish_test_support.h"
#include "tests/support/hang_guard.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/refusing_port.h"
#include "tests/support/scoped_time_zone.h"

using namespace lark;
using publishtest::PublishTest;
using testsupport::FakeOpenPlatform;
using testsupport::PlatformAnswer;
using testsupport::PlatformRequest;

namespace {

using json = nlohmann::ordered_json;

// Fixing now makes the pre-sale and production-date rows deterministic; rows move it by whole days
// of 86400 seconds.
constexpr std::int64_t kNow = 1'776'000'000;  // 2026-04-12, the injected "now"
// Separates the parts inside one SKU entry, such as colour, size, picture and prices.
const std::string kSep = "*M*-*FG3*";
// Separates the items of a list: SKU entries, colours, sizes and picture locations.
const std::string kList = "*M*-*FG2*";

// Converts program text to the coding the fake platform records, so expected Chinese values
// compare in the same coding as the sent parameters.
std::string utf8(std::string_view program_text) { return gbk_to_utf8(program_text); }

// Builds one map entry with its parts in a fixed order: a leading 0, colour, size, picture, group
// price, single price, stock, code, and an optional on-sale flag.
std::string sku_entry(const std::string& colour, const std::string& size, const std::string& image,
                      const std::string& group, const std::string& single, const std::string& stock,
                      const std::string& code, const std::string& on_sale = "1") {
  // An empty on_sale leaves an eight-part entry, and the golden test shows that such an entry
  // still goes out on sale.
  std::string entry = "0" + kSep + colour + kSep + size + kSep + image + kSep + group + kSep + single + kSep +
                      stock + kSep + code;
  return on_sale.empty() ? entry : entry + kSep + on_sale;
}

// Adds the served pictures and a ready snapshot to PublishTest's fake platform, picture server and
// job recorder.
class PublishOneProductTest : public PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    // serve_jpeg returns a location that publishing fetches. The carousel holds two such locations
    // joined as a list.
    main_ = serve_jpeg("main.jpg");
    carousel_ = serve_jpeg("c1.jpg") + kList + serve_jpeg("c2.jpg");
    detail_ = serve_jpeg("d1.jpg");
    red_ = serve_jpeg("red.jpg");
    snapshot_.now = kNow;
    snapshot_.shop_id = "778899";
    snapshot_.auto_submit = true;
  }

  // A 59-field record that publishes: two colours by two sizes, every
  // combination present, prices within 10 % of the source.
  TextArray record() const {
    // Fields 57 and 58 hold the source maximum and minimum prices. A 56-field record has neither,
    // as the SourceRelation rows show.
    TextArray f(59);
    f[1] = "0";
    f[3] = "夏季新款纯棉T恤";
    f[4] = "舒适透气的纯棉短袖T恤，四季可穿，不起球不褪色";
    f[5] = "HH01";
    f[6] = "12.5";
    f[7] = "13";
    f[8] = "红" + kList + "蓝";
    f[9] = "S" + kList + "M";
    // Red entries carry their own picture, while blue ones carry 0. Blue S is marked off sale, and
    // blue M has no flag. The lowest group price, 12.5, equals the source minimum, so the
    // ten-percent limit of 13.75 passes.
    f[10] = sku_entry("红", "S", red_, "12.5", "13", "5", "R-S") + kList +
            sku_entry("红", "M", red_, "12.5", "13", "6", "R-M") + kList +
            sku_entry("蓝", "S", "0", "13.5", "14", "7", "B-S", "0") + kList +
            sku_entry("蓝", "M", "0", "13.5", "14", "8", "B-M", "");
    f[11] = "材质:棉";
    f[12] = main_;
    f[15] = detail_;
    f[16] = carousel_;
    // Sent in cents: 19.99 becomes market_price 1999.
    f[23] = "19.99";
    // The fourth part is needed: cat_id 1234 is sent from here, and the three-part form sends an
    // empty cat_id.
    f[24] = "女装-T恤|短袖T恤|1234|5";
    // The spaces around the address and the extra query members stay in. The relation request
    // still sends out_goods_id 5 from id=5.
    f[27] = " https://item.taobao.com/item.htm?spm=a1.b2&id=5&skuId=9 ";
    // The middle part, 5678, becomes cost_template_id. Without it the product stops before any
    // request.
    f[28] = "包邮|5678|1";
    // The tests use these two numbers as the parent spec ids, 1215 for colours and 1226 for sizes,
    // when they look up spec ids from the fake.
    f[33] = "1215";
    f[34] = "1226";
    f[40] = "1";
    f[43] = "172800";
    // Sent as shipment_limit_second. A value later than now turns the product into a pre-sale
    // instead.
    f[44] = "1";
    f[45] = "0";
    // The relation request sends these as 2000 and 1250 cents.
    f[57] = "20";
    f[58] = "12.5";
    return f;
  }

  // Passes the recorder's job so that tests can read the job's log lines through
  // recorder_.lines().
  PublishOutcome publish(TextArray fields) { return publish_one_product(fields, snapshot_, recorder_.job()); }

  // The one goods request the platform got.
  PlatformRequest goods_request() {
    // The method depends on auto_submit, matching goods_send_method. Expecting exactly one request
    // catches any resend of the goods request.
    auto sent = platform_.requests(snapshot_.auto_submit ? "pdd.goods.add" : "pdd.goods.edit.goods.commit");
    EXPECT_EQ(sent.size(), 1u);
    // Returns an empty request when none was sent, so callers never index into an empty vector.
    return sent.empty() ? PlatformRequest{} : sent[0];
  }
  // Array members travel as JSON text inside one parameter. Parsing them lets the test compare
  // structure instead of spacing.
  static json array_of(const PlatformRequest& r, const std::string& member) {
    return json::parse(r.param(member));
  }

  std::string main_, carousel_, detail_, red_;
  PublishSnapshot snapshot_;
};

TEST_F(PublishOneProductTest, GoldenProductReachesThePlatformMemberByMember) {
  // The record is passed by value, so publishing cannot change what record() returns for the next
  // call.
  const PublishOutcome outcome = publish(record());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.record_flag);
  EXPECT_EQ(outcome.goods_id, "300000001");
  EXPECT_EQ(outcome.result_text, "发布成功，已提交审核，商品ID：300000001，店铺ID：778899，编辑ID：80000001");

  const PlatformRequest r = goods_request();
  EXPECT_TRUE(r.signature_ok);
  // Uploads in step order: main, two carousel, thumbnails 200 and 400, the
  // one detail picture three times, one SKU picture per colour.
  ASSERT_EQ(platform_.request_count("pdd.goods.image.upload"), 10u);
  // The fake hands out image URLs by upload order. Index 0 is the main picture, 1 and 2 the
  // carousel, 3 and 4 the thumbnails, 5 to 7 the detail slots, and 8 and 9 the SKU pictures.
  const auto url = [](std::size_t i) { return FakeOpenPlatform::image_url(i); };
  const std::pair<const char*, std::string> plain[] = {
      {"cat_id", "1234"},
      {"second_hand", "false"},
      {"goods_type", "1"},
      {"country_id", "0"},
      {"warehouse", ""},
      {"is_pre_sale", "false"},
      {"pre_sale_time", ""},
      {"is_refundable", "true"},
      {"shipment_limit_second", "172800"},
      {"is_folt", "false"},
      {"goods_name", utf8("夏季新款纯棉T恤")},
      {"market_price", "1999"},
      {"goods_desc", utf8("舒适透气的纯棉短袖T恤，四季可穿，不起球不褪色")},
      {"out_goods_id", "HH01"},
      {"cost_template_id", "5678"},
      {"image_url", url(0)},
      {"thumb_url", url(3)},
      {"hd_thumb_url", url(4)},
  };
  // The member name is streamed on failure, so a mismatch names the member and not just the loop.
  for (const auto& [name, value] : plain) EXPECT_EQ(r.param(name), value) << name;
  EXPECT_EQ(array_of(r, "carousel_gallery"), json({url(1), url(2)}));
  // One detail picture goes three times.
  EXPECT_EQ(array_of(r, "detail_gallery"), json({url(5), url(6), url(7)}));
  EXPECT_EQ(array_of(r, "goods_properties"), json::array());

  // Spec ids are read back from the fake by parent id and name, so the test never hard-codes ids
  // the fake chose.
  const std::string red = std::to_string(platform_.spec_id("1215", utf8("红")));
  const std::string blue = std::to_string(platform_.spec_id("1215", utf8("蓝")));
  const std::string s = std::to_string(platform_.spec_id("1226", "S"));
  const std::string m = std::to_string(platform_.spec_id("1226", "M"));
  EXPECT_EQ(platform_.request_count("pdd.goods.spec.id.get"), 4u);  // each name once
  const json skus = array_of(r, "sku_list");
  ASSERT_EQ(skus.size(), 4u);
  // ordered_json keeps member order, so this dump also checks the order the request writer used.
  // Price 1300 comes from single 13 and multi_price 1250 from group 12.5. spec_id_list is a string
  // that holds an array.
  EXPECT_EQ(skus[0].dump(),
            "{\"is_onsale\":1,\"limit_quantity\":999,\"price\":1300,\"weight\":1000,"
            "\"multi_price\":1250,\"thumb_url\":\"" +
                url(8) + "\",\"out_sku_sn\":\"R-S\",\"quantity\":5,\"spec_id_list\":\"[" + red + "," + s +
                "]\"}");
  // The red picture went once; blue has none of its own and takes the carousel's first.
  EXPECT_EQ(skus[1]["thumb_url"], url(8));
  EXPECT_EQ(skus[1]["spec_id_list"], "[" + red + "," + m + "]");
  // Blue S has no picture of its own, and its upload is the second SKU upload, index 9.
  EXPECT_EQ(skus[2]["thumb_url"], url(9));
  EXPECT_EQ(skus[2]["is_onsale"], 0);
  EXPECT_EQ(skus[2]["multi_price"], 1350);
  // The fourth entry had no on-sale part, yet it is sent as on sale.
  EXPECT_EQ(skus[3]["is_onsale"], 1);  // an eight-part entry is on sale
  EXPECT_EQ(skus[3]["spec_id_list"], "[" + blue + "," + m + "]");
  // The second red SKU uploads nothing, but its line is in the log all the same.
  std::size_t second_sku_lines = 0;
  // Counts the log lines for the second SKU. Red M reuses red S's upload, yet its progress line
  // must still appear exactly once.
  for (const std::string& line : recorder_.lines()) second_sku_lines += line.ends_with("] 正在上传SKU图2/4");
  EXPECT_EQ(second_sku_lines, 1u);

  const auto relation = platform_.requests("pdd.goods.relation.set");
  ASSERT_EQ(relation.size(), 1u);
  // out_low_goods_price and out_high_goods_price come from fields 58 and 57: 12.5 becomes 1250 and
  // 20 becomes 2000.
  const std::pair<const char*, std::string> relation_params[] = {
      {"goods_id", "300000001"},
      {"out_goods_id", "5"},
      {"out_detail_url", "0"},
      {"out_low_goods_price", "1250"},
      {"out_high_goods_price", "2000"},
      {"source_type", "0"},
      {"postage", "0"},
  };
  for (const auto& [name, value] : relation_params) EXPECT_EQ(relation[0].param(name), value) << name;
}

// Texts a seller or a source site can put into a record. Each must arrive as
// the content rules leave it: escaped once by the JSON writer, never substituted.
TEST_F(PublishOneProductTest, HostileRecordsGiveValidSignedRequests) {
  // With 58 one-byte characters, an added four-byte character would reach 62 bytes, past the
  // 60-byte cut. It is dropped whole, and the zz after it goes too.
  const std::string title58 = std::string(29, 'a') + std::string(29, 'b');  // 58 bytes
  struct Row {
    const char* name;
    std::function<void(TextArray&)> change;
    std::vector<std::pair<std::string, std::string>> expected;  // member, UTF-8 value
  };
  const std::vector<Row> rows = {
      {"quotes and backslashes",
       [](TextArray& f) {
         f[3] = "夏\"季\" a\\b '单引号'";
         f[4] = "说明\"引号\"与\\反斜杠\\，足够二十个字的长度了";
         f[5] = "H\"0\\1";
       },
       {{"goods_name", utf8("夏\"季\" a\\b '单引号'")},
        {"goods_desc", utf8("说明\"引号\"与\\反斜杠\\，足够二十个字的长度了")},
        {"out_goods_id", "H\"0\\1"}}},
      {"line breaks and TAB",
       [](TextArray& f) {
         // The goods_name and goods_desc expectations show CR LF removed and TAB turned into a
         // space.
         f[3] = "第一行\r\n第二行\t尾";
         f[4] = "描述第一行\r\n描述第二行\t有制表符也足够长了";
       },
       {{"goods_name", utf8("第一行第二行 尾")},
        {"goods_desc", utf8("描述第一行描述第二行 有制表符也足够长了")}}},
      {"separators and placeholders",
       [](TextArray& f) {
         f[3] = "新款*M*-*FG2*{市场价格}";
         f[4] = "{商品描述}{skus}*M*-*FG3*说明足够二十个字的长度";
       },
       {{"goods_name", utf8("新款*M*-*FG2*{市场价格}")},
        {"goods_desc", utf8("{商品描述}{skus}*M*-*FG3*说明足够二十个字的长度")}}},
      {"four-byte characters",
       [](TextArray& f) {
         // Moves the emoji and the registered sign into program text. The expected value shows
         // them arriving intact in UTF-8.
         f[3] = utf8_to_ansi("\xF0\x9F\x8D\x8E ") + "苹果" +
                utf8_to_ansi("\xC2\xAE");  // an emoji, Chinese and ®
       },
       {{"goods_name", "\xF0\x9F\x8D\x8E " + utf8("苹果") + "\xC2\xAE"}}},
      {"four-byte character at the 60-byte cut",
       [&](TextArray& f) { f[3] = title58 + utf8_to_ansi("\xF0\x9F\x8D\x8E") + "zz"; },
       {{"goods_name", title58}}},
      {"control character and percent",
       [](TextArray& f) {
         // The literal is split so that \x01 is not read together with the following B as one
         // longer hex escape.
         f[3] =
             "A\x01"
             "B";
         // Percent sequences are sent as typed and are never decoded as URL escapes.
         f[4] = "100%AA级 %E4%BD 说明足够二十个字的长度了";
       },
       {{"goods_name",
         "A\x01"
         "B"},
        {"goods_desc", utf8("100%AA级 %E4%BD 说明足够二十个字的长度了")}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row clears the request log so goods_request() finds only this row's request.
    platform_.clear_requests();
    TextArray fields = record();
    row.change(fields);
    const PublishOutcome outcome = publish(fields);
    EXPECT_EQ(outcome.status, 1) << outcome.result_text;
    const PlatformRequest r = goods_request();
    // accepted() checks the request as the platform would, and verdict explains a refusal when the
    // check fails.
    EXPECT_TRUE(r.accepted()) << r.verdict;
    for (const auto& [member, value] : row.expected) EXPECT_EQ(r.param(member), value) << member;
  }
}

TEST_F(PublishOneProductTest, HostileSkuCodesColoursAndIsbn) {
  TextArray f = record();
  const std::string colour = "红\"A\"\\";
  f[8] = colour;
  // With no sizes and size 0 in the entry, this goes the one-spec way, so spec_id_list holds the
  // colour id alone.
  f[9] = "";
  f[10] = sku_entry(colour, "0", red_, "12.5", "13", "5", "C\"1\"\\");
  f[11] = "ISBN编号:978\"7-5" + kList + "其他:x";
  f[24] = "书籍杂志-小说|小说|3240|1";
  ASSERT_EQ(publish(f).status, 1);
  const PlatformRequest r = goods_request();
  const json skus = array_of(r, "sku_list");
  ASSERT_EQ(skus.size(), 1u);
  EXPECT_EQ(skus[0]["out_sku_sn"], "C\"1\"\\");
  EXPECT_EQ(skus[0]["spec_id_list"], "[" + std::to_string(platform_.spec_id("1215", utf8(colour))) + "]");
  // A nonzero id shows that the fake gave the quoted, backslashed colour name a real spec id.
  EXPECT_NE(platform_.spec_id("1215", utf8(colour)), 0);
  const json properties = array_of(r, "goods_properties");
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0]["value"], "978\"75");
  EXPECT_EQ(properties[0]["template_pid"], 3240 - 3238 + 4754);
}

TEST_F(PublishOneProductTest, EmptySkuMapSendsTheDefaultSku) {
  TextArray f = record();
  f[8] = f[9] = f[10] = "";
  // With the source prices kept, the ten-percent rule would compare the default group price 17.99
  // with source minimum 12.5, whose limit is 13.75, and refuse the product.
  f[57] = f[58] = "";  // nothing to measure the default prices against
  ASSERT_EQ(publish(f).status, 1);
  const json skus = array_of(goods_request(), "sku_list");
  ASSERT_EQ(skus.size(), 1u);
  // The default SKU is priced below the market price of 19.99: group 17.99 and single 18.99, which
  // is 2 and 1 less, sent in cents.
  EXPECT_EQ(skus[0]["multi_price"], 1799);
  EXPECT_EQ(skus[0]["price"], 1899);
  EXPECT_EQ(skus[0]["quantity"], 1);
  EXPECT_EQ(skus[0]["is_onsale"], 1);
  EXPECT_EQ(skus[0]["spec_id_list"], "[" + std::to_string(platform_.spec_id("1215", utf8("图片色"))) + "]");
}

TEST_F(PublishOneProductTest, SixHundredSkus) {
  TextArray f = record();
  std::string colours, sizes, map;
  // 30 colours by 20 sizes make 600 entries. Every entry has picture 0, and its stock equals its
  // size index.
  for (int c = 0; c < 30; ++c) colours += (c ? kList : "") + "色" + std::to_string(c);
  for (int s = 0; s < 20; ++s) sizes += (s ? kList : "") + "码" + std::to_string(s);
  for (int c = 0; c < 30; ++c)
    for (int s = 0; s < 20; ++s)
      map += (map.empty() ? "" : kList) + sku_entry("色" + std::to_string(c), "码" + std::to_string(s), "0",
                                                    "12.5", "13", std::to_string(s),
                                                    "K" + std::to_string(c * 20 + s));
  f[8] = colours;
  f[9] = sizes;
  f[10] = map;
  ASSERT_EQ(publish(f).status, 1);
  // 30 colour names plus 20 size names, each asked for once, give 50 requests.
  EXPECT_EQ(platform_.request_count("pdd.goods.spec.id.get"), 50u);
  // The eight product pictures plus one upload per colour. Colours without their own picture still
  // upload one each, as blue does in the golden test.
  EXPECT_EQ(platform_.request_count("pdd.goods.image.upload"), 8u + 30u);
  const json skus = array_of(goods_request(), "sku_list");
  ASSERT_EQ(skus.size(), 600u);
  const json& last = skus[599];
  // The last entry is colour 29 and size 19, so its code is 29*20+19, which is K599, and its
  // quantity is 19.
  EXPECT_EQ(last["out_sku_sn"], "K599");
  EXPECT_EQ(last["quantity"], 19);
  EXPECT_EQ(last["spec_id_list"], "[" + std::to_string(platform_.spec_id("1215", utf8("色29"))) + "," +
                                      std::to_string(platform_.spec_id("1226", utf8("码19"))) + "]");
}

// The goods part: categories, freight, goods type, pictures and dates.
TEST_F(PublishOneProductTest, GoodsMembersFromTheRecord) {
  // Fixes the local zone for the whole test, so time conversions do not depend on the machine
  // running it.
  testsupport::ScopedTimeZone zone("Asia/Shanghai");
  struct Row {
    const char* name;
    std::function<void(TextArray&, PublishSnapshot&)> change;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const std::vector<Row> rows = {
      {"goods type parts",
       [](TextArray& f, PublishSnapshot&) { f[40] = "2|-| 86 |保税仓|-"; },
       {{"goods_type", "2"}, {"country_id", "86"}, {"warehouse", utf8("保税仓")}}},
      {"goods type without parts 3 and 4",
       [](TextArray& f, PublishSnapshot&) { f[40] = "3|-"; },
       {{"goods_type", "3"}, {"country_id", "0"}, {"warehouse", ""}}},
      {"category of three parts",
       [](TextArray& f, PublishSnapshot&) { f[24] = "女装-T恤|短袖T恤|1234"; },
       {{"cat_id", ""}}},
      {"pre-sale",
       [](TextArray& f, PublishSnapshot&) { f[43] = std::to_string(kNow + 86400); },
       {{"is_pre_sale", "true"},
        {"pre_sale_time", std::to_string(kNow + 86400)},
        {"shipment_limit_second", "172800"}}},
      {"shipment time already past",
       [](TextArray& f, PublishSnapshot& s) {
         f[43] = std::to_string(kNow + 86400);
         // Now is moved past the shipment value. The product is then not a pre-sale, and the value
         // goes out unchanged as shipment_limit_second.
         s.now = kNow + 2 * 86400;
       },
       {{"is_pre_sale", "false"},
        {"pre_sale_time", ""},
        {"shipment_limit_second", std::to_string(kNow + 86400)}}},
      {"second hand",
       [](TextArray&, PublishSnapshot& s) { s.second_hand = true; },
       {{"second_hand", "true"}}},
      {"market price range reads its high end",
       [](TextArray& f, PublishSnapshot&) { f[23] = "10.00-20.005"; },
       {{"market_price", "2001"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray fields = record();
    // The snapshot is restored after each row, so every later row starts from the fixture's
    // settings.
    const PublishSnapshot saved = snapshot_;
    row.change(fields, snapshot_);
    EXPECT_EQ(publish(fields).status, 1);
    snapshot_ = saved;
    const PlatformRequest r = goods_request();
    for (const auto& [member, value] : row.expected) EXPECT_EQ(r.param(member), value) << member;
  }
}

TEST_F(PublishOneProductTest, PicturesArePaddedAndUnifiedDetailsJoin) {
  const std::string more = serve_jpeg("m2.jpg");
  const std::string unified = serve_jpeg("u1.jpg");
  struct Row {
    const char* name;
    std::string main, carousel;
    UnifiedDetailImages unified;
    std::size_t carousel_count;
    std::vector<std::string> details;  // the detail pictures fetched, in order
  } rows[] = {
      {"no carousel takes the main pictures",
       main_ + kList + more,
       "",
       {},
       2,
       {"/d1.jpg", "/d1.jpg", "/d1.jpg"}},
      {"unified before", main_, carousel_, {true, 0, unified}, 2, {"/u1.jpg", "/d1.jpg", "/u1.jpg"}},
      {"unified after", main_, carousel_, {true, 1, unified}, 2, {"/d1.jpg", "/u1.jpg", "/d1.jpg"}},
      {"unified off", main_, carousel_, {false, 0, unified}, 2, {"/d1.jpg", "/d1.jpg", "/d1.jpg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    // The picture server's log is cleared as well, because the fetched paths are read from it.
    images_.clear_requests();
    TextArray f = record();
    f[12] = row.main;
    f[16] = row.carousel;
    snapshot_.unified_detail_images = row.unified;
    ASSERT_EQ(publish(f).status, 1);
    const PlatformRequest r = goods_request();
    EXPECT_EQ(array_of(r, "carousel_gallery").size(), row.carousel_count);
    EXPECT_EQ(array_of(r, "detail_gallery").size(), 3u);
    std::vector<std::string> fetched;
    // Keeps only detail and unified fetches. The main, carousel and SKU pictures come from other
    // paths.
    for (const auto& request : images_.requests())
      if (request.path == "/d1.jpg" || request.path == "/u1.jpg") fetched.push_back(request.path);
    EXPECT_EQ(fetched, row.details);
  }
  // The unified setting is reset, so no later code in this fixture inherits it.
  snapshot_.unified_detail_images = {};
}

TEST_F(PublishOneProductTest, FoodAndBookProperties) {
  testsupport::ScopedTimeZone zone("Asia/Shanghai");
  struct Row {
    const char* name;
    const char* category;
    DateTime start, end;
    std::vector<std::string> values;  // property values in order
  } rows[] = {
      // Untouched boxes on today's date: two days before publishing.
      {"food, range too recent",
       "食品-零食|牛肉干|1234|5",
       datetime_from_parts({2026, 4, 12}),
       datetime_from_parts({2026, 4, 12}),
       {"2026-04-10", "365"}},
      {"food, range stands",
       "食品-零食|牛肉干|1234|5",
       datetime_from_parts({2026, 3, 1}),
       datetime_from_parts({2026, 3, 10}),
       {"2026-03-01", "365"}},
      // A range from before 2001-09-09 is a nine-digit Unix time.
      {"food, range in 2000",
       "食品-零食|牛肉干|1234|5",
       datetime_from_parts({2000, 1, 1}),
       datetime_from_parts({2000, 1, 5}),
       {"2000-01-01", "365"}},
      {"book and food",
       "食品-书籍杂志-菜谱|菜谱|3240|1",
       datetime_from_parts({2026, 3, 1}),
       datetime_from_parts({2026, 3, 10}),
       {"9787", "2026-03-01", "365"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    f[24] = row.category;
    f[11] = "ISBN编号:978-7" + kList + "其他:x";
    // The first member is the shelf-life text. Left empty, it sends 365 in every row here.
    snapshot_.production_dates = {"", row.start, row.end};
    ASSERT_EQ(publish(f).status, 1);
    const json properties = array_of(goods_request(), "goods_properties");
    // A book-and-food category sends the ISBN first, then the date and the shelf life, which makes
    // three values.
    ASSERT_EQ(properties.size(), row.values.size());
    for (std::size_t i = 0; i < row.values.size(); ++i) EXPECT_EQ(properties[i]["value"], row.values[i]);
  }

  // A shelf life that does not read stops a food before a picture goes up;
  // goods that are no food never send it.
  snapshot_.production_dates = {"18O", datetime_from_parts({2026, 3, 1}), datetime_from_parts({2026, 3, 10})};
  for (const char* category : {"食品-零食|牛肉干|1234|5", "书籍杂志-小说|小说|3240|1"}) {
    SCOPED_TRACE(category);
    platform_.clear_requests();
    TextArray f = record();
    f[24] = category;
    const PublishOutcome outcome = publish(f);
    const bool food = std::string_view(category).starts_with("食品");
    // Shelf-life text that cannot be read refuses only food. The book publishes with the same
    // snapshot.
    EXPECT_EQ(outcome.status, food ? 2 : 1);
    EXPECT_EQ(outcome.result_text.starts_with("保质期“18O”无法识别为天数"), food) << outcome.result_text;
    // Food stops before the first upload, so the platform gets no picture from it.
    EXPECT_EQ(platform_.request_count("pdd.goods.image.upload") == 0, food);
  }
  snapshot_.production_dates = {};

  // A book without an ISBN gets a made-up one.
  platform_.clear_requests();
  TextArray f = record();
  f[24] = "书籍杂志-小说|小说|3240|1";
  ASSERT_EQ(publish(f).status, 1);
  const std::string isbn = array_of(goods_request(), "goods_properties")[0]["value"];
  EXPECT_EQ(isbn.size(), 13u);
  EXPECT_EQ(isbn[0], '9');
  // Only the form of the made-up ISBN is checked: 13 digits, the first being 9.
  EXPECT_EQ(isbn.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(PublishOneProductTest, ProductsEndingBeforeTheRequest) {
  // A valid progressive JPEG whose size is named in the refusal text, 10000×10000, and which is
  // not decoded.
  const std::string huge =
      serve("huge.jpg", testsupport::FakeReply{.body = testsupport::progressive_flat_jpeg(10000),
                                               .content_type = "image/jpeg"});
  const std::string cut = serve("cut.tif", testsupport::FakeReply{.body = testsupport::jpeg_tiff(1, 0, false),
                                                                  .content_type = "image/tiff"});
  // Changes only red S's group price, single price and stock. The other three entries keep the
  // record's values, all on sale.
  const auto with_first_sku = [this](const std::string& group, const std::string& single,
                                     const std::string& stock) {
    return [=, this](TextArray& f) {
      f[10] = sku_entry("红", "S", red_, group, single, stock, "R-S") + kList +
              sku_entry("红", "M", red_, "12.5", "13", "6", "R-M") + kList +
              sku_entry("蓝", "S", "0", "13.5", "14", "7", "B-S") + kList +
              sku_entry("蓝", "M", "0", "13.5", "14", "8", "B-M");
    };
  };
  // Blue M left out of the map, one of the product's prices set.
  const auto lacking_blue_m = [this](std::size_t price_field, const std::string& price) {
    return [=, this](TextArray& f) {
      f[price_field] = price;
      f[10] = sku_entry("红", "S", red_, "12.5", "13", "5", "R-S") + kList +
              sku_entry("红", "M", red_, "12.5", "13", "6", "R-M") + kList +
              sku_entry("蓝", "S", "0", "13.5", "14", "7", "B-S");
    };
  };
  struct Row {
    const char* name;
    std::function<void(TextArray&)> change;
    const char* result;
    // Picture uploads made before the stop. A failing carousel stops after the main upload, and
    // failing details stop after main, two carousel and two thumbnails, which is 5.
    std::size_t uploads;
  } rows[] = {
      // An amount publishing cannot read, an emptied one included, is never
      // sent as 0: the platform hears nothing, and the row names the field
      // and the SKU.
      {"empty group price", with_first_sku("", "13", "5"), "SKU“红 S”团购价为空，禁止发布", 0},
      {"empty single price", with_first_sku("12.5", "", "5"), "SKU“红 S”单买价为空，禁止发布", 0},
      {"empty stock", with_first_sku("12.5", "13", ""), "SKU“红 S”库存为空，禁止发布", 0},
      {"group price with a separator", with_first_sku("1,200", "13", "5"),
       "SKU“红 S”团购价“1,200”无法识别为价格", 0},
      {"stock with a separator", with_first_sku("12.5", "13", "1,000"), "SKU“红 S”库存“1,000”无法识别为库存",
       0},
      {"market price with a sign", [](TextArray& f) { f[23] = "￥19"; }, "市场价“￥19”无法识别为价格", 0},
      {"market price emptied", [](TextArray& f) { f[23] = ""; }, "市场价为空，禁止发布", 0},
      // An older record's price below a cent goes out as 0: it is no price.
      {"group price below a cent", with_first_sku("0.004", "13", "5"), "SKU“红 S”团购价为0，禁止发布", 0},
      {"market price below a cent", [](TextArray& f) { f[23] = "0.004"; }, "市场价为0，禁止发布", 0},
      // A combination the map lacks (colours or sizes changed by 批量编辑)
      // goes out at the product's prices: a product without them has none.
      {"lacking combination without a group price", lacking_blue_m(6, ""), "SKU“蓝 M”团购价为空，禁止发布",
       0},
      {"lacking combination at a single price of 0", lacking_blue_m(7, "0"), "SKU“蓝 M”单买价为0，禁止发布",
       0},
      {"source price with a separator", [](TextArray& f) { f[57] = "1,200"; },
       "原商品最高价“1,200”无法识别为价格", 0},
      {"freight line without an id", [](TextArray& f) { f[28] = "包邮"; }, "运费模板不能为空，请选择", 0},
      {"no main picture", [](TextArray& f) { f[12] = ""; }, "无主图", 0},
      {"main picture that does not load", [](TextArray& f) { f[12] = "/nonexistent/main.jpg"; },
       "主图未能下载：图片文件不存在", 0},
      // A main picture that came but cannot be used is named with its cause,
      // and no other picture stands in for it.
      {"main picture too large to decode", [&](TextArray& f) { f[12] = huge; },
       "主图无法使用：图片太大（10000×10000），未解码", 0},
      {"main picture cut short", [&](TextArray& f) { f[12] = cut + kList + main_; },
       "主图无法使用：图片已损坏或不完整，未解码", 0},
      {"carousel that does not load", [](TextArray& f) { f[16] = "/nonexistent/c.jpg"; },
       "轮播图第1张未能下载：图片文件不存在", 1},
      {"details that do not load", [](TextArray& f) { f[15] = "/nonexistent/d.jpg"; },
       "详情图第1张未能下载：图片文件不存在", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    row.change(f);
    const PublishOutcome outcome = publish(f);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.record_flag);
    EXPECT_EQ(outcome.result_text, row.result);
    EXPECT_EQ(outcome.goods_id, "");
    EXPECT_EQ(platform_.request_count("pdd.goods.image.upload"), row.uploads);
    EXPECT_EQ(platform_.request_count("pdd.goods.add"), 0u);
    // With no upload at all, no request of any kind may reach the platform, because every check
    // runs before the first call.
    if (row.uploads == 0) {
      EXPECT_EQ(platform_.request_count(), 0u);
    }
  }
}

// A picture of any kind that did not come, or that the platform would not
// take, ends the product with its kind, its place and its cause: the row is
// not "无主图" for a main picture the product has, and no goods go out a
// picture short.
TEST_F(PublishOneProductTest, APictureThatDidNotComeEndsTheProductWithItsCause) {
  const testsupport::RefusingPort closed;
  // A 300 by 300 JPEG. Serving only its first 500 bytes while declaring the full length makes the
  // fetch end early.
  const std::string whole = publishtest::jpeg(300, 300);
  const struct {
    const char* name;
    std::string location;
    const char* cause;
  } failures[] = {
      {"404", serve("gone.jpg", testsupport::FakeReply{.status = 404, .body = "not found"}),
       "服务器返回 404"},
      {"403", serve("hotlink.jpg", testsupport::FakeReply{.status = 403, .body = "forbidden"}),
       "服务器返回 403"},
      {"cut",
       serve("cut.jpg", testsupport::FakeReply{.body = whole.substr(0, 500),
                                               .content_type = "image/jpeg",
                                               .declared_length = whole.size()}),
       "连接中断"},
      {"endless headers",
       serve("headers.jpg",
             testsupport::FakeReply{.headers = {{"X-Pad", std::string(std::size_t{2} << 20, 'a')}},
                                    .body = whole,
                                    .content_type = "image/jpeg"}),
       "应答头过大"},
      {"redirect loop",
       serve("loop.jpg", testsupport::FakeReply{.status = 302, .headers = {{"Location", "/loop.jpg"}}}),
       "跳转次数过多"},
      {"closed port", closed.url("/x.jpg"), "无法连接服务器"},
      {"empty answer", serve("empty.jpg", testsupport::FakeReply{.body = "", .content_type = "image/jpeg"}),
       "服务器未发来图片"},
  };
  // Where each kind's picture goes, and the text's name for it.
  const struct {
    const char* kind;
    std::function<void(TextArray&, const std::string&)> place;
    // Red S's picture follows the eight product pictures. Blue S's follows those plus red's single
    // upload, which is 9.
    std::size_t uploads_before;  // pictures uploaded before the kind's own
  } kinds[] = {
      {"主图", [](TextArray& f, const std::string& bad) { f[12] = bad + kList + f[12]; }, 0},
      {"轮播图第2张",
       [](TextArray& f, const std::string& bad) { f[16] = split_text(f[16], kList)[0] + kList + bad; }, 2},
      {"详情图第1张", [](TextArray& f, const std::string& bad) { f[15] = bad; }, 5},
      // A SKU's picture is named by the SKU's values, as the grid and every
      // other message show it, never by a count of SKUs or of pictures.
      {"SKU“红 S”的图片",
       [](TextArray& f, const std::string& bad) {
         // Keeps only red S, with the bad picture, and the record's red M entry.
         f[10] = sku_entry("红", "S", bad, "12.5", "13", "5", "R-S") + kList + split_text(f[10], kList)[1];
       },
       8},
      // 红 M shares 红 S's picture, so the third SKU's is the second SKU
      // picture sent: a number would name neither.
      {"SKU“蓝 S”的图片",
       [](TextArray& f, const std::string& bad) {
         const TextArray entries = split_text(f[10], kList);
         f[10] = entries[0] + kList + entries[1] + kList +
                 sku_entry("蓝", "S", bad, "13.5", "14", "7", "B-S", "0") + kList + entries[3];
       },
       9},
  };
  // Every failure must end with status 2, the exact text, the uploads made so far, and no goods
  // request.
  const auto expect_ended = [&](const TextArray& f, const std::string& text, std::size_t uploads) {
    const PublishOutcome outcome = publish(f);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.result_text, text);
    EXPECT_EQ(platform_.request_count("pdd.goods.image.upload"), uploads);
    EXPECT_EQ(platform_.request_count("pdd.goods.add"), 0u);
  };
  for (const auto& kind : kinds) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(kind.kind) + " " + failure.name);
      platform_.clear_requests();
      TextArray f = record();
      kind.place(f, failure.location);
      // The expected text joins the kind's name, a fixed phrase and the failure's cause.
      expect_ended(f, std::string(kind.kind) + "未能下载：" + failure.cause, kind.uploads_before);
    }
    // The platform would not take the picture: refused, an error page, a
    // connection dropped. Each is tried as often as before, and the row
    // sends the seller to the network or the platform, not to the pictures.
    const struct {
      const char* name;
      PlatformAnswer answer;
      const char* cause;
    } refusals[] = {
        {"refused", PlatformAnswer::error(10000, u8"图片尺寸不符"), "图片尺寸不符"},
        {"502", PlatformAnswer::http_error(502), "平台应答出错（服务器返回 502）"},
        {"dropped", PlatformAnswer::closed(), "平台无应答（网络错误或超时）"},
    };
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(std::string(kind.kind) + " upload " + refusal.name);
      platform_.clear_requests();
      // The first uploads_before uploads get the fake's own success. The fallback then answers the
      // kind's picture and every later upload.
      platform_.script("pdd.goods.image.upload",
                       std::vector<PlatformAnswer>(kind.uploads_before, PlatformAnswer::own()));
      platform_.set_fallback("pdd.goods.image.upload", refusal.answer);
      // The total shows the refused picture requested nine times before the product ends.
      expect_ended(record(), std::string(kind.kind) + "上传失败：" + refusal.cause, kind.uploads_before + 9);
      // The normal upload answer is restored so the next kind's pictures load again.
      platform_.set_fallback("pdd.goods.image.upload", PlatformAnswer::own());
    }
  }
  // The platform behind a proxy that is down: the row names the proxy, not the pictures.
  const testsupport::RefusingPort down;
  // The proxy points at a port that refuses connections. no_proxy exempts the picture host, so
  // pictures still load and only platform calls meet the proxy.
  const std::string proxy = "127.0.0.1:" + std::to_string(down.port());
  ::setenv("https_proxy", ("http://" + proxy).c_str(), 1);
  ::setenv("no_proxy", publishtest::kImageHost, 1);
  platform_.clear_requests();
  const PublishOutcome outcome = publish(record());
  ::unsetenv("https_proxy");
  ::unsetenv("no_proxy");
  // The variables are unset before this check, so a failure here leaves no proxy for later tests.
  EXPECT_EQ(outcome.result_text, "主图上传失败：连接平台失败（无法连接代理服务器（" + proxy + "））");
  EXPECT_EQ(platform_.request_count("pdd.goods.add"), 0u);
}

// Pictures fetched again at publishing keep to one item's time between
// them, as at collect: a host that drips a byte now and then holds the
// product no longer (the time shortened here from minutes), and the row
// says why the product was not sent.
TEST_F(PublishOneProductTest, ADrippingPictureHostEndsTheProductWithinItsTime) {
  // Fails the test if it runs past 60 seconds, instead of letting a hang stall the suite.
  const testsupport::HangGuard guard("a product whose pictures drip", std::chrono::seconds(60));
  // Shortens the per-item time for this scope, so the dripping host runs out of it quickly.
  const rt::testing::PageTotalLimit quick(1500);
  const std::string dripping =
      serve("drip.jpg", testsupport::FakeReply{.body = publishtest::jpeg(300, 300),
                                               .content_type = "image/jpeg",
                                               .drip = std::chrono::milliseconds(50)});
  const struct {
    const char* name;
    int field;
  } rows[] = {{"main picture", 12}, {"carousel", 16}, {"details", 15}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    // Two dripping locations in one list. The row checks that the product ends within the item's
    // time and names the timeout.
    f[static_cast<std::size_t>(row.field)] = dripping + kList + dripping;
    const PublishOutcome outcome = publish(f);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.result_text, "商品超时：图片未在限时内下载完");
    EXPECT_EQ(platform_.request_count("pdd.goods.add"), 0u);
  }
}

TEST_F(PublishOneProductTest, SkuCompletionAndPictures) {
  const std::string a_picture = serve_jpeg("a.jpg");
  struct Row {
    const char* name;
    std::string colours, sizes, map;
    bool one_picture_per_sku;
    std::vector<std::string> codes;  // out_sku_sn in order
    std::vector<int> on_sale;
    std::size_t sku_pictures;
  } rows[] = {
      {"missing combinations added",
       "A" + kList + "B",
       "S" + kList + "M",
       sku_entry("A", "S", a_picture, "12.5", "13", "5", "AS") + kList +
           sku_entry("B", "M", "0", "12.5", "13", "5", "BM"),
       false,
       {"AS", "BM", "0", "0"},
       {1, 1, 0, 0},
       2},
      {"as many entries as combinations",
       "A" + kList + "B",
       "S",
       sku_entry("A", "S", "0", "12.5", "13", "5", "AS1") + kList +
           sku_entry("A", "S", "0", "12.5", "13", "5", "AS2"),
       false,
       {"AS1", "AS2"},
       {1, 1},
       1},
      {"one picture per SKU",
       "A",
       "S" + kList + "M",
       sku_entry("A", "S", "0", "12.5", "13", "5", "AS") + kList +
           sku_entry("A", "M", "0", "12.5", "13", "5", "AM"),
       true,
       {"AS", "AM"},
       {1, 1},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    f[8] = row.colours;
    f[9] = row.sizes;
    f[10] = row.map;
    snapshot_.one_picture_per_sku = row.one_picture_per_sku;
    ASSERT_EQ(publish(f).status, 1);
    const json skus = array_of(goods_request(), "sku_list");
    ASSERT_EQ(skus.size(), row.codes.size());
    for (std::size_t i = 0; i < skus.size(); ++i) {
      EXPECT_EQ(skus[i]["out_sku_sn"], row.codes[i]) << i;
      EXPECT_EQ(skus[i]["is_onsale"], row.on_sale[i]) << i;
    }
    EXPECT_EQ(platform_.request_count("pdd.goods.image.upload"), 8u + row.sku_pictures);
  }
  // Reset so the single added-combination check below uses the normal picture rule.
  snapshot_.one_picture_per_sku = false;

  // The added A-M takes the A-S picture; both show the one upload of colour A.
  platform_.clear_requests();
  TextArray f = record();
  f[8] = "A" + kList + "B";
  f[9] = "S" + kList + "M";
  f[10] = sku_entry("A", "S", a_picture, "12.5", "13", "5", "AS") + kList +
          sku_entry("B", "M", "0", "12.5", "13", "5", "BM");
  ASSERT_EQ(publish(f).status, 1);
  const json skus = array_of(goods_request(), "sku_list");
  // Index 2 is the added A-M. It shares A-S's thumbnail, has stock 0, and takes prices 12.5 and 13
  // from fields 6 and 7.
  EXPECT_EQ(skus[2]["thumb_url"], skus[0]["thumb_url"]);
  EXPECT_EQ(skus[2]["quantity"], 0);
  EXPECT_EQ(skus[2]["multi_price"], 1250);
  EXPECT_EQ(skus[2]["price"], 1300);

  // Prices held as a range add the lacking combination at its low end.
  platform_.clear_requests();
  // Ranges instead of single prices. The low ends, 12.50 and 13.00, become 1250 and 1300.
  f[6] = "12.50-13.50";
  f[7] = "13.00-14.00";
  ASSERT_EQ(publish(f).status, 1);
  const json ranged = array_of(goods_request(), "sku_list");
  EXPECT_EQ(ranged[2]["multi_price"], 1250);
  EXPECT_EQ(ranged[2]["price"], 1300);
}

TEST_F(PublishOneProductTest, SpecNames) {
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  struct Row {
    const char* name;
    std::string size;
    bool single_spec;
    std::string colour;
    std::string sent_name;  // the one spec-1 name asked for
    bool with_size_id;
  } rows[] = {
      {"single spec joins colour and size", "S", true, "红", "红 S", false},
      {"默认 names no size", "默认", true, "红", "红", false},
      {"size 0 is the one-spec path", "0", false, "红", "红", false},
      {"a long name goes as its last 17 characters", "0", false, twenty, twenty.substr(3), false},
      {"two specs", "S", false, "红", "红", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    f[8] = row.colour;
    // The size 0 row leaves the size list empty, taking the one-spec path.
    f[9] = row.size == "0" ? "" : row.size;
    // Two entries of one name: asked for once, from the cache the second time.
    f[10] = sku_entry(row.colour, row.size, "0", "12.5", "13", "5", "X1") + kList +
            sku_entry(row.colour, row.size, "0", "12.5", "13", "5", "X2");
    snapshot_.single_spec = row.single_spec;
    ASSERT_EQ(publish(f).status, 1);
    std::vector<std::string> spec1;
    // Collects the colour-spec names asked for. Size requests go under the other parent id.
    for (const PlatformRequest& r : platform_.requests("pdd.goods.spec.id.get"))
      if (r.param("parent_spec_id") == "1215") spec1.push_back(r.param("spec_name"));
    // One name means the second entry's id came from the cache, not from a second request.
    EXPECT_EQ(spec1, std::vector<std::string>{utf8(row.sent_name)});
    const std::string colour_id = std::to_string(platform_.spec_id("1215", utf8(row.sent_name)));
    const std::string expected =
        row.with_size_id
            ? "[" + colour_id + "," + std::to_string(platform_.spec_id("1226", utf8(row.size))) + "]"
            : "[" + colour_id + "]";
    const json skus = array_of(goods_request(), "sku_list");
    ASSERT_EQ(skus.size(), 2u);
    EXPECT_EQ(skus[0]["spec_id_list"], expected);
    EXPECT_EQ(skus[1]["spec_id_list"], expected);
  }
  snapshot_.single_spec = false;
}

TEST_F(PublishOneProductTest, OneSpecEntryAfterTwoSpecOnesSendsItsColourAlone) {
  TextArray f = record();
  f[8] = "红" + kList + "蓝";
  f[9] = "S";
  // The second entry's size is 0, so it is a one-spec entry even though the lists hold a size.
  f[10] = sku_entry("红", "S", "0", "12.5", "13", "5", "RS") + kList +
          sku_entry("蓝", "0", "0", "12.5", "13", "5", "B");
  ASSERT_EQ(publish(f).status, 1);
  const json skus = array_of(goods_request(), "sku_list");
  ASSERT_EQ(skus.size(), 2u);
  EXPECT_EQ(skus[1]["spec_id_list"], "[" + std::to_string(platform_.spec_id("1215", utf8("蓝"))) + "]");
}

TEST_F(PublishOneProductTest, RepliesToTheGoodsRequest) {
  struct Row {
    const char* name;
    bool auto_submit;
    std::optional<PlatformAnswer> answer;
    int status;
    std::string result;
    std::string goods_id;
    std::size_t relations;
  } rows[] = {
      {"saved as an edit", false, std::nullopt, 1,
       "发布成功，已保存到编辑中，商品ID：300000001，店铺ID：778899，编辑ID：80000001", "300000001", 1},
      {"commit id 0", true,
       PlatformAnswer::success("{\"goods_add_response\":{\"goods_id\":123456789,\"goods_commit_id\":0}}"),
       kHeldStatus, "平台应答不完整，商品可能已创建，请到店铺后台核对后再发布", "123456789", 0},
      {"platform refusal", true, PlatformAnswer::error(70031, utf8("类目不存在")), 2,
       "类目不存在，错误代码：70031", "0", 0},
      {"no answer", true, PlatformAnswer::closed(), kHeldStatus,
       "平台无应答（网络错误或超时），商品可能已创建，请到店铺后台核对后再发布", "0", 0},
      {"not JSON", true, PlatformAnswer::http_error(502), kHeldStatus,
       "平台应答出错（服务器返回 502），商品可能已创建，请到店铺后台核对后再发布", "0", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    snapshot_.auto_submit = row.auto_submit;
    // Uses the same choice of method that publishing makes, so the script and the count target the
    // request actually sent.
    const std::string method = goods_send_method(row.auto_submit);
    // Without a scripted answer the fake answers on its own, which gives goods id 300000001.
    if (row.answer) platform_.script(method, {*row.answer});
    const PublishOutcome outcome = publish(record());
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_TRUE(outcome.record_flag);
    EXPECT_EQ(outcome.result_text, row.result);
    EXPECT_EQ(outcome.goods_id, row.goods_id);
    // Never sent twice: a request without an answer may still have made the goods.
    EXPECT_EQ(platform_.request_count(method), 1u);
    EXPECT_EQ(platform_.request_count("pdd.goods.relation.set"), row.relations);
  }
  // Restored so any later code in this test sees the fixture's default.
  snapshot_.auto_submit = true;
}

TEST_F(PublishOneProductTest, SourceRelation) {
  struct Row {
    const char* name;
    std::string url, max_price, min_price;
    std::size_t field_count;
    std::vector<std::pair<std::string, std::string>> expected;  // empty: no relation call
  } rows[] = {
      {"JD page",
       "https://item.jd.com/100012.html?a=1&b=%41",
       "19.99",
       "12.5",
       59,
       {{"out_goods_id", "0"},
        {"out_detail_url", "https://item.jd.com/100012.html?a=1&b=%41"},
        {"source_type", "1"},
        {"out_low_goods_price", "1250"},
        {"out_high_goods_price", "1999"}}},
      {"empty id",
       "https://item.taobao.com/item.htm?a=1&id=&x=1",
       "20",
       "12.5",
       59,
       {{"out_goods_id", "0"},
        {"out_detail_url", "https://item.taobao.com/item.htm?a=1&id=&x=1"},
        {"source_type", "0"}}},
      {"record without source prices",
       "https://detail.1688.com/offer/1.html",
       "",
       "",
       56,
       {{"out_low_goods_price", "0"}, {"out_high_goods_price", "0"}, {"source_type", "2"}}},
      {"no source address", "  ", "20", "12.5", 59, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    f[27] = row.url;
    f[57] = row.max_price;
    f[58] = row.min_price;
    // Resizing to 56 drops fields 57 and 58 just set, so the relation sends 0 for both source
    // prices.
    f.resize(row.field_count);
    ASSERT_EQ(publish(f).status, 1);
    const auto relation = platform_.requests("pdd.goods.relation.set");
    ASSERT_EQ(relation.size(), row.expected.empty() ? 0u : 1u);
    for (const auto& [name, value] : row.expected) EXPECT_EQ(relation[0].param(name), value) << name;
  }

  // Refused three times, then dropped: the goods stay published.
  platform_.clear_requests();
  platform_.set_fallback("pdd.goods.relation.set", PlatformAnswer::error(10000, "refused"));
  const PublishOutcome outcome = publish(record());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(platform_.request_count("pdd.goods.relation.set"), 3u);
}

// A stop ends the product where it is; nothing goes to the platform after it.
TEST_F(PublishOneProductTest, StopEndsTheProductAndSendsNothingMore) {
  struct Row {
    const char* name;
    std::function<bool(const PlatformRequest&)> stop_at;
  } rows[] = {
      {"during an upload",
       [&](const PlatformRequest& r) {
         return r.method == "pdd.goods.image.upload" &&
                platform_.request_count("pdd.goods.image.upload") == 2;
       }},
      {"at the top of a SKU", [](const PlatformRequest& r) { return r.method == "pdd.goods.spec.id.get"; }},
      {"during a goods request resend",
       [&](const PlatformRequest& r) {
         return r.method == "pdd.goods.add" && platform_.request_count("pdd.goods.add") == 2;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    // Four too-frequent answers make publishing resend the goods request, which gives the third
    // row a second goods request to stop on.
    platform_.script("pdd.goods.add", {PlatformAnswer::too_frequent(), PlatformAnswer::too_frequent(),
                                       PlatformAnswer::too_frequent(), PlatformAnswer::too_frequent()});
    std::atomic<int> stop{0};
    std::atomic<std::size_t> sent_at_stop{0};
    // Runs for each request the fake receives. It records the count at the first matching request
    // and raises the stop flag once.
    platform_.on_request([&](const PlatformRequest& r) {
      if (!stop && row.stop_at(r)) {
        sent_at_stop = platform_.request_count();
        stop = 1;
      }
    });
    PublishOutcome outcome;
    {
      // publish runs while the scope is alive, so the stop flag is set during publishing and not
      // after it.
      rt::JobStopScope scope(stop);
      outcome = publish(record());
    }
    // The hook and script are cleared so the next row starts with fresh goods answers.
    platform_.on_request(nullptr);
    platform_.script("pdd.goods.add", {});
    ASSERT_EQ(stop, 1);
    EXPECT_EQ(outcome.result_text, "已停止发布");
    // A stopped product is not recorded, unlike a refused one.
    EXPECT_FALSE(outcome.record_flag);
    // Nothing may reach the platform after the request that triggered the stop.
    EXPECT_EQ(platform_.request_count(), sent_at_stop.load());
    EXPECT_EQ(platform_.request_count("pdd.goods.relation.set"), 0u);
  }
}

}  // namespace

// Carousel pictures that came but cannot be used end the product as a main
// picture does, and the row names why: "无轮播图" alone tells the seller the
// list was empty when it was not.
TEST_F(PublishOneProductTest, CarouselPicturesThatCannotBeUsedAreNamedWithTheirCause) {
  const std::string huge =
      serve("huge.jpg", testsupport::FakeReply{.body = testsupport::progressive_flat_jpeg(10000),
                                               .content_type = "image/jpeg"});
  const std::string cut = serve("cut.tif", testsupport::FakeReply{.body = testsupport::jpeg_tiff(1, 0, false),
                                                                  .content_type = "image/tiff"});
  const struct {
    const char* name;
    std::string carousel;
    const char* cause;
  } rows[] = {
      {"carousel too large to decode", huge, "图片太大（10000×10000），未解码"},
      {"carousel cut short", cut + kList + cut, "图片已损坏或不完整，未解码"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    f[16] = row.carousel;
    const PublishOutcome outcome = publish(f);
    EXPECT_EQ(outcome.status, 2);
    // Only the cause is required in the text. The kind and place in front of it are not fixed
    // here.
    EXPECT_NE(outcome.result_text.find(row.cause), std::string::npos) << outcome.result_text;
    EXPECT_EQ(platform_.request_count("pdd.goods.add"), 0u);
  }
}

// A colour's own picture that came but cannot be used is a refusal like a
// main or carousel picture's: the seller is told why, on the row or in the
// job's lines, and no SKU goes to the platform without its picture.
TEST_F(PublishOneProductTest, SkuPicturesThatCannotBeUsedAreNamedWithTheirCause) {
  const std::string huge =
      serve("huge.jpg", testsupport::FakeReply{.body = testsupport::progressive_flat_jpeg(10000),
                                               .content_type = "image/jpeg"});
  const std::string cut = serve("cut.tif", testsupport::FakeReply{.body = testsupport::jpeg_tiff(1, 0, false),
                                                                  .content_type = "image/tiff"});
  const struct {
    const char* name;
    std::string picture;
    const char* cause;
  } rows[] = {
      {"colour picture too large to decode", huge, "图片太大（10000×10000），未解码"},
      {"colour picture cut short", cut, "图片已损坏或不完整，未解码"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    // Red S and red M share the unusable picture. Blue keeps picture 0.
    f[10] = sku_entry("红", "S", row.picture, "12.5", "13", "5", "R-S") + kList +
            sku_entry("红", "M", row.picture, "12.5", "13", "6", "R-M") + kList +
            sku_entry("蓝", "S", "0", "13.5", "14", "7", "B-S") + kList +
            sku_entry("蓝", "M", "0", "13.5", "14", "8", "B-M");
    const PublishOutcome outcome = publish(f);
    // The cause may appear on the row or in any job log line.
    bool told = outcome.result_text.find(row.cause) != std::string::npos;
    for (const std::string& line : recorder_.lines())
      told = told || line.find(row.cause) != std::string::npos;
    EXPECT_TRUE(told) << outcome.result_text;
    // A goods request may still be sent, but none of its SKUs may lack a thumbnail.
    for (const PlatformRequest& sent : platform_.requests("pdd.goods.add")) {
      for (const auto& sku : array_of(sent, "sku_list")) EXPECT_NE(sku["thumb_url"], "") << sku.dump();
    }
  }
}

// One picture of a list that cannot be used, among pictures that can, is
// still a refusal the seller hears of with its cause, on the row or in the
// job's lines: the product must not quietly go out a picture short.
TEST_F(PublishOneProductTest, APictureThatCannotBeUsedAmongGoodOnesIsNamedWithItsCause) {
  const std::string cut = serve("cut.tif", testsupport::FakeReply{.body = testsupport::jpeg_tiff(1, 0, false),
                                                                  .content_type = "image/tiff"});
  const struct {
    const char* name;
    int field;
  } rows[] = {{"carousel", 16}, {"details", 15}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform_.clear_requests();
    TextArray f = record();
    // The unusable picture comes first and a good one follows, so a usable neighbour must not hide
    // the failure.
    f[static_cast<std::size_t>(row.field)] = cut + kList + serve_jpeg("good.jpg");
    const PublishOutcome outcome = publish(f);
    bool told = outcome.result_text.find("图片已损坏或不完整，未解码") != std::string::npos;
    for (const std::string& line : recorder_.lines())
      told = told || line.find("图片已损坏或不完整，未解码") != std::string::npos;
    EXPECT_TRUE(told) << outcome.result_text;
  }
}
