#include "store/shop_store.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "runtime/crypto.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "runtime/secret_store.h"
#include "store/local_store.h"
#include "store/store_lock.h"
#include "store/unreadable_settings.h"

namespace lark {
namespace {

constexpr std::string_view kDefaultPassword = "Gm4LpX8eTw2YcN7qHd5RjB3sKf9VaZ6u";
constexpr int kBusy = -4;

StoreLock g_store_lock{"店铺数据文件正被上一项操作使用（它在等待其它程序），请稍后再试"};
rt::Guarded<CurrentShop> g_current;

const std::vector<std::string>& field_names() {
  static const std::vector<std::string> names = {"uid",        "token",  "tokenexp",  "retoken",
                                                 "retokenexp", "shopid", "shopname",  "selected",
                                                 "shopn",      "shopp",  "shopcookie"};
  return names;
}

constexpr std::string_view kKeySetting = "店铺数据密码";
constexpr std::string_view kKeySecret = "shop-store-key";
constexpr std::string_view kKeyLabel = "Larkspan shop store key";
// Says the key went to the keyring (written by earlier versions), so a run
// that cannot reach the keyring knows the store is not lost, only out of
// reach for now.
constexpr std::string_view kKeyPlaceSetting = "店铺数据密码位置";
constexpr std::string_view kKeyPlaceKeyring = "密钥环";
// The store's own identifier, made with its key and kept beside the store:
// the keyring entry is found by it, so a folder that is moved, renamed or
// restored keeps its shops. Earlier versions found the entry by the program
// folder; such an entry is moved over to an identifier once it opens the store.
constexpr std::string_view kStoreIdSetting = "店铺数据标识";

// Where this run finds the store's key.
struct StoreKey {
  enum class From {
    settings,      // "店铺数据密码": the seller's own, or kept there where no keyring ran
    keyring,       // the desktop's keyring
    nowhere,       // nothing records a key: the store was made with the built-in one
    out_of_reach,  // the keyring holds it, but it stayed locked or did not answer
    lost,          // the settings say the keyring holds it, and the keyring says it does not
    unreadable,    // the settings file cannot be read: where the key is cannot be known
  };
  From from = From::nowhere;
  std::string key;                                         // settings, keyring
  bool by_folder = false;                                  // keyring: an entry of an earlier version
  rt::SecretState keyring_state = rt::SecretState::found;  // out_of_reach
  std::string why;                                         // unreadable
};

// What the keyring answered this run, by entry. A key found is kept, and so
// is a keyring that stayed locked or out of reach: the seller is asked to
// unlock once a run, and the run goes on without the store after a refusal.
std::mutex g_keyring_mu;
std::map<std::string, rt::SecretAnswer> g_answers;
bool g_keyring_took_no_key = false;  // a key could not be moved into it this run
bool g_told_out_of_reach = false;

rt::SecretAnswer keyring_answer(std::string_view attribute, const std::string& value) {
  const std::string entry = std::string(attribute) + ':' + value;
  std::lock_guard lock(g_keyring_mu);
  if (const auto known = g_answers.find(entry); known != g_answers.end()) return known->second;
  rt::SecretAnswer answer = rt::secret_find(kKeySecret, attribute, value);
  if (answer.state != rt::SecretState::absent) g_answers[entry] = answer;
  return answer;
}

StoreKey store_key() {
  using From = StoreKey::From;
  if (std::string why = unreadable_settings(); !why.empty()) return {From::unreadable, {}, false, {}, why};
  if (std::string pw = service_setting(kKeySetting); !pw.empty()) return {From::settings, pw};
  const std::string id = service_setting(kStoreIdSetting);
  const bool recorded = !id.empty() || service_setting(kKeyPlaceSetting) == kKeyPlaceKeyring;
  const bool by_folder = id.empty();
  const rt::SecretAnswer answer =
      by_folder ? keyring_answer("folder", rt::program_folder()) : keyring_answer("store", id);
  switch (answer.state) {
    case rt::SecretState::found:
      return {From::keyring, answer.secret, by_folder};
    case rt::SecretState::locked:
      // The entry is there: whatever the settings say, the key is not lost.
      return {From::out_of_reach, {}, false, answer.state};
    case rt::SecretState::unreachable:
      return recorded ? StoreKey{From::out_of_reach, {}, false, answer.state} : StoreKey{};
    case rt::SecretState::absent:
      return recorded ? StoreKey{From::lost} : StoreKey{};
  }
  return {};
}

std::string new_store_id() { return rt::random_hex(16); }

// Stores the key under a new identifier and records the identifier in the
// settings; true when both hold (the keyring is read back, not taken on
// trust). An identifier the settings did not take leaves no entry behind.
bool keep_in_keyring(const std::string& key) {
  const std::string id = new_store_id();
  if (id.empty()) return false;
  {
    std::lock_guard lock(g_keyring_mu);
    if (!rt::secret_store(kKeySecret, "store", id, kKeyLabel, key)) return false;
    const rt::SecretAnswer back = rt::secret_find(kKeySecret, "store", id);
    if (back.state != rt::SecretState::found || back.secret != key) return false;
    g_answers["store:" + id] = back;
  }
  if (set_service_setting(kStoreIdSetting, id)) return true;
  rt::secret_remove(kKeySecret, "store", id);
  return false;
}

// What opening the store met besides a plain result, for the one message the
// seller gets.
struct OpenNotes {
  std::string key_not_stored;       // why a new store's key could not be kept
  std::string set_aside;            // where a store whose key was lost was moved
  bool keyring_key_wrong = false;   // set aside: the keyring's key for it does not open it
  bool settings_key_wrong = false;  // "店铺数据密码" does not open it
  std::string settings_unreadable;
  std::optional<rt::SecretState> keyring_out_of_reach;  // the key is in a keyring this run cannot use
};

// The store holds tokens, passwords and cookies: a new one gets a key of its
// own, unless the seller set one. It goes to the keyring where one runs and
// only otherwise to the settings file (owner-only).
std::string new_store_password(OpenNotes& notes) {
  std::string pw = service_setting(kKeySetting);
  if (!pw.empty()) return pw;
  pw = rt::recorddb_random_password();
  if (pw.empty()) return {};
  if (keep_in_keyring(pw)) return pw;
  if (set_service_setting(kKeySetting, pw)) return pw;
  notes.key_not_stored = rt::ini_last_failure();
  if (notes.key_not_stored.empty()) notes.key_not_stored = "无法写入设置文件：" + config_path();
  return {};
}

// A key that opened the store from the settings file moves to the keyring
// once one runs, and leaves the file; one the keyring holds under the
// program folder moves to the store's identifier. A keyring that took
// neither is not asked again this run (it may prompt each time).
void settle_key(const StoreKey& found) {
  const bool by_folder = found.from == StoreKey::From::keyring && found.by_folder;
  const bool from_settings =
      found.from == StoreKey::From::settings && service_setting(kKeySetting) == found.key;
  if (!by_folder && !from_settings) return;
  {
    std::lock_guard lock(g_keyring_mu);
    if (g_keyring_took_no_key) return;
  }
  if (!keep_in_keyring(found.key)) {
    std::lock_guard lock(g_keyring_mu);
    g_keyring_took_no_key = true;
    return;
  }
  // The entry under the program folder stays: a backup of the folder made
  // before the store had an identifier, restored with its settings, still
  // finds its key there (and an earlier version run on it looks only there).
  // A file that cannot be changed keeps the key too: the store still opens,
  // and the next start tries again.
  if (!by_folder) (void)set_service_setting(kKeySetting, "");
}

// The store did not open with the key the settings lead to (or with the
// built-in one): the settings may have been reset or restored from a
// backup, and the key may still be at hand. Every key the program can find
// is tried against the store itself, and the one that opens it is recorded
// again. An entry of the keyring that stayed locked, or a keyring out of
// reach while the settings say it holds the key, leaves the store as it is.
bool open_with_any_key(rt::RecordDb& db, const std::string& path, const StoreKey& tried, OpenNotes& notes) {
  std::vector<std::string> keys_tried = {tried.key.empty() ? std::string(kDefaultPassword) : tried.key};
  const auto opens = [&](const std::string& key) {
    if (key.empty() || std::find(keys_tried.begin(), keys_tried.end(), key) != keys_tried.end()) return false;
    keys_tried.push_back(key);
    return db.open(path, key);
  };
  if (opens(service_setting(kKeySetting)) || opens(std::string(kDefaultPassword))) return true;
  const rt::SecretEntries all = rt::secret_find_all(kKeySecret);
  for (const rt::SecretEntry& entry : all.entries) {
    if (!opens(entry.secret)) continue;
    {
      std::lock_guard lock(g_keyring_mu);
      g_answers[entry.attribute + ':' + entry.value] = {rt::SecretState::found, entry.secret};
    }
    // Found again by its identifier from now on; an entry of the folder's
    // path gets one beside it.
    if (entry.attribute == "store")
      (void)set_service_setting(kStoreIdSetting, entry.value);
    else
      (void)keep_in_keyring(entry.secret);
    return true;
  }
  if (all.locked > 0)
    notes.keyring_out_of_reach = rt::SecretState::locked;
  else if (!all.reached && tried.from == StoreKey::From::lost)
    notes.keyring_out_of_reach = rt::SecretState::unreachable;
  return false;
}

void create_shop_store(const std::string& path, OpenNotes& notes) {
  std::vector<rt::RecordField> fields;
  for (const std::string& name : field_names()) fields.push_back({name, name == "shopid"});
  rt::RecordDb::create(path, fields, shop_table_password(), [&] { return new_store_password(notes); });
}

// A store made with a key of its own whose key is gone (the keyring no
// longer holds it, or nothing records where it went): nothing can open it
// again. It is moved aside, not deleted, in case the key turns up.
bool set_aside_lost_store(const std::string& path, OpenNotes& notes) {
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  const std::string stem = "shops-密码丢失-" + std::to_string(store_unix_ms() / 1000);
  std::string aside = rt::join_path(folder, stem + ".dat");
  for (int n = 2; rt::file_exists(aside); ++n)
    aside = rt::join_path(folder, stem + "-" + std::to_string(n) + ".dat");
  rt::recorddb_release(path);
  if (!rt::move_file(path, aside)) return false;
  notes.set_aside = aside;
  return true;
}

// Opens the store, creating it when it is missing or a creation was cut short;
// 1 when open, else -1 or -2. A key out of reach touches nothing: the store,
// the settings and the keyring stay as they are for a later run.
int open_store(rt::RecordDb& db, const std::string& path, OpenNotes& notes) {
  using S = rt::RecordDbStatus;
  using From = StoreKey::From;
  const StoreKey found = store_key();
  if (found.from == From::unreadable) {
    notes.settings_unreadable = found.why;
    return -2;
  }
  if (found.from == From::out_of_reach) {
    notes.keyring_out_of_reach = found.keyring_state;
    return -2;
  }
  const bool known = found.from == From::settings || found.from == From::keyring;
  if (db.open(path, known ? found.key : std::string(kDefaultPassword))) {
    settle_key(found);
    return 1;
  }
  if (db.status() == S::unreadable) {
    if (open_with_any_key(db, path, found, notes)) return 1;
    if (notes.keyring_out_of_reach) return -2;
    // The seller's own key (or one kept there where no keyring ran) that
    // does not open the store is a fault of the setting, not a lost key.
    if (found.from == From::settings) {
      notes.settings_key_wrong = true;
      return -2;
    }
    if (!set_aside_lost_store(path, notes)) return -2;
    notes.keyring_key_wrong = found.from == From::keyring;
  } else if (db.status() != S::missing && db.status() != S::unfinished) {
    return -2;
  }
  create_shop_store(path, notes);
  if (db.open(path, shop_table_password())) return 1;
  return db.status() == S::missing || db.status() == S::unfinished ? -1 : -2;
}

// Once a run: every later call of the run answers -2 without asking again.
void tell_keyring_out_of_reach(rt::SecretState state) {
  {
    std::lock_guard lock(g_keyring_mu);
    if (std::exchange(g_told_out_of_reach, true)) return;
  }
  if (state == rt::SecretState::locked)
    show_store_message(
        "店铺数据密码保存在系统密钥环中，密钥环已锁定且未能解锁，本次运行不使用店铺数据。\n"
        "店铺数据和密钥环中的密码都保持原样：解锁密钥环后重新启动程序，店铺即可恢复。");
  else
    show_store_message(
        "店铺数据密码保存在系统密钥环中，当前无法访问密钥环，本次运行不使用店铺数据。\n"
        "店铺数据保持原样：请在能使用密钥环的桌面会话中启动程序。");
}

CurrentShop read_current(const rt::RecordDb& db) {
  CurrentShop s;
  s.shop_id = db.read("shopid");
  s.shop_name = db.read("shopname");
  s.token = db.read("token");
  s.token_expiry = db.read("tokenexp");
  s.refresh_token = db.read("retoken");
  s.refresh_expiry = db.read("retokenexp");
  s.login_name = db.read("shopn");
  s.password = db.read("shopp");
  s.cookie = db.read("shopcookie");
  return s;
}

bool find_shop(rt::RecordDb& db, const std::string& shop_id) {
  return db.first() && db.find("shopid", shop_id);
}

// Mode 0's writes, in the order the store has always written them.
bool save_values(rt::RecordDb& db, const ShopRecord& v) {
  const std::pair<const char*, const std::string*> writes[] = {{"uid", &v.uid},
                                                               {"shopname", &v.shop_name},
                                                               {"token", &v.token},
                                                               {"tokenexp", &v.token_expiry},
                                                               {"retoken", &v.refresh_token},
                                                               {"retokenexp", &v.refresh_expiry},
                                                               {"shopn", &v.login_name},
                                                               {"shopp", &v.password},
                                                               {"shopcookie", &v.cookie},
                                                               {"selected", &v.selected}};
  for (const auto& [name, value] : writes)
    if (!value->empty() && !db.write(name, *value)) return false;
  return true;
}

int run_mode(rt::RecordDb& db, int mode, const ShopRecord& v, const ShopListSink* list) {
  switch (mode) {
    case 0: {
      if (!db.begin()) return -2;
      int result = 2;
      if (!find_shop(db, v.shop_id)) {
        result = 1;
        if (!db.append_blank() || !db.write("shopid", v.shop_id)) return -2;
      }
      if (!save_values(db, v) || !db.commit()) return -2;
      return result;
    }
    case 1: {
      if (!list) return 1;
      if (list->clear) list->clear();
      const long long now = store_unix_ms() / 1000;
      const std::int64_t count = db.record_count();
      for (std::int64_t i = 1; i <= count && db.go_to(i); ++i) {
        const long long expiry = text_to_int64(db.read("tokenexp"));
        if (list->add_row)
          list->add_row({std::to_string(i), db.read("shopname"), db.read("shopid"), db.read("shopn"),
                         time_to_text(unix_time_to_datetime(expiry), 1, 0), expiry > now ? "正常" : "失效"});
      }
      return 1;
    }
    case 2: {
      if (!find_shop(db, v.shop_id)) return 0;
      if (!db.begin()) return -2;
      CurrentShop chosen;
      for (bool more = db.first(); more; more = db.skip()) {
        const bool match = db.read("shopid") == v.shop_id;
        if (match) chosen = read_current(db);
        if (!db.write("selected", match ? "1" : "0")) return -2;
      }
      if (!db.commit()) return -2;
      set_current_shop(chosen);
      return 1;
    }
    case 3: {
      if (!find_shop(db, v.shop_id)) return 0;
      if (!db.begin() || !db.mark_deleted() || !db.purge() || !db.commit()) return -2;
      return 1;
    }
    case 4: {
      if (!find_shop(db, v.shop_id)) return 0;
      g_current.with([&](CurrentShop& current) {
        current.login_name = db.read("shopn");
        current.password = db.read("shopp");
        current.cookie = db.read("shopcookie");
      });
      return 1;
    }
    case 5: {
      if (db.record_count() == 0) return 0;
      if (!(db.first() && db.find("selected", "1"))) db.first();
      set_current_shop(read_current(db));
      return 1;
    }
  }
  return 0;
}

}  // namespace

CurrentShop current_shop() { return g_current.get(); }

void set_current_shop(const CurrentShop& shop) { g_current.set(shop); }

bool update_current_shop(const std::function<bool(CurrentShop&)>& change) {
  return g_current.with([&](CurrentShop& current) {
    CurrentShop changed = current;
    if (!change(changed)) return false;
    current = std::move(changed);
    return true;
  });
}

void forget_shop_store_key() {
  std::lock_guard lock(g_keyring_mu);
  g_answers.clear();
  g_keyring_took_no_key = false;
  g_told_out_of_reach = false;
}

std::string shop_table_password() {
  const StoreKey found = store_key();
  const bool known = found.from == StoreKey::From::settings || found.from == StoreKey::From::keyring;
  return known ? found.key : std::string(kDefaultPassword);
}

std::string shop_store_path() {
  return rt::join_path(rt::join_path(rt::program_folder(), "shop"), "shops.dat");
}

int LocalStore::shop_record(int mode, const ShopRecord& values, const ShopListSink* list) {
  const std::string path = shop_store_path();
  int result = 0;
  bool damaged = false;
  OpenNotes notes;
  std::string holder;
  const bool ran = g_store_lock.run([&] {
    rt::RecordDb db;
    result = open_store(db, path, notes);
    // -1 comes after a creation, which waited for the folder's other creators.
    if (result == -1) holder = rt::last_lock_holder();
    if (result == 1) result = run_mode(db, mode, values, list);
    // A damaged page must not pass for an empty store or a missing shop.
    damaged = db.status() == rt::RecordDbStatus::damaged || db.damaged();
    if (damaged) result = -2;
  });
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    return kBusy;
  }
  // Shown after the lock is left: a message box waits for the seller.
  tell_repeated_settings();
  if (!notes.set_aside.empty())
    show_store_message(
        (notes.keyring_key_wrong ? "系统密钥环中的店铺数据密码（“" + std::string(kKeyLabel) +
                                       "”）无法打开店铺数据，其它能找到的密码也都不能，原店铺数据已另存为："
                                 : std::string("店铺数据密码丢失，原店铺数据无法打开，已另存为：")) +
        notes.set_aside + (result >= 0 ? "\n已新建店铺数据，请重新授权店铺。" : "\n新的店铺数据未能创建。"));
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  if (result == -1 && !notes.key_not_stored.empty())
    show_store_message("店铺数据密码无法保存，店铺数据未创建。\n" + notes.key_not_stored);
  else if (const std::string why = rt::folder_write_problem(folder); result == -1 && !why.empty())
    show_store_message("店铺文件创建失败：店铺数据文件夹" + why + "：" + folder);
  else if (result == -1 && !holder.empty())
    show_store_message("店铺文件创建失败：店铺数据文件夹正被" + holder + "占用，等待超时：" + folder);
  else if (result == -1)
    show_store_message("店铺文件创建失败：" + path);
  if (result == -2 && !notes.settings_unreadable.empty())
    tell_unreadable_settings(notes.settings_unreadable);
  else if (result == -2 && notes.keyring_out_of_reach)
    tell_keyring_out_of_reach(*notes.keyring_out_of_reach);
  else if (result == -2 && notes.settings_key_wrong)
    show_store_message("店铺数据保存失败：设置文件 " + config_path() +
                       " 中[服务]的“店铺数据密码”无法打开店铺数据 " + path +
                       "\n店铺数据保持原样：请把这项设置改为打开它的密码。");
  else if (result == -2)
    show_store_message(damaged ? "店铺数据文件已损坏：" + path : "店铺数据保存失败");
  return result;
}

}  // namespace lark
