// The updater: the package is downloaded from the loopback vendor, checked,
// unpacked beside the executable and handed to the updater program; anything
// short of that changes no file and starts nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/vendor_service.h"
#include "runtime/crypto.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/process.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "runtime/zip_archive.h"
#include "shell/main_window.h"
#include "shell/start_window.h"
#include "shell/updater.h"
#include "tests/fakes/fake_vendor.h"
#include "tests/shell/start_up_run.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

using namespace lark;
using testsupport::FakeReply;
using testsupport::FakeVendor;
using testsupport::pump_until;

namespace {

TEST(UpdatePackage, NameAndAddress) {
  const std::string base = "https://files.example.com/";
  struct Case {
    std::string base, tag, name, url;
  } cases[] = {
      {base, "4.8.6", "patchrun4.8.6_2.zip", base + "zujian/patchrun4.8.6_2.zip"},
      {base, "4.8.6-b_1", "patchrun4.8.6-b_1_2.zip", base + "zujian/patchrun4.8.6-b_1_2.zip"},
      {"http://files.example.com/", "4.8.6", "patchrun4.8.6_2.zip", ""},  // never over plain http
      {base, "../4.8.6", "", ""},
      {base, "4.8.6?x=1", "", ""},
      {base, "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_package_name(c.tag), c.name) << c.tag;
    EXPECT_EQ(update_package_url(c.base, c.tag), c.url) << c.base << c.tag;
  }
}

TEST(DownloadProgress, BarAndRemainingTime) {
  const std::int64_t mb = 1 << 20;
  struct Case {
    std::int64_t total, received, elapsed;
    bool shown;
    int percent;
    const char* label;
  } cases[] = {
      {4 * mb, mb, 2000, true, 25, "下载文件剩余用时：6 秒"},
      {3000, 1000, 1000, true, 33, "下载文件剩余用时：2 秒"},
      {3000, 2000, 1000, true, 66, "下载文件剩余用时：0.5 秒"},
      {3000, 900, 1000, true, 30, "下载文件剩余用时：2.33 秒"},
      {0, mb, 2000, false, 0, ""},
      {4 * mb, 0, 2000, false, 0, ""},
  };
  for (const Case& c : cases) {
    const DownloadProgress p = download_progress(c.total, c.received, c.elapsed);
    EXPECT_EQ(p.shown, c.shown) << c.total << "/" << c.received;
    EXPECT_EQ(p.percent, c.percent) << c.total << "/" << c.received;
    EXPECT_EQ(p.label, c.label) << c.total << "/" << c.received;
  }
}

// A stand-in companion: a copy of a program that waits.
int start_stand_in(const std::string& folder, const std::string& name) {
  rt::ensure_dir(folder);
  const std::string path = rt::join_path(folder, name);
  EXPECT_TRUE(rt::copy_file("/bin/sleep", path, true));
  EXPECT_TRUE(rt::make_executable(path));
  EXPECT_TRUE(rt::start_program({path, "60"}));
  std::vector<int> pids;
  EXPECT_TRUE(pump_until([&] { return !(pids = rt::find_processes_by_name(name, true, folder)).empty(); }));
  return pids.empty() ? -1 : pids.front();
}

// Alive and not a zombie waiting for whoever adopted it.
bool running(int pid) {
  const std::string stat = rt::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// The stand-in updater program: records its arguments beside itself.
const std::string kStandInUpdater =
    "#!/bin/sh\n"
    "printf '%s' \"$*\" > \"$(dirname \"$0\")/patchrun.args.tmp\"\n"
    "mv \"$(dirname \"$0\")/patchrun.args.tmp\" \"$(dirname \"$0\")/patchrun.args\"\n";

std::string make_package(const std::vector<rt::ZipWriteEntry>& entries) {
  const std::string path = testsupport::home_path("package.zip");
  EXPECT_TRUE(rt::write_zip(path, entries));
  return rt::read_file(path);
}

std::string good_package() {
  return make_package({{"patchrun", kStandInUpdater}, {"data/larkspan.dat", "new program file"}});
}

class UpdaterTest : public ::testing::Test {
 public:
  void SetUp() override {
    rt::testing::reset();
    bin = testsupport::home_path("bin");
    rt::ensure_dir(rt::join_path(bin, "data"));
    EXPECT_TRUE(rt::write_file(rt::join_path(bin, "data/larkspan.dat"), "old program file"));
    rt::testing::set_executable_folder(bin);
    fields = FakeVendor::fields("4.8.6");
    fields.resize(25, "0");
    fields[24] = FakeVendor::download_site();
  }
  void TearDown() override { testsupport::end_start_up_run(); }
  void serve(const std::string& package, const std::string& digest) {
    vendor.set_version_page(fields);
    vendor.set_digest(digest);
    vendor.set_file("zujian/patchrun4.8.6_2.zip", package);
  }
  // A whole update asks the vendor, downloads, unpacks, moves files and
  // starts a program: on one busy core with the disk shared it has taken
  // over ten seconds, so the waits for it stay far above that.
  static constexpr std::chrono::milliseconds kUpdateBound =
      std::chrono::seconds(60) * testsupport::kCheckerSlowdown;
  // Runs the start window; the updater window runs until `done`, then closes.
  void run_until(const std::function<bool()>& done) {
    rt::testing::push_modal_script([done](rt::Window&) {
      EXPECT_TRUE(pump_until(done, kUpdateBound)) << "end asked: " << rt::testing::end_requested()
                                                  << "; boxes: " << ::testing::PrintToString(boxes());
    });
    load_start_window();
  }
  // Runs the start window when no update can be installed: the download page
  // opens over the updater window and stays until it was read. Answers the
  // address the page offered. The updater window stays up until `also` holds
  // too, for what its job does after it sent the seller on: closing the
  // window stops the job.
  std::string run_to_download_page(const std::function<bool()>& also = {}) {
    std::string page;
    bool page_shown = false;
    rt::testing::push_modal_script([&](rt::Window&) {
      EXPECT_TRUE(pump_until([&] { return page_shown && (!also || also()); }, kUpdateBound));
    });
    rt::testing::push_modal_script([&](rt::Window& w) {
      page = w.edit_box("编辑框_新版下载网址").text();
      page_shown = true;
    });
    load_start_window();
    return page;
  }
  std::vector<std::string> files_of_bin() const {
    std::vector<std::string> names;
    for (const auto& e : rt::list_dir(bin))
      names.push_back(e.name + "=" + rt::read_file(rt::join_path(bin, e.name)));
    names.push_back(rt::read_file(rt::join_path(bin, "data/larkspan.dat")));
    return names;
  }
  std::string updater_args() const { return rt::read_file(rt::join_path(bin, "patchrun.args")); }
  // Title and text of each message box shown.
  static std::vector<std::string> boxes() {
    std::vector<std::string> shown;
    for (const auto& d : rt::testing::shown_dialogs()) shown.push_back(d.title + ":" + d.text);
    return shown;
  }

  FakeVendor vendor;
  std::string bin;
  std::vector<std::string> fields;
};

TEST_F(UpdaterTest, AVerifiedPackageReplacesTheFilesAndStartsTheUpdater) {
  const std::string package = good_package();
  serve(package, rt::sha256_hex(package));
  run_until(
      [&] { return rt::testing::end_requested() && rt::file_exists(rt::join_path(bin, "patchrun.args")); });
  // A start that never reached the updater says why in its box.
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  EXPECT_EQ(rt::read_file(rt::join_path(bin, "data/larkspan.dat")), "new program file");
  EXPECT_EQ(updater_args(), "485");
  EXPECT_FALSE(rt::file_exists(rt::join_path(bin, "patchrun4.8.6_2.zip")));
  EXPECT_FALSE(main_window().loaded());
  // No staging folder is left behind.
  for (const auto& e : rt::list_dir(bin)) EXPECT_FALSE(e.name.starts_with(".update-")) << e.name;
  const auto requests = vendor.server().requests();
  const auto download = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.path == "/vendor-files/zujian/patchrun4.8.6_2.zip";
  });
  ASSERT_NE(download, requests.end());
  // The value's leading blank is the optional space after the colon on the wire.
  EXPECT_EQ(download->header("User-Agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0");
  EXPECT_EQ(download->header("Referer"), FakeVendor::home_page());
  EXPECT_EQ(download->header("Accept"), "*/*");
}

// The update runs: the companion beside the program is ended first, and the
// log says so.
TEST_F(UpdaterTest, AnUpdaterAlreadyThereStartsWithoutADownload) {
  const testsupport::ProgramLogScope log_scope("larkspan");
  const int companion = start_stand_in(bin, "tallyfold");
  EXPECT_TRUE(rt::write_file(rt::join_path(bin, "patchrun"), kStandInUpdater));
  ASSERT_TRUE(rt::make_executable(rt::join_path(bin, "patchrun")));
  serve(good_package(), "");
  load_start_window();
  EXPECT_TRUE(rt::testing::end_requested());
  EXPECT_TRUE(pump_until([&] { return rt::file_exists(rt::join_path(bin, "patchrun.args")); }, kUpdateBound));
  EXPECT_EQ(updater_args(), "485");
  EXPECT_TRUE(pump_until([&] { return !running(companion); }));
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  EXPECT_NE(log.find("升级：结束tallyfold进程 1 个，启动升级程序 patchrun\n"), std::string::npos) << log;
  for (const auto& r : vendor.server().requests())
    EXPECT_FALSE(r.path.starts_with("/vendor-files/")) << r.path;
}

// An updater that cannot be started (it lost its run permission) runs no
// update: the companion keeps the seller's lists, and the seller is sent to
// the download page.
TEST_F(UpdaterTest, AnUpdaterThatCannotStartEndsNothing) {
  const int companion = start_stand_in(bin, "tallyfold");
  EXPECT_TRUE(rt::write_file(rt::join_path(bin, "patchrun"), kStandInUpdater));
  serve(good_package(), "");
  EXPECT_EQ(run_to_download_page(), FakeVendor::download_site());
  EXPECT_TRUE(running(companion));
  ::kill(companion, SIGKILL);
}

// A copy whose folder is not the seller's to write (a package in the system's
// folders) never replaces its files, nor starts an updater found there: the
// seller is told why and sent to the download page.
// The companion, where the seller's unsaved lists may be, keeps running; the
// log names the updater's job and why it went no further.
TEST_F(UpdaterTest, AnInstallationTheSellerCannotWriteIsNotUpdated) {
  const testsupport::ProgramLogScope log_scope("larkspan");
  const std::string package = good_package();
  serve(package, rt::sha256_hex(package));
  EXPECT_TRUE(rt::write_file(rt::join_path(bin, "patchrun"), kStandInUpdater));
  ASSERT_TRUE(rt::make_executable(rt::join_path(bin, "patchrun")));
  const int companion = start_stand_in(bin, "tallyfold");
  const auto before = files_of_bin();
  // Root may write anywhere: for root the folder becomes another user's.
  const std::string folder = rt::native_path(bin);
  ASSERT_EQ(::geteuid() == 0 ? ::chown(folder.c_str(), 65534, 65534) : ::chmod(folder.c_str(), 0555), 0);
  // The job writes its end line as its thread ends, which may come after the
  // download page was shown; were the updater window closed before, the line
  // would say the job was stopped.
  std::string log;
  const auto job_ended = [&] {
    log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
    return log.find("完成：升级：转到下载页（用时 ") != std::string::npos;
  };
  const std::string page = run_to_download_page(job_ended);
  ASSERT_EQ(::geteuid() == 0 ? ::chown(folder.c_str(), 0, 0) : ::chmod(folder.c_str(), 0755), 0);

  EXPECT_EQ(boxes(),
            std::vector<std::string>{"提示:软件安装在系统文件夹（" + bin +
                                     "）中，不能自行升级：请从下载页下载新版，或用系统的软件包管理器升级"});
  EXPECT_EQ(page, FakeVendor::download_site());
  EXPECT_EQ(files_of_bin(), before);
  for (const auto& r : vendor.server().requests())
    EXPECT_FALSE(r.path.starts_with("/vendor-files/")) << r.path;
  EXPECT_FALSE(main_window().loaded());
  EXPECT_TRUE(rt::testing::end_requested());
  EXPECT_TRUE(running(companion));
  ::kill(companion, SIGKILL);
  EXPECT_TRUE(job_ended()) << log;
  EXPECT_NE(log.find("系统文件夹中的安装不能自行升级，tallyfold未结束\n"), std::string::npos) << log;
}

TEST_F(UpdaterTest, ClosingTheWindowStopsTheDownloadAndLeavesNoPackage) {
  const std::string package = good_package();
  serve(package, rt::sha256_hex(package));
  vendor.set_file_reply("zujian/patchrun4.8.6_2.zip",
                        FakeReply{.body = package, .stall = std::chrono::seconds(30)});
  const auto before = files_of_bin();
  // The seller closes the window while the download is under way.
  rt::testing::push_modal_script(
      [&](rt::Window&) { EXPECT_TRUE(pump_until([&] { return vendor.server().request_count() >= 2; })); });
  const auto started = std::chrono::steady_clock::now();
  load_start_window();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  EXPECT_EQ(files_of_bin(), before);
  EXPECT_TRUE(rt::testing::end_requested());
}

// Every way the package can fall short: the seller is told, sent to the
// download page, and nothing beside the executable changes or starts.
struct Shortfall {
  const char* name;
  std::function<void(UpdaterTest&, FakeVendor&)> arrange;
};
void PrintTo(const Shortfall& s, std::ostream* out) { *out << s.name; }

class UpdaterShortfall : public UpdaterTest, public ::testing::WithParamInterface<Shortfall> {};

TEST_P(UpdaterShortfall, ChangesNothingAndShowsTheDownloadPage) {
  GetParam().arrange(*this, vendor);
  const int companion = start_stand_in(bin, "tallyfold");
  const auto before = files_of_bin();
  const std::string page = run_to_download_page();
  EXPECT_EQ(boxes(), std::vector<std::string>{"提示:升级包下载或校验失败，未更改任何文件"});
  EXPECT_EQ(page, FakeVendor::download_site());
  EXPECT_EQ(files_of_bin(), before);
  EXPECT_FALSE(main_window().loaded());
  EXPECT_TRUE(rt::testing::end_requested());  // once the updater window closed
  EXPECT_TRUE(running(companion));            // no update ran
  ::kill(companion, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterShortfall,
    ::testing::Values(Shortfall{"Tampered",
                                [](UpdaterTest& test, FakeVendor&) {
                                  std::string package = good_package();
                                  const std::string digest = rt::sha256_hex(package);
                                  package[package.size() / 2] ^= 1;
                                  test.serve(package, digest);
                                }},
                      Shortfall{"ZipSlip",
                                [](UpdaterTest& test, FakeVendor&) {
                                  const std::string package = make_package(
                                      {{"patchrun", kStandInUpdater}, {"../escaped.txt", "out"}});
                                  test.serve(package, rt::sha256_hex(package));
                                }},
                      Shortfall{"NoUpdaterInside",
                                [](UpdaterTest& test, FakeVendor&) {
                                  const std::string package = make_package({{"data/larkspan.dat", "new"}});
                                  test.serve(package, rt::sha256_hex(package));
                                }},
                      Shortfall{"NotFound",
                                [](UpdaterTest& test, FakeVendor& v) {
                                  const std::string package = good_package();
                                  test.serve(package, rt::sha256_hex(package));
                                  v.set_file("zujian/patchrun4.8.6_2.zip", "gone", 404);
                                }},
                      Shortfall{"CutOff",
                                [](UpdaterTest& test, FakeVendor& v) {
                                  const std::string package = good_package();
                                  test.serve(package, rt::sha256_hex(package));
                                  v.set_file_reply("zujian/patchrun4.8.6_2.zip",
                                                   FakeReply{.body = package.substr(0, package.size() / 2),
                                                             .content_type = "application/zip",
                                                             .declared_length = package.size()});
                                }},
                      Shortfall{"NoDigest",
                                [](UpdaterTest& test, FakeVendor&) { test.serve(good_package(), ""); }},
                      Shortfall{"PlainHttpBase",
                                [](UpdaterTest& test, FakeVendor&) {
                                  const std::string package = good_package();
                                  test.fields[2] = std::string("http://") + FakeVendor::kHost + "/";
                                  test.serve(package, rt::sha256_hex(package));
                                }}),
    [](const ::testing::TestParamInfo<Shortfall>& param) { return std::string(param.param.name); });

// An install that stopped half-way puts the old files back; one that cannot
// go back keeps its copy where it was kept, and the seller is told which file
// it is and where that copy is.
TEST(UpdateRollBack, AFileThatCannotGoBackKeepsItsCopyAndIsNamed) {
  const std::string backup = testsupport::home_path("bin/.update-1/old");
  const std::string bin = testsupport::home_path("bin");
  ASSERT_TRUE(rt::ensure_dir(rt::join_path(backup, "data")));
  ASSERT_TRUE(rt::write_file(rt::join_path(backup, "data/larkspan.dat"), "old program file"));
  ASSERT_TRUE(rt::write_file(rt::join_path(backup, "patchrun"), "old updater"));
  // A folder in the file's place: no move puts a file there, for root either.
  ASSERT_TRUE(rt::ensure_dir(rt::join_path(bin, "data/larkspan.dat")));

  const std::vector<FileNotRestored> left =
      put_back_old_files(backup, bin, {"data/larkspan.dat", "patchrun"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, rt::join_path(bin, "data/larkspan.dat"));
  EXPECT_EQ(left[0].copy, rt::join_path(backup, "data/larkspan.dat"));
  EXPECT_EQ(rt::read_file(left[0].copy), "old program file");
  EXPECT_EQ(rt::read_file(rt::join_path(bin, "patchrun")), "old updater");
  const std::string told = not_restored_text(left);
  EXPECT_NE(told.find(left[0].path), std::string::npos) << told;
  EXPECT_NE(told.find(left[0].copy), std::string::npos) << told;
  EXPECT_EQ(told.find("未更改任何文件"), std::string::npos) << told;
}

TEST(Companion, OnlyTheOneBesideTheExecutableIsEnded) {
  const std::string bin = testsupport::home_path("bin");
  const std::string elsewhere = testsupport::home_path("elsewhere");
  rt::testing::set_executable_folder(bin);
  const int ours = start_stand_in(bin, "TallyFold");
  const int other = start_stand_in(elsewhere, "tallyfold");
  ASSERT_GT(ours, 0);
  ASSERT_GT(other, 0);
  end_companion_processes();
  EXPECT_TRUE(pump_until([&] { return !running(ours); }));
  EXPECT_TRUE(running(other));
  ::kill(other, SIGKILL);
  rt::testing::set_executable_folder("");
}

}  // namespace
