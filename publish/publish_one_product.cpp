#include "publish/publish_one_product.h"

namespace lark {

PublishOutcome publish_one_product(TextArray& fields, const PublishSnapshot& snapshot, const PublishJob& job) {
  PreparedProduct prepared = prepare_publish_product(fields, snapshot);
  if (prepared.outcome) return *prepared.outcome;
  (void)job;
  PublishOutcome outcome;
  outcome.status = 2;
  outcome.result_text = "发布商品功能暂未开放，敬请期待！";
  return outcome;
}

}  // namespace lark
