/*
 * Tests the sku helpers: parse_sku_property_list turns a property list into names, thumbnail
 * images and entries, and build_sku_rows_from_properties crosses colour and size entries. It also
 * covers extract_taobao_item_id in both page forms, build_default_sku_rows, and
 * fetch_taobao_dynamic_data against the fake HTTPS server. Parts inside one entry or row are
 * joined with *M*-*FG3*. Several outputs start out non-empty ("stale", "old") so that the checks
 * show whether a call replaces its output or appends to it.
 */
#include "collect/sku_rows.h"

#include <gtest/gtest.h>

#include "collect/collector_text.h"
#include "collect/source_hosts.h"
#include "foundation/service_settings.h"
#include "runtime/ini.h"
#include "tests/fakes/fake_http_server.h"

using namespace lark;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;

namespace {

// Joins with no leading separator: parts({"a", "b"}) gives "a*M*-*FG3*b".
std::string parts(std::initializer_list<std::string> items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : "*M*-*FG3*") + item;
  return out;
}

// The first item carries a title and a span, and the second has no title, an upper-case SPAN and
// padded text. Both thumbnails end in _30x30.jpg.
const char* const kColourList =
    "<ul data-property=\"颜色分类\" class=\"J_TSaleProp tb-img\">\n"
    "<li data-value=\"1627207:28341\" title=\"黑色\"><a "
    "style=\"background:url(//img.example.cn/a.jpg_30x30.jpg) "
    "center\"><span>黑色</span></a></li>\n"
    "<li data-value=\"1627207:28320\"><a style=\"background:url(//img.example.cn/b.jpg_30x30.jpg)\">"
    "<SPAN> 白色 </SPAN></a></li>\n</ul>";

TEST(SkuRows, PropertyListGivesNamesImagesAndEntries) {
  // entries starts with "stale", so the check below shows the call replaces it.
  TextArray names, images, entries{"stale"};
  parse_sku_property_list(kColourList, false, names, images, entries);
  EXPECT_EQ(names, (TextArray{"黑色", "白色"}));
  // The _30x30.jpg suffix and what follows it are cut, leaving //img.example.cn/a.jpg.
  EXPECT_EQ(images, (TextArray{"//img.example.cn/a.jpg", "//img.example.cn/b.jpg"}));
  // Each entry is the data-value, the name and the image.
  EXPECT_EQ(entries, (TextArray{parts({"1627207:28341", "黑色", "//img.example.cn/a.jpg"}),
                                parts({"1627207:28320", "白色", "//img.example.cn/b.jpg"})}));

  // The Tmall thumbnails end in _40x40: read with the 30 suffix there are no images.
  parse_sku_property_list(kColourList, true, names, images, entries);
  EXPECT_TRUE(images.empty());
  // With the second argument true, no image is found, but the entries are still built with "0" in
  // the image place.
  EXPECT_EQ(entries[1], parts({"1627207:28320", "白色", "0"}));

  // A value without its name: names and values disagree, so no entries.
  std::string broken = std::string(kColourList) + "<li data-value=\"1627207:1\"></li>";
  // Three values against two names: names and images keep their two items, and entries comes back
  // empty.
  parse_sku_property_list(broken, false, names, images, entries);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(images.size(), 2u);
  EXPECT_TRUE(entries.empty());

  parse_sku_property_list("<p>no list</p>", false, names, images, entries);
  // A page with no list clears all three outputs.
  EXPECT_TRUE(names.empty() && images.empty() && entries.empty());
}

TEST(SkuRows, RowsFromColoursAndSizes) {
  const TextArray colours{parts({"c1", "红", "//i/r.jpg"}), parts({"c2", "蓝", "0"})};
  const TextArray sizes{parts({"s1", "S", "0"}), parts({"s2", "M", "0"}), parts({"s3", "L", "0"})};
  TextArray rows{"old"};
  // 2 colours by 3 sizes give 6 rows, colour-major: rows[2] is c1 with s3, and rows[3] starts c2.
  // The first part puts the size id before the colour id, the last part puts the colour id first,
  // and only the colour image is carried.
  build_sku_rows_from_properties(colours, sizes, rows, true);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], parts({";s1;c1;", "红", "S", "//i/r.jpg", ";c1;s1;"}));
  EXPECT_EQ(rows[2], parts({";s3;c1;", "红", "L", "//i/r.jpg", ";c1;s3;"}));
  EXPECT_EQ(rows[3], parts({";s1;c2;", "蓝", "S", "0", ";c2;s1;"}));

  // With no sizes there is one row per colour, with "0" as the size.
  build_sku_rows_from_properties(colours, {}, rows, true);
  EXPECT_EQ(rows, (TextArray{parts({";c1;", "红", "0", "//i/r.jpg", ";c1;"}),
                             parts({";c2;", "蓝", "0", "0", ";c2;"})}));

  // The last argument is false, and rows still holds the 2 rows from the call above. 2 + 3 gives
  // 5, with the first new row at index 2, so false appends where true replaced.
  build_sku_rows_from_properties({}, sizes, rows, false);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2], parts({";s1;", "图片色", "S", "0", ";s1;"}));

  build_sku_rows_from_properties({}, {}, rows, true);
  // True with both inputs empty leaves no rows.
  EXPECT_TRUE(rows.empty());
}

TEST(SkuRows, ItemIdInBothForms) {
  const std::string page =
      "var g_config = {\n  itemId           : '52871' ,\n};\n{\"itemId\":\"99887\",\"x\":1}";
  // Mode 0 reads the script form itemId : '52871', spaces and all; mode 1 reads the JSON
  // "itemId":"99887". The text itemId: '1' alone gives "".
  EXPECT_EQ(extract_taobao_item_id(page, 0), "52871");
  EXPECT_EQ(extract_taobao_item_id(page, 1), "99887");
  EXPECT_EQ(extract_taobao_item_id("itemId: '1'", 0), "");
}

TEST(SkuRows, DefaultRows) {
  TextArray rows, images{"//i/1.jpg"};
  // With three colours and one image, images is padded with "0" to three. Each row has nine parts:
  // "0", colour, size ("0" when there are none), image, price, list price, then 100, 0 and 1.
  build_default_sku_rows(rows, {"红", "黑", "白"}, {}, images, "9.9", "19");
  EXPECT_EQ(images, (TextArray{"//i/1.jpg", "0", "0"}));
  EXPECT_EQ(rows, (TextArray{parts({"0", "红", "0", "//i/1.jpg", "9.9", "19", "100", "0", "1"}),
                             parts({"0", "黑", "0", "0", "9.9", "19", "100", "0", "1"}),
                             parts({"0", "白", "0", "0", "9.9", "19", "100", "0", "1"})}));

  TextArray none;
  rows.clear();
  // The repeated 红 counts once, so one colour by two sizes gives 2 rows, not 4, and an empty
  // images stays empty.
  build_default_sku_rows(rows, {"红", "红"}, {"S", "M"}, none, "1", "2");
  EXPECT_EQ(rows, (TextArray{parts({"0", "红", "S", "0", "1", "2", "100", "0", "1"}),
                             parts({"0", "红", "M", "0", "1", "2", "100", "0", "1"})}));
  EXPECT_TRUE(none.empty());

  rows.clear();
  // No colours means no rows, even with a size.
  build_default_sku_rows(rows, {}, {"S"}, images, "1", "2");
  EXPECT_TRUE(rows.empty());
}

// The request must carry only the cookies of taobao.com, not those of 1688.com or another host.
// The replies replace cna, drop old, keep t host-only, and refuse wide.
TEST(SkuRows, DynamicDataRequestCarriesOnlyTheDataHostsCookies) {
  FakeHttpServer data(FakeHttpServer::Https);
  data.on("GET", "detailskip.taobao.com", "/service/getData/1/p2/item/detail/sib.htm",
          FakeReply{.headers = {{"Set-Cookie", "cna=new; Domain=.taobao.com; Path=/"},
                                {"Set-Cookie", "t=2"},
                                {"Set-Cookie", "old=deleted; domain=taobao.com"},
                                {"Set-Cookie", "wide=1; Domain=.1688.com"}},
                    .body = "{\"data\":{\"price\":\"\\u7ea2\",\"url\":\"\\/\\/x\"}}"});
  data.start();

  SiteCookieStore cookies;
  cookies.set("taobao.com", "cna=abc; old=1");
  cookies.set(".1688.com", "cookie1688=x");
  cookies.set("mms.pinduoduo.com", "PASS_ID=secret");

  EXPECT_EQ(fetch_taobao_dynamic_data("123", cookies), "{\"data\":{\"price\":\"红\",\"url\":\"//x\"}}");
  ASSERT_EQ(data.request_count(), 1u);
  const auto sent = data.requests()[0];
  EXPECT_EQ(sent.query, "itemId=123&modules=dynStock,price,originalPrice,xmpPromotion");
  EXPECT_EQ(sent.header("Referer"), "https://item.taobao.com/item.htm?id=123");
  EXPECT_EQ(sent.header("Cookie"), "cna=abc; old=1");

  // After the reply, taobao.com holds only cna=new, so old no longer remains.
  EXPECT_EQ(cookies.cookies_of_domain("taobao.com"), "cna=new");
  // Another site's domain is refused; a cookie without a path stays on its answer's directory.
  EXPECT_EQ(cookies.cookies_of_domain("detailskip.taobao.com"), "t=2");
  EXPECT_EQ(cookies.cookies_of_domain("1688.com"), "cookie1688=x");
  // t=2 is limited to the reply's directory, so it appears only for a URL under that path, ahead
  // of cna=new. header_for_host leaves it out.
  EXPECT_EQ(cookies.header_for_url("https://detailskip.taobao.com/service/getData/1/p2/item/detail/x"),
            "t=2; cna=new");
  EXPECT_EQ(cookies.header_for_host("detailskip.taobao.com"), "cna=new");
  EXPECT_EQ(cookies.header_for_host("item.taobao.com"), "cna=new");
  // nottaobao.com ends with the same letters but does not domain-match taobao.com.
  EXPECT_EQ(cookies.header_for_host("nottaobao.com"), "");
}

TEST(SkuRows, DynamicDataHostIsASetting) {
  // The data host comes from the 服务 section of the settings file. The empty store sends no Cookie
  // header.
  EXPECT_TRUE(
      rt::ini_write(config_path(), "服务", source_host_key(SourceHost::TaobaoDataHost), "data.example.test"));
  FakeHttpServer data(FakeHttpServer::Https);
  data.on("GET", "data.example.test", "/service/getData/1/p2/item/detail/sib.htm", FakeReply{.body = "{}"});
  data.start();
  SiteCookieStore cookies;
  EXPECT_EQ(fetch_taobao_dynamic_data("5", cookies), "{}");
  EXPECT_FALSE(data.requests().at(0).has_header("Cookie"));

  data.stop();
  // With the server stopped, the fetch fails and gives "".
  EXPECT_EQ(fetch_taobao_dynamic_data("5", cookies), "");
}

}  // namespace
