// Where the open platform is reached and as which application, from section
// "服务" of "Config.ini". The client id and secret have no built-in value: until
// the seller configures them no request is signed or sent.
#pragma once

#include <string>

namespace lark {

inline constexpr const char* kRouterHostKey = "开放平台路由主机";
inline constexpr const char* kOpenSiteOriginKey = "开放平台网站来源";
inline constexpr const char* kOpenSiteRootKey = "开放平台网站根地址";
inline constexpr const char* kClientIdKey = "开放平台应用ID";
inline constexpr const char* kClientSecretKey = "开放平台应用密钥";
inline constexpr const char* kOAuthHostKey = "开放平台授权主机";
inline constexpr const char* kBackOfficeHostKey = "商家后台主机";

// Host (and optional port) of the router, "gw-api.pinduoduo.com" unless set.
std::string router_host();
// "https://<router host>/api/router". Always HTTPS: the access token travels in the body.
std::string router_url();
// Origin and root address of the platform's web site, sent as Origin and Referer.
std::string open_site_origin();
std::string open_site_root();

// "https://<OAuth host>/oauth/token", host "open-api.pinduoduo.com" unless set.
// Always HTTPS: the client secret travels in the body.
std::string oauth_token_url();
// The merchant back office's host, "mms.pinduoduo.com" unless set, and its
// HTTPS origin. One host serves the session check and the logins.
std::string back_office_host();
std::string back_office_origin();

std::string open_platform_client_id();
// Never log or show this value.
std::string open_platform_client_secret();

}  // namespace lark
