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
#include "store/shop_store_parts.h"
#include "store/store_lock.h"
#include "store/unreadable_settings.h"

namespace lark::shop_store_parts {

StoreLock g_store_lock{"店铺数据文件正被上一项操作使用（它在等待其它程序），请稍后再试"};

namespace {

rt::Guarded<CurrentShop> g_current;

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

}  // namespace

bool find_shop(rt::RecordDb& db, const std::string& shop_id) {
  return db.first() && db.find("shopid", shop_id);
}

namespace {

// A shop looked for and not found, or a store that could not be read: the
// two answer alike, and a store that failed its read (the journal's place
// taken, another program holding the file) must not tell the seller their
// shop is gone.
ShopResult not_found_or_failed(const rt::RecordDb& db) {
  return db.status() == rt::RecordDbStatus::ok ? ShopResult::NotFound : ShopResult::Failed;
}

}  // namespace

// Save's writes; with `empty_too` an empty text empties its field as well.
bool save_values(rt::RecordDb& db, const ShopRecord& v, bool empty_too) {
  for (const auto& [name, member] : kWrittenFields)
    if ((empty_too || !(v.*member).empty()) && !db.write(name, v.*member)) return false;
  return true;
}

std::vector<ShopRecord> read_shops(rt::RecordDb& db) {
  std::vector<ShopRecord> shops;
  for (bool more = db.first(); more; more = db.skip()) shops.push_back(read_shop(db));
  return shops;
}

// A call that gave up waiting for another program's write of the store,
// taken while `db` is as the call left it: the text naming that program and
// the file; empty for any other failure.
std::string gave_up_on(const rt::RecordDb& db, const std::string& path) {
  return db.status() == rt::RecordDbStatus::busy
             ? rt::lock_gave_up_text("店铺数据文件", path, db.gave_up_on())
             : std::string();
}

namespace {

// List, Login and Current only read, and a read (the shops opened at start
// among them) is no failed save.
bool only_reads(ShopMode mode) {
  switch (mode) {
    case ShopMode::List:
    case ShopMode::Login:
    case ShopMode::Current:
      return true;
    case ShopMode::Save:
    case ShopMode::Select:
    case ShopMode::Delete:
      break;
  }
  return false;
}

}  // namespace

std::string store_failure_head(ShopMode mode) {
  switch (mode) {
    case ShopMode::Save:
      return "店铺数据保存失败";
    case ShopMode::Select:
      return "店铺切换失败";
    case ShopMode::Delete:
      return "店铺移出失败";
    case ShopMode::List:
    case ShopMode::Login:
    case ShopMode::Current:
      break;
  }
  return "店铺数据读取失败";
}

std::string store_failure_text(const StoreCallEnd& end, const std::string& path, ShopMode mode) {
  if (end.damaged) return "店铺数据文件已损坏：" + path;
  if (!end.gave_up.empty()) return end.gave_up;
  const std::string head = store_failure_head(mode) + "：";
  // A save reads only to find where its write goes, and is told by the write.
  if (only_reads(mode) || (end.unread && mode != ShopMode::Save))
    return head + "店铺数据文件无法读取：" + path;
  // A write fails on the folder or the disk as often as on the file itself.
  return head + rt::file_write_failure("店铺数据", path);
}

namespace {

// Select and Delete come with their shop found and current.
ShopResult run_mode_steps(rt::RecordDb& db, ShopMode mode, const ShopRecord& v, const ShopListSink* list) {
  switch (mode) {
    case ShopMode::Save: {
      if (!db.begin()) return ShopResult::Failed;
      ShopResult result = ShopResult::Updated;
      if (!find_shop(db, v.shop_id)) {
        // A read failed inside the write would add the shop a second time.
        if (not_found_or_failed(db) == ShopResult::Failed) return ShopResult::Failed;
        result = ShopResult::Added;
        if (!db.append_blank() || !db.write("shopid", v.shop_id)) return ShopResult::Failed;
      }
      if (!save_values(db, v) || !db.commit()) return ShopResult::Failed;
      return result;
    }
    case ShopMode::List: {
      if (!list) return ShopResult::Done;
      if (list->clear) list->clear();
      const long long now = store_unix_ms() / 1000;
      const std::int64_t count = db.record_count();
      for (std::int64_t i = 1; i <= count && db.go_to(i); ++i) {
        const long long expiry = text_to_int64(db.read("tokenexp"));
        if (list->add_row)
          list->add_row({std::to_string(i), db.read("shopname"), db.read("shopid"), db.read("shopn"),
                         time_to_text(unix_time_to_datetime(expiry), 1, 0), expiry > now ? "正常" : "失效"});
      }
      return ShopResult::Done;
    }
    case ShopMode::Select: {
      if (!db.begin()) return ShopResult::Failed;
      CurrentShop chosen;
      for (bool more = db.first(); more; more = db.skip()) {
        const bool match = db.read("shopid") == v.shop_id;
        if (match) chosen = read_current(db);
        if (!db.write("selected", match ? "1" : "0")) return ShopResult::Failed;
      }
      if (!db.commit()) return ShopResult::Failed;
      set_current_shop(chosen);
      return ShopResult::Done;
    }
    case ShopMode::Delete: {
      if (!db.begin() || !db.mark_deleted() || !db.purge() || !db.commit()) return ShopResult::Failed;
      return ShopResult::Done;
    }
    case ShopMode::Login: {
      if (!find_shop(db, v.shop_id)) return not_found_or_failed(db);
      g_current.with([&](CurrentShop& current) {
        current.login_name = db.read("shopn");
        current.password = db.read("shopp");
        current.cookie = db.read("shopcookie");
      });
      return ShopResult::Done;
    }
    case ShopMode::Current: {
      if (db.record_count() == 0) return not_found_or_failed(db);
      if (!(db.first() && db.find("selected", "1"))) db.first();
      set_current_shop(read_current(db));
      return ShopResult::Done;
    }
  }
  return ShopResult::NotFound;
}

}  // namespace

StoreCallEnd run_mode(rt::RecordDb& db, ShopMode mode, const ShopRecord& v, const ShopListSink* list) {
  StoreCallEnd end;
  // Switching to a shop or removing it first finds it; a store that fails
  // that read is told as one that cannot be read, not as a failed write.
  if ((mode == ShopMode::Select || mode == ShopMode::Delete) && !find_shop(db, v.shop_id)) {
    end.result = not_found_or_failed(db);
    end.unread = true;
    return end;
  }
  end.result = run_mode_steps(db, mode, v, list);
  return end;
}

ShopResult opened_result(StoreOpened opened) {
  switch (opened) {
    case StoreOpened::Open:
      return ShopResult::Done;
    case StoreOpened::NotCreated:
      return ShopResult::NotCreated;
    case StoreOpened::Failed:
      break;
  }
  return ShopResult::Failed;
}

StoreCallEnd run_mode_on_opened(rt::RecordDb& db, const std::string& path, ShopResult opened, ShopMode mode,
                                const ShopRecord& values, const ShopListSink* list) {
  StoreCallEnd end;
  if (opened == ShopResult::Done)
    end = run_mode(db, mode, values, list);
  else
    end.result = opened;
  end.damaged = db.status() == rt::RecordDbStatus::damaged || db.damaged();
  if (end.damaged) end.result = ShopResult::Failed;
  end.gave_up = gave_up_on(db, path);
  return end;
}

}  // namespace lark::shop_store_parts

namespace lark {

CurrentShop current_shop() { return shop_store_parts::g_current.get(); }

void set_current_shop(const CurrentShop& shop) { shop_store_parts::g_current.set(shop); }

bool update_current_shop(const std::function<bool(CurrentShop&)>& change) {
  return shop_store_parts::g_current.with([&](CurrentShop& current) {
    CurrentShop changed = current;
    if (!change(changed)) return false;
    current = std::move(changed);
    return true;
  });
}

std::string shop_store_path() {
  return rt::join_path(rt::join_path(rt::program_folder(), "shop"), "shops.dat");
}

ShopResult LocalStore::shop_record(ShopMode mode, const ShopRecord& values, const ShopListSink* list) {
  using namespace shop_store_parts;
  const std::string path = shop_store_path();
  ShopResult result = ShopResult::NotFound;
  StoreCallEnd end;
  OpenNotes notes;
  std::string holder;
  std::vector<Restorable> restorable;
  std::vector<ShopRecord> current;
  bool typed_key_opens_nothing = false;
  const bool ran = g_store_lock.run([&] {
    rt::RecordDb db;
    KeyringEntries keyring;
    result = opened_result(open_store(db, path, notes, keyring));
    end.unread = result == ShopResult::Failed;
    // NotCreated comes after a creation, which waited for the folder's other creators.
    if (result == ShopResult::NotCreated) holder = notes.creation_gave_up_on;
    // A store set aside by this call was just tried with every key. One the
    // settings' key opens while the store does not open with it may be what
    // the seller typed it in for.
    const bool open = result == ShopResult::Done;
    if ((open || notes.settings_key_wrong) && notes.set_aside.empty() && first_look_at_set_aside()) {
      if (open) current = read_shops(db);
      restorable = find_restorable_stores(keyring, current, notes.opened_with, notes);
      // Typed in for no store set aside either: a mistyped key, to be named.
      typed_key_opens_nothing = !notes.settings_key_passed_over.empty() &&
                                service_setting(kKeySetting) != notes.opened_with &&
                                !notes.settings_key_opened_aside;
    }
    // With stores to bring back the seller is asked first, outside the lock.
    if (open && restorable.empty()) {
      end = run_mode(db, mode, values, list);
      result = end.result;
    }
    // A damaged page must not pass for an empty store or a missing shop.
    end.damaged = db.status() == rt::RecordDbStatus::damaged || db.damaged();
    if (end.damaged) {
      result = ShopResult::Failed;
      restorable.clear();
    }
    end.gave_up = gave_up_on(db, path);
  });
  if (!ran) {
    show_store_message(g_store_lock.refusal());
    return ShopResult::Refused;
  }
  if (result == ShopResult::Failed && notes.settings_key_wrong) {
    const auto typed_for = std::find_if(restorable.begin(), restorable.end(), [](const Restorable& r) {
      return r.key.from == FoundKey::From::settings;
    });
    if (typed_for != restorable.end() && put_in_place_of_store(*typed_for, mode, values, list, result))
      notes.settings_key_wrong = false;
    restorable.clear();
  }
  // Shown after the lock is left: a message box waits for the seller.
  tell_repeated_settings();
  tell_key_place_not_saved(notes);
  if (typed_key_opens_nothing && !shop_call_failed(result))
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
        notes.set_aside +
        (!shop_call_failed(result) ? "\n已新建店铺数据，请重新授权店铺。" : "\n新的店铺数据未能创建。") +
        "\n程序每次启动都会用设置中的“店铺数据密码”、系统密钥环中的各个密码和内置密码再试这个文件："
        "密钥环能再给出它的密码时，或把它的密码填入 " +
        config_path() + " [服务]的“店铺数据密码”后，程序会在启动时提出恢复其中的店铺。");
  const std::string folder = rt::join_path(rt::program_folder(), "shop");
  if (result == ShopResult::NotCreated && !notes.key_not_stored.empty())
    show_store_message("店铺数据密码无法保存，店铺数据未创建。\n" + notes.key_not_stored);
  else if (const std::string why = rt::folder_write_problem(folder);
           result == ShopResult::NotCreated && !why.empty())
    show_store_message("店铺文件创建失败：店铺数据文件夹" + why + "：" + folder);
  else if (result == ShopResult::NotCreated && !holder.empty())
    show_store_message("店铺文件创建失败：" + rt::lock_gave_up_text("店铺数据文件夹", folder, holder));
  else if (result == ShopResult::NotCreated)
    show_store_message("店铺文件创建失败：" + path);
  if (result == ShopResult::Failed && !notes.settings_unreadable.empty())
    tell_unreadable_settings(notes.settings_unreadable);
  else if (result == ShopResult::Failed && notes.keyring_out_of_reach)
    tell_keyring_out_of_reach(*notes.keyring_out_of_reach);
  else if (result == ShopResult::Failed && notes.settings_key_wrong)
    show_store_message(store_failure_head(mode) + "：设置文件 " + config_path() +
                       " 中[服务]的“店铺数据密码”无法打开店铺数据 " + path +
                       "\n店铺数据保持原样：请把这项设置改为打开它的密码。");
  else if (result == ShopResult::Failed)
    show_store_message(store_failure_text(end, path, mode));
  if (result == ShopResult::Done && !restorable.empty())
    return bring_back_shops(restorable, current, mode, values, list);
  return result;
}

void forget_shop_store_key() {
  shop_store_parts::forget_keyring_answers();
  shop_store_parts::forget_set_aside_look();
}

}  // namespace lark
