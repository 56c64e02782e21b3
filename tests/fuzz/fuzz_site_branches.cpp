// Runs the source-site branches of the item-page parser on arbitrary pages and
// replies: every record must keep its 26 fields and say found or not found,
// and no branch may hang (the fuzzer's time-out also catches quadratic walks).
//
// Input: byte 0 chooses the site, byte 1 how many replies follow; the rest is
// the page, then the replies, separated by "<@@>". The branches' requests are
// answered from the replies (then ""), and their pauses return at once.
// Seeds: tests/fuzz/seed_site_branches.sh <corpus folder>.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "collect/alibaba_pages.h"
#include "collect/item_page_parser.h"
#include "collect/jd_juanpi_suning_pages.h"
#include "collect/mogujie_pages.h"
#include "collect/pinduoduo_weidian_pages.h"
#include "collect/wholesale_pages.h"
#include "foundation/text_helpers.h"

namespace {

struct Row {
  lark::SiteBranch branch;
  int site_number;
  const char* url;
};

const Row kRows[] = {
    {lark::parse_mogujie_page, 2, "https://shop.mogujie.com/detail/1"},
    {lark::parse_1688_page, 3, "https://detail.1688.com/offer/1.html"},
    {lark::parse_go2_page, 5, "https://www.go2.cn/product/1.html"},
    {lark::parse_sooxie_page, 6, "https://www.sooxie.com/1.html"},
    {lark::parse_bao66_page, 7, "https://www.bao66.cn/1.html"},
    {lark::parse_bao66_page, 7, "https://www.xingfujie.cn/1.html"},
    {lark::parse_bao66_page, 7, "https://www.k3.cn/1.html"},
    {lark::parse_mmgg_page, 8, "https://www.mmgg.cn/1.html"},
    {lark::parse_hznzcn_page, 9, "https://www.hznzcn.com/1.html"},
    {lark::parse_jd_page, 10, "https://item.jd.com/1.html"},
    {lark::parse_juanpi_page, 11, "https://www.juanpi.com/deal/1"},
    {lark::parse_suning_page, 12, "https://product.suning.com/1/2.html"},
    {lark::parse_wbssfs_page, 13, "https://www.wbssfs.com/1.html"},
    {lark::parse_zhe800_page, 14, "https://www.zhe800.com/1.html"},
    {lark::parse_pinduoduo_page, 15, "https://mobile.yangkeduo.com/goods.html?goods_id=1"},
    {lark::parse_3e3e_page, 16, "https://www.3e3e.cn/1.html"},
    {lark::parse_weidian_page, 0, "https://weidian.com/item.html?itemID=1"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Row& row = kRows[data[0] % std::size(kRows)];
  const std::size_t reply_count = data[1] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  lark::TextArray parts = lark::split_text(rest, "<@@>");
  const std::string page = parts.empty() ? std::string() : parts.front();
  std::deque<std::string> replies;
  for (std::size_t i = 1; i < parts.size() && replies.size() < reply_count; ++i) replies.push_back(parts[i]);

  lark::ItemWorkingSet item;
  std::string url = row.url;
  item.item_url = url;
  item.found = "1";
  item.site_number = row.site_number;
  std::string headers = "Referer: " + url + "\r\n";
  lark::SiteCookieStore cookies;
  lark::ItemPageContext context{url, page, headers, cookies, item};
  context.fetch = [&replies](const lark::SiteRequest&) -> lark::SiteReply {
    if (replies.empty()) return {};
    std::string reply = std::move(replies.front());
    replies.pop_front();
    return {.body = std::move(reply)};
  };
  context.pause = [](int) { return true; };
  row.branch(context);
  const std::string record =
      lark::join_item_record(item, data[1] & 4 ? 1 : 0, data[1] & 8 ? 1 : 0, data[1] & 16 ? 1 : 0);

  const lark::TextArray fields = lark::split_text(record, "*M*-*FG0*");
  if (fields.size() != 26) __builtin_trap();
  for (const std::string& field : fields) {
    if (lark::split_text(field, "*M*-*FG1*").size() != 2) __builtin_trap();
  }
  const std::string found = fields[1];
  if (found != "商品存在*M*-*FG1*0" && found != "商品存在*M*-*FG1*1") __builtin_trap();
  return 0;
}
