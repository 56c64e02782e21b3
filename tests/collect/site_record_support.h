// Reading collected records in the site tests, and running one site branch on
// given page and replies without a network or a clock.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "collect/collector_text.h"
#include "collect/item_page_parser.h"

namespace sitetest {

using lark::TextArray;
using Fields = std::map<std::string, std::string>;

inline const TextArray kFieldNames = {
    "商品网址",   "商品存在",   "商品标题",   "商品描述",   "商品货号",   "商品价格",   "商品原价",
    "商品颜色",   "商品尺码",   "商品skuMap", "商品属性",   "商品主图",   "商品SKU图",  "详情图类型",
    "商品详情图", "商品介绍图", "商品穿着图", "商品整体图", "商品细节图", "商品尺码图", "商品尺码说明",
    "商品尺码表", "商品市场价", "商品分类",   "有无区间价", "平台编号"};

// The record's fields by name; fails the test unless all 26 stand in order, none empty.
inline Fields fields_of(const std::string& record) {
  Fields fields;
  TextArray names;
  for (const std::string& field : lark::split_text(record, "*M*-*FG0*")) {
    TextArray pair = lark::split_text(field, "*M*-*FG1*");
    EXPECT_EQ(pair.size(), 2u) << field;
    pair.resize(2);
    EXPECT_FALSE(pair[1].empty()) << pair[0];
    names.push_back(pair[0]);
    fields[pair[0]] = pair[1];
  }
  EXPECT_EQ(names, kFieldNames);
  return fields;
}

inline std::string list(std::initializer_list<std::string> items, const char* separator = "*M*-*FG2*") {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

inline std::string sku(std::initializer_list<std::string> parts) { return list(parts, "*M*-*FG3*"); }

// The whole record: the given fields as expected, 商品网址 the URL, every other field "0".
inline void expect_record(const std::string& record, const std::string& url, const Fields& expected) {
  Fields fields = fields_of(record);
  for (const std::string& name : kFieldNames) {
    std::string want = "0";
    if (name == "商品网址") want = url;
    if (auto it = expected.find(name); it != expected.end()) want = it->second;
    EXPECT_EQ(fields[name], want) << url << " " << name;
  }
}

// The not-found record: nothing from the branch.
inline void expect_missing(const std::string& record, const std::string& site_number = "0") {
  Fields fields = fields_of(record);
  EXPECT_EQ(fields["商品存在"], "0");
  EXPECT_EQ(fields["平台编号"], site_number);
  EXPECT_EQ(fields["商品标题"], "0");
  EXPECT_EQ(fields["商品skuMap"], sku({"0", "图片色", "0", "0", "0", "0", "100", "0", "1"}));
}

// parse_item_page with no cookies and the collection settings off but `image_per_size`.
inline std::string collect_record(std::string& url, int image_per_size = 0) {
  lark::SiteCookieStore cookies;
  std::string record;
  lark::parse_item_page(url, record, 0, cookies, 0, 0, image_per_size);
  return record;
}

// A branch run as the frame runs it, on `page`, its requests answered from
// `replies` in turn ("" once they run out) and its pauses free.
struct BranchRun {
  std::vector<lark::SiteRequest> requests;
  int pauses = 0;
  std::string record;
};

inline BranchRun run_branch(lark::SiteBranch branch, int site_number, std::string url,
                            const std::string& page, std::deque<std::string> replies = {},
                            bool stop = false) {
  BranchRun run;
  lark::ItemWorkingSet item;
  item.item_url = url;
  item.found = "1";
  item.site_number = site_number;
  std::string headers = "Referer: " + url + "\r\n";
  lark::SiteCookieStore cookies;
  lark::ItemPageContext context{url, page, headers, cookies, item};
  context.fetch = [&](const lark::SiteRequest& request) -> lark::SiteReply {
    run.requests.push_back(request);
    if (replies.empty()) return {};
    std::string reply = replies.front();
    replies.pop_front();
    return {.body = std::move(reply)};
  };
  context.pause = [&](int) {
    ++run.pauses;
    return !stop;
  };
  branch(context);
  run.record = lark::join_item_record(item, 0, 0, 0);
  return run;
}

// Cuts of a page at several points, the empty page among them.
inline std::vector<std::string> cuts_of(const std::string& page) {
  std::vector<std::string> cuts;
  for (std::size_t part : {0, 1, 3, 5, 7, 9}) cuts.push_back(page.substr(0, page.size() * part / 10));
  return cuts;
}

}  // namespace sitetest
