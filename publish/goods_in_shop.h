// Goods the current shop may hold already. A product keeps the goods id of
// its last publish through every 保存, and a copy brought back by 导出全部 →
// 导入数据 keeps it while it comes back 未发布: sent again as new goods, it
// lists the same goods a second time, which the platform punishes and the
// seller must find and remove by hand. Such a product goes out only on the
// seller's word: its row says so when the publish window lists it, and a run
// asks once for all of them before the first goods request.
//
// Which shop a goods id belongs to is known only while the product's result
// names it (店铺ID in a success text); a copy's result was reset, so its
// goods may be the current shop's and the seller is asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/publish_checks.h"
#include "runtime/forms.h"

namespace lark {

class LocalStore;

// The goods id the product carries when a run would send it as new goods
// although the current shop may hold those goods; "" otherwise (no goods
// id, the result names another shop, or the run skips the product anyway:
// published, deleted or held). Fields 2, 3 and 56 as the record holds them.
std::string goods_id_in_current_shop(std::string_view status, std::string_view result,
                                     std::string_view goods_id, const PublishSnapshot& snapshot);
// The same over a record's fields in field order.
std::string goods_id_in_current_shop(const TextArray& fields, const PublishSnapshot& snapshot);
// The fields the rule reads, for a read of those alone.
const std::vector<int>& goods_in_shop_fields();

// What the publish list shows for such a product before a run.
std::string goods_in_shop_note(std::string_view goods_id);
// What a run shows for one it leaves alone: the seller did not say 是.
std::string goods_in_shop_skipped(std::string_view goods_id);

// A queued product that carries goods the current shop may hold.
struct GoodsInShop {
  std::size_t position = 0;  // 0-based in the queue: its publish-list row
  std::string key;
  std::string title;  // as listed
  std::string goods_id;
};
// Those of `queue` ("<row>---<key>---<title>" items), in queue order, each
// item that names one (a product queued twice comes twice). Reads the store
// product by product: call it on a job, whose stop ends the reading with
// what was found so far.
std::vector<GoodsInShop> queued_goods_in_shop(const TextArray& queue, LocalStore& store,
                                              const PublishSnapshot& snapshot);
// The one question of a run about all of them, each product named once.
std::string goods_in_shop_question(const std::vector<GoodsInShop>& products, std::string_view shop_id);

// On a job: writes goods_in_shop_note into column 2 of the publish list's
// rows of such products of `queue` (row p - 1 for position p), in one write
// once all are read; nothing when the job is stopped first.
void note_goods_in_shop(const TextArray& queue, rt::ListView list);

}  // namespace lark
