// The stores as several programs and crashes meet them: writers killed at
// random moments, and programs working on one folder at once. The other
// programs are this test program started again to run one routine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/product_record.h"
#include "store/shop_store.h"
#include "tests/support/child_routine.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/test_home.h"

namespace {

using Fields = std::vector<std::string>;

std::string pair(int field, std::string_view value) {
  return std::to_string(field) + "*M*-*FG4*" + std::string(value);
}

void set_day(int day) {
  const std::int64_t ms = testsupport::local_time_ms(2024, 3, day, 12);
  lark::set_store_clock([ms] { return ms; });
}

// Reserves and appends one product titled `title`; the key, or empty on
// failure with what the store answered in `answered`.
std::string create(lark::LocalStore& store, std::string_view title, std::string* answered = nullptr) {
  std::string key;
  const lark::ProductCall n = store.product_record(0, nullptr, &key);
  const auto say = [&](std::string_view step, const lark::ProductCall& result) {
    if (answered)
      *answered = std::string(step) + " answered " + std::to_string(static_cast<int>(result.result)) + " (" +
                  lark::product_write_failure_text(result) + ")";
    return std::string();
  };
  if (n.result != lark::ProductResult::Done) return say("reserving a number", n);
  Fields pairs = {pair(1, std::to_string(n.number)), pair(4, title)};
  const lark::ProductCall appended = store.product_record(1, &pairs, &key);
  return appended.result == lark::ProductResult::Done
             ? key
             : say("appending number " + std::to_string(n.number), appended);
}

// The first write of a store of each kind, which makes its file.
struct Store {
  const char* name;
  bool (*first_write)(lark::LocalStore&);
  std::string (*folder)();
};
const Store kStores[] = {
    {"product day file",
     [](lark::LocalStore& s) {
       std::string key;
       const int n = s.product_record(0, nullptr, &key).number;
       Fields pairs = {pair(1, std::to_string(n))};
       return n >= 1 && s.product_record(1, &pairs, &key).result == lark::ProductResult::Done;
     },
     [] { return testsupport::home_path("goods"); }},
    {"shop store",
     [](lark::LocalStore& s) {
       lark::ShopRecord shop;
       shop.shop_id = "1001";
       shop.token = "secret-token";
       return !lark::shop_call_failed(s.shop_record(lark::ShopMode::Save, shop));
     },
     [] { return testsupport::home_path("shop"); }},
};

// args: the store's place in kStores, the day. Says "writing" just before.
TEST_CHILD_ROUTINE(first_write) {
  set_day(std::stoi(args.at(1)));
  lark::LocalStore store;
  (void)!::write(STDOUT_FILENO, "writing\n", 8);
  return kStores[std::stoi(args.at(0))].first_write(store) ? 0 : 1;
}

// args: the program's number, how many products, the day. Says "ready", and
// starts when its standard input ends; writes the keys and titles it made to "keys<number>"
// in the program folder, or why it stopped to "keys<number>.why".
TEST_CHILD_ROUTINE(create_many) {
  const std::string number = args.at(0);
  const int each = std::stoi(args.at(1));
  set_day(std::stoi(args.at(2)));
  std::vector<std::string> messages;
  lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
  lark::LocalStore store;
  (void)!::write(STDOUT_FILENO, "ready\n", 6);
  char c;
  if (::read(STDIN_FILENO, &c, 1) != 0) return 3;  // wait for the start
  std::string lines;
  const std::string keys_file = rt::join_path(rt::program_folder(), "keys" + number);
  for (int i = 0; i < each; ++i) {
    const std::string title = "p" + number + "-" + std::to_string(i);
    std::string answered;
    const std::string key = create(store, title, &answered);
    if (key.empty()) {
      // What the store said, for the test to show.
      std::string why = "product " + std::to_string(i) + " not created: " + answered;
      for (const std::string& m : messages) why += "; " + m;
      (void)rt::write_file(keys_file + ".why", why);
      return 1;
    }
    lines += key + "\n" + title + "\n";
  }
  return rt::write_file(keys_file, lines) ? 0 : 2;
}

// args: the day. A worker reserves a number and ends without appending; then
// the product "older" takes the next.
TEST_CHILD_ROUTINE(abandon_a_number) {
  set_day(std::stoi(args.at(0)));
  lark::LocalStore store;
  bool reserved = false;
  std::thread worker([&] {
    std::string key;
    reserved = store.product_record(0, nullptr, &key).number == 1;
  });
  worker.join();
  if (!reserved) return 1;
  return create(store, "older") == lark::product_day_file_path(lark::store_unix_ms()) + "---2" ? 0 : 2;
}

// args: the day, then the titles of the products to make.
TEST_CHILD_ROUTINE(create_titled) {
  set_day(std::stoi(args.at(0)));
  lark::LocalStore store;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (create(store, args[i]).empty()) return 1;
  return 0;
}

// Runs a routine to its end: empty when it ended with 0, else how it ended.
std::string run_routine(const std::string& name, const std::vector<std::string>& args) {
  testsupport::ChildProgram child = testsupport::start_child_routine(name, args);
  return testsupport::how_child_ended(child);
}

class StoreProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    store.make_working_folders();
  }
  void TearDown() override {
    lark::set_store_clock({});
    lark::set_store_message_box({});
    rt::recorddb_release_all();
  }
  std::string create(std::string_view title, std::string* answered = nullptr) {
    return ::create(store, title, answered);
  }
  std::string title_of(const std::string& key) {
    Fields all;
    std::string k = key;
    return store.product_record(3, &all, &k, "x").result == lark::ProductResult::Done && all.size() == 59
               ? all[3]
               : "<unread>";
  }

  lark::LocalStore store;
  std::vector<std::string> messages;
};

// A creation killed at any moment leaves either no file, a whole file, or a
// leftover that the next creation recognises; the store works on afterwards.
TEST_F(StoreProcesses, CreatorsKilledAtAnyMomentLeaveUsableStores) {
  // The kills are spread evenly over one and a half creations: random
  // moments would need more rounds for the same spread, and each round costs
  // a creation, which a crowded machine makes slow.
  constexpr int kRounds = 8;
  for (std::size_t which = 0; which < std::size(kStores); ++which) {
    const Store& s = kStores[which];
    SCOPED_TRACE(s.name);
    // How long one creation takes here, so that the kills land inside it.
    set_day(1);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.first_write(store));
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      // A fresh folder and settings file; a new day for the product store.
      rt::recorddb_release_all();
      ASSERT_TRUE(rt::remove_dir(s.folder(), true));
      ASSERT_TRUE(rt::ensure_dir(s.folder()));
      rt::delete_file(lark::config_path());
      set_day(2 + round);
      testsupport::ChildProgram child =
          testsupport::start_child_routine("first_write", {std::to_string(which), std::to_string(2 + round)});
      ASSERT_TRUE(testsupport::read_child_line(child)) << testsupport::how_child_ended(child);
      std::this_thread::sleep_for(span * 3 * (2 * round + 1) / (4 * kRounds));
      ::kill(child.pid, SIGKILL);
      (void)testsupport::how_child_ended(child);

      messages.clear();
      EXPECT_TRUE(s.first_write(store));
      EXPECT_TRUE(messages.empty()) << messages.front();
      // Nothing of the dead creator is left beside the store (a day file
      // keeps its highest number beside it).
      for (const rt::DirEntry& e : rt::list_dir(s.folder()))
        EXPECT_TRUE(e.name.ends_with(".dat") || e.name.ends_with(".编号")) << e.name;
    }
  }
}

// Leftovers of a creation cut short by an earlier version: empty files and a
// keyed file without tables are replaced; a file holding records never is.
TEST_F(StoreProcesses, LeftoversOfCutCreationsAreReplacedButNeverRecords) {
  set_day(15);
  const std::string day_file = lark::product_day_file_path(lark::store_unix_ms());
  ASSERT_TRUE(rt::write_file(day_file, ""));
  ASSERT_TRUE(rt::write_file(lark::shop_store_path(), ""));
  std::string key;
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
  lark::ShopRecord shop;
  shop.shop_id = "7";
  EXPECT_EQ(store.shop_record(lark::ShopMode::Save, shop), lark::ShopResult::Added);
  EXPECT_TRUE(messages.empty());

  // Lookups on a leftover find nothing and create nothing.
  rt::recorddb_release_all();
  const std::string other = testsupport::home_path("goods/20240101_商品数据.dat");
  ASSERT_TRUE(rt::write_file(other, ""));
  std::string k = other + "---1";
  Fields out;
  EXPECT_EQ(store.product_record(3, &out, &k, "x").result, lark::ProductResult::NotFound);
  EXPECT_EQ(rt::file_size(other), 0);

  // A file with records stays as it is, even when asked to be created again.
  const std::string kept = create("kept");
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(lark::create_product_data_file(day_file));
  EXPECT_EQ(title_of(kept), "kept");
}

// Programs on one folder, started at the same moment on a day without a file:
// every first write succeeds and no two products share a number.
TEST_F(StoreProcesses, ProgramsCreatingAtOnceNeverShareANumber) {
  // On a memory file system: the point is the interleaving, not the disk's flush.
  const std::string home = testsupport::home();
  std::string shm;
  if (std::filesystem::is_directory("/dev/shm")) {
    std::string tmpl = "/dev/shm/larkspan-test-XXXXXX";
    if (::mkdtemp(tmpl.data())) shm = tmpl;
  }
  if (!shm.empty()) ::setenv("LARKSPAN_HOME", shm.c_str(), 1);
  store.make_working_folders();
  set_day(20);

  constexpr int kPrograms = 4, kEach = 500;
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  std::vector<testsupport::ChildProgram> programs;
  for (int p = 0; p < kPrograms; ++p)
    programs.push_back(testsupport::start_child_routine(
        "create_many", {std::to_string(p), std::to_string(kEach), "20"}, go[0]));
  ::close(go[0]);
  for (const testsupport::ChildProgram& program : programs)
    EXPECT_TRUE(testsupport::read_child_line(program));
  ::close(go[1]);  // everyone starts now
  for (int p = 0; p < kPrograms; ++p) {
    const std::string ended = testsupport::how_child_ended(programs[static_cast<std::size_t>(p)]);
    EXPECT_EQ(ended, "") << "program " << p << ": "
                         << rt::read_file(
                                rt::join_path(rt::program_folder(), "keys" + std::to_string(p) + ".why"));
  }

  std::set<std::string> keys;
  for (int p = 0; p < kPrograms; ++p) {
    const auto lines = rt::read_file(rt::join_path(rt::program_folder(), "keys" + std::to_string(p)));
    std::size_t at = 0;
    while (at < lines.size()) {
      const std::size_t a = lines.find('\n', at), b = lines.find('\n', a + 1);
      const std::string key = lines.substr(at, a - at), title = lines.substr(a + 1, b - a - 1);
      EXPECT_TRUE(keys.insert(key).second) << key;
      EXPECT_EQ(title_of(key), title);  // the key finds its own program's product
      at = b + 1;
    }
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kPrograms * kEach));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(lark::product_day_file_path(lark::store_unix_ms()), lark::product_table_password()));
  EXPECT_EQ(db.record_count(), kPrograms * kEach);
  db.close();
  rt::recorddb_release_all();
  ::setenv("LARKSPAN_HOME", rt::native_path(home).c_str(), 1);
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

// A worker reserves a number and ends without appending; the window thread's
// product takes the next. After a restart the next number is new again, so no
// key ever names two products.
TEST_F(StoreProcesses, AbandonedReservationNeverRepeatsAfterARestart) {
  set_day(15);
  // The run before the restart, in a program of its own.
  ASSERT_EQ(run_routine("abandon_a_number", {"15"}), "");

  const std::string older = lark::product_day_file_path(lark::store_unix_ms()) + "---2";
  std::string key;
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 3);
  Fields pairs = {pair(1, "3"), pair(4, "newer")};
  ASSERT_EQ(store.product_record(1, &pairs, &key).result, lark::ProductResult::Done);
  Fields update = {pair(4, "newer, edited")};
  ASSERT_EQ(store.product_record(2, &update, &key).result, lark::ProductResult::Done);
  EXPECT_EQ(title_of(older), "older");
  EXPECT_EQ(title_of(key), "newer, edited");
}

}  // namespace

// A day file deleted while another program's list shows its rows: made again
// by this program, which never saw them, it hands out none of their numbers,
// and the seller is told.
TEST_F(StoreProcesses, ALostDayFileNeverHandsOutAnotherProgramsNumbers) {
  set_day(16);
  const std::string day_file = lark::product_day_file_path(lark::store_unix_ms());
  ASSERT_EQ(run_routine("create_titled", {"16", "一", "二"}), "");
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::delete_file(day_file));

  std::string key;
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 3);
  EXPECT_EQ(key, day_file + "---3");
  EXPECT_EQ(messages,
            Fields{"商品数据文件已被删除或清空：" + day_file + "\r\n已重新创建，新商品编号从 3 起"});
}
