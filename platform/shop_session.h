// The shop session: keeping the current shop's access token usable (probe,
// refresh, code exchange, back-office fallback, asking the seller to
// authorise again), loading and refreshing its authorised categories, and the
// main-window units that go with them.
//
// Platform code does not reach the shell: the shell installs the hooks below
// and calls bind_session_units when the main window is created.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include "platform/session_jobs.h"

#include "platform/merchant_session.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/ini.h"

namespace lark {

inline constexpr std::string_view kCategoryTimer = "时钟_更新商品分类";
inline constexpr std::string_view kReloginTimer = "时钟_重新登录店铺";
inline constexpr std::string_view kLoginWindowTimer = "时钟_载入登录窗口";
inline constexpr std::string_view kCategoryCombo = "组合框_商品分类";
inline constexpr std::string_view kFreightCombo = "组合框_运费模板";
inline constexpr std::string_view kFastRefreshButton = "按钮_更新分类";
inline constexpr std::string_view kNormalRefreshButton = "按钮_更新分类_正常";
inline constexpr std::string_view kRefreshProgressBox = "编辑框_更新分类进度";
inline constexpr std::string_view kShopLabel = "标签_店铺";
inline constexpr std::string_view kCategoryMenu = "更新分类";
inline constexpr std::string_view kCategoriesUpdatedKey = "商品分类_更新时间";

struct SessionWindowHooks {
  std::function<rt::Window()> main_window;
  // The main window's long-job switch: true disables its editing buttons.
  std::function<void(bool disabled)> set_main_buttons_enabled;
  // Writes one key of section "设置" (and whatever the settings loader does with it).
  std::function<rt::IniWritten(std::string_view key, std::string_view value)> write_setting;
  std::function<void()> start_freight_templates;
};
void set_session_window_hooks(SessionWindowHooks hooks);

// What the session's hooks give the rest of the shop client: the main window
// (empty when none), the "设置" keys, and a "提示" box owned by the main window.
// Every key the shop client writes stands for something the seller did (a
// pick, a search, 更新分类): a write that fails is told as every window tells
// it (tell_setting_not_saved), in a box owned by the main window.
rt::Window session_main_window();
std::string read_session_setting(std::string_view key);
void write_session_setting(std::string_view key, std::string_view value);
void show_session_box(std::string_view text, rt::Icon icon);

// Declares the session's timers, binds the category buttons and the menu
// "更新分类", and hides the progress box.
void bind_session_units(const rt::Window& main_window);

// ---- tokens and the session check

// One refresh at a time: a caller arriving while one runs waits and takes its
// outcome (the platform may accept a refresh token only once). A usable
// answer is stored in the shop store. `stale_token` is the access token the
// caller found wanting: when it has been replaced meanwhile, nothing is sent.
TokenOutcome refresh_access_token(std::string_view stale_token);

// The session check (force is always 0 in this program): refresh when the
// access token has less than an hour left, else probe it; when neither works,
// fall back to the back office and, failing that, ask for a new authorisation.
void check_shop_session(bool force);
// Runs the check on a worker; the future is ready when the check has ended,
// which the start-up timer and the category timer wait for.
SessionJob session_check_thread(bool force);
// Stores the current shop's tokens; after a refresh the stored refresh-token
// expiry stays as it was. NotFound when the tokens belong to no current shop
// (nothing is stored); a failure has been told to the seller by the store,
// with its file and cause, and the session goes on with the tokens in memory.
[[nodiscard]] ShopResult save_shop_session(bool after_refresh);

// Handler of 时钟_更新商品分类: checks the session with the window disabled,
// then loads the freight templates and, for a new shop, its categories.
void on_category_timer();
// The main window's 标签_店铺 names the current shop, or none.
void show_working_shop_name();

// ---- categories

// From the shop's file when it is current, else by a refresh when authorised,
// else the shop manager is asked for.
void load_categories();
SessionJob load_categories_thread();
// fast: the vendor's list; otherwise the walk of the category tree. One
// refresh at a time; the old list stays until a new one is complete.
void refresh_categories(bool fast);
SessionJob refresh_categories_thread(bool fast);
// Selects the remembered item: kind 0 the category box, 1 the freight-template box.
void restore_saved_choice(int kind);

// Arms the main window's timers (1 ms) whose handlers open the platform
// login and the shop manager.
void arm_relogin_timer();
void arm_login_window_timer();
// The test of the main window's shop buttons: true when the current shop is
// authorised, otherwise the re-login timer is armed and false returned.
bool authorised_or_relogin();

}  // namespace lark
