/*
 * Maps each SourceHost role to a settings key and a default host through one constant table, and
 * reads the host through service_host. The table is indexed by the role's numeric value, so its
 * rows must follow the enumeration; a compile-time check enforces both their order and their
 * count. source_host reads the setting, while source_host_key only returns the key text.
 */
#include "collect/source_hosts.h"

#include <iterator>

#include "foundation/service_settings.h"

namespace lark {

namespace {

// One role's settings key and the host that stands when the setting gives none.
struct HostRow {
  SourceHost role;
  const char* key;
  const char* default_value;
};

// Kept in the order of the enumeration, so a role indexes its row.
constexpr HostRow kHosts[] = {
    {SourceHost::TaobaoDomain, "采集_淘宝域名", "taobao.com"},
    {SourceHost::TaobaoItemHost, "采集_淘宝商品主机", "item.taobao.com"},
    {SourceHost::TaobaoDataHost, "采集_淘宝动态数据主机", "detailskip.taobao.com"},
    {SourceHost::TmallDomain, "采集_天猫域名", "tmall.com"},
    {SourceHost::TmallDetailHost, "采集_天猫详情主机", "detail.tmall.com"},
    {SourceHost::TmallPharmacyDomain, "采集_天猫医药域名", "yao.95095.com"},
    {SourceHost::TmallHongKongDomain, "采集_天猫国际域名", "tmall.hk"},
    {SourceHost::MogujieDomain, "采集_蘑菇街域名", "mogujie.com"},
    {SourceHost::MeilishuoDomain, "采集_美丽说域名", "meilishuo.com"},
    {SourceHost::Alibaba1688Domain, "采集_1688域名", "1688.com"},
    {SourceHost::Go2Domain, "采集_Go2域名", "go2.cn"},
    {SourceHost::TwoMmDomain, "采集_2mm域名", "2mm.cn"},
    {SourceHost::SooxieDomain, "采集_Sooxie域名", "sooxie.com"},
    {SourceHost::Bao66Domain, "采集_Bao66域名", "bao66.cn"},
    {SourceHost::XingfujieDomain, "采集_Xingfujie域名", "xingfujie.cn"},
    {SourceHost::TwoTongDomain, "采集_2tong域名", "2tong.cn"},
    {SourceHost::K3Domain, "采集_K3域名", "k3.cn"},
    {SourceHost::Juyi5Domain, "采集_Juyi5域名", "juyi5.cn"},
    {SourceHost::MmggDomain, "采集_Mmgg域名", "mmgg.cn"},
    {SourceHost::HznzcnDomain, "采集_Hznzcn域名", "hznzcn.com"},
    {SourceHost::JdDomain, "采集_京东域名", "jd.com"},
    {SourceHost::JuanpiDomain, "采集_卷皮域名", "juanpi.com"},
    {SourceHost::SuningDomain, "采集_苏宁域名", "suning.com"},
    {SourceHost::WbssfsDomain, "采集_Wbssfs域名", "wbssfs.com"},
    {SourceHost::Zhe800Domain, "采集_折800域名", "zhe800.com"},
    {SourceHost::PinduoduoMobileDomain, "采集_拼多多移动域名", "yangkeduo.com"},
    {SourceHost::ThreeE3eDomain, "采集_3e3e域名", "3e3e.cn"},
    {SourceHost::WeidianDomain, "采集_微店域名", "weidian.com"},
    {SourceHost::MogujieShopHost, "采集_蘑菇街店铺主机", "shop.mogujie.com"},
    {SourceHost::JdPriceHost, "采集_京东价格主机", "p.3.cn"},
    {SourceHost::JuanpiMobileHost, "采集_卷皮移动主机", "m.juanpi.com"},
    {SourceHost::SuningPriceHost, "采集_苏宁价格主机", "pas.suning.com"},
    {SourceHost::SuningProductHost, "采集_苏宁商品主机", "product.suning.com"},
    {SourceHost::SuningImageHost, "采集_苏宁图片主机", "image.suning.cn"},
    {SourceHost::PinduoduoApiHost, "拼多多_API主机", "apiv3.yangkeduo.com"},
    {SourceHost::PinduoduoMobileHost, "移动商品主机", "mobile.yangkeduo.com"},
    {SourceHost::WeidianApiHost, "采集_微店接口主机", "thor.weidian.com"},
    {SourceHost::WeidianSiteHost, "采集_微店站点主机", "weidian.com"},
    {SourceHost::WbssfsSiteHost, "采集_Wbssfs站点主机", "www.wbssfs.com"},
    {SourceHost::Zwd17Domain, "采集_17zwd域名", "17zwd.com"},
    {SourceHost::Wangpi51Domain, "采集_51wangpi域名", "51wangpi.com"},
    {SourceHost::ZkjieDomain, "采集_Zkjie域名", "zkjie.com"},
    {SourceHost::Sell001Domain, "采集_Sell001域名", "sell001.com"},
    {SourceHost::Zwd51Domain, "采集_51zwd域名", "51zwd.com"},
    {SourceHost::WsyDomain, "采集_Wsy域名", "wsy.com"},
    {SourceHost::Xz571Domain, "采集_571xz域名", "571xz.com"},
    {SourceHost::VvicDomain, "采集_Vvic域名", "vvic.com"},
    {SourceHost::Wpw66Domain, "采集_Wpw66域名", "wpw66.com"},
    {SourceHost::PpkooDomain, "采集_Ppkoo域名", "ppkoo.com"},
    {SourceHost::Pi59Domain, "采集_59pi域名", "59pi.com"},
    {SourceHost::HuoniuniuDomain, "采集_Huoniuniu域名", "huoniuniu.com"},
    {SourceHost::PaipaiDomain, "采集_拍拍域名", "paipai.com"},
    {SourceHost::JdHongKongDomain, "采集_京东香港域名", "jd.hk"},
};

// True only when row i names role i for every row and the table ends at JdHongKongDomain; a role
// added to the enumeration without a row, or a row out of order, makes it false.
constexpr bool rows_follow_roles() {
  for (std::size_t i = 0; i < std::size(kHosts); ++i) {
    if (kHosts[i].role != static_cast<SourceHost>(i)) return false;
  }
  // The count check catches a missing trailing row, which the loop cannot, since it only visits
  // rows that exist.
  return std::size(kHosts) == static_cast<std::size_t>(SourceHost::JdHongKongDomain) + 1;
}
// A false result stops the build, so row_of never reads a row of another role.
static_assert(rows_follow_roles());

// No search: the role's value is its row number, e.g. TaobaoDataHost, third in the enumeration,
// reads kHosts[2].
const HostRow& row_of(SourceHost role) { return kHosts[static_cast<std::size_t>(role)]; }

}  // namespace

std::string source_host(SourceHost role) {
  // Roles may share a default, as WeidianDomain and WeidianSiteHost share "weidian.com", yet keep
  // separate keys that are set independently.
  return service_host(row_of(role).key, row_of(role).default_value);
}

// The key is a string literal of the table, so the pointer stays valid for the whole program.
const char* source_host_key(SourceHost role) { return row_of(role).key; }

}  // namespace lark
