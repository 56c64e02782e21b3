/*
 * Tests how a collected product record is planned into product fields and then stored, downloaded
 * or refused. Each test builds a record with item(), turns it into an IntakePlan through plan(),
 * and reads that plan's fields by their 1-based position. Tests that go on to call
 * run_product_intake check the files, rows, keys and texts it produces. The fixture fixes the
 * store clock, which gives the day folder names the tests expect. It also records every image
 * group passed to process_images and every text shown through the message box, and TearDown clears
 * both hooks.
 */
#include "store/product_intake.h"

#include <gtest/gtest.h>

#include <map>

#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/recorddb.h"
#include "store/amounts.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/test_home.h"

namespace {

using lark::IntakePlan;
using lark::IntakeSnapshot;
using lark::TextArray;

// Joins the items with the separator, putting none before the first item, so an empty list gives
// "" and list({"a","b"}) gives "a*M*-*FG2*b"; the default separator splits SKU entries and image
// lists.
std::string list(std::initializer_list<std::string> items, const char* separator = "*M*-*FG2*") {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}
// Builds one SKU entry whose parts sku_part reads back by 1-based index: part 5 is the group
// price, part 6 the single price and part 7 the stock.
std::string sku(std::initializer_list<std::string> parts) { return list(parts, "*M*-*FG3*"); }

// A collected item of one SKU (group-buy 50, single-buy 60); `values` replaces positions.
std::string item(std::map<int, std::string> values = {}) {
  // Defaults for a plain item. The SKU at position 10 carries group price 50, single price 60 and
  // stock 7, and position 26 is the platform code, which the tests compare with "15" and "2".
  std::map<int, std::string> v = {{1, "https://item.example.com/1"},
                                  {2, "1"},
                                  {3, "连衣裙"},
                                  {6, "50"},
                                  {7, "60"},
                                  {8, "黑色"},
                                  {9, "S"},
                                  {10, sku({"1", "黑色", "S", "0", "50", "60", "7", "0", "1"})},
                                  {12, list({"m1.jpg", "m2.jpg"})},
                                  {26, "1"}};
  // Values given by a test replace a default or add a position that has none; an empty string sets
  // a position blank rather than removing it.
  for (auto& [k, value] : values) v[k] = value;
  // std::map iterates in ascending key order, so the pairs reach make_collected_item sorted by
  // position.
  return lark::make_collected_item({v.begin(), v.end()});
}

class Intake : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock returns this one moment for the whole test, so the work folders land under the
    // same day folder, for example temp/20240315, in every test.
    snapshot.unix_ms = testsupport::local_time_ms(2024, 3, 15, 12);
    const std::int64_t ms = snapshot.unix_ms;
    // Captures the number by value, so the clock closure keeps no reference to the fixture.
    lark::set_store_clock([ms] { return ms; });
    snapshot.program_folder = testsupport::home();
    // With no mark-up, collected prices pass through as they are unless a test sets one.
    snapshot.settings.group_price_markup = 0;
    // The image pipeline is the image module's business; here groups pass unchanged.
    snapshot.process_images = [this](std::string& images, const std::string&, int, const std::string& group) {
      // Each call appends its group name, which lets tests check both which image groups were
      // processed and in what order.
      groups.push_back(group);
      return images;
    };
    // The first category entry is the fallback that CategoryPaths expects whenever no other
    // category is found.
    snapshot.defaults.category = {{"女装|连衣裙|100|1", "女装|半身裙|200|2"}, {}, 0};
    snapshot.defaults.freight_template = {{"包邮|11|1"}, {}, 0};
    // Every failure text the intake shows lands in messages, so tests can check that it was shown
    // exactly once.
    lark::set_intake_message_box([this](std::string_view text) { messages.emplace_back(text); });
    // Creates the working folders, including goods, which several tests later check is still
    // empty.
    lark::local_store().make_working_folders();
  }
  // Clears the hooks that capture `this`, so no later test calls into a destroyed fixture, and
  // releases open record databases.
  void TearDown() override {
    lark::set_intake_message_box({});
    lark::set_intake_notice_box({});
    lark::set_store_clock({});
    rt::recorddb_release_all();
  }

  // Mode 0 plans a normal intake into the record store; the download tests pass 2.
  IntakePlan plan(const std::string& record, const TextArray& overrides = {}, int mode = 0) {
    return lark::plan_product_intake(mode, record, overrides, snapshot);
  }
  // Positions are 1-based; at() throws if the plan has fewer fields than n.
  static std::string field(const IntakePlan& p, int n) {
    return p.fields.at(static_cast<std::size_t>(n - 1));
  }
  static std::string sku_part(const IntakePlan& p, int entry, int part) {
    // Splits field 57 into SKU entries (0-based `entry`) and then into parts (1-based `part`).
    return lark::split_text(lark::split_text(field(p, 57), "*M*-*FG2*").at(entry), "*M*-*FG3*").at(part - 1);
  }

  IntakeSnapshot snapshot;
  std::vector<std::string> groups;
  std::vector<std::string> messages;
};

// Covers an empty record, a record with only one FG1-separated pair, text with no separators, and
// an otherwise full item whose position 2 is "0".
TEST_F(Intake, AbsentOrMalformedItemCreatesNothing) {
  for (const std::string& record :
       {std::string(), std::string("商品网址*M*-*FG1*x"), std::string("乱码"), item({{2, "0"}})}) {
    messages.clear();
    const IntakePlan p = plan(record);
    EXPECT_EQ(p.failure, "商品信息为空或不存在") << record;
    // Running a failed plan stores nothing, returns an empty key and shows the failure through the
    // message box.
    EXPECT_EQ(lark::run_product_intake(p, {}).key, "");
    EXPECT_EQ(messages, std::vector<std::string>{"商品信息为空或不存在"});
  }
  // No refused record may leave a file in goods.
  EXPECT_TRUE(rt::list_dir(testsupport::home_path("goods")).empty());
}

// Titles lose full-width brackets, slashes, quotes, angle brackets and question marks, and any run
// of hyphens becomes one hyphen. A description of "0" takes the cleaned title, and the bracketed
// production-date note is removed from descriptions.
TEST_F(Intake, TitleAndDescription) {
  struct Case {
    std::string title, description, want_title, want_description;
  } cases[] = {
      {"新款（夏装）/连衣裙", "0", "新款夏装连衣裙", "新款夏装连衣裙"},
      {"上衣---外套", "好看", "上衣-外套", "好看"},
      {"上衣-----外套", "好看", "上衣-外套", "好看"},
      {"\"限量\"<款>?", "0", "限量款", "限量款"},
      {"裙子", "好【生产日期见包装】看【生产日期见包装】", "裙子", "好看"},
  };
  for (const Case& c : cases) {
    const IntakePlan p = plan(item({{3, c.title}, {4, c.description}}));
    EXPECT_EQ(field(p, 4), c.want_title) << c.title;
    EXPECT_EQ(field(p, 5), c.want_description) << c.title;
  }
}

// With the defaults the group price is 50, so a mark-up of 10 gives 60.00, and the single price
// follows at group plus 30 (90.00). The market price is group plus 200 (260.00), and field 58
// keeps the collected 50.00. An override of 88 gives 88.00, 118.00 and 288.00 and leaves field 58
// blank. A platform-15 item keeps the unformatted "50" and "60" unless the mark-up is set to
// include it.
TEST_F(Intake, PricesFromMapMarkupsAndOverrides) {
  struct Case {
    std::string name;
    std::map<int, std::string> values;
    TextArray overrides;
    int group_markup;
    bool cap, include_pinduoduo;
    std::string group, single, market, highest;
  } cases[] = {
      // Without a SKU map the market price gives the one entry; Pinduoduo prices stay.
      {"default map",
       {{10, ""}, {23, "100"}, {26, "15"}},
       {},
       0,
       false,
       false,
       "98",
       "99",
       "298.00",
       "98.00"},
      {"default map at 3",
       {{10, ""}, {23, "3"}, {26, "15"}},
       {},
       0,
       false,
       false,
       "",  // no price to start from: none, rather than a placeholder
       "",
       "",
       "0"},
      {"mark-ups", {}, {}, 10, false, false, "60.00", "90.00", "260.00", "50.00"},
      {"capped", {}, {}, 10, true, false, "55.00", "85.00", "255.00", "50.00"},
      {"pinduoduo kept", {{26, "15"}}, {}, 10, false, false, "50", "60", "250.00", "50.00"},
      {"pinduoduo marked up", {{26, "15"}}, {}, 10, false, true, "60.00", "90.00", "260.00", "50.00"},
      {"price override", {}, {"88"}, 0, false, false, "88.00", "118.00", "288.00", ""},
      // A discount never takes a price to 0 or below: the collected price stays.
      {"discount", {}, {}, -10, false, false, "40.00", "70.00", "240.00", "50.00"},
      {"discount past the price", {}, {}, -60, false, false, "50.00", "80.00", "250.00", "50.00"},
      {"discount to 0", {}, {}, -50, false, false, "50.00", "80.00", "250.00", "50.00"},
      // A SKU whose price the source left out takes the highest price, as one of "0" does.
      {"price missing",
       {{10, sku({"1", "黑色", "S", "0", "", "60", "7", "0", "1"})}},
       {},
       10,
       false,
       false,
       "70.00",
       "100.00",
       "270.00",
       "60.00"},
  };
  // The settings are rewritten on every pass, so each case sets all three rather than inheriting
  // them from the case before.
  for (const Case& c : cases) {
    snapshot.settings.group_price_markup = c.group_markup;
    snapshot.settings.limit_price_markup = c.cap;
    snapshot.settings.markup_includes_pinduoduo = c.include_pinduoduo;
    const IntakePlan p = plan(item(c.values), c.overrides);
    EXPECT_EQ(sku_part(p, 0, 5), c.group) << c.name;
    EXPECT_EQ(sku_part(p, 0, 6), c.single) << c.name;
    EXPECT_EQ(field(p, 24), c.market) << c.name;
    EXPECT_EQ(field(p, 58), c.highest) << c.name;
    // The plan writes the same SKU list to field 11 and field 57.
    EXPECT_EQ(field(p, 11), field(p, 57)) << c.name;
  }
}

// An item the source gave no SKU map is priced by nothing made up: where
// the source gave no price its SKU has none (保存 and 发布商品 then ask for
// one by name), never a 9999 / 10000 placeholder that reads as a price and
// goes to the shop, its 市场价 marked up from it.
TEST_F(Intake, AnItemWithoutAMapGetsNoMadeUpPrice) {
  // source_group lets a case pass when the only sale price stored is the item's own group price,
  // as in the third case.
  const struct {
    const char* name;
    std::map<int, std::string> values;
    const char* source_group;  // the item's own 团购价, "" for none
  } cases[] = {
      {"no price at all", {{10, ""}, {6, ""}, {7, ""}, {23, ""}}, ""},
      {"a 市场价 of 0", {{10, ""}, {6, ""}, {7, ""}, {23, "0"}}, ""},
      {"a 市场价 of 3 beside a 团购价 of 50", {{10, ""}, {23, "3"}}, "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IntakePlan p = plan(item(c.values));
    const std::string group = sku_part(p, 0, 5);
    // Passes when the stored group price is not a sale price at all, or when it parses to the same
    // amount as the source's own group price.
    EXPECT_TRUE(!lark::is_stored_sale_price(group) ||
                (*c.source_group != '\0' && lark::parse_amount(group) == lark::parse_amount(c.source_group)))
        << "团购价 " << group << ", 单买价 " << sku_part(p, 0, 6) << ", 市场价 " << field(p, 24);
  }
}

// Field 53 is the total stock, so two SKUs with stock 7 and 3 give 10.
TEST_F(Intake, StockRules) {
  const std::string two = list({sku({"1", "黑色", "S", "0", "50", "60", "7", "0", "1"}),
                                sku({"2", "黑色", "M", "0", "50", "60", "3", "0", "1"})});
  const IntakePlan collected = plan(item({{10, two}}));
  EXPECT_EQ(field(collected, 53), "10");
  // Override position 5 sets every SKU's stock to 5, yet the total in field 53 stays the collected
  // 10.
  const IntakePlan overridden = plan(item({{10, two}}), {"", "", "", "", "5"});
  EXPECT_EQ(sku_part(overridden, 0, 7), "5");
  EXPECT_EQ(sku_part(overridden, 1, 7), "5");
  EXPECT_EQ(field(overridden, 53), "10");
  snapshot.settings.keep_default_stock = true;
  snapshot.settings.default_stock = 30;
  // With keep_default_stock on, each of the two SKUs counts the default 30, so the total becomes
  // 60.
  EXPECT_EQ(field(plan(item({{10, two}})), 53), "60");
}

// Dropping the first main image applies only when there is more than one image. The first carousel
// image goes in front of the main images only when the carousel is a list; a single carousel "x"
// leaves the main image "a" alone.
TEST_F(Intake, MainImageSettings) {
  struct Case {
    bool drop_first, carousel_first;
    std::string main, carousel, want_main;
  } cases[] = {
      {true, false, list({"a", "b", "c"}), "0", list({"b", "c"})},
      {true, false, "a", "0", "a"},
      {false, true, "a", list({"x", "y"}), list({"x", "a"})},
      {false, true, "a", "x", "a"},
  };
  for (const Case& c : cases) {
    snapshot.settings.drop_first_main_image = c.drop_first;
    snapshot.settings.first_carousel_as_main_image = c.carousel_first;
    const IntakePlan p = plan(item({{12, c.main}, {16, c.carousel}}));
    EXPECT_EQ(field(p, 13), c.want_main) << c.main << " / " << c.carousel;
  }
  // No carousel: the main images stand in for it.
  EXPECT_EQ(field(plan(item({{12, "a"}, {16, "0"}})), 17), "a");
}

// With platform "2", field 16 joins positions 15 to 18 in that order, and process_images sees six
// groups. Without it, field 16 holds only position 15, and the fourth group is 轮播图.
TEST_F(Intake, MogujieDetailImagesJoinFourGroups) {
  const IntakePlan p = plan(item({{15, "d1"}, {16, "c1"}, {17, "w1"}, {18, list({"h1", "h2"})}, {26, "2"}}));
  EXPECT_EQ(field(p, 16), list({"d1", "c1", "w1", "h1", "h2"}));
  EXPECT_EQ(groups,
            (std::vector<std::string>{"主图", "SKU图", "详情图", "商品整体图", "商品细节图", "商品介绍图"}));
  groups.clear();
  const IntakePlan other = plan(item({{15, "d1"}, {16, "c1"}, {17, "w1"}}));
  EXPECT_EQ(field(other, 16), "d1");
  EXPECT_EQ(groups, (std::vector<std::string>{"主图", "SKU图", "详情图", "轮播图"}));
}

// The suggestion closure answers with `suggestion`, and the search closure logs each keyword with
// its match kind and answers with `found`, so each case controls both answers.
TEST_F(Intake, CategoryPaths) {
  using enum lark::CategoryMatch;
  std::vector<std::pair<std::string, lark::CategoryMatch>> searches;
  std::string suggestion = "0", found;
  const lark::CategoryServices services{[&](const std::string&) { return suggestion; },
                                        [&](const std::string& keyword, lark::CategoryMatch match) {
                                          searches.emplace_back(keyword, match);
                                          return found;
                                        }};
  const std::string selected = "女装|连衣裙|100|1";
  struct Case {
    std::string name, platform, category_id;
    bool installed, auto_choose;
    std::string suggestion, found, want;
    std::vector<std::pair<std::string, lark::CategoryMatch>> want_searches;
  } cases[] = {
      {"pinduoduo id", "15", "200", true, true, "0", "", "女装|半身裙|200|2", {}},
      {"pinduoduo unknown id", "15", "999", true, true, "0", "", selected, {}},
      {"suggested id", "1", "0", true, true, "300", "童装|裙|300|5", "童装|裙|300|5", {{"300", LeafIdIs}}},
      {"leaf name in title",
       "1",
       "0",
       true,
       true,
       "0",
       "女装|裙|400|6",
       "女装|裙|400|6",
       {{"连衣裙", KeyHoldsLeafName}}},
      {"nothing found", "1", "0", true, true, "300", "", selected, {{"300", LeafIdIs}}},
      {"not chosen automatically", "1", "0", true, false, "300", "童装|裙|300|5", selected, {}},
      {"no services", "1", "0", false, true, "300", "童装|裙|300|5", selected, {}},
  };
  // For platform 15, the collected id is matched against the default categories with no search.
  // Otherwise a suggested id is searched as LeafIdIs, and a suggestion of "0" makes the title's
  // leaf name the KeyHoldsLeafName search. An empty search result, auto-choose turned off, or no
  // services installed all leave the first default category.
  for (const Case& c : cases) {
    searches.clear();
    suggestion = c.suggestion;
    found = c.found;
    snapshot.categories = c.installed ? services : lark::CategoryServices{};
    snapshot.settings.auto_choose_category = c.auto_choose;
    const IntakePlan p = plan(item({{24, c.category_id}, {26, c.platform}}));
    EXPECT_EQ(field(p, 25), c.want) << c.name;
    EXPECT_EQ(searches, c.want_searches) << c.name;
    // The freight template is the first default in every case, whatever the category.
    EXPECT_EQ(field(p, 29), "包邮|11|1") << c.name;
  }
}

// Mode 2 writes each image group to <save>/<title>/<group>/1.jpg, plus an information file holding
// the title, single price and group price, each ending in CRLF. It also creates the work folder
// but stores no record in goods.
TEST_F(Intake, DownloadOnlySavesImagesAndInfo) {
  const std::string save = testsupport::home_path("保存");
  // The trailing slash is given on purpose: download_folder is later expected without it.
  snapshot.settings.image_save_folder = save + "/";
  const std::string picture = testsupport::fixture_path("grey_128.jpg");
  const IntakePlan p = plan(item({{3, "春装"}, {12, picture}, {13, picture}, {15, picture}}), {}, 2);
  EXPECT_EQ(lark::run_product_intake(p, {}).key, "");
  EXPECT_TRUE(messages.empty());
  for (const char* group : {"主图", "SKU图", "详情图", "轮播图"})
    EXPECT_TRUE(rt::file_exists(save + "/春装/" + group + "/1.jpg")) << group;
  EXPECT_EQ(rt::read_file(save + "/春装/商品信息.txt"), "春装\r\n60\r\n50\r\n");
  EXPECT_TRUE(rt::list_dir(testsupport::home_path("goods")).empty());
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("temp/20240315/春装")));

  // Titles that name no folder stay inside their parents.
  const IntakePlan dots = plan(item({{3, ".."}}), {}, 2);
  // A title of ".." names no folder, so the download stays in the save folder itself and the work
  // folder is named 1.
  EXPECT_EQ(dots.download_folder, save);
  EXPECT_EQ(dots.work_folder, testsupport::home_path("temp/20240315/1"));

  // A plain file stands where the save folder should be, so creating the picture folder fails and
  // the message names that file's path.
  EXPECT_TRUE(rt::write_file(testsupport::home_path("文件"), "x"));
  snapshot.settings.image_save_folder = testsupport::home_path("文件");
  lark::run_product_intake(plan(item(), {}, 2), {});
  EXPECT_EQ(messages, std::vector<std::string>{
                          "图片目录创建失败\r\n图片目录的上级文件夹不是文件夹，同名文件占用了它的位置：" +
                          testsupport::home_path("文件")});
}

// A download-only intake that cannot make a picture folder or write the item's
// information says so, naming the path and why, and reports no success.
TEST_F(Intake, DownloadNamesThePathItCouldNotWrite) {
  const std::string save = testsupport::home_path("保存");
  snapshot.settings.image_save_folder = save + "/";
  const std::string folder = save + "/春装";
  const std::string picture = testsupport::fixture_path("grey_128.jpg");
  const struct {
    const char* name;
    std::string blocked;  // taken by a file where a folder goes, or the other way round
    bool by_file;
    std::string told;  // the whole text told
  } cases[] = {
      {"a file where the main pictures go", folder + "/主图", true,
       "图片目录创建失败\r\n主图目录不是文件夹，同名文件占用了它的位置：" + folder + "/主图"},
      {"a file where the carousel goes", folder + "/轮播图", true,
       "图片目录创建失败\r\n轮播图目录不是文件夹，同名文件占用了它的位置：" + folder + "/轮播图"},
      {"a folder where the information goes", folder + "/商品信息.txt", false,
       "商品信息保存失败\r\n商品信息文件的位置被同名文件夹占用：" + folder + "/商品信息.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // Each case starts from an empty save folder: either the removal succeeds or the folder was
    // already absent.
    ASSERT_TRUE(rt::remove_dir(save, true) || !rt::dir_exists(save));
    ASSERT_TRUE(rt::ensure_dir(folder));
    // Puts either a file where a folder must go or a folder where the information file must go.
    ASSERT_TRUE(c.by_file ? rt::write_file(c.blocked, "x") : rt::ensure_dir(c.blocked));
    const lark::IntakeResult result = lark::run_product_intake(
        plan(item({{3, "春装"}, {12, picture}, {13, picture}, {15, picture}}), {}, 2), {});
    EXPECT_EQ(messages, std::vector<std::string>{c.told});
    // The failure returned is the same whole text that was shown, not a shorter form of it.
    EXPECT_EQ(result.failure, c.told);
    EXPECT_EQ(result.key, "");
  }
}

// A run over many items tallies what each intake came to from its result:
// every text an intake showed comes back in it, and nothing it did not show.
TEST_F(Intake, ReturnsWhatItShowed) {
  std::vector<std::string> notices;
  // Notices go to their own box, separate from failure messages, so the two can be checked apart.
  lark::set_intake_notice_box([&notices](std::string_view text) { notices.emplace_back(text); });
  const std::string goods = testsupport::home_path("goods");
  const std::string not_a_folder = testsupport::home_path("文件");
  ASSERT_TRUE(rt::write_file(not_a_folder, "x"));
  IntakePlan lacking = plan(item());
  // The notice is set on the plan by hand, so the run must show it and return it exactly.
  lacking.notice = "轮播图第2张未能下载：服务器返回 404";
  snapshot.settings.image_save_folder = not_a_folder;
  // This plan is made after the save folder was set to a file, and mode 2 makes it fail while
  // creating the picture folder.
  const IntakePlan no_folder = plan(item(), {}, 2);
  const struct {
    const char* name;
    IntakePlan plan;
    bool without_goods_folder;
    bool stored;
    std::string failure;  // how the failure shown and returned begins
    std::string notice;
  } cases[] = {
      {"nothing to store", plan(""), false, false, "商品信息为空或不存在", ""},
      {"no picture folder", no_folder, false, false, "图片目录创建失败", ""},
      {"no product file", plan(item()), true, false, "创建数据库失败 ", ""},
      {"stored lacking a picture", lacking, false, true, "", lacking.notice},
      {"stored whole", plan(item()), false, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    notices.clear();
    if (c.without_goods_folder) {
      // Without the goods folder the record file cannot be created, which gives the "创建数据库失败 "
      // failure.
      ASSERT_TRUE(rt::remove_dir(goods, true));
    }
    const lark::IntakeResult result = lark::run_product_intake(c.plan, {});
    // Restores the working folders after every run, so the case that removed goods does not affect
    // the next one.
    lark::local_store().make_working_folders();
    EXPECT_EQ(result.key.empty(), !c.stored);
    EXPECT_EQ(result.failure.empty(), c.failure.empty()) << result.failure;
    // Only the start of each failure is fixed, because the rest, such as the path, depends on the
    // case.
    EXPECT_TRUE(result.failure.starts_with(c.failure)) << result.failure;
    EXPECT_EQ(messages, c.failure.empty() ? std::vector<std::string>{} : std::vector{result.failure});
    EXPECT_EQ(result.notice, c.notice);
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector{c.notice});
  }
}

// Every plan claims its work folder, so a taken name gets a digit appended to the name tried last:
// 连衣裙, then 连衣裙1, then 连衣裙12.
TEST_F(Intake, WorkFolderTakesTheNextFreeName) {
  EXPECT_EQ(plan(item()).work_folder, testsupport::home_path("temp/20240315/连衣裙"));
  EXPECT_EQ(plan(item()).work_folder, testsupport::home_path("temp/20240315/连衣裙1"));
  EXPECT_EQ(plan(item()).work_folder, testsupport::home_path("temp/20240315/连衣裙12"));
}

// A minimal form holding only the product list, so that run_product_intake has real rows to add
// to.
constexpr const char* kListForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>intake</class><widget class="QWidget" name="intake">
 <layout class="QVBoxLayout" name="l">
  <item><widget class="QTreeWidget" name="超级列表框_商品列表"/></item>
 </layout></widget><resources/><connections/></ui>)";

// Both intakes store into the one day file and are numbered in turn. Each key is the file path
// plus ---n, and each run adds a row whose last column is that key.
TEST_F(Intake, TwoIntakesGetNumbersAndRowsInTurn) {
  rt::Window window = rt::testing::load_form_text("intake", kListForm);
  rt::ListView rows = window.list_view("超级列表框_商品列表");
  const std::string first = lark::run_product_intake(plan(item()), rows).key;
  const std::string second = lark::run_product_intake(plan(item({{3, "半身裙"}})), rows).key;
  const std::string file = testsupport::home_path("goods/20240315_商品数据.dat");
  EXPECT_EQ(first, file + "---1");
  EXPECT_EQ(second, file + "---2");
  ASSERT_EQ(rows.row_count(), 2);
  // The second item is still priced from the default SKU with no mark-up: group 50.00, single
  // 80.00 (group plus 30), market 250.00, stock 7.
  EXPECT_EQ(rows.row(1),
            (std::vector<std::string>{"2", "未发布", "半身裙", "250.00", "半身裙", "50.00", "80.00", "7", " ",
                                      "黑色", "S", "女装|连衣裙|100|1", "包邮|11|1", second}));
  std::vector<std::string> stored;
  std::string key = second;
  // Reads the stored record back by the second key to check the fields as written, not the row as
  // shown.
  ASSERT_EQ(lark::local_store().product_record(3, &stored, &key, "x").result, lark::ProductResult::Done);
  EXPECT_EQ(stored[0], "2");
  // "0" is stored as a blank, the way every record field is written.
  EXPECT_EQ(stored[1], " ");
  EXPECT_EQ(stored[2], "未发布");
  EXPECT_EQ(stored[51], " ") << "mode";
  // Destroys the loaded form window at the end of the test.
  window.destroy();
}

}  // namespace
