// The bulk roads over a list of several batches: rows found by key after the
// seller sorted and removed rows, the store and the list alike afterwards,
// and a run killed midway keeping whole batches and the count it told.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/jobs.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "store/batch_edit.h"
#include "store/data_transfer.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "tests/support/child_routine.h"
#include "tests/support/lock_holder.h"
#include "tests/support/program_log_scope.h"

// The folder syncs of a test that watches one folder: the names the folder
// held at each. Every sync of the program goes through here to the system's.
namespace watched_syncs {
std::mutex mutex;
std::string folder;  // program text; empty: none watched
std::vector<std::vector<std::string>> names;
}  // namespace watched_syncs

extern "C" int fsync(int fd) {
  using Sync = int (*)(int);
  static const auto system_sync = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
  {
    const std::lock_guard lock(watched_syncs::mutex);
    struct stat synced {
    }, watched{};
    if (!watched_syncs::folder.empty() && ::fstat(fd, &synced) == 0 &&
        ::stat(rt::native_path(watched_syncs::folder).c_str(), &watched) == 0 &&
        synced.st_dev == watched.st_dev && synced.st_ino == watched.st_ino) {
      std::vector<std::string>& names = watched_syncs::names.emplace_back();
      for (const rt::DirEntry& entry : rt::list_dir(watched_syncs::folder)) names.push_back(entry.name);
    }
  }
  return system_sync(fd);
}

// Renames into one folder: while one is watched, the next rename onto a
// product data file name in it finds a folder of that name, made the moment
// before as another program might make one. Every rename of the program
// goes through here to the system's.
namespace taken_names {
std::mutex mutex;
std::string folder;  // native; empty: none watched
}  // namespace taken_names

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const auto system_rename = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  {
    const std::lock_guard lock(taken_names::mutex);
    const std::string_view target(to);
    if (!taken_names::folder.empty() && target.starts_with(taken_names::folder + "/") &&
        target.ends_with(".dat")) {
      ::mkdir(to, 0700);
      taken_names::folder.clear();
    }
  }
  return system_rename(from, to);
}

namespace {

using lark::TextArray;

constexpr const char* kBulkListForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>bulk</class><widget class="QWidget" name="bulk">
 <layout class="QVBoxLayout" name="l">
  <item><widget class="QTreeWidget" name="超级列表框_商品列表">
   <property name="selectionMode"><enum>QAbstractItemView::ExtendedSelection</enum></property>
  </widget></item>
  <item><widget class="QLabel" name="标签_小提示2"/></item>
 </layout></widget><resources/><connections/></ui>)";

// More products than two batches hold, so every road crosses a batch's end.
constexpr int kProducts = 600;

// A batch edit that sets every chosen title to `title`.
lark::BatchEditSettings retitled(const char* title) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Title;
  s.mode = lark::BatchMode::ReplaceAll;
  s.replacement = title;
  return s;
}

class BulkRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::local_store().make_working_folders();
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    window_ = rt::testing::load_form_text("bulk", kBulkListForm);
    list_ = window_.list_view(lark::kMainListUnit);
    list_.set_columns(TextArray(lark::kListColumnCount, "c"));
    lark::set_main_list_window(window_);
  }
  void TearDown() override {
    lark::set_main_list_window({});
    window_.destroy();
    rt::wait_pumping(1000);
    lark::set_store_message_box({});
    rt::recorddb_release_all();
  }

  // Products titled "标题<n>" in today's file, written in one transaction,
  // and a list row for each.
  std::vector<std::string> make_products(int count, std::int64_t day_ms = lark::store_unix_ms(),
                                         std::size_t description_bytes = 0) {
    const std::string path = lark::product_day_file_path(day_ms);
    EXPECT_TRUE(lark::create_product_data_file(path));
    rt::RecordDb db;
    EXPECT_TRUE(lark::open_with_product_key(db, path));
    EXPECT_TRUE(db.begin());
    std::vector<std::string> keys;
    std::vector<TextArray> rows;
    for (int n = 1; n <= count; ++n) {
      TextArray fields(lark::kProductFieldCount);
      fields[0] = std::to_string(n);
      fields[1] = "0";
      fields[2] = "未发布";
      fields[3] = "标题" + std::to_string(n);
      // Unlike text, so that no packing makes the file smaller than its words.
      for (std::size_t b = 0; b < description_bytes; ++b)
        fields[4] += "0123456789abcdef"[(static_cast<std::size_t>(n) * 2654435761u + b * 40503u) >> 7 & 15];
      fields[53] = "1";
      EXPECT_TRUE(db.append(fields));
      keys.push_back(path + "---" + std::to_string(n));
      rows.push_back(lark::list_row_cells(fields, "未发布", keys.back()));
    }
    EXPECT_TRUE(db.set_counter(count));
    EXPECT_TRUE(db.commit());
    db.close();
    rt::recorddb_release_all();
    lark::append_list_rows(list_, rows);
    return keys;
  }
  // `count` products in today's file and as many in a file three days older.
  struct TwoDays {
    std::vector<std::string> today, earlier;
  };
  TwoDays make_two_days(int count) {
    TwoDays days{make_products(count), {}};
    days.earlier = make_products(count, lark::store_unix_ms() - 3 * 86'400'000LL);
    return days;
  }
  std::string stored(std::string key, int field) {
    std::string value;
    EXPECT_EQ(lark::local_store().product_record(4, nullptr, &key, {}, field, &value).result,
              lark::ProductResult::Done)
        << key;
    return value;
  }
  // Sorted by title backwards as text ("标题99" before "标题600"), a row in
  // twelve removed, then every other row left selected: the chosen
  // products are far from the order they were made in.
  std::set<std::string> sort_remove_and_choose() {
    list_.sort(lark::kColumnTitle, false, false);
    std::vector<int> removed;
    for (int row = 0; row < list_.row_count(); row += 12) removed.push_back(row);
    list_.delete_rows(removed);
    std::set<std::string> chosen;
    for (int row = 0; row < list_.row_count(); row += 2) {
      list_.set_selected(row, true);
      chosen.insert(list_.cell(row, lark::kColumnProductKey));
    }
    EXPECT_GT(chosen.size(), lark::kProductBatchSize);
    return chosen;
  }

  rt::Window window_;
  rt::ListView list_;
  std::vector<std::string> messages;
};

TEST_F(BulkRoads, DeletionMarksExactlyTheChosenProductsAndTheirRows) {
  const std::vector<std::string> keys = make_products(kProducts);
  const std::set<std::string> chosen = sort_remove_and_choose();
  lark::soft_delete_products(false);
  EXPECT_TRUE(messages.empty());
  for (int row = 0; row < list_.row_count(); ++row) {
    const std::string key = list_.cell(row, lark::kColumnProductKey);
    const bool deleted = chosen.count(key) == 1;
    SCOPED_TRACE(key);
    EXPECT_EQ(list_.cell(row, lark::kColumnStatus), deleted ? "已删除" : "未发布");
    EXPECT_EQ(list_.cell_background(row, lark::kColumnStatus),
              deleted ? lark::kColourGreen : list_.background_colour());
  }
  for (const std::string& key : keys) EXPECT_EQ(stored(key, 2), chosen.count(key) ? "3" : "0") << key;
}

// Stopped between batches, as the program's end stops it, with no one left
// to show a message to: its end line in the log says how far it got.
TEST_F(BulkRoads, ADeletionStoppedBetweenBatchesLogsHowFarItGot) {
  const testsupport::ProgramLogScope log_scope("larkspan");
  make_products(kProducts);
  int asked = 0;
  {
    const rt::JobLogScope job("删除商品", [&asked] { return asked > 1; });
    const rt::JobStopScope stop([&asked] { return ++asked > 1; });
    lark::soft_delete_products(true);
  }
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  EXPECT_NE(log.find(" 中途停止：删除商品（用时 "), std::string::npos) << log;
  EXPECT_NE(log.find("：商品 600 个：已删除 " + std::to_string(lark::kProductBatchSize) + "，失败 0"),
            std::string::npos)
      << log;
}

// A product listed twice (imported again beside itself) is one product:
// 删除全部 marks it once, and the log counts it once.
TEST_F(BulkRoads, ADeletionCountsAProductOnTwoRowsOnce) {
  const testsupport::ProgramLogScope log_scope("larkspan");
  const std::vector<std::string> keys = make_products(3);
  lark::append_list_rows(list_, {list_.row(1)});
  {
    const rt::JobLogScope job("删除商品", [] { return false; });
    lark::soft_delete_products(true);
  }
  for (int row = 0; row < list_.row_count(); ++row) EXPECT_EQ(list_.cell(row, lark::kColumnStatus), "已删除");
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  EXPECT_NE(log.find("：商品 3 个：已删除 3，失败 0"), std::string::npos) << log;
}

TEST_F(BulkRoads, BatchEditLeavesTheListAsTheStoreAndTellsEachBatch) {
  const std::vector<std::string> keys = make_products(kProducts);
  const std::set<std::string> chosen = sort_remove_and_choose();
  const TextArray items = lark::selected_products();
  ASSERT_EQ(items.size(), chosen.size());
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Title;
  s.mode = lark::BatchMode::FindReplace;
  s.find = "标题";
  s.replacement = "新";
  std::vector<int> told;
  lark::BatchEditCallbacks callbacks;
  callbacks.progress = [&](int i, int) { told.push_back(i); };
  const lark::BatchEditSummary summary = lark::run_batch_edit_items(s, items, list_, callbacks);
  EXPECT_EQ(summary.edited, static_cast<int>(chosen.size()));
  const int n = static_cast<int>(items.size());
  EXPECT_EQ(told, (std::vector<int>{0, static_cast<int>(lark::kProductBatchSize), n}));
  for (int row = 0; row < list_.row_count(); ++row) {
    const std::string key = list_.cell(row, lark::kColumnProductKey);
    SCOPED_TRACE(key);
    const std::string title = stored(key, 4);
    EXPECT_EQ(list_.cell(row, lark::kColumnTitle), title);
    EXPECT_EQ(title.starts_with("新"), chosen.count(key) == 1);
  }

  // A stop asked once a batch is told stored ends the run there, whole.
  s.find = "新";
  s.replacement = "旧";
  callbacks.stop = [&] { return told.size() > 1; };
  told.clear();
  const lark::BatchEditSummary stopped = lark::run_batch_edit_items(s, items, list_, callbacks);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.edited, static_cast<int>(lark::kProductBatchSize));
  // The products after the stop are counted for the seller's account.
  EXPECT_EQ(stopped.unreached, n - static_cast<int>(lark::kProductBatchSize));
  int back = 0;
  for (const std::string& key : chosen) back += stored(key, 4).starts_with("旧") ? 1 : 0;
  EXPECT_EQ(back, static_cast<int>(lark::kProductBatchSize));
}

// The items of a batch edit of the first `count` products of the day file
// `path`, in the order they were made.
TextArray items_in_order(const std::string& path, int count) {
  TextArray items;
  for (int i = 0; i < count; ++i)
    items.push_back(std::to_string(i) + "---" + path + "---" + std::to_string(i + 1) + "---t");
  return items;
}

// args: a day file, how many of its products. Retitles them "改后" as a batch
// edit with no list, saying "told <n>" on each count it tells the seller.
TEST_CHILD_ROUTINE(retitle_telling_counts) {
  lark::set_store_message_box([](std::string_view) {});
  lark::BatchEditCallbacks callbacks;
  callbacks.progress = [](int i, int) {
    const std::string line = "told " + std::to_string(i) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(3);
  };
  lark::run_batch_edit_items(retitled("改后"), items_in_order(args.at(0), std::stoi(args.at(1))), {},
                             callbacks);
  return 0;
}

// Killed while it writes, a run keeps the batches it finished, each whole,
// and the count it last told the seller is what the file holds or one batch
// short of it (the batch stored but not yet told). The run is another
// program, as the seller's would be: killed, it takes nothing of this one's
// with it.
TEST_F(BulkRoads, ARunKilledMidwayKeepsWholeBatchesAndWhatItTold) {
  const std::vector<std::string> keys = make_products(1000);
  testsupport::ChildProgram child = testsupport::start_child_routine(
      "retitle_telling_counts", {keys[0].substr(0, keys[0].rfind("---")), "1000"});
  ASSERT_GT(child.pid, 0);
  // Each count it told; false once it tells no more, or told nothing for a
  // minute.
  const auto next_told = [&](int* told) {
    pollfd told_poll{child.output, POLLIN, 0};
    std::string line;
    while (::poll(&told_poll, 1, 60'000) == 1 && testsupport::read_child_line(child, &line)) {
      if (line.starts_with("told ")) {
        *told = std::stoi(line.substr(5));
        return true;
      }
    }
    return false;
  };
  int told = 0, last_told = 0;
  // Killed as soon as a first batch is told stored: the next is in hand.
  while (last_told == 0 && next_told(&told)) last_told = told;
  ::kill(child.pid, SIGKILL);
  while (next_told(&told)) last_told = told;
  const std::string ended = testsupport::how_child_ended(child);
  EXPECT_TRUE(ended.empty() || ended == "signal 9") << ended;
  rt::recorddb_release_all();

  int edited = 0;
  for (const std::string& key : keys) edited += stored(key, 4) == "改后" ? 1 : 0;
  // The products are edited in item order: exactly the first ones are.
  for (int i = 0; i < static_cast<int>(keys.size()); ++i)
    EXPECT_EQ(stored(keys[static_cast<std::size_t>(i)], 4) == "改后", i < edited) << i;
  const int batch = static_cast<int>(lark::kProductBatchSize);
  EXPECT_TRUE(edited % batch == 0 || edited == 1000) << edited;
  EXPECT_GE(edited, last_told);
  EXPECT_LE(edited, last_told + batch);
  EXPECT_GT(last_told, 0);
}

// args: a day file, how many of its products, a folder, the milliseconds
// the store's clock moves at each look (0: held still), and optionally the
// most bytes a file may grow to, as a disk that fills up. Lists them in a
// hidden main window, as the seller's rows, and exports them all into the
// folder, saying "exporting" first and then "told <text>" for each box.
TEST_CHILD_ROUTINE(export_listed_products) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "export_listed_products";
  char* argv[] = {name, nullptr};
  rt::init_forms(argc, argv);
  rt::testing::script_dialogs(true);
  const rt::testing::QuietHooks quiet;
  const std::int64_t step = std::stoll(args.at(3));
  lark::set_store_clock([step, looks = std::make_shared<std::atomic<std::int64_t>>(0)] {
    return std::int64_t{1710465903000} + step * (*looks)++;
  });
  lark::set_store_message_box([](std::string_view) {});
  rt::Window::Options hidden;
  hidden.visible = false;
  rt::Window main = rt::Window::load("main_window", {}, hidden);
  lark::set_main_list_window(main);
  std::vector<TextArray> rows;
  for (int n = 1; n <= std::stoi(args.at(1)); ++n) {
    rows.emplace_back(lark::kListColumnCount);
    rows.back()[lark::kColumnProductKey] = args.at(0) + "---" + std::to_string(n);
  }
  lark::append_list_rows(lark::main_product_list(), rows);
  const std::string line = "exporting\n";
  if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(3);
  if (args.size() > 4) {
    // A write past the limit then fails with EFBIG, as one on a full disk
    // fails, instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    const auto most = static_cast<rlim_t>(std::stoll(args.at(4)));
    const rlimit limit{most, most};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(4);
  }
  lark::export_products(true, args.at(2));
  for (const rt::testing::ShownDialog& d : rt::testing::shown_dialogs()) {
    std::string told = "told " + d.text;
    std::replace(told.begin(), told.end(), '\r', ' ');
    std::replace(told.begin(), told.end(), '\n', ' ');
    std::printf("%s\n", told.c_str());
  }
  std::fflush(stdout);
  return 0;
}

// The bytes of every file in a folder; -1 while it holds none.
std::int64_t folder_bytes(const std::string& folder) {
  std::int64_t bytes = -1;
  for (const rt::DirEntry& entry : rt::list_dir(folder))
    if (!entry.is_dir)
      bytes = std::max<std::int64_t>(bytes, 0) + rt::file_size(rt::join_path(folder, entry.name));
  return bytes;
}

// Exports the listed products `keys` into `folder` in a program of its own
// and kills it once products have reached the disk; the store's clock moves
// `step_ms` at each look. Sets `pid` to the killed program's.
void export_killed_midway(const std::vector<std::string>& keys, const std::string& folder,
                          std::int64_t step_ms, pid_t* pid = nullptr) {
  testsupport::ChildProgram child = testsupport::start_child_routine(
      "export_listed_products", {keys[0].substr(0, keys[0].rfind("---")), std::to_string(keys.size()), folder,
                                 std::to_string(step_ms)});
  ASSERT_GT(child.pid, 0);
  if (pid) *pid = child.pid;
  std::string line;
  ASSERT_TRUE(testsupport::read_child_line(child, &line));
  ASSERT_EQ(line, "exporting");
  // Still at work: not ended, and not reaped here, so its end can be read after.
  const auto running = [&] {
    siginfo_t ended{};
    return ::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == 0;
  };
  // Killed once the folder holds more than an empty table and its journal:
  // products have reached the disk.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (running() && std::chrono::steady_clock::now() < deadline && folder_bytes(folder) < (64 << 10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(child.pid, SIGKILL);
  while (testsupport::read_child_line(child)) {
  }
  const std::string ended = testsupport::how_child_ended(child);
  EXPECT_TRUE(ended.empty() || ended == "signal 9") << ended;
  rt::recorddb_release_all();
}

// An export killed while it writes leaves no product data file or a whole
// one: a seller who imports it never gets part of an export passed off as
// the whole, nor an empty file named for its products. So also when the
// export is slow enough (a busy disk, a long list) to write in several
// transactions: its clock then moves six seconds at each look.
TEST_F(BulkRoads, AnExportKilledMidwayLeavesNoFileOrAWholeOne) {
  constexpr int kExported = 2'000;
  const std::vector<std::string> keys = make_products(kExported);
  for (const std::int64_t step_ms : {0, 6'000}) {
    SCOPED_TRACE("clock step " + std::to_string(step_ms));
    const std::string folder = rt::join_path(rt::program_folder(), "导出" + std::to_string(step_ms));
    ASSERT_TRUE(rt::ensure_dir(folder));
    export_killed_midway(keys, folder, step_ms);
    if (HasFatalFailure()) return;
    const std::vector<rt::DirEntry> files = rt::list_dir(folder, "*.dat");
    ASSERT_LE(files.size(), 1u);
    for (const rt::DirEntry& file : files) {
      rt::RecordDb db;
      ASSERT_TRUE(lark::open_with_product_key(db, rt::join_path(folder, file.name))) << file.name;
      EXPECT_EQ(db.record_count(), kExported) << file.name;
    }
  }
}

// The files in a folder that are no finished export file, nor its companion.
std::set<std::string> passing_names(const std::string& folder) {
  std::set<std::string> names;
  for (const rt::DirEntry& entry : rt::list_dir(folder)) {
    const std::string& n = entry.name;
    if (!entry.is_dir &&
        (n.size() < 4 || (n.substr(n.size() - 4) != ".dat" && n.substr(n.size() - 4) != ".EDT")))
      names.insert(n);
  }
  return names;
}

// The next export into a folder clears what a killed one left there (its
// file and the journal of the write it was cut off in): the seller never
// finds hidden part-made files piling up. Nothing else goes: names of the
// same look that another program's file, a running export's or a folder
// carries stay.
TEST_F(BulkRoads, AnExportRemovesWhatAKilledExportLeftAndNothingElse) {
  constexpr int kExported = 2'000;
  const std::vector<std::string> keys = make_products(kExported);
  const std::string folder = rt::join_path(rt::program_folder(), "再次导出");
  ASSERT_TRUE(rt::ensure_dir(folder));
  pid_t killed = 0;
  // A transaction a product (the clock moves six seconds a look), so the
  // export is still writing when it is killed: in one transaction it can
  // finish and take its name between two looks at the folder.
  export_killed_midway(keys, folder, 6'000, &killed);
  if (HasFatalFailure()) return;
  const std::set<std::string> left = passing_names(folder);
  ASSERT_FALSE(left.empty()) << "the killed export left its part-made file";
  const std::string dead = std::to_string(killed), self = std::to_string(::getpid());
  const std::set<std::string> kept_files = {
      ".export.part" + self + "-99999",  // an export of this program at work
      ".export.part1-1",                 // of a program still running
      "商品.export.part" + dead + "-1",  // the seller's, named alike
      ".export.part" + dead + "-1.txt",  // the seller's, named alike
  };
  for (const std::string& name : kept_files) ASSERT_TRUE(rt::write_file(rt::join_path(folder, name), "x"));
  const std::string kept_folder = ".export.part" + dead + "-99999";
  ASSERT_TRUE(rt::ensure_dir(rt::join_path(folder, kept_folder)));
  rt::testing::reset();
  const rt::testing::QuietHooks quiet{"set_data_job_hooks"};  // no buttons beside this list
  lark::export_products(true, folder);
  rt::recorddb_release_all();
  EXPECT_EQ(passing_names(folder), kept_files);
  EXPECT_TRUE(rt::dir_exists(rt::join_path(folder, kept_folder)));
  std::vector<rt::DirEntry> whole;
  for (const rt::DirEntry& file : rt::list_dir(folder, "*.dat")) {
    rt::RecordDb db;
    ASSERT_TRUE(lark::open_with_product_key(db, rt::join_path(folder, file.name))) << file.name;
    if (db.record_count() == kExported) whole.push_back(file);
  }
  EXPECT_FALSE(whole.empty()) << "the second export went through";
}

// An export that runs out of disk leaves nothing hidden in the folder, and
// a file named for the products it got holds those and no more. A write
// too large for the engine's memory has part of it in the file before it
// fails; its journal, which takes that part out, stayed beside the file
// under its passing name (until the next export into the same folder,
// which a seller may never make) while the file took its name with the
// failed write's first products in it.
TEST_F(BulkRoads, AnExportOnAFullDiskLeavesNoHiddenFileAndNamesWholeOnes) {
  constexpr int kExported = 2'000;
  // About 4 KB a product: one write of a thousand outgrows the engine's memory.
  const std::vector<std::string> keys = make_products(kExported, lark::store_unix_ms(), 4'000);
  const struct {
    const char* shows;
    std::int64_t step_ms;  // the clock's move at each look: sets how many products a write takes
    std::int64_t disk_bytes;
    std::size_t files;  // named for their products
  } cases[] = {
      {"the one write fails", 0, 3 << 20, 0},
      {"the second write fails, the first in", 5, 5 << 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const std::string folder = rt::join_path(rt::program_folder(), "磁盘已满" + std::to_string(c.step_ms));
    ASSERT_TRUE(rt::ensure_dir(folder));
    testsupport::ChildProgram child = testsupport::start_child_routine(
        "export_listed_products", {keys[0].substr(0, keys[0].rfind("---")), std::to_string(kExported), folder,
                                   std::to_string(c.step_ms), std::to_string(c.disk_bytes)});
    ASSERT_GT(child.pid, 0);
    std::vector<std::string> told;
    for (std::string line; testsupport::read_child_line(child, &line);)
      if (line.starts_with("told ")) told.push_back(line.substr(5));
    EXPECT_EQ(testsupport::how_child_ended(child), "");
    rt::recorddb_release_all();
    EXPECT_EQ(passing_names(folder), std::set<std::string>());
    ASSERT_EQ(told.size(), 2u) << testing::PrintToString(told);
    EXPECT_EQ(told[0].rfind("打开导出商品数据失败", 0), 0u) << told[0];
    EXPECT_EQ(told[1].rfind("商品数据未全部导出", 0), 0u) << told[1];
    const std::vector<rt::DirEntry> files = rt::list_dir(folder, "*.dat");
    EXPECT_EQ(files.size(), c.files);
    for (const rt::DirEntry& file : files) {
      const std::string count = "商品个数：";
      const long long named_for = std::stoll(file.name.substr(file.name.find(count) + count.size()));
      rt::RecordDb db;
      ASSERT_TRUE(lark::open_with_product_key(db, rt::join_path(folder, file.name))) << file.name;
      long long held = 0;
      EXPECT_TRUE(db.each_record([&](std::int64_t, bool, std::vector<std::string>&) { return ++held > 0; }));
      EXPECT_EQ(held, named_for) << file.name;
      EXPECT_EQ(db.status(), rt::RecordDbStatus::ok) << file.name;
    }
  }
}

// A write that fails partway through an export is told with the file the
// seller will find: named for the products it got, never by the passing
// name it had while written. Here another program holds the file when the
// last products go in.
TEST_F(BulkRoads, AnExportsFailedWriteNamesTheFileAsTheSellerFindsIt) {
  const std::vector<std::string> keys = make_products(4);
  // The third row names no stored product: the box that tells of it is up
  // once the first two are in the file.
  list_.set_cell(2, lark::kColumnProductKey, keys[2] + "0000");
  const std::string folder = rt::join_path(rt::program_folder(), "导出失败");
  ASSERT_TRUE(rt::ensure_dir(folder));
  // Each look six seconds on: every product's batch is written by the next.
  lark::set_store_clock([looks = std::make_shared<std::int64_t>(0)] {
    return std::int64_t{1710465903000} + 6'000 * (*looks)++;
  });
  std::unique_ptr<testsupport::LockHolder> holder;
  rt::testing::reset();
  rt::testing::push_box_wait([&] {
    for (const std::string& name : passing_names(folder))
      if (name.find("journal") == std::string::npos)
        holder = testsupport::LockHolder::table_writer(rt::native_path(rt::join_path(folder, name)));
  });
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  const rt::testing::QuietHooks quiet{"set_data_job_hooks"};  // no buttons beside this list
  lark::export_products(true, folder);
  rt::testing::set_lock_wait_bound({});
  lark::set_store_clock({});
  holder.reset();
  rt::recorddb_release_all();
  const std::vector<rt::DirEntry> files = rt::list_dir(folder, "*.dat");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].name.find("商品个数：2个"), std::string::npos) << files[0].name;
  std::vector<std::string> told;
  for (const auto& d : rt::testing::shown_dialogs())
    if (d.kind == "message") told.push_back(d.text);
  ASSERT_EQ(told.size(), 3u) << testing::PrintToString(told);
  EXPECT_EQ(told[0], "未找到第3个商品");
  EXPECT_EQ(told[1].rfind("打开导出商品数据失败", 0), 0u) << told[1];
  EXPECT_NE(told[1].find(rt::join_path(folder, files[0].name)), std::string::npos) << told[1];
  EXPECT_EQ(told[1].find(".export"), std::string::npos) << told[1];
  EXPECT_EQ(told[2], "商品数据未全部导出：已导出2/4个商品");
}

// A file that took every product but not its name is told with the name it
// would have had and why it could not, not only as "已导出0/n个商品"; and
// it leaves nothing hidden behind. Here a folder takes the name the moment
// before the file would.
TEST_F(BulkRoads, AnExportFileThatCannotTakeItsNameIsToldWithItsPathAndCause) {
  make_products(3);
  const std::string folder = rt::join_path(rt::program_folder(), "导出重名");
  ASSERT_TRUE(rt::ensure_dir(folder));
  {
    const std::lock_guard lock(taken_names::mutex);
    taken_names::folder = rt::native_path(folder);
  }
  rt::testing::reset();
  const rt::testing::QuietHooks quiet{"set_data_job_hooks"};  // no buttons beside this list
  lark::export_products(true, folder);
  rt::recorddb_release_all();
  {
    const std::lock_guard lock(taken_names::mutex);
    ASSERT_TRUE(taken_names::folder.empty()) << "the export renamed nothing into its folder";
  }
  const std::vector<rt::DirEntry> left = rt::list_dir(folder);
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(passing_names(folder));
  ASSERT_TRUE(left[0].is_dir) << left[0].name;
  std::vector<std::string> told;
  for (const auto& d : rt::testing::shown_dialogs())
    if (d.kind == "message") told.push_back(d.text);
  ASSERT_EQ(told.size(), 2u) << testing::PrintToString(told);
  EXPECT_EQ(told[0],
            "导出商品数据失败\r\n商品数据文件的位置被同名文件夹占用：" + rt::join_path(folder, left[0].name));
  EXPECT_EQ(told[1], "商品数据未全部导出：已导出0/3个商品");
}

// A finished export file keeps its name through a power cut: the folder is
// synced once the file has it, else the file could come back under its
// passing name, which the next export clears away as a killed one's.
TEST_F(BulkRoads, AnExportSyncsTheFolderOnceTheFileHasItsName) {
  make_products(3);
  const std::string folder = rt::join_path(rt::program_folder(), "导出落盘");
  ASSERT_TRUE(rt::ensure_dir(folder));
  {
    const std::lock_guard lock(watched_syncs::mutex);
    watched_syncs::folder = folder;
    watched_syncs::names.clear();
  }
  rt::testing::reset();
  const rt::testing::QuietHooks quiet{"set_data_job_hooks"};  // no buttons beside this list
  lark::export_products(true, folder);
  const std::lock_guard lock(watched_syncs::mutex);
  watched_syncs::folder.clear();
  const std::vector<rt::DirEntry> files = rt::list_dir(folder, "*.dat");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> done = {files[0].name};
  EXPECT_NE(std::find(watched_syncs::names.begin(), watched_syncs::names.end(), done),
            watched_syncs::names.end())
      << testing::PrintToString(watched_syncs::names);
}

// An export reads the keys of its rows a share at a time, as it reaches them:
// the keys of 100,000 rows read in one call held the window thread for as
// long. A row emptied before the export reached it is passed over.
TEST_F(BulkRoads, AnExportReadsTheListsKeysAShareAtATime) {
  // More rows than one read of keys takes.
  constexpr int kListed = 1'100;
  const std::vector<std::string> keys = make_products(kListed);
  // The first row names no stored product, so the export tells of it before
  // it reads on; meanwhile the last row is emptied.
  list_.set_cell(0, lark::kColumnProductKey, keys[0] + "0000");
  rt::testing::reset();
  rt::testing::push_box_wait([this] { list_.set_cell(kListed - 1, lark::kColumnProductKey, ""); });
  const rt::testing::QuietHooks quiet{"set_data_job_hooks"};  // no buttons beside this list
  const std::string folder = rt::join_path(rt::program_folder(), "导出分段");
  ASSERT_TRUE(rt::ensure_dir(folder));
  lark::export_products(true, folder);
  rt::recorddb_release_all();
  const std::vector<rt::DirEntry> files = rt::list_dir(folder, "*.dat");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(rt::list_dir(folder).size(), 1u) << "the file is all the export leaves";
  rt::RecordDb db;
  ASSERT_TRUE(lark::open_with_product_key(db, rt::join_path(folder, files[0].name)));
  EXPECT_EQ(db.record_count(), kListed - 2);
  db.close();
  const std::vector<rt::testing::ShownDialog> told = rt::testing::shown_dialogs();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].text, "未找到第1个商品");
  EXPECT_EQ(told[1].text, "商品数据未全部导出：已导出1098/1100个商品");
}

// The batch edit items of two files' products chosen in turn, row by row.
TextArray chosen_in_turn(const std::vector<std::string>& today, const std::vector<std::string>& earlier) {
  TextArray items;
  for (std::size_t i = 0; i < today.size(); ++i) {
    items.push_back(std::to_string(2 * i) + "---" + today[i] + "---t");
    items.push_back(std::to_string(2 * i + 1) + "---" + earlier[i] + "---t");
  }
  return items;
}

// Today's products and an earlier day's listed together (an import kept
// beside them) are chosen in turn: a batch is still one transaction in each
// file, so a write failing inside one file's part leaves every product of
// that part as it was, and the count says what the other file took.
TEST_F(BulkRoads, ABatchOverTwoFilesChosenInTurnFailsWholeInEachFile) {
  const auto [today, earlier] = make_two_days(8);
  ASSERT_NE(today[0].substr(0, today[0].find("---")), earlier[0].substr(0, earlier[0].find("---")));
  const TextArray items = chosen_in_turn(today, earlier);
  const lark::BatchEditSettings s = retitled("改后");
  std::atomic<int> writes{0};
  rt::testing::set_record_write_fault([&](std::string_view) { return ++writes == 6; });
  const lark::BatchEditSummary summary = lark::run_batch_edit_items(s, items, list_, {});
  rt::testing::set_record_write_fault({});
  rt::recorddb_release_all();
  // Today's part is written first (its file comes first), and the sixth write falls in it.
  EXPECT_EQ(summary.edited, 8);
  for (const std::string& key : today) EXPECT_NE(stored(key, 4), "改后") << key;
  for (const std::string& key : earlier) EXPECT_EQ(stored(key, 4), "改后") << key;
}

// The same batch with today's part failing on a full disk: the run stops,
// but the earlier day's part was written all the same, so the count and the
// list must say so.
TEST_F(BulkRoads, ABatchStoppedByAFullDiskCountsAndListsWhatTheOtherFileTook) {
  const auto [today, earlier] = make_two_days(8);
  const TextArray items = chosen_in_turn(today, earlier);
  const lark::BatchEditSettings s = retitled("改后");
  std::atomic<int> writes{0};
  rt::testing::set_record_write_fault([&](std::string_view) { return ++writes == 6; });
  rt::testing::set_free_disk_space(1024);
  const lark::BatchEditSummary summary = lark::run_batch_edit_items(s, items, list_, {});
  rt::testing::set_free_disk_space(-1);
  rt::testing::set_record_write_fault({});
  rt::recorddb_release_all();
  EXPECT_TRUE(summary.disk_full);
  for (const std::string& key : earlier) ASSERT_EQ(stored(key, 4), "改后") << key;
  EXPECT_EQ(summary.edited, 8) << "products written are counted";
  for (int row = 0; row < list_.row_count(); ++row) {
    const std::string key = list_.cell(row, lark::kColumnProductKey);
    if (std::find(earlier.begin(), earlier.end(), key) != earlier.end()) {
      EXPECT_EQ(list_.cell(row, lark::kColumnTitle), "改后")
          << "row " << row << " shows what the store holds";
    }
  }
}

// Counted item codes follow the rows the seller chose, as a run of one
// file numbers them, though the batch writes each file in turn.
TEST_F(BulkRoads, CountedItemCodesOverTwoFilesChosenInTurnFollowTheRows) {
  const auto [today, earlier] = make_two_days(2);
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::ItemCode;
  s.mode = lark::BatchMode::ItemCode;
  s.counting = true;
  s.letters = "A";
  s.digits = "0";
  s.step = "1";
  ASSERT_EQ(lark::run_batch_edit_items(s, chosen_in_turn(today, earlier), list_, {}).edited, 4);
  EXPECT_EQ(
      (TextArray{stored(today[0], 6), stored(earlier[0], 6), stored(today[1], 6), stored(earlier[1], 6)}),
      (TextArray{"A1", "A2", "A3", "A4"}));
}

// 清空选中 runs as a job of its own beside a 删除全部 or a batch edit: rows
// it takes out while a batch is being written must not put the batch's
// cells on the rows that moved into their places.
TEST_F(BulkRoads, RowsRemovedWhileABatchWritesKeepTheirNeighboursCells) {
  const std::vector<std::string> keys = make_products(300);
  const std::string target = keys[100];
  std::atomic<int> finished{0};
  // The top row taken out and a row put back at the end, over and over: the
  // target moves up a row each time while the list keeps its length.
  std::thread remover([&] {
    for (int i = 0; i < 150; ++i) {
      const TextArray top = list_.row(0);
      list_.delete_rows({0});
      lark::append_list_rows(list_, {top});
    }
    ++finished;
  });
  std::thread writer([&] {
    while (finished == 0)
      lark::write_rows_with_keys(list_, {target}, {{lark::make_field_pair(lark::kColumnStatus, "写入")}});
    ++finished;
  });
  while (finished < 2) rt::wait_pumping(1000);
  remover.join();
  writer.join();
  rt::wait_pumping(10'000);
  int wrong = 0;
  for (int row = 0; row < list_.row_count(); ++row) {
    const std::string key = list_.cell(row, lark::kColumnProductKey);
    if (key != target && list_.cell(row, lark::kColumnStatus) == "写入") ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// A product listed twice (imported again beside itself) and chosen on both
// rows is one product: a prefix goes on once.
TEST_F(BulkRoads, AProductChosenOnTwoRowsIsEditedOnce) {
  const std::vector<std::string> keys = make_products(1);
  const TextArray items = {"0---" + keys[0] + "---t", "1---" + keys[0] + "---t"};
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Title;
  s.mode = lark::BatchMode::Affix;
  s.prefix = "新";
  lark::run_batch_edit_items(s, items, list_, {});
  EXPECT_EQ(stored(keys[0], 4), "新标题1");
}

TEST_F(BulkRoads, InvertingAndClearingTheChosenRowsKeepOrderAndNumbering) {
  const std::vector<std::string> keys = make_products(kProducts);
  std::set<std::string> chosen = sort_remove_and_choose();
  const std::vector<std::string> before = list_.column_texts(lark::kColumnProductKey);
  // 反向选中: exactly the rows that were not chosen.
  lark::select_or_invert_rows(false);
  std::set<std::string> now_chosen;
  for (int row : list_.selected_rows()) now_chosen.insert(list_.cell(row, lark::kColumnProductKey));
  EXPECT_EQ(now_chosen.size(), before.size() - chosen.size());
  for (const std::string& key : now_chosen) EXPECT_FALSE(chosen.count(key)) << key;
  // 清空选中 of them: the chosen ones stay in their order, numbered 1, 2, 3 … and none selected.
  const rt::testing::QuietHooks quiet{"set_editor_follow_list"};  // no editor beside this list
  lark::remove_selected_rows();
  std::vector<std::string> kept;
  for (const std::string& key : before)
    if (chosen.count(key)) kept.push_back(key);
  EXPECT_EQ(list_.column_texts(lark::kColumnProductKey), kept);
  std::vector<std::string> numbers;
  for (std::size_t j = 1; j <= kept.size(); ++j) numbers.push_back(std::to_string(j));
  EXPECT_EQ(list_.column_texts(lark::kColumnSerial), numbers);
  EXPECT_TRUE(list_.selected_rows().empty());
  // 全选 takes every row left.
  EXPECT_EQ(lark::select_or_invert_rows(true), static_cast<int>(kept.size()));
  EXPECT_EQ(list_.selected_rows().size(), kept.size());
}

}  // namespace
