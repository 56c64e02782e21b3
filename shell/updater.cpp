/*
 * Updates the program in place, or sends the seller to a download page. on_updater_created picks
 * one of three paths: an installation that may not update itself goes to the download page, an
 * updater program already in the folder is started at once, and otherwise download_update_package
 * runs as a job of the updater window. That job fetches the package, checks its SHA-256 digest,
 * extracts it into a staging folder and moves its files over the old ones with backups. It then
 * starts the updater and ends the program. Results reach the window through job_deliver, and
 * g_updater_window and g_download are the state shared along the way.
 */
#include "shell/updater.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/text_helpers.h"
#include "foundation/vendor_service.h"
#include "foundation/win_http_client.h"
#include "runtime/crypto.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/jobs.h"
#include "runtime/process.h"
#include "runtime/program_log.h"
#include "runtime/zip_archive.h"
#include "shell/version_check.h"
#include "shell/window_slot.h"
#include "store/local_store.h"

namespace lark {
namespace {

// The package holds the program's files; nothing it holds comes near this.
constexpr std::uint64_t kPackageCap = std::uint64_t(1) << 30;
constexpr const char* kUserAgent =
    " Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0";

WindowSlot g_updater_window;
// The download belongs to the updater window, which stops and joins it when
// it goes; the handle is kept here only so that starting it does not wait.
rt::Job g_download;

// Tags may hold only ASCII letters, digits, '.', '_' and '-', so a tag cannot put a slash into the
// package's file name.
bool is_tag_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '-';
}

PackageInstall not_installed(std::string why) { return {false, std::move(why)}; }

// Files below `folder`, as paths relative to it.
void list_files(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
  for (const rt::DirEntry& entry : rt::list_dir(rt::join_path(folder, prefix))) {
    // Example: a file b.txt in the staged subfolder a is listed as "a/b.txt".
    const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    if (entry.is_dir)
      list_files(folder, relative, out);
    else
      out.push_back(relative);
  }
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Example: "a/b.txt" gives "a", and "b.txt" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Moves the staged files over the old ones, keeping each old file in
// `backup` until all are in place, so a failure half-way puts them back.
PackageInstall replace_files(const std::string& staged, const std::string& backup,
                             const std::string& folder) {
  std::vector<std::string> files;
  list_files(staged, "", files);
  // Every target is checked before anything moves, so a folder in the way fails with no file
  // touched.
  for (const std::string& file : files)
    if (rt::dir_exists(rt::join_path(folder, file)))
      return not_installed(file + ": a folder of that name is in the way");
  std::vector<std::string> moved, kept;
  // Deletes the new files already placed, newest first, then moves each kept old file back. A file
  // moved aside whose new copy failed to go in is in kept but not in moved, so it returns too.
  const auto undo = [&](std::string why) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) rt::delete_file(rt::join_path(folder, *it));
    PackageInstall outcome = not_installed(std::move(why));
    outcome.not_restored = put_back_old_files(backup, folder, kept);
    return outcome;
  };
  for (const std::string& file : files) {
    const std::string target = rt::join_path(folder, file);
    if (rt::file_exists(target)) {
      const std::string keep = rt::join_path(backup, file);
      if (!rt::ensure_dir(parent_of(keep)) || !rt::move_file(target, keep))
        return undo(file + ": the old file cannot be moved aside");
      kept.push_back(file);
    }
    if (!rt::ensure_dir(parent_of(target)) || !rt::move_file(rt::join_path(staged, file), target))
      return undo(file + ": cannot be put in place");
    moved.push_back(file);
  }
  return {true, {}};
}

void close_updater_window() {
  if (rt::Window window = g_updater_window.get(); window.loaded()) window.destroy();
}

void on_download_page_created(rt::Window& window) {
  // The edit box takes field 24 and stays editable; the button opens its trimmed text as it stands
  // when clicked.
  window.edit_box("编辑框_新版下载网址").set_text(version_info_field(24));
  const std::string site = vendor_setting(kDownloadSiteKey);
  if (site.starts_with("http://") || site.starts_with("https://"))
    window.hyperlink("超级链接框1").set_link(site, site);
  window.button("按钮_下载").on_click([window] {
    rt::open_url(trim_blanks(window.edit_box("编辑框_新版下载网址").text()));
  });
}

// The seller is told why, then sent to the newest version's download page.
void send_to_download_page(const std::string& why) {
  const rt::Window owner = g_updater_window.get();
  rt::MessageBoxOptions options;
  options.icon = rt::Icon::Warning;
  if (owner.loaded()) options.owner = &owner;
  rt::message_box(why, "提示", options);
  open_download_page_window();
}

// The companion ends only once the updater program really starts: a seller's
// unsaved lists in it are not lost to an update that cannot run.
// False when it could not be started: nothing was ended.
bool hand_over_to_updater(const std::string& folder) {
  // The updater gets the running version number as its one argument.
  if (!rt::start_program({rt::join_path(folder, kUpdaterProgram), std::to_string(current_version_number())}))
    return false;
  const int ended = end_companion_processes();
  rt::log_line("升级：结束" + std::string(kCompanionProgram) + "进程 " + std::to_string(ended) +
               " 个，启动升级程序 " + kUpdaterProgram);
  return true;
}

const std::string kUpdaterDidNotStart =
    std::string("升级程序 ") + kUpdaterProgram + " 无法启动，" + kCompanionProgram + "未结束";

// Told once the window is up, as a failed download is; the job's end line
// says why the update went no further.
void go_to_download_page(rt::Window& window, const std::string& outcome, const std::string& why) {
  g_download = window.start_job(
      [outcome, why] {
        rt::job_log_outcome(outcome);
        rt::job_deliver([why] { send_to_download_page(why); });
      },
      {.name = "升级：转到下载页"});
}

void on_updater_created(rt::Window& window) {
  g_updater_window.set(window);
  window.label("标签1").set_text("升级进度");
  window.progress_bar("进度条1").set_range(0, 100);
  const std::string folder = rt::executable_folder();
  // Clearing the handle when the window goes drops this file's hold on the job.
  window.on_destroyed([] { g_download = rt::Job(); });
  if (!updates_itself(folder)) {
    go_to_download_page(window,
                        "系统文件夹中的安装不能自行升级，" + std::string(kCompanionProgram) + "未结束",
                        "软件安装在系统文件夹（" + folder +
                            "）中，不能自行升级：请从下载页下载新版，或用系统的软件包管理器升级");
    return;
  }
  // Only a verified package or the program's own installation puts it there.
  if (rt::file_exists(rt::join_path(folder, kUpdaterProgram))) {
    if (!hand_over_to_updater(folder)) {
      go_to_download_page(window, kUpdaterDidNotStart,
                          "升级程序无法启动，未更改任何文件：请从下载页下载新版");
      return;
    }
    // Once the updater has started, the program is told to end and the updater window is closed.
    rt::end_program(0);
    window.destroy();
    return;
  }
  // Any file already at the package's name is deleted before the download starts.
  if (const std::string name = update_package_name(version_info_field(1)); !name.empty())
    rt::delete_file(rt::join_path(folder, name));
  g_download = window.start_job(download_update_package, {.name = "下载升级包"});
}

}  // namespace

// An installation in the system's folders belongs to the system's package
// tools, also when root runs it.
bool updates_itself(const std::string& folder) {
  // The added slash makes "/usr" itself match "/usr/" while "/usrx" does not. Outside these
  // folders, the folder must also pass folder_is_users_own.
  for (const char* system : {"/usr/", "/opt/", "/bin/", "/sbin/"})
    if ((folder + "/").starts_with(system)) return false;
  return rt::folder_is_users_own(folder);
}

int end_companion_processes() {
  int ended = 0;
  for (const int pid : rt::find_program_processes(kCompanionProgram, false))
    ended += rt::end_program_process(pid);
  return ended;
}

std::string update_package_name(std::string_view tag) {
  if (tag.empty()) return {};
  for (const char c : tag)
    if (!is_tag_character(c)) return {};
  // Example: tag "3.2.1" names the package kUpdaterProgram + "3.2.1_2.zip"; an empty tag, or one
  // with any other character, gives "".
  return std::string(kUpdaterProgram) + std::string(tag) + "_2.zip";
}

std::string update_package_url(std::string_view base, std::string_view tag) {
  const std::string name = update_package_name(tag);
  if (name.empty() || !base.starts_with("https://")) return {};
  // The name is appended right after "zujian/", so the base needs its own trailing slash: base B
  // gives B + "zujian/" + name. Only https bases are accepted.
  return std::string(base) + "zujian/" + name;
}

DownloadProgress download_progress(std::int64_t total, std::int64_t received, std::int64_t elapsed_ms) {
  DownloadProgress progress;
  // Nothing is shown until both sizes are positive, which also keeps the divisions below from
  // dividing by zero.
  if (total <= 0 || received <= 0) return progress;
  progress.shown = true;
  progress.percent = int(received * 100 / total);
  // The remaining time scales the elapsed time by total/received and subtracts what has passed.
  // For 250 of 1000 bytes after 2000 ms, that is 25 percent and (8000 − 2000) / 1000 = 6 seconds.
  const double remaining =
      (double(elapsed_ms) * double(total) / double(received) - double(elapsed_ms)) / 1000.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", std::round(remaining * 100.0) / 100.0);
  // Trailing zeros and then a bare point are dropped: "6.00" becomes "6", and "1.50" becomes
  // "1.5".
  std::string seconds = text;
  while (seconds.ends_with('0')) seconds.pop_back();
  if (seconds.ends_with('.')) seconds.pop_back();
  progress.label = "下载文件剩余用时：" + seconds + " 秒";
  return progress;
}

void show_download_progress(int id, std::int64_t total, std::int64_t received, std::int64_t elapsed_ms) {
  // Only the callback id that download_update_package passes is shown, and nothing is set once the
  // window has gone.
  if (id != kDownloadCallbackId) return;
  const DownloadProgress progress = download_progress(total, received, elapsed_ms);
  const rt::Window window = g_updater_window.get();
  if (!progress.shown || !window.loaded()) return;
  window.progress_bar("进度条1").set_value(progress.percent);
  window.label("标签1").set_text(progress.label);
}

PackageInstall install_update_package(std::string_view package, std::string_view digest,
                                      std::string_view folder) {
  std::string bytes;
  // A SHA-256 digest in hex is 64 characters; any other length, or an unreadable package, fails
  // before hashing.
  if (digest.size() != 64 || !rt::read_file(package, bytes)) return not_installed("no package or no digest");
  if (rt::sha256_hex(bytes) != digest) return not_installed("the package does not match its digest");
  // The bytes are needed only for the digest and are released before extraction.
  bytes.clear();
  // The staging folder sits inside the installation folder, with "new" for the extracted files and
  // "old" for the backups that replace_files makes.
  const std::string staging = rt::unique_temp_path(folder, ".update-");
  const std::string staged = rt::join_path(staging, "new");
  const std::string backup = rt::join_path(staging, "old");
  PackageInstall outcome;
  // Extraction is capped at kPackageCap, and the package must carry the updater program, which is
  // made executable before any old file is replaced.
  if (rt::ZipExtracted extracted = rt::extract_zip(package, staged, kPackageCap); !extracted)
    outcome = not_installed(std::move(extracted.failure));
  else if (!rt::file_exists(rt::join_path(staged, kUpdaterProgram)))
    outcome = not_installed("the package has no updater");
  else if (!rt::make_executable(rt::join_path(staged, kUpdaterProgram)))
    outcome = not_installed("the updater cannot be made executable");
  else
    outcome = replace_files(staged, backup, std::string(folder));
  // The copy of an old file that could not go back is the seller's only one.
  rt::remove_dir(outcome.not_restored.empty() ? staging : staged, true);
  return outcome;
}

std::vector<FileNotRestored> put_back_old_files(const std::string& backup, const std::string& folder,
                                                const std::vector<std::string>& kept) {
  std::vector<FileNotRestored> not_restored;
  for (const std::string& file : kept) {
    const std::string copy = rt::join_path(backup, file);
    const std::string path = rt::join_path(folder, file);
    // A file whose backup cannot move back is reported with both its path and the copy's location,
    // and the rest are still tried.
    if (!rt::move_file(copy, path)) not_restored.push_back({path, copy});
  }
  return not_restored;
}

std::string not_restored_text(const std::vector<FileNotRestored>& files) {
  std::string text = "升级包未能安装，以下原文件也未能放回原处：";
  for (const FileNotRestored& file : files) text += "\n" + file.path + "\n    它的副本在：" + file.copy;
  return text + "\n请把副本复制回原处，或从下载页下载新版重新安装。";
}

void download_update_package() {
  const std::string folder = rt::executable_folder();
  const std::string tag = version_info_field(1);
  const std::string name = update_package_name(tag);
  const std::string url = update_package_url(version_info_field(2) + version_info_field(3), tag);
  const std::string digest = package_digest();
  // package is empty only when the tag gives no valid name, and then url is empty too, so nothing
  // is fetched.
  const std::string package = name.empty() ? std::string() : rt::join_path(folder, name);
  bool installed = false;
  std::vector<FileNotRestored> not_restored;
  // Why not, for the job's end line in the program log.
  std::string why = url.empty() ? "升级包地址无效" : digest.empty() ? "没有升级包校验值" : "升级包下载失败";
  // Without a digest nothing downloaded could be trusted, so nothing is asked for.
  if (!url.empty() && !digest.empty()) {
    WinHttpClient client;
    if (client.open("GET", trim_blanks(url))) {
      client.add_header("Accept", "*/*");
      client.add_header("Referer", vendor_setting(kVendorHomePageKey));
      client.add_header("User-Agent", kUserAgent);
      const ProgressCallback progress = [](int id, std::int64_t& total, std::int64_t& done,
                                           std::int64_t& ms) { show_download_progress(id, total, done, ms); };
      // The declared Content-Length is checked against the same cap before saving. The package is
      // installed only when the job has not been asked to stop.
      if (client.send() && text_to_int64(client.header("Content-Length")) <= std::int64_t(kPackageCap) &&
          client.save_body_to_file(folder, name, progress, kDownloadCallbackId) &&
          !rt::job_stop_requested()) {
        const PackageInstall install = install_update_package(package, digest, folder);
        installed = install.installed;
        not_restored = install.not_restored;
        // This is set whatever the outcome, but it is logged only on the not-installed path below.
        why = "升级包未安装（" + install.failure + "）";
        if (!not_restored.empty()) why += "，" + std::to_string(not_restored.size()) + " 个原文件未能放回";
      }
    }
  }
  // The downloaded package file is deleted on every path, installed or not.
  if (!package.empty()) rt::delete_file(package);
  // A job asked to stop ends without a message, after the cleanup.
  if (rt::job_stop_requested()) return;
  if (installed) {
    rt::job_log_outcome("升级包已安装");
    // Installed files stay in place even when the updater cannot start; the seller is then sent to
    // the download page.
    if (!hand_over_to_updater(folder)) {
      rt::job_log_outcome("升级包已安装，" + kUpdaterDidNotStart);
      rt::job_deliver([] { send_to_download_page("升级程序无法启动：请从下载页下载新版"); });
      return;
    }
    rt::job_deliver(close_updater_window);
    rt::end_program(0);
    return;
  }
  rt::job_log_outcome(why);
  // When some old files could not go back, the message lists each one with its copy's location
  // instead of the plain failure text.
  if (!not_restored.empty()) {
    rt::job_deliver([text = not_restored_text(not_restored)] { send_to_download_page(text); });
    return;
  }
  rt::job_deliver([] { send_to_download_page("升级包下载或校验失败，未更改任何文件"); });
}

void open_updater_window(const rt::Window& owner) {
  rt::Window::Options options;
  options.modal = true;
  // The updater window is owned by `owner` only while `owner` is loaded.
  if (owner.loaded()) options.owner = &owner;
  rt::Window::load("updater_window", on_updater_created, options);
}

void open_download_page_window() {
  rt::Window::Options options;
  options.modal = true;
  // Opened modal without an owner, including from the updater window's own message path.
  rt::Window::load("download_page_window", on_download_page_created, options);
}

}  // namespace lark
