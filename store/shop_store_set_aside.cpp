#include "store/shop_store_parts.h"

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

namespace lark::shop_store_parts {
namespace {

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
void typed_key_done(const FoundKey& opened_aside, const std::string& store_key, OpenNotes& notes) {
  if (opened_aside.from != FoundKey::From::settings || opened_aside.key == store_key ||
      service_setting(kKeySetting) != opened_aside.key)
    return;
  note_not_saved(notes,
                 set_service_setting(kKeySetting, kept_key() == store_key ? store_key : std::string()));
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

}  // namespace

// The stores set aside a key found now opens and that hold shops `current`
// lacks; one with nothing to bring back is renamed out of the list at once.
std::vector<Restorable> find_restorable_stores(KeyringEntries& keyring,
                                               const std::vector<ShopRecord>& current,
                                               const std::string& store_key, OpenNotes& notes) {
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
    if (key && key->from == FoundKey::From::settings) notes.settings_key_opened_aside = true;
    if (!key || damaged) continue;
    if (!all_shops_held(shops, current)) {
      found.push_back({path, *key, std::move(shops)});
    } else if (!take_out_of_set_aside_list(path).empty()) {
      typed_key_done(*key, store_key, notes);
    }
  }
  return found;
}

bool first_look_at_set_aside() { return !g_set_aside_tried.exchange(true); }

void forget_set_aside_look() { g_set_aside_tried = false; }

// The settings' key does not open the store but opens one set aside (where
// no keyring runs, the key typed in took the place of the newer store's):
// asks whether that one becomes the store again, the newer one set aside in
// its turn, and then runs the call's mode on it. False when the seller
// keeps the store as it is; `result` is the mode's otherwise.
bool put_in_place_of_store(const Restorable& aside, ShopMode mode, const ShopRecord& values,
                           const ShopListSink* list, ShopResult& result) {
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
  bool swapped = false;
  OpenNotes moved, notes;
  const bool ran = g_store_lock.run([&] {
    result = ShopResult::Failed;
    elsewhere = taken_back_meanwhile(aside.path);
    if (!elsewhere) {
      if (!set_aside_lost_store(path, moved)) return;
      rt::recorddb_release(aside.path);
      if (!rt::move_file(aside.path, path)) {
        // The store goes back where it was; one that cannot keeps the name
        // it was just given, which the seller is told.
        if (rt::move_file(moved.set_aside, path)) moved.set_aside.clear();
        return;
      }
      swapped = true;
    }
    rt::RecordDb db;
    KeyringEntries keyring;
    end =
        run_mode_on_opened(db, path, opened_result(open_store(db, path, notes, keyring)), mode, values, list);
    result = end.result;
  });
  tell_key_place_not_saved(notes);
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    result = ShopResult::Refused;
  } else if (elsewhere) {
    if (!shop_call_failed(result))
      show_store_message("另一个程序已先改用以前另存的店铺数据，其中有店铺：" + shop_names(aside.shops) +
                         "。");
    else
      show_store_message(store_failure_text(end, path, mode));
  } else if (!swapped) {
    show_store_message("店铺数据保存失败：以前另存的店铺数据未能改回店铺数据：" + aside.path +
                       (moved.set_aside.empty()
                            ? std::string()
                            : "\n原来的店铺数据未能放回原处，已另存为：" + moved.set_aside +
                                  "\n找到它的密码后，程序会在启动时提出恢复其中的店铺。"));
  } else {
    show_store_message("已改用以前另存的店铺数据，其中有店铺：" + shop_names(aside.shops) +
                       "。\n原来的店铺数据已另存为：" + moved.set_aside +
                       "\n找到它的密码后，程序会在启动时提出恢复其中的店铺。");
    if (shop_call_failed(result)) show_store_message(store_failure_text(end, path, mode));
  }
  return true;
}

// Brings back the shops of the stores set aside the seller chose, then runs
// the call's own mode on the store they joined.
ShopResult bring_back_shops(const std::vector<Restorable>& stores, const std::vector<ShopRecord>& current,
                            ShopMode mode, const ShopRecord& values, const ShopListSink* list) {
  std::vector<HeldShop> held;
  for (const ShopRecord& shop : current) held.push_back({shop, {}});
  std::vector<std::pair<const Restorable*, std::vector<ShopRecord>>> chosen;
  for (const Restorable& aside : stores)
    if (auto shops = shops_to_bring_back(aside, held)) chosen.emplace_back(&aside, std::move(*shops));
  const std::string path = shop_store_path();
  ShopResult result = ShopResult::NotFound;
  StoreCallEnd end;
  std::vector<std::string> told;
  OpenNotes notes;
  const bool ran = g_store_lock.run([&] {
    rt::RecordDb db;
    KeyringEntries keyring;
    result = opened_result(open_store(db, path, notes, keyring));
    for (const auto& [aside, shops] : chosen) {
      if (result != ShopResult::Done) break;
      // Another program on this folder asked its seller too, and brought
      // the store back while this one waited for the answer.
      if (taken_back_meanwhile(aside->path)) {
        told.push_back("另存的店铺数据已由另一个程序恢复：" + aside->path);
        continue;
      }
      if (!merge_shops(db, shops)) {
        result = ShopResult::Failed;
        break;
      }
      const std::string renamed = take_out_of_set_aside_list(aside->path);
      told.push_back((shops.empty() ? "另存的店铺数据中的店铺都保留了现在的，没有恢复店铺。"
                                    : "已从另存的店铺数据恢复 " + std::to_string(shops.size()) + " 个店铺：" +
                                          shop_names(shops) + "。") +
                     (renamed.empty() ? "\n原文件未能改名：" + aside->path : "\n原文件已改名为：" + renamed));
      typed_key_done(aside->key, notes.opened_with, notes);
    }
    end = run_mode_on_opened(db, path, result, mode, values, list);
    result = end.result;
  });
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    return ShopResult::Refused;
  }
  for (const std::string& text : told) show_store_message(text);
  tell_key_place_not_saved(notes);
  if (shop_call_failed(result)) show_store_message(store_failure_text(end, path, mode));
  return result;
}

}  // namespace lark::shop_store_parts
