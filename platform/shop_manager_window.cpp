#include "platform/shop_manager_window.h"

#include <optional>

#include "platform/open_platform_settings_window.h"
#include "platform/platform_login_window.h"
#include "platform/shop_registration.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "store/app_flags.h"
#include "store/local_store.h"
#include "store/shop_store.h"

namespace lark {
namespace {

constexpr const char* kForm = "shop_manager_window";
constexpr int kEsc = 27;
constexpr int kIdColumn = 2;

rt::Guarded<rt::Window> g_window;

rt::Window manager() { return g_window.get(); }

rt::ListView shop_list() { return manager().list_view(kShopListUnit); }

rt::Answer ask(std::string_view text, rt::Icon icon, rt::Buttons buttons = rt::Buttons::Ok) {
  const rt::Window owner = manager();
  rt::MessageBoxOptions options;
  options.buttons = buttons;
  options.icon = icon;
  options.owner = owner.loaded() ? &owner : nullptr;
  return rt::message_box(text, "提示", options);
}

// A call that failed was told by the store already, with its file and cause;
// only a shop that is not there is left to say.
void store_failure(ShopResult result) {
  if (result == ShopResult::NotFound) ask("未找到此店铺", rt::Icon::Warning);
}

// The selected row and its shop id; says "请选择店铺" when there is none.
std::optional<std::pair<int, std::string>> selected_shop() {
  const std::vector<int> rows = shop_list().selected_rows();
  if (rows.empty()) {
    ask("请选择店铺", rt::Icon::Warning);
    return std::nullopt;
  }
  return std::make_pair(rows.front(), shop_list().cell(rows.front(), kIdColumn));
}

void reauthorise() {
  const auto shop = selected_shop();
  if (!shop) return;
  begin_reauthorisation(shop->second);
  ShopRecord values;
  values.shop_id = shop->second;
  const ShopResult result = local_store().shop_record(ShopMode::Login, values);
  if (result != ShopResult::Done) {
    end_reauthorisation(false);
    return store_failure(result);
  }
  OAuthCode.set({});
  open_platform_login(3);
  // Not shown (nothing configured): the current shop keeps its own login.
  if (!platform_login_window().visible()) end_reauthorisation(false);
}

void remove_shop() {
  const auto shop = selected_shop();
  if (!shop) return;
  const auto& [row, shop_id] = *shop;
  if (ask("您正在移出店铺：" + shop_id + "，是否移出？", rt::Icon::Warning, rt::Buttons::YesNo) !=
      rt::Answer::Yes)
    return;
  ShopRecord values;
  values.shop_id = shop_id;
  const ShopResult result = local_store().shop_record(ShopMode::Delete, values);
  if (result != ShopResult::Done) return store_failure(result);
  shop_list().delete_row(row);
  // Without this the next session save would store the removed shop again.
  // Named apart: clang before 16 captures no structured binding.
  // The program then works in no shop, as at a first start, and the main
  // window stops naming the removed one.
  const bool was_current = update_current_shop([&removed = shop_id](CurrentShop& current) {
    if (current.shop_id != removed) return false;
    current = CurrentShop{};
    return true;
  });
  if (was_current) {
    TokenOwnerId.set({});
    ShopAuthorisedFlag = 0;
    show_working_shop_name();
  }
}

void on_created(rt::Window& window) {
  g_window.set(window);
  window.list_view(kShopListUnit).on_row_double_clicked([](int, int) { switch_shop(); });
  window.button("按钮_切换店铺").on_click(switch_shop);
  window.button("按钮_重新授权").on_click(reauthorise);
  window.button("按钮_添加店铺").on_click([] { open_platform_login(3); });
  window.button("按钮_移出店铺").on_click(remove_shop);
  window.button("按钮_开放平台设置").on_click([] {
    const rt::Window owner = manager();
    open_platform_settings_dialog(&owner);
  });
  window.on_key_down([](int key) {
    if (key == kEsc) manager().close();
  });
  fill_shop_list_thread();
}

}  // namespace

const std::vector<rt::UnitSpec>& shop_manager_window_units() {
  static const std::vector<rt::UnitSpec> units = {
      {kShopListUnit, rt::UnitKind::ListView}, {"按钮_切换店铺", rt::UnitKind::Button},
      {"按钮_重新授权", rt::UnitKind::Button}, {"按钮_添加店铺", rt::UnitKind::Button},
      {"按钮_移出店铺", rt::UnitKind::Button}, {"按钮_开放平台设置", rt::UnitKind::Button},
  };
  return units;
}

const std::vector<rt::UnitSpec>& shop_button_units() {
  static const std::vector<rt::UnitSpec> units = {
      {"按钮_登录店铺", rt::UnitKind::Button},
      {"按钮_退出店铺", rt::UnitKind::Button},
  };
  return units;
}

void bind_shop_manager_openers(const rt::Window& main_window) {
  for (const rt::UnitSpec& unit : shop_button_units()) {
    main_window.button(unit.name).on_click([] {
      const rt::Window owner = session_main_window();
      open_shop_manager(&owner);
    });
  }
  bind_platform_login_timers(main_window);
}

rt::Window open_shop_manager(const rt::Window* owner) {
  if (rt::Window window = shop_manager_window(); window.loaded()) {
    window.restore();
    window.bring_to_front();
    return window;
  }
  rt::Window::Options options;
  options.owner = owner && owner->loaded() ? owner : nullptr;
  return rt::Window::load(kForm, on_created, options);
}

rt::Window shop_manager_window() {
  rt::Window window = manager();
  return window.loaded() ? window : rt::Window();
}

// Waited for, pumping, as callers read the list right after; a dropped
// handle would stop the job, and the log would show a stop at every start.
void fill_shop_list_thread() { manager().start_job(fill_shop_list, {.name = "填充店铺列表"}).wait(); }

void fill_shop_list() {
  rt::ListView list = shop_list();
  ShopListSink sink;
  sink.clear = [list]() mutable { list.clear(); };
  sink.add_row = [list](const std::vector<std::string>& cells) mutable { list.add_row(cells); };
  // A shop file that cannot be read has been reported by the store itself.
  (void)local_store().shop_record(ShopMode::List, {}, &sink);
}

void switch_shop() {
  const auto shop = selected_shop();
  if (!shop) return;
  CategoryShopId.set({});
  ShopRecord values;
  values.shop_id = shop->second;
  const ShopResult result = local_store().shop_record(ShopMode::Select, values);
  if (result != ShopResult::Done) return store_failure(result);
  if (ask("切换成功，是否关闭店铺管理界面？", rt::Icon::Information, rt::Buttons::YesNo) != rt::Answer::Yes)
    return;
  if (const rt::Window main = session_main_window(); main.loaded())
    main.timer(kCategoryTimer).set_interval(1);
  manager().close();
}

void show_registered_shop(bool added) {
  const rt::Window window = shop_manager_window();
  if (!window.loaded()) return;
  rt::ListView list = window.list_view(kShopListUnit);
  const std::string shop_id = current_shop().shop_id;
  if (!added) {
    const std::vector<std::string> ids = list.column_texts(kIdColumn);
    for (std::size_t row = 0; row < ids.size(); ++row) {
      if (ids[row] != shop_id) continue;
      const std::vector<std::string> cells = current_shop_row(static_cast<int>(row) + 1);
      for (int column = 1; column < static_cast<int>(cells.size()); ++column)
        list.set_cell(static_cast<int>(row), column, cells[column]);
      return;
    }
  }
  add_shop_list_row(window, list);
}

}  // namespace lark
