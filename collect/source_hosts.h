// The hosts and domains of the source sites, by the role the collectors give
// them. Each is a setting of section "服务" whose default is the site's real
// name, so a seller can follow a site that moves and tests can point a role
// at a host that the loopback fakes answer.
#pragma once

#include <string>

namespace lark {

enum class SourceHost {
  TaobaoDomain,
  TaobaoItemHost,  // item pages: "/item.htm?id=<id>"
  TaobaoDataHost,  // price and stock of the SKUs
  TmallDomain,
  TmallDetailHost,  // item pages of the Tmall shops
  TmallPharmacyDomain,
  TmallHongKongDomain,
  MogujieDomain,
  MeilishuoDomain,
  Alibaba1688Domain,
  Go2Domain,
  TwoMmDomain,
  SooxieDomain,
  Bao66Domain,
  XingfujieDomain,
  TwoTongDomain,
  K3Domain,
  Juyi5Domain,
  MmggDomain,
  HznzcnDomain,
  JdDomain,
  JuanpiDomain,
  SuningDomain,
  WbssfsDomain,
  Zhe800Domain,
  PinduoduoMobileDomain,
  ThreeE3eDomain,
  WeidianDomain,
  MogujieShopHost,      // detail information: "/ajax/mgj.pc.detailinfo/v1", http
  JdPriceHost,          // "/prices/mgets", with the item page's headers
  JuanpiMobileHost,     // "/shop/getSku", http
  SuningPriceHost,      // "/nspcsale_…html", https
  SuningProductHost,    // "/pds-web/ajax/batchMainPicutures/…", https
  SuningImageHost,      // SKU pictures of the batch reply, "http://" + host
  PinduoduoApiHost,     // "/v3/goods/<id>", https
  PinduoduoMobileHost,  // goods pages "/goods.html?goods_id=<id>"
  WeidianApiHost,       // "/detail/getItemInfo/1.0", https
  WeidianSiteHost,      // item pages "/item.html?itemID=<id>"
  WbssfsSiteHost,       // pictures "/upfile/…", "http://" + host
  // Wholesale and discount sites whose item URLs the collect window takes.
  Zwd17Domain,
  Wangpi51Domain,
  ZkjieDomain,
  Sell001Domain,
  Zwd51Domain,
  WsyDomain,
  Xz571Domain,
  VvicDomain,
  Wpw66Domain,
  PpkooDomain,
  Pi59Domain,
  HuoniuniuDomain,
  PaipaiDomain,
  JdHongKongDomain,
};

// The configured value of the role, or its default.
std::string source_host(SourceHost role);

// The "服务" key of the role.
const char* source_host_key(SourceHost role);

}  // namespace lark
