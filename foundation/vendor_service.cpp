/*
 * Reads the vendor host and the other vendor settings fresh from service_setting and trims them on
 * each call. It also keeps two lists shared by the whole process: the version-page fields and the
 * food category words. Each list sits in a guarded global that its setter replaces whole and its
 * getter reads.
 */
#include "foundation/vendor_service.h"

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "runtime/guarded.h"

namespace lark {
namespace {
rt::Guarded<std::vector<std::string>> g_production_date_categories;
rt::Guarded<std::vector<std::string>> g_version_info;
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
  return g_version_info.with([n](const std::vector<std::string>& fields) {
    return n < fields.size() ? fields[n] : std::string("0");
  });
}

void set_version_info(std::vector<std::string> fields) { g_version_info.set(std::move(fields)); }

// Returns a vector by value, so the caller holds its own list whatever a later set does.
std::vector<std::string> production_date_categories() { return g_production_date_categories.get(); }

void set_production_date_categories(std::vector<std::string> words) {
  g_production_date_categories.set(std::move(words));
}

}  // namespace lark
