// The shop store "shop/shops.dat": one record per authorised shop.
//
// LocalStore::shop_record (mode, values, list): see ShopMode and ShopResult.
// Every failure (Refused, Failed, NotCreated) has been shown to the seller:
// "店铺文件创建失败" or, by what was asked, "店铺数据保存失败", "店铺数据读取失败",
// "店铺切换失败" or "店铺移出失败", with the cause and the file, or
// "店铺数据文件已损坏：<path>". A call that gave up waiting names the program.
// Calls from the window thread run as the product store's do.
//
// Tokens, the back-office password and cookies are secrets: never log or show them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lark {

// What a call does with the shop store.
enum class ShopMode {
  Save,  // finds the shop by id or appends it, then writes every non-empty value
  List,  // rebuilds the list: 序号, 店铺名称, 店铺ID, 店铺账号, 授权过期时间, 授权状态
  Select,  // makes the shop the current one (selected "1", all others "0")
  Delete,  // removes the shop's record for good
  Login,   // copies the shop's login name, password and cookie into CurrentShop
  Current  // copies the selected shop (else the first) into CurrentShop
};

// What came of a shop store call. The store tells the seller of a failure
// itself, naming the file and the cause; callers act on the result's name
// alone, and no seller is shown its number.
enum class ShopResult {
  Refused = -4,     // the calling thread is inside the store already (a call made from within a call)
  Failed = -2,      // the store could not be opened or written, or it is damaged
  NotCreated = -1,  // the store file could not be created
  NotFound = 0,     // no shop with that id; Current: the store holds no shop
  Done = 1,         // List, Select, Delete, Login and Current did what they do
  Added = 3,        // Save: a new shop was appended
  Updated = 2       // Save: the shop was there and its values were written
};

// True for a call that failed and was shown to the seller; NotFound is an
// answer, not a failure.
constexpr bool shop_call_failed(ShopResult result) {
  switch (result) {
    case ShopResult::Refused:
    case ShopResult::Failed:
    case ShopResult::NotCreated:
      return true;
    case ShopResult::NotFound:
    case ShopResult::Done:
    case ShopResult::Added:
    case ShopResult::Updated:
      return false;
  }
  return true;
}

// The texts of one shop, as shop_record takes them.
struct ShopRecord {
  std::string uid;
  std::string shop_id;
  std::string shop_name;
  std::string token;
  std::string token_expiry;  // Unix seconds
  std::string refresh_token;
  std::string refresh_expiry;  // Unix seconds
  std::string selected;        // "1" the shop in use, "0" the others
  std::string login_name;
  std::string password;
  std::string cookie;
};

// The shop in use, mirrored program-wide (no uid and no selected flag).
struct CurrentShop {
  std::string shop_id;
  std::string shop_name;
  std::string token;
  std::string token_expiry;
  std::string refresh_token;
  std::string refresh_expiry;
  std::string login_name;
  std::string password;
  std::string cookie;
};

CurrentShop current_shop();
void set_current_shop(const CurrentShop& shop);
// Changes the current shop in one step under its lock, so that a token
// refresh and a shop switch never drop each other's writes. `change` returns
// false to leave the shop as it was; the result says whether it was changed.
bool update_current_shop(const std::function<bool(CurrentShop&)>& change);

// Where ShopMode::List puts the shop list (the shop manager's report list).
struct ShopListSink {
  std::function<void()> clear;
  std::function<void(const std::vector<std::string>& cells)> add_row;
};

// The table password of the shop store: the "服务" setting "店铺数据密码"
// when the seller set one, else the key the desktop's keyring holds for this
// program folder. A store created while neither is there gets a random key,
// kept in the keyring where one runs and otherwise in the setting (and in
// "店铺数据现用密码" beside it, which a key typed over it leaves); a key
// that opens the store from the setting moves to the keyring once one runs.
// A store made with the built-in password keeps opening with it. A store the
// key named this way does not open is tried with every key of the program's
// kind the keyring holds before its key counts as lost. A store set aside
// for a lost key is tried again at the first call of each run with every key
// found then; when one opens it, the seller is asked whether to bring its
// shops back into the store (one holding nothing the store lacks is renamed
// out of the list without asking).
std::string shop_table_password();
// Forgets the key taken from the keyring this run, as a new run starts
// without it (tests of a keyring that went away).
void forget_shop_store_key();
std::string shop_store_path();

}  // namespace lark
