/*
 * Turns the lines of the seller's URL box into cleaned item addresses with override parts, and
 * settles each address. Pages of wholesale sites are fetched to find the Taobao item they link to,
 * addresses of the other listed sites pass unchanged, and any other site is refused.
 * SourceHostSnapshot looks each host up once per role and keeps it, so one normalize_item_url call
 * compares against a single set of hosts. A failed fetch comes back as text in a failure variable
 * and becomes a PageFailed verdict, never a guessed id.
 */
#include "collect/item_urls.h"

#include <algorithm>
#include <cctype>

#include "collect/site_requests.h"
#include "collect/source_hosts.h"
#include "foundation/codings.h"
#include "foundation/gzip_codec.h"
#include "foundation/http_requests.h"
#include "runtime/text.h"

namespace lark {

namespace {

bool contains(std::string_view text, std::string_view sought) {
  // A plain case-sensitive byte search; an empty sought text never matches.
  return !sought.empty() && text.find(sought) != std::string_view::npos;
}

std::string taobao_item_prefix(std::string_view scheme) {
  return std::string(scheme) + "://" + source_host(SourceHost::TaobaoItemHost) + "/item.htm?id=";
}

// A page body, or "" with `failure` saying why none came: a failed fetch is
// no page, whatever its body.
std::string fetch_once(std::string_view url, std::string& failure) {
  HttpResult fetched = http_request(url);
  // The failure is set on every attempt, so after the retry it describes the second answer.
  failure = page_fetch_failure(fetched);
  return fetched.ok() ? std::move(fetched.body) : std::string();
}

// Asked once more when the first answer brought nothing.
std::string fetch_page(std::string_view url, std::string& failure) {
  std::string page = fetch_once(url, failure);
  // A failed fetch also gives an empty body, so it too is tried once more.
  if (trim_blanks(page).empty()) page = fetch_once(url, failure);
  return page;
}

// The Taobao id a page links to, either scheme of the link.
std::string linked_taobao_id(std::string_view page) {
  const std::string http_prefix = taobao_item_prefix("http");
  // https links are turned into http first, so one search finds either; deleting "amp;" turns an
  // HTML "&amp;" back into "&".
  const std::string text = replace_all(page, taobao_item_prefix("https"), http_prefix);
  return replace_all(text_between_v2(text, http_prefix, "\""), "amp;", "");
}

// Page text goes into a URL that is sent with the seller's Taobao cookies,
// so only an id that is nothing but digits is used.
ItemUrl resolved_result(std::string id) {
  id = trim_blanks(id);
  // Trimmed, then up to 20 digits only: " 12345 " passes, "123abc" is refused.
  if (id.empty() || id.size() > 20 ||
      !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return {.verdict = ItemUrlVerdict::NoTaobaoLink};
  return {.verdict = ItemUrlVerdict::Ready, .normalised = taobao_item_url(id)};
}

}  // namespace

std::string remove_all_spaces(std::string_view text) {
  // Both the ASCII space and the full-width space are removed.
  return replace_all(replace_all(text, " ", ""), "　", "");
}

std::string pad_url_line(std::string& line) {
  const std::size_t parts = split_text(line, kUrlPartSeparator).size();
  // Adds one separator for each part split_text counts below five: a line of two parts gets three.
  for (std::size_t n = parts; n < 5; ++n) line += kUrlPartSeparator;
  return line;
}

std::string split_url_line(std::string& line, TextArray& overrides) {
  if (line.find(kUrlPartSeparator) == std::string::npos) return line;
  // The padding goes on a copy, so the caller's line is left as it was.
  std::string padded = line;
  TextArray parts = split_text(pad_url_line(padded), kUrlPartSeparator);
  if (parts.empty()) return {};
  // Overrides get every part after the address.
  overrides.assign(parts.begin() + 1, parts.end());
  return parts.front();
}

std::string clean_url_line(std::string_view box_line) {
  std::string line(box_line);
  if (line.find(kUrlPartSeparator) == std::string::npos) return remove_all_spaces(line);
  // Spaces go from the address and the texts; inside a price or a stock
  // they stay, so that "12 5" is refused as the editor refuses it, never
  // read as 125.
  TextArray parts = split_text(line, kUrlPartSeparator);
  for (std::size_t i = 0; i < parts.size(); ++i)
    parts[i] = i == 1 || i == 5 ? trim_blanks(parts[i]) : remove_all_spaces(parts[i]);
  // Splitting drops an empty last part; the line keeps its separator.
  const bool ends_with_separator = remove_all_spaces(line).ends_with(kUrlPartSeparator);
  line = join_list_to_text(parts, kUrlPartSeparator);
  if (ends_with_separator) line += kUrlPartSeparator;
  return line;
}

TextArray url_list_from_box(std::string_view box_text) {
  // Splits on CRLF only; blank lines stay as empty entries.
  TextArray lines = split_text(box_text, "\r\n");
  for (std::string& line : lines) line = clean_url_line(line);
  return lines;
}

std::string taobao_item_url(std::string_view id) {
  return taobao_item_prefix("https") + std::string(id) + "&";
}

const std::string& SourceHostSnapshot::operator()(SourceHost role) const {
  // Fills the role's slot on first use and keeps it; a role outside the array throws from at().
  std::optional<std::string>& host = hosts_.at(static_cast<std::size_t>(role));
  if (!host) host = source_host(role);
  return *host;
}

// A fresh snapshot, so every host is looked up anew for this one call.
int is_pinduoduo_goods_url(std::string_view url) { return is_pinduoduo_goods_url(url, SourceHostSnapshot()); }

int is_pinduoduo_goods_url(std::string_view url, const SourceHostSnapshot& hosts) {
  // All four texts must appear; the result is 1 or 0, not a bool.
  return contains(url, "/goods") && contains(url, "goods_id=") && contains(url, ".html?") &&
                 contains(url, hosts(SourceHost::PinduoduoMobileDomain))
             ? 1
             : 0;
}

std::string resolve_wholesale_item_id(std::string_view page_url, std::string& failure) {
  std::string page = fetch_page(page_url, failure);
  // Only when the first page came but holds no "code" is it fetched again and gunzipped; each
  // fetch_once resets the failure.
  if (failure.empty() && !contains(page, "code")) {
    // Some wholesale pages come gzipped whatever the request asked for.
    GzipCodec codec;
    codec.load();
    // Every call fetches anew, so the retry on an empty result is a second request.
    auto unpacked = [&] { return utf8_to_gbk_bytes(codec.decompress(fetch_once(page_url, failure))); };
    page = unpacked();
    if (trim_blanks(page).empty()) page = unpacked();
  }
  return linked_taobao_id(page);
}

std::string resolve_num_id_item_id(std::string_view page_url, std::string& failure) {
  // The id is whatever lies between "num_id=" and the next quote.
  return text_between_v2(fetch_page(page_url, failure), "num_id=", "\"");
}

ItemUrl normalize_item_url(std::string& url, const SourceHostSnapshot& hosts) {
  url = trim_blanks(url);
  if (url.empty()) return {};
  auto any_of_hosts = [&](std::initializer_list<SourceHost> roles) {
    return std::any_of(roles.begin(), roles.end(),
                       [&](SourceHost role) { return contains(url, hosts(role)); });
  };
  using H = SourceHost;
  // A wholesale page that did not come says nothing of its Taobao link.
  std::string failure;
  auto resolved = [&](std::string id) {
    // A fetch failure wins over any id the page may still have yielded.
    if (!failure.empty()) return ItemUrl{.verdict = ItemUrlVerdict::PageFailed, .fetch_failure = failure};
    return resolved_result(std::move(id));
  };
  // Checked in this order and the first host found decides; these resolved sites come before the
  // list of sites accepted as they are.
  if (any_of_hosts({H::Zwd17Domain, H::Wangpi51Domain, H::ZkjieDomain, H::Sell001Domain, H::Zwd51Domain,
                    H::WsyDomain, H::Xz571Domain}))
    return resolved(linked_taobao_id(fetch_page(url, failure)));
  if (any_of_hosts({H::VvicDomain, H::Wpw66Domain})) return resolved(resolve_wholesale_item_id(url, failure));
  if (any_of_hosts({H::PpkooDomain})) return resolved(resolve_num_id_item_id(url, failure));
  if (any_of_hosts({H::Pi59Domain, H::HuoniuniuDomain}))
    return resolved(text_between_v2(fetch_once(url, failure), "jump?num_iid=", "\""));
  if (const std::string& go2 = hosts(H::Go2Domain); contains(url, go2)) {
    url = replace_all(url, "plus." + go2, "www." + go2);
    return {.verdict = ItemUrlVerdict::Ready, .normalised = url};
  }
  const bool accepted =
      any_of_hosts({H::MogujieDomain, H::MeilishuoDomain, H::TaobaoDomain, H::Alibaba1688Domain}) ||
      contains(url, "tmall") ||
      any_of_hosts({H::TwoMmDomain, H::JdDomain, H::PaipaiDomain, H::JdHongKongDomain, H::WbssfsDomain,
                    H::K3Domain, H::Juyi5Domain, H::TwoTongDomain, H::XingfujieDomain, H::Bao66Domain,
                    H::ThreeE3eDomain, H::HznzcnDomain, H::SooxieDomain}) ||
      is_pinduoduo_goods_url(url, hosts) == 1 ||
      any_of_hosts({H::MmggDomain, H::JuanpiDomain, H::Zhe800Domain, H::SuningDomain, H::WeidianDomain});
  if (!accepted) return {.verdict = ItemUrlVerdict::UnknownSite};
  return {.verdict = ItemUrlVerdict::Ready, .normalised = url};
}

std::string url_list_text(std::string_view text) {
  TextArray kept;
  // Unlike url_list_from_box, lines are trimmed, blank ones dropped, and the rest rejoined with
  // CRLF.
  for (const std::string& line : rt::split_lines(text)) {
    std::string trimmed = trim_blanks(line);
    if (!trimmed.empty()) kept.push_back(std::move(trimmed));
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? "\r\n" : "") + kept[i];
  return joined;
}

}  // namespace lark
