#include "publish/publish_worker.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>

#include "foundation/text_helpers.h"
#include "publish/goods_in_shop.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_job.h"
#include "publish/publish_one_product.h"
#include "publish/publish_result_text.h"
#include "publish/publish_snapshot_readers.h"
#include "publish/publish_window.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/jobs.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_hold.h"

namespace lark {
namespace {

constexpr long long kSecond = 1000000;
constexpr std::size_t kMinimumFields = 56;

bool stop_asked() { return PublishStopFlag.load() == 1 || rt::job_stop_requested(); }

void log_text(const PublishRun& run, std::string_view text) {
  rt::EditBox log = run.log;
  append_log_line([&log](std::string_view t) { log.append_text(t); }, text);
}

// A progress or result line of the log: the time first.
void log_line(const PublishRun& run, std::string_view text) {
  log_text(run, log_time_prefix() + std::string(text));
}

// 1-based queue positions in the order they are published. Random order is
// one shuffle: drawing until an unused position comes up can spin for long.
std::vector<std::size_t> publish_order(std::size_t n, bool random) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{1});
  if (random) std::shuffle(order.begin(), order.end(), std::mt19937_64(std::random_device{}()));
  return order;
}

PublishSnapshot window_snapshot() {
  PublishSnapshot snapshot = settings_snapshot();
  if (const rt::Window main = main_list_window(); main.loaded()) read_publish_controls(main, snapshot);
  return snapshot;
}

// The fields whose values decided that the product goes out (its publish
// state and the goods it is known to have), and its saved time read beside
// them to tell who changed the product.
struct DecidingFields {
  std::string status, result, goods_id, saved_time;
};

// Changes the product as its deciding fields stand when the store's lock is held.
ProductCall change_deciding_fields(
    std::string_view key, const std::function<ProductFieldValues(const DecidingFields& now)>& change) {
  static const std::vector<int> kDeciding = {kProductStatusField, kProductResultField, kGoodsIdField,
                                             kProductSavedTimeField};
  return change_product_record(
      key, kDeciding,
      [&change](const TextArray& now) {
        const AskedFields is(kDeciding, now);
        return change({is[kProductStatusField], is[kProductResultField], is[kGoodsIdField],
                       is[kProductSavedTimeField]});
      },
      {}, nullptr);
}

// What the row shows for a product found changed, as it is `now`.
std::string changed_result(std::string_view key, const DecidingFields& now) {
  return changed_product_result(key, now.status, now.result, now.saved_time);
}

// Whether the deciding fields, as they are `now`, still hold what the run
// `read` (the whole record).
bool deciding_fields_unchanged(const DecidingFields& now, const TextArray& read) {
  const auto was = [&read](int field) -> std::optional<std::string> {
    const std::size_t at = static_cast<std::size_t>(field);
    return at <= read.size() ? std::optional(read[at - 1]) : std::nullopt;
  };
  return now.status == was(kProductStatusField) && now.result == was(kProductResultField) &&
         now.goods_id == was(kGoodsIdField);
}

// The mark is a compare-and-set: it is stored only when the deciding fields
// are still what this run read when it chose the product. Another window or
// program that marked, published or held it since finds its own values
// there, and this run leaves the product alone.
GoodsRequestMarking mark_goods_request(const std::string& key, const TextArray& read,
                                       const std::string& owner) {
  GoodsRequestMarking out;
  bool held = false;
  const ProductCall result =
      change_deciding_fields(key, [&](const DecidingFields& now) -> ProductFieldValues {
        // Any change stored since the read stops the goods too: sent, they
        // would carry the values the change replaced.
        const std::size_t saved = static_cast<std::size_t>(kProductSavedTimeField);
        const bool stored_since = saved <= read.size() && now.saved_time != read[saved - 1];
        if (!deciding_fields_unchanged(now, read) || stored_since) {
          held = product_held(now.status, now.result);
          out.shown = changed_result(key, now);
          return {};
        }
        return {{kProductStatusField, publish_status_text(kHeldStatus)},
                {kProductResultField, goods_request_mark(owner, goods_request_time_now())}};
      });
  if (result.result == ProductResult::Done) {
    out.mark = GoodsRequestMark::Marked;
  } else if (result.result != ProductResult::Unchanged) {
    out.mark = GoodsRequestMark::Failed;
    out.cause = result.cause;
  } else {
    out.mark = held ? GoodsRequestMark::Held : GoodsRequestMark::Changed;
  }
  return out;
}

void unmark_goods_request(const std::string& key, const TextArray& before, const std::string& owner) {
  if (before.size() < static_cast<std::size_t>(kProductResultField)) return;
  static const std::vector<int> kAsked = {kProductResultField};
  change_product_record(
      key, kAsked,
      [&](const TextArray& now) -> ProductFieldValues {
        const GoodsRequestMarkInfo mark =
            read_goods_request_mark(AskedFields(kAsked, now)[kProductResultField]);
        if (mark.copied || mark.owner != owner) return {};
        return {{kProductStatusField, before[kProductStatusField - 1]},
                {kProductResultField, before[kProductResultField - 1]}};
      },
      {}, nullptr);
}

// The fields a result writes over the product as it is `now`, its saved time
// stamped as every writer stamps it: an editor showing the product then
// refuses to save its copy over the result. A deletion the seller made while
// the goods request was out stands: the answer's result and goods are kept
// with it, its status stays.
ProductFieldValues result_fields(const DecidingFields& now, PublishStatus status,
                                 std::string_view result_text, std::string_view goods_id) {
  auto blank = [](std::string_view v) { return v.empty() ? std::string(" ") : std::string(v); };
  ProductFieldValues all;
  if (trim_blanks(now.status) != publish_status_text(kDeletedStatus))
    all.emplace_back(kProductStatusField, publish_status_text(status));
  all.emplace_back(kProductResultField, blank(result_text));
  // A run that made no goods leaves the goods the product already has in
  // the shop named: forgetting them would let a later run send a copy of
  // them without asking.
  const std::string kept_goods = trim_blanks(now.goods_id);
  all.emplace_back(kGoodsIdField, blank(goods_id.empty() ? std::string_view(kept_goods) : goods_id));
  all.emplace_back(kProductSavedTimeField, next_saved_time(now.saved_time));
  return all;
}

// An answer this program read whose result could not be stored (another
// program held the file): kept with the owner of the mark it replaces, and
// stored when a run comes to the product again, so that the goods made are
// never told as a request without an answer.
struct UnstoredResult {
  std::string owner;
  PublishStatus status = kUnpublishedStatus;
  std::string result_text, goods_id;
};
rt::Guarded<std::map<std::string, UnstoredResult, std::less<>>> g_unstored;

void store_unstored_result(const std::string& key) {
  const std::optional<UnstoredResult> kept = g_unstored.with([&](auto& all) -> std::optional<UnstoredResult> {
    const auto found = all.find(key);
    if (found == all.end()) return std::nullopt;
    return found->second;
  });
  if (!kept) return;
  const ProductResult stored =
      change_deciding_fields(key, [&](const DecidingFields& now) -> ProductFieldValues {
        const GoodsRequestMarkInfo mark = read_goods_request_mark(now.result);
        if (mark.copied || mark.owner != kept->owner) return {};
        return result_fields(now, kept->status, kept->result_text, kept->goods_id);
      }).result;
  // Stored, or the mark it replaces is gone: another writer has the last word.
  if (stored == ProductResult::Done || stored == ProductResult::Unchanged)
    g_unstored.with([&](auto& all) { all.erase(key); });
}

// One queue item, read and published.
struct ItemResult {
  PublishOutcome outcome;
  std::string key;        // "" when the item names no product
  bool read = false;      // the record was read (a failed read is not written back)
  TextArray read_values;  // the record as read, when it was whole
  // The owner of the goods request marked for it; settled once its result is stored.
  std::shared_ptr<std::string> request_owner = std::make_shared<std::string>();
};

// The goods ids the seller let go out again, by product key.
using AllowedGoods = std::map<std::string, std::string, std::less<>>;

// Asks once, before the first product, about every queued product the
// current shop may hold already; what the seller let go out. A product
// found carrying such goods later in the run, not let go here, stays unsent.
AllowedGoods ask_about_goods_in_shop(const PublishRun& run, LocalStore& store) {
  const PublishSnapshot snapshot = run.snapshot ? run.snapshot() : PublishSnapshot{};
  const std::vector<GoodsInShop> found = queued_goods_in_shop(run.queue, store, snapshot);
  if (found.empty() || stop_asked()) return {};
  const bool yes =
      run.confirm_goods_in_shop && run.confirm_goods_in_shop(goods_in_shop_question(found, snapshot.shop_id));
  log_line(run, "当前店铺可能已有的商品 " + std::to_string(found.size()) + " 个：" +
                    (yes ? "已选择再次发布" : "未选择再次发布，跳过"));
  AllowedGoods allowed;
  if (yes)
    for (const GoodsInShop& product : found) allowed.emplace(product.key, product.goods_id);
  return allowed;
}

ItemResult publish_item(const PublishRun& run, LocalStore& store, std::string_view item,
                        const AllowedGoods& allowed) {
  ItemResult r;
  const TextArray parts = split_queue_item(item);
  if (parts.size() >= 3) r.key = parts[1] + std::string(kProductKeySeparator) + parts[2];
  PublishOutcome& out = r.outcome;
  out.status = kPublishFailedStatus;
  out.record_flag = true;
  if (parts.size() != 4) {
    out.result_text = "发布商品数据不完整";
    r.read = !r.key.empty();
    return r;
  }
  store_unstored_result(r.key);
  ProductFields fields = read_product(store, r.key);
  switch (fields.result) {
    case ProductResult::Done:
      r.read = true;
      if (fields.values.size() < kMinimumFields) {
        out.result_text = "商品信息不完整";
        return r;
      }
      r.read_values = fields.values;
      break;
    // A damaged file is no missing product: the store has told the seller.
    case ProductResult::Failed:
    case ProductResult::Damaged:
      // A wait that gave up names the program.
      out.result_text =
          fields.cause.empty() ? std::string("打开商品数据失败") : "打开商品数据失败：" + fields.cause;
      return r;
    default:
      out.result_text = "未找到商品";
      return r;
  }
  const PublishSnapshot snapshot = run.snapshot ? run.snapshot() : PublishSnapshot{};
  if (const std::string goods = goods_id_in_current_shop(fields.values, snapshot); !goods.empty()) {
    const auto let = allowed.find(r.key);
    if (let == allowed.end() || let->second != goods) {
      out = PublishOutcome{kUnpublishedStatus, goods_in_shop_skipped(goods), false, ""};
      return r;
    }
  }
  rt::EditBox log = run.log;
  log.set_text("正在发布，请等待...\r\n");
  PublishJob job;
  job.log = [log](std::string_view text) mutable { log.append_text(text); };
  job.fast_upload = snapshot.fast_upload;
  job.mark_goods_request = [key = r.key, read = fields.values, owner = r.request_owner] {
    *owner = new_goods_request_owner();
    GoodsRequestMarking mark = mark_goods_request(key, read, *owner);
    if (mark.mark != GoodsRequestMark::Marked) {
      goods_request_settled(*owner);
      owner->clear();
    }
    return mark;
  };
  job.unmark_goods_request = [key = r.key, before = fields.values, owner = r.request_owner] {
    unmark_goods_request(key, before, *owner);
  };
  out = publish_one_product(fields.values, snapshot, job);
  return r;
}

// The pause after a product: the interval in one-second steps, each ending at
// stop, then one second more.
void wait_interval(const PublishRun& run, int interval) {
  log_line(run, std::to_string(interval) + "秒后继续，请等待...");
  for (int i = 0; i < interval && !stop_asked(); ++i) rt::job_pause(kSecond);
  rt::job_pause(kSecond);
}

// How the run went, for its end line in the program log: a maintainer
// reads there what a seller's list showed.
struct RunTally {
  int published = 0, held = 0;
  rt::JobTally failures;

  void add(const PublishOutcome& o) {
    if (o.status == kPublishedStatus) ++published;
    if (o.status == kHeldStatus) ++held;
    if (o.status == kPublishFailedStatus) failures.fail(o.result_text);
  }
  std::string text() const {
    return failures.text("已发布 " + std::to_string(published) + "，暂缓 " + std::to_string(held));
  }
};

}  // namespace

PublishSnapshot settings_snapshot() {
  PublishSnapshot snapshot;
  fill_publish_snapshot(snapshot);
  const PublishSettings settings = publish_settings();
  snapshot.item_number_after_title = settings.item_number_after_title;
  snapshot.item_number_after_description = settings.item_number_after_description;
  snapshot.auto_submit = settings.auto_submit;
  snapshot.fast_upload = settings.fast_upload;
  return snapshot;
}

TextArray split_queue_item(std::string_view item) {
  TextArray parts;
  std::size_t from = 0;
  while (parts.size() < 3) {
    const std::size_t at = item.find(kProductKeySeparator, from);
    if (at == std::string_view::npos) break;
    parts.emplace_back(item.substr(from, at - from));
    from = at + kProductKeySeparator.size();
  }
  if (from < item.size() || parts.size() == 3) parts.emplace_back(item.substr(from));
  return parts;
}

namespace {

// Appended to a row whose result could not be stored, with why where the store knows it.
std::string result_not_stored_text(const std::string& cause) {
  return "，结果保存失败" + (cause.empty() ? std::string() : "（" + cause + "）");
}

}  // namespace

std::string record_publish_result(const PublishRun& run, std::string_view result_text, PublishStatus status,
                                  int publish_row, std::string_view key, bool record_flag,
                                  std::string_view goods_id, const TextArray* read_as, bool* stored_out) {
  std::string shown(result_text);
  if (record_flag && !key.empty()) {
    // One write of the three fields: a result never lands half, and nothing
    // another writer changed meanwhile is written back.
    std::string changed;
    const ProductCall stored = change_deciding_fields(key, [&](const DecidingFields& now) {
      if (!read_as || deciding_fields_unchanged(now, *read_as))
        return result_fields(now, status, result_text, goods_id);
      changed = changed_result(key, now);
      return ProductFieldValues{};
    });
    if (stored.result == ProductResult::Unchanged)
      shown = changed;
    else if (stored.result != ProductResult::Done)
      shown += result_not_stored_text(stored.cause);
    if (stored_out) *stored_out = stored.result == ProductResult::Done;
  }
  rt::ListView publish_list = run.publish_list;
  publish_list.set_cell(publish_row, 2, shown);
  publish_list.scroll_to(publish_row);
  if (!key.empty()) {
    // The rows that hold the product now: a one-click move may have emptied
    // and refilled the main list since the queue was made.
    rt::ListView main = run.main_list ? run.main_list() : main_product_list();
    const std::vector<int> rows = write_rows_with_key(main, key, {make_field_pair(kColumnStatus, shown)});
    if (!rows.empty()) main.scroll_to(rows.front());
  }
  log_line(run, shown);
  return shown;
}

void run_publish_queue(const PublishRun& run) {
  LocalStore& store = run.store ? *run.store : local_store();
  auto settings = [&run] { return run.settings ? run.settings() : publish_settings(); };
  rt::Button start_button = run.start_button;
  start_button.set_enabled(false);
  PublishingFlag = 1;

  const std::size_t n = run.queue.size();
  RunTally tally;
  // The queue's products mostly share a day file: a writer of it that the
  // run gave up on is waited for once, not once more for every product.
  const StoreCallRun store_calls;
  const AllowedGoods allowed = ask_about_goods_in_shop(run, store);
  // A stop while the seller was asked ends the run before its first product.
  const std::vector<std::size_t> order =
      stop_asked() ? std::vector<std::size_t>{} : publish_order(n, settings().random_order);
  for (const std::size_t p : order) {
    const ItemResult r = publish_item(run, store, run.queue[p - 1], allowed);
    const PublishOutcome& o = r.outcome;
    tally.add(o);
    rt::job_log_outcome(tally.text());
    // A record that could not be read cannot be written either. A result
    // reached before any goods request left goes only over the product as
    // this run read it: another program may have published or held it
    // meanwhile, and this run's failure must not free those goods.
    const bool sent = !r.request_owner->empty();
    bool stored = true;
    record_publish_result(run, o.result_text, o.status, static_cast<int>(p) - 1, r.key,
                          o.record_flag && r.read, o.goods_id,
                          sent || r.read_values.empty() ? nullptr : &r.read_values, &stored);
    if (sent && !stored && o.record_flag && r.read)
      g_unstored.with([&](auto& all) {
        all[r.key] = {*r.request_owner, o.status, o.result_text, o.goods_id};
      });
    // Its mark is replaced by the result now, or stays for the seller to check.
    if (sent) goods_request_settled(*r.request_owner);
    // Published, deleted or held back: the record is left alone and no wait follows.
    const bool skipped = !o.record_flag;
    if (!skipped && p != n && !stop_asked()) wait_interval(run, settings().interval_seconds);
    if (stop_asked()) break;
  }

  start_button.set_enabled(true);
  PublishingFlag = 0;
  if (stop_asked()) {
    log_line(run, "已停止发布");
    rt::job_log_stopped();
    PublishStopFlag = 0;
    return;
  }
  constexpr std::string_view kEnd = "已发布结束，发布结果请看列表中的发布状态！";
  log_line(run, kEnd);
  if (settings().message_at_end && run.end_message) run.end_message(kEnd);
}

void run_publish_queue_thread() {
  const rt::Window window = publish_window();
  PublishRun run;
  run.queue = shown_publish_queue();
  // A window closed before the run got going still gets its products'
  // results into the records and the main list.
  if (window.loaded()) {
    run.publish_list = window.list_view(kPublishList);
    run.log = window.edit_box(kPublishLog);
    run.start_button = window.button(kStartPublishButton);
  }
  run.snapshot = window_snapshot;
  run.confirm_goods_in_shop = [](std::string_view question) {
    const rt::Window owner = publish_window();
    rt::MessageBoxOptions options;
    options.buttons = rt::Buttons::YesNo;
    options.icon = rt::Icon::Question;
    options.owner = owner.loaded() ? &owner : nullptr;
    return rt::message_box(question, "发布商品", options) == rt::Answer::Yes;
  };
  run.end_message = [](std::string_view text) {
    const rt::Window owner = publish_window();
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Information;
    options.owner = owner.loaded() ? &owner : nullptr;
    rt::message_box(text, "提示", options);
  };
  run_publish_queue(run);
}

}  // namespace lark
