#include "foundation/vendor_service.h"

#include <mutex>

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"

namespace lark {
namespace {
std::mutex g_version_mu;
std::vector<std::string> g_production_date_categories;
std::vector<std::string> g_version_info;
}  // namespace

std::string vendor_host() { return trim_blanks(service_setting(kVendorHostKey)); }

std::string vendor_setting(const char* key) { return trim_blanks(service_setting(key)); }

bool vendor_configured() { return !vendor_host().empty(); }

std::string vendor_url(std::string_view path) {
  const std::string host = vendor_host();
  if (host.empty()) return {};
  return "https://" + host + std::string(path);
}

std::string version_info_field(std::size_t n) {
  std::lock_guard lock(g_version_mu);
  return n < g_version_info.size() ? g_version_info[n] : std::string("0");
}

void set_version_info(std::vector<std::string> fields) {
  std::lock_guard lock(g_version_mu);
  g_version_info = std::move(fields);
}

std::vector<std::string> production_date_categories() {
  std::lock_guard lock(g_version_mu);
  return g_production_date_categories;
}

void set_production_date_categories(std::vector<std::string> words) {
  std::lock_guard lock(g_version_mu);
  g_production_date_categories = std::move(words);
}

}  // namespace lark
