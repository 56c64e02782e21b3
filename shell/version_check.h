// The version check and the notices: what the vendor's version page and
// notice page say, read once while the start window is being created.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/http_requests.h"

namespace lark {

inline constexpr char kAppCode[] = "larkspan2";
inline constexpr int kMinVersionFields = 21;

// The section `key` of a page: the text between "<app code><key>Start===" and
// the next "===End<key><app code>", trimmed; "" when either marker is missing.
std::string page_section(std::string_view page, std::string_view app_code, std::string_view key);

// A dotted version as one number: its text without the dots, read as an
// integer ("4.8.10" is 4810, "4.9" is 49).
long long version_number(std::string_view dotted);

// The digest a "sha256" section names, in lower case; "" unless it is
// exactly 64 hexadecimal digits.
std::string digest_from_section(std::string_view section);

// A vendor page or file over http(s): the body of a 2xx answer of at most
// `cap` bytes; an empty body for anything else (another scheme, a failure,
// too large, another status), with the cause when there was one.
HttpResult fetch_vendor(std::string_view url, std::size_t cap);
std::string fetch_vendor_bytes(std::string_view url, std::size_t cap);

// The section `key` of the notice page; when the primary page has none, the
// fallback page (UTF-8) is asked.
std::string fetch_notice_section(std::string_view primary, std::string_view fallback,
                                 std::string_view app_code, std::string_view key);

struct VendorPages {
  std::string version, version_fallback, notice, notice_fallback;
};
// The vendor's pages as configured (all "" without a vendor).
VendorPages vendor_pages();

// Runs on the start window while it is created. Sets the title and the
// program-wide texts, then asks the vendor (when one is configured) for the
// version and the notices. False when it has ended the program: the pages
// could not be read, or a newer version was handed to the updater.
bool check_version(std::string_view app_code, std::string_view version_text, const VendorPages& pages,
                   int min_fields, std::string_view product_name);

// What the version check left for the rest of the run.
int current_version_number();
std::string app_product_name();
// The contact line of the notice page, else the built-in one.
std::string support_contact_text();
// The digest of the update package from the page that gave the version.
std::string package_digest();
// The vendor's suffix for window titles ("" without a vendor).
std::string title_suffix();

}  // namespace lark
