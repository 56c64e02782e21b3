/*
 * Works out which source site an address belongs to and, for the two shop sites, takes the decimal
 * item id that follows "&id=". Both functions use the same substring test, so an address that
 * names a site anywhere, even inside a query value, counts as that site.
 */
#include "publish/source_relation.h"

#include "foundation/text_helpers.h"
#include "publish/publish_text_utils.h"

namespace lark {

namespace {

constexpr std::string_view kTaobao = "taobao.com";
constexpr std::string_view kTmall = "tmall.";  // any top-level part
constexpr std::string_view kJd = "jd.com";
constexpr std::string_view k1688 = "1688.com";
constexpr std::string_view kSuning = "suning.com";

bool has(std::string_view url, std::string_view domain) { return url.find(domain) != std::string_view::npos; }

}  // namespace

std::string source_item_id(std::string_view url, int& found) {
  found = 0;
  if (!has(url, kTaobao) && !has(url, kTmall)) return std::string(url);
  const std::size_t marker = url.find("&id=");
  if (marker == std::string_view::npos) return std::string(url);
  const std::string_view rest = url.substr(marker + 4);
  // With "…&id=123&x=1" the rest is "123&x=1" and the id is "123"; only the piece before the next
  // '&' is kept.
  std::string id = trim_blanks(rest.substr(0, rest.find('&')));
  // If that piece trims to nothing, the whole rest is tried instead.
  if (id.empty()) id = trim_blanks(rest);
  if (!is_decimal_id(id) || id.size() > 20) return std::string(url);
  found = 1;
  return id;
}

std::string source_type_of_url(std::string_view url) {
  // The shop sites are tested first, so an address that holds both a shop domain and "jd.com"
  // gives "0".
  if (has(url, kTaobao) || has(url, kTmall)) return "0";
  if (has(url, kJd)) return "1";
  if (has(url, k1688)) return "2";
  if (has(url, kSuning)) return "4";
  return "7";
}

}  // namespace lark
