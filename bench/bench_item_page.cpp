// Collecting one Taobao item at a seller's scale: a 2 MB item page with a
// hundred SKUs, and a small page whose price and stock data name 1,200 or 2,400
// SKUs. Pages and data are served from loopback.
//
// BM_CollectItem runs the whole collector, page fetch included. BM_ParseItem
// starts from the page already in memory and does everything after the fetch
// (charset, conversion, escapes, the site branch, the record); the branch's
// own small requests for price data and description still go to loopback, and
// BM_ItemSideRequests times those alone, so parse work = BM_ParseItem minus
// BM_ItemSideRequests.
//
// Budgets: the whole collect at most 3 times the parse of the same page, the
// two timed in turns and both warm (what the collect adds is a fetch from
// loopback, which should cost less than the parse twice over), and a parse
// right after a fetch faults at most 10 pages.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <string>

#include "bench/bench_budget.h"
#include "collect/item_page_parser.h"
#include "collect/sku_rows.h"
#include "collect/taobao_pages.h"
#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "tests/fakes/fake_http_server.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

constexpr int kColours = 40;

struct ItemShape {
  int sizes;              // colours x sizes SKUs
  std::size_t page_size;  // filler up to about this many bytes
};

// Item ids: 1 is the 2 MB page with 120 SKUs; 1200 and 2400 the SKU-heavy items.
ItemShape shape_of(int item) {
  if (item == 1) return {3, std::size_t{2} << 20};
  return {item / kColours, 0};
}

std::string colour_id(int c) { return "1627207:" + std::to_string(28300 + c); }
std::string size_id(int s) { return "20509:" + std::to_string(100000 + s); }

// Recommendations, scripts with escaped JSON and description text: what makes
// real item pages large, with many of the bytes the collector's markers start with.
std::string filler(std::size_t size) {
  std::string out;
  for (int n = 0; out.size() < size; ++n) {
    const std::string id = std::to_string(600000 + n);
    out +=
        u8"<div class=\"tb-recommend\"><a href=\"//item.taobao.com/item.htm?id=" + id + u8"\" title=\"推荐 " +
        id + u8" 夏季新款纯棉短袖T恤女宽松百搭\"><img src=\"//img.example-cdn.com/rec/" + id +
        u8".jpg_100x100.jpg\"/><span class=\"price\">¥59.00</span><em>月销 1234 件</em></a></div>\n"
        u8"<script>var rec_" +
        id +
        u8" = {\"title\":\"\\u590f\\u5b63\\u65b0\\u6b3e "
        u8"\\u7eaf\\u68c9\",\"url\":\"https:\\/\\/item.taobao.com"
        u8"\\/item.htm?id=" +
        id +
        u8"\",\"sales\":1234,\"tags\":[\"\\u5305\\u90ae\",\"7\\u5929\\u9000\\u6362\"]};</script>\n"
        u8"<p class=\"desc\">面料柔软亲肤，透气吸汗，日常出行、居家休闲皆宜。尺码偏小，建议拍大一码。</p>\n";
  }
  return out;
}

std::string item_page(int item) {
  const ItemShape shape = shape_of(item);
  std::string page =
      u8"<!DOCTYPE html>\n<html><head>\n<meta charset=\"utf-8\" />\n<title>夏季新款连衣裙-淘宝网</title>\n"
      u8"</head><body>\n<script>\nvar g_config = {\n  itemId           : '" +
      std::to_string(item) +
      u8"' ,\n  auctionImages    : [\"//img.example-cdn.com/bao/main1.jpg\",\"//img.example-cdn.com/bao/"
      u8"main2.jpg\"]\n};\ng_config.descUrl = location.protocol==='http:' ? "
      u8"'//desc.example-cdn.com/desc/" +
      std::to_string(item) + u8"?var=desc' : '//desc.example-cdn.com/secure/1',\n</script>\n";
  page += filler(shape.page_size);
  page +=
      u8"<div class=\"tb-skin\">\n<dl class=\"J_Prop tb-prop\"><dd><ul data-property=\"颜色分类\" "
      u8"class=\"J_TSaleProp tb-img tb-clearfix\">\n";
  for (int c = 0; c < kColours; ++c) {
    const std::string n = std::to_string(c);
    page += u8"<li data-value=\"" + colour_id(c) + u8"\" title=\"颜色" + n +
            u8"\"><a href=\"#\" style=\"background:url(//img.example-cdn.com/bao/c" + n +
            u8".jpg_30x30.jpg) center no-repeat;\"><span>颜色" + n + u8"</span></a></li>\n";
  }
  page +=
      u8"</ul></dd></dl>\n<dl class=\"J_Prop tb-prop\"><dd><ul data-property=\"尺码\" "
      u8"class=\"J_TSaleProp tb-clearfix\">\n";
  for (int s = 0; s < shape.sizes; ++s) {
    page += u8"<li data-value=\"" + size_id(s) + u8"\"><a href=\"#\"><span>尺码" + std::to_string(s) +
            u8"</span></a></li>\n";
  }
  page +=
      u8"</ul></dd></dl>\n<dl class=\"tb-amount\"><dd>件</dd></dl>\n</div>\n"
      u8"<ul class=\"attributes-list\">\n<li title=\"&nbsp;A-1\">货号:&nbsp;A-1</li>\n"
      u8"<li title=\"&nbsp;棉\">材质:&nbsp;棉</li>\n</ul>\n</body></html>\n";
  return page;
}

// Price, promotion and stock data: every SKU under the "<size>;<colour>" key,
// a third of them written the other way round.
std::string sib_json(int item) {
  const ItemShape shape = shape_of(item);
  std::string original, promo, stock;
  for (int c = 0; c < kColours; ++c) {
    for (int s = 0; s < shape.sizes; ++s) {
      const std::string key = (c + s) % 3 == 0 ? ";" + colour_id(c) + ";" + size_id(s) + ";"
                                               : ";" + size_id(s) + ";" + colour_id(c) + ";";
      const std::string price = std::to_string(50 + (c * 7 + s) % 40) + ".00";
      original += ",\"" + key + "\":{\"price\":\"" + price + "\"}";
      promo += ",\"" + key + "\":[{\"price\":\"" + std::to_string(40 + (c + s) % 30) + ".00\"}]";
      stock += ",\"" + key + "\":{\"sellableQuantity\":" + std::to_string((c * 13 + s * 7) % 50) + "}";
    }
  }
  return "{\"code\":{\"code\":0,\"message\":\"SUCCESS\"},\n\"data\":{\"price\":\"50.00-89.00\",\n"
         "\"originalPrice\":{\"def\":{\"price\":\"50.00-89.00\"}" +
         original + "},\n\"promotion\":{\"promoData\":{\"def\":[{\"price\":\"40.00\"}]" + promo +
         "}},\n\"dynStock\":{\"sku\":{" + stock.substr(1) + "},\"stock\":9999}}}";
}

const char kDescription[] =
    "var desc='<p><img src=\"https://img.example-cdn.com/desc/d1.jpg\"/><img "
    "src=\"//img.example-cdn.com/desc/d2.png?x=1\"/></p>';";

struct Sites {
  FakeHttpServer https{FakeHttpServer::Https};
  Sites() {
    for (int item : {1, 1200, 2400}) {
      const std::string id = std::to_string(item);
      https.on("GET", "item.taobao.com", "/item" + id + ".htm", FakeReply{.body = item_page(item)});
      https.on("GET", "desc.example-cdn.com", "/desc/" + id, FakeReply{.body = kDescription});
    }
    https.on(
        "GET", "detailskip.taobao.com", "/service/getData/1/p2/item/detail/sib.htm",
        [sibs = std::map<int, std::string>{{1, sib_json(1)}, {1200, sib_json(1200)}, {2400, sib_json(2400)}}](
            const testsupport::FakeRequest& r) {
          const std::size_t at = r.query.find("itemId=");
          const int item = std::stoi(r.query.substr(at + 7));
          return FakeReply{.body = sibs.at(item), .content_type = "application/json"};
        });
    https.start();
  }
};

Sites& sites() {
  static Sites s;
  return s;
}

constexpr double kCollectBudget = 3.0;

std::string item_url(int item) {
  return "https://item.taobao.com/item" + std::to_string(item) + ".htm?id=" + std::to_string(item);
}

// Checked once per run, so a broken collector cannot post a fast figure.
void expect_skus(benchmark::State& state, const std::string& record, int item) {
  const std::string marker = "*M*-*FG3*";
  std::size_t rows = 0;
  for (std::size_t at = record.find(";20509:"); at != std::string::npos; at = record.find(";20509:", at + 1))
    ++rows;
  const ItemShape shape = shape_of(item);
  if (rows != static_cast<std::size_t>(kColours * shape.sizes) || record.find(marker) == std::string::npos)
    state.SkipWithError("the record does not hold every SKU");
  else if (record.find("img.example-cdn.com/desc/d2.png") == std::string::npos)
    state.SkipWithError("the description was not read");
}

// Everything after the fetch: charset, conversion, escapes, the site branch, the record.
std::string parse_fetched(std::string page, int item, lark::SiteCookieStore& cookies) {
  if (lark::page_charset_is_utf8(page) == 1) lark::utf8_to_ansi_in_place(page);
  lark::json_unescape_text(page);
  std::string url = item_url(item);
  std::string headers;
  lark::ItemWorkingSet working;
  working.item_url = url;
  working.found = "1";
  working.site_number = 1;
  lark::ItemPageContext context{url, page, headers, cookies, working};
  lark::parse_taobao_page(context);
  return lark::join_item_record(working, 0, 0, 0);
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_ParseItem(benchmark::State& state) {
  sites();
  const int item = static_cast<int>(state.range(0));
  const std::string fetched = item_page(item);
  lark::SiteCookieStore cookies;
  std::string record;
  for (auto _ : state) record = parse_fetched(fetched, item, cookies);
  expect_skus(state, record, item);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fetched.size()));
}
BENCHMARK(BM_ParseItem)->Arg(1)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole collect in turns with the parse of the page already fetched,
// both warm: each has run once before the turns begin, so neither pays the
// first call's set-up alone.
void BM_CollectItem(benchmark::State& state) {
  sites();
  const int item = static_cast<int>(state.range(0));
  const std::string fetched = item_page(item);
  lark::SiteCookieStore cookies;
  std::string record, parsed;
  const auto collect = [&] {
    std::string url = item_url(item);
    lark::parse_item_page(url, record, 0, cookies, 0, 0, 0);
  };
  collect();
  parsed = parse_fetched(fetched, item, cookies);
  benchbudget::Pair pair;
  for (auto _ : state) {
    pair.peer([&] { parsed = parse_fetched(fetched, item, cookies); });
    pair.ours(collect);
  }
  expect_skus(state, record, item);
  if (!state.error_occurred()) expect_skus(state, parsed, item);
  benchbudget::hold(state, pair, kCollectBudget, "parse");
}
BENCHMARK(BM_CollectItem)->Arg(1)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's order: each parse right after its page's fetch (not timed),
// on the heap the fetch left, as a collect run works. Counter faults: minor
// page faults a parse.
void BM_ParseAfterFetch(benchmark::State& state) {
  sites();
  const int item = static_cast<int>(state.range(0));
  lark::SiteCookieStore cookies;
  std::string record;
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string page = lark::http_request(item_url(item)).body;
    const long before = minor_faults();
    state.ResumeTiming();
    record = parse_fetched(std::move(page), item, cookies);
    state.PauseTiming();
    faults += minor_faults() - before;
    state.ResumeTiming();
  }
  expect_skus(state, record, item);
  benchbudget::hold_at_most(state, "faults",
                            static_cast<double>(faults) / static_cast<double>(state.iterations()), 10);
}
BENCHMARK(BM_ParseAfterFetch)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ItemSideRequests(benchmark::State& state) {
  sites();
  const std::string id = std::to_string(state.range(0));
  lark::SiteCookieStore cookies;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lark::fetch_taobao_dynamic_data(id, cookies));
    benchmark::DoNotOptimize(lark::http_request("https://desc.example-cdn.com/desc/" + id).body);
  }
}
BENCHMARK(BM_ItemSideRequests)->Arg(1)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
