#include "publish/goods_in_shop.h"

#include <gtest/gtest.h>

#include <string>

#include "store/publish_hold.h"

namespace lark {
namespace {

// Which products a run asks about before it sends them as new goods: those
// that carry a goods id the current shop (45) may hold, and that the run
// would send at all.
TEST(GoodsInShop, ProductsCarryingGoodsTheShopMayHoldAreAskedAbout) {
  const std::string here = "发布成功，已提交审核，商品ID：777，店铺ID：45，编辑ID：9";
  const std::string elsewhere = "发布成功，已提交审核，商品ID：777，店铺ID：46，编辑ID：9";
  const struct Case {
    const char* what;
    std::string status, result, goods_id;
    bool allow_republish;
    std::string asked;  // the goods id the run asks about, "" for none
  } cases[] = {
      {"a copy brought back 未发布", "0", "未发布", "777", false, "777"},
      {"a copy whose status was stored blank", " ", "未发布", " 777 ", false, "777"},
      {"a failure whose reply carried goods", "2", "平台应答不完整，错误代码：0", "777", false, "777"},
      {"published here, republishing allowed", "1", here, "777", true, "777"},
      {"published in another shop, republishing allowed", "1", elsewhere, "777", true, ""},
      {"a copy of another shop's goods that kept its result", "0", elsewhere, "777", false, ""},
      {"published, republishing not allowed: skipped anyway", "1", here, "777", false, ""},
      {"deleted: skipped anyway", "3", "未发布", "777", false, ""},
      {"held: skipped anyway", "4", std::string(kGoodsRequestOnItsWay), "777", false, ""},
      {"never sent", "0", "未发布", "", false, ""},
      {"a failure before the request", "2", "无主图", " ", false, ""},
      {"a reply without goods", "2", "类目不存在，错误代码：70031", "0", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishSnapshot snapshot;
    snapshot.shop_id = "45";
    snapshot.allow_republish = c.allow_republish;
    EXPECT_EQ(goods_id_in_current_shop(c.status, c.result, c.goods_id, snapshot), c.asked);
  }
}

}  // namespace
}  // namespace lark
