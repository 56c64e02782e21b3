// The publish window's settings (eight keys of section "设置" of
// "Config.ini"), and the window's commands that fill its list and start and
// stop the publish worker.
//
// The settings are mirrored in one PublishSettings value: publish_settings()
// gives a consistent copy from any thread, replaced whole at each load, so
// the worker never sees half of an update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

struct PublishSettings {
  bool random_order = false;                   // "发布设置_发布顺序随机模式"
  bool fast_upload = false;                    // "发布设置_快速上传模式"
  bool item_number_after_title = false;        // "发布设置_货号加在标题后面"
  bool item_number_after_description = false;  // "发布设置_货号加在描述后面"
  bool auto_submit = false;  // "发布设置_发布后自动上架" (box "发布后自动提交审核")
  bool republish_after_failure = false;  // "发布设置_发布失败后自动重发": shown and stored only
  bool message_at_end = false;           // "发布设置_发布后有信息提示"
  std::int32_t interval_seconds = 0;     // "发布设置_发布间隔"
  // Why the stored interval did not read, "" when it did: a run then does
  // not start, as a typo is not the seller's wish to publish without a pause.
  std::string interval_refusal;
};

// The seven check-box keys with their boxes, in the order they are loaded.
struct PublishSettingBox {
  std::string_view key;
  std::string_view box;
  bool PublishSettings::*flag;
};
const std::vector<PublishSettingBox>& publish_setting_boxes();
inline constexpr std::string_view kPublishIntervalKey = "发布设置_发布间隔";
inline constexpr std::string_view kPublishIntervalBox = "编辑框_发布设置_发布间隔";

// The settings from stored texts (`stored(key)`: "" when missing). A box is on
// only when its text reads as the integer 1; a negative interval is 3, an
// empty one 0, one that does not read 0 with interval_refusal saying so.
PublishSettings read_publish_settings(const std::function<std::string(std::string_view key)>& stored);

// A consistent copy of the settings as last loaded.
PublishSettings publish_settings();

// Reads the eight keys from "Config.ini" into publish_settings() and, when
// the publish window is loaded, ticks its boxes and writes the interval into
// its box.
void load_publish_settings();

// Fills the publish window's list from the queue it shows: one row per item.
void fill_publish_list();

// On the window thread: starts the publish worker, or refuses (no authorised
// shop: "请先授权店铺" and the main window's re-login timer; a worker already
// running: nothing).
void start_publishing();

// Asks the worker to stop (it ends after the step it is in) and says so in
// the log. Safe from any thread.
void stop_publishing();

// Waits for the worker, and the reading of the listed products for their
// rows' notes, to end, pumping on the window thread; the exit calls it after
// stop_publishing.
void wait_publishing();

}  // namespace lark
