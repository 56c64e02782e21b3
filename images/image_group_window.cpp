/*
 * Runs the single image group window from one shared GroupWindowState that holds the main window,
 * the current window and its thumbnail grid. Loading a window destroys any open one, and
 * on_created builds the grid and wires the controls. The first button press fills the grid. After
 * a grid has been built, a press stores its mode as pending and destroys the window, and a new
 * window created with a pending mode runs it from its own timer. Ticked grid images are copied
 * into the main window's list under the selected group.
 */
#include "images/image_group_window.h"

#include <memory>

#include "images/image_list_panel.h"
#include "images/image_panel.h"
#include "images/thumbnail_grid.h"
#include "images/window_search.h"
#include "runtime/forms_commands.h"

namespace lark {
namespace {

constexpr const char* kForm = "image_group_window";
constexpr const char* kLog = "编辑框_图片分组提示";
constexpr const char* kShowButton = "按钮_显示现有图片";
constexpr const char* kImportButton = "按钮_导入本地图片";
constexpr const char* kWithExisting = "选择框_同时显示现有图";
constexpr const char* kAutoTimer = "时钟_自动点击导入图片";
constexpr int kMessageBoxExclamation = 0x30;

// One grid state for the window kind: the count outlives a closed window, so
// a later button press knows that a grid was built before. Window thread only.
struct GroupWindowState {
  rt::Window main;
  rt::Window window;
  std::shared_ptr<ThumbnailGrid> grid;
  // Images last given to the grid; nonzero means a grid was built.
  int count = 0;
  int show_existing = 0;
  // Mode waiting for the next window: 2 imports files, and any other nonzero mode shows existing
  // images only; 0 when none.
  int pending = 0;
};
GroupWindowState& state() {
  static GroupWindowState s;
  return s;
}

void button_action(const rt::Window& window, int mode) {
  GroupWindowState& s = state();
  // count survives a closed window, so every press after a build goes through a fresh window.
  if (s.count != 0) {
    // A built grid is never rebuilt in place: a fresh window runs the action.
    s.pending = mode;
    // The mode is stored and the main window's timer started before this window goes.
    s.main.timer(kImageGroupWindowTimer).start_once(5);
    rt::Window gone = window;
    gone.destroy();
    return;
  }
  // With no build yet, the grid is reset and filled in this window.
  s.grid->reset();
  load_group_window_images(window, mode);
  s.pending = 0;
}

void on_created(rt::Window& window) {
  GroupWindowState& s = state();
  s.window = window;
  const ImagePanelHooks hooks = image_panel_hooks();
  if (hooks.hide_collect_window) hooks.hide_collect_window();
  ThumbnailGridOptions options;
  options.log_box = kLog;
  options.import_buttons = {kShowButton, kImportButton};
  options.show_empty = [](const std::string& text) {
    show_owned_message_box(text, kMessageBoxExclamation, "提示");
  };
  s.grid = std::make_shared<ThumbnailGrid>(window, std::move(options));
  s.grid->bind();
  const rt::Window w = window;
  // The box starts from the stored choice, so it carries over to a reopened window.
  window.check_box(kWithExisting).set_checked(s.show_existing == 1);
  window.check_box(kWithExisting).on_click([w] {
    state().show_existing = w.check_box(kWithExisting).checked() ? 1 : 0;
  });
  window.button(kShowButton).on_click([w] { button_action(w, 1); });
  window.button(kImportButton).on_click([w] { button_action(w, 2); });
  window.check_box(kGridCheckBox).on_click([w](int) {
    w.scroll_bar(kGridScrollBar).set_focus();
    add_ticked_images_to_group(w);
    ImageGroups groups;
    collect_image_groups(state().main.list_view(kImageList), false, groups);
  });
  s.grid->add_selection_items(window.menu_bar_menu("选择"));
  // Closing is allowed when there is no grid; otherwise the grid's confirm_close_while_loading
  // decides.
  window.on_close_query([] { return !state().grid || state().grid->confirm_close_while_loading(); });
  // The grid's handlers point into it: it lives until its own window has
  // gone, even when a reopened window has taken its place meanwhile.
  window.on_destroyed([w, keep = s.grid] {
    GroupWindowState& st = state();
    // Only the current window clears the shared state, so an older window destroyed late leaves a
    // newer grid alone.
    if (!(st.window == w)) return;
    st.grid.reset();
    st.window = rt::Window();
  });
  rt::Timer timer = window.timer(kAutoTimer, [w] { run_pending_group_window_action(w); });
  // A pending mode runs shortly after creation through run_pending_group_window_action.
  if (s.pending > 0) timer.start_once(5);
}

}  // namespace

rt::Window load_image_group_window(const rt::Window& main_window) {
  state().main = main_window;
  // One window of this kind: its handlers work on the one grid state.
  if (rt::Window open = state().window; open.loaded()) open.destroy();
  rt::Window::Options options;
  options.owner = &main_window;
  return rt::Window::load(kForm, on_created, options);
}

rt::Window image_group_window() { return state().window; }

int show_existing_with_import() { return state().show_existing; }
int pending_group_window_action() { return state().pending; }

void run_pending_group_window_action(const rt::Window& window) {
  GroupWindowState& s = state();
  // The timer is stopped first so the action runs once.
  window.timer(kAutoTimer).stop();
  s.grid->reset();
  window.button(kImportButton).set_enabled(true);
  const int mode = s.pending;
  s.pending = 0;  // a later opening starts without it, even if this one is closed mid-way
  load_group_window_images(window, mode);
}

void load_group_window_images(const rt::Window& window, int mode) {
  GroupWindowState& s = state();
  TextArray images = existing_images_snapshot();
  if (mode == 2) {
    rt::FileDialogOptions dialog;
    dialog.filter = kPictureFilesFilter;
    dialog.owner = &window;
    const std::vector<std::string> chosen = rt::open_files_dialog(dialog);
    // Unless with-existing is ticked, the chosen files replace the existing images rather than
    // adding to them.
    if (s.show_existing != 1) images.clear();
    images.insert(images.end(), chosen.begin(), chosen.end());
  }
  // An empty list leaves count at 0, so the next press fills this grid in place again.
  s.count = static_cast<int>(images.size());
  s.grid->set_images(std::move(images));
  window.edit_box(kLog).append_line("图片数量：" + std::to_string(s.count));
  s.grid->build();
}

void add_ticked_images_to_group(const rt::Window& window) {
  GroupWindowState& s = state();
  const rt::MessageBoxOptions notice{.icon = rt::Icon::Information, .owner = &window};
  // With no grid or no images, a notice is shown and nothing is added.
  if (!s.grid || s.grid->count() == 0) {
    rt::message_box("还没有图片哦", "提示", notice);
    return;
  }
  rt::ListView list = s.main.list_view(kImageList);
  rt::EditBox log = window.edit_box(kLog);
  const TextArray& images = s.grid->images();
  bool any = false;
  for (int i : s.grid->ticked()) {
    // Ticked numbers are 1-based, hence images[i - 1]; the loop stops at the first number past the
    // image count.
    if (i > static_cast<int>(images.size())) break;
    any = true;
    const std::string group = selected_image_group(window);
    list.add_row({group, images[static_cast<std::size_t>(i - 1)]});
    log.append_line("图" + std::to_string(i) + "-已加入" + group);
    // Each added image's box is unticked after it is logged.
    s.grid->check_box(i).set_checked(false);
  }
  if (!any) rt::message_box("没有选中的图片！", "提示", notice);
}

const std::vector<rt::UnitSpec>& image_group_window_units() {
  using K = rt::UnitKind;
  // Built once: this window's own units first, then the grid's units appended.
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> list = {
        {kShowButton, K::Button},     {kImportButton, K::Button},       {"单选框_图组1", K::Radio},
        {"单选框_图组2", K::Radio},   {"单选框_图组3", K::Radio},       {"单选框_图组4", K::Radio},
        {kWithExisting, K::CheckBox}, {"按钮_清空单个图组", K::Button}, {"按钮_清除全部图组", K::Button},
        {kLog, K::EditBox},
    };
    for (rt::UnitSpec& unit : thumbnail_grid_units()) list.push_back(std::move(unit));
    return list;
  }();
  return units;
}

}  // namespace lark
