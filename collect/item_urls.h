// What the seller types, pastes or imports as item URLs: the lines of a URL
// list with their own price, title, item code, description and stock, and
// the URL each line gives the item-page parser.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "collect/source_hosts.h"
#include "foundation/text_helpers.h"

namespace lark {

// The separator between a URL and its extra parts.
inline constexpr std::string_view kUrlPartSeparator = "===";

// Every half-width and full-width space removed, wherever it stands.
std::string remove_all_spaces(std::string_view text);

// A line with extra parts padded with separators up to five parts, so that
// splitting it gives the URL and at least three override slots.
std::string pad_url_line(std::string& line);

// The URL of a list line. A line with extra parts replaces `overrides` with
// them (price, title, item code, description and, when given, stock); a plain
// line returns itself and leaves `overrides` as they are.
std::string split_url_line(std::string& line, TextArray& overrides);

// A URL line as typed into either URL box: spaces removed from the address
// and the texts, a price or stock part only trimmed, so that a space inside
// a number is refused and never joins its digits.
std::string clean_url_line(std::string_view box_line);
// The lines of the multi-URL box, each as clean_url_line gives it, split at
// CR LF; empty lines between others stay so that the item count matches
// what the seller sees.
TextArray url_list_from_box(std::string_view box_text);

// The source hosts as configured, each read once on first use: a run over a
// long list tests some thirty domains per line and must not read the settings
// file for each.
class SourceHostSnapshot {
 public:
  const std::string& operator()(SourceHost role) const;

 private:
  mutable std::array<std::optional<std::string>, 96> hosts_;
};

// What a typed URL is to the collector.
enum class ItemUrlVerdict {
  Empty,         // nothing but spaces
  NoTaobaoLink,  // a wholesale page without a usable Taobao link, or one the site says is gone
  Ready,         // `normalised` is what the parser is given
  UnknownSite,   // a site the collector does not take
  PageFailed,    // the wholesale page that names the Taobao link did not come
};
struct ItemUrl {
  ItemUrlVerdict verdict = ItemUrlVerdict::Empty;
  std::string normalised;     // Ready only
  std::string fetch_failure;  // PageFailed only: why, in the seller's words
};
// The URL the parser is given for a typed one. `url` is trimmed in place (and
// a go2 "plus." host rewritten).
ItemUrl normalize_item_url(std::string& url, const SourceHostSnapshot& hosts = SourceHostSnapshot());

// The Taobao item id a wholesale page links to ("" when none is found, and
// `failure` set when the page did not come).
std::string resolve_wholesale_item_id(std::string_view page_url, std::string& failure);
std::string resolve_num_id_item_id(std::string_view page_url, std::string& failure);

// 1 when the URL is a Pinduoduo goods page the parser can read.
int is_pinduoduo_goods_url(std::string_view url);
int is_pinduoduo_goods_url(std::string_view url, const SourceHostSnapshot& hosts);

// The Taobao item page of an id: https, with the trailing "&" the parser
// expects of resolved wholesale links.
std::string taobao_item_url(std::string_view id);

// The text an imported URL file puts into the multi-URL box: its lines
// trimmed, empty ones dropped, joined by CR LF. The file is read first as
// program text from the encoding it was saved in (rt::confirm_text_reading).
std::string url_list_text(std::string_view text);

}  // namespace lark
