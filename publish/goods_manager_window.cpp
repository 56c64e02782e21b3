/*
 * Runs the goods manager window. It loads a shop's goods page by page into a thumbnail grid, lets
 * the seller tick tiles, and lists, unlists or deletes the ticked goods in a job. All window state
 * lives in one GoodsManager reached through manager() and touched on the window thread; jobs get
 * copies of what they need. A load runs load button → load_goods_tiles → page job → on_pages_read
 * → grid build → on_thumbnails_loaded. The global loading and bulk flags, read by busy(), keep the
 * load, bulk and reload actions from starting while another runs.
 */
#include "publish/goods_manager_window.h"

#include <algorithm>
#include <memory>

#include "foundation/http_requests.h"
#include "foundation/misc_helpers.h"
#include "foundation/service_settings.h"
#include "foundation/typed_numbers.h"
#include "images/thumbnail_grid.h"
#include "platform/merchant_session.h"
#include "platform/router_api.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_pages.h"
#include "publish/goods_sale_status.h"
#include "runtime/forms_commands.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"
#include "store/app_flags.h"

namespace lark {
namespace {

constexpr std::string_view kForm = "goods_manager_window";
constexpr std::string_view kCaption = "批量管理商品  [提示：鼠标右键可全选反选商品]  ";
constexpr std::string_view kOnSaleRadio = "单选框_出售中的";
constexpr std::string_view kOffSaleRadio = "单选框_仓库中的";
constexpr std::string_view kEditingRadio = "单选框_编辑中的";
constexpr std::string_view kLoadButton = "按钮_管理商品_加载商品";
constexpr std::string_view kStopButton = "按钮_停止加载图片";
constexpr std::string_view kListRadio = "单选框_批量上架";
constexpr std::string_view kUnlistRadio = "单选框_批量下架";
constexpr std::string_view kDeleteRadio = "单选框_批量删除";
constexpr std::string_view kBulkButton = "按钮_管理商品_批量处理";
constexpr std::string_view kLogBox = "编辑框_批量管理商品显示";
constexpr std::string_view kFirstPageBox = "编辑框_起始页_管理商品";
constexpr std::string_view kLastPageBox = "编辑框_末尾页_管理商品";
constexpr std::string_view kKeywordCheck = "选择框_管理商品_按关键词加载";
constexpr std::string_view kKeywordBox = "编辑框_管理商品_关键词";
// The grid's own unit names under this window's names, so the window and the grid address the same
// units.
constexpr std::string_view kFirstPage = kGridFirstPage;
constexpr std::string_view kTile = kGridPanel;
constexpr std::string_view kTileCheck = kGridCheckBox;
constexpr std::string_view kHighlight = kGridHighlight;
constexpr std::string_view kScrollBar = kGridScrollBar;
constexpr std::string_view kProgress = kGridProgress;
constexpr std::string_view kMenu = "选择";
constexpr std::string_view kReloadItem = "重新载入";
constexpr std::string_view kKeywordKey = "商品管理_加载关键词";
constexpr std::string_view kKeywordSwitchKey = "商品管理_按关键词加载";
constexpr std::string_view kBulkStopTimer = "时钟_批量处理停止";
// A stopped bulk run finishes the goods item in hand; one stuck in the
// platform's resends is cut after this long.
constexpr int kBulkStopGraceMs = 3000;
// Tile panels get a grey background. Check boxes, the highlight and the tile text use white.
constexpr std::uint32_t kTileGrey = 0xC0C0C0;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The one window's state; touched on the window thread only. Jobs get copies.
struct GoodsManager {
  // The open window; loaded() on it tells whether the manager is open at all.
  rt::Window window;
  // The main window. Its relogin timer is fired when the shop is not authorised.
  rt::Window owner;
  // Created in on_created; null until a window has been created.
  std::unique_ptr<ThumbnailGrid> grid;
  // Parallel lists of the loaded goods, trimmed to the same length, count, in on_pages_read.
  TextArray ids, names, images;
  int count = 0;
  // Kept so the stop button, close and destroy can request each job's stop.
  rt::Job load_job, bulk_job, reload_job;
};

GoodsManager& manager() {
  // One manager for the process, reset to a fresh value each time the window is newly opened.
  static GoodsManager state;
  return state;
}

// Set by a stop or by a close during a bulk run. The bulk loop reads it before each ticked item.
std::atomic<int> g_stop_bulk{0};

// Message boxes owned by the manager window, with OK as the default buttons.
rt::MessageBoxOptions owned(rt::Icon icon, rt::Buttons buttons = rt::Buttons::Ok) {
  rt::MessageBoxOptions options;
  options.icon = icon;
  options.buttons = buttons;
  options.owner = &manager().window;
  return options;
}

// A page box as every typed page is read; one that does not read is 0 (no
// page given) here, as the load button refuses it before a load starts.
int page_number(std::string_view text) {
  // Nine digits at most: within an int.
  return static_cast<int>(read_typed_whole(text, kPageNumber).value_or(0));
}

// Why a page box does not read, naming it; "" when both do.
std::string page_boxes_refusal(const rt::Window& w) {
  // The boxes are checked first page first, so only the first bad box is named.
  for (const auto& [box, label] : {std::pair{kFirstPageBox, "起始页"}, std::pair{kLastPageBox, "末尾页"}}) {
    const std::string typed = w.edit_box(box).text();
    if (!read_typed_whole(typed, kPageNumber)) return typed_number_refusal(label, typed, kPageNumber);
  }
  return {};
}

// Only web addresses are fetched: a platform value that is no address must
// never be read as a local file.
bool fetchable(std::string_view url) {
  // Protocol-relative "//" addresses count as web addresses; reload_current_tile prefixes them
  // with https: before fetching.
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("//");
}

std::string thumbnail_location(std::string url) {
  std::replace(url.begin(), url.end(), '\\', '/');
  return fetchable(url) ? url : std::string();
}

void arm_owner_relogin() {
  GoodsManager& m = manager();
  // Hands the relogin to the main window by firing its relogin timer once almost at once. Nothing
  // happens when the owner is not loaded.
  if (m.owner.loaded()) m.owner.timer(kReloginTimer).start_once(1);
}

bool busy() {
  // True while goods load, thumbnails load or a bulk run is going; load, bulk and reload all
  // refuse to start then.
  return GoodsLoadingFlag.load() == 1 || ImageLoadingFlag.load() == 1 || GoodsBulkRunningFlag.load() == 1;
}

// The two buttons are set independently. A load disables both until its thumbnails are in.
void set_buttons(bool load, bool bulk) {
  const rt::Window& w = manager().window;
  w.button(kLoadButton).set_enabled(load);
  w.button(kBulkButton).set_enabled(bulk);
}

// Tiles of an earlier load go when a load finds nothing.
void drop_tiles() {
  const rt::Window& w = manager().window;
  // The tile copies go, and the scroll range becomes empty and the bar disabled, so nothing
  // scrolls over tiles that are gone.
  manager().grid->destroy_copies();
  rt::ScrollBar bar = w.scroll_bar(kScrollBar);
  bar.set_range(0, 0);
  bar.set_enabled(false);
}

void on_thumbnails_loaded() {
  // Called by the grid when its thumbnails finish. Bulk is enabled only when goods were loaded.
  ImageLoadingFlag = 0;
  StopImageLoadFlag = 0;
  set_buttons(true, manager().count > 0);
}

// `failure` says why a page did not come ("" when every page asked came).
void on_pages_read(TextArray ids, TextArray names, TextArray images, const std::string& failure) {
  GoodsManager& m = manager();
  // The three lists are trimmed to the shortest so any index is valid in all of them: 30 ids, 30
  // names and 28 images leave 28 goods.
  m.count = static_cast<int>(std::min({ids.size(), names.size(), images.size()}));
  ids.resize(static_cast<std::size_t>(m.count));
  names.resize(static_cast<std::size_t>(m.count));
  images.resize(static_cast<std::size_t>(m.count));
  m.ids = std::move(ids);
  m.names = std::move(names);
  m.images = std::move(images);
  // The page job has ended, so its loading flag and its stop flag are cleared.
  GoodsLoadingFlag = 0;
  StopGoodsLoadFlag = 0;
  // Progress runs from 0 to the goods count for the thumbnail load that follows.
  m.window.progress_bar(kProgress).set_range(0, m.count);
  const bool off_sale = m.window.radio(kOffSaleRadio).checked();
  // A list cut short is no shop without those goods: the seller reads why.
  const std::string not_loaded = failure.empty()
                                     ? std::string()
                                     : load_failure_text(off_sale ? "已下架的商品" : "出售中的商品", failure);
  // No goods means no thumbnails to load, so the image flags are cleared here and old tiles are
  // dropped. The box gives the failure if there was one, else says the list is empty. Only the
  // load button comes back, since bulk has nothing to act on.
  if (m.count == 0) {
    ImageLoadingFlag = 0;
    StopImageLoadFlag = 0;
    drop_tiles();
    rt::message_box(!not_loaded.empty() ? not_loaded
                    : off_sale          ? "亲，没有已下架的商品哦~"
                                        : "亲，没有出售中的商品哦~",
                    "提示", owned(rt::Icon::Warning));
    m.window.button(kLoadButton).set_enabled(true);
    return;
  }
  // Some goods came but a later page failed: the log says so, with the number shown.
  if (!not_loaded.empty()) {
    rt::EditBox log = m.window.edit_box(kLogBox);
    append_log_line([&log](std::string_view text) { log.append_text(text); },
                    not_loaded + "，只显示前面各页的" + std::to_string(m.count) + "个商品");
  }
  TextArray locations;
  // Each address is normalised, and non-web ones are blanked, before the grid sees them.
  for (const std::string& url : m.images) locations.push_back(thumbnail_location(url));
  m.grid->set_images(std::move(locations), m.names);
  // Set before build so busy() holds through the whole thumbnail load, until on_thumbnails_loaded
  // clears it.
  ImageLoadingFlag = 1;
  m.grid->build();
}

void on_load_clicked() {
  GoodsManager& m = manager();
  if (busy()) return;
  // Without authorisation the load does not start; the owner's relogin is triggered instead.
  if (ShopAuthorisedFlag.load() != 1) return arm_owner_relogin();
  // Loading by keyword needs a keyword that is not blank.
  if (m.window.check_box(kKeywordCheck).checked() &&
      trim_blanks(m.window.edit_box(kKeywordBox).text()).empty()) {
    rt::message_box("请填写关键词", "提示", owned(rt::Icon::Warning));
    return;
  }
  if (const std::string refusal = page_boxes_refusal(m.window); !refusal.empty()) {
    rt::message_box(refusal, "提示", owned(rt::Icon::Warning));
    return;
  }
  // The grid is reset only after every check has passed, so a refused press keeps the tiles on
  // screen.
  m.grid->reset();
  load_goods_tiles();
}

// ---- selection ------------------------------------------------------------------

void focus_scroll_bar() { manager().window.scroll_bar(kScrollBar).set_focus(); }

void pop_selection_menu(bool on_tile) {
  rt::Menu menu = manager().window.popup_menu(kMenu);
  // The reload item is shown only for a right click on a tile, the one case with a tile to reload.
  // Focus goes back to the scroll bar afterwards.
  menu.set_item_visible(kReloadItem, on_tile);
  menu.popup();
  focus_scroll_bar();
}

void on_tile_pressed(int copy) {
  GoodsManager& m = manager();
  // Tile copies are numbered from 1 to count; any other number is ignored.
  if (copy < 1 || copy > m.count) return;
  m.grid->highlight_thumbnail(copy);
}

void for_each_tile_check(const std::function<void(rt::CheckBox&)>& act) {
  GoodsManager& m = manager();
  // Does nothing with no goods, or while pages load, when the tiles may not match the lists.
  if (m.count == 0 || GoodsLoadingFlag.load() == 1) return;
  for (int i = 1; i <= m.count; ++i) {
    rt::CheckBox box = m.grid->check_box(i);
    act(box);
  }
}

void reload_current_tile() {
  GoodsManager& m = manager();
  // Reloads the highlighted tile's thumbnail in a job. The image is cleared first, so a non-web
  // address leaves the tile blank.
  const int current = m.grid->highlighted();
  if (busy() || current < 1 || current > m.count) return;
  rt::Panel tile = m.grid->panel(current);
  tile.clear_image();
  // Tile copy i holds list index i - 1.
  std::string url = m.images[static_cast<std::size_t>(current - 1)];
  if (!fetchable(url)) return;
  // A protocol-relative address gets https: so the request has a scheme.
  if (url.starts_with("//")) url = "https:" + url;
  m.reload_job = m.window.start_job([tile, url]() mutable {
    const std::string bytes = http_request(url).body;
    // A stopped job, for example after the window is destroyed, leaves the tile alone.
    if (!rt::job_stop_requested()) tile.set_image(bytes);
  });
}

void build_menu(const rt::Window& window) {
  rt::Menu menu = window.popup_menu(kMenu);
  // Cleared first so building the menu for a new window does not add the items twice.
  menu.clear();
  menu.add_item(kReloadItem, reload_current_tile);
  menu.add_separator();
  menu.add_item("全选", [] {
    for_each_tile_check([](rt::CheckBox& box) {
      // Select-all and invert skip disabled boxes, which are goods a bulk run already handled.
      // Clear-all unticks every box.
      if (box.enabled()) box.set_checked(true);
    });
  });
  menu.add_item("全不选", [] { for_each_tile_check([](rt::CheckBox& box) { box.set_checked(false); }); });
  menu.add_item("反选", [] {
    for_each_tile_check([](rt::CheckBox& box) {
      if (box.enabled()) box.set_checked(!box.checked());
    });
  });
  menu.add_separator();
  menu.add_item("刷新", on_load_clicked);
}

// ---- bulk runs ----------------------------------------------------------------------

std::string bulk_mode(const rt::Window& w) {
  // The mode text passed to the sale-status call: 3 deletes, 2 unlists, and 1 lists, the default
  // when neither other radio is checked.
  if (w.radio(kDeleteRadio).checked()) return "3";
  if (w.radio(kUnlistRadio).checked()) return "2";
  return "1";
}

void start_bulk_job(bool delete_run) {
  GoodsManager& m = manager();
  // The run gets copies of the ids and the check boxes, so the job reads no manager state.
  // has_goods is whether the load gave any goods.
  GoodsBulkRun run;
  run.window = m.window;
  run.mode = bulk_mode(m.window);
  run.ids = m.ids;
  run.has_goods = !m.images.empty();
  for (int i = 1; i <= m.count; ++i) run.checks.push_back(m.grid->check_box(i));
  // Set before the job starts so busy() refuses a second press at once; on_finished clears it
  // however the job ends.
  GoodsBulkRunningFlag = 1;
  g_stop_bulk = 0;
  // A grace timer left from an earlier stop must not cut this run short.
  m.window.timer(kBulkStopTimer).stop();
  rt::JobOptions options;
  options.name = "商品管理：批量操作";
  options.on_finished = [] { GoodsBulkRunningFlag = 0; };
  m.bulk_job = m.window.start_job(
      [run = std::move(run), delete_run, owner = m.owner] {
        // Deletion goes through the back office, so its session is checked first and the result is
        // recorded in BackOfficeSessionOk.
        if (delete_run) {
          const SessionCheck session = merchant_session()->check_session();
          // A job stopped during the check ends without any message.
          if (rt::job_stop_requested()) return;
          BackOfficeSessionOk = session.live() ? 1 : 0;
          if (!session.live()) {
            rt::MessageBoxOptions box;
            box.icon = rt::Icon::Warning;
            box.owner = &run.window;
            // A back office that does not answer is no ended session: a login changes nothing.
            if (session.state == SessionState::Unreachable) {
              rt::message_box(session.unreachable_text(), "提示", box);
              return;
            }
            // The session has ended: the seller is told, and the main window's relogin timer
            // fires.
            rt::message_box("此操作需要登录网页后台，请先登录后再来继续操作", "提示", box);
            if (owner.loaded()) owner.timer(kReloginTimer).start_once(1);
            return;
          }
        }
        run_goods_bulk_operation(run);
      },
      std::move(options));
}

void on_bulk_clicked() {
  if (busy()) return;
  const bool delete_run = manager().window.radio(kDeleteRadio).checked();
  // Listing and unlisting need the shop's authorisation. Deletion checks the back-office session
  // inside the job instead.
  if (!delete_run && ShopAuthorisedFlag.load() != 1) return arm_owner_relogin();
  start_bulk_job(delete_run);
}

void stop_bulk_run() {
  // The loop sees the flag before its next item. If the job still runs after the grace time, the
  // timer requests its stop.
  g_stop_bulk = 1;
  manager().window.timer(kBulkStopTimer).start_once(kBulkStopGraceMs);
}

void on_stop_clicked() {
  GoodsManager& m = manager();
  const auto ask = [&](std::string_view question) {
    return rt::message_box(question, "提示", owned(rt::Icon::Information, rt::Buttons::OkCancel)) ==
           rt::Answer::Ok;
  };
  // One stop button serves all three activities, checked in the order load, images, bulk. The load
  // and image stops ask first; the bulk stop acts at once.
  if (GoodsLoadingFlag.load() == 1) {
    if (ask("正在加载商品，现在停止有些商品将显示不出来，是否停止加载商品？")) m.load_job.request_stop();
  } else if (ImageLoadingFlag.load() == 1) {
    if (ask("正在加载图片，现在停止有些图片将显示不出来，是否停止加载？")) {
      StopImageLoadFlag = 1;
      m.grid->request_stop();
    }
  } else if (GoodsBulkRunningFlag.load() == 1) {
    stop_bulk_run();
  }
}

bool on_close_query() {
  GoodsManager& m = manager();
  const auto refuse = [&](std::string_view text) {
    rt::message_box(text, "提示", owned(rt::Icon::Information));
    return false;
  };
  // Closing is refused during either load. A bulk run is asked to stop and waited on in 20 ms
  // steps for up to the grace time, then stopped.
  if (GoodsLoadingFlag.load() == 1) return refuse("程序正在加载商品，请稍后再关闭。");
  if (ImageLoadingFlag.load() == 1) return refuse("程序正在加载图片，请稍后再关闭。");
  if (GoodsBulkRunningFlag.load() == 1) {
    g_stop_bulk = 1;
    for (int waited = 0; m.bulk_job.running() && waited < kBulkStopGraceMs; waited += 20) delay_us(20000);
    m.bulk_job.stop();
  }
  return true;
}

// ---- creation -----------------------------------------------------------------------

void write_key(std::string_view key, std::string_view value) {
  // A failed write is shown as a warning, and the typed value stays in the box.
  if (const rt::IniWritten written = write_program_setting(key, value); !written)
    tell_setting_not_saved(written, [](const std::string& text) { rt::warn(text); });
}

void on_created(rt::Window& window) {
  GoodsManager& m = manager();
  m.window = window;
  window.set_caption(kCaption);
  if (m.owner.loaded()) m.owner.set_always_on_top(false);
  // Hidden at start: the editing radio, and the single tile, check and highlight units the grid
  // reaches by copy number.
  for (std::string_view name : {kEditingRadio, kTile, kTileCheck, kHighlight})
    window.unit(name).set_visible(false);

  ThumbnailGridOptions options;
  options.log_box = std::string(kLogBox);
  options.progress_line = [](int i, int n) {
    return "正在加载第" + std::to_string(i) + "/" + std::to_string(n) + "个商品";
  };
  // The grid asks nothing on close; on_close_query does the refusing.
  options.close_question.clear();
  options.panel_background = kTileGrey;
  options.check_background = kWhite;
  options.highlight_background = kWhite;
  options.import_buttons = {std::string(kLoadButton), std::string(kBulkButton)};
  // The grid calls this when its thumbnails are in, which clears the image flags and re-enables
  // the buttons.
  options.on_loaded = on_thumbnails_loaded;
  m.grid = std::make_unique<ThumbnailGrid>(window, std::move(options));
  m.grid->bind();
  window.panel(kTile).set_text_colour(kWhite);

  // The grid highlights a pressed tile; these add what the goods manager does.
  window.panel(kTile).on_right_click([](int copy, rt::Point) {
    on_tile_pressed(copy);
    pop_selection_menu(true);
  });
  window.panel(kFirstPage).on_right_click([](int, rt::Point) { pop_selection_menu(false); });
  window.check_box(kTileCheck).on_right_click([](int, rt::Point) { pop_selection_menu(false); });
  window.check_box(kTileCheck).on_click([](int) { focus_scroll_bar(); });
  window.unit(kHighlight).on_right_click([](rt::Point) { pop_selection_menu(false); });
  build_menu(window);

  const std::string config = config_path();
  // The keyword and its switch are read back from the settings file's 设置 section. Each edit and
  // each click writes them back at once.
  window.edit_box(kKeywordBox).set_text(rt::ini_read(config, "设置", kKeywordKey, ""));
  window.check_box(kKeywordCheck).set_checked(rt::ini_read(config, "设置", kKeywordSwitchKey, "") == "1");
  window.edit_box(kKeywordBox).on_edited([] {
    write_key(kKeywordKey, trim_blanks(manager().window.edit_box(kKeywordBox).text()));
  });
  window.check_box(kKeywordCheck).on_click([] {
    write_key(kKeywordSwitchKey, manager().window.check_box(kKeywordCheck).checked() ? "1" : "0");
  });

  window.button(kLoadButton).on_click([] { on_load_clicked(); });
  window.button(kBulkButton).on_click([] { on_bulk_clicked(); });
  window.button(kStopButton).on_click([] { on_stop_clicked(); });
  // The grace timer fires once after a stop. A run still going then has its job stop requested.
  window.timer(kBulkStopTimer, [] {
    GoodsManager& state = manager();
    state.window.timer(kBulkStopTimer).stop();
    if (GoodsBulkRunningFlag.load() == 1) state.bulk_job.request_stop();
  });
  window.on_close_query(on_close_query);
  // On destroy every job is asked to stop, and the flags and lists are cleared, so a window opened
  // later starts idle.
  window.on_destroyed([] {
    GoodsManager& state = manager();
    state.load_job.request_stop();
    state.bulk_job.request_stop();
    state.reload_job.request_stop();
    GoodsLoadingFlag = 0;
    ImageLoadingFlag = 0;
    GoodsBulkRunningFlag = 0;
    state.count = 0;
    state.ids.clear();
    state.names.clear();
    state.images.clear();
  });
}

}  // namespace

rt::Window open_goods_manager(const rt::Window& main_window, const rt::Window& collect_window) {
  GoodsManager& m = manager();
  // There is only one manager window: a second open brings the loaded one forward and returns it.
  if (m.window.loaded()) {
    m.window.restore();
    m.window.bring_to_front();
    return m.window;
  }
  // Fresh state for a new window. The collect window is hidden if it is showing.
  m = GoodsManager{};
  m.owner = main_window;
  if (collect_window.loaded() && collect_window.visible()) {
    rt::Window collect = collect_window;
    collect.hide();
  }
  rt::Window::Options options;
  // Owned by the main window only when that window is loaded.
  options.owner = main_window.loaded() ? &m.owner : nullptr;
  return rt::Window::load(kForm, on_created, options);
}

rt::Window goods_manager_window() {
  const GoodsManager& m = manager();
  // Returns an empty window when none is open.
  return m.window.loaded() ? m.window : rt::Window();
}

void load_goods_tiles() {
  GoodsManager& m = manager();
  const rt::Window& w = m.window;
  // Listing suits goods off sale, unlisting goods on sale; deletion suits both.
  const bool delete_checked = w.radio(kDeleteRadio).checked();
  if (w.radio(kOffSaleRadio).checked()) {
    w.radio(kUnlistRadio).set_checked(false);
    w.radio(kUnlistRadio).set_enabled(false);
    w.radio(kListRadio).set_text("批量上架");
    if (!delete_checked) {
      w.radio(kListRadio).set_checked(true);
      w.radio(kListRadio).set_enabled(true);
    }
  } else if (w.radio(kOnSaleRadio).checked()) {
    w.radio(kListRadio).set_checked(false);
    w.radio(kListRadio).set_enabled(false);
    if (!delete_checked) {
      w.radio(kUnlistRadio).set_checked(true);
      w.radio(kUnlistRadio).set_enabled(true);
    }
  }
  // The lists are emptied and both buttons disabled before the job, so nothing acts on the
  // previous goods in the meantime.
  m.ids.clear();
  m.names.clear();
  m.images.clear();
  m.count = 0;
  set_buttons(false, false);
  StopGoodsLoadFlag = 0;
  StopImageLoadFlag = 0;

  // State 0 asks for goods off sale and 1 for goods on sale.
  const std::string state = w.radio(kOffSaleRadio).checked() ? "0" : "1";
  const int filter = w.check_box(kKeywordCheck).checked() ? 1 : 0;
  const std::string keyword = trim_blanks(w.edit_box(kKeywordBox).text());
  // An unreadable page box reads as 0; on_load_clicked has already refused those before calling
  // here.
  const int first = page_number(w.edit_box(kFirstPageBox).text());
  const int last = page_number(w.edit_box(kLastPageBox).text());
  rt::EditBox log = w.edit_box(kLogBox);

  struct Pages {
    TextArray ids, names, images;
    std::string failure;
  };
  // Shared by the job and on_finished: the job fills it, then on_finished hands the lists and the
  // failure to on_pages_read.
  auto pages = std::make_shared<Pages>();
  GoodsLoadingFlag = 1;
  rt::JobOptions options;
  // The job's stop flag is StopGoodsLoadFlag, which was cleared above.
  options.stop_flag = &StopGoodsLoadFlag;
  options.on_finished = [pages] {
    on_pages_read(std::move(pages->ids), std::move(pages->names), std::move(pages->images), pages->failure);
  };
  m.load_job = w.start_job(
      [pages, state, filter, keyword, first, last, log] {
        // Log lines from the page reader go straight into the log box.
        const LogBox box = [log](std::string_view text) mutable { log.append_text(text); };
        fetch_shop_goods_pages(state, pages->ids, pages->names, pages->images, box, first, last, filter,
                               keyword, pages->failure);
      },
      std::move(options));
}

void place_tile_panels() {
  GoodsManager& m = manager();
  // Laid out only once a grid exists and goods are loaded.
  if (m.grid && m.count > 0) m.grid->place_thumbnail_pages();
}

void run_goods_bulk_operation(const GoodsBulkRun& run) {
  rt::Window window = run.window;
  rt::MessageBoxOptions info;
  info.icon = rt::Icon::Information;
  info.owner = &window;
  // has_goods is whether the load gave any goods at all.
  if (!run.has_goods) {
    rt::message_box("没有可以处理的商品哦", "提示", info);
    return;
  }
  rt::MessageBoxOptions ask = info;
  ask.buttons = rt::Buttons::OkCancel;
  std::string question = "亲，确定要立即批量上架这些商品吗？";
  if (run.mode == "2") question = "亲，确定要立即批量下架这些商品吗？";
  // Deletion asks with a warning icon and says the deletion cannot be undone.
  if (run.mode == "3") {
    question = "亲，确定要立即批量删除这些商品吗？删除后将不可恢复哦";
    ask.icon = rt::Icon::Warning;
  }
  if (rt::message_box(question, "提示", ask) != rt::Answer::Ok) return;

  window.button(kLoadButton).set_enabled(false);
  window.button(kBulkButton).set_enabled(false);
  rt::EditBox log = window.edit_box(kLogBox);
  // The last run's lines stay until a ticked goods item begins this one: a
  // press with nothing ticked ran nothing.
  bool begun = false;
  // The log is cleared only when the first ticked goods item is reached.
  const auto begin = [&] {
    if (!begun) log.set_text("开始批量处理\r\n");
    begun = true;
  };
  int selected = 0, done = 0;
  rt::JobTally failures;
  const std::string done_word = run.mode == "3" ? "已删除" : run.mode == "1" ? "已上架" : "已下架";
  // Only checks that have a matching id are walked.
  const std::size_t n = std::min(run.checks.size(), run.ids.size());
  for (std::size_t i = 0; i < n; ++i) {
    rt::CheckBox box = run.checks[i];
    if (!box.checked()) continue;
    // The stop is checked before each ticked item. The number of items still ticked from here on
    // is logged, then the loop ends.
    if (g_stop_bulk.load() == 1 || rt::job_stop_requested()) {
      // Goods still ticked were never reached: said, they do not read as done.
      std::size_t left = 0;
      for (std::size_t j = i; j < n; ++j) left += run.checks[j].checked() ? 1 : 0;
      begin();
      log.append_line("批量处理已停止，" + std::to_string(left) + " 个选中的商品未处理");
      break;
    }
    begin();
    ++selected;
    const std::string& id = run.ids[i];
    std::string message;
    std::string result;
    // Deletion first sets status 2 (unlist), waits briefly, then deletes with 3. Only the second
    // result decides success, and message holds the last call's words.
    if (run.mode == "3") {
      set_goods_sale_status_or_delete(id, "2", message);
      delay_us(500);
      result = set_goods_sale_status_or_delete(id, "3", message);
    } else {
      result = set_goods_sale_status_or_delete(id, run.mode, message);
    }
    // Success is the back office's success code, and the message then becomes the done word. Any
    // other result goes into the failure tally with the id.
    if (result == kBackOfficeSuccess) {
      message = done_word;
      ++done;
    } else {
      failures.fail(id + " " + message);
    }
    // A handled box is unticked and disabled, so select-all and invert skip it and a later run
    // does not repeat it.
    box.set_checked(false);
    box.set_enabled(false);
    log.append_line("商品：" + id + " " + message);
    // After each item the job's outcome is updated: the tally's text over the selected and done
    // counts so far.
    rt::job_log_outcome(
        failures.text("商品 " + std::to_string(selected) + " 个：" + done_word + " " + std::to_string(done)));
  }
  // Nothing ticked and no stop: the seller is told no goods were selected.
  if (selected == 0 && g_stop_bulk.load() == 0 && !rt::job_stop_requested())
    rt::message_box("没有选中的商品！", "提示", info);
  window.button(kLoadButton).set_enabled(true);
  window.button(kBulkButton).set_enabled(true);
}

int managed_goods_count() { return manager().count; }
TextArray managed_goods_ids() { return manager().ids; }
// Returns 0 when there is no grid yet.
int current_tile_index() {
  const GoodsManager& m = manager();
  return m.grid ? m.grid->highlighted() : 0;
}

const std::vector<rt::UnitSpec>& goods_manager_units() {
  using K = rt::UnitKind;
  // Built once: this window's own units, followed by the grid's units.
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> list = {
        {"分组框1", K::Group},
        {std::string(kOnSaleRadio), K::Radio},
        {std::string(kOffSaleRadio), K::Radio},
        {std::string(kEditingRadio), K::Radio},
        {std::string(kLoadButton), K::Button},
        {std::string(kStopButton), K::Button},
        {"画板2", K::Panel},
        {std::string(kListRadio), K::Radio},
        {std::string(kUnlistRadio), K::Radio},
        {std::string(kDeleteRadio), K::Radio},
        {std::string(kBulkButton), K::Button},
        {std::string(kLogBox), K::EditBox},
        {"标签1", K::Label},
        {std::string(kFirstPageBox), K::EditBox},
        {"标签2", K::Label},
        {std::string(kLastPageBox), K::EditBox},
        {std::string(kKeywordCheck), K::CheckBox},
        {std::string(kKeywordBox), K::EditBox},
        {"标签3", K::Label},
        {"外形框1", K::Panel},
        {"外形框2", K::Panel},
    };
    for (rt::UnitSpec& unit : thumbnail_grid_units()) list.push_back(std::move(unit));
    return list;
  }();
  return units;
}

}  // namespace lark
