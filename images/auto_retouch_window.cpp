/*
 * Runs the auto-retouch window from one shared RetouchState that holds the open window, its
 * thumbnail grid and its two jobs. on_created wires the buttons, the import timer, the selection
 * menu and the close hooks when the form loads. Import runs the file dialog and the optional
 * small-picture filter on a job, then hands the list to the window thread through job_deliver,
 * where a 500 ms one-shot timer makes the grid build. The batch job walks the grid's check boxes
 * by index and fetches and resizes each ticked picture for the chosen kind. It writes each one as
 * "i(kind).jpg" in the save folder, never over a source picture; both buttons stay disabled until
 * the job's on_finished enables them again.
 */
#include "images/auto_retouch_window.h"

#include <algorithm>
#include <memory>

#include "foundation/service_settings.h"
#include "foundation/text_helpers.h"
#include "foundation/time_and_files.h"
#include "images/image_group_window.h"
#include "images/image_panel.h"
#include "images/image_pipeline.h"
#include "images/thumbnail_grid.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

constexpr const char* kForm = "auto_retouch_window";
constexpr const char* kImportButton = "按钮_导入本地图片";
constexpr const char* kBatchButton = "按钮_批量处理图片";
constexpr const char* kFolderBox = "编辑框_修图_保存目录";
constexpr const char* kTip = "标签_提示";
constexpr const char* kLog = "编辑框_图片分组提示";
constexpr const char* kImportTimer = "时钟_自动导入图片";
constexpr const char* kNoReselect = "选择框_处理后禁止重选";

// One window of this kind, and its grid. Window thread only.
struct RetouchState {
  // An empty rt::Window when no window is open; on_destroyed sets it back to empty.
  rt::Window window;
  std::shared_ptr<ThumbnailGrid> grid;
  rt::Job import;
  rt::Job batch;
};
// A function-local static, so the state is built on first use and shared by every caller.
RetouchState& state() {
  static RetouchState s;
  return s;
}

// Reads the key from the "设置" section of the configuration file.
std::string stored_setting(std::string_view key) { return rt::ini_read(config_path(), "设置", key); }

void refuse(const rt::Window& window, std::string_view text) {
  rt::message_box(text, "提示", {.icon = rt::Icon::Warning, .owner = &window});
}

// Written under a temporary name beside the target, then renamed over it: a
// failed or stopped write never leaves a cut file, and an old file of that
// name stays until the new one is whole.
bool write_whole(const std::string& path, const std::string& bytes, const std::string& folder) {
  // The temporary name lies in the same folder as the target, so the final move stays within that
  // folder.
  const std::string temporary = rt::unique_temp_path(folder, ".retouch-");
  if (!rt::write_file(temporary, bytes)) {
    rt::delete_file(temporary);
    return false;
  }
  if (rt::move_file(temporary, path)) return true;
  rt::delete_file(temporary);
  return false;
}

// Runs once per loaded form; it records the window as the current one before anything can refer to
// it.
void on_created(rt::Window& window) {
  RetouchState& s = state();
  s.window = window;
  ThumbnailGridOptions options;
  options.log_box = kLog;
  options.import_buttons = {kImportButton};
  s.grid = std::make_shared<ThumbnailGrid>(window, std::move(options));
  s.grid->bind();
  // The handlers capture this copy of the window handle, never the reference passed in.
  const rt::Window w = window;
  window.button(kImportButton).on_click([w] { import_retouch_images(w); });
  window.button("按钮_修图_保存目录").on_click([w] { choose_retouch_save_folder(w); });
  window.button(kBatchButton).on_click([w] { batch_retouch_images(w); });
  window.timer(kImportTimer, [w] {
    // The timer stops itself first, so each start_once leads to exactly one build.
    w.timer(kImportTimer).stop();
    if (state().grid) state().grid->build();
  });
  s.grid->add_selection_items(window.menu_bar_menu("选择"));
  // Closing goes ahead when there is no grid, or when the grid agrees to close while it is still
  // loading.
  window.on_close_query([] { return !state().grid || state().grid->confirm_close_while_loading(); });
  // keep holds a share of the grid for as long as this handler exists, so the grid outlives the
  // callbacks bound to it.
  window.on_destroyed([w, keep = s.grid] {
    RetouchState& st = state();
    // A destroyed window that is no longer the current one must not clear the state of the window
    // that replaced it.
    if (!(st.window == w)) return;
    // The window has stopped and joined its jobs already.
    st.import = rt::Job();
    st.batch = rt::Job();
    st.grid.reset();
    st.window = rt::Window();
  });
}

}  // namespace

RetouchKind retouch_kind(const rt::Window& window) {
  // The box is {width, height, kind}; for example, a main picture gives 750 by 352 with kind 0.
  if (window.radio("单选框_主图").checked()) return {"主图", {750, 352, 0}};
  if (window.radio("单选框_SKU图").checked()) return {"SKU图", {480, 480, 1}};
  if (window.radio("单选框_轮播图").checked()) return {"轮播图", {480, 480, 2}};
  return {"详情图", {480, 1500, 3}};
}

rt::Window open_auto_retouch_window() {
  RetouchState& s = state();
  // Only one window exists at a time; a second open shows the existing one again.
  if (s.window.loaded()) {
    s.window.restore();
    s.window.bring_to_front();
    return s.window;
  }
  return rt::Window::load(kForm, on_created);
}

rt::Window auto_retouch_window() { return state().window; }

rt::Job* retouch_batch_job() { return &state().batch; }

void import_retouch_images(const rt::Window& window) {
  RetouchState& s = state();
  // The loader reads the picture list: it ends before the list is emptied.
  s.grid->reset();
  const rt::Window w = window;
  // The job captures the window handle by value, so the lambda never refers to the caller's
  // reference.
  s.import = window.start_job([w] {
    rt::FileDialogOptions dialog;
    dialog.filter = kPictureFilesFilter;
    dialog.owner = &w;
    const std::vector<std::string> chosen = rt::open_files_dialog(dialog);
    // A cancelled dialog ends the job and leaves the already emptied grid as it is.
    if (chosen.empty()) return;
    rt::Label tip = w.label(kTip);
    tip.set_text("正在导入图片，请等待...");
    TextArray images;
    if (w.check_box("选择框_自动修图_过滤杂图").checked()) {
      const std::int32_t minimum = image_pipeline_options(stored_setting).filter_minimum;
      filter_small_images(chosen, images, minimum, [&tip](std::string_view text) { tip.set_text(text); });
    } else {
      images = chosen;
    }
    // A stop requested during the filter ends the job before anything is delivered to the window.
    if (rt::job_stop_requested()) return;
    if (images.empty()) return refuse(w, "还没有图片");
    tip.set_text("");
    // The list is copied into the delivery; the grid is checked again because the window may have
    // closed in the meantime.
    rt::job_deliver([w, images] {
      RetouchState& st = state();
      if (!st.grid) return;
      st.grid->set_images(images);
      w.timer(kImportTimer).start_once(500);
      w.edit_box(kLog).append_line("图片数量：" + std::to_string(images.size()));
    });
  });
}

void choose_retouch_save_folder(const rt::Window& window) {
  rt::FileDialogOptions dialog;
  dialog.title = "请选择图片所在文件夹";
  dialog.owner = &window;
  // The chosen folder is stored with a trailing slash, so "D:/out" becomes "D:/out/".
  std::string folder = trim_blanks(rt::folder_dialog(dialog));
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  window.edit_box(kFolderBox).set_text(folder);
}

void batch_retouch_images(const rt::Window& window) {
  RetouchState& s = state();
  if (!s.grid || s.grid->count() == 0) return refuse(window, "请导入图片");
  const std::string folder = trim_blanks(window.edit_box(kFolderBox).text());
  if (folder.empty()) return refuse(window, "请选择保存目录");
  if (!ensure_directory(folder))
    return refuse(window,
                  rt::with_failure_cause("创建目录失败", rt::folder_make_failure("保存目录", folder)));
  // Both buttons stay disabled until on_finished enables them, which blocks a second import or
  // batch from starting during this run.
  for (const char* name : {kImportButton, kBatchButton}) window.button(name).set_enabled(false);

  // A snapshot of the list, so later changes to the grid do not reach the running job.
  const TextArray images = s.grid->images();
  // What the pictures are on disk, so no output lands on one of them.
  std::vector<rt::FileId> sources;
  // Pictures whose file id cannot be read are left out of the comparison.
  for (const std::string& image : images)
    if (rt::FileId id; rt::file_id(image, id)) sources.push_back(id);
  std::vector<rt::CheckBox> boxes;
  // Check boxes are numbered from 1 and read until the first index that gives an invalid box.
  for (int i = 1; s.grid->check_box(i).valid(); ++i) boxes.push_back(s.grid->check_box(i));
  // Read once on the window thread, and then used for every picture in the run.
  const bool fast_upload = stored_setting("发布设置_快速上传模式") == "1";
  const rt::Window w = window;
  rt::JobOptions options;
  options.on_finished = [w] {
    for (const char* name : {kImportButton, kBatchButton}) w.button(name).set_enabled(true);
  };
  s.batch = window.start_job(
      [w, images, sources, boxes, folder, fast_upload] {
        rt::Label tip = w.label(kTip);
        rt::EditBox log = w.edit_box(kLog);
        const int n = static_cast<int>(boxes.size());
        int done = 0, failed = 0, kept = 0;
        // The index i is 1-based for the tip and the file name; boxes[i - 1] and images[i - 1]
        // belong to the same picture.
        for (int i = 1; i <= n && i <= static_cast<int>(images.size()); ++i) {
          if (rt::job_stop_requested()) return;
          rt::CheckBox box = boxes[static_cast<std::size_t>(i - 1)];
          if (!box.checked()) continue;
          ++done;
          tip.set_text("正在处理第" + std::to_string(i) + "/" + std::to_string(n) + "图片");
          std::string location = images[static_cast<std::size_t>(i - 1)];
          ImageFetch got = fetch_image(location);
          std::string bytes = std::move(got.bytes);
          // The kind is read again for each picture, so changing the radio button during a run
          // affects only the pictures that follow.
          const RetouchKind kind = retouch_kind(w);
          rt::DecodeFailure why;
          // The resize happens only after a successful fetch; otherwise why keeps its default
          // value and the fetch's own cause is used.
          if (got.ok())
            why = resize_image_for_upload(bytes, kind.box.width, kind.box.height, kind.box.kind, fast_upload)
                      .failure;
          // Why it did not come, or why what came cannot be used; the seller
          // can fetch it again or choose another.
          const std::string cause = got.ok() ? rt::decode_failure_text(why) : got.cause;
          // The folder box is read again for each picture; when it has been cleared, the folder
          // checked at the start is used.
          std::string target_folder = trim_blanks(w.edit_box(kFolderBox).text());
          if (target_folder.empty()) target_folder = folder;
          const std::string target =
              rt::join_path(target_folder, std::to_string(i) + "(" + kind.name + ").jpg");
          rt::FileId existing;
          // An existing target that is the same file as any source picture is counted as kept and
          // left unwritten.
          if (rt::file_id(target, existing) &&
              std::find(sources.begin(), sources.end(), existing) != sources.end()) {
            ++kept;
            log.append_line("图片" + std::to_string(i) + "与原图为同一文件，未覆盖");
          } else if (bytes.empty() || !write_whole(target, bytes, target_folder)) {
            ++failed;
            // What came was fine and the file it goes to refused it: that file is the cause.
            const std::string told = bytes.empty() ? cause : rt::file_write_failure("图片", target);
            log.append_line("图片" + std::to_string(i) + "处理失败" + (told.empty() ? "" : "：" + told));
          }
          // Each processed box is unticked; it stays enabled for another pick unless the
          // no-reselect box is ticked.
          box.set_checked(false);
          box.set_enabled(!w.check_box(kNoReselect).checked());
        }
        // Nothing ran: no end to tell, and the tip keeps no earlier run's end.
        if (done == 0) {
          tip.set_text("");
          return refuse(w, "没有选中的图片！");
        }
        // Every picture not written is counted, so the tip never reads as all made.
        std::string end = "处理结束！";
        // For example, 2 failures and 1 kept picture give "处理结束！其中2张图片处理失败，1张图片与原图为同一文件，未覆盖".
        if (failed > 0) end += "其中" + std::to_string(failed) + "张图片处理失败";
        if (kept > 0)
          end += (failed > 0 ? "，" : "其中") + std::to_string(kept) + "张图片与原图为同一文件，未覆盖";
        tip.set_text(end);
      },
      std::move(options));
}

const std::vector<rt::UnitSpec>& auto_retouch_window_units() {
  using K = rt::UnitKind;
  // Built once: the window's own controls come first, followed by every unit of the thumbnail
  // grid.
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> list = {
        {kImportButton, K::Button},  {"选择框_自动修图_过滤杂图", K::CheckBox},
        {"标签8", K::Label},         {"单选框_主图", K::Radio},
        {"单选框_SKU图", K::Radio},  {"单选框_轮播图", K::Radio},
        {"单选框_其他图", K::Radio}, {"单选框_平台_美丽说", K::Radio},
        {kNoReselect, K::CheckBox},  {"标签1", K::Label},
        {kFolderBox, K::EditBox},    {"按钮_修图_保存目录", K::Button},
        {kBatchButton, K::Button},   {kTip, K::Label},
        {kLog, K::EditBox},
    };
    for (rt::UnitSpec& unit : thumbnail_grid_units()) list.push_back(std::move(unit));
    return list;
  }();
  return units;
}

}  // namespace lark
