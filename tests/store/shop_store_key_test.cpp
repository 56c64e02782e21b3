// Where the shop store's key lives: in the desktop's keyring where a Secret
// Service runs, in the settings file only where none does. The keyring here
// is the test's own: a private session bus with the keyring daemon on it,
// unlocked with a throw-away password, in a throw-away home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "runtime/secret_store.h"
#include "store/local_store.h"
#include "store/shop_store.h"
#include "tests/support/test_home.h"

extern char** environ;

using lark::shop_call_failed;
using lark::ShopMode;
using lark::ShopResult;

namespace {

using namespace std::chrono_literals;

constexpr const char* kNoKeyring = "no Secret Service could be started (dbus-daemon, gnome-keyring)";

// Starts `argv` with the given environment; its stdin and stdout are pipes
// when asked for, otherwise stdout and stderr go nowhere. The child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* in, int* out) {
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if ((in && ::pipe2(in_pipe, O_CLOEXEC) != 0) || (out && ::pipe2(out_pipe, O_CLOEXEC) != 0)) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (out)
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The daemons' chatter stays out of the test's output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (in) {
    ::close(in_pipe[0]);
    *in = in_pipe[1];
  }
  if (out) {
    ::close(out_pipe[1]);
    *out = out_pipe[0];
  }
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Runs `argv` to its end; its exit code, or -1.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const pid_t pid = spawn(argv, env, nullptr, nullptr);
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class PrivateKeyring {
 public:
  PrivateKeyring() {
    char dir[] = "/tmp/keyring-test-XXXXXX";
    if (!::mkdtemp(dir)) return;
    dir_ = dir;
    env_ = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
            std::string("PATH=") + (::getenv("PATH") ? ::getenv("PATH") : "")};
    // A bus that starts no services of its own: asked for the keyring before
    // ours has taken its name, the stock session bus would start the system's
    // keyring daemon, locked, and the calls would hang on it. Nor is there an
    // unlock prompter on it: a locked keyring stays locked.
    const std::string config = dir_ + "/bus.conf";
    {
      std::ofstream conf(config);
      conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir="
           << dir_
           << "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    int out = -1;
    bus_ = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, env_, nullptr,
                 &out);
    if (bus_ <= 0) return;
    std::string address;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') address += c;
    ::close(out);
    if (address.empty()) return;
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    start_unlocked();
  }
  ~PrivateKeyring() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    end(keyring_);
    end(bus_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool running() const { return running_; }

  // The seller locks the keyring (as the desktop does after a while).
  bool lock() {
    for (const char* collection :
         {"/org/freedesktop/secrets/aliases/default", "/org/freedesktop/secrets/collection/login"})
      if (run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
               "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
               std::string("['") + collection + "']"},
              env_) == 0)
        return true;
    return false;
  }
  // The keyring daemon ends; the session bus stays.
  void stop() {
    end(keyring_);
    keyring_ = -1;
    running_ = false;
  }
  // The daemon starts again with the keyring's password, as at the seller's
  // next login: whatever it held is there, unlocked.
  bool start_unlocked() {
    int in = -1;
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env_, &in,
                     nullptr);
    if (in >= 0) {
      const std::string password = "throw-away";
      EXPECT_EQ(::write(in, password.data(), password.size()), ssize_t(password.size()));
      ::close(in);
    }
    return wait_until_it_keeps_secrets();
  }
  // A second collection beside the login one (another keyring the seller
  // made or imported), holding one entry of the shop store's kind for each
  // store identifier and key given. It has no password of its own: it
  // starts locked, and the keyring unlocks it without a prompt once asked,
  // as a seller who accepts the desktop's prompt would. The daemon starts
  // again to load it.
  bool add_collection(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string folder = dir_ + "/.local/share/keyrings";
    std::filesystem::create_directories(folder);
    {
      std::ofstream file(folder + "/" + name + ".keyring");
      file << "[keyring]\ndisplay-name=" << name
           << "\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n";
      int n = 0;
      for (const auto& [store, key] : entries) {
        ++n;
        file << "\n[" << n << "]\nitem-type=0\ndisplay-name=Larkspan shop store key\nsecret=" << key
             << "\nmtime=0\nctime=0\n\n[" << n
             << ":attribute0]\nname=name\ntype=string\nvalue=shop-store-key\n\n[" << n
             << ":attribute1]\nname=store\ntype=string\nvalue=" << store << "\n";
      }
    }
    stop();
    return start_unlocked();
  }
  // The seller deletes a collection (the keyring file of another desktop,
  // say); the daemon starts again without it.
  bool remove_collection(const std::string& name) {
    stop();
    std::filesystem::remove(dir_ + "/.local/share/keyrings/" + name + ".keyring");
    return start_unlocked();
  }
  // The seller unlocks a collection (one without a password: no prompt).
  bool unlock(const std::string& name) {
    return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Unlock",
                "['/org/freedesktop/secrets/collection/" + name + "']"},
               env_) == 0;
  }
  // The daemon starts without the keyring's password (automatic login, or a
  // keyring password other than the login one): the keyring it holds has
  // stayed locked since it started. Ready once it answers on the bus.
  bool start_locked_since_login() {
    keyring_ =
        spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets"}, env_, nullptr, nullptr);
    running_ = false;
    for (int i = 0; i < 400 && !running_; ++i) {
      running_ = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                      "/org/freedesktop/secrets", "--method", "org.freedesktop.DBus.Peer.Ping"},
                     env_) == 0;
      if (!running_) std::this_thread::sleep_for(50ms);
    }
    return running_;
  }

 private:
  bool wait_until_it_keeps_secrets() {
    // Ready once it keeps what it is given: it answers look-ups while it is
    // still taking its name on the bus or making its default collection, and
    // a store made in that window would go to the settings file instead.
    running_ = false;
    for (int i = 0; i < 400 && !running_; ++i) {
      running_ = rt::secret_store("probe", "folder", dir_, "probe", "ready") &&
                 rt::secret_find("probe", "folder", dir_).secret == "ready";
      if (!running_) std::this_thread::sleep_for(50ms);
    }
    return running_;
  }

  std::string dir_;
  std::vector<std::string> env_;
  pid_t bus_ = -1, keyring_ = -1;
  bool running_ = false;
};

void new_run();
std::vector<rt::DirEntry> set_aside_stores();

lark::ShopRecord named_shop(const std::string& id, const std::string& name, const std::string& expiry = "1") {
  lark::ShopRecord shop;
  shop.shop_id = id;
  shop.shop_name = name;
  shop.token_expiry = expiry;
  shop.cookie = "PASS_ID=" + id;
  return shop;
}

class ShopStoreKey : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::set_store_message_box([this](std::string_view text) { messages.emplace_back(text); });
    lark::set_current_shop({});
    store.make_working_folders();
  }
  void TearDown() override {
    lark::set_store_message_box({});
    lark::set_current_shop({});
    rt::recorddb_release_all();
  }

  static std::string key_in_settings() { return rt::ini_read(lark::config_path(), "服务", "店铺数据密码"); }
  static std::string store_id() { return rt::ini_read(lark::config_path(), "服务", "店铺数据标识"); }
  static std::optional<std::string> key_in_keyring() {
    const rt::SecretAnswer found = rt::secret_find("shop-store-key", "store", store_id());
    if (found.state == rt::SecretState::found) return found.secret;
    return std::nullopt;
  }
  // The store's key as the keyring answers for it, with what a failure
  // shows: which answer it was and how long it took (a call the bus gave up
  // on takes its whole timeout, 25 seconds, and reads as no keyring), the
  // store identifier asked about and the key the settings hold, and the
  // keyring's entries of the kind, for an identifier they do not match.
  struct KeyringAnswer {
    rt::SecretAnswer answer;
    std::string told;
  };
  static KeyringAnswer keyring_answer() {
    const std::string id = store_id();
    const auto asked = std::chrono::steady_clock::now();
    KeyringAnswer out{rt::secret_find("shop-store-key", "store", id), {}};
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    static const char* const kStates[] = {"found", "absent (the keyring runs and holds no such entry)",
                                          "locked (the entry is there, its keyring stayed locked)",
                                          "unreachable (no keyring answered, or the call timed out)"};
    out.told =
        std::string("the keyring answered: ") + kStates[static_cast<int>(out.answer.state)] + ", in " +
        std::to_string(took.count()) + " ms; store identifier: \"" + id + "\"; the settings' key: " +
        (key_in_settings().empty() ? "none" : std::to_string(key_in_settings().size()) + " characters");
    if (out.answer.state == rt::SecretState::found) return out;
    const rt::SecretEntries all = rt::secret_find_all("shop-store-key");
    out.told += "; the keyring's entries of the kind: ";
    if (!all.reached) {
      out.told += "not reached";
      return out;
    }
    for (const rt::SecretEntry& entry : all.entries)
      out.told += entry.attribute + "=\"" + entry.value + "\" ";
    out.told += std::to_string(all.entries.size()) + " readable, " + std::to_string(all.locked) + " locked";
    return out;
  }

  // A shop saved, then read back through a fresh connection with the key
  // the store names.
  void expect_store_round_trip(const std::string& id) {
    lark::ShopRecord shop;
    shop.shop_id = id;
    shop.shop_name = "店" + id;
    shop.cookie = "PASS_ID=" + id;
    ASSERT_EQ(store.shop_record(ShopMode::Save, shop), ShopResult::Added);
    rt::recorddb_release_all();
    rt::RecordDb db;
    ASSERT_TRUE(db.open(lark::shop_store_path(), lark::shop_table_password()));
    db.close();
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_TRUE(messages.empty());
  }

  // A new run on a folder with no settings, no store and nothing set aside.
  void start_over() {
    rt::recorddb_release_all();
    lark::forget_shop_store_key();
    messages.clear();
    rt::delete_file(lark::config_path());
    rt::delete_file(lark::shop_store_path());
    const std::string folder = rt::join_path(rt::program_folder(), "shop");
    for (const rt::DirEntry& aside : rt::list_dir(folder, "shops-密码丢失*"))
      rt::delete_file(rt::join_path(folder, aside.name));
  }

  // A case of a table: a new run on an empty folder whose first shop's key
  // went to a keyring of the case's own; none where no keyring can be started.
  std::unique_ptr<PrivateKeyring> start_over_with_keyring() {
    start_over();
    auto keyring = std::make_unique<PrivateKeyring>();
    if (!keyring->running()) return nullptr;
    expect_store_round_trip("1");
    return keyring;
  }

  // The settings reset while the keyring does not answer: the store is set
  // aside and a new one takes `since`; the keyring then answers again. The
  // name of the file set aside.
  std::string set_aside_while_the_keyring_is_away(PrivateKeyring& keyring, const lark::ShopRecord& since) {
    new_run();
    keyring.stop();
    EXPECT_TRUE(rt::delete_file(lark::config_path()));
    const std::vector<rt::DirEntry> before = set_aside_stores();
    EXPECT_FALSE(shop_call_failed(store.shop_record(ShopMode::Current)));
    EXPECT_EQ(store.shop_record(ShopMode::Save, since), ShopResult::Added);
    EXPECT_TRUE(keyring.start_unlocked());
    for (const rt::DirEntry& file : set_aside_stores())
      if (std::none_of(before.begin(), before.end(),
                       [&](const rt::DirEntry& b) { return b.name == file.name; }))
        return file.name;
    ADD_FAILURE() << "no store was set aside";
    return {};
  }
  // A new run whose message boxes are answered `answers` in turn.
  void new_run_answering(const std::vector<rt::Answer>& answers) {
    new_run();
    messages.clear();
    rt::testing::reset();
    for (const rt::Answer answer : answers) rt::testing::push_answer(answer);
  }
  static std::string in_shop_folder(const std::string& name) {
    return rt::join_path(rt::join_path(rt::program_folder(), "shop"), name);
  }

  lark::LocalStore store;
  std::vector<std::string> messages;
};

TEST_F(ShopStoreKey, WithoutAKeyringTheKeyStaysInTheOwnerOnlySettings) {
  expect_store_round_trip("1");
  EXPECT_EQ(key_in_settings().size(), 32u);
  EXPECT_EQ(key_in_keyring(), std::nullopt);
  EXPECT_EQ(lark::shop_table_password(), key_in_settings());
}

TEST_F(ShopStoreKey, WithAKeyringTheKeyLivesThereAndLeavesTheSettings) {
  PrivateKeyring keyring;
  if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
  // A new store: its key never touches the settings file.
  expect_store_round_trip("1");
  EXPECT_EQ(key_in_settings(), "");
  const KeyringAnswer in_keyring = keyring_answer();
  // The answer is told in words: the state alone prints as bytes.
  ASSERT_TRUE(in_keyring.answer.state == rt::SecretState::found) << in_keyring.told;
  const std::string& key = in_keyring.answer.secret;
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(lark::shop_table_password(), key);
  EXPECT_EQ(rt::read_file(lark::config_path()).find(key), std::string::npos);
}

TEST_F(ShopStoreKey, AKeyFromTheSettingsMovesToTheKeyringOnceOneRuns) {
  expect_store_round_trip("1");
  const std::string key = key_in_settings();
  ASSERT_EQ(key.size(), 32u);
  PrivateKeyring keyring;
  if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
  // The next run: a run that found no keyring does not ask again.
  lark::forget_shop_store_key();
  expect_store_round_trip("2");
  EXPECT_EQ(key_in_keyring(), key);
  EXPECT_EQ(key_in_settings(), "");
  EXPECT_EQ(lark::shop_table_password(), key);
}

// A later run that cannot reach the keyring (another session, no desktop)
// must not take the store for lost: it stays where it is, and the seller is
// told where the key is.
TEST_F(ShopStoreKey, AKeyringOutOfReachLeavesTheStoreWhereItIs) {
  {
    PrivateKeyring keyring;
    if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
    expect_store_round_trip("1");
  }
  rt::recorddb_release_all();
  lark::forget_shop_store_key();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("密钥环"), std::string::npos) << messages[0];
  EXPECT_TRUE(rt::file_exists(lark::shop_store_path()));
  EXPECT_TRUE(rt::list_dir(rt::join_path(rt::program_folder(), "shop"), "shops-密码丢失*").empty());
}

// A settings file that takes no write while the store opens: the key's
// second place stays as it was, the store still opens, and the seller is
// told once, as every refused settings write is told.
TEST_F(ShopStoreKey, ASettingsFileThatTakesNoWriteIsToldOnceAndLosesNothing) {
  expect_store_round_trip("1");
  const std::string key = key_in_settings();
  ASSERT_EQ(key.size(), 32u);
  // As an earlier version left it: the key in its first place only.
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据现用密码", ""));
  new_run();
  // A folder where the file's new copy goes: no write lands, for root too.
  const std::string copy = lark::config_path() + ".tmp" + std::to_string(::getpid());
  ASSERT_TRUE(std::filesystem::create_directory(rt::native_path(copy)));

  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(messages, std::vector<std::string>{"设置保存失败，无法写入设置文件：" + lark::config_path()});
  EXPECT_EQ(key_in_settings(), key);
  EXPECT_EQ(rt::ini_read(lark::config_path(), "服务", "店铺数据现用密码"), "");
}

// A key typed in for a store set aside with nothing to bring back has done
// its work, and the store's own key goes back in its place. A settings file
// that takes no write then is told, as every refused write of it is, and the
// key is not named as one that opens nothing.
TEST_F(ShopStoreKey, ATypedKeyThatCannotLeaveTheSettingsIsTold) {
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  const std::string old_key = key_in_settings();
  ASSERT_EQ(old_key.size(), 32u);
  new_run();
  ASSERT_TRUE(rt::delete_file(lark::config_path()));
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  ASSERT_EQ(set_aside_stores().size(), 1u);
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", old_key));
  new_run();
  messages.clear();
  // A folder where the file's new copy goes: no write lands, for root too.
  const std::string copy = lark::config_path() + ".tmp" + std::to_string(::getpid());
  ASSERT_TRUE(std::filesystem::create_directory(rt::native_path(copy)));

  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  EXPECT_EQ(messages, std::vector<std::string>{"设置保存失败，无法写入设置文件：" + lark::config_path()});
  EXPECT_TRUE(set_aside_stores().empty());
  EXPECT_EQ(key_in_settings(), old_key);
}

// Starts a new run: nothing the last one learnt of the keyring or the store's
// connection is kept.
void new_run() {
  rt::recorddb_release_all();
  lark::forget_shop_store_key();
}

std::vector<rt::DirEntry> set_aside_stores() {
  return rt::list_dir(rt::join_path(rt::program_folder(), "shop"), "shops-密码丢失*");
}

// A keyring that holds the key but cannot give it this run is not a lost
// key: the store, the settings and the keyring entry stay as they are, the
// run goes on without the store (said once), and the shops are back once the
// keyring is.
TEST_F(ShopStoreKey, AKeyringThatCannotGiveTheKeyNowLeavesEverythingAsItIs) {
  struct Case {
    const char* what;
    bool (*fault)(PrivateKeyring&);
    const char* told;
  };
  const Case cases[] = {
      // The unlock is asked for; with no prompter on the bus it is refused.
      {"a locked keyring whose unlock is refused", [](PrivateKeyring& k) { return k.lock(); },
       "密钥环已锁定且未能解锁"},
      // Started without its password, the daemon has never opened the
      // keyring: the entry is there all the same.
      {"a keyring locked since login",
       [](PrivateKeyring& k) {
         k.stop();
         return k.start_locked_since_login();
       },
       "密钥环已锁定且未能解锁"},
      {"a keyring that does not answer",
       [](PrivateKeyring& k) {
         k.stop();
         return true;
       },
       "当前无法访问密钥环"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
    if (!keyring) GTEST_SKIP() << kNoKeyring;
    const std::string settings = rt::read_file(lark::config_path());
    const std::string shops = rt::read_file(lark::shop_store_path());
    ASSERT_FALSE(store_id().empty());

    new_run();
    ASSERT_TRUE(c.fault(*keyring));
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
    EXPECT_EQ(store.shop_record(ShopMode::List), ShopResult::Failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.told), std::string::npos) << messages[0];
    EXPECT_EQ(rt::read_file(lark::shop_store_path()), shops);
    EXPECT_EQ(rt::read_file(lark::config_path()), settings);
    EXPECT_TRUE(set_aside_stores().empty());

    // Unlocked (or running) again at the next login, the keyring gives the
    // key the store was made with.
    keyring->stop();
    ASSERT_TRUE(keyring->start_unlocked());
    new_run();
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(lark::current_shop().shop_id, "1");
    EXPECT_EQ(rt::read_file(lark::config_path()), settings);
    EXPECT_EQ(messages.size(), 1u);
  }
}

// Only a keyring that answers it holds no key the settings say it was given
// makes the store lost: it is set aside and a new one is made.
TEST_F(ShopStoreKey, AKeyRemovedFromTheKeyringByHandIsLost) {
  PrivateKeyring keyring;
  if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
  expect_store_round_trip("1");
  const std::string id = store_id();
  new_run();
  ASSERT_TRUE(rt::secret_remove("shop-store-key", "store", id));

  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("店铺数据密码丢失")) << messages[0];
  const auto aside = set_aside_stores();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(messages[0].find(aside[0].name), std::string::npos);
  // The new store's key went where the first one's did, under an identifier of its own.
  EXPECT_TRUE(rt::file_exists(lark::shop_store_path()));
  EXPECT_NE(store_id(), id);
  ASSERT_TRUE(key_in_keyring().has_value());
  EXPECT_EQ(key_in_settings(), "");
}

// The keyring entry belongs to the store, not to the folder's path: a folder
// moved, renamed or restored elsewhere on the same desktop keeps its shops.
// An entry an earlier version made under the folder's path is still found,
// and moves over to the store's identifier before the folder moves.
TEST_F(ShopStoreKey, AMovedFolderKeepsItsShops) {
  for (const bool earlier_version : {false, true}) {
    SCOPED_TRACE(earlier_version ? "entry left by an earlier version" : "entry made by this version");
    new_run();
    messages.clear();
    const std::string home = testsupport::home();
    const std::string moved = home + "-moved";
    ::setenv("LARKSPAN_HOME", rt::native_path(home).c_str(), 1);
    std::filesystem::remove_all(rt::native_path(home));
    store.make_working_folders();
    PrivateKeyring keyring;
    if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
    expect_store_round_trip("1");
    const std::string key = *key_in_keyring();

    if (earlier_version) {
      const std::string id = store_id();
      ASSERT_TRUE(rt::secret_store("shop-store-key", "folder", rt::program_folder(), "shop store key", key));
      ASSERT_TRUE(rt::secret_remove("shop-store-key", "store", id));
      ASSERT_TRUE(rt::ini_delete_key(lark::config_path(), "服务", "店铺数据标识"));
      ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码位置", "密钥环"));
      new_run();
      EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
      EXPECT_FALSE(store_id().empty());
      EXPECT_EQ(key_in_keyring(), key);
      // Kept for a backup of the folder made before the move.
      EXPECT_EQ(rt::secret_find("shop-store-key", "folder", rt::program_folder()).secret, key);
    }
    const std::string settings = rt::read_file(lark::config_path());
    new_run();
    std::filesystem::remove_all(rt::native_path(moved));
    std::filesystem::rename(rt::native_path(home), rt::native_path(moved));
    ::setenv("LARKSPAN_HOME", rt::native_path(moved).c_str(), 1);

    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(lark::current_shop().shop_id, "1");
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(rt::read_file(lark::config_path()), settings);
    EXPECT_TRUE(set_aside_stores().empty());
    new_run();
    std::filesystem::rename(rt::native_path(moved), rt::native_path(home));
    ::setenv("LARKSPAN_HOME", rt::native_path(home).c_str(), 1);
  }
}

}  // namespace

namespace {

// Settings that no longer name the store's entry (deleted or emptied, the
// usual way to reset them, or restored from a backup made before the store
// had an identifier, whose folder entry is gone) do not lose the shops while
// the keyring still holds the key: it is found among the program's entries
// and named again.
TEST_F(ShopStoreKey, SettingsThatNoLongerNameTheEntryStillFindTheKey) {
  struct Case {
    const char* what;
    const char* settings;  // nullptr: no file
  };
  const Case cases[] = {
      {"settings deleted", nullptr},
      {"settings emptied", ""},
      {"settings of a backup made before the store had an identifier",
       "[服务]\r\n店铺数据密码位置=密钥环\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
    if (!keyring) GTEST_SKIP() << kNoKeyring;
    const std::string id = store_id();
    const std::string key = *key_in_keyring();

    new_run();
    if (c.settings)
      ASSERT_TRUE(rt::write_file(lark::config_path(), c.settings));
    else
      ASSERT_TRUE(rt::delete_file(lark::config_path()));
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(lark::current_shop().shop_id, "1");
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(set_aside_stores().empty());
    EXPECT_EQ(store_id(), id);
    EXPECT_EQ(key_in_keyring(), key);
    EXPECT_EQ(key_in_settings(), "");
  }
}

// Settings reset while the keyring has stayed locked since login: the
// entries are there, locked, so the key is not lost; it opens the store once
// the keyring is unlocked.
TEST_F(ShopStoreKey, SettingsResetWhileTheKeyringIsLockedSinceLoginLoseNothing) {
  PrivateKeyring keyring;
  if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
  expect_store_round_trip("1");
  const std::string id = store_id();
  const std::string shops = rt::read_file(lark::shop_store_path());
  new_run();
  keyring.stop();
  ASSERT_TRUE(keyring.start_locked_since_login());
  ASSERT_TRUE(rt::delete_file(lark::config_path()));

  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("密钥环已锁定且未能解锁"), std::string::npos) << messages[0];
  EXPECT_EQ(rt::read_file(lark::shop_store_path()), shops);
  EXPECT_TRUE(set_aside_stores().empty());

  keyring.stop();
  ASSERT_TRUE(keyring.start_unlocked());
  new_run();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "1");
  EXPECT_EQ(store_id(), id);
}

// A keyring entry whose key does not open the store (and no other key the
// program finds does) names that key as the cause and the file set aside.
TEST_F(ShopStoreKey, AWrongKeyInTheKeyringIsNamedWithTheFileSetAside) {
  PrivateKeyring keyring;
  if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
  expect_store_round_trip("1");
  new_run();
  ASSERT_TRUE(rt::secret_store("shop-store-key", "store", store_id(), "Larkspan shop store key",
                               "0123456789abcdef0123456789abcdef"));

  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  ASSERT_EQ(messages.size(), 1u);
  const auto aside = set_aside_stores();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(
      messages[0].starts_with("系统密钥环中的店铺数据密码（“Larkspan shop store key”）无法打开店铺数据"))
      << messages[0];
  EXPECT_NE(messages[0].find(aside[0].name), std::string::npos) << messages[0];
}

}  // namespace

namespace {

// Two collections may hold the program's entry for one store (a keyring
// imported from another desktop, an old one kept beside the login one):
// each entry gives its own key, and a collection that stays locked is asked
// to unlock before the store is given up, though an unlocked one answered.
TEST_F(ShopStoreKey, EachCollectionsEntryOfTheStoreIsTriedWithItsOwnKey) {
  struct Case {
    const char* what;
    bool right_key_in_second;
    bool second_unlocked;
  };
  const Case cases[] = {
      {"a stale entry in the login collection, the right one in a second", true, true},
      {"the right entry in the login collection, a stale one in a second", false, true},
      {"a stale entry in the login collection, the right one in a locked second", true, false},
  };
  const std::string stale = "0123456789abcdef0123456789abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
    if (!keyring) GTEST_SKIP() << kNoKeyring;
    const std::string id = store_id();
    const std::string key = *key_in_keyring();
    if (c.right_key_in_second) {
      ASSERT_TRUE(rt::secret_store("shop-store-key", "store", id, "Larkspan shop store key", stale));
    }
    ASSERT_TRUE(keyring->add_collection("second", {{id, c.right_key_in_second ? key : stale}}));
    if (c.second_unlocked) {
      ASSERT_TRUE(keyring->unlock("second"));
    }

    new_run();
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(lark::current_shop().shop_id, "1");
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(set_aside_stores().empty());
    // Found by the identifier the settings name from now on.
    EXPECT_EQ(key_in_keyring(), key);
  }
}

}  // namespace

namespace {

// A store set aside while no key was at hand (the settings reset while the
// keyring did not answer) is tried again at each start with every key found
// then: the keyring answering again, or the key typed into the settings,
// brings its shops back beside those authorised since, once the seller
// agrees; a shop in both is kept as the seller chooses.
TEST_F(ShopStoreKey, AStoreSetAsideComesBackOnceAKeyOpensIt) {
  using rt::Answer;
  struct Case {
    const char* what;
    bool key_typed;     // else the keyring gives its key again
    const char* since;  // the shop authorised after the store was set aside
    std::vector<Answer> answers;
    std::vector<std::pair<std::string, std::string>> shops;  // id and name afterwards
  };
  const Case cases[] = {
      {"the keyring answers again", false, "2", {Answer::Yes}, {{"2", "店2新"}, {"1", "店1"}}},
      {"its key typed into the settings", true, "2", {Answer::Yes}, {{"2", "店2新"}, {"1", "店1"}}},
      {"a shop authorised again since, the one set aside kept",
       true,
       "1",
       {Answer::Yes, Answer::Yes},
       {{"1", "店1"}}},
      {"a shop authorised again since, the new one kept",
       false,
       "1",
       {Answer::Yes, Answer::No},
       {{"1", "店1新"}}},
      {"the seller leaves it set aside", false, "2", {Answer::No}, {{"2", "店2新"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
    if (!keyring) GTEST_SKIP() << kNoKeyring;
    const std::string old_key = *key_in_keyring();
    const std::string old_id = store_id();

    // Settings reset while the keyring does not answer: nothing opens the
    // store, and the box says what may bring it back.
    new_run();
    keyring->stop();
    ASSERT_TRUE(rt::delete_file(lark::config_path()));
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
    ASSERT_EQ(set_aside_stores().size(), 1u);
    const std::string aside = set_aside_stores()[0].name;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("程序会在启动时提出恢复其中的店铺"), std::string::npos) << messages[0];
    lark::ShopRecord since;
    since.shop_id = c.since;
    since.shop_name = std::string("店") + c.since + "新";
    ASSERT_EQ(store.shop_record(ShopMode::Save, since), ShopResult::Added);
    ASSERT_TRUE(keyring->start_unlocked());
    if (c.key_typed) {
      // This keyring no longer holds the old key (a keyring of another
      // desktop, say); the seller kept it and types it into the settings.
      ASSERT_TRUE(rt::secret_remove("shop-store-key", "store", old_id));
      new_run();
      EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
      ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", old_key));
    }

    new_run();
    messages.clear();
    rt::testing::reset();
    for (const Answer answer : c.answers) rt::testing::push_answer(answer);
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    const auto asked = rt::testing::shown_dialogs();
    ASSERT_EQ(asked.size(), c.answers.size());
    EXPECT_NE(asked[0].text.find(aside), std::string::npos) << asked[0].text;
    std::vector<std::pair<std::string, std::string>> shops;
    const lark::ShopListSink list{
        .clear = [&] { shops.clear(); },
        .add_row = [&](const std::vector<std::string>& cells) { shops.emplace_back(cells[2], cells[1]); }};
    EXPECT_EQ(store.shop_record(ShopMode::List, {}, &list), ShopResult::Done);
    EXPECT_EQ(shops, c.shops);
    const bool declined = c.answers[0] == Answer::No;
    EXPECT_EQ(set_aside_stores().size(), declined ? 1u : 0u);
    if (!declined) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("原文件已改名为"), std::string::npos) << messages[0];
      // The key typed in has done its work and leaves the settings.
      EXPECT_EQ(key_in_settings(), "");
    }
    // The next start asks again only about a store still set aside.
    new_run();
    rt::testing::reset();
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(rt::testing::shown_dialogs().size(), declined ? 1u : 0u);
  }
}

}  // namespace

namespace {

using rt::Answer;

// The shops of the store, by id and name, in the list's order.
std::vector<std::pair<std::string, std::string>> listed(lark::LocalStore& store) {
  std::vector<std::pair<std::string, std::string>> shops;
  const lark::ShopListSink list{
      .clear = [&] { shops.clear(); },
      .add_row = [&](const std::vector<std::string>& cells) { shops.emplace_back(cells[2], cells[1]); }};
  EXPECT_EQ(store.shop_record(ShopMode::List, {}, &list), ShopResult::Done);
  return shops;
}

// Another program on the folder asked its seller too and brought the store
// back (merged its shops, renamed the file) while this one's box was up:
// nothing is left to merge, and the next start is not promised to ask.
TEST_F(ShopStoreKey, AStoreTheOtherProgramBroughtBackMeanwhileIsNotPromisedAgain) {
  const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
  if (!keyring) GTEST_SKIP() << kNoKeyring;
  const std::string aside = set_aside_while_the_keyring_is_away(*keyring, named_shop("2", "店2"));

  new_run_answering({Answer::Yes});
  rt::testing::push_box_wait([&] {
    rt::recorddb_release_all();
    ASSERT_TRUE(rt::move_file(in_shop_folder(aside), in_shop_folder("shops-已恢复-by-the-other.dat")));
    ASSERT_EQ(store.shop_record(ShopMode::Save, named_shop("1", "店1")), ShopResult::Added);
  });
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  for (const std::string& message : messages)
    EXPECT_EQ(message.find("下次启动时会再次询问"), std::string::npos) << message;
  EXPECT_EQ(listed(store), (std::vector<std::pair<std::string, std::string>>{{"2", "店2"}, {"1", "店1"}}));

  new_run_answering({});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

// A run killed after the shops were merged and before the file was renamed:
// the next start finds nothing in it the store lacks, asks nothing and takes
// it out of the list.
TEST_F(ShopStoreKey, AStoreWhoseShopsAreAllBackIsNotOfferedAgainAfterAKill) {
  const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
  if (!keyring) GTEST_SKIP() << kNoKeyring;
  const std::string aside = set_aside_while_the_keyring_is_away(*keyring, named_shop("2", "店2"));
  new_run_answering({Answer::Yes});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  ASSERT_EQ(rt::testing::shown_dialogs().size(), 1u);
  const std::vector<rt::DirEntry> restored =
      rt::list_dir(rt::join_path(rt::program_folder(), "shop"), "shops-已恢复-*");
  ASSERT_EQ(restored.size(), 1u);
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::move_file(in_shop_folder(restored[0].name), in_shop_folder(aside)));

  new_run_answering({});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty()) << rt::testing::shown_dialogs()[0].text;
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_TRUE(set_aside_stores().empty());
  EXPECT_EQ(listed(store), (std::vector<std::pair<std::string, std::string>>{{"2", "店2"}, {"1", "店1"}}));
}

// A store set aside with no shop in it has nothing to bring back: it is not
// offered at this start or any later one.
TEST_F(ShopStoreKey, AnEmptyStoreSetAsideIsNotOfferedBack) {
  start_over();
  PrivateKeyring keyring;
  if (!keyring.running()) GTEST_SKIP() << kNoKeyring;
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::NotFound);
  ASSERT_TRUE(key_in_keyring());
  (void)set_aside_while_the_keyring_is_away(keyring, named_shop("2", "店2"));

  for (int start = 0; start < 2; ++start) {
    new_run_answering({});
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_TRUE(rt::testing::shown_dialogs().empty()) << rt::testing::shown_dialogs()[0].text;
    EXPECT_TRUE(set_aside_stores().empty());
  }
}

// Two stores set aside both hold a shop: the seller is asked which of the
// two to keep, as for a shop the current store holds.
TEST_F(ShopStoreKey, AShopTwoStoresSetAsideBothHoldIsKeptAsTheSellerChooses) {
  for (const Answer later : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(later == Answer::Yes ? "the later one kept" : "the earlier one kept");
    const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
    if (!keyring) GTEST_SKIP() << kNoKeyring;
    // The first store (shop 1) set aside; shop 1 authorised again in the
    // next, whose key then moves to the keyring (the first left set aside).
    const std::string first = set_aside_while_the_keyring_is_away(*keyring, named_shop("1", "店1再", "2"));
    new_run_answering({Answer::No});
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    const std::string second = set_aside_while_the_keyring_is_away(*keyring, named_shop("3", "店3"));
    ASSERT_NE(first, second);

    new_run_answering({Answer::Yes, Answer::Yes, later});
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    const auto asked = rt::testing::shown_dialogs();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[2].text.find(in_shop_folder(first)), std::string::npos) << asked[2].text;
    EXPECT_NE(asked[2].text.find(in_shop_folder(second)), std::string::npos) << asked[2].text;
    const bool first_offered_first = asked[0].text.find(in_shop_folder(first)) != std::string::npos;
    const bool first_kept = first_offered_first == (later == Answer::No);
    const std::vector<std::pair<std::string, std::string>> shops = listed(store);
    EXPECT_EQ(shops.size(), 2u);
    EXPECT_NE(std::find(shops.begin(), shops.end(), std::pair<std::string, std::string>{"3", "店3"}),
              shops.end());
    EXPECT_NE(std::find(shops.begin(), shops.end(),
                        std::pair<std::string, std::string>{"1", first_kept ? "店1" : "店1再"}),
              shops.end());
    EXPECT_TRUE(set_aside_stores().empty());
  }
}

// The right key found in a second collection (the login one holding a stale
// entry for the store) is recorded where a look-up finds it: the next start
// does not need that collection, nor asks it to unlock.
TEST_F(ShopStoreKey, AKeyFoundInASecondCollectionIsNotSoughtThereAtEveryStart) {
  const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
  if (!keyring) GTEST_SKIP() << kNoKeyring;
  const std::string id = store_id();
  const std::string key = *key_in_keyring();
  ASSERT_TRUE(rt::secret_store("shop-store-key", "store", id, "Larkspan shop store key",
                               "0123456789abcdef0123456789abcdef"));
  ASSERT_TRUE(keyring->add_collection("second", {{id, key}}));
  new_run();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(key_in_keyring(), key);

  ASSERT_TRUE(keyring->remove_collection("second"));
  new_run();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "1");
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_TRUE(set_aside_stores().empty());
}

// A store set aside's key typed into the settings, the seller declining to
// bring it back: at a later start without the keyring that holds the
// current store's key, the typed key is not taken for the store's own.
TEST_F(ShopStoreKey, AKeyTypedInAndDeclinedIsNoCauseWhenTheKeyringIsAway) {
  const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
  if (!keyring) GTEST_SKIP() << kNoKeyring;
  const std::string old_key = *key_in_keyring();
  const std::string old_id = store_id();
  (void)set_aside_while_the_keyring_is_away(*keyring, named_shop("2", "店2"));
  ASSERT_TRUE(rt::secret_remove("shop-store-key", "store", old_id));
  new_run();
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", old_key));
  new_run_answering({Answer::No});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  ASSERT_EQ(rt::testing::shown_dialogs().size(), 1u);

  keyring->stop();
  new_run_answering({});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Failed);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty()) << rt::testing::shown_dialogs()[0].text;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("当前无法访问密钥环"), std::string::npos) << messages[0];
  EXPECT_EQ(set_aside_stores().size(), 1u);
  ASSERT_TRUE(keyring->start_unlocked());
  new_run_answering({Answer::No});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "2");
}

}  // namespace

namespace {

// A key the seller types into [服务] 店铺数据密码 for a store set aside, as the
// box that set it aside tells, and mistypes: where no keyring runs the
// setting is named once a run; where the keyring holds the store's own key
// it must be named the same way, not passed over in silence at every start
// while the seller waits for the old shops.
TEST_F(ShopStoreKey, AKeyTypedInThatOpensNothingIsNamedWhereAKeyringRunsToo) {
  const std::unique_ptr<PrivateKeyring> keyring = start_over_with_keyring();
  if (!keyring) GTEST_SKIP() << kNoKeyring;
  (void)set_aside_while_the_keyring_is_away(*keyring, named_shop("2", "店2"));
  ASSERT_EQ(set_aside_stores().size(), 1u);
  // The store set aside's key is gone from this keyring, and the newer
  // store's key moves into it at the next start.
  ASSERT_EQ(store_id(), "");
  for (const rt::SecretEntry& entry : rt::secret_find_all("shop-store-key").entries)
    if (entry.attribute == "store") {
      ASSERT_TRUE(rt::secret_remove("shop-store-key", "store", entry.value));
    }
  new_run_answering({});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  ASSERT_NE(key_in_keyring(), std::nullopt);
  ASSERT_EQ(key_in_settings(), "");
  EXPECT_TRUE(messages.empty()) << messages[0];
  // The seller types what they believe the old store's key was.
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "店铺数据密码", "typed-but-wrong"));

  new_run_answering({});
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "2");
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("设置文件 " + lark::config_path() + " 中[服务]的“店铺数据密码”打不开"))
      << messages[0];
}

}  // namespace
