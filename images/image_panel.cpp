/*
 * Handlers for the image page of the main window's editor, all working on 超级列表框_商品图片列表, whose rows
 * are group (column 0) and location (column 1). The move handlers read both columns into Row
 * pairs, rearrange a copy and write back only the changed cells. The group handlers rewrite column
 * 0 and call refresh_header to recaption the list. Hooks set by the shell supply and store the
 * save folder. Two guarded values hold the unified detail images and the location snapshot taken
 * when the image-group window opens. bind_image_panel wires the buttons, preview box, check box,
 * current-row change and reopen timer to these handlers.
 */
#include "images/image_panel.h"

#include <algorithm>
#include <utility>

#include "foundation/misc_helpers.h"
#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "foundation/vendor_service.h"
#include "images/image_group_window.h"
#include "images/image_list_panel.h"
#include "images/image_pipeline.h"
#include "images/image_preview.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"

namespace lark {
namespace {

// Each use copies the hooks with get(), so a missing member is tested on that copy before it is
// called.
rt::Hook<ImagePanelHooks> g_hooks{"set_image_panel_hooks"};
// Replaced or cleared by set_unified_detail_images and read back through unified_detail_images.
rt::Guarded<UnifiedDetailImages> g_unified;
rt::Guarded<TextArray> g_existing_snapshot;

constexpr const char* kSelectImages = "请选中图片";
// The same text image_pipeline.cpp splits image lists on, so the joined detail images read back as
// one location per picture.
constexpr const char* kDetailSeparator = "*M*-*FG2*";

using Row = std::pair<std::string, std::string>;  // group, location

rt::ListView image_list(const rt::Window& window) { return window.list_view(kImageList); }

// Rows are counted by the group column; a missing location reads as empty, so each Row has both
// parts.
std::vector<Row> read_rows(const rt::ListView& list) {
  const std::vector<std::string> groups = list.column_texts(0);
  const std::vector<std::string> locations = list.column_texts(1);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < groups.size(); ++i)
    rows.emplace_back(groups[i], i < locations.size() ? locations[i] : std::string());
  return rows;
}

// Writes back the rows that differ from what the list shows.
void write_rows(rt::ListView& list, const std::vector<Row>& before, const std::vector<Row>& after) {
  // Every caller keeps the row count unchanged, so only changed cells are set; a row past before's
  // end gets both cells written.
  for (std::size_t i = 0; i < after.size(); ++i) {
    const int row = static_cast<int>(i);
    if (i >= before.size() || before[i].first != after[i].first) list.set_cell(row, 0, after[i].first);
    if (i >= before.size() || before[i].second != after[i].second) list.set_cell(row, 1, after[i].second);
  }
}

// The selected rows, ascending; empty after telling the seller to pick some.
std::vector<int> selected_or_warn(const rt::Window& window) {
  std::vector<int> rows = image_list(window).selected_rows();
  if (rows.empty()) rt::warn(kSelectImages, &window);
  return rows;
}

// The move messages belong to no window, as the panel has always shown them.
void tell_edge(std::string_view text, rt::ListView& list) {
  rt::message_box(text, "提示", {.icon = rt::Icon::Information});
  // Focus goes back to the list once the box is closed.
  list.set_focus();
}

// collect_image_groups without gather recaptions column 1 with the per-group counts; the counts
// themselves are not needed here.
void refresh_header(const rt::Window& window) {
  ImageGroups groups;
  collect_image_groups(image_list(window), false, groups);
}

std::string save_folder() {
  const ImagePanelHooks hooks = g_hooks.get();
  // Without the hook the folder is download under the program folder, ending in '/'.
  return hooks.save_folder ? hooks.save_folder() : rt::join_path(rt::program_folder(), "download") + "/";
}

}  // namespace

void set_image_panel_hooks(ImagePanelHooks hooks) { g_hooks.set(std::move(hooks)); }

ImagePanelHooks image_panel_hooks() { return g_hooks.get(); }

UnifiedDetailImages unified_detail_images() { return g_unified.get(); }

void set_unified_detail_images_value(UnifiedDetailImages value) { g_unified.set(std::move(value)); }

TextArray existing_images_snapshot() { return g_existing_snapshot.get(); }

std::string random_letters(int count, int mode) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    // Mode 0 gives all lower case and mode 1 all upper case; otherwise odd positions are lower, so
    // count 4 with mode 2 gives lower, upper, lower, upper.
    const bool lower = mode == 0 || (mode != 1 && i % 2 == 1);
    // 97–122 and 65–90 are the ASCII codes of 'a'–'z' and 'A'–'Z'.
    out += static_cast<char>(lower ? random_int_in_range(97, 122) : random_int_in_range(65, 90));
  }
  return out;
}

// ---- The list ------------------------------------------------------------------------

void open_image_group_window(const rt::Window& window) {
  rt::ListView list = image_list(window);
  TextArray snapshot;
  // The snapshot is taken before any clearing, so existing_images_snapshot keeps the list's
  // non-empty locations even when a complete regroup empties the list.
  read_image_list_column(list, 1, snapshot);
  g_existing_snapshot.set(std::move(snapshot));
  // Complete regroup: the list is emptied and its caption reset to zero counts, so the window's
  // clicks build the groups from nothing.
  if (window.check_box("选择框_编辑图片_完全重新分组图片").checked()) {
    list.clear();
    refresh_header(window);
  }
  load_image_group_window(window);
}

void reopen_image_group_window(const rt::Window& window) {
  // Stopped first so that one start of the timer reopens the window only once.
  window.timer(kImageGroupWindowTimer).stop();
  load_image_group_window(window);
}

namespace {
// 上移 (step -1, top rows first) and 下移 (step +1, bottom rows first): each
// selected row swaps with its neighbour; a row already at the edge stops the
// move there, leaving the rows moved so far.
void move_images_by_one(const rt::Window& window, int step) {
  std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  // Moving down walks the bottom rows first so each selected row moves exactly one place; top
  // first, rows 1 and 2 would carry row 1 down twice.
  if (step > 0) std::reverse(selected.begin(), selected.end());
  rt::ListView list = image_list(window);
  const std::vector<Row> before = read_rows(list);
  std::vector<Row> rows = before;
  const int edge = step < 0 ? 0 : static_cast<int>(rows.size()) - 1;
  for (int r : selected) {
    // The edge is tested before a row swaps, and rows already swapped are still written back, so a
    // block stops where it meets the edge.
    if (step < 0 ? r <= edge : r >= edge) {
      write_rows(list, before, rows);
      return tell_edge(step < 0 ? "到顶啦！" : "到底啦！", list);
    }
    // Example with five rows, 上移 on rows 1 and 2: row 1 swaps with row 0, then row 2 with the new
    // row 1, giving orig1, orig2, orig0, orig3, orig4.
    std::swap(rows[static_cast<std::size_t>(r)], rows[static_cast<std::size_t>(r + step)]);
  }
  write_rows(list, before, rows);
  // Selection follows the moved rows; walking in the same order as the swaps, no row is unselected
  // after another moved row has just taken it.
  for (int r : selected) {
    list.set_selected(r, false);
    list.set_selected(r + step, true);
  }
  list.set_focus();
}
}  // namespace

void move_images_up(const rt::Window& window) { move_images_by_one(window, -1); }

void move_images_down(const rt::Window& window) { move_images_by_one(window, 1); }

void move_images_to_top(const rt::Window& window) {
  const std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  rt::ListView list = image_list(window);
  const std::vector<Row> before = read_rows(list);
  std::vector<Row> rows = before;
  // k is the next slot at the top. Ascending order keeps the rows' old order: rows 2 and 4 of five
  // land at 0 and 1, as taking row 2 and inserting it at 0 leaves row 4 at index 4.
  int k = 0;
  for (int r : selected) {
    // Only the first selected row can be 0; then nothing has moved yet and only the message is
    // shown.
    if (r == 0) {
      write_rows(list, before, rows);
      return tell_edge("已经到顶啦！！", list);
    }
    Row taken = std::move(rows[static_cast<std::size_t>(r)]);
    rows.erase(rows.begin() + r);
    rows.insert(rows.begin() + k, std::move(taken));
    ++k;
  }
  write_rows(list, before, rows);
  list.select_all(false);
  // The moved rows now fill 0 to k-1, and only they stay selected.
  for (int i = 0; i < k; ++i) list.set_selected(i, true);
  list.set_focus();
}

void move_images_to_bottom(const rt::Window& window) {
  std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  std::reverse(selected.begin(), selected.end());
  rt::ListView list = image_list(window);
  const std::vector<Row> before = read_rows(list);
  std::vector<Row> rows = before;
  // Only the lowest selected row is tested: with the last row selected nothing moves at all.
  if (selected.front() >= static_cast<int>(rows.size()) - 1) return tell_edge("已经到底啦！！", list);
  std::vector<int> placed;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const int r = selected[i];
    Row taken = std::move(rows[static_cast<std::size_t>(r)]);
    rows.erase(rows.begin() + r);
    // After the erase the list is one shorter, so size() minus i is the slot above the rows
    // already placed. With five rows, selected 3 then 1, row 3 goes to index 4 and row 1 to index
    // 3, keeping their order.
    const int at = static_cast<int>(rows.size()) - static_cast<int>(i);
    rows.insert(rows.begin() + at, std::move(taken));
    placed.push_back(at);
  }
  write_rows(list, before, rows);
  list.select_all(false);
  for (int row : placed) list.set_selected(row, true);
  list.set_focus();
}

void move_images_to_group(const rt::Window& window) {
  const std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  // With no group radio ticked the group is empty, so 移到 then acts as 移出 does.
  const std::string group = selected_image_group(window);
  rt::ListView list = image_list(window);
  for (int r : selected) list.set_cell(r, 0, group);
  refresh_header(window);
}

void remove_images_from_group(const rt::Window& window) {
  const std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  rt::ListView list = image_list(window);
  // Rows keep their place and location; collect_image_groups counts an empty group in none of the
  // four.
  for (int r : selected) list.set_cell(r, 0, "");
  refresh_header(window);
}

void copy_images_to_group(const rt::Window& window) {
  const std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  const std::string group = selected_image_group(window);
  rt::ListView list = image_list(window);
  std::vector<std::vector<std::string>> copies;
  // Copies go to the end of the list under the ticked group; the originals keep their own group.
  for (int r : selected) copies.push_back({group, list.cell(r, 1)});
  list.add_rows(copies);
  refresh_header(window);
}

void clear_image_group(const rt::Window& window) {
  rt::ListView list = image_list(window);
  // Only an empty list is refused. With no group ticked, the empty group matches rows whose group
  // is already empty, so nothing changes.
  if (list.row_count() == 0) return rt::warn(kSelectImages, &window);
  const std::string group = selected_image_group(window);
  const std::vector<std::string> groups = list.column_texts(0);
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i] == group) list.set_cell(static_cast<int>(i), 0, "");
  refresh_header(window);
}

// ---- Folders, links, export ----------------------------------------------------------

void choose_image_save_folder(const rt::Window& window) {
  rt::FileDialogOptions dialog;
  dialog.title = "请选择图片保存位置";
  dialog.owner = &window;
  // Trimmed, so a path of blanks counts as cancelled.
  const std::string chosen = trim_blanks(rt::folder_dialog(dialog));
  if (chosen.empty()) return;  // cancelled: the folder stays what box and file say
  // Config.ini keeps the path as chosen; the box and the working folder end in a separator.
  window.edit_box("编辑框_图片_保存目录").set_text(chosen.back() == '/' ? chosen : chosen + '/');
  const ImagePanelHooks hooks = g_hooks.get();
  // Without the store hook only the box changes; a failed write is told to the seller with its
  // cause.
  if (!hooks.store_save_folder) return;
  if (const rt::IniWritten stored = hooks.store_save_folder(chosen); !stored)
    tell_setting_not_saved(stored, [&window](const std::string& text) { rt::warn(text, &window); });
}

void open_image_save_folder(const rt::Window& window) {
  const std::string folder = save_folder();
  // Created first, so a folder nothing was ever saved into can still be opened.
  ensure_directory(folder);
  if (!rt::open_folder(folder)) rt::warn("图片保存目录不存在：" + folder, &window);
}

void open_preview_link(const rt::Window&) {
  const std::string link = version_info_field(34);
  if (link != "0") rt::open_url(link);
}

void set_unified_detail_images(const rt::Window& window) {
  UnifiedDetailImages value;
  if (window.check_box("选择框_发布设置_统一设置详情图").checked()) {
    value.enabled = 1;
    // Position 0 is top; the 底部 radio, or no ticked radio, gives 1.
    value.position = window.radio("单选框_发布设置_统一设置详情图_顶部").checked() ? 0 : 1;
    ImageGroups groups;
    // gather collects the 详情图 rows' locations in list order and also recaptions the list.
    collect_image_groups(image_list(window), true, groups);
    // Without detail images the setting is switched off: the value is stored disabled, the box is
    // unticked and the seller is told.
    if (groups.detail_count <= 0) {
      value.enabled = 0;
      g_unified.set(value);
      window.check_box("选择框_发布设置_统一设置详情图").set_checked(false);
      rt::warn("无详情图，请在商品图片处导入一张或多张详情图", &window);
      return;
    }
    value.images = join_list_to_text(groups.detail_images, kDetailSeparator);
    g_unified.set(value);
    rt::message_box("图片设置成功！", "提示", {.icon = rt::Icon::Information, .owner = &window});
    return;
  }
  // Unticking keeps the stored position but clears enabled and images in place under the guard.
  g_unified.with([](UnifiedDetailImages& held) {
    held.enabled = 0;
    held.images.clear();
  });
}

void export_selected_images(const rt::Window& window) {
  const std::vector<int> selected = selected_or_warn(window);
  if (selected.empty()) return;
  rt::ListView list = image_list(window);
  TextArray images;
  for (int r : selected) images.push_back(list.cell(r, 1));
  // Only random letters and numbers make the names: nothing of a location
  // reaches the file system.
  const std::string folder = rt::join_path(save_folder(), "图片导出-" + random_letters(10, 2));
  // When the folder cannot be made, the cause from rt::folder_make_failure is shown and nothing is
  // downloaded.
  if (!ensure_directory(folder))
    return rt::warn(rt::with_failure_cause("创建目录失败", rt::folder_make_failure("图片导出文件夹", folder)),
                    &window);
  // The prefix is passed as download_image_list's folder argument, so each stored path starts with
  // this random name inside the export folder.
  const std::string prefix = rt::join_path(folder, random_letters(10, 2));
  // Downloads may be slow: they run as a job while the window keeps going.
  rt::Job job = window.start_job([images, prefix] { download_image_list(images, prefix, true); },
                                 {.name = "下载商品图片"});
  // Waiting keeps the export folder from opening before the files are in it.
  job.wait();
  rt::open_folder(folder);
}

void show_selected_image_preview(const rt::Window& window, int row) {
  // A negative row means there is no current row, and the preview stays as it is.
  if (row < 0) return;
  set_preview_image_location(image_list(window).cell(row, 1));
  show_image_preview_thread(window, 1);
}

// ---- Binding ---------------------------------------------------------------------------

void bind_image_panel(const rt::Window& main_window) {
  // The handlers capture this copy by value rather than the reference parameter, so they do not
  // depend on main_window outliving this call.
  const rt::Window w = main_window;
  const std::pair<const char*, void (*)(const rt::Window&)> buttons[] = {
      {"按钮_编辑图片_编辑", open_image_group_window},   {"按钮_编辑图片_上移", move_images_up},
      {"按钮_编辑图片_下移", move_images_down},          {"按钮_编辑图片_移动组顶", move_images_to_top},
      {"按钮_编辑图片_移动组底", move_images_to_bottom}, {"按钮_编辑图片_移到", move_images_to_group},
      {"按钮_编辑图片_移出", remove_images_from_group},  {"按钮_编辑图片_复制到", copy_images_to_group},
      {"按钮_编辑图片_清空整组", clear_image_group},     {"按钮_编辑图片_导出图片", export_selected_images},
      {"按钮_图片_保存目录", choose_image_save_folder},  {"按钮_图片_保存目录_打开", open_image_save_folder},
  };
  // handler is named in the capture list, so each lambda holds its own function pointer.
  for (const auto& [name, handler] : buttons) w.button(name).on_click([w, handler = handler] { handler(w); });
  w.picture_box("图片框_主图预览").on_click([w] { open_preview_link(w); });
  w.check_box("选择框_发布设置_统一设置详情图").on_click([w] { set_unified_detail_images(w); });
  image_list(w).on_current_row_changed([w](int row) { show_selected_image_preview(w, row); });
  // The timer's handler, reopen_image_group_window, stops the timer before it opens the window.
  w.timer(kImageGroupWindowTimer, [w] { reopen_image_group_window(w); });
}

const std::vector<rt::UnitSpec>& image_panel_units() {
  using K = rt::UnitKind;
  // Built once, on the first call. It also lists units bound to no handler here, such as the group
  // radios that selected_image_group reads and the 底部 radio.
  static const std::vector<rt::UnitSpec> units = {
      {std::string(kImageList), K::ListView},
      {"图片框_主图预览", K::PictureBox},
      {"图片框_详情图预览", K::PictureBox},
      {"按钮_编辑图片_编辑", K::Button},
      {"按钮_编辑图片_上移", K::Button},
      {"按钮_编辑图片_下移", K::Button},
      {"按钮_编辑图片_移动组顶", K::Button},
      {"按钮_编辑图片_移动组底", K::Button},
      {"按钮_编辑图片_移到", K::Button},
      {"按钮_编辑图片_移出", K::Button},
      {"按钮_编辑图片_复制到", K::Button},
      {"按钮_编辑图片_清空整组", K::Button},
      {"按钮_编辑图片_导出图片", K::Button},
      {"单选框_图组1", K::Radio},
      {"单选框_图组2", K::Radio},
      {"单选框_图组3", K::Radio},
      {"单选框_图组4", K::Radio},
      {"选择框_编辑图片_完全重新分组图片", K::CheckBox},
      {"选择框_发布设置_统一设置详情图", K::CheckBox},
      {"单选框_发布设置_统一设置详情图_顶部", K::Radio},
      {"单选框_发布设置_统一设置详情图_底部", K::Radio},
      {"编辑框_图片_保存目录", K::EditBox},
      {"按钮_图片_保存目录", K::Button},
      {"按钮_图片_保存目录_打开", K::Button},
  };
  return units;
}

}  // namespace lark
