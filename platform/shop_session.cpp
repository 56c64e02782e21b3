#include "platform/shop_session.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "foundation/json_document.h"
#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "foundation/vendor_service.h"
#include "platform/category_search.h"
#include "platform/freight_templates.h"
#include "platform/platform_answers.h"
#include "platform/router_api.h"
#include "platform/session_jobs.h"
#include "platform/shop_session_globals.h"
#include "platform/token_refresh.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "runtime/program_log.h"
#include "store/app_flags.h"
#include "store/combo_choice.h"
#include "store/local_store.h"
#include "store/product_editor.h"
#include "store/shop_store.h"

namespace lark {
namespace {

// Error codes with which the router says the access token has run out.
constexpr std::array<long long, 1> kExpiredTokenCodes = {10019};
constexpr long long kAccessMarginSeconds = 3600;
constexpr long long kRefreshMarginSeconds = 600;
constexpr std::string_view kProbeMethod = "pdd.goods.authorization.cats";
constexpr std::string_view kProbeResponse = "goods_auth_cats_get_response";
constexpr std::string_view kFastCaption = "快速更新分类";
constexpr std::string_view kNormalCaption = "正常更新分类";
constexpr std::string_view kRefreshFailed = "未加载到商品分类，请重试\r\n";

rt::Hook<SessionWindowHooks> g_hooks{"set_session_window_hooks"};

SessionWindowHooks hooks() { return g_hooks.get(); }

rt::Window session_window() {
  const SessionWindowHooks h = hooks();
  return h.main_window ? h.main_window() : rt::Window();
}

// Units of the main window; handles that do nothing once it has gone (at
// program exit a worker may still be writing).
template <class Unit, class Lookup>
Unit main_unit(const rt::Window& window, Lookup lookup) {
  return window.loaded() ? lookup(window) : Unit();
}
rt::Combo category_combo(const rt::Window& window) {
  return main_unit<rt::Combo>(window, [](const rt::Window& w) { return w.combo(kCategoryCombo); });
}

long long now_seconds() { return store_unix_ms() / 1000; }

std::string read_setting(std::string_view key) { return rt::ini_read(config_path(), "设置", key); }

void set_buttons_disabled(bool disabled) {
  const SessionWindowHooks h = hooks();
  if (h.set_main_buttons_enabled) h.set_main_buttons_enabled(disabled);
}

void show_box(std::string_view text, rt::Icon icon) {
  const rt::Window owner = session_window();
  rt::MessageBoxOptions options;
  options.icon = icon;
  options.owner = owner.loaded() ? &owner : nullptr;
  rt::job_message_box(text, "提示", options);
}

void write_setting(std::string_view key, std::string_view value) {
  const SessionWindowHooks h = hooks();
  const rt::IniWritten written =
      h.write_setting ? h.write_setting(key, value) : rt::ini_write(config_path(), "设置", key, value);
  if (!written)
    tell_setting_not_saved(written, [](const std::string& text) { show_box(text, rt::Icon::Warning); });
}

void arm_timer(std::string_view name) {
  const rt::Window window = session_window();
  if (window.loaded()) window.timer(name).start_once(1);
}

// The seller must authorise again; `reason` is the platform's word on a refused refresh.
void ask_for_relogin(const std::string& reason) {
  arm_relogin_timer();
  ReloginRequested = 1;
  if (!reason.empty()) show_box(reason, rt::Icon::Warning);
}

bool refresh_token_has_time(long long now) {
  return text_to_int64(current_shop().refresh_expiry) - now - kRefreshMarginSeconds > 0;
}

struct RefreshFlight {
  std::mutex mu;
  std::condition_variable done;
  bool running = false;
  std::uint64_t finished = 0;
  TokenOutcome last;
};
RefreshFlight g_refresh;

std::atomic<bool> g_category_timer_running{false};

// What the probe learnt of the access token. Only the platform's refusal (or
// a request it could not be sent for want of the app's credentials) doubts
// the token; no answer, a cut one or a gateway's page says nothing of it.
enum class ProbeWord { Usable, Refused, Silent };

// ShopAuthorisedFlag keeps the token's state as the numbers every reader of
// the flag has known: 1 alone means the shop may call the platform.
int authorised_flag(TokenResult result) {
  switch (result) {
    case TokenResult::Usable:
      return 1;
    case TokenResult::NoUsableToken:
      return 2;
    case TokenResult::NoCode:
      return 3;
  }
  return 2;
}

ProbeWord probe_access_token(std::string& why) {
  const CallAnswer answer = call_open_api(kProbeMethod, {});
  JsonDocument reply;
  why = router_answer_failure(answer, kProbeResponse, reply);
  if (why.empty()) return ProbeWord::Usable;
  if (!answer.unsent_why.empty() || is_refusal_answer(reply)) return ProbeWord::Refused;
  return ProbeWord::Silent;
}

// A slow or broken network is no reason to send the seller to sign in
// again: the token serves until its stored expiry, and each call that needs
// it tells its own failure.
void keep_token_without_word(std::string_view why) {
  ShopAuthorisedFlag = 1;
  rt::log_line("店铺授权未能检查（" + std::string(why.empty() ? "平台无应答" : why) +
               "），按授权有效期继续使用");
}

void category_button_clicked(bool fast) {
  if (authorised_or_relogin()) refresh_categories_thread(fast);
}

}  // namespace

void set_session_window_hooks(SessionWindowHooks h) { g_hooks.set(std::move(h)); }

rt::Window session_main_window() { return session_window(); }
std::string read_session_setting(std::string_view key) { return read_setting(key); }
void write_session_setting(std::string_view key, std::string_view value) { write_setting(key, value); }
void show_session_box(std::string_view text, rt::Icon icon) { show_box(text, icon); }

void arm_relogin_timer() { arm_timer(kReloginTimer); }
void arm_login_window_timer() { arm_timer(kLoginWindowTimer); }

bool authorised_or_relogin() {
  if (ShopAuthorisedFlag == 1) return true;
  arm_relogin_timer();
  return false;
}

void bind_session_units(const rt::Window& window) {
  window.timer(kCategoryTimer, [] { on_category_timer(); });
  // Their handlers belong to the platform-login window.
  window.timer(kReloginTimer);
  window.timer(kLoginWindowTimer);
  window.button(kFastRefreshButton).on_click([] { category_button_clicked(true); });
  window.button(kNormalRefreshButton).on_click([] { category_button_clicked(false); });
  rt::Menu menu = window.menu_bar_menu(kCategoryMenu);
  menu.add_item("快速更新", [] { refresh_categories_thread(true); });
  menu.add_item("正常更新", [] { refresh_categories_thread(false); });
  window.edit_box(kRefreshProgressBox).set_visible(false);
  bind_category_search_units(window);
  bind_freight_template_units(window);
}

// ---- tokens ---------------------------------------------------------------------

bool is_expired_token_answer(std::string_view answer) {
  if (answer.find("error_response") == std::string_view::npos) return false;
  JsonDocument doc;
  if (!doc.parse(answer)) return false;
  const long long code = doc.get_int64("error_response.error_code");
  for (long long expired : kExpiredTokenCodes)
    if (code == expired) return true;
  return false;
}

TokenOutcome refresh_access_token(std::string_view stale_token) {
  std::unique_lock lock(g_refresh.mu);
  if (g_refresh.running) {
    const std::uint64_t seen = g_refresh.finished;
    g_refresh.done.wait(lock, [&] { return g_refresh.finished != seen; });
    return g_refresh.last;
  }
  // A refresh that ended just before this caller came replaced the token already.
  if (current_access_token() != stale_token) return TokenOutcome{TokenResult::Usable};
  g_refresh.running = true;
  lock.unlock();
  TokenOutcome outcome = merchant_session()->request_token(1);
  if (outcome.result == TokenResult::Usable) outcome.stored = save_shop_session(true);
  lock.lock();
  g_refresh.running = false;
  ++g_refresh.finished;
  g_refresh.last = outcome;
  g_refresh.done.notify_all();
  return outcome;
}

CallAnswer send_with_token_refresh(const std::function<CallAnswer(const std::string& token)>& send) {
  const std::string token = current_access_token();
  CallAnswer answer = send(token);
  if (!is_expired_token_answer(answer.text) || job_stop_requested()) return answer;
  // Another call may have refreshed already: then its token is taken as it stands.
  if (current_access_token() == token) {
    if (!refresh_token_has_time(now_seconds())) return answer;
    if (refresh_access_token(token).result != TokenResult::Usable) return answer;
  }
  return send(current_access_token());
}

ShopResult save_shop_session(bool after_refresh) {
  const CurrentShop shop = current_shop();
  const std::string owner = TokenOwnerId.get();
  // Tokens are stored only under the shop they belong to.
  if (owner.empty() || shop.shop_id != owner) return ShopResult::NotFound;
  ShopRecord record;
  record.shop_id = owner;
  record.token = shop.token;
  record.token_expiry = shop.token_expiry;
  record.refresh_token = shop.refresh_token;
  if (!after_refresh) record.refresh_expiry = shop.refresh_expiry;
  record.login_name = shop.login_name;
  record.password = shop.password;
  record.cookie = shop.cookie;
  return local_store().shop_record(ShopMode::Save, record);
}

void check_shop_session(bool force) {
  const std::string shop_at_start = current_shop().shop_id;
  std::string refusal;
  if (!force) {
    const long long now = now_seconds();
    SessionCheckedAt.set(std::to_string(now));
    const CurrentShop shop = current_shop();
    if (text_to_int64(shop.token_expiry) - now - kAccessMarginSeconds < 0) {
      if (text_to_int64(shop.refresh_expiry) - now - kRefreshMarginSeconds > 0) {
        const TokenOutcome refreshed = refresh_access_token(shop.token);
        // After a switch the new shop's own check decides.
        if (current_shop().shop_id != shop_at_start) return;
        ShopAuthorisedFlag = authorised_flag(refreshed.result);
        if (refreshed.result == TokenResult::Usable) {
          ReloginRequested = 0;
          return;
        }
        if (refreshed.refused) {
          refusal = refreshed.message;
        } else if (text_to_int64(shop.token_expiry) > now) {
          keep_token_without_word(refreshed.message);
          return;
        }
      }
    } else {
      std::string why;
      const ProbeWord word = probe_access_token(why);
      if (word == ProbeWord::Usable) {
        ShopAuthorisedFlag = 1;
        ReloginRequested = 0;
        return;
      }
      if (word == ProbeWord::Silent) {
        keep_token_without_word(why);
        return;
      }
    }
  }
  const SessionCheck back_office = merchant_session()->check_session();
  BackOfficeSessionOk = back_office.live() ? 1 : 0;
  if (back_office.state == SessionState::Unreachable) {
    // Signing in again cannot open a back office that does not answer; only
    // the platform's own refusal of the token still asks for it.
    rt::log_line("网页后台登录未能检查（" + back_office.cause + "）");
    if (!refusal.empty()) ask_for_relogin(refusal);
    return;
  }
  if (back_office.state == SessionState::Ended) {
    ask_for_relogin(refusal);
    return;
  }
  ReloginRequested = 0;
  // A code is exchanged only by the sign-in that captured it (the shop
  // registration); one found here would belong to another attempt, perhaps
  // another shop, so the check has no code to exchange.
  ShopAuthorisedFlag = authorised_flag(TokenResult::NoCode);
  if (!refusal.empty()) ask_for_relogin(refusal);
}

SessionJob session_check_thread(bool force) {
  return start_session_job([force] { check_shop_session(force); }, "检查店铺登录");
}

void on_category_timer() {
  // The wait below pumps events, so the timer could fire again inside it.
  if (g_category_timer_running.exchange(true)) return;
  struct Release {
    ~Release() { g_category_timer_running = false; }
  } release;
  rt::Window window = session_window();
  if (!window.loaded()) return;
  window.timer(kCategoryTimer).stop();
  const std::string working = current_shop().shop_id;
  WorkingShopId.set(working);
  window.label(kShopLabel).set_text(working);
  window.set_enabled(false);

  wait_session_job(session_check_thread(false));
  if (ShopAuthorisedFlag == 1) {
    if (const SessionWindowHooks h = hooks(); h.start_freight_templates) h.start_freight_templates();
    bool reload = window.combo(kCategoryCombo).count() == 0;
    if (CategoryShopId.get() != working) {
      CategoryShopId.set(working);
      reload = true;
    }
    if (reload && CategoryJobRunning == 0) wait_session_job(load_categories_thread());
  }
  show_working_shop_name();
  window.set_enabled(true);
}

void show_working_shop_name() {
  if (const rt::Window window = session_window(); window.loaded())
    window.label(kShopLabel).set_text(current_shop().shop_name);
}

// ---- categories -------------------------------------------------------------------

void restore_saved_choice(int kind) {
  const rt::Window window = session_window();
  if (!window.loaded()) return;
  const long long index = text_to_int64(read_setting(kind == 0 ? "商品_商品分类" : "商品_运费模板"));
  if (index < 0) return;
  select_combo_item_by_value(window, kind == 0 ? kCategoryCombo : kFreightCombo, false, int(index), {});
  editor_combos_refilled();
}

void load_categories() {
  const rt::Window window = session_window();
  TextArray lines;
  int count = 0;
  const int from_file = merchant_session()->load_categories_file(lines, count, category_combo(window), 0);
  const long long updated = text_to_int64(read_setting(kCategoriesUpdatedKey));
  if (from_file == 1 && text_to_int64(version_info_field(35)) <= updated) {
    restore_saved_choice(0);
    CategoriesLoadedFlag = 1;
  } else if (ShopAuthorisedFlag == 1) {
    // Without a vendor there is no ready-made list: the tree is walked instead.
    refresh_categories(vendor_configured());
    CategoriesLoadedFlag = 1;
  } else {
    CategoriesLoadedFlag = 0;
    arm_login_window_timer();
  }
}

SessionJob load_categories_thread() {
  return start_session_job([] { load_categories(); }, "加载商品分类");
}

void refresh_categories(bool fast) {
  int idle = 0;
  if (!CategoryJobRunning.compare_exchange_strong(idle, 1)) {
    show_box("商品分类正在更新，请等这次更新完成", rt::Icon::Warning);
    return;
  }
  struct Release {
    ~Release() { CategoryJobRunning = 0; }
  } release;
  if (fast && !vendor_configured()) {
    show_box("快速更新分类需要厂商服务，未配置厂商服务时请使用正常更新分类", rt::Icon::Warning);
    return;
  }
  const rt::Window window = session_window();
  rt::Button button = main_unit<rt::Button>(window, [fast](const rt::Window& w) {
    return w.button(fast ? kFastRefreshButton : kNormalRefreshButton);
  });
  rt::EditBox progress =
      main_unit<rt::EditBox>(window, [](const rt::Window& w) { return w.edit_box(kRefreshProgressBox); });
  set_buttons_disabled(true);
  button.set_text("正在更新");
  progress.set_text({});
  progress.set_visible(true);

  // The new list goes to a file of its own and replaces the old one only when complete.
  const std::string path = categories_file_path();
  const std::string fresh = path.empty() ? std::string() : path + ".tmp";
  int found = 0;
  std::string failure, not_replaced;
  if (!fresh.empty()) {
    rt::delete_file(fresh);
    TextArray lines;
    int count = 0;
    const std::shared_ptr<MerchantSession> session = merchant_session();
    rt::Combo combo = category_combo(window);
    const MerchantSession::Categories refreshed =
        fast ? session->download_categories(lines, count, combo, progress, fresh)
             : session->fetch_categories(lines, count, combo, progress, fresh);
    found = refreshed.found;
    failure = refreshed.failure;
    if (found > 0 && !rt::move_file(fresh, path)) {
      found = 0;
      not_replaced = rt::file_write_failure("商品分类", path);
    }
    rt::delete_file(fresh);
  }
  if (found > 0) {
    write_setting(kCategoriesUpdatedKey, unix_time_text(true));
    show_box("更新成功！", rt::Icon::Information);
  } else if (!not_replaced.empty()) {
    // The platform gave the whole list: fetching it again changes nothing
    // until the file can be written.
    show_box("商品分类已获取，但未能保存（" + not_replaced + "）", rt::Icon::Warning);
  } else if (failure.empty()) {
    show_box(kRefreshFailed, rt::Icon::Warning);
  } else {
    show_box(load_failure_text("商品分类", failure) + "\r\n", rt::Icon::Warning);
  }
  set_buttons_disabled(false);
  button.set_text(fast ? kFastCaption : kNormalCaption);
  progress.set_visible(false);
}

SessionJob refresh_categories_thread(bool fast) {
  return start_session_job([fast] { refresh_categories(fast); }, "更新商品分类");
}

}  // namespace lark
