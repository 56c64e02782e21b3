/*
 * Reads the open platform's addresses and application credentials from the service settings,
 * trimming blanks and falling back to built-in hosts; the URL functions wrap those hosts in HTTPS.
 */
#include "platform/open_platform_settings.h"

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"

namespace lark {

namespace {
// Trimmed so that a value typed with stray spaces still forms a host. The client id and secret
// have no fallback, so they stay empty until configured, and token_request then stops.
std::string setting(const char* key, std::string_view fallback = {}) {
  return trim_blanks(service_setting(key, fallback));
}
}  // namespace

std::string router_host() { return setting(kRouterHostKey, "gw-api.pinduoduo.com"); }

std::string router_url() { return "https://" + router_host() + "/api/router"; }

std::string open_site_origin() { return setting(kOpenSiteOriginKey, "https://open.pinduoduo.com"); }

std::string open_site_root() { return setting(kOpenSiteRootKey, "https://open.pinduoduo.com/"); }

std::string oauth_token_url() {
  return "https://" + setting(kOAuthHostKey, "open-api.pinduoduo.com") + "/oauth/token";
}

std::string back_office_host() { return setting(kBackOfficeHostKey, "mms.pinduoduo.com"); }

std::string back_office_origin() { return "https://" + back_office_host(); }

std::string open_platform_client_id() { return setting(kClientIdKey); }

std::string open_platform_client_secret() { return setting(kClientSecretKey); }

}  // namespace lark
