#include "store/shop_store.h"

#include <map>
#include <mutex>
#include <optional>

#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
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
// Says the key went to the keyring, so a run that cannot reach the keyring
// knows the store is not lost, only out of reach for now.
constexpr std::string_view kKeyPlaceSetting = "店铺数据密码位置";
constexpr std::string_view kKeyPlaceKeyring = "密钥环";

// The key the desktop's keyring holds for this program folder: nullopt when
// no keyring answers, "" when it holds none. A key once found is kept for
// the run; a keyring that did not answer is asked again next time.
std::mutex g_keyring_mu;
std::map<std::string, std::string> g_keyring_keys;

std::optional<std::string> keyring_key() {
  const std::string folder = rt::program_folder();
  std::lock_guard lock(g_keyring_mu);
  if (const auto known = g_keyring_keys.find(folder); known != g_keyring_keys.end()) return known->second;
  std::optional<std::string> key = rt::secret_lookup(kKeySecret, folder);
  if (key && !key->empty()) g_keyring_keys[folder] = *key;
  return key;
}

// True when the keyring holds `key` now (read back, not taken on trust).
bool keep_in_keyring(const std::string& key) {
  const std::string folder = rt::program_folder();
  std::lock_guard lock(g_keyring_mu);
  if (!rt::secret_store(kKeySecret, folder, "Larkspan shop store key", key)) return false;
  if (rt::secret_lookup(kKeySecret, folder) != key) return false;
  g_keyring_keys[folder] = key;
  return true;
}

// What opening the store met besides a plain result, for the one message the
// seller gets.
struct OpenNotes {
  std::string key_not_stored;  // why a new store's key could not be kept
  std::string set_aside;       // where a store whose key was lost was moved
  std::string settings_unreadable;
  bool keyring_unreachable = false;  // the key is in a keyring this run cannot reach
};

// The store holds tokens, passwords and cookies: a new one gets a key of its
// own, unless the seller set one. It goes to the keyring where one runs and
// only otherwise to the settings file (owner-only).
std::string new_store_password(OpenNotes& notes) {
  std::string pw = service_setting(kKeySetting);
  if (!pw.empty()) return pw;
  pw = rt::recorddb_random_password();
  if (pw.empty()) return {};
  if (keep_in_keyring(pw)) {
    // Unmarked, a keyring out of reach later reads as a lost key; the key
    // itself is safe either way.
    (void)set_service_setting(kKeyPlaceSetting, kKeyPlaceKeyring);
    return pw;
  }
  if (set_service_setting(kKeySetting, pw)) return pw;
  notes.key_not_stored = rt::ini_last_failure();
  if (notes.key_not_stored.empty()) notes.key_not_stored = "无法写入设置文件：" + config_path();
  return {};
}

// A key found in the settings file that opens the store moves to the keyring
// once one runs, and leaves the file.
void move_key_to_keyring(const std::string& key) {
  if (service_setting(kKeySetting) != key || keyring_key() != std::string()) return;
  if (!keep_in_keyring(key)) return;
  // A file that cannot be changed keeps the key too: the store still opens,
  // and the next start tries again.
  (void)set_service_setting(kKeyPlaceSetting, kKeyPlaceKeyring);
  (void)set_service_setting(kKeySetting, "");
}

void create_shop_store(const std::string& path, OpenNotes& notes) {
  std::vector<rt::RecordField> fields;
  for (const std::string& name : field_names()) fields.push_back({name, name == "shopid"});
  rt::RecordDb::create(path, fields, shop_table_password(), [&] { return new_store_password(notes); });
}

// A store made with a key of its own whose key is neither in the settings nor
// in the keyring (the settings file was deleted or replaced): nothing can
// open it again. It is moved aside, not deleted, in case the key turns up.
bool set_aside_lost_store(const std::string& path, OpenNotes& notes) {
  if (!service_setting(kKeySetting).empty()) return false;  // a key the seller set: another fault
  const std::optional<std::string> kept = keyring_key();
  if (kept && !kept->empty()) return false;
  if (!kept && service_setting(kKeyPlaceSetting) == kKeyPlaceKeyring) {
    notes.keyring_unreachable = true;
    return false;
  }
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
// 1 when open, else -1 or -2.
int open_store(rt::RecordDb& db, const std::string& path, OpenNotes& notes) {
  using S = rt::RecordDbStatus;
  // Read from settings that cannot be read, the key would be a default: the
  // store is fine, the settings are not, and nothing is made in its place.
  notes.settings_unreadable = unreadable_settings();
  if (!notes.settings_unreadable.empty()) return -2;
  if (const std::string key = shop_table_password(); db.open(path, key)) {
    move_key_to_keyring(key);
    return 1;
  }
  if (db.status() == S::unreadable) {
    if (!set_aside_lost_store(path, notes)) return -2;
  } else if (db.status() != S::missing && db.status() != S::unfinished) {
    return -2;
  }
  create_shop_store(path, notes);
  if (db.open(path, shop_table_password())) return 1;
  return db.status() == S::missing || db.status() == S::unfinished ? -1 : -2;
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
  g_keyring_keys.clear();
}

std::string shop_table_password() {
  if (std::string pw = service_setting(kKeySetting); !pw.empty()) return pw;
  if (std::optional<std::string> kept = keyring_key(); kept && !kept->empty()) return *kept;
  return std::string(kDefaultPassword);
}

std::string shop_store_path() {
  return rt::join_path(rt::join_path(rt::program_folder(), "shop"), "shops.dat");
}

int LocalStore::shop_record(int mode, const ShopRecord& values, const ShopListSink* list) {
  const std::string path = shop_store_path();
  int result;
  bool damaged = false;
  OpenNotes notes;
  {
    StoreLockScope lock(g_store_lock);
    if (!lock.held()) {
      show_store_message(g_store_lock.refusal());
      return kBusy;
    }
    rt::RecordDb db;
    result = open_store(db, path, notes);
    if (result == 1) result = run_mode(db, mode, values, list);
    // A damaged page must not pass for an empty store or a missing shop.
    damaged = db.status() == rt::RecordDbStatus::damaged || db.damaged();
    if (damaged) result = -2;
  }
  // Shown after the lock is left: a message box waits for the seller.
  if (!notes.set_aside.empty())
    show_store_message("店铺数据密码丢失，原店铺数据无法打开，已另存为：" + notes.set_aside +
                       (result >= 0 ? "\n已新建店铺数据，请重新授权店铺。" : "\n新的店铺数据未能创建。"));
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  if (result == -1 && !notes.key_not_stored.empty())
    show_store_message("店铺数据密码无法保存，店铺数据未创建。\n" + notes.key_not_stored);
  else if (const std::string why = rt::folder_write_problem(folder); result == -1 && !why.empty())
    show_store_message("店铺文件创建失败：店铺数据文件夹" + why + "：" + folder);
  else if (result == -1)
    show_store_message("店铺文件创建失败：" + path);
  if (result == -2 && !notes.settings_unreadable.empty())
    tell_unreadable_settings(notes.settings_unreadable);
  else if (result == -2 && notes.keyring_unreachable)
    show_store_message(
        "店铺数据密码保存在系统密钥环中，当前无法访问密钥环，店铺数据暂时无法打开。\n"
        "请在能使用密钥环的桌面会话中启动程序。");
  else if (result == -2)
    show_store_message(damaged ? "店铺数据文件已损坏：" + path : "店铺数据保存失败");
  return result;
}

}  // namespace lark
