/*
 * Runs parse_item_page against fake HTTPS sites and checks the record it writes: fields split by
 * *M*-*FG0*, name from value by FG1, list items by FG2 and SKU parts by FG3. The helpers below cut
 * a record back into a map and build the expected lists, so each test compares field by field.
 * Tests also read the requests the fakes received, to see which host got which cookie.
 * join_item_record, page_charset_is_utf8 and positive_amount_or_zero are called directly. A page
 * that is gone, unreachable or not an item yields 商品存在 0, and the last tests also expect the
 * failure kNotAnItemPage.
 */
#include "collect/item_page_parser.h"

#include <gtest/gtest.h>

#include <map>

#include "collect/collector_text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/support/test_home.h"

using namespace lark;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::read_fixture;

namespace {

// All 26 field names in the order every record must carry them, failed or not; fields_of checks
// the order against this list.
const TextArray kFieldNames = {
    "商品网址",   "商品存在",   "商品标题",   "商品描述",   "商品货号",   "商品价格",   "商品原价",
    "商品颜色",   "商品尺码",   "商品skuMap", "商品属性",   "商品主图",   "商品SKU图",  "详情图类型",
    "商品详情图", "商品介绍图", "商品穿着图", "商品整体图", "商品细节图", "商品尺码图", "商品尺码说明",
    "商品尺码表", "商品市场价", "商品分类",   "有无区间价", "平台编号"};

// Splits at FG0 and then each field at FG1. A field without exactly one FG1 is reported, then cut
// or padded to two parts so the map still gets a name and value.
std::map<std::string, std::string> fields_of(const std::string& record) {
  std::map<std::string, std::string> fields;
  TextArray names;
  for (const std::string& field : split_text(record, "*M*-*FG0*")) {
    TextArray pair = split_text(field, "*M*-*FG1*");
    EXPECT_EQ(pair.size(), 2u) << field;
    pair.resize(2);
    names.push_back(pair[0]);
    fields[pair[0]] = pair[1];
  }
  EXPECT_EQ(names, kFieldNames);
  return fields;
}

// Puts the separator only between items: list({"a", "b"}) gives "a*M*-*FG2*b"; sku joins SKU parts
// with FG3.
std::string list(std::initializer_list<std::string> items, const char* separator = "*M*-*FG2*") {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

std::string sku(std::initializer_list<std::string> parts) { return list(parts, "*M*-*FG3*"); }

using Sites = testsupport::FixtureItemSites;

TEST(ItemPageParser, TaobaoItemBecomesItsRecord) {
  Sites sites;
  SiteCookieStore cookies;
  cookies.set("taobao.com", "cookie2=tb");
  cookies.set("mms.pinduoduo.com", "PASS_ID=secret");
  // The URL carries blanks on both sides; parse_item_page trims it in place, and the record's 商品网址
  // is the trimmed one.
  std::string url = "  https://item.taobao.com/item.htm?id=600100 ", record;
  // With 1 as the third argument the matching stored cookie goes out with the requests.
  parse_item_page(url, record, 1, cookies, 0, 0, 0);
  EXPECT_EQ(url, "https://item.taobao.com/item.htm?id=600100");

  auto f = fields_of(record);
  EXPECT_EQ(f["商品网址"], url);
  EXPECT_EQ(f["商品存在"], "1");
  EXPECT_EQ(f["商品标题"], "夏季新款:连衣裙");
  EXPECT_EQ(f["商品描述"], "0");
  EXPECT_EQ(f["商品货号"], "A-1");
  EXPECT_EQ(f["商品价格"], "49.00");
  EXPECT_EQ(f["商品原价"], "59.00-69.00");
  EXPECT_EQ(f["有无区间价"], "1");
  EXPECT_EQ(f["商品颜色"], list({"黑色", "白色"}));
  EXPECT_EQ(f["商品尺码"], list({"S", "M"}));
  const std::string black = "https://img.example-cdn.com/bao/black.jpg";
  const std::string white = "https://img.example-cdn.com/bao/white.jpg";
  EXPECT_EQ(f["商品SKU图"], list({black, white}));
  // Each SKU entry holds key, colour, size, image, price, list price and stock, then two more
  // parts.
  EXPECT_EQ(
      f["商品skuMap"],
      list({sku({";20509:28314;1627207:28341;", "黑色", "S", black, "49.00", "59.00", "5", "0", "1"}),
            // found only under the other key order; stock 0 kept without the filter
            sku({";20509:28315;1627207:28341;", "黑色", "M", black, "49.00", "59.00", "0", "0", "1"}),
            // no promotion price, and a promotion price of 0: the list price
            sku({";20509:28314;1627207:28320;", "白色", "S", white, "69.00", "69.00", "7", "0", "1"}),
            sku({";20509:28315;1627207:28320;", "白色", "M", white, "69.00", "69.00", "3", "0", "1"})}));
  EXPECT_EQ(f["商品属性"], list({"货号:A-1", "材质:棉", "适用季节:其他"}));
  EXPECT_EQ(f["商品主图"],
            list({"https://img.example-cdn.com/bao/main1.jpg", "https://img.example-cdn.com/bao/main2.jpg"}));
  EXPECT_EQ(f["商品详情图"],
            list({"https://img.example-cdn.com/desc/d1.jpg", "https://img.example-cdn.com/desc/d2.png"}));
  // Picture and category fields the page fills nothing into read "0", not empty.
  for (const char* empty : {"详情图类型", "商品介绍图", "商品细节图", "商品尺码图", "商品尺码表", "商品分类"})
    EXPECT_EQ(f[empty], "0") << empty;
  EXPECT_EQ(f["平台编号"], "1");

  // Exactly three requests are sent. Two carry only the taobao.com cookie, never the pinduoduo
  // one; the description host gets no Cookie at all, and nothing goes over plain http.
  const auto sent = sites.https.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("Cookie"), "cookie2=tb");
  EXPECT_EQ(sent[0].header("User-Agent").find("Mozilla/5.0 (Windows NT 6.1; WOW64)"), 0u);
  EXPECT_EQ(sent[1].header("Cookie"), "cookie2=tb");
  EXPECT_EQ(sent[2].host, "desc.example-cdn.com");
  EXPECT_FALSE(sent[2].has_header("Cookie"));
  EXPECT_EQ(sites.http.request_count(), 0u);
}

// The stock-0 black M is dropped, leaving three SKUs. Colours and sizes are listed once per SKU
// (white twice) rather than once per value, and the item code becomes the id 600100.
TEST(ItemPageParser, JoinSettings) {
  Sites sites;
  SiteCookieStore cookies;
  std::string url = "https://item.taobao.com/item.htm?id=600100", record;
  // Zero stock dropped; a SKU image per size; the item id as item code.
  parse_item_page(url, record, 0, cookies, 1, 1, 1);
  auto f = fields_of(record);
  EXPECT_EQ(f["商品货号"], "600100");
  EXPECT_EQ(f["商品颜色"], list({"黑色", "白色", "白色"}));
  EXPECT_EQ(f["商品尺码"], list({"S", "S", "M"}));
  EXPECT_EQ(f["商品SKU图"],
            list({"https://img.example-cdn.com/bao/black.jpg", "https://img.example-cdn.com/bao/white.jpg",
                  "https://img.example-cdn.com/bao/white.jpg"}));
  EXPECT_EQ(split_text(f["商品skuMap"], "*M*-*FG2*").size(), 3u);
  // The store is empty here, so the page goes out without a Cookie header.
  EXPECT_FALSE(sites.https.requests().at(0).has_header("Cookie"));
}

// The Taobao page answers with a title naming tmall.com. The parser fetches the same path and
// query on detail.tmall.com, rewrites the URL to it and sends only the tmall.com cookie there; the
// record gets platform number 4.
TEST(ItemPageParser, TaobaoUrlOfATmallItemIsFetchedAgainOnTheTmallHost) {
  Sites sites;
  sites.https.on("GET", "item.taobao.com", "/tm.htm",
                 FakeReply{.body = u8"<html><head><title>x-tmall.com天猫</title></head></html>"});
  sites.https.on("GET", "detail.tmall.com", "/tm.htm",
                 FakeReply{.body = read_fixture("collect/tmall_item.html")});
  SiteCookieStore cookies;
  cookies.set("taobao.com", "cookie2=tb");
  cookies.set("tmall.com", "tm=1");
  std::string url = "https://item.taobao.com/tm.htm?id=700200", record;
  parse_item_page(url, record, 1, cookies, 0, 0, 0);
  EXPECT_EQ(url, "https://detail.tmall.com/tm.htm?id=700200");

  auto f = fields_of(record);
  EXPECT_EQ(f["商品网址"], "https://detail.tmall.com/tm.htm?id=700200");
  EXPECT_EQ(f["商品存在"], "1");
  EXPECT_EQ(f["平台编号"], "4");
  EXPECT_EQ(f["商品标题"], "纯棉T恤男");
  EXPECT_EQ(f["商品货号"], "TX-9");
  EXPECT_EQ(f["商品价格"], "88.00");
  // With no price range, 原价 equals 商品价格 and 有无区间价 is 0.
  EXPECT_EQ(f["商品原价"], "88.00");
  EXPECT_EQ(f["有无区间价"], "0");
  // The "-1:-1" list gives no values.
  EXPECT_EQ(f["商品尺码"], list({"L", "XL"}));
  const std::string white = "https://img.example-cdn.com/tm/white.jpg";
  EXPECT_EQ(f["商品skuMap"],
            list({sku({";20509:201;1627207:101;", "白色", "L", white, "88.00", "88.00", "12", "0", "1"}),
                  // no list price of its own: the item price
                  sku({";20509:202;1627207:101;", "白色", "XL", white, "88.00", "0", "4", "0", "1"})}));
  EXPECT_EQ(f["商品主图"],
            list({"https://img.example-cdn.com/tm/m1.jpg", "https://img.example-cdn.com/tm/m2.jpg"}));
  // "//" completed as https; one that names http itself keeps it.
  EXPECT_EQ(f["商品详情图"],
            list({"https://img.example-cdn.com/tm/d1.jpg", "https://img.example-cdn.com/tm/d2.gif",
                  "http://img.example-cdn.com/tm/d3.jpg", "https://x.example.com/page"}));
  EXPECT_EQ(f["商品属性"], list({"货号:TX-9", "面料:棉", "尺码:M"}));

  const auto sent = sites.https.requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].host, "item.taobao.com");
  EXPECT_EQ(sent[1].host, "detail.tmall.com");
  EXPECT_EQ(sent[1].header("Cookie"), "tm=1");
}

// Covers a 302, a Tmall gone notice, an empty body, an unknown host, a page with only a title and
// an unreachable port; each must replace the old record with a failed one.
TEST(ItemPageParser, NotFoundUnsupportedAndFailedFetchGiveNoItem) {
  FakeHttpServer https(FakeHttpServer::Https);
  https.on("GET", "item.taobao.com", "/gone.htm",
           FakeReply{.status = 302, .body = "<title>302 Found</title>"});
  https.on("GET", "detail.tmall.com", "/gone.htm", FakeReply{.body = u8"<p>您查看的商品找不到了</p>"});
  https.on("GET", "item.taobao.com", "/empty.htm", FakeReply{.body = ""});
  https.on("GET", "www.go2.cn", "/product/1.html", FakeReply{.body = "<title>鞋</title>"});
  https.on("GET", "shop.example.org", "/item", FakeReply{.body = "<title>x</title>"});
  https.start();
  SiteCookieStore cookies;
  cookies.set("taobao.com", "cookie2=tb");

  // The placeholder SKU a failed record carries: one entry with colour 图片色 and stock 100.
  const std::string default_sku = sku({"0", "图片色", "0", "0", "0", "0", "100", "0", "1"});
  for (std::string url : {"https://item.taobao.com/gone.htm?id=1", "https://detail.tmall.com/gone.htm?id=1",
                          "https://item.taobao.com/empty.htm?id=1", "https://shop.example.org/item?id=1",
                          "https://www.go2.cn/product/1.html", "https://closed.taobao.com:1/item.htm"}) {
    std::string record = "old";
    parse_item_page(url, record, 1, cookies, 1, 1, 0);
    auto f = fields_of(record);
    EXPECT_EQ(f["商品存在"], "0") << url;
    EXPECT_EQ(f["平台编号"], "0") << url;
    EXPECT_EQ(f["商品skuMap"], default_sku) << url;
    EXPECT_EQ(f["商品颜色"], "图片色") << url;
  }
  // Only hosts with no cookie in the store are checked: the taobao.com cookie must not reach them.
  for (const auto& r : https.requests()) {
    if (r.host == "www.go2.cn" || r.host == "shop.example.org") {
      EXPECT_FALSE(r.has_header("Cookie")) << r.host;
    }
  }
}

// Only a lowercase gbk or gb2312 charset in the head counts as not UTF-8; uppercase GBK, or
// charset text in the body, reads as UTF-8.
TEST(ItemPageParser, CharsetAndJoinRules) {
  EXPECT_EQ(page_charset_is_utf8("<head><meta charset=\"gbk\"></head>"), 0);
  EXPECT_EQ(page_charset_is_utf8("<head><meta content=\"text/html; charset=gb2312\"></head>"), 0);
  EXPECT_EQ(page_charset_is_utf8("<head><meta charset=\"GBK\"></head>"), 1);
  EXPECT_EQ(page_charset_is_utf8("<body>charset=gbk</body>"), 1);

  // Every SKU without stock: nothing survives the filter.
  ItemWorkingSet item;
  item.title = "{null}";
  item.colours = {"红"};
  item.sku_entries = {sku({"k1", "红", "S", "//i/1.jpg", "1", "2", "0", "0", "1"}),
                      sku({"k2", "红", "M", "//i/2.jpg", "1", "2", "0", "0", "1"})};
  // With 1 as the second argument both stock-0 SKUs go, so skuMap, colours and sizes fall to "0",
  // and a {null} title becomes "0" too.
  auto f = fields_of(join_item_record(item, 1, 0, 0));
  EXPECT_EQ(f["商品skuMap"], "0");
  EXPECT_EQ(f["商品颜色"], "0");
  EXPECT_EQ(f["商品尺码"], "0");
  EXPECT_EQ(f["商品标题"], "0");

  // One SKU image per colour: the first entry's.
  ItemWorkingSet two;
  two.sku_entries = {sku({"k1", "红", "S", "//i/1.jpg", "1", "2", "3", "0", "1"}),
                     sku({"k2", "红", "M", "//i/2.jpg", "1", "2", "3", "0", "1"}), sku({"short", "蓝"})};
  // The two-part entry is skipped, so 蓝 never appears; an empty item code reads "0".
  f = fields_of(join_item_record(two, 0, 1, 0));
  EXPECT_EQ(f["商品颜色"], "红");
  EXPECT_EQ(f["商品SKU图"], "//i/1.jpg");
  EXPECT_EQ(f["商品货号"], "0");

  // A near-zero amount and {null} give "0"; a positive amount comes back as written, unit
  // included.
  EXPECT_EQ(positive_amount_or_zero("0.0000001"), "0");
  EXPECT_EQ(positive_amount_or_zero("{null}"), "0");
  EXPECT_EQ(positive_amount_or_zero("12.5元"), "12.5元");
}

}  // namespace

namespace {

// Builds a Taobao sale-property list. Each id becomes an item with data-value id, a 30x30
// thumbnail URL and the name N<id>; images adds the tb-img class of an image list.
std::string property_list(const std::string& values, bool images) {
  std::string html =
      std::string("<ul data-property=\"p\" class=\"J_TSaleProp") + (images ? " tb-img" : "") + "\">";
  for (const std::string& id : split_text(values, ",")) {
    html += "<li data-value=\"" + id + "\"><a style=\"background:url(//i.example.cn/" + id +
            ".jpg_30x30.jpg)\"><span>N" + id + "</span></a></li>";
  }
  return html + "</ul>";
}

TEST(ItemPageParser, TaobaoPropertyListVariants) {
  FakeHttpServer https(FakeHttpServer::Https);
  // Wraps the lists in a Taobao-titled page carrying itemId 9, with the tb-amount block after the
  // lists.
  auto page = [](const std::string& lists) {
    return std::string(
               u8"<html><head><title>T-淘宝网</title></head><body><script>itemId           : '9' ,"
               u8"</script><div class=\"tb-skin\">") +
           lists + "<dl class=\"tb-amount\"></dl></div></body></html>";
  };
  https.on("GET", "item.taobao.com", "/plain.htm",
           FakeReply{.body = page(property_list("c1,c2", false) + property_list("s1", false) +
                                  property_list("o1", false))});
  https.on("GET", "item.taobao.com", "/three.htm",
           FakeReply{.body = page(property_list("s1", false) + property_list("c1", true) +
                                  property_list("s2", false))});
  // One data answer serves both pages: price 10, the def price 9, SKU ;s1;c1; priced 11 with 2 in
  // stock, and empty promotion data.
  https.on(
      "GET", "detailskip.taobao.com", "/service/getData/1/p2/item/detail/sib.htm",
      FakeReply{.body =
                    "{\"data\":{\"price\":\"10\",\"originalPrice\":{\"def\":{\"price\":\"9\"},\";s1;c1;\":{"
                    "\"price\":\"11\"}},\"promotion\":{\"promoData\":{}},\"dynStock\":{\"sku\":{\";s1;c1;\":{"
                    "\"sellableQuantity\":2}}}}}"});
  https.start();
  SiteCookieStore cookies;

  // No image list: the first list gives the colours, the second the sizes, the third is not read.
  std::string url = "https://item.taobao.com/plain.htm?id=9", record;
  parse_item_page(url, record, 0, cookies, 0, 0, 1);
  auto f = fields_of(record);
  // Colours are the span names; the SKU images below lose the _30x30.jpg suffix and gain https,
  // and SKU keys put the size id before the colour id.
  EXPECT_EQ(f["商品颜色"], list({"Nc1", "Nc2"}));
  EXPECT_EQ(f["商品尺码"], "Ns1");
  // "promoData":{} : every SKU price is its list price; a SKU missing from the data reads 0.
  EXPECT_EQ(f["商品skuMap"],
            list({sku({";s1;c1;", "Nc1", "Ns1", "https://i.example.cn/c1.jpg", "11", "11", "2", "0", "1"}),
                  sku({";s1;c2;", "Nc2", "Ns1", "https://i.example.cn/c2.jpg", "0", "0", "0", "0", "1"})}));
  // 商品价格 comes from the def price 9 and 原价 from the data's price 10.
  EXPECT_EQ(f["商品价格"], "9");
  EXPECT_EQ(f["商品原价"], "10");
  EXPECT_EQ(f["有无区间价"], "0");

  // An image list among three: it gives the colours, each other list is read as the sizes in turn.
  url = "https://item.taobao.com/three.htm?id=9";
  parse_item_page(url, record, 0, cookies, 0, 0, 1);
  f = fields_of(record);
  EXPECT_EQ(f["商品颜色"], "Nc1");
  // The last non-image list, s2, is what stays as the sizes.
  EXPECT_EQ(f["商品尺码"], "Ns2");
  EXPECT_EQ(f["商品SKU图"], "https://i.example.cn/c1.jpg");
}

}  // namespace

// An answer that came with success but is not the item (a login page, a
// verification page, JSON of another shape) is a failed item with its
// cause, for page-fed and API-fed sites alike, never a blank product.
TEST(ItemPageParser, AnAnswerThatIsNotTheItemFailsWithItsCause) {
  FakeHttpServer https(FakeHttpServer::Https);
  https.on(
      "GET", "item.taobao.com", "/login.htm",
      FakeReply{.body = u8"<html><head><title>淘宝网 - 登录</title></head><body><form "
                        u8"action=\"/member/login.jhtml\"><input name=\"password\"></form></body></html>"});
  https.on("GET", "detail.tmall.com", "/check.htm",
           FakeReply{.body = u8"<html><body><div id=\"nocaptcha\">请拖动滑块完成验证</div></body></html>"});
  // The Weidian page is empty; the item JSON has a success status but a list entry without item
  // fields.
  https.on("GET", "weidian.com", "/item.html", FakeReply{.body = "<html></html>"});
  https.on("GET", "thor.weidian.com", "/detail/getItemInfo/1.0",
           FakeReply{.body = R"({"status":{"code":0},"result":{"list":[{"a":1}]}})",
                     .content_type = "application/json"});
  https.on("GET", "thor.weidian.com", "/detail/getDetailDesc/1.0",
           FakeReply{.body = R"({"status":{"code":0},"result":{}})", .content_type = "application/json"});
  https.start();
  SiteCookieStore cookies;
  for (std::string url : {"https://item.taobao.com/login.htm?id=1", "https://detail.tmall.com/check.htm?id=2",
                          "https://weidian.com/item.html?itemID=2233445566"}) {
    SCOPED_TRACE(url);
    std::string record, failure;
    // The return value carries the cause, and the record is still written, with 商品存在 0.
    failure = parse_item_page(url, record, 1, cookies, 1, 1, 0);
    auto f = fields_of(record);
    EXPECT_EQ(f["商品存在"], "0");
    EXPECT_EQ(failure, kNotAnItemPage);
  }
}

// A login page is no item on the sites whose title is read from the page's
// own <title>: it has a title, but no price and no pictures, so it must fail
// with its cause like a login page anywhere else, not become a product named
// after the login form.
TEST(ItemPageParser, ALoginPageWithATitleIsNoItemOnTitleTagSites) {
  FakeHttpServer https(FakeHttpServer::Https);
  struct Case {
    const char* host;
    const char* path;
    const char* url;
    const char* page;
  };
  const Case cases[] = {
      {"www.sooxie.com", "/login.aspx", "https://www.sooxie.com/login.aspx?ReturnUrl=%2f12345.aspx",
       u8"<html><head><title>会员登录</title></head><body><form action=\"/login.aspx\">"
       u8"<input name=\"pwd\" type=\"password\"></form></body></html>"},
      {"www.go2.cn", "/login", "https://www.go2.cn/login?next=/product/abc",
       u8"<html><head><title>用户登录-新款鞋子批发</title></head><body><form action=\"/login\">"
       u8"<input name=\"password\"></form></body></html>"},
      {"www.3e3e.cn", "/login", "https://www.3e3e.cn/login?next=/product/abc",
       u8"<html><head><title>用户登录_生意网</title></head><body><form action=\"/login\">"
       u8"<input name=\"password\"></form></body></html>"},
  };
  for (const Case& c : cases) https.on("GET", c.host, c.path, FakeReply{.body = c.page});
  https.start();
  SiteCookieStore cookies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string url = c.url, record, failure;
    failure = parse_item_page(url, record, 1, cookies, 1, 1, 0);
    auto f = fields_of(record);
    // The message shows the title and price that were read, to tell which check let a login page
    // through.
    EXPECT_EQ(f["商品存在"], "0") << "title read: " << f["商品标题"] << ", price: " << f["商品价格"];
    EXPECT_EQ(failure, kNotAnItemPage);
  }
}
