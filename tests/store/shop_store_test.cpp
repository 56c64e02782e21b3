#include "store/shop_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "foundation/service_settings.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "store/local_store.h"
#include "store/unreadable_settings.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_home.h"

using lark::shop_call_failed;
using lark::ShopMode;
using lark::ShopResult;

namespace {

constexpr std::int64_t kNow = 1710475200;  // 2024-03-15 04:00:00 UTC

lark::ShopRecord shop(std::string id, std::string name, std::string token_expiry = "1710480000") {
  lark::ShopRecord s;
  s.shop_id = std::move(id);
  s.shop_name = std::move(name);
  s.token = "tok-" + s.shop_id;
  s.token_expiry = std::move(token_expiry);
  s.refresh_token = "re-" + s.shop_id;
  s.refresh_expiry = "1712000000";
  s.selected = "0";
  s.login_name = "login-" + s.shop_id;
  s.password = "pass-" + s.shop_id;
  s.cookie = "PASS_ID=" + s.shop_id;
  return s;
}

class ShopStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = ::getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    lark::set_store_clock([] { return kNow * 1000; });
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    lark::set_current_shop({});
    store.make_working_folders();
  }
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", saved_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    lark::set_store_clock({});
    lark::set_store_message_box({});
    rt::recorddb_release_all();
  }

  std::vector<std::vector<std::string>> list() {
    std::vector<std::vector<std::string>> rows = {{"stale row"}};
    const lark::ShopListSink sink{[&] { rows.clear(); },
                                  [&](const std::vector<std::string>& r) { rows.push_back(r); }};
    EXPECT_EQ(store.shop_record(ShopMode::List, {}, &sink), ShopResult::Done);
    return rows;
  }
  std::string stored(int record, std::string_view field) {
    rt::RecordDb db;
    EXPECT_TRUE(db.open(lark::shop_store_path(), lark::shop_table_password()));
    EXPECT_TRUE(db.go_to(record));
    return db.read(field);
  }

  lark::LocalStore store;
  std::vector<std::string> messages;
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(ShopStore, SaveNewThenKnownShop) {
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("1001", "小店")), ShopResult::Added);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  lark::CurrentShop c = lark::current_shop();
  EXPECT_EQ(c.shop_id, "1001");
  EXPECT_EQ(c.shop_name, "小店");
  EXPECT_EQ(c.token, "tok-1001");
  EXPECT_EQ(c.token_expiry, "1710480000");
  EXPECT_EQ(c.refresh_token, "re-1001");
  EXPECT_EQ(c.refresh_expiry, "1712000000");
  EXPECT_EQ(c.login_name, "login-1001");
  EXPECT_EQ(c.password, "pass-1001");
  EXPECT_EQ(c.cookie, "PASS_ID=1001");
  EXPECT_EQ(stored(1, "uid"), "");

  // A token refresh passes the refresh token and its expiry empty: the stored ones stay.
  lark::ShopRecord refresh;
  refresh.shop_id = "1001";
  refresh.token = "tok-new";
  refresh.token_expiry = "1710490000";
  EXPECT_EQ(store.shop_record(ShopMode::Save, refresh), ShopResult::Updated);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  c = lark::current_shop();
  EXPECT_EQ(c.token, "tok-new");
  EXPECT_EQ(c.token_expiry, "1710490000");
  EXPECT_EQ(c.refresh_token, "re-1001");
  EXPECT_EQ(c.refresh_expiry, "1712000000");
  EXPECT_EQ(c.shop_name, "小店");

  struct stat st {};
  ASSERT_EQ(::stat(rt::native_path(lark::shop_store_path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rt::read_file(lark::shop_store_path()).find("PASS_ID"), std::string::npos);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ShopStore, SelectMarksExactlyOneShop) {
  for (const char* id : {"1", "2", "3"})
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop(id, std::string("店") + id)), ShopResult::Added);
  lark::ShopRecord which;
  which.shop_id = "2";
  EXPECT_EQ(store.shop_record(ShopMode::Select, which), ShopResult::Done);
  EXPECT_EQ(stored(1, "selected"), "0");
  EXPECT_EQ(stored(2, "selected"), "1");
  EXPECT_EQ(stored(3, "selected"), "0");
  EXPECT_EQ(lark::current_shop().shop_id, "2");
  EXPECT_EQ(lark::current_shop().cookie, "PASS_ID=2");

  lark::set_current_shop({});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_name, "店2");

  which.shop_id = "9";
  EXPECT_EQ(store.shop_record(ShopMode::Select, which), ShopResult::NotFound);  // no flag changes
  EXPECT_EQ(stored(2, "selected"), "1");
  EXPECT_EQ(store.shop_record(ShopMode::Delete, which), ShopResult::NotFound);
  EXPECT_EQ(store.shop_record(ShopMode::Login, which), ShopResult::NotFound);
}

TEST_F(ShopStore, CurrentFallsBackToTheFirstAndEmptyStoreKeepsCurrentShop) {
  lark::CurrentShop before;
  before.shop_id = "kept";
  lark::set_current_shop(before);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  EXPECT_EQ(lark::current_shop().shop_id, "kept");

  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Added);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "1");
}

TEST_F(ShopStore, LoginCopiesOnlyTheBackOfficeValues) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  lark::CurrentShop before;
  before.shop_id = "other";
  before.token = "other-token";
  lark::set_current_shop(before);
  lark::ShopRecord which;
  which.shop_id = "1";
  EXPECT_EQ(store.shop_record(ShopMode::Login, which), ShopResult::Done);
  const lark::CurrentShop c = lark::current_shop();
  EXPECT_EQ(c.shop_id, "other");
  EXPECT_EQ(c.token, "other-token");
  EXPECT_EQ(c.login_name, "login-1");
  EXPECT_EQ(c.password, "pass-1");
  EXPECT_EQ(c.cookie, "PASS_ID=1");
}

TEST_F(ShopStore, ListShowsExpiryAndState) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一", std::to_string(kNow))),
            ShopResult::Added);  // expires now
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("2", "二", std::to_string(kNow + 1))),
            ShopResult::Added);  // one second later
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("3", "三", "abc")), ShopResult::Added);
  const auto rows = list();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "一", "1", "login-1", "2024-03-15 04:00:00", "失效"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "二", "2", "login-2", "2024-03-15 04:00:01", "正常"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "三", "3", "login-3", "1899-12-30 00:00:00", "失效"}));
  for (const auto& row : rows)
    for (const std::string& cell : row) EXPECT_EQ(cell.find("pass-"), std::string::npos);
}

TEST_F(ShopStore, DeleteRenumbersTheList) {
  for (const char* id : {"1", "2", "3"})
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop(id, id)), ShopResult::Added);
  lark::ShopRecord which;
  which.shop_id = "2";
  EXPECT_EQ(store.shop_record(ShopMode::Delete, which), ShopResult::Done);
  const auto rows = list();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0] + rows[0][2], "11");
  EXPECT_EQ(rows[1][0] + rows[1][2], "23");
  EXPECT_EQ(store.shop_record(ShopMode::Delete, which), ShopResult::NotFound);
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "again")), ShopResult::Added);  // gone for good
}

TEST_F(ShopStore, FailuresAreShownAndReturned) {
  ASSERT_TRUE(rt::remove_dir(testsupport::home_path("shop"), true));
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotCreated);
  EXPECT_EQ(messages, (std::vector<std::string>{"店铺文件创建失败：店铺数据文件夹不存在：" +
                                                testsupport::home_path("shop")}));

  store.make_working_folders();
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  // A key typed over the store's own that opens nothing: the store opens
  // with the key kept beside it, and the setting is named once a run.
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("Config.ini"), "服务", "店铺数据密码", "another"));
  rt::recorddb_release_all();
  lark::forget_shop_store_key();
  messages.clear();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("设置文件 " + lark::config_path() + " 中[服务]的“店铺数据密码”打不开"))
      << messages[0];
  // The seller changed the key in both places the settings keep it.
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("Config.ini"), "服务", "店铺数据现用密码", "another"));
  lark::CurrentShop before;
  before.shop_id = "kept";
  lark::set_current_shop(before);
  messages.clear();
  constexpr ShopMode kModes[] = {ShopMode::Save,   ShopMode::List,  ShopMode::Select,
                                 ShopMode::Delete, ShopMode::Login, ShopMode::Current};
  for (const ShopMode mode : kModes)
    EXPECT_EQ(store.shop_record(mode, shop("1", "一")), ShopResult::Failed) << static_cast<int>(mode);
  ASSERT_EQ(messages.size(), std::size(kModes));
  // The setting is named as the cause, and each call is told by what the
  // seller asked: a call that only reads (the shops opened at start) as a
  // read, a switch or a removal as such, not as a save.
  constexpr const char* kHeads[] = {"店铺数据保存失败", "店铺数据读取失败", "店铺切换失败",
                                    "店铺移出失败",     "店铺数据读取失败", "店铺数据读取失败"};
  static_assert(std::size(kHeads) == std::size(kModes));
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    EXPECT_TRUE(messages[i].starts_with(std::string(kHeads[i]) + "：设置文件 " + lark::config_path()))
        << i << " " << messages[i];
    EXPECT_NE(messages[i].find("“店铺数据密码”"), std::string::npos) << messages[i];
  }
  EXPECT_EQ(lark::current_shop().shop_id, "kept");
}

// Without a password set by the seller, a new store gets a key of its own,
// so a copy of the file alone gives nothing away.
TEST_F(ShopStore, NewStoreGetsItsOwnKeyAndOldStoresKeepTheirs) {
  const std::string builtin = lark::shop_table_password();
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  const std::string key = rt::ini_read(lark::config_path(), "服务", "店铺数据密码");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(key, builtin);
  EXPECT_EQ(lark::shop_table_password(), key);
  struct stat st {};
  ASSERT_EQ(::stat(rt::native_path(lark::config_path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  rt::recorddb_release_all();
  rt::RecordDb db;
  EXPECT_FALSE(db.open(lark::shop_store_path(), builtin));
  EXPECT_TRUE(db.open(lark::shop_store_path(), key));
  db.close();

  // A store made with the built-in key before keeps opening with it.
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::delete_file(lark::shop_store_path()));
  ASSERT_TRUE(rt::delete_file(lark::config_path()));
  ASSERT_TRUE(rt::RecordDb::create(lark::shop_store_path(),
                                   {{"uid"},
                                    {"token"},
                                    {"tokenexp"},
                                    {"retoken"},
                                    {"retokenexp"},
                                    {"shopid", true},
                                    {"shopname"},
                                    {"selected"},
                                    {"shopn"},
                                    {"shopp"},
                                    {"shopcookie"}},
                                   builtin));
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Added);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "2");
  EXPECT_EQ(rt::ini_read(lark::config_path(), "服务", "店铺数据密码"), "");
  EXPECT_TRUE(messages.empty());
}

// A second [服务] section is not read: the seller is told once, by line,
// which is why a key set there does nothing.
TEST_F(ShopStore, RepeatedSettingsAreNamedOnce) {
  ASSERT_TRUE(rt::write_file(lark::config_path(),
                             "[服务]\r\n厂商服务主机=a\r\n[设置]\r\n[服务]\r\n店铺数据密码=k\r\n"));
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "设置文件 " + lark::config_path() +
                          " 中有重复的节或设置，程序只使用第一个：第6行的节[服务]与第1行重复，不被使用"}));
}

// A damaged store says so instead of passing for an empty one.
TEST_F(ShopStore, DamagedStoreIsToldNotTakenForEmpty) {
  for (const char* id : {"1", "2", "3"})
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop(id, id)), ShopResult::Added);
  rt::recorddb_release_all();
  std::string bytes = rt::read_file(lark::shop_store_path());
  for (std::size_t i = 4096 + 100; i < 4096 + 108; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  ASSERT_TRUE(rt::write_file(lark::shop_store_path(), bytes));
  lark::CurrentShop before;
  before.shop_id = "kept";
  lark::set_current_shop(before);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
  EXPECT_EQ(messages, (std::vector<std::string>{"店铺数据文件已损坏：" + lark::shop_store_path()}));
  EXPECT_EQ(lark::current_shop().shop_id, "kept");
  EXPECT_EQ(rt::read_file(lark::shop_store_path()), bytes);
}

// What the box of a store set aside says may bring it back.
std::string what_brings_it_back() {
  return "\n程序每次启动都会用设置中的“店铺数据密码”、系统密钥环中的各个密码和内置密码再试这个文件："
         "密钥环能再给出它的密码时，或把它的密码填入 " +
         lark::config_path() + " [服务]的“店铺数据密码”后，程序会在启动时提出恢复其中的店铺。";
}

// Deleting the settings file loses the store's own key: the seller is told
// once, the old file is kept aside and a new store takes the shops from now on.
TEST_F(ShopStore, ALostKeyIsToldOnceAndTheOldStoreKeptAside) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  const std::string old_bytes = rt::read_file(lark::shop_store_path());
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::delete_file(lark::config_path()));

  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Added);
  const std::string aside = testsupport::home_path("shop/shops-密码丢失-" + std::to_string(kNow) + ".dat");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "店铺数据密码丢失，原店铺数据无法打开，已另存为：" + aside +
                             "\n已新建店铺数据，请重新授权店铺。" + what_brings_it_back());
  EXPECT_EQ(rt::read_file(aside), old_bytes);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "2");
  EXPECT_EQ(rt::ini_read(lark::config_path(), "服务", "店铺数据密码").size(), 32u);
  EXPECT_EQ(messages.size(), 1u);
}

// A store with shop 1 whose key went with the settings file (no keyring
// runs), set aside at the next call, which put shop 2 into a new store. The
// key of the store set aside, and its path.
std::pair<std::string, std::string> set_aside_with_settings_lost(lark::LocalStore& store) {
  rt::recorddb_release_all();
  const std::string folder = testsupport::home_path("shop");
  for (const rt::DirEntry& file : rt::list_dir(folder))
    EXPECT_TRUE(rt::delete_file(rt::join_path(folder, file.name)));
  EXPECT_TRUE(rt::write_file(lark::config_path(), ""));
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  const std::string old_key = rt::ini_read(lark::config_path(), "服务", "店铺数据密码");
  rt::recorddb_release_all();
  EXPECT_TRUE(rt::delete_file(lark::config_path()));
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Added);
  const std::string aside = rt::join_path(folder, "shops-密码丢失-" + std::to_string(kNow) + ".dat");
  EXPECT_TRUE(rt::file_exists(aside));
  return {old_key, aside};
}

// A new run whose message boxes are answered `answer`.
void new_run_answering(std::vector<std::string>& messages, std::optional<rt::Answer> answer) {
  rt::recorddb_release_all();
  lark::forget_shop_store_key();
  messages.clear();
  rt::testing::reset();
  if (answer) rt::testing::push_answer(*answer);
  lark::set_current_shop({});
}

// Where no keyring runs, the key of the store made after one was set aside
// lives in the settings, and the set-aside store's key typed in as the box
// tells takes its place there: the current store still opens with its own
// key, kept beside it, and the old shops join those authorised since; the
// settings then name the current store's key again. Declined, everything
// stays as it is and the next start asks again.
TEST_F(ShopStore, TypingTheSetAsideKeyAsToldKeepsTheShopsAuthorisedSince) {
  for (const rt::Answer answer : {rt::Answer::Yes, rt::Answer::No}) {
    const bool yes = answer == rt::Answer::Yes;
    SCOPED_TRACE(yes ? "brought back" : "declined");
    const auto [old_key, aside] = set_aside_with_settings_lost(store);
    const std::string new_key = rt::ini_read(lark::config_path(), "服务", "店铺数据密码");
    ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", old_key));

    for (int start = 0; start < 2; ++start) {
      new_run_answering(messages, answer);
      EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
      EXPECT_EQ(rt::testing::shown_dialogs().size(), start == 0 || !yes ? 1u : 0u);
      const auto rows = list();
      std::vector<std::string> ids;
      for (const auto& row : rows) ids.push_back(row[2]);
      EXPECT_EQ(ids, yes ? (std::vector<std::string>{"2", "1"}) : (std::vector<std::string>{"2"}));
      EXPECT_EQ(rt::file_exists(aside), !yes);
      EXPECT_EQ(rt::ini_read(lark::config_path(), "服务", "店铺数据密码"), yes ? new_key : old_key);
      for (const std::string& message : messages)
        EXPECT_EQ(message.find("失败"), std::string::npos) << message;
    }
    EXPECT_TRUE(rt::list_dir(testsupport::home_path("shop"), "shops-密码丢失-*").size() == (yes ? 0u : 1u));
  }
}

// Two programs on one folder, both asked whether a store set aside becomes
// the store again: the one answered second finds it in place already, the
// other program's doing, and says no failure.
TEST_F(ShopStore, AStoreTheOtherProgramTookBackMeanwhileIsNotAFailure) {
  const auto set_aside = set_aside_with_settings_lost(store);
  const std::string old_key = set_aside.first, aside = set_aside.second;
  // A settings file of an earlier version, which kept the key in one place.
  ASSERT_TRUE(rt::write_file(lark::config_path(), ""));
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", old_key));
  new_run_answering(messages, rt::Answer::Yes);
  const std::string by_the_other = testsupport::home_path("shop/shops-密码丢失-by-the-other.dat");
  rt::testing::push_box_wait([&] {
    // The seller takes a minute to answer; the other program is quicker.
    lark::set_store_clock([] { return (kNow + 60) * 1000; });
    rt::recorddb_release_all();
    ASSERT_TRUE(rt::move_file(lark::shop_store_path(), by_the_other));
    ASSERT_TRUE(rt::move_file(aside, lark::shop_store_path()));
  });
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "1");
  ASSERT_EQ(rt::testing::shown_dialogs().size(), 1u);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"另一个程序已先改用以前另存的店铺数据，其中有店铺：一（1）。"}));
  EXPECT_EQ(rt::list_dir(testsupport::home_path("shop"), "shops-密码丢失-*").size(), 1u);
  EXPECT_TRUE(rt::file_exists(by_the_other));
}

// Where no keyring runs and the settings file keeps the key in one place (an
// earlier version's), the set-aside store's key typed in as the README tells
// takes the newer store's key's place: the seller chooses between the store
// set aside (the newer one then set aside in its turn) and the store as it is.
TEST_F(ShopStore, AKeyTypedInForAStoreSetAsideOffersThatStoreBack) {
  for (const rt::Answer answer : {rt::Answer::Yes, rt::Answer::No}) {
    SCOPED_TRACE(answer == rt::Answer::Yes ? "taken back" : "kept as it is");
    rt::recorddb_release_all();
    const std::string folder = testsupport::home_path("shop");
    for (const rt::DirEntry& file : rt::list_dir(folder))
      ASSERT_TRUE(rt::delete_file(rt::join_path(folder, file.name)));
    ASSERT_TRUE(rt::write_file(lark::config_path(), ""));
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
    const std::string old_key = rt::ini_read(lark::config_path(), "服务", "店铺数据密码");
    rt::recorddb_release_all();
    ASSERT_TRUE(rt::delete_file(lark::config_path()));
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Added);
    const std::string aside = rt::join_path(folder, "shops-密码丢失-" + std::to_string(kNow) + ".dat");
    ASSERT_TRUE(rt::file_exists(aside));
    ASSERT_TRUE(rt::write_file(lark::config_path(), ""));
    ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", old_key));

    rt::recorddb_release_all();
    lark::forget_shop_store_key();
    messages.clear();
    rt::testing::reset();
    rt::testing::push_answer(answer);
    lark::set_current_shop({});
    const auto asked = [] { return rt::testing::shown_dialogs(); };
    if (answer == rt::Answer::Yes) {
      EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
      EXPECT_EQ(lark::current_shop().shop_id, "1");
      ASSERT_EQ(messages.size(), 1u);
      const std::string newer = rt::join_path(folder, "shops-密码丢失-" + std::to_string(kNow) + "-2.dat");
      EXPECT_NE(messages[0].find(newer), std::string::npos) << messages[0];
      EXPECT_TRUE(rt::file_exists(newer));
      EXPECT_FALSE(rt::file_exists(aside));
    } else {
      EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_TRUE(messages[0].starts_with("店铺数据读取失败：设置文件")) << messages[0];
      EXPECT_TRUE(rt::file_exists(aside));
    }
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_NE(asked()[0].text.find(aside), std::string::npos) << asked()[0].text;
  }
}

// A new store that could not be made (another program holds the shop folder
// past the wait) is not announced as made; the holder is named.
TEST_F(ShopStore, ALostKeyWhoseNewStoreCannotBeMadePromisesNone) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::delete_file(lark::config_path()));
  testsupport::LockHolder other(rt::native_path(testsupport::home_path("shop")));
  ASSERT_TRUE(other.holding());
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::NotCreated);
  rt::testing::set_lock_wait_bound({});
  const std::string aside = testsupport::home_path("shop/shops-密码丢失-" + std::to_string(kNow) + ".dat");
  EXPECT_EQ(messages, (std::vector<std::string>{"店铺数据密码丢失，原店铺数据无法打开，已另存为：" + aside +
                                                    "\n新的店铺数据未能创建。" + what_brings_it_back(),
                                                "店铺文件创建失败：店铺数据文件夹正被" + other.as_told() +
                                                    "占用，等待超时：" + testsupport::home_path("shop")}));
  EXPECT_FALSE(rt::file_exists(lark::shop_store_path()));
}

// When the settings file is what fails, the store is left alone and the
// message says what is wrong with the settings, not with the store.
TEST_F(ShopStore, SettingsThatCannotBeReadOrWrittenAreNamed) {
  // A folder in its place: where a key went cannot be known, so no store is made.
  ASSERT_TRUE(rt::ensure_dir(lark::config_path()));
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
  EXPECT_EQ(messages, (std::vector<std::string>{lark::with_unreadable_settings_advice(
                          "设置文件无法读取：" + lark::config_path() + "（该位置是一个文件夹）")}));
  EXPECT_FALSE(rt::file_exists(lark::shop_store_path()));
  ASSERT_TRUE(rt::remove_dir(lark::config_path(), false));

  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  rt::recorddb_release_all();
  const std::string key = rt::ini_read(lark::config_path(), "服务", "店铺数据密码");
  ASSERT_TRUE(rt::write_file(lark::config_path(), "[服务\r\n店铺数据密码=" + key + "\r\n"));
  messages.clear();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
  EXPECT_EQ(messages, (std::vector<std::string>{lark::with_unreadable_settings_advice(
                          "设置文件无法读取：" + lark::config_path() + "（第1行的节名缺少“]”）")}));
  EXPECT_TRUE(rt::list_dir(testsupport::home_path("shop"), "shops-*").empty());
}

// Another program stopped in the middle of a write to the shop store: a
// call that gives up on it names that program and the file, as the product
// store's calls do, whether it reads or writes; a read is no failed save.
TEST_F(ShopStore, AWriterOfTheStoreThatGaveUpIsNamed) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  rt::recorddb_release_all();
  const auto other = testsupport::LockHolder::table_writer(rt::native_path(lark::shop_store_path()));
  ASSERT_TRUE(other->holding());
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  struct Case {
    const char* what;
    ShopMode mode;
  } cases[] = {{"list", ShopMode::List}, {"current shop", ShopMode::Current}, {"save", ShopMode::Save}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    EXPECT_TRUE(shop_call_failed(store.shop_record(c.mode, shop("2", "二"))));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(other->as_told()), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(lark::shop_store_path()), std::string::npos) << messages[0];
  }
  rt::testing::set_lock_wait_bound({});
}

// A write the store's file does not take (a folder where its journal goes:
// no write lands, for root too) is told with its cause and the file: a full
// disk where the disk is full, else the file that took no write.
TEST_F(ShopStore, AWriteTheFileDoesNotTakeNamesTheCauseAndTheFile) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  const std::string path = lark::shop_store_path();
  ASSERT_TRUE(std::filesystem::create_directory(rt::native_path(path + "-journal")));
  struct Case {
    const char* what;
    std::int64_t free_bytes;  // negative: as the disk says
    std::string told;
  } cases[] = {
      {"room on the disk", -1, "店铺数据保存失败：店铺数据文件无法写入：" + path},
      {"the disk full", 0, "店铺数据保存失败：磁盘空间不足：" + path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::testing::set_free_disk_space(c.free_bytes);
    messages.clear();
    EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Failed);
    EXPECT_EQ(messages, std::vector<std::string>{c.told});
  }
  rt::testing::set_free_disk_space(-1);
}

// While the store's file takes no write (a folder where its journal goes)
// it cannot be read either; the shops in it are still there, and a seller
// told one is gone would authorise it again or take another for it. Once
// the write goes through again the store answers as before.
TEST_F(ShopStore, AStoreThatCannotBeReadDoesNotLoseItsShops) {
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  const std::string journal = rt::native_path(lark::shop_store_path() + "-journal");
  ASSERT_TRUE(std::filesystem::create_directory(journal));
  lark::CurrentShop before;
  before.shop_id = "kept";
  lark::set_current_shop(before);
  // Each is told by what the seller asked, and a switch or a removal that
  // never came to write names the read that failed.
  const std::string path = lark::shop_store_path();
  const struct {
    const char* what;
    ShopMode mode;
    std::string told;
  } cases[] = {{"select", ShopMode::Select, "店铺切换失败：店铺数据文件无法读取：" + path},
               {"login", ShopMode::Login, "店铺数据读取失败：店铺数据文件无法读取：" + path},
               {"current shop", ShopMode::Current, "店铺数据读取失败：店铺数据文件无法读取：" + path},
               {"delete", ShopMode::Delete, "店铺移出失败：店铺数据文件无法读取：" + path},
               {"save", ShopMode::Save, "店铺数据保存失败：店铺数据文件无法写入：" + path}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    EXPECT_EQ(store.shop_record(c.mode, shop("1", "改")), ShopResult::Failed);
    EXPECT_EQ(messages, std::vector<std::string>{c.told});
  }
  EXPECT_EQ(lark::current_shop().shop_id, "kept");

  ASSERT_TRUE(std::filesystem::remove(journal));
  messages.clear();
  EXPECT_EQ(store.shop_record(ShopMode::Select, shop("1", "")), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_name, "一");
  EXPECT_EQ(store.shop_record(ShopMode::Save, shop("2", "二")), ShopResult::Added);
  const std::vector<std::vector<std::string>> rows = list();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "一");
  EXPECT_EQ(rows[1][2], "2");
  EXPECT_TRUE(messages.empty()) << messages[0];
}

// The seller's Config.ini ends in a [服务] line cut inside a character (a
// copy cut short), which reads: the first store's key the program keeps
// there must leave a file the next start reads too, or the shops it just
// authorised are out of reach from then on.
TEST_F(ShopStore, TheKeyKeptAfterACutLastSettingsLineOpensTheStoreAtTheNextStart) {
  const std::string note = rt::gb_to_utf8("备注=旧文件");
  for (const std::string eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
    rt::recorddb_release_all();
    lark::forget_shop_store_key();
    rt::delete_file(lark::shop_store_path());
    ASSERT_TRUE(rt::write_file(lark::config_path(),
                               rt::gb_to_utf8("[设置]") + eol + rt::gb_to_utf8("规格1=颜色") + eol +
                                   rt::gb_to_utf8("[服务]") + eol + note.substr(0, note.size() - 1)));
    messages.clear();
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
    ASSERT_TRUE(messages.empty()) << messages[0];

    // The next start: a new process reads the file afresh.
    rt::recorddb_release_all();
    lark::forget_shop_store_key();
    const std::string written = rt::read_file(lark::config_path());
    ASSERT_TRUE(rt::delete_file(lark::config_path()));
    ASSERT_TRUE(rt::write_file(lark::config_path(), written));
    // Stamped apart from this run's copy, however coarse the clock.
    const std::filesystem::path native(rt::native_path(lark::config_path()));
    std::filesystem::last_write_time(native,
                                     std::filesystem::last_write_time(native) - std::chrono::hours(1));
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(lark::current_shop().shop_id, "1");
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(rt::ini_read(lark::config_path(), "设置", "规格1"), "颜色");
  }
}

// A store of an earlier version made with the built-in key, and a key the
// seller types into [服务] 店铺数据密码 that opens nothing (meant for a store
// set aside, mistyped): the store opens as before, and the setting is named
// once a run, as it is where the store's key is kept beside it.
TEST_F(ShopStore, AKeyTypedInThatOpensNothingIsNamedBesideAStoreOfTheBuiltInKey) {
  const std::string builtin = lark::shop_table_password();
  ASSERT_TRUE(rt::RecordDb::create(lark::shop_store_path(),
                                   {{"uid"},
                                    {"token"},
                                    {"tokenexp"},
                                    {"retoken"},
                                    {"retokenexp"},
                                    {"shopid", true},
                                    {"shopname"},
                                    {"selected"},
                                    {"shopn"},
                                    {"shopp"},
                                    {"shopcookie"}},
                                   builtin));
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop("1", "一")), ShopResult::Added);
  ASSERT_TRUE(messages.empty()) << messages[0];
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", "typed-but-wrong"));

  rt::recorddb_release_all();
  lark::forget_shop_store_key();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "1");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("设置文件 " + lark::config_path() + " 中[服务]的“店铺数据密码”打不开"))
      << messages[0];
}

}  // namespace
