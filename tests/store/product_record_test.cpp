#include "store/product_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "store/data_transfer.h"
#include "store/local_store.h"
#include "store/local_store_settings.h"
#include "store/product_records.h"
#include "store/publish_hold.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/hang_guard.h"
#include "tests/support/joining_thread.h"
#include "tests/support/lock_holder.h"
#include "tests/support/property.h"
#include "tests/support/pump_until.h"
#include "tests/support/seller_rights.h"
#include "tests/support/test_home.h"

namespace {

using Fields = std::vector<std::string>;

// A file the key does not open is told by the setting that gives the key.
constexpr std::string_view kNotOpenedWithKey =
    "商品数据文件无法用设置中的商品数据密码（[服务] 商品数据密码）打开：";

std::string pair(int field, std::string_view value) {
  return std::to_string(field) + "*M*-*FG4*" + std::string(value);
}

class ProductStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::int64_t ms = testsupport::local_time_ms(2024, 3, 15, 12);
    lark::set_store_clock([ms] { return ms; });
    store.make_working_folders();
    day_file = testsupport::home_path("goods/20240315_商品数据.dat");
  }
  void TearDown() override {
    lark::set_store_clock({});
    rt::recorddb_release_all();
  }

  // Reserves and appends one product whose field 1 is its number and field 4 `title`.
  std::string create(std::string_view title) {
    std::string key;
    const int n = store.product_record(0, nullptr, &key).number;
    EXPECT_GE(n, 1);
    Fields pairs = {pair(1, std::to_string(n)), pair(4, title), pair(54, "1710475200000")};
    EXPECT_EQ(store.product_record(1, &pairs, &key).result, lark::ProductResult::Done);
    return key;
  }
  Fields read_all(const std::string& key, std::string_view saved = "x") {
    Fields out;
    std::string k = key;
    EXPECT_EQ(store.product_record(3, &out, &k, saved).result, lark::ProductResult::Done);
    return out;
  }

  lark::LocalStore store;
  std::string day_file;
};

TEST_F(ProductStore, ReserveCreatesTodaysFileAndAppendMatchesTheKey) {
  std::string key;
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
  EXPECT_EQ(key, day_file + "---1");
  EXPECT_TRUE(rt::file_exists(day_file));
  struct stat st {};
  ASSERT_EQ(::stat(rt::native_path(day_file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);  // nothing appended yet

  Fields pairs;
  for (int f = 1; f <= 59; ++f) pairs.push_back(pair(f, f == 1 ? "1" : "v" + std::to_string(f)));
  ASSERT_EQ(store.product_record(1, &pairs, &key).result, lark::ProductResult::Done);
  const Fields all = read_all(key);
  ASSERT_EQ(all.size(), 59u);
  EXPECT_EQ(all[0], "1");
  EXPECT_EQ(all[58], "v59");

  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 2);
  EXPECT_EQ(key, day_file + "---2");
}

// A day file deleted or emptied under the running program is made again,
// the seller is told, and its numbers go on above those a list may still show.
TEST_F(ProductStore, ALostDayFileNeverHandsOutANumberAgain) {
  std::vector<std::string> messages;
  lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "emptied");
    const std::string first = create("一");
    create("二");
    ASSERT_TRUE(deleted ? rt::delete_file(day_file) : rt::write_file(day_file, ""));
    messages.clear();
    std::string key;
    const int n = store.product_record(0, nullptr, &key).number;
    EXPECT_GE(n, 3);
    EXPECT_EQ(messages,
              std::vector<std::string>{"商品数据文件已被删除或清空：" + day_file +
                                       "\r\n已重新创建，新商品编号从 " + std::to_string(n) + " 起"});
    std::string k = first;
    std::string value;
    EXPECT_EQ(store.product_record(4, nullptr, &k, {}, 4, &value).result,
              lark::ProductResult::NotFound);  // the old row finds nothing
  }
  lark::set_store_message_box({});
}

// Settings reset (deleted) lose the seller's own product key: today's file,
// healthy, is told as not opening with the key in the settings, and the file
// new products go to instead is named.
TEST_F(ProductStore, ADayFileTheSettingsKeyDoesNotOpenNamesTheSetting) {
  std::vector<std::string> messages;
  lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("Config.ini"), "服务", "商品数据密码", "卖家自己的密码"));
  const std::string first = create("一");
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::delete_file(testsupport::home_path("Config.ini")));

  std::string key;
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
  const std::string next = day_file.substr(0, day_file.size() - 4) + "(2).dat";
  EXPECT_EQ(messages, Fields{std::string(kNotOpenedWithKey) + day_file + "\r\n新商品将保存到：" + next});
  std::string k = first;
  Fields all;
  EXPECT_EQ(store.product_record(3, &all, &k, "x").result, lark::ProductResult::Damaged);
  lark::set_store_message_box({});
}

// The same reset, then the seller puts the key back from the copy the README
// tells them to keep: the products saved meanwhile went to a file made with
// the key the program had then (the built-in one), and are still the
// seller's. Neither file may be lost to the other's key.
TEST_F(ProductStore, ProductsSavedWhileTheKeyWasMissingOpenOnceItIsBack) {
  std::vector<std::string> messages;
  lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
  const std::string config = testsupport::home_path("Config.ini");
  ASSERT_TRUE(rt::ini_write(config, "服务", "商品数据密码", "卖家自己的密码"));
  const std::string before = create("重置前");
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::delete_file(config));
  const std::string meanwhile = create("重置期间");
  ASSERT_NE(meanwhile.find("(2).dat"), std::string::npos) << meanwhile;

  rt::recorddb_release_all();
  ASSERT_TRUE(rt::ini_write(config, "服务", "商品数据密码", "卖家自己的密码"));
  messages.clear();
  const struct {
    const char* what;
    std::string key;
    std::string title;
  } saved[] = {{"saved before the reset", before, "重置前"},
               {"saved while the key was missing", meanwhile, "重置期间"}};
  for (const auto& product : saved) {
    SCOPED_TRACE(product.what);
    std::string k = product.key;
    Fields all;
    EXPECT_EQ(store.product_record(3, &all, &k, "x").result, lark::ProductResult::Done);
    if (all.size() > 3) {
      EXPECT_EQ(all[3], product.title);
    }
    Fields update = {pair(4, std::string(product.title) + "改")};
    EXPECT_EQ(store.product_record(2, &update, &k).result, lark::ProductResult::Done);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
  lark::set_store_message_box({});
}

TEST_F(ProductStore, PairRules) {
  std::string key;
  ASSERT_EQ(store.product_record(0, nullptr, &key).number, 1);
  Fields pairs = {pair(1, "1"),
                  pair(7, "a"),
                  pair(7, "b"),
                  pair(60, "lost"),
                  pair(0, "zero"),
                  pair(-3, "neg"),
                  "x*M*-*FG4*y",
                  pair(8, " "),
                  pair(9, ""),
                  pair(10, "p*M*-*FG4*q"),
                  "11"};
  ASSERT_EQ(store.product_record(1, &pairs, &key).result, lark::ProductResult::Done);
  const Fields all = read_all(key);
  ASSERT_EQ(all.size(), 59u);
  EXPECT_EQ(all[6], "b");  // the later pair wins
  EXPECT_EQ(all[7], " ");  // a blank stays a blank
  EXPECT_EQ(all[8], "");   // an empty last piece is lost
  EXPECT_EQ(all[9], "p");  // only the first two pieces count
  EXPECT_EQ(all[10], "");  // no separator: no value
  for (const std::string& v : all) EXPECT_TRUE(v != "lost" && v != "zero" && v != "neg" && v != "y");

  Fields update = {pair(7, "c"), pair(60, "lost")};
  EXPECT_EQ(store.product_record(2, &update, &key).result, lark::ProductResult::Done);
  EXPECT_EQ(read_all(key)[6], "c");
}

TEST_F(ProductStore, ResultCodes) {
  const std::string key = create("标题");
  Fields fields;
  std::string value;
  const std::vector<int> numbers = {4, 1, 54};

  // A key without "---" (or with nothing after it) opens nothing.
  for (std::string bad : {std::string("no separator"), day_file + "---"})
    for (int mode = 1; mode <= 6; ++mode)
      EXPECT_EQ(store.product_record(mode, &fields, &bad).result, lark::ProductResult::BadKey) << mode;
  EXPECT_EQ(store.product_record(1, &fields, nullptr).result, lark::ProductResult::BadKey);

  std::string missing = day_file + "---7";
  EXPECT_EQ(store.product_record(2, &fields, &missing).result, lark::ProductResult::NotFound);
  EXPECT_EQ(store.product_record(3, &fields, &missing).result, lark::ProductResult::NotFound);
  EXPECT_EQ(store.product_record(4, &fields, &missing, {}, 4, &value).result, lark::ProductResult::NotFound);
  EXPECT_EQ(store.product_record(5, &fields, &missing, {}, 0, nullptr, &numbers).result,
            lark::ProductResult::NotFound);
  EXPECT_TRUE(fields.empty());

  std::string k = key;
  EXPECT_EQ(store.product_record(3, &fields, &k, "1710475200000").result,
            lark::ProductResult::Unchanged);  // unchanged since that save
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(store.product_record(4, &fields, &k, {}, 4, &value).result, lark::ProductResult::Done);
  EXPECT_EQ(value, "标题");
  EXPECT_EQ(store.product_record(5, &fields, &k, {}, 0, nullptr, &numbers).result, lark::ProductResult::Done);
  EXPECT_EQ(fields, (Fields{"标题", "1", "1710475200000"}));

  // Reads on a file that does not exist create nothing.
  std::string other_day = testsupport::home_path("goods/20200101_商品数据.dat---1");
  for (int mode = 2; mode <= 5; ++mode)
    EXPECT_EQ(store.product_record(mode, &fields, &other_day, {}, 4, &value, &numbers).result,
              lark::ProductResult::NotFound)
        << mode;
  EXPECT_FALSE(rt::file_exists(testsupport::home_path("goods/20200101_商品数据.dat")));
  // Appends create it.
  Fields pairs = {pair(1, "1")};
  EXPECT_EQ(store.product_record(1, &pairs, &other_day).result, lark::ProductResult::Done);
  EXPECT_TRUE(rt::file_exists(testsupport::home_path("goods/20200101_商品数据.dat")));
}

TEST_F(ProductStore, CreationAndOpenFailures) {
  const rt::testing::QuietHooks quiet{"set_store_message_box"};  // the shell's box, not here
  ASSERT_TRUE(rt::remove_dir(testsupport::home_path("goods"), true));
  std::string key;
  EXPECT_EQ(store.product_record(0, nullptr, &key).result, lark::ProductResult::CannotCreate);
  Fields pairs = {pair(1, "1")};
  std::string k = day_file + "---1";
  const lark::ProductCall appended = store.product_record(1, &pairs, &k);
  EXPECT_EQ(appended.result, lark::ProductResult::CannotCreate);
  const std::string goods = testsupport::home_path("goods");
  EXPECT_EQ(lark::product_write_failure_text(appended), "创建数据库失败\r\n商品数据文件夹不存在：" + goods);
  // A file where the goods folder belongs: the seller is told so, by name.
  ASSERT_TRUE(rt::write_file(goods, "a file"));
  const lark::ProductCall reserved = store.product_record(0, nullptr, &key);
  EXPECT_EQ(reserved.result, lark::ProductResult::CannotCreate);
  EXPECT_EQ(lark::product_write_failure_text(reserved),
            "创建数据库失败\r\n商品数据文件夹不是文件夹，同名文件占用了它的位置：" + goods);
  ASSERT_TRUE(rt::delete_file(goods));

  store.make_working_folders();
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("Config.ini"), "服务", "商品数据密码", "first"));
  ASSERT_EQ(store.product_record(0, nullptr, &key).number, 1);
  // The table password is a setting; a file written under another one does not open.
  // A file that does not open with it is told as damaged or unwritable, and
  // new products go to the next name.
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("Config.ini"), "服务", "商品数据密码", "another"));
  EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
  EXPECT_EQ(key, day_file.substr(0, day_file.size() - 4) + "(2).dat---1");
  EXPECT_EQ(store.product_record(1, &pairs, &k).result, lark::ProductResult::Damaged);
  EXPECT_EQ(store.product_record(3, &pairs, &k).result, lark::ProductResult::Damaged);
}

TEST_F(ProductStore, ExportAppendForcesStatusAndDuplicateNumbersHitTheFirst) {
  Fields values;
  for (int f = 1; f <= 59; ++f) values.push_back("v" + std::to_string(f));
  values[0] = "5";
  values[1] = "1";
  values[2] = "发布成功，商品ID：123，编辑ID：9";
  std::string key = testsupport::home_path("goods/商品数据-导出.dat---5");
  ASSERT_EQ(store.product_record(6, &values, &key).result, lark::ProductResult::Done);
  values[3] = "second";
  ASSERT_EQ(store.product_record(6, &values, &key).result, lark::ProductResult::Done);

  Fields all = read_all(key);
  ASSERT_EQ(all.size(), 59u);
  EXPECT_EQ(all[1], "0");
  EXPECT_EQ(all[2], "未发布");
  EXPECT_EQ(all[3], "v4");

  Fields update = {pair(4, "changed")};
  ASSERT_EQ(store.product_record(2, &update, &key).result, lark::ProductResult::Done);
  rt::RecordDb db;
  ASSERT_TRUE(db.open(testsupport::home_path("goods/商品数据-导出.dat"), lark::product_table_password()));
  ASSERT_TRUE(db.go_to(1));
  EXPECT_EQ(db.read(4), "changed");
  ASSERT_TRUE(db.go_to(2));
  EXPECT_EQ(db.read(4), "second");
  // An open handle holds the file's lock; the store must not be entered under it.
  db.close();

  // A held product's copy stays held, in the form it has, also when it was
  // deleted after it was held: imported, it must not send its goods a second
  // time. A deleted product that held nothing comes back unpublished.
  // A goods-request mark says in the copy that its hold came with the copy,
  // in the form of today's marks and of older ones that named no time.
  const std::string mark = lark::goods_request_mark("host/1/2/3", "2026-01-02 03:04:05");
  const std::string on_its_way(lark::kGoodsRequestOnItsWay);
  const std::string older_mark = on_its_way + "（发出程序：host/1/2/3）";
  const struct {
    std::string status, result, copied_status, copied_result;
  } holds[] = {
      {"4", "已保存", "4", "已保存"},
      {"2", "平台无应答，商品可能已创建，请到店铺后台核对后再发布", "2",
       "平台无应答，商品可能已创建，请到店铺后台核对后再发布"},
      {"3", "平台应答不完整，商品可能已创建，请到店铺后台核对后再发布", "4",
       "平台应答不完整，商品可能已创建，请到店铺后台核对后再发布"},
      {"3", mark, "4",
       on_its_way + "（发出程序：host/1/2/3，发出时间：2026-01-02 03:04:05，来自导入的副本）"},
      {"4", older_mark, "4", on_its_way + "（发出程序：host/1/2/3，来自导入的副本）"},
      {"4", on_its_way, "4", on_its_way},
      {"3", "平台无应答（网络错误或超时），错误代码：0", "4", "平台无应答（网络错误或超时），错误代码：0"},
      {"3", "类目不存在，错误代码：70031", "0", "未发布"},
  };
  int number = 7;
  for (const auto& h : holds) {
    values[0] = std::to_string(number++);
    values[1] = h.status;
    values[2] = h.result;
    key = testsupport::home_path("goods/商品数据-导出.dat---") + values[0];
    ASSERT_EQ(store.product_record(6, &values, &key).result, lark::ProductResult::Done);
    all = read_all(key);
    EXPECT_EQ(all[1], h.copied_status) << h.result;
    EXPECT_EQ(all[2], h.copied_result);
  }

  // Fewer values than fields: only those are written; more than 59: the rest are skipped.
  Fields few = {"6", "1"};
  key = testsupport::home_path("goods/商品数据-导出.dat---6");
  ASSERT_EQ(store.product_record(6, &few, &key).result, lark::ProductResult::Done);
  all = read_all(key);
  EXPECT_EQ(all[1], "0");
  EXPECT_EQ(all[2], "");
}

TEST_F(ProductStore, EveryByteSurvivesReopening) {
  const std::string odd = std::string("  前后空格\t\r\n*M*-*FG2*\x81\x30\x81\x30", 25);
  std::string key;
  ASSERT_EQ(store.product_record(0, nullptr, &key).number, 1);
  Fields pairs = {pair(1, "1"), pair(4, odd), pair(5, " ")};
  ASSERT_EQ(store.product_record(1, &pairs, &key).result, lark::ProductResult::Done);
  rt::recorddb_release_all();
  const Fields all = read_all(key);
  EXPECT_EQ(all[3], odd);
  EXPECT_EQ(all[4], " ");
}

TEST_F(ProductStore, ConcurrentCreationsGetDistinctNumbers) {
  create("existing");
  constexpr int kThreads = 6, kEach = 5;
  std::vector<std::vector<std::string>> keys(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string key;
        const int n = store.product_record(0, nullptr, &key).number;
        std::this_thread::yield();  // let another creation slip in between
        Fields pairs = {pair(1, std::to_string(n)), pair(4, "t" + std::to_string(t))};
        if (store.product_record(1, &pairs, &key).result == lark::ProductResult::Done)
          keys[static_cast<std::size_t>(t)].push_back(key);
      }
    });
  for (auto& th : threads) th.join();

  std::set<std::string> distinct;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(keys[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(kEach));
    for (const std::string& key : keys[static_cast<std::size_t>(t)]) {
      distinct.insert(key);
      const Fields all = read_all(key);
      ASSERT_EQ(all.size(), 59u);
      EXPECT_EQ(all[3], "t" + std::to_string(t));  // the key finds this thread's own product
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(day_file, lark::product_table_password()));
  EXPECT_EQ(db.record_count(), kThreads * kEach + 1);
}

TEST_F(ProductStore, ImageFolderFollowsTheSetting) {
  store.make_image_folder("款式A");
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("download/款式A")));
  lark::set_store_settings({testsupport::home_path("图片/")});
  store.make_image_folder("款式B");
  lark::set_store_settings({});
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("图片/款式B")));
  for (const char* name : {"goods", "download", "categories", "temp", "shop"})
    EXPECT_TRUE(rt::dir_exists(testsupport::home_path(name))) << name;
}

}  // namespace

namespace {

// A day file of 200 products with long fields, spread over many pages.
void fill_day_file(const std::string& path, int count) {
  ASSERT_TRUE(lark::create_product_data_file(path));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, lark::product_table_password()));
  ASSERT_TRUE(db.begin());
  for (int n = 1; n <= count; ++n) {
    Fields values(59, " ");
    values[0] = std::to_string(n);
    values[3] = "标题" + std::to_string(n);
    values[10] = std::string(1500, static_cast<char>('a' + n % 26));
    ASSERT_TRUE(db.append(values));
  }
  ASSERT_TRUE(db.set_counter(count));
  ASSERT_TRUE(db.commit());
  db.close();
  rt::recorddb_release_all();
}

std::string random_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& ch : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x);
  }
  return out;
}

std::string flipped(std::string bytes, std::size_t at) {
  for (std::size_t i = at; i < at + 8 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  return bytes;
}

TEST_F(ProductStore, DamagedFilesAnswerAsDamagedAndTakeNoNewProducts) {
  std::vector<std::string> messages;
  lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
  constexpr int kCount = 200;
  fill_day_file(day_file, kCount);
  const std::string pristine = rt::read_file(day_file);

  struct Case {
    std::string what;
    std::string bytes;
    bool every_product;  // no product can be read at all
    std::string_view told = "商品数据文件已损坏：";
  };
  // Damage anywhere past the field list: every third page of the file in
  // turn (each case makes files, whose keys are slow to derive), and the last.
  std::vector<Case> cases;
  const std::size_t pages = pristine.size() / 4096;
  for (std::size_t page = 2; page < pages;
       page = page + 3 < pages || page == pages - 1 ? page + 3 : pages - 1)
    cases.push_back({"page " + std::to_string(page + 1), flipped(pristine, page * 4096 + 100), false});
  const Case whole_file_cases[] = {
      {"header", flipped(pristine, 40), true},
      {"field list page", flipped(pristine, 4096 + 100), true},
      {"cut off", pristine.substr(0, pristine.size() / 2), false},
      {"zeroed salt", std::string(16, '\0') + pristine.substr(16), true, kNotOpenedWithKey},
      {"zeroed first page", std::string(4096, '\0') + pristine.substr(4096), true, kNotOpenedWithKey},
      {"random bytes", random_bytes(pristine.size()), true, kNotOpenedWithKey},
  };
  cases.insert(cases.end(), std::begin(whole_file_cases), std::end(whole_file_cases));
  int day = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a day of its own; the day before keeps a whole copy.
    const std::int64_t ms = static_cast<std::int64_t>(day++) * 86400000 + lark::store_unix_ms();
    lark::set_store_clock([ms] { return ms; });
    const std::string damaged_file = lark::product_day_file_path(ms);
    ASSERT_TRUE(rt::write_file(damaged_file, c.bytes));
    messages.clear();

    // New products go to the next name at once, before any read met the damage.
    const std::string next = damaged_file.substr(0, damaged_file.size() - 4) + "(2).dat";
    std::string key;
    EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
    EXPECT_EQ(key, next + "---1");
    ASSERT_EQ(messages.size(), 1u);  // once per file
    EXPECT_EQ(messages[0], std::string(c.told) + damaged_file + "\r\n新商品将保存到：" + next);

    int damaged = 0;
    for (int n = 1; n <= kCount; ++n) {
      std::string product = damaged_file + "---" + std::to_string(n);
      Fields all;
      const lark::ProductResult r = store.product_record(3, &all, &product, "x").result;
      if (r == lark::ProductResult::Damaged) {
        ++damaged;
        continue;
      }
      // Never "found" with wrong or empty fields, never "not found".
      ASSERT_EQ(r, lark::ProductResult::Done) << n;
      ASSERT_EQ(all.size(), 59u);
      EXPECT_EQ(all[3], "标题" + std::to_string(n));
    }
    EXPECT_GT(damaged, 0);
    if (c.every_product) {
      EXPECT_EQ(damaged, kCount);
    }
    EXPECT_EQ(messages.size(), 1u);

    // Appends and updates leave the damaged file alone.
    std::string old_key = damaged_file + "---1";
    Fields pairs = {pair(4, "x")};
    EXPECT_EQ(store.product_record(2, &pairs, &old_key).result, lark::ProductResult::Damaged);
    EXPECT_EQ(store.product_record(1, &pairs, &old_key).result, lark::ProductResult::Damaged);
    Fields first = {pair(1, "1"), pair(4, "新")};
    EXPECT_EQ(store.product_record(1, &first, &key).result, lark::ProductResult::Done);
    EXPECT_EQ(read_all(key)[3], "新");
    EXPECT_EQ(rt::read_file(damaged_file), c.bytes);
    EXPECT_EQ(rt::read_file(day_file), pristine);
  }
  lark::set_store_message_box({});
}

// Puts `bytes` into the file in place, as a seller copying a backup over it would.
void overwrite_in_place(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(rt::native_path(path).c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// A good copy put back over a damaged file is read again, whichever page was hit.
TEST_F(ProductStore, GoodCopyRestoredOverDamagedFileIsReadAgain) {
  lark::set_store_message_box([](std::string_view) {});
  fill_day_file(day_file, 40);
  const std::string pristine = rt::read_file(day_file);
  for (std::size_t at : {std::size_t{40}, pristine.size() - 4096 + 100}) {
    SCOPED_TRACE(at);
    overwrite_in_place(day_file, flipped(pristine, at));
    struct stat before {};
    ASSERT_EQ(::stat(rt::native_path(day_file).c_str(), &before), 0);
    std::string last = day_file + "---40";
    Fields all;
    EXPECT_EQ(store.product_record(3, &all, &last, "x").result, lark::ProductResult::Damaged);

    overwrite_in_place(day_file, pristine);
    struct stat after {};
    ASSERT_EQ(::stat(rt::native_path(day_file).c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);
    const Fields again = read_all(last);
    ASSERT_EQ(again.size(), 59u);
    EXPECT_EQ(again[3], "标题40");
    Fields pairs = {pair(4, "改")};
    EXPECT_EQ(store.product_record(2, &pairs, &last).result, lark::ProductResult::Done);
    rt::recorddb_release_all();
    overwrite_in_place(day_file, pristine);
  }
  lark::set_store_message_box({});
}

// A file the program may read but not write takes no new products and says so.
TEST_F(ProductStore, ReadOnlyDayFileIsToldAndNewProductsMoveOn) {
  const std::string first = create("旧");
  rt::recorddb_release_all();
  const std::string native = rt::native_path(day_file);
  ASSERT_EQ(::chmod(native.c_str(), 0400), 0);
  EXPECT_TRUE(testsupport::with_seller_rights([&] {
    std::vector<std::string> messages;
    lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
    std::string key = first;
    EXPECT_EQ(read_all(key)[3], "旧");
    Fields pairs = {pair(4, "x")};
    EXPECT_EQ(store.product_record(2, &pairs, &key).result, lark::ProductResult::Damaged);
    const std::string next = day_file.substr(0, day_file.size() - 4) + "(2).dat";
    EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
    EXPECT_EQ(key, next + "---1");
    EXPECT_EQ(messages,
              (Fields{"商品数据文件已损坏或无法写入：" + day_file,
                      "商品数据文件已损坏或无法写入：" + day_file + "\r\n新商品将保存到：" + next}));
    lark::set_store_message_box({});
    return !HasFailure();
  }));
  ::chmod(native.c_str(), 0600);
}

// A goods folder the seller may not write into: every product made or saved
// there is refused with the folder named and why, and products still read.
TEST_F(ProductStore, AReadOnlyGoodsFolderIsNamedWithItsCause) {
  const std::string first = create("旧");
  rt::recorddb_release_all();
  const std::string goods = testsupport::home_path("goods");
  ASSERT_EQ(::chmod(rt::native_path(goods).c_str(), 0555), 0);
  EXPECT_TRUE(testsupport::with_seller_rights([&] {
    const std::string cause = "\r\n商品数据文件夹只读，无法写入：" + goods;
    std::string key;
    const lark::ProductCall reserved = store.product_record(0, nullptr, &key);
    EXPECT_EQ(reserved.result, lark::ProductResult::Failed);  // today's file is there
    EXPECT_EQ(lark::product_write_failure_text(reserved), "打开数据库失败" + cause);
    key = first;
    Fields pairs = {pair(4, "新")};
    const lark::ProductCall updated = store.product_record(2, &pairs, &key);
    EXPECT_EQ(updated.result, lark::ProductResult::Failed);
    EXPECT_EQ(lark::product_write_failure_text(updated), "打开数据库失败" + cause);
    EXPECT_EQ(read_all(first)[3], "旧");
    // The next day's file cannot be made.
    const std::int64_t ms = testsupport::local_time_ms(2024, 3, 16, 12);
    lark::set_store_clock([ms] { return ms; });
    const lark::ProductCall made = store.product_record(0, nullptr, &key);
    EXPECT_EQ(made.result, lark::ProductResult::CannotCreate);
    EXPECT_EQ(lark::product_write_failure_text(made), "创建数据库失败" + cause);
    return !HasFailure();
  }));
  ::chmod(rt::native_path(goods).c_str(), 0755);
}

// One bulk call over products of two files that fail apart (a deletion of
// rows imported from two folders): each product comes back with its own
// file's cause, not with the cause of whichever file failed last.
TEST_F(ProductStore, EachProductOfABulkCallComesBackWithItsOwnCause) {
  const std::string first = create("一件");
  rt::recorddb_release_all();
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(first, path, number));
  std::vector<std::string> folders, keys;
  for (const char* name : {"甲", "乙"}) {
    const std::string folder = testsupport::home_path(name);
    ASSERT_TRUE(rt::ensure_dir(folder));
    ASSERT_TRUE(rt::copy_file(path, folder + "/商品数据.dat", true));
    ASSERT_EQ(::chmod(rt::native_path(folder).c_str(), 0555), 0);
    folders.push_back(folder);
    keys.push_back(folder + "/商品数据.dat---" + number);
  }
  EXPECT_TRUE(testsupport::with_seller_rights([&] {
    const std::vector<lark::ProductCall> results = lark::change_product_records(
        keys, {},
        [](std::size_t, const Fields&) {
          return lark::ProductFieldValues{{4, "新"}};
        },
        {}, nullptr);
    EXPECT_EQ(results.size(), 2u);
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].result, lark::ProductResult::Failed);
      EXPECT_EQ(lark::product_write_failure_text(results[i]),
                "打开数据库失败\r\n商品数据文件夹只读，无法写入：" + folders[i]);
    }
    return !HasFailure();
  }));
  for (const std::string& folder : folders) ::chmod(rt::native_path(folder).c_str(), 0755);
}

// An import walking a large day file keeps it only while it reads a batch:
// a save of one of its products and a pick of another, made while the walk
// is held at a record, go through before the walk goes on, and the walk
// still lists every product once.
TEST_F(ProductStore, ASaveAndAPickGoThroughWhileAnImportWalksTheFile) {
  testsupport::HangGuard guard("a save into a file being imported");
  constexpr int kCount = 1000;
  create("第一件");
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(day_file, lark::product_table_password()));
    ASSERT_TRUE(db.begin());
    for (int n = 2; n <= kCount; ++n) {
      Fields values(59);
      values[0] = std::to_string(n);
      values[3] = "商品" + values[0];
      ASSERT_TRUE(db.append(values));
    }
    ASSERT_TRUE(db.commit());
  }
  std::atomic<bool> held{false}, go_on{false}, saved{false};
  std::vector<std::string> listed;
  bool walked = false;
  testsupport::JoiningThread import(
      [&] {
        lark::ProductFileReader reader(day_file);
        walked = reader.walk([&](const lark::TextArray& fields) {
          listed.push_back(fields[0]);
          if (listed.size() == 300) {
            held = true;
            testsupport::pump_until([&] { return go_on.load(); });
          }
          return true;
        });
      },
      [&] { go_on = true; });
  ASSERT_TRUE(testsupport::pump_until([&] { return held.load(); }));
  Fields picked;
  std::thread save([&] {
    Fields pairs = {pair(4, "导入时保存")};
    std::string key = day_file + "---900", other = day_file + "---20";
    saved = store.product_record(2, &pairs, &key).result == lark::ProductResult::Done &&
            store.product_record(3, &picked, &other, "x").result == lark::ProductResult::Done;
  });
  EXPECT_TRUE(testsupport::pump_until([&] { return saved.load(); }))
      << "the save and the pick waited for the import's walk of the file to end";
  go_on = true;
  import.join();
  save.join();
  EXPECT_TRUE(walked);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kCount));
  for (int n = 1; n <= kCount; ++n) EXPECT_EQ(listed[static_cast<std::size_t>(n - 1)], std::to_string(n));
  ASSERT_EQ(picked.size(), 59u);
  EXPECT_EQ(picked[3], "商品20");
  EXPECT_EQ(read_all(day_file + "---900")[3], "导入时保存");
}

// Another program stuck in a write of the day file: the save waits, says
// whom it waits for while it lasts, and its failure names that program.
TEST_F(ProductStore, ASaveBehindAStuckWriterNamesIt) {
  testsupport::HangGuard guard("a save behind a stuck writer");
  const std::string key = create("标题");
  rt::recorddb_release_all();
  auto stuck = testsupport::LockHolder::table_writer(rt::native_path(day_file));
  ASSERT_TRUE(stuck->holding());
  std::mutex mu;
  std::vector<std::string> said;  // on the thread that waits, which may be the store's worker
  rt::set_lock_wait_notice([&](const std::string& text) {
    std::lock_guard lock(mu);
    said.push_back(text);
  });
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(1000));
  Fields pairs = {pair(4, "新标题")};
  std::string k = key;
  const lark::ProductCall result = store.product_record(2, &pairs, &k);
  rt::testing::set_lock_wait_bound({});
  rt::set_lock_wait_notice({});
  const std::string who = stuck->as_told();
  EXPECT_EQ(result.result, lark::ProductResult::Failed);
  EXPECT_EQ(lark::product_write_failure_text(result),
            "打开数据库失败\r\n商品数据文件正被" + who + "占用，等待超时：" + day_file);
  // The day file's name is Chinese: the notice is program text throughout.
  EXPECT_EQ(said, (std::vector<std::string>{"正在等待" + who + "让出数据文件：" + day_file, ""}));
  stuck.reset();
  EXPECT_EQ(read_all(key)[3], "标题");
}

// A file of an earlier version (no counter) whose numbers reach the top of
// what a number can be hands new products to the next name.
TEST_F(ProductStore, FileWithoutRoomForAnotherNumberHandsOverToTheNext) {
  int day = 15;
  for (const char* highest : {"2147483647", "99999999999"}) {
    SCOPED_TRACE(highest);
    // A day of its own each: a file deleted under the running program would keep its numbers.
    const std::int64_t ms = testsupport::local_time_ms(2024, 3, day, 12);
    lark::set_store_clock([ms] { return ms; });
    day_file = testsupport::home_path("goods/202403" + std::to_string(day++) + "_商品数据.dat");
    ASSERT_TRUE(lark::create_product_data_file(day_file));
    {
      rt::RecordDb db;
      ASSERT_TRUE(db.open(day_file, lark::product_table_password()));
      ASSERT_TRUE(db.append({"1"}));
      ASSERT_TRUE(db.append({highest}));
    }
    std::string key;
    EXPECT_EQ(store.product_record(0, nullptr, &key).number, 1);
    EXPECT_EQ(key, day_file.substr(0, day_file.size() - 4) + "(2).dat---1");
  }
}

// Writing the pairs of a product takes one statement however many fields
// there are; what lands in the record is the same as field by field.
TEST_F(ProductStore, AppendAndUpdateKeepEveryFieldApart) {
  std::string key;
  ASSERT_EQ(store.product_record(0, nullptr, &key).number, 1);
  Fields pairs;
  for (int f = 59; f >= 1; --f) pairs.push_back(pair(f, f == 1 ? "1" : "v" + std::to_string(f)));
  ASSERT_EQ(store.product_record(1, &pairs, &key).result, lark::ProductResult::Done);
  Fields update = {pair(30, "w30"), pair(2, "w2"), pair(30, "w30b"), pair(59, "")};
  ASSERT_EQ(store.product_record(2, &update, &key).result, lark::ProductResult::Done);
  const Fields all = read_all(key);
  ASSERT_EQ(all.size(), 59u);
  for (int f = 1; f <= 59; ++f) {
    std::string want = f == 1 ? "1" : "v" + std::to_string(f);
    if (f == 2) want = "w2";
    if (f == 30) want = "w30b";
    if (f == 59) want = "";
    EXPECT_EQ(all[static_cast<std::size_t>(f - 1)], want) << f;
  }
}

}  // namespace

// The typed calls speak the mode function's results by name.
TEST_F(ProductStore, TypedCallsCoverEveryModeWithNamedResults) {
  using lark::ProductResult;
  const lark::ProductReservation reserved = lark::reserve_product(store);
  ASSERT_EQ(reserved.result, ProductResult::Done);
  EXPECT_EQ(reserved.key, day_file + "---" + std::to_string(reserved.number));
  const std::string n = std::to_string(reserved.number);
  EXPECT_EQ(lark::append_product(store, reserved.key, {{1, n}, {4, "红色T恤"}, {54, "t1"}}),
            ProductResult::Done);

  EXPECT_EQ(lark::update_product(store, reserved.key, {{4, "蓝色T恤"}, {4, "白色T恤"}}), ProductResult::Done);
  EXPECT_EQ(lark::read_product_field(store, reserved.key, 4).value, "白色T恤");  // the later pair wins
  const lark::ProductFields all = lark::read_product(store, reserved.key);
  ASSERT_EQ(all.result, ProductResult::Done);
  EXPECT_EQ(all.values.size(), 59u);
  EXPECT_EQ(lark::read_product(store, reserved.key, "t1").result, ProductResult::Unchanged);
  EXPECT_EQ(lark::read_product_fields(store, reserved.key, {4, 1, 99}).values, (Fields{"白色T恤", n, ""}));
  EXPECT_EQ(lark::find_product(store, reserved.key), ProductResult::Done);

  const lark::ProductReservation second = lark::reserve_product(store);
  EXPECT_EQ(lark::append_product_values(store, second.key, {std::to_string(second.number), "9", "x", "标题"}),
            ProductResult::Done);
  EXPECT_EQ(lark::read_product_fields(store, second.key, {2, 3, 4}).values, (Fields{"0", "未发布", "标题"}));

  struct Miss {
    std::string key;
    ProductResult result;
  };
  const Miss misses[] = {
      {day_file + "---999", ProductResult::NotFound},
      {testsupport::home_path("goods/19990101_商品数据.dat---1"), ProductResult::NotFound},
      {"no separator", ProductResult::BadKey},
  };
  for (const Miss& m : misses) {
    EXPECT_EQ(lark::find_product(store, m.key), m.result) << m.key;
    EXPECT_EQ(lark::update_product(store, m.key, {{4, "x"}}), m.result) << m.key;
    const lark::ProductFieldRead field = lark::read_product_field(store, m.key, 4);
    EXPECT_EQ(field.result, m.result) << m.key;
    EXPECT_EQ(field.value, "");
  }
  EXPECT_FALSE(
      rt::file_exists(testsupport::home_path("goods/19990101_商品数据.dat")));  // a lookup made no file
}

// A read that gives no saved time compares nothing: a product never saved from
// the editor (field 54 empty) reads like any other.
TEST_F(ProductStore, ReadWithoutSavedTimeNeverAnswersUnchanged) {
  const lark::ProductReservation reserved = lark::reserve_product(store);
  ASSERT_EQ(
      lark::append_product(store, reserved.key, {{1, std::to_string(reserved.number)}, {4, "无保存时间"}}),
      lark::ProductResult::Done);
  const lark::ProductFields all = lark::read_product(store, reserved.key);
  EXPECT_EQ(all.result, lark::ProductResult::Done);
  ASSERT_EQ(all.values.size(), 59u);
  EXPECT_EQ(all.values[3], "无保存时间");
}

namespace {

// Every record of a file, in order, and its counter.
struct StoredFile {
  std::vector<Fields> records;
  std::int64_t counter = 0;
  bool operator==(const StoredFile&) const = default;
};
StoredFile stored_file(const std::string& path) {
  StoredFile stored;
  rt::RecordDb db;
  if (!lark::open_with_product_key(db, path)) return stored;
  for (std::int64_t i = 1; i <= db.record_count() && db.go_to(i); ++i)
    stored.records.push_back(db.read_all());
  stored.counter = db.counter();
  return stored;
}

// Records as an export hands them over: any length, numbers that may
// repeat or be no number, and the statuses and results of held products.
std::vector<Fields> generated_records() {
  static const std::vector<std::string> texts = {"", " ", "标题", "*M*-*FG4*x", "12", "0"};
  static const std::vector<std::string> statuses = {"0", "1", "2", "3", "4", "x"};
  static const std::vector<std::string> results = {
      "未发布", "已保存", "平台无应答，商品可能已创建，请到店铺后台核对后再发布",
      lark::goods_request_mark("host/1/2/3", "2026-01-02 03:04:05"),
      std::string(lark::kGoodsRequestOnItsWay)};
  std::vector<Fields> records(*rc::gen::inRange<std::size_t>(0, 8));
  for (Fields& record : records) {
    record.resize(*rc::gen::inRange<std::size_t>(0, 62));
    for (std::string& value : record) value = *rc::gen::elementOf(texts);
    if (record.size() > 0) record[0] = std::to_string(*rc::gen::inRange(-2, 30));
    if (record.size() > 1) record[1] = *rc::gen::elementOf(statuses);
    if (record.size() > 2) record[2] = *rc::gen::elementOf(results);
  }
  return records;
}

// Appending many records in one call stores what mode 6 stores appending
// each: every value, the status and result it forces, a held product's copy
// still held, and a counter above every number.
LARKSPAN_PROPERTY(ProductRecordsAppend, StoresWhatModeSixStoresForEach, 30, ()) {
  static int made = 0;
  const std::string bulk = testsupport::home_path("bulk" + std::to_string(++made) + ".dat");
  const std::string each = testsupport::home_path("each" + std::to_string(made) + ".dat");
  const std::vector<Fields> records = generated_records();
  lark::LocalStore& store = lark::local_store();
  const lark::ProductRecordsAppended appended = store.append_product_records({bulk, records});
  RC_ASSERT(appended.result == lark::ProductResult::Done);
  RC_ASSERT(appended.appended == records.size());
  for (Fields values : records) {
    std::string key = each + "---1";
    RC_ASSERT(store.product_record(6, &values, &key).result == lark::ProductResult::Done);
  }
  rt::recorddb_release_all();
  RC_ASSERT(stored_file(bulk) == stored_file(each));
}

// Reading many keys in one call answers each as mode 3 does: found, not
// found in its file, a file that is not there, a key without its separator,
// a key given twice.
LARKSPAN_PROPERTY(ProductRecordsRead, AnswersEachKeyAsModeThree, 60, ()) {
  static int made = 0;
  const std::string path = testsupport::home_path("read" + std::to_string(++made) + ".dat");
  const std::vector<Fields> records = generated_records();
  lark::LocalStore& store = lark::local_store();
  RC_ASSERT(store.append_product_records({path, records}).result == lark::ProductResult::Done);
  const std::vector<std::string> files = {path, testsupport::home_path("gone.dat")};
  std::vector<std::string> keys(*rc::gen::inRange<std::size_t>(0, 12));
  for (std::string& key : keys) {
    key = *rc::gen::elementOf(files) + "---" + std::to_string(*rc::gen::inRange(-1, 12));
    if (*rc::gen::inRange(0, 10) == 0) key = "no separator";
  }
  const std::vector<lark::ProductRecordRead> reads = store.read_product_records(keys);
  RC_ASSERT(reads.size() == keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string key = keys[i];
    Fields values;
    const lark::ProductResult one = store.product_record(3, &values, &key).result;
    RC_ASSERT(reads[i].result == one);
    RC_ASSERT(reads[i].values == (one == lark::ProductResult::Done ? values : Fields{}));
  }
  RC_ASSERT(!rt::file_exists(files[1]));
}

}  // namespace
