/*
 * Checks how source_item_id takes an item id out of a product address and which type code
 * source_type_of_url gives it. The id comes only from an "&id=" marker on the detail.tmall and
 * item.taobao hosts, trimmed of spaces, digits only and at most 20 of them. Every other address
 * comes back whole, with found set to 0.
 */
#include "publish/source_relation.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(SourceRelation, IdAndTypeTable) {
  struct Case {
    std::string url;
    std::string id;  // what source_item_id gives
    // 1 when an id was taken from the address, 0 when the address itself came back.
    int found;
    std::string type;
  } cases[] = {
      {"https://detail.tmall.com/item.htm?spm=a1.b2&id=123456&skuId=9", "123456", 1, "0"},
      {"https://detail.tmall.hk/item.htm?x=1&id=42", "42", 1, "0"},
      {"https://item.taobao.com/item.htm?id=123456", "https://item.taobao.com/item.htm?id=123456", 0, "0"},
      {"https://item.taobao.com/item.htm?a=1&id=777", "777", 1, "0"},
      {"https://item.taobao.com/item.htm?a=1&id= 88 &b=2", "88", 1, "0"},
      // No id after the marker: the address itself, never "&x=1" as an id.
      {"https://item.taobao.com/item.htm?a=1&id=&x=1", "https://item.taobao.com/item.htm?a=1&id=&x=1", 0,
       "0"},
      {"https://item.taobao.com/item.htm?a=1&id=12a", "https://item.taobao.com/item.htm?a=1&id=12a", 0, "0"},
      {"https://item.taobao.com/i?a=1&id=" + std::string(21, '1'),
       "https://item.taobao.com/i?a=1&id=" + std::string(21, '1'), 0, "0"},
      {"https://item.taobao.com/i?a=1&id=" + std::string(20, '1'), std::string(20, '1'), 1, "0"},
      {"https://item.jd.com/100.html?a=1&id=5", "https://item.jd.com/100.html?a=1&id=5", 0, "1"},
      {"https://detail.1688.com/offer/1.html", "https://detail.1688.com/offer/1.html", 0, "2"},
      {"https://product.suning.com/0/1.html", "https://product.suning.com/0/1.html", 0, "4"},
      {"123456", "123456", 0, "7"},
      {"https://ITEM.TAOBAO.COM/item.htm?a=1&id=5", "https://ITEM.TAOBAO.COM/item.htm?a=1&id=5", 0, "7"},
  };
  for (const Case& c : cases) {
    // Starts at -1 so a row fails if source_item_id leaves the flag unwritten.
    int found = -1;
    EXPECT_EQ(source_item_id(c.url, found), c.id) << c.url;
    EXPECT_EQ(found, c.found) << c.url;
    // Host matching is case-sensitive: the upper-case taobao row gets "7" rather than "0", and no
    // id is taken from it.
    EXPECT_EQ(source_type_of_url(c.url), c.type) << c.url;
  }
}

}  // namespace
}  // namespace lark
