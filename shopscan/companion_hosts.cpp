/*
 * Turns each CompanionHost into a settings key and a default host through one fixed table.
 * companion_host passes that pair to service_host to get the host in use. companion_host_key gives
 * only the key.
 */
#include "shopscan/companion_hosts.h"

#include <iterator>

#include "foundation/service_settings.h"

namespace lark {
namespace {

struct HostRow {
  CompanionHost host;
  const char* key;
  const char* default_value;
};

constexpr HostRow kHosts[] = {
    {CompanionHost::ShopSearch, "整店采集_店铺搜索域名", "shopsearch.taobao.com"},
    {CompanionHost::MobileShopSearch, "整店采集_手机店铺搜索域名", "shop.m.taobao.com"},
    {CompanionHost::ItemPage, "整店采集_宝贝页域名", "item.taobao.com"},
    {CompanionHost::MallItemSearch, "整店采集_店铺宝贝搜索域名", "shop.m.tmall.com"},
};

const HostRow& row_of(CompanionHost host) {
  for (const HostRow& row : kHosts) {
    if (row.host == host) return row;
  }
  // A value with no row in the table gets the shop-search row's key and default.
  return kHosts[0];
}

}  // namespace

std::string companion_host(CompanionHost host) {
  return service_host(row_of(host).key, row_of(host).default_value);
}

const char* companion_host_key(CompanionHost host) { return row_of(host).key; }

}  // namespace lark
