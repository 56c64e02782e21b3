// The updater: ending the companion, downloading the update package with a
// progress bar, checking and unpacking it beside the executable and handing
// over to the updater program; the download page when that cannot be done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"

namespace lark {

inline constexpr char kCompanionProgram[] = "tallyfold";
inline constexpr char kUpdaterProgram[] = "patchrun";
inline constexpr int kDownloadCallbackId = 123;

// Whether the programs in `folder` are a copy of the seller's own, which the
// updater may replace and clean up after; never a system installation.
bool updates_itself(const std::string& folder);

// Ends every running companion started from the executable folder; answers
// how many were ended.
int end_companion_processes();

// The package's file name for a version tag ("patchrun4.8.6_2.zip"); "" when
// the tag holds anything but [0-9A-Za-z._-].
std::string update_package_name(std::string_view tag);
// base + "zujian/" + the package's name; "" unless the base is HTTPS and the tag is sound.
std::string update_package_url(std::string_view base, std::string_view tag);

// The bar and the label after `received` of `total` bytes in `elapsed_ms`.
struct DownloadProgress {
  bool shown = false;  // false while total or received is 0
  int percent = 0;
  std::string label;  // "下载文件剩余用时：<seconds> 秒"
};
DownloadProgress download_progress(std::int64_t total, std::int64_t received, std::int64_t elapsed_ms);
// The progress callback of the download: acts on the updater window for id 123 only.
void show_download_progress(int id, std::int64_t total, std::int64_t received, std::int64_t elapsed_ms);

// An old file an install that stopped half-way could not put back: where
// it belongs, and where its copy stays.
struct FileNotRestored {
  std::string path;
  std::string copy;
};

// What came of installing an update package.
struct PackageInstall {
  bool installed = false;
  std::string failure;                        // why not, for the program log
  std::vector<FileNotRestored> not_restored;  // their copies' folder is kept
};

// Checks the package against `digest`, unpacks it into a staging folder in
// `folder`, makes its updater program executable and moves each file over
// the old one. On any failure every old file is put back, or named in
// `not_restored` with the copy left where it was kept.
[[nodiscard]] PackageInstall install_update_package(std::string_view package, std::string_view digest,
                                                    std::string_view folder);

// Moves each old file of `kept` (paths relative to both folders) from
// `backup` back into `folder`, after an install stopped half-way; answers
// those that could not go back, whose copies stay in `backup`.
std::vector<FileNotRestored> put_back_old_files(const std::string& backup, const std::string& folder,
                                                const std::vector<std::string>& kept);
// What the seller is told of an install that could not put `files` back.
std::string not_restored_text(const std::vector<FileNotRestored>& files);

// The job of the updater window: download, install, start the updater
// program and end; on failure the seller is told and sent to the download page.
void download_update_package();

// Opens the updater window modally over `owner`; returns when it has closed.
void open_updater_window(const rt::Window& owner);
// The window with the newest version's download page (modal, no owner).
void open_download_page_window();

}  // namespace lark
