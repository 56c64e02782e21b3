#include "store/shop_store.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "runtime/crypto.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "runtime/secret_store.h"
#include "store/local_store.h"
#include "store/main_list.h"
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
// Where no keyring runs, the key kept in "店铺数据密码" is written here as
// well: a seller who types a store set aside's key into "店铺数据密码", as
// the box that set it aside tells, puts it in the current store's key's
// place, and the current store must still open (and the typed key's store
// be merged into it under its own key).
constexpr std::string_view kKeptKeySetting = "店铺数据现用密码";

// Keeps the store's key in the settings file, in both of its places; false
// when the file did not take it.
rt::IniWritten keep_in_settings(const std::string& key) {
  rt::IniWritten kept = set_service_setting(kKeySetting, key);
  return kept ? set_service_setting(kKeptKeySetting, key) : kept;
}

// The key kept in the settings file where no keyring ran (empty once it
// moved to a keyring).
std::string kept_key() { return service_setting(kKeptKeySetting); }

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
  std::string opened_with;                              // the key that opened the store
  // "店铺数据密码" did not open it and another key found did: that key, as
  // the seller is told of it.
  std::string settings_key_passed_over;
  std::string creation_gave_up_on;  // the program a creation gave up waiting for
};

// A key the program found, and where it was.
struct FoundKey {
  enum class From { settings, kept, built_in, keyring };
  std::string key;
  From from = From::built_in;
  std::string attribute, value;  // keyring: the entry
};

// Every entry of the program the keyring holds, asked for once a call and
// only when a key is needed from there: asking may show the unlock prompt.
class KeyringEntries {
 public:
  const rt::SecretEntries& get() {
    if (!all_) all_ = rt::secret_find_all(kKeySecret);
    return *all_;
  }

 private:
  std::optional<rt::SecretEntries> all_;
};

// Every key the program can find, each tried once with `opens` (keys in
// `tried` not again): the settings' own, the one kept beside it, the
// built-in one, then each keyring
// entry's own secret. The first that opens, if one does. Both the store and
// the stores set aside are opened through here, so a key found for one is
// found for the other.
std::optional<FoundKey> first_key_that_opens(const std::function<bool(const std::string&)>& opens,
                                             KeyringEntries& keyring, std::vector<std::string> tried = {}) {
  using From = FoundKey::From;
  const auto untried = [&](const std::string& key) {
    if (key.empty() || std::find(tried.begin(), tried.end(), key) != tried.end()) return false;
    tried.push_back(key);
    return true;
  };
  if (std::string key = service_setting(kKeySetting); untried(key) && opens(key))
    return FoundKey{key, From::settings};
  if (std::string key = kept_key(); untried(key) && opens(key)) return FoundKey{key, From::kept};
  if (std::string key(kDefaultPassword); untried(key) && opens(key)) return FoundKey{key, From::built_in};
  for (const rt::SecretEntry& entry : keyring.get().entries)
    if (untried(entry.secret) && opens(entry.secret))
      return FoundKey{entry.secret, From::keyring, entry.attribute, entry.value};
  return std::nullopt;
}

std::string told_key_name(FoundKey::From from) {
  switch (from) {
    case FoundKey::From::settings:
      return "“" + std::string(kKeySetting) + "”";
    case FoundKey::From::kept:
      return "“" + std::string(kKeptKeySetting) + "”";
    case FoundKey::From::built_in:
      return "内置密码";
    case FoundKey::From::keyring:
      return "系统密钥环中的店铺数据密码（“" + std::string(kKeyLabel) + "”）";
  }
  return {};
}

// The store holds tokens, passwords and cookies: a new one gets a key of its
// own, unless the seller set one. It goes to the keyring where one runs and
// only otherwise to the settings file (owner-only).
std::string new_store_password(OpenNotes& notes) {
  std::string pw = service_setting(kKeySetting);
  if (!pw.empty()) return pw;
  pw = rt::recorddb_random_password();
  if (pw.empty()) return {};
  if (keep_in_keyring(pw)) return pw;
  const rt::IniWritten kept = keep_in_settings(pw);
  if (kept) return pw;
  notes.key_not_stored = kept.failure;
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
  // Where the key stays in the file, its second place holds it too (a store
  // of an earlier version gets it here).
  const auto stays_in_settings = [&] {
    if (from_settings && kept_key() != found.key) (void)set_service_setting(kKeptKeySetting, found.key);
  };
  {
    std::lock_guard lock(g_keyring_mu);
    if (g_keyring_took_no_key) {
      stays_in_settings();
      return;
    }
  }
  if (!keep_in_keyring(found.key)) {
    {
      std::lock_guard lock(g_keyring_mu);
      g_keyring_took_no_key = true;
    }
    stays_in_settings();
    return;
  }
  // The entry under the program folder stays: a backup of the folder made
  // before the store had an identifier, restored with its settings, still
  // finds its key there (and an earlier version run on it looks only there).
  // A file that cannot be changed keeps the key too: the store still opens,
  // and the next start tries again.
  if (!by_folder && set_service_setting(kKeySetting, "")) (void)set_service_setting(kKeptKeySetting, "");
}

// The store did not open with the key the settings lead to (or with the
// built-in one): the settings may have been reset or restored from a
// backup, and the key may still be at hand. Every key the program can find
// is tried against the store itself, and the one that opens it is recorded
// again. An entry of the keyring that stayed locked, or a keyring out of
// reach while the settings say it holds the key, leaves the store as it is.
bool open_with_any_key(rt::RecordDb& db, const std::string& path, const StoreKey& tried, OpenNotes& notes,
                       KeyringEntries& keyring) {
  const std::optional<FoundKey> found =
      first_key_that_opens([&](const std::string& key) { return db.open(path, key); }, keyring,
                           {tried.key.empty() ? std::string(kDefaultPassword) : tried.key});
  if (found) {
    notes.opened_with = found->key;
    // Whichever key opened it, the one typed in opens nothing here.
    if (tried.from == StoreKey::From::settings) notes.settings_key_passed_over = told_key_name(found->from);
    if (found->from != FoundKey::From::keyring) return true;
    {
      std::lock_guard lock(g_keyring_mu);
      g_answers[found->attribute + ':' + found->value] = {rt::SecretState::found, found->key};
    }
    // Found again by its identifier from now on, where a look-up by it
    // gives this key; an entry the look-up passes over (another keyring
    // holds one for the same identifier, or the entry is of the folder's
    // path) gets an identifier of its own beside it, or every start would
    // ask the keyring that holds it again.
    if (found->attribute == "store" &&
        rt::secret_find(kKeySecret, "store", found->value).secret == found->key)
      (void)set_service_setting(kStoreIdSetting, found->value);
    else
      (void)keep_in_keyring(found->key);
    return true;
  }
  const rt::SecretEntries& all = keyring.get();
  // A key typed into the settings that opens nothing here (one meant for a
  // store set aside, say) says nothing of the store's own, which the
  // settings may still say the keyring holds.
  const bool in_keyring =
      tried.from == StoreKey::From::lost ||
      (tried.from == StoreKey::From::settings &&
       (!service_setting(kStoreIdSetting).empty() || service_setting(kKeyPlaceSetting) == kKeyPlaceKeyring));
  if (all.locked > 0)
    notes.keyring_out_of_reach = rt::SecretState::locked;
  else if (!all.reached && in_keyring)
    notes.keyring_out_of_reach = rt::SecretState::unreachable;
  return false;
}

void create_shop_store(const std::string& path, OpenNotes& notes) {
  std::vector<rt::RecordField> fields;
  for (const std::string& name : field_names()) fields.push_back({name, name == "shopid"});
  notes.creation_gave_up_on = rt::RecordDb::create(path, fields, shop_table_password(), [&] {
                                return new_store_password(notes);
                              }).gave_up_on;
}

// Stores set aside keep this name until a key found later opens them and
// their shops are brought back; then they are renamed out of the list.
constexpr std::string_view kSetAsidePrefix = "shops-密码丢失-";
constexpr std::string_view kRestoredPrefix = "shops-已恢复-";

// A store made with a key of its own whose key is gone (the keyring no
// longer holds it, or nothing records where it went): nothing can open it
// again. It is moved aside, not deleted, in case the key turns up.
bool set_aside_lost_store(const std::string& path, OpenNotes& notes) {
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  const std::string stem = std::string(kSetAsidePrefix) + std::to_string(store_unix_ms() / 1000);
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
int open_store(rt::RecordDb& db, const std::string& path, OpenNotes& notes, KeyringEntries& keyring) {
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
  notes.opened_with = known ? found.key : std::string(kDefaultPassword);
  if (db.open(path, notes.opened_with)) {
    settle_key(found);
    return 1;
  }
  if (db.status() == S::unreadable) {
    if (open_with_any_key(db, path, found, notes, keyring)) return 1;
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
  notes.opened_with = shop_table_password();
  if (db.open(path, notes.opened_with)) return 1;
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

// The fields mode 0 writes, in the order the store has always written them.
constexpr std::pair<const char*, std::string ShopRecord::*> kWrittenFields[] = {
    {"uid", &ShopRecord::uid},
    {"shopname", &ShopRecord::shop_name},
    {"token", &ShopRecord::token},
    {"tokenexp", &ShopRecord::token_expiry},
    {"retoken", &ShopRecord::refresh_token},
    {"retokenexp", &ShopRecord::refresh_expiry},
    {"shopn", &ShopRecord::login_name},
    {"shopp", &ShopRecord::password},
    {"shopcookie", &ShopRecord::cookie},
    {"selected", &ShopRecord::selected}};

ShopRecord read_shop(const rt::RecordDb& db) {
  ShopRecord shop;
  shop.shop_id = db.read("shopid");
  for (const auto& [name, member] : kWrittenFields) shop.*member = db.read(name);
  return shop;
}

CurrentShop read_current(const rt::RecordDb& db) {
  const ShopRecord s = read_shop(db);
  return {s.shop_id,        s.shop_name,  s.token,    s.token_expiry, s.refresh_token,
          s.refresh_expiry, s.login_name, s.password, s.cookie};
}

bool find_shop(rt::RecordDb& db, const std::string& shop_id) {
  return db.first() && db.find("shopid", shop_id);
}

// Mode 0's writes; with `empty_too` an empty text empties its field as well.
bool save_values(rt::RecordDb& db, const ShopRecord& v, bool empty_too = false) {
  for (const auto& [name, member] : kWrittenFields)
    if ((empty_too || !(v.*member).empty()) && !db.write(name, v.*member)) return false;
  return true;
}

std::vector<ShopRecord> read_shops(rt::RecordDb& db) {
  std::vector<ShopRecord> shops;
  for (bool more = db.first(); more; more = db.skip()) shops.push_back(read_shop(db));
  return shops;
}

// A store set aside that a key found this run opens, with its shops.
struct Restorable {
  std::string path;
  FoundKey key;
  std::vector<ShopRecord> shops;
};

// The stores set aside, tried once a run (at start) after the store itself
// opened: a key that turned up since (the keyring back, the key typed into
// the settings) may open one.
std::atomic<bool> g_set_aside_tried{false};

// Renames a store whose shops were brought back out of the list of stores
// set aside; the new path, or empty when it could not be renamed.
std::string take_out_of_set_aside_list(const std::string& path) {
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  std::string name = path.substr(path.rfind('/') + 1);
  name = std::string(kRestoredPrefix) + name.substr(kSetAsidePrefix.size());
  std::string target = rt::join_path(folder, name);
  const std::string stem = target.substr(0, target.size() - 4);
  for (int n = 2; rt::file_exists(target); ++n) target = stem + "-" + std::to_string(n) + ".dat";
  rt::recorddb_release(path);
  return rt::move_file(path, target) ? target : std::string();
}

// A store set aside found at the start of this call that is gone by the time
// the store's lock is held again: another program on the folder took it back
// (put it in place of the store, or merged its shops and renamed it).
bool taken_back_meanwhile(const std::string& path) { return !rt::file_exists(path); }

// Whether a store set aside holds anything the current one lacks: an empty
// one, or one whose every shop the current store holds as it is (its shops
// were merged and the run ended before it was renamed), has nothing to
// bring back.
bool same_shop(const ShopRecord& a, const ShopRecord& b) {
  if (a.shop_id != b.shop_id) return false;
  for (const auto& [name, member] : kWrittenFields)
    if (member != &ShopRecord::selected && a.*member != b.*member) return false;
  return true;
}

bool all_shops_held(const std::vector<ShopRecord>& aside, const std::vector<ShopRecord>& current) {
  return std::all_of(aside.begin(), aside.end(), [&](const ShopRecord& shop) {
    return std::any_of(current.begin(), current.end(),
                       [&](const ShopRecord& c) { return same_shop(shop, c); });
  });
}

// A key typed into the settings for a store set aside has done its work once
// that store is back (or has nothing to bring back); left there, it would
// stand before the store's own key, which takes its place again where the
// file keeps it.
void typed_key_done(const FoundKey& opened_aside, const std::string& store_key) {
  if (opened_aside.from != FoundKey::From::settings || opened_aside.key == store_key ||
      service_setting(kKeySetting) != opened_aside.key)
    return;
  (void)set_service_setting(kKeySetting, kept_key() == store_key ? store_key : std::string());
}

// The stores set aside a key found now opens and that hold shops `current`
// lacks; one with nothing to bring back is renamed out of the list at once.
std::vector<Restorable> find_restorable_stores(KeyringEntries& keyring,
                                               const std::vector<ShopRecord>& current,
                                               const std::string& store_key) {
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  std::vector<rt::DirEntry> files = rt::list_dir(folder, std::string(kSetAsidePrefix) + "*.dat");
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<Restorable> found;
  for (const rt::DirEntry& file : files) {
    if (file.is_dir) continue;
    const std::string path = rt::join_path(folder, file.name);
    rt::RecordDb aside;
    const std::optional<FoundKey> key =
        first_key_that_opens([&](const std::string& k) { return aside.open(path, k); }, keyring);
    std::vector<ShopRecord> shops;
    if (key) shops = read_shops(aside);
    const bool damaged = aside.status() == rt::RecordDbStatus::damaged || aside.damaged();
    aside.close();
    rt::recorddb_release(path);
    if (!key || damaged) continue;
    if (!all_shops_held(shops, current)) {
      found.push_back({path, *key, std::move(shops)});
    } else if (!take_out_of_set_aside_list(path).empty()) {
      typed_key_done(*key, store_key);
    }
  }
  return found;
}

// Writes the shops brought back into the store in one transaction: a shop it
// has is replaced (keeping whether it is the one in use), one it lacks is
// added, in use only when no shop of the store is.
bool merge_shops(rt::RecordDb& db, const std::vector<ShopRecord>& shops) {
  const bool one_in_use = db.first() && db.find("selected", "1");
  if (!db.begin()) return false;
  for (ShopRecord shop : shops) {
    if (find_shop(db, shop.shop_id)) {
      shop.selected = db.read("selected");
    } else {
      if (!db.append_blank() || !db.write("shopid", shop.shop_id)) return false;
      if (one_in_use || shop.selected != "1") shop.selected = "0";
    }
    if (!save_values(db, shop, true)) return false;
  }
  return db.commit();
}

std::string shop_names(const std::vector<ShopRecord>& shops) {
  std::string names;
  for (const ShopRecord& shop : shops)
    names += (names.empty() ? "" : "、") + shop.shop_name + "（" + shop.shop_id + "）";
  return names;
}

std::string expiry_text(const std::string& expiry) {
  return time_to_text(unix_time_to_datetime(text_to_int64(expiry)), 1, 0);
}

bool seller_says_yes(const std::string& text) {
  const rt::Window owner = main_list_window();
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNo;
  options.icon = rt::Icon::Question;
  options.owner = owner.loaded() ? &owner : nullptr;
  return rt::message_box(text, "提示", options) == rt::Answer::Yes;
}

// A shop as the seller will have it once the stores chosen so far are
// brought back, and where it is from: the current store (empty) or the path
// of a store set aside.
struct HeldShop {
  ShopRecord shop;
  std::string from;
};

// Asks whether to bring a store's shops back and, for each shop the store
// has as well or a store set aside brought back before it has, which of the
// two to keep; the shops to write, or nullopt when the seller leaves the
// store set aside for now. `held` then holds the shops chosen.
std::optional<std::vector<ShopRecord>> shops_to_bring_back(const Restorable& aside,
                                                           std::vector<HeldShop>& held) {
  using From = FoundKey::From;
  const std::string where = aside.key.from == From::settings ? "设置文件中[服务]的“店铺数据密码”"
                            : aside.key.from == From::kept    ? "设置文件中记下的店铺数据密码"
                            : aside.key.from == From::keyring ? "系统密钥环中的店铺数据密码"
                                                              : "内置密码";
  if (!seller_says_yes("以前另存的店铺数据现在能用" + where + "打开：\n" + aside.path + "\n其中有 " +
                       std::to_string(aside.shops.size()) + " 个店铺：" + shop_names(aside.shops) +
                       "\n\n是否把这些店铺恢复到现在的店铺数据中（与之后授权的店铺合并）？\n"
                       "选“否”暂不恢复，下次启动时会再次询问；不再需要时可删除这个文件。"))
    return std::nullopt;
  std::vector<ShopRecord> kept;
  for (const ShopRecord& shop : aside.shops) {
    const auto now = std::find_if(held.begin(), held.end(),
                                  [&](const HeldShop& h) { return h.shop.shop_id == shop.shop_id; });
    if (now == held.end()) {
      held.push_back({shop, aside.path});
    } else if (now->from.empty()
                   ? seller_says_yes("店铺“" + shop.shop_name + "”（" + shop.shop_id +
                                     "）在现在的店铺数据中也有。\n另存的店铺数据中它的授权过期时间：" +
                                     expiry_text(shop.token_expiry) + "\n现在的店铺数据中：" +
                                     expiry_text(now->shop.token_expiry) +
                                     "\n\n选“是”保留另存数据中的这个店铺，选“否”保留现在的。")
                   : seller_says_yes("店铺“" + shop.shop_name + "”（" + shop.shop_id +
                                     "）在两份另存的店铺数据中都有：\n" + now->from + "\n授权过期时间：" +
                                     expiry_text(now->shop.token_expiry) + "\n" + aside.path +
                                     "\n授权过期时间：" + expiry_text(shop.token_expiry) +
                                     "\n\n选“是”保留后一份中的这个店铺，选“否”保留前一份中的。")) {
      *now = {shop, aside.path};
    } else {
      continue;
    }
    kept.push_back(shop);
  }
  return kept;
}

// A call that gave up waiting for another program's write of the store,
// taken while `db` is as the call left it: the text naming that program and
// the file; empty for any other failure.
std::string gave_up_on(const rt::RecordDb& db, const std::string& path) {
  return db.status() == rt::RecordDbStatus::busy
             ? rt::lock_gave_up_text("店铺数据文件", path, db.gave_up_on())
             : std::string();
}

// How a call that failed (-2) is told: modes 1, 4 and 5 only read, and a
// read (the shops opened at start among them) is no failed save.
std::string store_failure_head(int mode) {
  return mode == 1 || mode == 4 || mode == 5 ? "店铺数据读取失败" : "店铺数据保存失败";
}

std::string store_failure_text(bool damaged, const std::string& gave_up, const std::string& path, int mode) {
  if (damaged) return "店铺数据文件已损坏：" + path;
  if (!gave_up.empty()) return gave_up;
  return store_failure_head(mode);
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

// How a set-aside road's call ended under the lock: the mode's result on the
// store as opened, -2 for a damaged store whatever the mode made of it, and
// the text of a wait that gave up on another program.
struct StoreCallEnd {
  int result = -2;
  bool damaged = false;
  std::string gave_up;
};

StoreCallEnd run_mode_on_opened(rt::RecordDb& db, const std::string& path, int opened, int mode,
                                const ShopRecord& values, const ShopListSink* list) {
  StoreCallEnd end;
  end.result = opened == 1 ? run_mode(db, mode, values, list) : opened;
  end.damaged = db.status() == rt::RecordDbStatus::damaged || db.damaged();
  if (end.damaged) end.result = -2;
  end.gave_up = gave_up_on(db, path);
  return end;
}

// The settings' key does not open the store but opens one set aside (where
// no keyring runs, the key typed in took the place of the newer store's):
// asks whether that one becomes the store again, the newer one set aside in
// its turn, and then runs the call's mode on it. False when the seller
// keeps the store as it is; `result` is the mode's otherwise.
bool put_in_place_of_store(const Restorable& aside, int mode, const ShopRecord& values,
                           const ShopListSink* list, int& result) {
  if (!seller_says_yes(
          "设置文件 " + config_path() +
          " 中[服务]的“店铺数据密码”打不开现在的店铺数据，但能打开以前另存的店铺数据：\n" + aside.path +
          "\n其中有 " + std::to_string(aside.shops.size()) + " 个店铺：" + shop_names(aside.shops) +
          "\n\n是否改用它？\n选“是”：它成为店铺数据，现在的店铺数据另存起来，找到它的密码后同样可以恢复；\n"
          "选“否”：店铺数据保持原样，请把这项设置改为打开它的密码。"))
    return false;
  const std::string path = shop_store_path();
  StoreCallEnd end;
  bool elsewhere = false;
  OpenNotes moved;
  const bool ran = g_store_lock.run([&] {
    result = -2;
    elsewhere = taken_back_meanwhile(aside.path);
    if (!elsewhere) {
      if (!set_aside_lost_store(path, moved)) return;
      rt::recorddb_release(aside.path);
      if (!rt::move_file(aside.path, path)) {
        (void)rt::move_file(moved.set_aside, path);
        moved.set_aside.clear();
        return;
      }
    }
    rt::RecordDb db;
    OpenNotes notes;
    KeyringEntries keyring;
    end = run_mode_on_opened(db, path, open_store(db, path, notes, keyring), mode, values, list);
    result = end.result;
  });
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    result = kBusy;
  } else if (elsewhere) {
    if (result >= 0)
      show_store_message("另一个程序已先改用以前另存的店铺数据，其中有店铺：" + shop_names(aside.shops) +
                         "。");
    else
      show_store_message(store_failure_text(end.damaged, end.gave_up, path, mode));
  } else if (moved.set_aside.empty()) {
    show_store_message("店铺数据保存失败：以前另存的店铺数据未能改回店铺数据：" + aside.path);
  } else {
    show_store_message("已改用以前另存的店铺数据，其中有店铺：" + shop_names(aside.shops) +
                       "。\n原来的店铺数据已另存为：" + moved.set_aside +
                       "\n找到它的密码后，程序会在启动时提出恢复其中的店铺。");
    if (result < 0) show_store_message(store_failure_text(end.damaged, end.gave_up, path, mode));
  }
  return true;
}

// Brings back the shops of the stores set aside the seller chose, then runs
// the call's own mode on the store they joined.
int bring_back_shops(const std::vector<Restorable>& stores, const std::vector<ShopRecord>& current, int mode,
                     const ShopRecord& values, const ShopListSink* list) {
  std::vector<HeldShop> held;
  for (const ShopRecord& shop : current) held.push_back({shop, {}});
  std::vector<std::pair<const Restorable*, std::vector<ShopRecord>>> chosen;
  for (const Restorable& aside : stores)
    if (auto shops = shops_to_bring_back(aside, held)) chosen.emplace_back(&aside, std::move(*shops));
  const std::string path = shop_store_path();
  int result = 0;
  StoreCallEnd end;
  std::vector<std::string> told;
  const bool ran = g_store_lock.run([&] {
    rt::RecordDb db;
    OpenNotes notes;
    KeyringEntries keyring;
    result = open_store(db, path, notes, keyring);
    for (const auto& [aside, shops] : chosen) {
      if (result != 1) break;
      // Another program on this folder asked its seller too, and brought
      // the store back while this one waited for the answer.
      if (taken_back_meanwhile(aside->path)) {
        told.push_back("另存的店铺数据已由另一个程序恢复：" + aside->path);
        continue;
      }
      if (!merge_shops(db, shops)) {
        result = -2;
        break;
      }
      const std::string renamed = take_out_of_set_aside_list(aside->path);
      told.push_back((shops.empty() ? "另存的店铺数据中的店铺都保留了现在的，没有恢复店铺。"
                                    : "已从另存的店铺数据恢复 " + std::to_string(shops.size()) + " 个店铺：" +
                                          shop_names(shops) + "。") +
                     (renamed.empty() ? "\n原文件未能改名：" + aside->path : "\n原文件已改名为：" + renamed));
      typed_key_done(aside->key, notes.opened_with);
    }
    end = run_mode_on_opened(db, path, result, mode, values, list);
    result = end.result;
  });
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    return kBusy;
  }
  for (const std::string& text : told) show_store_message(text);
  if (result < 0) show_store_message(store_failure_text(end.damaged, end.gave_up, path, mode));
  return result;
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
  g_set_aside_tried = false;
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
  std::string gave_up;
  OpenNotes notes;
  std::string holder;
  std::vector<Restorable> restorable;
  std::vector<ShopRecord> current;
  bool typed_key_opens_nothing = false;
  const bool ran = g_store_lock.run([&] {
    rt::RecordDb db;
    KeyringEntries keyring;
    result = open_store(db, path, notes, keyring);
    // -1 comes after a creation, which waited for the folder's other creators.
    if (result == -1) holder = notes.creation_gave_up_on;
    // A store set aside by this call was just tried with every key. One the
    // settings' key opens while the store does not open with it may be what
    // the seller typed it in for.
    if ((result == 1 || notes.settings_key_wrong) && notes.set_aside.empty() &&
        !g_set_aside_tried.exchange(true)) {
      if (result == 1) current = read_shops(db);
      restorable = find_restorable_stores(keyring, current, notes.opened_with);
      // Typed in for no store set aside either: a mistyped key, to be named.
      typed_key_opens_nothing =
          !notes.settings_key_passed_over.empty() && service_setting(kKeySetting) != notes.opened_with &&
          std::none_of(restorable.begin(), restorable.end(),
                       [](const Restorable& r) { return r.key.from == FoundKey::From::settings; });
    }
    // With stores to bring back the seller is asked first, outside the lock.
    if (result == 1 && restorable.empty()) result = run_mode(db, mode, values, list);
    // A damaged page must not pass for an empty store or a missing shop.
    damaged = db.status() == rt::RecordDbStatus::damaged || db.damaged();
    if (damaged) {
      result = -2;
      restorable.clear();
    }
    gave_up = gave_up_on(db, path);
  });
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    return kBusy;
  }
  if (result == -2 && notes.settings_key_wrong) {
    const auto typed_for = std::find_if(restorable.begin(), restorable.end(), [](const Restorable& r) {
      return r.key.from == FoundKey::From::settings;
    });
    if (typed_for != restorable.end() && put_in_place_of_store(*typed_for, mode, values, list, result))
      notes.settings_key_wrong = false;
    restorable.clear();
  }
  // Shown after the lock is left: a message box waits for the seller.
  tell_repeated_settings();
  if (typed_key_opens_nothing && result >= 0)
    show_store_message("设置文件 " + config_path() +
                       " 中[服务]的“店铺数据密码”打不开店铺数据，也打不开以前另存的店铺数据；店铺数据仍用" +
                       notes.settings_key_passed_over +
                       "打开。\n请把“店铺数据密码”改为要恢复的店铺数据的密码，或" +
                       (notes.settings_key_passed_over == told_key_name(FoundKey::From::kept)
                            ? "改回与“" + std::string(kKeptKeySetting) + "”相同。"
                            : std::string("把它清空。")));
  if (!notes.set_aside.empty())
    show_store_message(
        (notes.keyring_key_wrong ? "系统密钥环中的店铺数据密码（“" + std::string(kKeyLabel) +
                                       "”）无法打开店铺数据，其它能找到的密码也都不能，原店铺数据已另存为："
                                 : std::string("店铺数据密码丢失，原店铺数据无法打开，已另存为：")) +
        notes.set_aside + (result >= 0 ? "\n已新建店铺数据，请重新授权店铺。" : "\n新的店铺数据未能创建。") +
        "\n程序每次启动都会用设置中的“店铺数据密码”、系统密钥环中的各个密码和内置密码再试这个文件："
        "密钥环能再给出它的密码时，或把它的密码填入 " +
        config_path() + " [服务]的“店铺数据密码”后，程序会在启动时提出恢复其中的店铺。");
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  if (result == -1 && !notes.key_not_stored.empty())
    show_store_message("店铺数据密码无法保存，店铺数据未创建。\n" + notes.key_not_stored);
  else if (const std::string why = rt::folder_write_problem(folder); result == -1 && !why.empty())
    show_store_message("店铺文件创建失败：店铺数据文件夹" + why + "：" + folder);
  else if (result == -1 && !holder.empty())
    show_store_message("店铺文件创建失败：" + rt::lock_gave_up_text("店铺数据文件夹", folder, holder));
  else if (result == -1)
    show_store_message("店铺文件创建失败：" + path);
  if (result == -2 && !notes.settings_unreadable.empty())
    tell_unreadable_settings(notes.settings_unreadable);
  else if (result == -2 && notes.keyring_out_of_reach)
    tell_keyring_out_of_reach(*notes.keyring_out_of_reach);
  else if (result == -2 && notes.settings_key_wrong)
    show_store_message(store_failure_head(mode) + "：设置文件 " + config_path() +
                       " 中[服务]的“店铺数据密码”无法打开店铺数据 " + path +
                       "\n店铺数据保持原样：请把这项设置改为打开它的密码。");
  else if (result == -2)
    show_store_message(store_failure_text(damaged, gave_up, path, mode));
  if (result == 1 && !restorable.empty()) return bring_back_shops(restorable, current, mode, values, list);
  return result;
}

}  // namespace lark
