#include "store/shop_store_parts.h"

#include <algorithm>
#include <atomic>
#include <map>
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

namespace lark::shop_store_parts {
namespace {

const std::vector<std::string>& field_names() {
  static const std::vector<std::string> names = {"uid",        "token",  "tokenexp",  "retoken",
                                                 "retokenexp", "shopid", "shopname",  "selected",
                                                 "shopn",      "shopp",  "shopcookie"};
  return names;
}

// Keeps the store's key in the settings file, in both of its places; false
// when the file did not take it.
rt::IniWritten keep_in_settings(const std::string& key) {
  rt::IniWritten kept = set_service_setting(kKeySetting, key);
  return kept ? set_service_setting(kKeptKeySetting, key) : kept;
}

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
// The keyring's own calls run under its lock too, not only the answers:
// two threads asking at once would each make the seller unlock.
struct KeyringRun {
  std::map<std::string, rt::SecretAnswer> answers;
  bool took_no_key = false;  // a key could not be moved into it this run
  bool told_out_of_reach = false;
};
rt::Guarded<KeyringRun> g_keyring;

rt::SecretAnswer keyring_answer(std::string_view attribute, const std::string& value) {
  const std::string entry = std::string(attribute) + ':' + value;
  return g_keyring.with([&](KeyringRun& run) {
    if (const auto known = run.answers.find(entry); known != run.answers.end()) return known->second;
    rt::SecretAnswer answer = rt::secret_find(kKeySecret, attribute, value);
    if (answer.state != rt::SecretState::absent) run.answers[entry] = answer;
    return answer;
  });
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

// How keeping a key in the keyring ended: kept when the keyring holds it
// and the settings name its identifier.
struct InKeyring {
  bool kept = false;
  rt::IniWritten id_recorded{true, {}};  // false: the settings file refused the identifier
};

// Stores the key under a new identifier and records the identifier in the
// settings (the keyring is read back, not taken on trust). An identifier
// the settings did not take leaves no entry behind.
InKeyring keep_in_keyring(const std::string& key) {
  const std::string id = new_store_id();
  if (id.empty()) return {};
  const bool stored = g_keyring.with([&](KeyringRun& run) {
    if (!rt::secret_store(kKeySecret, "store", id, kKeyLabel, key)) return false;
    const rt::SecretAnswer back = rt::secret_find(kKeySecret, "store", id);
    if (back.state != rt::SecretState::found || back.secret != key) return false;
    run.answers["store:" + id] = back;
    return true;
  });
  if (!stored) return {};
  rt::IniWritten recorded = set_service_setting(kStoreIdSetting, id);
  if (!recorded) rt::secret_remove(kKeySecret, "store", id);
  return {recorded.written, std::move(recorded)};
}

// The store holds tokens, passwords and cookies: a new one gets a key of its
// own, unless the seller set one. It goes to the keyring where one runs and
// only otherwise to the settings file (owner-only).
std::string new_store_password(OpenNotes& notes) {
  std::string pw = service_setting(kKeySetting);
  if (!pw.empty()) return pw;
  pw = rt::recorddb_random_password();
  if (pw.empty()) return {};
  // A keyring the settings cannot name leaves the settings file as the
  // key's place, which is told below when it refuses the key too.
  if (keep_in_keyring(pw).kept) return pw;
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
void settle_key(const StoreKey& found, OpenNotes& notes) {
  const bool by_folder = found.from == StoreKey::From::keyring && found.by_folder;
  const bool from_settings =
      found.from == StoreKey::From::settings && service_setting(kKeySetting) == found.key;
  if (!by_folder && !from_settings) return;
  // Where the key stays in the file, its second place holds it too (a store
  // of an earlier version gets it here).
  const auto stays_in_settings = [&] {
    if (from_settings && kept_key() != found.key)
      note_not_saved(notes, set_service_setting(kKeptKeySetting, found.key));
  };
  if (g_keyring.with([](const KeyringRun& run) { return run.took_no_key; })) {
    stays_in_settings();
    return;
  }
  if (InKeyring moved = keep_in_keyring(found.key); !moved.kept) {
    note_not_saved(notes, std::move(moved.id_recorded));
    g_keyring.with([](KeyringRun& run) { run.took_no_key = true; });
    stays_in_settings();
    return;
  }
  // The entry under the program folder stays: a backup of the folder made
  // before the store had an identifier, restored with its settings, still
  // finds its key there (and an earlier version run on it looks only there).
  // A file that cannot be changed keeps the key too: the store still opens,
  // and the next start tries again.
  if (by_folder) return;
  rt::IniWritten cleared = set_service_setting(kKeySetting, "");
  if (cleared) cleared = set_service_setting(kKeptKeySetting, "");
  note_not_saved(notes, std::move(cleared));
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
    g_keyring.with([&](KeyringRun& run) {
      run.answers[found->attribute + ':' + found->value] = {rt::SecretState::found, found->key};
    });
    // Found again by its identifier from now on, where a look-up by it
    // gives this key; an entry the look-up passes over (another keyring
    // holds one for the same identifier, or the entry is of the folder's
    // path) gets an identifier of its own beside it, or every start would
    // ask the keyring that holds it again.
    if (found->attribute == "store" &&
        rt::secret_find(kKeySecret, "store", found->value).secret == found->key)
      note_not_saved(notes, set_service_setting(kStoreIdSetting, found->value));
    else
      note_not_saved(notes, keep_in_keyring(found->key).id_recorded);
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

}  // namespace

// Every key the program can find, each tried once with `opens` (keys in
// `tried` not again): the settings' own, the one kept beside it, the
// built-in one, then each keyring
// entry's own secret. The first that opens, if one does. Both the store and
// the stores set aside are opened through here, so a key found for one is
// found for the other.
std::optional<FoundKey> first_key_that_opens(const std::function<bool(const std::string&)>& opens,
                                             KeyringEntries& keyring, std::vector<std::string> tried) {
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

// Opens the store, creating it when it is missing or a creation was cut
// short. A key out of reach touches nothing: the store, the settings and the
// keyring stay as they are for a later run.
StoreOpened open_store(rt::RecordDb& db, const std::string& path, OpenNotes& notes, KeyringEntries& keyring) {
  using S = rt::RecordDbStatus;
  using From = StoreKey::From;
  const StoreKey found = store_key();
  if (found.from == From::unreadable) {
    notes.settings_unreadable = found.why;
    return StoreOpened::Failed;
  }
  if (found.from == From::out_of_reach) {
    notes.keyring_out_of_reach = found.keyring_state;
    return StoreOpened::Failed;
  }
  const bool known = found.from == From::settings || found.from == From::keyring;
  notes.opened_with = known ? found.key : std::string(kDefaultPassword);
  if (db.open(path, notes.opened_with)) {
    settle_key(found, notes);
    return StoreOpened::Open;
  }
  if (db.status() == S::unreadable) {
    if (open_with_any_key(db, path, found, notes, keyring)) return StoreOpened::Open;
    if (notes.keyring_out_of_reach) return StoreOpened::Failed;
    // The seller's own key (or one kept there where no keyring ran) that
    // does not open the store is a fault of the setting, not a lost key.
    if (found.from == From::settings) {
      notes.settings_key_wrong = true;
      return StoreOpened::Failed;
    }
    if (!set_aside_lost_store(path, notes)) return StoreOpened::Failed;
    notes.keyring_key_wrong = found.from == From::keyring;
  } else if (db.status() != S::missing && db.status() != S::unfinished) {
    return StoreOpened::Failed;
  }
  create_shop_store(path, notes);
  notes.opened_with = shop_table_password();
  if (db.open(path, notes.opened_with)) return StoreOpened::Open;
  return db.status() == S::missing || db.status() == S::unfinished ? StoreOpened::NotCreated
                                                                   : StoreOpened::Failed;
}

// Once a run: every later call of the run answers Failed without asking again.
void tell_keyring_out_of_reach(rt::SecretState state) {
  if (g_keyring.with([](KeyringRun& run) { return std::exchange(run.told_out_of_reach, true); })) return;
  if (state == rt::SecretState::locked)
    show_store_message(
        "店铺数据密码保存在系统密钥环中，密钥环已锁定且未能解锁，本次运行不使用店铺数据。\n"
        "店铺数据和密钥环中的密码都保持原样：解锁密钥环后重新启动程序，店铺即可恢复。");
  else
    show_store_message(
        "店铺数据密码保存在系统密钥环中，当前无法访问密钥环，本次运行不使用店铺数据。\n"
        "店铺数据保持原样：请在能使用密钥环的桌面会话中启动程序。");
}

// A write of where the key is that the settings file did not take. What it
// would have changed stays as it was, and a later start tries again; the
// seller hears of the first one, once the store's lock is left.
void note_not_saved(OpenNotes& notes, rt::IniWritten written) {
  if (!written && !notes.setting_not_saved) notes.setting_not_saved = std::move(written);
}

void tell_key_place_not_saved(const OpenNotes& notes) {
  if (notes.setting_not_saved) tell_setting_not_saved(*notes.setting_not_saved, show_store_message);
}

// The key kept in the settings file where no keyring ran (empty once it
// moved to a keyring).
std::string kept_key() { return service_setting(kKeptKeySetting); }

void forget_keyring_answers() { g_keyring.set({}); }

}  // namespace lark::shop_store_parts

namespace lark {

std::string shop_table_password() {
  using shop_store_parts::StoreKey;
  const StoreKey found = shop_store_parts::store_key();
  const bool known = found.from == StoreKey::From::settings || found.from == StoreKey::From::keyring;
  return known ? found.key : std::string(shop_store_parts::kDefaultPassword);
}

}  // namespace lark
