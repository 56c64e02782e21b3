#include "publish/publish_settings.h"

#include "foundation/service_settings.h"
#include "foundation/typed_numbers.h"
#include "platform/shop_session.h"
#include "publish/goods_in_shop.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"
#include "store/app_flags.h"
#include "store/local_store.h"
#include "store/main_list.h"

namespace lark {
namespace {

rt::Guarded<PublishSettings> g_settings;
// The window's worker; window thread only. Joined, never killed.
rt::Job PublishThreadHandle;
// Reads the listed products for the rows' notes of goods the shop may hold
// (note_goods_in_shop); window thread only. A run starts after it has ended,
// so no note lands on a result.
rt::Job GoodsInShopNotes;

}  // namespace

const std::vector<PublishSettingBox>& publish_setting_boxes() {
  using S = PublishSettings;
  static const std::vector<PublishSettingBox> boxes = {
      {"发布设置_发布顺序随机模式", "选择框_发布设置_发布顺序随机模式", &S::random_order},
      {"发布设置_快速上传模式", "选择框_发布设置_快速上传模式", &S::fast_upload},
      {"发布设置_货号加在标题后面", "选择框_发布设置_货号加在标题后面", &S::item_number_after_title},
      {"发布设置_货号加在描述后面", "选择框_发布设置_货号加在描述后面", &S::item_number_after_description},
      {"发布设置_发布后自动上架", "选择框_发布设置_发布后自动上架", &S::auto_submit},
      {"发布设置_发布失败后自动重发", "选择框_发布设置_发布失败后自动重发", &S::republish_after_failure},
      {"发布设置_发布后有信息提示", "选择框_发布设置_发布后有信息提示", &S::message_at_end},
  };
  return boxes;
}

PublishSettings read_publish_settings(const std::function<std::string(std::string_view key)>& stored) {
  PublishSettings settings;
  for (const PublishSettingBox& box : publish_setting_boxes())
    settings.*box.flag = read_typed_whole(stored(box.key), kSettingNumber) == 1;
  const std::string interval_text = stored(kPublishIntervalKey);
  const std::optional<std::int64_t> interval = read_typed_whole(interval_text, kSecondsNumber);
  if (!interval)
    settings.interval_refusal = typed_number_refusal("商品发布间隔", interval_text, kSecondsNumber);
  // Nine digits at most: within 32 bits.
  settings.interval_seconds = interval.value_or(0) < 0 ? 3 : static_cast<std::int32_t>(interval.value_or(0));
  return settings;
}

PublishSettings publish_settings() { return g_settings.get(); }

void load_publish_settings() {
  const std::string file = config_path();
  const PublishSettings settings =
      read_publish_settings([&file](std::string_view key) { return rt::ini_read(file, "设置", key); });
  g_settings.set(settings);
  const rt::Window window = publish_window();
  if (!window.loaded()) return;
  for (const PublishSettingBox& box : publish_setting_boxes())
    window.check_box(box.box).set_checked(settings.*box.flag);
  // A value that did not read stays in the box for the seller to mend.
  if (settings.interval_refusal.empty())
    window.edit_box(kPublishIntervalBox).set_text(std::to_string(settings.interval_seconds));
}

void fill_publish_list() {
  const rt::Window window = publish_window();
  if (!window.loaded()) return;
  // A note read for the list it replaces must not land on this one.
  GoodsInShopNotes.stop();
  rt::ListView list = window.list_view(kPublishList);
  list.clear();
  const TextArray queue = shown_publish_queue();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(queue.size());
  // Every item gets its row, so row p - 1 is always queue position p.
  for (std::size_t p = 1; p <= queue.size(); ++p) {
    const TextArray parts = split_queue_item(queue[p - 1]);
    rows.push_back({std::to_string(p), parts.size() == 4 ? parts[3] : queue[p - 1], ""});
  }
  list.add_rows(rows);
  GoodsInShopNotes =
      window.start_job([queue, list] { note_goods_in_shop(queue, list); }, {.name = "核对店铺已有商品"});
}

void start_publishing() {
  const rt::Window window = publish_window();
  if (ShopAuthorisedFlag.load() != 1) {
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Warning;
    options.owner = window.loaded() ? &window : nullptr;
    rt::message_box("请先授权店铺", "提示", options);
    main_list_window().timer(kReloginTimer).set_interval(1);
    return;
  }
  if (PublishingFlag.load() == 1 || !window.loaded()) return;
  PublishAfterMoveFlag = 0;
  if (const std::string refusal = publish_settings().interval_refusal; !refusal.empty()) {
    rt::MessageBoxOptions options;
    options.icon = rt::Icon::Warning;
    options.owner = &window;
    rt::message_box(refusal, "提示", options);
    return;
  }
  // The last run has cleared its flag but may still be returning.
  PublishThreadHandle.wait();
  // Set here, before the thread exists, so a quick second click finds the
  // run already going and a stop pressed at once is not cleared by the start.
  PublishStopFlag = 0;
  PublishingFlag = 1;
  window.button(kStartPublishButton).set_enabled(false);
  // The rows' notes are written before the run's results, never over them.
  GoodsInShopNotes.wait();
  if (!window.loaded()) {
    PublishingFlag = 0;
    return;
  }
  // Every pause, resend and transfer of the run hears the stop button too.
  PublishThreadHandle =
      window.start_job(run_publish_queue_thread, {.name = "发布商品", .stop_flag = &PublishStopFlag});
}

void stop_publishing() {
  PublishStopFlag = 1;
  const rt::Window window = publish_window();
  if (!window.loaded()) return;
  rt::EditBox log = window.edit_box(kPublishLog);
  append_log_line([&log](std::string_view text) { log.append_text(text); }, "正在停止，请等待...");
}

void wait_publishing() {
  PublishThreadHandle.wait();
  GoodsInShopNotes.wait();
}

}  // namespace lark
