// Settings out of reach are not settings missing: while "Config.ini" is there
// but cannot be read, no store keyed by what it holds is opened with a
// default key, set aside, created or written, and the seller hears why once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/product_record.h"
#include "store/shop_store.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/seller_rights.h"
#include "tests/support/test_home.h"

using lark::shop_call_failed;
using lark::ShopMode;
using lark::ShopResult;

namespace {

using Fields = std::vector<std::string>;

TEST(UnreadableSettings, NoStoreIsTouchedUnderADefaultKey) {
  struct Case {
    const char* what;
    std::string reason;  // what the seller is told the settings file is
    void (*make)(const std::string& config, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a link to a drive that is not mounted", "链接指向的位置不存在",
       [](const std::string& config, const std::string&) {
         ASSERT_EQ(::symlink("/media/not-mounted/Config.ini", config.c_str()), 0);
       }},
      {"a folder in its place", "该位置是一个文件夹",
       [](const std::string& config, const std::string&) { ASSERT_EQ(::mkdir(config.c_str(), 0700), 0); }},
      {"a link into a folder that cannot be searched", "没有权限进入它所在的文件夹",
       [](const std::string& config, const std::string& elsewhere) {
         ASSERT_EQ(::symlink((elsewhere + "/Config.ini").c_str(), config.c_str()), 0);
         ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
       }},
      // Files that read but are malformed: the line to mend is named.
      {"a section name without ]", "第2行的节名缺少“]”",
       [](const std::string& config, const std::string&) {
         ASSERT_TRUE(rt::write_file(rt::from_native_path(config),
                                    "[设置]\r\n[服务\r\n商品数据密码=seller-own-key\r\n"));
       }},
      {"marked UTF-8 but a line is not", "第3行含有无法识别的字符",
       [](const std::string& config, const std::string&) {
         ASSERT_TRUE(rt::write_file(rt::from_native_path(config),
                                    "\xEF\xBB\xBF[\xE6\x9C\x8D\xE5\x8A\xA1]\r\nx=1\r\ny=\xFF\r\n"));
       }},
  };
  const std::int64_t ms = testsupport::local_time_ms(2024, 3, 15, 12);
  lark::set_store_clock([ms] { return ms; });
  lark::LocalStore store;
  store.make_working_folders();
  const std::string config = rt::native_path(lark::config_path());
  const std::string elsewhere = rt::native_path(testsupport::home_path("kept"));
  const std::string day_file = testsupport::home_path("goods/20240315_商品数据.dat");
  const std::string goods = testsupport::home_path("goods");
  const std::string shop = testsupport::home_path("shop");

  // The seller's own product key, a store of each kind, one product, one shop.
  ASSERT_TRUE(rt::ini_write(lark::config_path(), "服务", "商品数据密码", "seller-own-key"));
  std::string first;
  const int n = store.product_record(0, nullptr, &first).number;
  ASSERT_EQ(n, 1);
  Fields pairs = {"1*M*-*FG4*1", "4*M*-*FG4*旧"};
  ASSERT_EQ(store.product_record(1, &pairs, &first).result, lark::ProductResult::Done);
  lark::ShopRecord shop_values;
  shop_values.shop_id = "7";
  ASSERT_EQ(store.shop_record(ShopMode::Save, shop_values), ShopResult::Added);
  rt::recorddb_release_all();
  const std::string settings = rt::read_file(lark::config_path());
  const std::string products = rt::read_file(day_file);
  const std::string shops = rt::read_file(lark::shop_store_path());
  const std::size_t goods_files = rt::list_dir(goods).size();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings themselves are kept elsewhere; what is at their place varies.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::rename(config.c_str(), (elsewhere + "/Config.ini").c_str()), 0);
    c.make(config, elsewhere);
    const bool held = testsupport::with_seller_rights([&] {
      std::vector<std::string> messages;
      lark::set_store_message_box([&](std::string_view text) { messages.emplace_back(text); });
      std::string key;
      Fields read;
      std::string known = first;
      const bool refused = store.product_record(0, nullptr, &key).result == lark::ProductResult::Failed &&
                           store.product_record(3, &read, &known).result == lark::ProductResult::Failed &&
                           store.shop_record(lark::ShopMode::Current) == lark::ShopResult::Failed &&
                           store.shop_record(lark::ShopMode::Save, shop_values) == lark::ShopResult::Failed;
      rt::recorddb_release_all();
      EXPECT_TRUE(refused);
      // Told once, naming the file and why; nothing else (no damage, no lost key).
      EXPECT_EQ(messages.size(), 1u);
      if (!messages.empty()) {
        EXPECT_TRUE(messages[0].starts_with("设置文件无法读取：" + lark::config_path())) << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        // What it means: products and shops are off until the file is mended.
        EXPECT_NE(messages[0].find("改正之前，程序不打开、不新建、不保存商品数据和店铺数据"),
                  std::string::npos)
            << messages[0];
      }
      EXPECT_EQ(rt::list_dir(goods).size(), goods_files);
      EXPECT_EQ(rt::list_dir(shop).size(), 1u);
      EXPECT_EQ(rt::read_file(day_file), products);
      EXPECT_EQ(rt::read_file(lark::shop_store_path()), shops);
      lark::set_store_message_box({});
      return refused && !::testing::Test::HasFailure();
    });
    EXPECT_TRUE(held);
    // The settings back, everything reads as before.
    ::chmod(elsewhere.c_str(), 0700);
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(elsewhere);
    ASSERT_TRUE(rt::write_file(lark::config_path(), settings));
    Fields read;
    std::string known = first;
    EXPECT_EQ(store.product_record(3, &read, &known).result, lark::ProductResult::Done);
    EXPECT_EQ(read.size() > 3 ? read[3] : std::string(), "旧");
    EXPECT_EQ(store.shop_record(ShopMode::Current), ShopResult::Done);
    EXPECT_EQ(lark::current_shop().shop_id, "7");
    rt::recorddb_release_all();
  }
  lark::set_store_clock({});
}

}  // namespace
