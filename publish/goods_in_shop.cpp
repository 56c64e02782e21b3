/*
 * Finds queued products that carry a goods id the current shop may already hold, and words the
 * list note and the run's question about them. goods_id_in_current_shop applies the rule to three
 * record fields. queued_goods_in_shop reads just those fields from the store for each queue item
 * and collects the hits. goods_in_shop_question names each distinct key once. note_goods_in_shop
 * writes the notes into the publish list in one batch.
 */
#include "publish/goods_in_shop.h"

#include <set>

#include "foundation/numbers.h"
#include "foundation/text_helpers.h"
#include "publish/publish_result_text.h"
#include "publish/publish_worker.h"
#include "runtime/jobs.h"
#include "store/local_store.h"
#include "store/product_fields.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_hold.h"

namespace lark {
namespace {

// The question names this many products; the rest are counted.
constexpr std::size_t kNamedInQuestion = 10;

}  // namespace

std::string goods_id_in_current_shop(std::string_view status, std::string_view result,
                                     std::string_view goods_id, const PublishSnapshot& snapshot) {
  // Status is read as an integer. A deleted or held product is skipped by the run anyway, so its
  // goods id needs no question.
  const long long state = text_to_integer(status);
  if (state == kDeletedStatus || product_held(status, result)) return {};
  // A published product counts only when the snapshot allows republishing; otherwise the run would
  // skip it too.
  if (state == kPublishedStatus && !snapshot.allow_republish) return {};
  // A failure before the goods request stores a blank, one after it the
  // reply's id or "0": neither is goods.
  const std::string goods = trim_blanks(goods_id);
  // An id with no character other than '0' is rejected: "", "0" and "000" all give "".
  if (goods.find_first_not_of('0') == std::string::npos) return {};
  const std::string shop = shop_id_of_result(result);
  // An empty shop id means the result names no shop, as with a reset copy. The goods may then be
  // this shop's, so the id is returned.
  if (!shop.empty() && shop != snapshot.shop_id) return {};
  return goods;
}

std::string goods_id_in_current_shop(const TextArray& fields, const PublishSnapshot& snapshot) {
  return goods_id_in_current_shop(product_field(fields, kProductStatusField),
                                  product_field(fields, kProductResultField),
                                  product_field(fields, kGoodsIdField), snapshot);
}

const std::vector<int>& goods_in_shop_fields() {
  static const std::vector<int> fields = {kProductStatusField, kProductResultField, kGoodsIdField};
  return fields;
}

std::string goods_in_shop_note(std::string_view goods_id) {
  return "当前店铺可能已有此商品（商品ID：" + std::string(goods_id) + "），开始发布时将询问是否再次发布";
}

std::string goods_in_shop_skipped(std::string_view goods_id) {
  return "当前店铺可能已有此商品（商品ID：" + std::string(goods_id) + "），未选择再次发布，本次未发出";
}

std::vector<GoodsInShop> queued_goods_in_shop(const TextArray& queue, LocalStore& store,
                                              const PublishSnapshot& snapshot) {
  std::vector<GoodsInShop> found;
  // The stop is checked before each item, so a stopped job returns what was found so far.
  for (std::size_t position = 0; position < queue.size() && !rt::job_stop_requested(); ++position) {
    const TextArray parts = split_queue_item(queue[position]);
    // Items that do not split into exactly four parts are skipped. The store key is rebuilt from
    // parts 1 and 2 joined by the product key separator.
    if (parts.size() != 4) continue;
    std::string key = parts[1] + std::string(kProductKeySeparator) + parts[2];
    const ProductFields read = read_product_fields(store, key, goods_in_shop_fields());
    // A failed read or a field list of the wrong length skips the item instead of applying the
    // rule to partial data.
    if (read.result != ProductResult::Done || read.values.size() != goods_in_shop_fields().size()) continue;
    // AskedFields maps each asked field number to its read value, so the lookups below go by field
    // number, not by position.
    const AskedFields was(goods_in_shop_fields(), read.values);
    std::string goods = goods_id_in_current_shop(was[kProductStatusField], was[kProductResultField],
                                                 was[kGoodsIdField], snapshot);
    if (!goods.empty()) found.push_back({position, std::move(key), parts[3], std::move(goods)});
  }
  return found;
}

std::string goods_in_shop_question(const std::vector<GoodsInShop>& products, std::string_view shop_id) {
  std::vector<const GoodsInShop*> named;
  std::set<std::string_view> keys;
  // insert reports a new key only once, so a product queued twice counts once in both the total
  // and the named list.
  for (const GoodsInShop& product : products)
    if (keys.insert(product.key).second) named.push_back(&product);
  std::string text = std::to_string(named.size()) + "个商品带有商品ID，当前店铺（店铺ID：" +
                     std::string(shop_id) + "）可能已有这些商品，再次发布会在店铺中创建重复的商品：";
  for (std::size_t i = 0; i < named.size() && i < kNamedInQuestion; ++i)
    text += "\r\n" + named[i]->title + "（商品ID：" + named[i]->goods_id + "）";
  // Past ten, a closing line gives the full count: 14 products name the first ten, then a line
  // with 14.
  if (named.size() > kNamedInQuestion) text += "\r\n……等" + std::to_string(named.size()) + "个";
  return text + "\r\n是：仍然作为新商品发布；否：跳过这些商品";
}

void note_goods_in_shop(const TextArray& queue, rt::ListView list) {
  // Products of a file another program holds wait for it once, not each again.
  const StoreCallRun store_calls;
  std::vector<rt::ListView::CellText> notes;
  for (const GoodsInShop& found : queued_goods_in_shop(queue, local_store(), settings_snapshot()))
    notes.push_back({static_cast<int>(found.position), 2, goods_in_shop_note(found.goods_id)});
  // A stop during the reading writes nothing, rather than a partial batch of notes.
  if (!rt::job_stop_requested()) list.set_cells(notes);
}

}  // namespace lark
