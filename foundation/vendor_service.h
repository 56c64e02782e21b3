// The vendor service: where the version page, notices and vendor files come
// from. Its host is a "服务" setting without a default; with none configured
// nothing is requested from it and features that need its files say so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lark {

inline constexpr const char* kVendorHostKey = "厂商服务主机";
// Whole addresses of the vendor's public pages that carry the same sections
// as the version and notice pages.
inline constexpr const char* kVendorVersionFallbackKey = "厂商版本备用地址";
inline constexpr const char* kVendorNoticeFallbackKey = "厂商通知备用地址";
inline constexpr const char* kVendorHomePageKey = "厂商主页";
inline constexpr const char* kTitleSuffixKey = "厂商标题后缀";
inline constexpr const char* kSupportLineKey = "厂商客服信息";
inline constexpr const char* kDownloadSiteKey = "厂商下载网站";

// The configured host (and optional port), trimmed; empty when none.
std::string vendor_host();
bool vendor_configured();
// "https://<vendor host>" + path, or "" when no vendor is configured.
std::string vendor_url(std::string_view path);
// One of the vendor's "服务" settings above, trimmed; none has a default.
std::string vendor_setting(const char* key);

// The "|"-separated fields of the version page, replaced whole. A field past
// the end reads "0", as every field does before the version check has run.
std::string version_info_field(std::size_t n);
void set_version_info(std::vector<std::string> fields);

// The category words that mark a food category (ProductionDateCategories),
// from the vendor's list; empty until it has loaded. Replaced whole.
std::vector<std::string> production_date_categories();
void set_production_date_categories(std::vector<std::string> words);

}  // namespace lark
