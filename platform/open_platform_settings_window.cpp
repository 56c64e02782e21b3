/*
 * Shows a modal dialog that edits the open-platform client id, secret and callback address,
 * prefilled from their current settings. Its 保存 button passes the three box texts to
 * save_open_platform_settings, which trims and checks them and writes each as a service setting.
 * The dialog closes and reports saved only when that call returns empty text; otherwise it warns
 * and stays open.
 */
#include "platform/open_platform_settings_window.h"

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_login_window.h"
#include "runtime/forms_commands.h"
#include "runtime/ini.h"

namespace lark {
namespace {

constexpr const char* kForm = "open_platform_settings_window";
constexpr const char* kClientIdBox = "编辑框_应用ID";
constexpr const char* kSecretBox = "编辑框_应用密钥";
constexpr const char* kCallbackBox = "编辑框_授权回调地址";

bool web_address(std::string_view text) {
  return text.starts_with("https://") || text.starts_with("http://");
}

void on_created(rt::Window& window, bool& saved) {
  window.edit_box(kClientIdBox).set_text(open_platform_client_id());
  window.edit_box(kSecretBox).set_text(open_platform_client_secret());
  window.edit_box(kCallbackBox).set_text(oauth_callback_url());
  window.label("标签_设置文件").set_text("保存到设置文件：" + config_path() + "（服务）");
  // The window is copied into the lambda (mutable, to call its non-const methods); `saved` is the
  // caller's flag, read after the modal dialog closes.
  window.button("按钮_保存").on_click([window, &saved]() mutable {
    const std::string problem =
        save_open_platform_settings(window.edit_box(kClientIdBox).text(), window.edit_box(kSecretBox).text(),
                                    window.edit_box(kCallbackBox).text());
    if (!problem.empty()) {
      rt::warn(problem, &window);
      return;
    }
    saved = true;
    window.close();
  });
  window.button("按钮_取消").on_click([window]() mutable { window.close(); });
}

}  // namespace

// Built once; these names must match the controls on_created looks up.
const std::vector<rt::UnitSpec>& open_platform_settings_window_units() {
  static const std::vector<rt::UnitSpec> units = {
      {kClientIdBox, rt::UnitKind::EditBox}, {kSecretBox, rt::UnitKind::EditBox},
      {kCallbackBox, rt::UnitKind::EditBox}, {"标签_设置文件", rt::UnitKind::Label},
      {"按钮_保存", rt::UnitKind::Button},   {"按钮_取消", rt::UnitKind::Button},
  };
  return units;
}

bool open_platform_settings_dialog(const rt::Window* owner) {
  bool saved = false;
  rt::Window::Options options;
  options.modal = true;
  // An owner that is not loaded is dropped, so the dialog opens without one.
  options.owner = owner && owner->loaded() ? owner : nullptr;
  rt::Window::load(
      kForm, [&saved](rt::Window& window) { on_created(window, saved); }, options);
  return saved;
}

std::string save_open_platform_settings(std::string_view client_id, std::string_view secret,
                                        std::string_view callback) {
  // Stored trimmed, so " abc " is saved as "abc"; a box holding only blanks counts as empty.
  const std::string id = trim_blanks(client_id), key = trim_blanks(secret), back = trim_blanks(callback);
  if (id.empty() || key.empty() || back.empty()) return "请填写应用ID、应用密钥和授权回调地址";
  if (!web_address(back)) return "授权回调地址须以 https:// 或 http:// 开头";
  const std::pair<const char*, const std::string*> values[] = {
      {kClientIdKey, &id}, {kClientSecretKey, &key}, {kOAuthCallbackKey, &back}};
  // Keys are written in order, stopping at the first one the settings file refuses and returning
  // its text.
  for (const auto& [name, value] : values)
    // The save's own answer, so told at every click of 保存, unlike a setting a control writes.
    if (const rt::IniWritten stored = set_service_setting(name, *value); !stored)
      return setting_not_saved_text(stored);
  return {};
}

std::string missing_open_platform_settings_text() {
  return "尚未配置开放平台应用ID或授权回调地址，无法授权店铺。\n设置文件：" + config_path() + "（服务/" +
         kClientIdKey + "、服务/" + kOAuthCallbackKey + "）\n现在设置吗？";
}

}  // namespace lark
