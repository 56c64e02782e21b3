#include "shell/main_window.h"

#include <atomic>
#include <string>
#include <vector>

#include "collect/collect_window.h"
#include "collect/site_cookies.h"
#include "foundation/vendor_service.h"
#include "images/auto_retouch_window.h"
#include "images/image_panel.h"
#include "platform/category_search.h"
#include "platform/freight_templates.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_login_window.h"
#include "platform/session_jobs.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_link_reader.h"
#include "publish/goods_manager_window.h"
#include "publish/one_click_window.h"
#include "publish/publish_result_text.h"
#include "publish/publish_settings.h"
#include "publish/publish_snapshot_readers.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "shell/app_settings.h"
#include "shell/main_window_frame.h"
#include "shell/notice_window.h"
#include "shell/start_window.h"
#include "shell/startup_loaders.h"
#include "shell/version_check.h"
#include "shell/window_slot.h"
#include "store/app_flags.h"
#include "store/batch_edit_window.h"
#include "store/data_transfer.h"
#include "store/goods_link.h"
#include "store/list_commands.h"
#include "store/local_store_settings.h"
#include "store/main_list.h"
#include "store/product_editor.h"
#include "store/product_intake.h"
#include "store/shop_store.h"

namespace lark {
namespace {

WindowSlot g_main_window;
rt::Guarded<rt::FileDialogOptions> g_product_file_dialog;
// Owned by the main window, which stops them when it goes; kept here only so
// that starting them does not wait for them.
std::vector<rt::Job> g_startup_loaders;

// The shop manager, owned by the main window.
void open_own_shop_manager() {
  const rt::Window owner = main_window();
  open_shop_manager(&owner);
}

// What start-up knows of the seller's shop. Reading the shop store waits for
// its key to be derived (slow by design), so the store is read on a job and
// the window is usable meanwhile, its units that need a shop disabled.
// `reading`: the store's answer has not come; `settling`: it has, and the
// session check and category load it leads to are under way.
enum class ShopCheck { idle, reading, settling, done };
std::atomic<ShopCheck> g_shop_check{ShopCheck::idle};
rt::Job g_shop_check_job;  // owned by the main window, as the loaders are

// Window thread: what the store said, acted on as the window's first step.
void settle_shop(const rt::Window& window, ShopResult found) {
  g_shop_check = ShopCheck::settling;
  if (found != ShopResult::Done) {
    open_own_shop_manager();
  } else {
    WorkingShopId.set(current_shop().shop_id);
    // The check's end, not a flag, ends the wait: a shop waiting for a new
    // authorisation must leave the window usable to give it.
    wait_session_job(session_check_thread(false));
    if (ShopAuthorisedFlag == 1 && ReloginRequested == 0) {
      CategoryShopId.set(current_shop().shop_id);
      wait_session_job(load_categories_thread());
      load_freight_templates_thread();
    }
    if (window.loaded()) window.label("标签_店铺").set_text(current_shop().shop_name);
  }
  set_main_buttons_enabled(false);
  g_shop_check = ShopCheck::done;
}

void wait_shop_check_past(ShopCheck state) {
  while (g_shop_check.load() != ShopCheck::idle && g_shop_check.load() <= state && main_window().loaded())
    rt::wait_pumping(1000);
}

// What needs the current shop asks for it only once start-up has read the
// store: an empty shop then means no shop, not one not read yet.
void wait_shop_read() { wait_shop_check_past(ShopCheck::reading); }

void on_startup_timer(const rt::Window& window) {
  // A window closed at once has nothing left to start.
  if (!window.loaded()) return;
  window.timer(kStartupTimer).stop();
  if (rt::Window start = start_window(); start.loaded()) start.destroy();
  window.status_bar("状态条1").set_part_text(1, support_contact_text());
  g_startup_loaders = start_startup_loaders(window);
  g_shop_check = ShopCheck::reading;
  set_main_buttons_enabled(true);
  g_shop_check_job = window.start_job(
      [] {
        const ShopResult found = local_store().shop_record(ShopMode::Current);
        rt::job_deliver([found] { settle_shop(main_window(), found); });
      },
      {.name = "读取店铺数据"});
  rt::Window target = window;
  target.set_enabled(true);
}

void install_session_hooks(rt::Window& window) {
  SessionWindowHooks hooks;
  hooks.main_window = [] { return main_window(); };
  hooks.set_main_buttons_enabled = set_main_buttons_enabled;
  hooks.write_setting = [](std::string_view key, std::string_view value) {
    return write_setting(key, value);
  };
  hooks.start_freight_templates = [] { load_freight_templates_thread(); };
  set_session_window_hooks(std::move(hooks));
  bind_session_units(window);
  bind_shop_manager_openers(window);
  set_category_services(shop_category_services());
}

// The products of the selected rows to the publish window.
void open_publish_window() {
  wait_shop_read();
  const rt::Window window = main_window();
  if (CollectingFlag.load() == 1) return rt::warn("正在采集商品，采集完才能发布，请等待...", &window);
  const TextArray queue = selected_products();
  if (queue.empty()) return;
  rt::Window(window).minimise();
  show_publish_window(queue);
}

// The collect window is loaded when the toolbar first asks for it and then
// lives as long as the program.
void install_collect_window() {
  CollectWindowHooks hooks;
  hooks.main_window = [] { return main_window(); };
  hooks.load_settings = [] { load_settings(false); };
  hooks.set_window_alpha = [](const rt::Window& w, int alpha) { set_window_alpha(w, alpha); };
  hooks.open_publish_window = open_publish_window;
  hooks.open_platform_login = open_platform_login;
  hooks.open_shop_manager = [] {
    const rt::Window owner = collect_window();
    open_shop_manager(&owner);
  };
  set_collect_window_hooks(std::move(hooks));
  install_collect_reports();
  take_browser_cookies();
}

void show_flow_clean_box() {
  const rt::Window window = main_window();
  rt::warn("清理无流量商品功能，正在内测中，近期开放，敬请期待！", &window);
}

// What each toolbar caption opens; a caption without an opener tells the
// seller its window is not there yet.
std::vector<ToolbarEntry> toolbar_entries() {
  std::vector<ToolbarEntry> entries = {
      {"一键搬家", show_collect_window},
      {"发布商品", open_publish_window},
      {"管理商品", [] { open_goods_manager(main_window(), collect_window()); }},
      {"自动修图", [] { open_auto_retouch_window(); }},
      {"店铺后台", [] { rt::open_url(back_office_origin() + "/Pdd.html"); }},
      {"配置店铺", open_own_shop_manager},
      {"一键搞定", [] { open_one_click_window(main_window()); }},
      {"整店采集", open_whole_shop_window},
      {"清理无流量", show_flow_clean_box},
  };
  // Each of these windows may read the current shop.
  for (ToolbarEntry& entry : entries)
    if (entry.open)
      entry.open = [open = std::move(entry.open)] {
        wait_shop_read();
        open();
      };
  return entries;
}

// Batch edit and the data jobs reach the shell's windows through these.
void install_product_job_hooks() {
  set_batch_edit_window_hooks({[] {
    if (rt::Window collect = collect_window(); collect.loaded() && collect.visible()) collect.hide();
  }});
  set_data_job_hooks({product_file_dialog, set_main_buttons_enabled});
}

// The publisher takes these settings through its snapshot; publish/ sees no shell/ header.
void install_publish_settings_filler() {
  set_publish_settings_filler([](PublishSnapshot& snapshot) {
    const AppSettings settings = app_settings();
    snapshot.allow_republish = settings.allow_republish;
    snapshot.second_hand = settings.second_hand_goods;
    snapshot.one_picture_per_sku = settings.sku_image_per_size;
    snapshot.single_spec = settings.merge_specs_into_one;
    snapshot.unified_detail_images = unified_detail_images();
  });
}

// The image page reads and stores the save folder through the settings.
void install_image_panel(const rt::Window& window) {
  ImagePanelHooks hooks;
  hooks.save_folder = [] { return app_settings().image_save_folder; };
  hooks.store_save_folder = [](const std::string& chosen) {
    if (rt::IniWritten written = write_setting("图片_保存目录", chosen); !written) return written;
    const std::string folder = read_image_folder(chosen, rt::program_folder());
    update_app_settings([&](AppSettings& s) { s.image_save_folder = folder; });
    StoreSettings store = store_settings();
    store.image_save_folder = folder;
    set_store_settings(store);
    return rt::IniWritten{true};
  };
  hooks.hide_collect_window = [] {
    if (rt::Window collect = collect_window(); collect.visible()) collect.hide();
  };
  set_image_panel_hooks(std::move(hooks));
  bind_image_panel(window);
}

// The publish window's ties to the collect window and to the tray's exit.
void install_publish_window_hooks() {
  set_publish_window_hooks({.hide_collect_window = [] {
    if (rt::Window collect = collect_window(); collect.visible()) collect.hide();
  }});
  set_publish_exit_hooks({.window_loaded = [] { return publish_window().loaded(); },
                          .stop_publishing = stop_publishing,
                          .worker_running = [] { return PublishingFlag.load() != 0; },
                          .destroy_window =
                              [] {
                                if (rt::Window w = publish_window(); w.loaded()) w.destroy();
                              }});
}

void on_created(rt::Window& window) {
  g_main_window.set(window);
  install_session_hooks(window);
  install_publish_settings_filler();
  install_publish_window_hooks();
  bind_main_list(window);
  bind_product_editor(window);
  install_image_panel(window);
  set_open_publish_window(open_publish_window);
  set_held_saved_text(held_saved_message);
  set_tip_routine(show_main_tip);
  window.set_caption(app_product_name() + "V" + version_info_field(0) + title_suffix());
  bind_settings_controls(window);
  start_production_date_boxes(window);
  install_collect_window();
  load_settings(window, false);
  bind_frame(window);
  bind_toolbar(window, toolbar_entries());
  install_product_job_hooks();
  set_goods_link_reader(
      [](const rt::Window& w) { read_goods_link_context(w, w.list_view(kMainListUnit), 1); });
  // The one-click jobs need the back-office sign-in, which the login window's mode 3 fills.
  set_one_click_login_opener(open_platform_login);
  window.set_enabled(false);
  window.timer(kStartupTimer, [] { on_startup_timer(main_window()); }).start_once(1);
  window.timer(kShowNoticeTimer, [] { on_show_notice_timer(main_window()); }).start_once(3000);
}

}  // namespace

rt::Window load_main_window() {
  rt::Window::Options options;
  return rt::Window::load("main_window", on_created, options);
}

rt::Window main_window() { return g_main_window.get(); }

void wait_startup_loaders() {
  for (rt::Job& job : g_startup_loaders) job.wait();
  wait_startup_shop_check();
}

void wait_startup_shop_check() { wait_shop_check_past(ShopCheck::settling); }

rt::FileDialogOptions product_file_dialog() { return g_product_file_dialog.get(); }

void set_product_file_dialog_defaults() {
  g_product_file_dialog.with([](rt::FileDialogOptions& dialog) {
    dialog.folder = rt::join_path(rt::program_folder(), "goods");
    dialog.filter = "商品数据文件（*.dat）|*.dat";
  });
}

}  // namespace lark
