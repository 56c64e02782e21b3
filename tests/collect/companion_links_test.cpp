// The link files and exports Tallyfold writes, read back the way the collect
// window reads a URL list.
#include <gtest/gtest.h>

#include "collect/item_urls.h"
#include "shopscan/list_tools.h"

namespace {

TEST(CompanionLinks, ExportsReadBackAsUrlPriceAndTitle) {
  const lark::ListRows rows = {{"1", "夏季连衣裙", "9", "1", "https://item.taobao.com/item.htm?id=1"},
                               {"2", "a===b", "9", "1", "https://item.taobao.com/item.htm?id=2"},
                               {"3", "上\r\n下", "9", "1", "https://item.taobao.com/item.htm?id=3"},
                               {"4", "以等号结尾=", "9", "1", "https://item.taobao.com/item.htm?id=4"}};
  const lark::TextArray plain = lark::url_list_from_box(lark::export_item_links(rows, false));
  ASSERT_EQ(plain.size(), 4u);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::string line = plain[i];
    lark::TextArray overrides;
    EXPECT_EQ(lark::split_url_line(line, overrides), rows[i][4]);
  }

  const lark::TextArray titled = lark::url_list_from_box(lark::export_item_links(rows, true));
  ASSERT_EQ(titled.size(), 4u);
  const char* titles[] = {"夏季连衣裙", "a＝＝＝b", "上下", "以等号结尾＝"};
  for (std::size_t i = 0; i < titled.size(); ++i) {
    std::string line = titled[i];
    lark::TextArray overrides;
    EXPECT_EQ(lark::split_url_line(line, overrides), rows[i][4]);
    ASSERT_GE(overrides.size(), 2u);
    EXPECT_EQ(overrides[0], "") << "no price";
    EXPECT_EQ(overrides[1], titles[i]);
    for (std::size_t k = 2; k < overrides.size(); ++k)
      EXPECT_EQ(overrides[k], "") << "nothing after the title";
  }
}

}  // namespace
