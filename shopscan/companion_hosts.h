// The marketplace hosts Tallyfold talks to. Each is a setting of section
// "服务" (read, never written here) whose default is the real service, so a
// moved service can be followed and tests can point a host at a loopback fake.
#pragma once

#include <string>

namespace lark {

enum class CompanionHost {
  ShopSearch,        // shop search by keyword: "/search"
  MobileShopSearch,  // seller search: "/shop/shop_search.htm"
  ItemPage,          // the item links written for Larkspan: "/item.htm?id=<id>"
  MallItemSearch,    // a shop's items, JSONP: "/shop/shop_auction_search.do"
};

std::string companion_host(CompanionHost host);
const char* companion_host_key(CompanionHost host);

}  // namespace lark
