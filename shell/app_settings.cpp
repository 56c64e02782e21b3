/*
 * Keeps the seller's settings in one guarded AppSettings value, filled from section "设置" of the
 * config file and mirrored in the main window's controls. key_rows ties each key to its control,
 * its writer, a reading rule, a fallback and the AppSettings member it fills. A load reads every
 * key through apply_rule into a fresh value, stores it whole, copies part of it into the store's
 * settings, and then, when the window is loaded, updates the controls. Each control handler writes
 * one key and then reloads everything, so the controls end up showing what the file holds. Loads
 * started off the window thread are moved onto it.
 */
#include "shell/app_settings.h"

#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <variant>

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/typed_numbers.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"
#include "runtime/skin.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/amounts.h"
#include "store/local_store.h"
#include "store/local_store_settings.h"
#include "store/main_window_readers.h"

namespace lark {

// Shown by the CheckWithHint handler after its key has been written with the box checked.
const char kSkuImagePerSizeHint[] =
    "此功能适用于相同颜色不同规格SKU图不同的商品，例如：手机壳，都是相同图案的，但是由于手机型号不同SKU图也不"
    "一样；"
    "例如：家居，相同颜色，由于尺寸不同的桌子抽屉个数也不同，这样SKU图就不一样，以此类推！所以勾选此功能可分"
    "别设置每个颜"
    "色对应款式的SKU图，而不是批量设置同一个颜色的图。不是这样的商品无需勾选；";

namespace {

// The load replaces this value whole, update_app_settings changes it in place, and app_settings
// returns a copy of it.
rt::Guarded<AppSettings> g_settings;

// Only a stored 13 hides the notice panel; the close button writes this value.
constexpr std::int32_t kNoticeHiddenValue = 13;
// Window alpha applied at the end of each load with a loaded window: 225 when "主界面_透明化" reads as
// on, 255 otherwise.
constexpr int kTranslucentAlpha = 225;
constexpr int kOpaqueAlpha = 255;

// Each rule expects one member type in its row's field. NoticeHidden, Nonzero, ExactlyOne and
// Inverted expect bool; AtLeastOne and Integer expect int32; ShelfLife and Folder expect string. A
// mismatched row would make std::get throw in apply_rule. Rows with a CheckBox control must hold a
// bool too, for load_here.
enum class Rule { NoticeHidden, Nonzero, ExactlyOne, Inverted, AtLeastOne, Integer, ShelfLife, Folder };
using Field = std::variant<bool AppSettings::*, std::int32_t AppSettings::*, std::string AppSettings::*>;

// fallback is read only by Rule::AtLeastOne.
struct KeyRow {
  SettingKey key;
  Rule rule;
  std::int32_t fallback;
  Field field;
};

using C = SettingControl;
using W = SettingWriter;
using S = AppSettings;

// Built once, on the first call. Its order is the order of reading and of setting_keys.
const std::vector<KeyRow>& key_rows() {
  // clang-format off
  static const std::vector<KeyRow> rows = {
      {{"提示_主界面", "画板_通知", C::NoticePanel, W::None}, Rule::NoticeHidden, 0, &S::notice_panel_hidden},
      {{"设置_规格_使用单规格", "选择框_规格_使用单规格", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::merge_specs_into_one},
      {{"采集_采集后自动优选分类", "选择框_采集_采集后自动优选分类", C::CheckBox, W::InvertedCheck}, Rule::Inverted, 0, &S::auto_choose_category},
      {{"图片_网络图全部保存到本地", "选择框_图片_网络图全部保存到本地", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::save_network_images_locally},
      {{"数据备份_导出数据每份商品个数", "编辑框_数据备份_导出数据每份商品个数", C::EditBox, W::EditBox}, Rule::AtLeastOne, 0, &S::export_products_per_file},
      {{"发布设置_价格限加", "选择框_采集_加价限制", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::limit_price_markup},
      {{"发布设置_是否为二手商品", "选择框_发布设置_是否为二手商品", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::second_hand_goods},
      {{"发布设置_不限制标题和描述字数", "选择框_发布设置_不限制标题和描述字数", C::CheckBox, W::None}, Rule::Nonzero, 0, &S::unlimited_title_length},
      {{"采集_相同颜色不同规格SKU图不同", "选择框_采集_相同颜色不同规格SKU图不同", C::CheckBox, W::CheckWithHint}, Rule::Nonzero, 0, &S::sku_image_per_size},
      {{"采集_把商品ID设置为商品货号", "选择框_采集_把商品ID设置为商品货号", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::item_id_as_item_code},
      {{"采集_把商品货号设置为SKU商家编码", "选择框_采集_把商品货号设置为SKU商家编码", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::item_code_as_sku_code},
      {{"采集_不同步库存", "选择框_不同步库存", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::keep_default_stock},
      {{"图片_使用第一张轮播图作为主图", "选择框_图片_使用第一张轮播图作为主图", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::first_carousel_as_main_image},
      {{"图片_删除原商品第一张主图", "选择框_图片_删除原商品第一张主图", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::drop_first_main_image},
      {{"发布设置_发布成功的商品允许再次发布", "选择框_发布设置_发布成功的商品允许再次发布", C::CheckBox, W::None}, Rule::Inverted, 0, &S::allow_republish},
      {{"发布设置_保质期", "编辑框_发布设置_保质期", C::EditBox, W::None}, Rule::ShelfLife, 0, &S::shelf_life_text},
      {{"采集_不采集0库存的SKU", "选择框_不采集0库存的SKU", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::skip_zero_stock_skus},
      {{"数据备份_导入数据不清空当前商品列表", "选择框_导入数据不清空当前商品列表", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::import_keeps_list},
      {{"数据备份_导入数据不显示已发布成功的", "选择框_导入数据不显示已发布成功的", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::import_hides_published},
      {{"图片_过滤杂图", "选择框_图片_过滤杂图", C::CheckBox, W::CheckBox}, Rule::Nonzero, 0, &S::filter_small_images},
      {{"图片_过滤杂图_图片宽高", "编辑框_过滤杂图_图片宽高", C::EditBox, W::EditBox}, Rule::AtLeastOne, 250, &S::small_image_size},
      {{"图片_自动分离", "选择框_图片_自动分离", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::split_tall_images},
      {{"图片_自动分离_图片宽高", "编辑框_图片自动分离_图片宽高", C::EditBox, W::EditBox}, Rule::AtLeastOne, 960, &S::split_image_height},
      {{"商品_默认库存", "编辑框_商品_默认库存", C::EditBox, W::EditBox}, Rule::AtLeastOne, 200, &S::default_stock},
      {{"图片_保存目录", "编辑框_图片_保存目录", C::EditBox, W::EditBox}, Rule::Folder, 0, &S::image_save_folder},
      {{"团购价_采加", "编辑框_团购价_采加", C::EditBox, W::EditBox}, Rule::Integer, 0, &S::group_price_markup},
      {{"市场价_团加", "编辑框_市场价_团加", C::EditBox, W::EditBox}, Rule::AtLeastOne, 200, &S::market_price_markup},
      {{"单买价_团加", "编辑框_单买价_团加", C::EditBox, W::EditBox}, Rule::AtLeastOne, 30, &S::single_price_markup},
      {{"加价_包含拼多多", "选择框_加价_包含拼多多", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::markup_includes_pinduoduo},
      {{"编码兼容", "选择框_编码兼容", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::encoding_compatible},
      {{"主界面_挂在右下角", "选择框_主界面_挂在右下角", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::tray_mode},
      {{"主界面_靠边隐藏", "选择框_主界面_靠边隐藏", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::edge_docking},
      {{"主界面_透明化", "选择框_主界面_透明化", C::CheckBox, W::CheckBox}, Rule::ExactlyOne, 0, &S::translucent_main_window},
  };
  // clang-format on
  return rows;
}

// The kind a key's number is read as: a stock, a markup in yuan, or a plain
// whole number (flags, sizes, counts).
const NumberKind& setting_kind(const KeyRow& row) {
  // The kind is chosen by matching the exact key text, so a key spelled differently here reads as
  // a plain setting number.
  if (row.key.key == "商品_默认库存") return kStockNumber;
  if (row.key.key == "团购价_采加" || row.key.key == "市场价_团加" || row.key.key == "单买价_团加")
    return kMarkupNumber;
  return kSettingNumber;
}

// The folder rule skips number parsing altogether. Every other row is read as one typed number:
// blank text counts as 0 without a note, while text that fails to read adds a note and also counts
// as 0.
void apply_rule(const KeyRow& row, std::string_view text, std::string_view program_folder, AppSettings& out) {
  const auto flag = [&](bool value) { out.*std::get<bool S::*>(row.field) = value; };
  const auto number = [&](std::int32_t value) { out.*std::get<std::int32_t S::*>(row.field) = value; };
  const auto words = [&](std::string value) {
    out.*std::get<std::string S::*>(row.field) = std::move(value);
  };
  if (row.rule == Rule::Folder) return words(read_image_folder(text, program_folder));
  // A value that is not one number of its kind is read as missing, never as
  // its leading digits, and the note says which key fell back.
  const NumberKind& kind = setting_kind(row);
  // Because blank is handled first, a missing key falls back silently; only text that is present
  // but unreadable is noted.
  const std::optional<std::int64_t> read =
      trim_blanks(text).empty() ? std::optional<std::int64_t>(0) : read_typed_whole(text, kind);
  if (!read)
    out.unreadable_notes.push_back(
        unreadable_number_text("设置“" + std::string(row.key.key) + "”的值", text, kind) +
        "，已按未设置处理");
  // Nine digits at most: within 32 bits.
  const auto n = static_cast<std::int32_t>(read.value_or(0));
  // Example: "12abc" for "图片_过滤杂图_图片宽高" adds a note, n becomes 0, AtLeastOne chooses the fallback,
  // and small_image_size is 250.
  switch (row.rule) {
    case Rule::NoticeHidden:
      return flag(n == kNoticeHiddenValue);
    case Rule::Nonzero:
      return flag(n != 0);
    case Rule::ExactlyOne:
      return flag(n == 1);
    case Rule::Inverted:
      return flag(n == 0);
    case Rule::AtLeastOne:
      // "0" and "-3" both give the row's fallback; "50" gives 50.
      return number(n >= 1 ? n : row.fallback);
    case Rule::Integer:
      return number(n);
    case Rule::ShelfLife:
      // Only 0 becomes "365". A negative number such as -30 is kept as "-30".
      return words(n != 0 ? std::to_string(n) : std::string("365"));
    case Rule::Folder:
      return;
  }
}

// Settings that fell back are told when the settings are loaded whole (at
// start, after a click), each once a run and settings file: a box being typed
// in passes through texts such as "1." that are no number yet, and the same
// value in another program folder's file is news.
void tell_unreadable_setting_notes(const AppSettings& settings, const std::string& file,
                                   const rt::Window& owner) {
  // Shared by every load and guarded, because a load without a window runs on whichever thread
  // calls it. Only pairs not seen before go into the warning text.
  static rt::Guarded<std::set<std::pair<std::string, std::string>>> told;
  std::string text;
  told.with([&](std::set<std::pair<std::string, std::string>>& notes) {
    for (const std::string& note : settings.unreadable_notes)
      if (notes.emplace(file, note).second) text += (text.empty() ? "" : "\n") + note;
  });
  if (!text.empty()) rt::warn(text, owner.loaded() ? &owner : nullptr);
}

// The text an edit box shows for its field.
std::string field_text(const KeyRow& row, const AppSettings& settings) {
  // Only edit box rows call this; a bool field would give "".
  if (auto* number = std::get_if<std::int32_t S::*>(&row.field)) return std::to_string(settings.**number);
  if (auto* text = std::get_if<std::string S::*>(&row.field)) return settings.**text;
  return {};
}

void store_settings_from(const AppSettings& settings) { g_settings.set(settings); }

// The load itself, on the window thread (or anywhere when there is no window).
void load_here(const rt::Window& window, bool keep_edit_texts) {
  // Without a loaded window, only the stored settings change; no control is touched.
  const bool mirror = window.loaded();
  if (mirror && window.form() == "main_window") set_product_file_dialog_defaults();

  const std::string file = config_path();
  const AppSettings settings = read_app_settings(
      [&](std::string_view key) { return rt::ini_read(file, kSettingsSection, key); }, rt::program_folder());
  store_settings_from(settings);
  // Starts from the store's current settings, so fields these keys do not cover keep their values.
  StoreSettings store = store_settings();
  store.image_save_folder = settings.image_save_folder;
  store.drop_first_main_image = settings.drop_first_main_image;
  store.first_carousel_as_main_image = settings.first_carousel_as_main_image;
  store.group_price_markup = settings.group_price_markup;
  store.single_price_markup = settings.single_price_markup;
  store.market_price_markup = settings.market_price_markup;
  store.limit_price_markup = settings.limit_price_markup;
  store.markup_includes_pinduoduo = settings.markup_includes_pinduoduo;
  store.keep_default_stock = settings.keep_default_stock;
  store.default_stock = settings.default_stock;
  store.item_code_as_sku_code = settings.item_code_as_sku_code;
  store.sku_image_per_size = settings.sku_image_per_size;
  store.auto_choose_category = settings.auto_choose_category;
  store.export_products_per_file = settings.export_products_per_file;
  store.import_keeps_list = settings.import_keeps_list;
  store.import_hides_published = settings.import_hides_published;
  store.image_options = {settings.split_tall_images, settings.split_image_height,
                         settings.filter_small_images, settings.small_image_size,
                         settings.save_network_images_locally};
  set_store_settings(store);
  if (!mirror) return;
  // Notes are told only on full loads. A load that keeps the edit texts follows typing in a box.
  if (!keep_edit_texts) tell_unreadable_setting_notes(settings, file, window);

  for (const KeyRow& row : key_rows()) {
    const SettingKey& key = row.key;
    switch (key.kind) {
      case C::NoticePanel:
        window.panel(key.control).set_visible(!settings.notice_panel_hidden);
        break;
      case C::CheckBox:
        window.check_box(key.control).set_checked(settings.*std::get<bool S::*>(row.field));
        break;
      case C::EditBox:
        // When keep_edit_texts is true, an edit box keeps what the seller is typing rather than
        // the value as read back.
        if (!keep_edit_texts) window.edit_box(key.control).set_text(field_text(row, settings));
        break;
      case C::None:
        break;
    }
  }
  set_window_alpha(window, settings.translucent_main_window ? kTranslucentAlpha : kOpaqueAlpha);
}

// The warning is owned by the window only while it is loaded.
void tell_write_failure(const rt::IniWritten& failed, const rt::Window* owner) {
  tell_setting_not_saved(failed, [owner](const std::string& text) {
    rt::warn(text, owner && owner->loaded() ? owner : nullptr);
  });
}

}  // namespace

AppSettings app_settings() { return g_settings.get(); }

void update_app_settings(const std::function<void(AppSettings&)>& change) { g_settings.with(change); }

// Unlike apply_rule, this always reads the text as a plain setting number and records no note when
// it fails.
std::int32_t setting_integer(std::string_view text) {
  // Nine digits at most: within 32 bits.
  return static_cast<std::int32_t>(read_typed_whole(text, kSettingNumber).value_or(0));
}

// These three apply the same tests as the Nonzero, ExactlyOne and Inverted cases in apply_rule.
bool read_nonzero(std::string_view text) { return setting_integer(text) != 0; }
bool read_exactly_one(std::string_view text) { return setting_integer(text) == 1; }
bool read_inverted(std::string_view text) { return setting_integer(text) == 0; }

std::int32_t read_at_least_one(std::string_view text, std::int32_t fallback) {
  const std::int32_t value = setting_integer(text);
  return value >= 1 ? value : fallback;
}

std::string read_shelf_life(std::string_view text) {
  const std::int32_t value = setting_integer(text);
  return value != 0 ? std::to_string(value) : std::string("365");
}

// Example: " D:\img " trims to "D:\img" and gains '/', giving "D:\img/". A text already ending in
// '/' or '\' is kept as it is.
std::string read_image_folder(std::string_view text, std::string_view program_folder) {
  std::string folder = trim_blanks(text);
  if (folder.empty()) return rt::join_path(program_folder, "download") + "/";
  // Config.ini holds the path as chosen; older files carry the separator too.
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// For an inverted key a checked box stores "0". "采集_采集后自动优选分类" checked writes "0", Rule::Inverted
// reads 0 as true, and the next load checks the box again.
std::string check_box_value(bool checked, bool inverted) { return checked != inverted ? "1" : "0"; }

// CR and LF are removed before trimming, so a pasted "12\r\n" stores "12".
std::string edit_box_value(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') value += c;
  return trim_blanks(value);
}

const std::vector<SettingKey>& setting_keys() {
  static const std::vector<SettingKey> keys = [] {
    std::vector<SettingKey> out;
    for (const KeyRow& row : key_rows()) out.push_back(row.key);
    return out;
  }();
  return keys;
}

// Every row is applied to a default AppSettings, so a missing key gets its rule's result for 0,
// not the member's initializer. For example, allow_republish reads as true through Inverted.
AppSettings read_app_settings(const std::function<std::string(std::string_view key)>& stored,
                              std::string_view program_folder) {
  AppSettings settings;
  for (const KeyRow& row : key_rows()) apply_rule(row, stored(row.key.key), program_folder, settings);
  return settings;
}

// If the call to the window thread does not run, the load happens on the calling thread instead.
void load_settings(const rt::Window& window, bool keep_edit_texts) {
  if (!rt::on_window_thread() && window.loaded() &&
      rt::run_on_window_thread([&] { load_here(window, keep_edit_texts); }))
    return;
  load_here(window, keep_edit_texts);
}

void load_settings(bool keep_edit_texts) { load_settings(main_window(), keep_edit_texts); }

// Removing CR and LF keeps the value on a single line of the file.
rt::IniWritten write_setting(std::string_view key, std::string_view value) {
  std::string clean;
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  return rt::ini_write(config_path(), kSettingsSection, key, clean);
}

// Handlers hold copies of the window, the control and the key. The key's string_views point into
// the static table, which outlives every handler.
void bind_settings_controls(const rt::Window& window) {
  for (const KeyRow& row : key_rows()) {
    const SettingKey key = row.key;
    switch (key.writer) {
      case W::CheckBox:
      case W::InvertedCheck:
      case W::CheckWithHint: {
        rt::CheckBox box = window.check_box(key.control);
        box.on_click([window, box, key]() mutable {
          const bool checked = box.checked();
          const rt::IniWritten stored =
              write_setting(key.key, check_box_value(checked, key.writer == W::InvertedCheck));
          if (!stored) {
            tell_write_failure(stored, &window);
          } else if (key.writer == W::CheckWithHint && checked) {
            rt::MessageBoxOptions options;
            options.owner = &window;
            rt::message_box(kSkuImagePerSizeHint, "提示", options);
          }
          // The reload runs even after a failed write, so the box returns to the stored state.
          load_settings(window, false);
        });
        break;
      }
      case W::EditBox: {
        rt::EditBox box = window.edit_box(key.control);
        box.on_edited([window, box, key]() mutable {
          const rt::IniWritten stored = write_setting(key.key, edit_box_value(box.text()));
          if (!stored) tell_write_failure(stored, &window);
          // What was typed stays, unless it could not be stored.
          load_settings(window, static_cast<bool>(stored));
        });
        break;
      }
      case W::None:
        break;
    }
  }

  // The panel hides at once, whether or not the write succeeds, and nothing is reloaded.
  rt::Panel notice = window.panel("画板_通知");
  window.button("按钮_关闭通知").on_click([window, notice]() mutable {
    notice.set_visible(false);
    if (const rt::IniWritten stored = write_setting("提示_主界面", std::to_string(kNoticeHiddenValue));
        !stored)
      tell_write_failure(stored, &window);
  });

  // Run only when the seller picks an item: filling the combos at start-up writes nothing.
  bind_spec_combos(window);
}

void set_window_alpha(const rt::Window& window, int alpha) {
  if (!skin_kit_loaded()) return;
  // The window is copied into a handle that can be passed to rt::set_window_alpha.
  rt::Window target = window;
  rt::set_window_alpha(target, alpha);
}

}  // namespace lark
