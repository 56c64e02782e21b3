/*
 * Checks how the shop's category list is fetched, saved and shown. The list comes either by
 * walking the platform's category tree through the fake token server `platform`, or from a
 * vendor's list on a fast refresh. It is written to categories_file_path() as lines of
 * path|name|id|index, fed into the main window's category combo, and reported in a message box.
 * The fixture serves kTree to an authorised shop with the main window open. Each test calls
 * refresh_categories or load_categories and then pump(), so queued window work runs before the
 * combo and boxes are checked. A failure must leave the old file, the combo and the last-update
 * setting as they were.
 */
#include <gtest/gtest.h>

#include "platform/merchant_session.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "tests/platform/session_fixture.h"

using namespace lark;
using sessiontest::kShopId;
using testsupport::FakeCategory;
using testsupport::FakeTokenServer;

namespace {

// Five levels and a sixth below, a leaf on level 1 and one on level 2 whose name holds "-".
const std::vector<FakeCategory> kTree = {
    {1, "服装", 0},        {2, "食品", 0},        {11, "女装", 1},
    {12, "男装-正装", 1},  {111, "裙子", 11},     {1111, "连衣裙", 111},
    {11111, "长款", 1111}, {11112, "短款", 1111}, {111111, "超长", 11111},
};
// A leaf is a node with no children down to level 5. Levels 1 to 4 of its path are joined with "-"
// before "|name". A leaf on level 1 repeats its own name as its path, as in the 食品 line. Node
// 111111 on level 6 never appears. Lines are numbered from 1 in the order the walk reaches them
// and end in CRLF.
const char* const kTreeLines =
    "服装-女装-裙子-连衣裙|长款|11111|1\r\n"
    "服装-女装-裙子-连衣裙|短款|11112|2\r\n"
    "服装|男装-正装|12|3\r\n"
    "食品|食品|2|4\r\n";
// Level 1, then the children of 1, 11, 111, 1111, 12 and 2; none for level 5.
constexpr int kTreeRequests = 7;
// A one-line list that stands for an earlier refresh, so a failed refresh can be seen to leave it
// in place.
const char* const kOldList = "旧分类|旧分类|5|1\r\n";

class CategoriesTest : public sessiontest::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    give_shop(86400, 86400 * 20);
    ShopAuthorisedFlag = 1;
    WorkingShopId.set(kShopId);
    platform.set_categories(kTree);
    open_main_window();
  }

  static std::string list_file() { return categories_file_path(); }
  static void write_list(const std::string& text) {
    rt::ensure_dir(rt::join_path(rt::program_folder(), "categories"));
    ASSERT_TRUE(rt::write_file(list_file(), text));
  }
  static std::string setting(const char* key) {
    return rt::ini_read(rt::join_path(rt::program_folder(), "Config.ini"), "设置", key);
  }
  static void set_setting(const char* key, const std::string& value) {
    EXPECT_TRUE(rt::ini_write(rt::join_path(rt::program_folder(), "Config.ini"), "设置", key, value));
  }
  rt::Combo combo() const { return window.combo(kCategoryCombo); }
  std::vector<std::string> combo_items() const {
    std::vector<std::string> items;
    for (int i = 0; i < combo().count(); ++i) items.push_back(combo().item_text(i));
    return items;
  }
  // Collects the texts of the shown dialogs. Tests call rt::testing::reset() before each case, so
  // only that case's boxes are compared.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : rt::testing::shown_dialogs()) texts.push_back(box.text);
    return texts;
  }
};

// Two rounds show that the file is replaced, not appended to, that numbering starts again at 1,
// and that no ".tmp" file is left behind. The first item is selected, and the update time is
// written to Config.ini.
TEST_F(CategoriesTest, NormalRefreshWritesTheTreeAndNumbersEachRefreshFromOne) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    rt::testing::reset();
    const int before = platform.router_requests();
    refresh_categories(false);
    EXPECT_EQ(platform.router_requests() - before, kTreeRequests);
    EXPECT_EQ(rt::read_file(list_file()), kTreeLines);
    EXPECT_FALSE(rt::file_exists(list_file() + ".tmp"));
    pump();
    EXPECT_EQ(combo_items(), split_text(kTreeLines, "\r\n"));
    EXPECT_EQ(combo().current(), 0);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"更新成功！"});
    EXPECT_FALSE(setting(kCategoriesUpdatedKey.data()).empty());
  }
  expect_no_secrets();
}

// A failed request puts its reason inside the box text. A tree with no category, a refresh already
// running, and a fast refresh with no vendor configured each get their own text.
TEST_F(CategoriesTest, AFailedRefreshKeepsTheOldList) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool fast;
    const char* box;
  };
  const char* failed = "未加载到商品分类，请重试\r\n";
  const Case cases[] = {
      // A request that failed says why, in the words every platform reader tells it with.
      {"a child request fails", [&] { platform.fail_children_of(111); }, false,
       "未加载到商品分类（系统繁忙），请重试\r\n"},
      {"router answers 500", [&] { platform.set_router_reply(FakeTokenServer::RouterReply::ServerError); },
       false, "未加载到商品分类（平台应答出错（服务器返回 500）），请重试\r\n"},
      {"malformed answer", [&] { platform.set_router_reply(FakeTokenServer::RouterReply::Malformed); }, false,
       "未加载到商品分类（平台应答无法识别），请重试\r\n"},
      {"no authorised category", [&] { platform.set_categories({}); }, false, failed},
      {"a refresh is running", [] { CategoryJobRunning = 1; }, false, "商品分类正在更新，请等这次更新完成"},
      {"fast without a vendor", [] {}, true, "快速更新分类需要厂商服务，未配置厂商服务时请使用正常更新分类"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::testing::reset();
    // These three lines undo whatever the previous case broke: the full tree, no failing children
    // (-1) and a normal router reply.
    platform.set_categories(kTree);
    platform.fail_children_of(-1);
    platform.set_router_reply(FakeTokenServer::RouterReply::Normal);
    write_list(kOldList);
    fill_category_combo(combo(), {"旧分类|旧分类|5|1"});
    c.arrange();
    refresh_categories(c.fast);
    // Cleared straight after the refresh, so the "a refresh is running" case does not block the
    // cases after it.
    CategoryJobRunning = 0;
    pump();
    EXPECT_EQ(rt::read_file(list_file()), kOldList);
    EXPECT_EQ(combo_items(), std::vector<std::string>{"旧分类|旧分类|5|1"});
    EXPECT_EQ(box_texts(), std::vector<std::string>{c.box});
    EXPECT_TRUE(setting(kCategoriesUpdatedKey.data()).empty());
  }
}

// The platform gave the whole tree; what failed is the list file. Told that
// nothing came and to try again, the seller would fetch it all again into a
// file that still cannot be written, never learning which file it is.
TEST_F(CategoriesTest, AListThatCannotReplaceItsFileNamesTheFile) {
  // A folder in the list file's place: no rename or copy goes over it, root's neither.
  ASSERT_TRUE(rt::ensure_dir(list_file()));
  // A file inside keeps the folder from being empty.
  ASSERT_TRUE(rt::write_file(rt::join_path(list_file(), "x"), "x"));
  rt::testing::reset();
  refresh_categories(false);
  pump();
  const std::vector<std::string> texts = box_texts();
  ASSERT_EQ(texts.size(), 1u);
  // The single box must name the list file's path.
  EXPECT_NE(texts[0].find(list_file()), std::string::npos) << texts[0];
  EXPECT_TRUE(setting(kCategoriesUpdatedKey.data()).empty());
}

// With too-frequent answers that never stop, the job keeps retrying. Up to 100 pumps wait until at
// least two router requests have been seen. stop_session_jobs() must then finish the job, keep the
// old file, and show the plain failure text with no reason.
TEST_F(CategoriesTest, EndlessTooFrequentEndsAtStop) {
  write_list(kOldList);
  platform.set_too_frequent(-1);
  auto job = refresh_categories_thread(false);
  for (int i = 0; i < 100 && platform.router_requests() < 2; ++i) pump();
  stop_session_jobs();
  EXPECT_TRUE(session_job_finished(job));
  EXPECT_EQ(rt::read_file(list_file()), kOldList);
  EXPECT_EQ(box_texts(), std::vector<std::string>{"未加载到商品分类，请重试\r\n"});
}

TEST_F(CategoriesTest, FastRefreshTakesTheVendorList) {
  testsupport::FakeVendor vendor;
  const std::string list = "甲|乙|101|1\r\n甲|丙|102|2\r\n";
  // A 200 replaces the file with the vendor's text byte for byte. A 404 keeps the old list and
  // puts the vendor's status in the message. Neither case sends a router request.
  for (const int status : {200, 404}) {
    SCOPED_TRACE(status);
    rt::testing::reset();
    write_list(kOldList);
    vendor.set_category_list(list, status);
    refresh_categories(true);
    EXPECT_EQ(rt::read_file(list_file()), status == 200 ? list : kOldList);
    EXPECT_EQ(box_texts(), std::vector<std::string>{status == 200 ? "更新成功！"
                                                                  : "未加载到商品分类（厂商分类列表获取失败："
                                                                    "服务器返回 404），请重试\r\n"});
  }
  EXPECT_EQ(platform.router_requests(), 0);
}

TEST_F(CategoriesTest, LoadChoosesBetweenFileRefreshAndShopManager) {
  struct Case {
    const char* name;
    bool file, authorised, vendor;
    long long announced;  // VersionInfo field 35; the last refresh was at 1000
    std::vector<std::string> items;
    int requests, loaded, shop_manager;
  };
  const std::vector<std::string> old_items = {"旧分类|旧分类|5|1"};
  const std::vector<std::string> tree_items = split_text(kTreeLines, "\r\n");
  const std::vector<std::string> vendor_items = {"甲|乙|101|1"};
  const Case cases[] = {
      {"current file", true, true, false, 1000, old_items, 0, 1, 0},
      {"newer vendor list", true, true, true, 1001, vendor_items, 0, 1, 0},
      {"no file, no vendor: walked", false, true, false, 0, tree_items, kTreeRequests, 1, 0},
      {"no file, not authorised", false, false, false, 0, {}, 0, 0, 1},
  };
  testsupport::FakeVendor vendor;
  vendor.set_category_list("甲|乙|101|1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::testing::reset();
    combo().clear();
    rt::delete_file(list_file());
    if (c.file) write_list(kOldList);
    set_setting(kCategoriesUpdatedKey.data(), "1000");
    EXPECT_TRUE(rt::ini_write(rt::join_path(rt::program_folder(), "Config.ini"), "服务", kVendorHostKey,
                              c.vendor ? testsupport::FakeVendor::kHost : ""));
    // Every case first resets VersionInfo to all zeros, so an announcement from an earlier row
    // does not carry over.
    set_version_info(std::vector<std::string>(36, "0"));
    // Field 35 at 1000 matches the saved update time, so the file is kept. At 1001, with a vendor
    // configured, the vendor list is loaded. With no file and no vendor, the tree is walked. With
    // no file and no authorisation, nothing loads, the loaded flag stays 0, and the shop manager
    // opens once.
    if (c.announced) {
      std::vector<std::string> fields(36, "0");
      fields[35] = std::to_string(c.announced);
      set_version_info(fields);
    }
    ShopAuthorisedFlag = c.authorised ? 1 : 0;
    shop_manager_openings = 0;
    const int before = platform.router_requests();
    load_categories();
    // Up to 10 pumps wait for the expected shop-manager opening, then one more pump lets the combo
    // fill.
    for (int i = 0; i < 10 && shop_manager_openings < c.shop_manager; ++i) pump();
    pump();
    EXPECT_EQ(combo_items(), c.items);
    EXPECT_EQ(platform.router_requests() - before, c.requests);
    EXPECT_EQ(CategoriesLoadedFlag.load(), c.loaded);
    EXPECT_EQ(shop_manager_openings.load(), c.shop_manager);
  }
}

TEST_F(CategoriesTest, LoadRestoresTheSavedChoice) {
  write_list("a|b|1|1\r\na|c|2|2\r\na|d|3|3\r\n");
  set_setting(kCategoriesUpdatedKey.data(), "1000");
  // A saved index of 2 selects the third line. An index past the three lines (7) or a negative one
  // falls back to 0.
  for (const auto& [saved, selected] :
       std::vector<std::pair<const char*, int>>{{"2", 2}, {"7", 0}, {"-1", 0}}) {
    SCOPED_TRACE(saved);
    set_setting("商品_商品分类", saved);
    load_categories();
    pump();
    EXPECT_EQ(combo().current(), selected);
  }
}

}  // namespace
