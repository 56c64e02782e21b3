// The shop store's three subjects share these: settling the store's key
// (shop_store_key.cpp), the roads that bring a store set aside back, with
// their questions (shop_store_set_aside.cpp), and the records and the calls
// made on them (shop_store.cpp). Only those three sources include it.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "runtime/secret_store.h"
#include "store/shop_store.h"
#include "store/store_lock.h"

namespace lark::shop_store_parts {

inline constexpr std::string_view kDefaultPassword = "Gm4LpX8eTw2YcN7qHd5RjB3sKf9VaZ6u";

inline constexpr std::string_view kKeySetting = "店铺数据密码";
inline constexpr std::string_view kKeySecret = "shop-store-key";
inline constexpr std::string_view kKeyLabel = "Larkspan shop store key";
// Says the key went to the keyring (written by earlier versions), so a run
// that cannot reach the keyring knows the store is not lost, only out of
// reach for now.
inline constexpr std::string_view kKeyPlaceSetting = "店铺数据密码位置";
inline constexpr std::string_view kKeyPlaceKeyring = "密钥环";
// The store's own identifier, made with its key and kept beside the store:
// the keyring entry is found by it, so a folder that is moved, renamed or
// restored keeps its shops. Earlier versions found the entry by the program
// folder; such an entry is moved over to an identifier once it opens the store.
inline constexpr std::string_view kStoreIdSetting = "店铺数据标识";
// Where no keyring runs, the key kept in "店铺数据密码" is written here as
// well: a seller who types a store set aside's key into "店铺数据密码", as
// the box that set it aside tells, puts it in the current store's key's
// place, and the current store must still open (and the typed key's store
// be merged into it under its own key).
inline constexpr std::string_view kKeptKeySetting = "店铺数据现用密码";

// Stores set aside keep this name until a key found later opens them and
// their shops are brought back; then they are renamed out of the list.
inline constexpr std::string_view kSetAsidePrefix = "shops-密码丢失-";
inline constexpr std::string_view kRestoredPrefix = "shops-已恢复-";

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
  // A write of where the key is (moved to or from the settings file) that the
  // file did not take; what it would have changed is as it was.
  std::optional<rt::IniWritten> setting_not_saved;
  // "店铺数据密码" opened a store set aside: whatever it does not open, it
  // is no mistyped key.
  bool settings_key_opened_aside = false;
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

// The fields Save writes, in the order the store has always written them.
inline constexpr std::pair<const char*, std::string ShopRecord::*> kWrittenFields[] = {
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

// A store set aside that a key found this run opens, with its shops.
struct Restorable {
  std::string path;
  FoundKey key;
  std::vector<ShopRecord> shops;
};

// Every call on the store runs under this lock.
extern StoreLock g_store_lock;

// --- The key (shop_store_key.cpp)
// Every key the program can find, each tried once with `opens` (keys in
// `tried` not again): the settings' own, the one kept beside it, the
// built-in one, then each keyring
// entry's own secret. The first that opens, if one does. Both the store and
// the stores set aside are opened through here, so a key found for one is
// found for the other.
std::optional<FoundKey> first_key_that_opens(const std::function<bool(const std::string&)>& opens,
                                             KeyringEntries& keyring, std::vector<std::string> tried = {});

std::string told_key_name(FoundKey::From from);

// A store made with a key of its own whose key is gone (the keyring no
// longer holds it, or nothing records where it went): nothing can open it
// again. It is moved aside, not deleted, in case the key turns up.
bool set_aside_lost_store(const std::string& path, OpenNotes& notes);

// What opening the store came to.
enum class StoreOpened {
  Open,        // open, made first where it was missing or a creation was cut short
  NotCreated,  // missing, and it could not be made
  Failed       // neither opened nor made: `notes` and the handle's status say why
};

// Opens the store, creating it when it is missing or a creation was cut
// short. A key out of reach touches nothing: the store, the settings and the
// keyring stay as they are for a later run.
StoreOpened open_store(rt::RecordDb& db, const std::string& path, OpenNotes& notes, KeyringEntries& keyring);
// open_store's answer as a call's result: Done when the store is open.
ShopResult opened_result(StoreOpened opened);

// Once a run: every later call of the run answers Failed without asking again.
void tell_keyring_out_of_reach(rt::SecretState state);

// Keeps the first write of where the key is that the settings file refused,
// to be told once the store's lock is left.
void note_not_saved(OpenNotes& notes, rt::IniWritten written);

// Tells the seller of a write of where the key is that the settings file
// refused while the store opened, as every settings write that fails is
// told: once a run, with what to do. Called once the store's lock is left.
void tell_key_place_not_saved(const OpenNotes& notes);

// The key kept in the settings file where no keyring ran (empty once it
// moved to a keyring).
std::string kept_key();
// Forgets what the keyring answered this run (the next call asks again).
void forget_keyring_answers();

// --- The records (shop_store.cpp)
bool find_shop(rt::RecordDb& db, const std::string& shop_id);
// Save's writes; with `empty_too` an empty text empties its field as well.
bool save_values(rt::RecordDb& db, const ShopRecord& v, bool empty_too = false);
std::vector<ShopRecord> read_shops(rt::RecordDb& db);
// A call that gave up waiting for another program's write of the store,
// taken while `db` is as the call left it: the text naming that program and
// the file; empty for any other failure.
std::string gave_up_on(const rt::RecordDb& db, const std::string& path);

// How a set-aside road's call ended under the lock: the mode's result on the
// store as opened, Failed for a damaged store whatever the mode made of it,
// and the text of a wait that gave up on another program.
struct StoreCallEnd {
  ShopResult result = ShopResult::Failed;
  bool damaged = false;
  std::string gave_up;
  // The call failed on reading the store, before it came to write.
  bool unread = false;
};

// How a call that Failed is told: by what the seller asked (a save, a switch
// to a shop, its removal, or a read such as the shops opened at start).
std::string store_failure_head(ShopMode mode);

// A call that Failed, as the seller is told of it: a damaged file, the
// program a wait gave up on, or else what failed and on what: the file that
// cannot be read, the folder that refuses writes, a full disk, or the file.
std::string store_failure_text(const StoreCallEnd& end, const std::string& path, ShopMode mode);

// The mode's result and whether it failed on reading (damaged and gave_up
// are left for the caller, who sees the store as the call left it).
StoreCallEnd run_mode(rt::RecordDb& db, ShopMode mode, const ShopRecord& v, const ShopListSink* list);

StoreCallEnd run_mode_on_opened(rt::RecordDb& db, const std::string& path, ShopResult opened, ShopMode mode,
                                const ShopRecord& values, const ShopListSink* list);

// --- Stores set aside (shop_store_set_aside.cpp)
// True the first time a run asks (at start): the stores set aside are
// looked at once a run, after the store itself opened.
bool first_look_at_set_aside();
void forget_set_aside_look();
// The stores set aside a key found now opens and that hold shops `current`
// lacks; one with nothing to bring back is renamed out of the list at once.
std::vector<Restorable> find_restorable_stores(KeyringEntries& keyring,
                                               const std::vector<ShopRecord>& current,
                                               const std::string& store_key, OpenNotes& notes);
// The settings' key does not open the store but opens one set aside (where
// no keyring runs, the key typed in took the place of the newer store's):
// asks whether that one becomes the store again, the newer one set aside in
// its turn, and then runs the call's mode on it. False when the seller
// keeps the store as it is; `result` is the mode's otherwise.
bool put_in_place_of_store(const Restorable& aside, ShopMode mode, const ShopRecord& values,
                           const ShopListSink* list, ShopResult& result);
// Brings back the shops of the stores set aside the seller chose, then runs
// the call's own mode on the store they joined.
ShopResult bring_back_shops(const std::vector<Restorable>& stores, const std::vector<ShopRecord>& current,
                            ShopMode mode, const ShopRecord& values, const ShopListSink* list);

}  // namespace lark::shop_store_parts
