// The seller's settings: section "设置" of "Config.ini", mirrored in one
// AppSettings value and in the settings controls of the main window.
//
// Other subsystems never read the file for these keys; they take a copy with
// app_settings(), which is safe from any thread and always consistent (it is
// replaced whole, so no reader sees half of an update).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"
#include "runtime/ini.h"

namespace lark {

inline constexpr std::string_view kSettingsSection = "设置";

struct AppSettings {
  bool notice_panel_hidden = false;           // "提示_主界面" is 13
  bool merge_specs_into_one = false;          // "设置_规格_使用单规格"
  bool auto_choose_category = true;           // "采集_采集后自动优选分类" (stored inverted)
  bool save_network_images_locally = false;   // "图片_网络图全部保存到本地"
  std::int32_t export_products_per_file = 0;  // "数据备份_导出数据每份商品个数" (0: one file)
  bool limit_price_markup = false;            // "发布设置_价格限加"
  bool second_hand_goods = false;             // "发布设置_是否为二手商品"
  bool unlimited_title_length = false;        // "发布设置_不限制标题和描述字数"
  bool sku_image_per_size = false;            // "采集_相同颜色不同规格SKU图不同"
  bool item_id_as_item_code = false;          // "采集_把商品ID设置为商品货号"
  bool item_code_as_sku_code = false;         // "采集_把商品货号设置为SKU商家编码"
  bool keep_default_stock = false;            // "采集_不同步库存"
  bool first_carousel_as_main_image = false;  // "图片_使用第一张轮播图作为主图"
  bool drop_first_main_image = false;         // "图片_删除原商品第一张主图"
  bool allow_republish = true;  // "发布设置_发布成功的商品允许再次发布" (stored inverted)
  std::string shelf_life_text = "365";     // "发布设置_保质期"
  bool skip_zero_stock_skus = false;       // "采集_不采集0库存的SKU"
  bool import_keeps_list = false;          // "数据备份_导入数据不清空当前商品列表"
  bool import_hides_published = false;     // "数据备份_导入数据不显示已发布成功的"
  bool filter_small_images = false;        // "图片_过滤杂图"
  std::int32_t small_image_size = 250;     // "图片_过滤杂图_图片宽高"
  bool split_tall_images = false;          // "图片_自动分离"
  std::int32_t split_image_height = 960;   // "图片_自动分离_图片宽高"
  std::int32_t default_stock = 200;        // "商品_默认库存"
  std::string image_save_folder;           // "图片_保存目录" ("<program folder>/download/" when empty)
  std::int32_t group_price_markup = 0;     // "团购价_采加" (any value, negatives too)
  std::int32_t market_price_markup = 200;  // "市场价_团加"
  std::int32_t single_price_markup = 30;   // "单买价_团加"
  bool markup_includes_pinduoduo = false;  // "加价_包含拼多多"
  bool encoding_compatible = false;        // "编码兼容"
  bool tray_mode = false;                  // "主界面_挂在右下角"
  bool edge_docking = false;               // "主界面_靠边隐藏"
  bool translucent_main_window = false;    // "主界面_透明化"
  // One line for every key whose value did not read and fell back as if missing.
  std::vector<std::string> unreadable_notes;
};

// A consistent copy of the settings as last loaded; the defaults before the first load.
AppSettings app_settings();
// Changes the settings in place (one writer at a time), such as the image
// panel's folder choice, which replaces the folder without a reload.
void update_app_settings(const std::function<void(AppSettings&)>& change);

// ---- The reading rules: a key's stored text (empty when missing) to its value.

// The integer a stored text stands for, read as a typed number is ("1,000",
// "１００", "-5"); empty, or anything that is not one whole number of at most
// nine digits ("1.5", "12abc", "1e2"), reads as 0, as a missing key does.
std::int32_t setting_integer(std::string_view text);
bool read_nonzero(std::string_view text);
bool read_exactly_one(std::string_view text);
bool read_inverted(std::string_view text);  // missing means on
// The value when it is 1 or more, else `fallback`.
std::int32_t read_at_least_one(std::string_view text, std::int32_t fallback);
// The integer as text when it is not 0, else "365".
std::string read_shelf_life(std::string_view text);
// Trimmed text ending in a separator (added when missing); empty gives "<program folder>/download/".
std::string read_image_folder(std::string_view text, std::string_view program_folder);

// What a settings control writes: "1"/"0" for a check box, the trimmed text of
// an edit box, in both cases free of CR and LF.
std::string check_box_value(bool checked, bool inverted);
std::string edit_box_value(std::string_view text);

// ---- The key table, in the order load_settings reads the keys.

enum class SettingControl { None, NoticePanel, CheckBox, EditBox };
enum class SettingWriter {
  None,           // nothing in the main window writes the key
  CheckBox,       // "1" checked, "0" not
  InvertedCheck,  // "0" checked, "1" not
  CheckWithHint,  // as CheckBox, with an explanation when checked
  EditBox,        // the trimmed text as typed
};
struct SettingKey {
  std::string_view key;
  std::string_view control;  // unit of the main window; empty when none
  SettingControl kind = SettingControl::None;
  SettingWriter writer = SettingWriter::None;
};
const std::vector<SettingKey>& setting_keys();

// All settings from stored texts: `stored(key)` gives a key's text, empty when missing.
AppSettings read_app_settings(const std::function<std::string(std::string_view key)>& stored,
                              std::string_view program_folder);

// ---- Loading and the handlers.

// Re-reads every key from "Config.ini" into app_settings() (and the store's
// settings) and into `window`'s settings controls: check boxes always, edit
// boxes only when `keep_edit_texts` is false; shows or hides the notice panel
// and sets the window's transparency. Called from a worker, the whole load
// runs on the window thread and the worker waits for it.
void load_settings(const rt::Window& window, bool keep_edit_texts);
// The same for the main window (only the settings when it is not loaded).
void load_settings(bool keep_edit_texts);

// Writes one key of section "设置" (CR and LF dropped); false, saying why,
// when the file cannot be written.
[[nodiscard]] rt::IniWritten write_setting(std::string_view key, std::string_view value);

// Binds the handlers of the settings controls, the notice panel's close
// button and the spec combos 组合框_规格1 and 组合框_规格2 in `window`. A
// control whose value cannot be written shows the stored value again, and the
// first such failure of a run is told in a "提示" box naming the file.
void bind_settings_controls(const rt::Window& window);

// Transparency through the skin kit: nothing when the kit is not loaded.
void set_window_alpha(const rt::Window& window, int alpha);

// The explanation shown when "采集_相同颜色不同规格SKU图不同" is turned on.
extern const char kSkuImagePerSizeHint[];

}  // namespace lark
