// Loopback stand-ins for the pages Tallyfold searches: the keyword search
// that lists shops, each shop's home page with its all-items link, the
// seller search that finds a seller's shop, and that shop's item pages.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"

namespace journey {

// `text` (UTF-8) as a query carries it: every byte past ASCII as %XX.
inline std::string percent_encoded(std::string_view text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (c < 0x80) {
      encoded += static_cast<char>(c);
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += hex;
  }
  return encoded;
}

// Any keyword finds the shops 夏日小铺 (86 items, 12030 sold) and 棉麻时光
// (240 items, 5310 sold) on one page, each with its home page. The seller
// `seller` (program text) is found as user 2 with shop S2, whose two items are
// 夏季新款连衣裙 (19.90, 5 sold, id 600100) and 碎花连衣裙 (29.90, 3 sold,
// id 600101); any other seller is not found.
struct ShopSearchSites {
  explicit ShopSearchSites(const std::string& seller) {
    site.on("GET", "shopsearch.taobao.com", "/search", [](const testsupport::FakeRequest&) {
      std::string page = "<script>g_page_config = {\"shopItems\":[";
      for (const auto& [nick, items, sold, host] :
           {std::tuple{"夏日小铺", "86", "12030", "shop100.taobao.com"},
            std::tuple{"棉麻时光", "240", "5310", "shop200.taobao.com"}})
        page += std::string(R"({"uid":"7","title":"店)") + nick + R"(","nick":")" + nick +
                R"(","provcity":"浙江 杭州","totalsold":)" + sold + R"(,"procnt":)" + items +
                R"(,"encodeNick":"x","goodratePercent":"99.8%","shopUrl":"//)" + host + R"("},)";
      return testsupport::FakeReply{.body = rt::gb_to_utf8(page + "]};</script>")};
    });
    for (const char* host : {"shop100.taobao.com", "shop200.taobao.com"})
      site.on("GET", host, "/", [](const testsupport::FakeRequest& r) {
        return testsupport::FakeReply{.body = "<div>所有分类</div><a href=\"//" + r.host +
                                              "/index.htm\"\r\n<a href=\"//" + r.host +
                                              "/search.htm?search=y\"\r\n<span>按新品</span>",
                                      .content_type = "text/html; charset=gbk"};
      });
    site.on(
        "GET", "shop.m.taobao.com", "/shop/shop_search.htm",
        [query = "q=" + percent_encoded(rt::gb_to_utf8(seller)) + "&"](const testsupport::FakeRequest& r) {
          if (!r.query.starts_with(query)) return testsupport::FakeReply{.body = "<html>没有找到</html>"};
          return testsupport::FakeReply{
              .body =
                  rt::gb_to_utf8("<div data-x=\\\"http://shop.m.taobao.com/shop/shopsearch/"
                                 "shop_rate_json.do?userid=2\\\" ></div><a "
                                 "href=\\\"http://shop.m.taobao.com/shop/shop_index.htm?shop_id=S2\\\">")};
        });
    site.on("GET", "shop.m.tmall.com", "/shop/shop_auction_search.do", [](const testsupport::FakeRequest& r) {
      const bool first = r.query.find("&p=1") != std::string::npos;
      const std::string items =
          first ? R"({"item_id":600100,"title":"夏季新款连衣裙","price":"19.90","sold":"5"},)"
                  R"({"item_id":600101,"title":"碎花连衣裙","price":"29.90","sold":"3"})"
                : "";
      return testsupport::FakeReply{
          .body = rt::gb_to_utf8("jsonp_61154123({\"total_results\":\"2\",\"items\":[" + items + "]})")};
    });
    site.start();
  }
  testsupport::FakeHttpServer site{testsupport::FakeHttpServer::Https};
};

}  // namespace journey
