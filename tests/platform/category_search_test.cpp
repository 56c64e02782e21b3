/*
 * Tests the category lookup and freight template code: the pure helpers that turn a platform
 * suggestion into a search line and scan the shop's category file, the file search with its three
 * match modes and start positions, the title-to-category suggestion against a loopback platform,
 * template loading, the country list, and the main window units that drive all of these. Before
 * each fixture test a per-shop category file is written under the program folder. Each of its
 * lines reads as levels joined by "-", then "|" leaf name "|" leaf id "|" position. Window tests
 * fill the category combo from the same lines. They press buttons, wait until no session job runs,
 * then check the combo, Config.ini and shown dialogs.
 */
#include <gtest/gtest.h>

#include "foundation/misc_helpers.h"
#include "foundation/service_settings.h"
#include "platform/category_search.h"
#include "platform/freight_templates.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "store/combo_choice.h"
#include "tests/platform/session_fixture.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"

using namespace lark;
using testsupport::pump_until;

namespace {

// Method names the loopback platform answers by; each test registers its own answer with on_method
// before the code under test calls it.
constexpr const char* kClassify = "pdd.goods.category.classify";
constexpr const char* kTemplates = "pdd.goods.logistics.template.get";

const char* const kCategoryLines[] = {
    "女装|连衣裙|1234|1", "女装|半身裙|123|2", "男装|衬衫|555|3", "女装-上衣|T恤|77|4", "女装|连衣裙|12|5",
};

// Every line, the last included, ends in CRLF; this is the text the fixture writes, so line
// numbers taken from it agree with split_lines in ModesAndStart.
std::string category_file_text() {
  std::string text;
  for (const char* line : kCategoryLines) text += std::string(line) + "\r\n";
  return text;
}

// The file goes to categories/categories_<shop id>.txt under the program folder; ASSERT_TRUE
// inside this void helper returns only from the helper, so the calling test goes on after a failed
// write.
void write_categories_file(const std::string& text) {
  const std::string folder = rt::join_path(rt::program_folder(), "categories");
  rt::ensure_dir(folder);
  ASSERT_TRUE(rt::write_file(
      rt::join_path(folder, std::string("categories_") + sessiontest::kShopId + ".txt"), text));
}

// Reads from the 设置 section of Config.ini, where the window is expected to store the seller's
// chosen combo positions.
std::string read_choice(const char* key) {
  return rt::ini_read(rt::join_path(rt::program_folder(), "Config.ini"), "设置", key);
}

// ---- pure tables

TEST(CategorySearchLine, ByDeepestNamedLevel) {
  struct Case {
    SuggestedCategory suggestion;
    std::string line;
    long long id;
  };
  // The search line is the levels above the deepest named one joined by "-", then "|" and that
  // name, then "|" and its id. For example, four names give "女装-裙子-长裙|雪纺|4" with leaf id 4. A
  // single level stands as both parts, "食品|食品|1", and an all-empty suggestion gives "" and 0.
  const Case cases[] = {
      {{{"食品", "", "", ""}, {1, 0, 0, 0}}, "食品|食品|1", 1},
      {{{"食品", "零食", "", ""}, {1, 2, 0, 0}}, "食品|零食|2", 2},
      {{{"女装", "裙子", "连衣裙", ""}, {1, 2, 3, 0}}, "女装-裙子|连衣裙|3", 3},
      {{{"女装", "裙子", "长裙", "雪纺"}, {1, 2, 3, 4}}, "女装-裙子-长裙|雪纺|4", 4},
      {{{"", "", "", ""}, {0, 0, 0, 0}}, "", 0},
  };
  for (const Case& c : cases) {
    const SuggestionLine line = suggestion_search_line(c.suggestion);
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.leaf_id, c.id) << c.line;
  }
}

// find_line_containing returns a 1-based line number, 0 when no line holds the text;
// text_after_last returns what follows the last separator.
TEST(CategoryLineLookups, FindLineAndTextAfterLast) {
  const std::string text = category_file_text();
  EXPECT_EQ(find_line_containing(text, "女装|连衣裙|12"), 1);  // containment: the id 1234 matches first
  EXPECT_EQ(find_line_containing(text, "男装|衬衫|555"), 3);
  EXPECT_EQ(find_line_containing(text, "男装|衬衫|556"), 0);
  // An empty needle is found in the first line; an empty text has no lines, so any needle gives 0.
  EXPECT_EQ(find_line_containing(text, ""), 1);
  EXPECT_EQ(find_line_containing("", "x"), 0);
  EXPECT_EQ(find_line_containing("ABC\r\nabc", "abc", true), 2);
  EXPECT_EQ(find_line_containing("ABC\r\nabc", "abc", false), 1);

  EXPECT_EQ(text_after_last("包邮|778|2", "|"), "2");
  // A missing separator and one that ends the text both give "".
  EXPECT_EQ(text_after_last("包邮", "|"), "");
  EXPECT_EQ(text_after_last("a||", "|"), "");
  EXPECT_EQ(text_after_last("a--b--c", "--"), "c");
  // With false case is ignored, so the lowercase "x" at index 3 is the last one and "c" remains;
  // with true only the "X" at index 1 counts, leaving "bxc".
  EXPECT_EQ(text_after_last("aXbxc", "x", false), "c");
  EXPECT_EQ(text_after_last("aXbxc", "X", true), "bxc");
}

class CategorySearchTest : public sessiontest::SessionFixture {
 protected:
  // Each test in this fixture starts with a shop given to the session and the five-line category
  // file written for that shop.
  void SetUp() override {
    SessionFixture::SetUp();
    give_shop(86400, 86400 * 20);
    write_categories_file(category_file_text());
  }
};

TEST_F(CategorySearchTest, ModesAndStart) {
  using enum CategoryMatch;
  struct Case {
    const char* key;
    CategoryMatch match;
    int start;
    std::string id;  // "" for no hit
  };
  const Case cases[] = {
      {"我的新款连衣裙夏", KeyHoldsLeafName, 1, "1234"},  // the first leaf in file order
      {"衬衫男", KeyHoldsLeafName, 1, "555"},
      {"123", LeafIdIs, 1, "123"},  // not 1234
      {"12", LeafIdIs, 1, "12"},
      {"124", LeafIdIs, 1, ""},
      {"123", LineHoldsKey, 1, "1234"},
      {"连衣裙", LineHoldsKey, 1, "1234"},
      {"连衣裙", LineHoldsKey, 0, "1234"},
      {"连衣裙", LineHoldsKey, 1, "1234"},  // "next" from line 1 starts at line 1 again
      {"连衣裙", LineHoldsKey, 2, "12"},    // from line 2 the search starts at line 3
      {"连衣裙", LineHoldsKey, 5, ""},
  };
  // Split of the same text, used to check that hit.line is a 1-based index whose file line equals
  // whole_line.
  const TextArray file = rt::split_lines(category_file_text());
  for (const Case& c : cases) {
    const CategoryHit hit = search_categories({.key = c.key, .match = c.match, .start = c.start});
    const std::string where = std::string(c.key) + " match " + std::to_string(static_cast<int>(c.match)) +
                              " start " + std::to_string(c.start);
    EXPECT_EQ(hit.leaf_id, c.id) << where;
    // A miss is expected to leave line at 0 and both text fields empty, not just the id.
    if (c.id.empty()) {
      EXPECT_EQ(hit.line, 0) << where;
      EXPECT_EQ(hit.leaf_name, "");
      EXPECT_EQ(hit.whole_line, "");
    } else {
      ASSERT_GT(hit.line, 0) << where;
      ASSERT_LE(hit.line, static_cast<int>(file.size())) << where;
      EXPECT_EQ(hit.whole_line, file[static_cast<std::size_t>(hit.line - 1)]) << where;
      // The id must sit between bars, so it is the id field that matched and not a digit run
      // elsewhere in the line.
      EXPECT_NE(hit.whole_line.find("|" + c.id + "|"), std::string::npos);
    }
  }
}

// A key matches whole characters only, never the second byte of one
// character and the first of the next: "啊Ⅰ" is A1B0 A2F1, which holds the
// bytes of "、" (A1A2) across its characters.
TEST_F(CategorySearchTest, KeysMatchWholeCharacters) {
  write_categories_file("啊Ⅰ|啊|5|1\r\n女装、上衣|T恤|6|2\r\n");
  using enum CategoryMatch;
  struct Case {
    const char* key;
    CategoryMatch match;
    std::string id;
  };
  // The fourth and fifth keys hold the same two bytes; only in the fourth do they start on a
  // character boundary, so the fifth finds nothing.
  const Case cases[] = {
      {"、", LineHoldsKey, "6"},
      {"Ⅰ", LineHoldsKey, "5"},
      {"、啊", KeyHoldsLeafName, "5"},
      {"\xb0\xa1", KeyHoldsLeafName, "5"},     // "啊" itself
      {"\xa1\xb0\xa1", KeyHoldsLeafName, ""},  // "“" followed by half a character
  };
  for (const Case& c : cases)
    EXPECT_EQ(search_categories({.key = c.key, .match = c.match}).leaf_id, c.id)
        << c.key << " match " << static_cast<int>(c.match);
}

TEST_F(CategorySearchTest, ShortLineAndMissingFile) {
  write_categories_file("女装\r\n女装|连衣裙|9|2\r\n");
  const CategoryHit short_line = search_categories({.key = "女装"});
  EXPECT_EQ(short_line.line, 1);  // the hit has fewer than three parts: every part is empty
  EXPECT_EQ(short_line.leaf_id, "");
  EXPECT_EQ(short_line.leaf_name, "");
  EXPECT_EQ(short_line.whole_line, "");

  // A shop id that is not all digits is never made into a path.
  set_current_shop({});
  WorkingShopId.set("../1");
  EXPECT_EQ(search_categories({.key = "女装"}).line, 0);
}

// ---- the suggestion against the loopback platform

std::string classify_answer(const std::vector<std::pair<std::string, long long>>& levels) {
  // Always writes four levels, cat_name1..4 and cat_id1..4, padding absent levels with "" and 0;
  // two levels give cat_name3 "" and cat_id3 0.
  std::string cat;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string name = i < levels.size() ? levels[i].first : "";
    const long long id = i < levels.size() ? levels[i].second : 0;
    cat += (i ? "," : "") + std::string("\"cat_name") + n + "\":\"" + name + "\",\"cat_id" + n +
           "\":" + std::to_string(id);
  }
  return "{\"category_classify_response\":{\"cats\":[{" + cat + "}]}}";
}

TEST_F(CategorySearchTest, SuggestionFindsTheShopsLine) {
  write_categories_file("女装|半身裙|123|1\r\n女装-上衣|T恤|77|2\r\n");
  platform.on_method(kClassify, [](const auto&) {
    return classify_answer({{"女装", 1}, {"上衣", 2}, {"T恤", 77}});
  });
  const CategorySuggestion found = suggest_category_by_title("纯棉T恤");
  EXPECT_EQ(found.leaf_id, "77");
  EXPECT_EQ(found.line, 2);
  EXPECT_EQ(found.whole_line, "女装-上衣|T恤|77|2");

  // A suggestion the shop may not publish into is no line of the file.
  platform.on_method(kClassify, [](const auto&) { return classify_answer({{"男装", 3}, {"衬衫", 555}}); });
  const CategorySuggestion missed = suggest_category_by_title("衬衫");
  // The leaf id comes from the platform's answer even when the shop's file has no matching line.
  EXPECT_EQ(missed.leaf_id, "555");
  EXPECT_EQ(missed.line, 0);
  EXPECT_EQ(missed.whole_line, "");
}

TEST_F(CategorySearchTest, TitleArrivesAsTheSellerWroteItWithTheSignatureAccepted) {
  platform.on_method(kClassify, [](const auto&) { return classify_answer({{"女装", 1}, {"半身裙", 123}}); });
  // The title carries outer spaces, a CRLF, quotes, "=" and "?".
  const CategorySuggestion found = suggest_category_by_title(" 新款\"百搭\"裙 a=b?\r\n");
  EXPECT_EQ(found.leaf_id, "123");
  const auto calls = platform.method_calls(kClassify);
  ASSERT_EQ(calls.size(), 1u);  // a refused signature would have been answered with an error
  // The keyword is expected trimmed, with "=" turned into "/", "?" dropped and the quotes kept,
  // and sent as UTF-8.
  EXPECT_EQ(calls[0].at("keyword"), rt::gb_to_utf8("新款\"百搭\"裙 a/b"));
  EXPECT_EQ(found.whole_line, "女装|半身裙|123|2");
}

TEST_F(CategorySearchTest, NoSuggestionClearsTheLine) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"empty list",
       [&] {
         platform.on_method(kClassify,
                            [](const auto&) { return "{\"category_classify_response\":{\"cats\":[]}}"; });
       }},
      {"error",
       [&] {
         platform.on_method(kClassify, [](const auto&) { return "{\"error_response\":{\"error_code\":1}}"; });
       }},
      {"malformed", [&] { platform.set_router_reply(testsupport::FakeTokenServer::RouterReply::Malformed); }},
      {"500", [&] { platform.set_router_reply(testsupport::FakeTokenServer::RouterReply::ServerError); }},
  };
  for (const Case& c : cases) {
    // Reset before each case, so a malformed or 500 router reply set by an earlier case does not
    // carry over.
    platform.set_router_reply(testsupport::FakeTokenServer::RouterReply::Normal);
    c.arrange();
    const CategorySuggestion none = suggest_category_by_title("裙");
    // Every failure shape gives the id "0", not "", while the line stays 0 and the text empty.
    EXPECT_EQ(none.leaf_id, "0") << c.name;
    EXPECT_EQ(none.line, 0) << c.name;
    EXPECT_EQ(none.whole_line, "") << c.name;
  }
}

TEST_F(CategorySearchTest, EndlessTooFrequentEndsWithTheJob) {
  // -1 keeps the platform answering "too frequent" without end.
  platform.set_too_frequent(-1);
  // Seeded with non-empty values, so the test sees that the stopped call rewrites all three
  // fields.
  CategorySuggestion suggestion{.leaf_id = "unset", .line = 9, .whole_line = "given"};
  rt::Job job = rt::Job::start([&] { suggestion = suggest_category_by_title("裙"); });
  // Two router requests show the call has retried at least once before the job is stopped.
  ASSERT_TRUE(pump_until([&] { return platform.router_requests() >= 2; }));
  job.stop();
  EXPECT_EQ(suggestion.leaf_id, "0");
  EXPECT_EQ(suggestion.line, 0);
  EXPECT_EQ(suggestion.whole_line, "");
}

TEST_F(CategorySearchTest, IntakeServicesFindByNameAndId) {
  // The services search returns the whole matched file line, "" on a miss.
  const CategoryServices services = shop_category_services();
  EXPECT_EQ(services.search_categories("夏季新款衬衫", CategoryMatch::KeyHoldsLeafName), "男装|衬衫|555|3");
  EXPECT_EQ(services.search_categories("77", CategoryMatch::LeafIdIs), "女装-上衣|T恤|77|4");
  EXPECT_EQ(services.search_categories("78", CategoryMatch::LeafIdIs), "");
}

TEST_F(CategorySearchTest, CollectedTitleGetsTheSuggestedCategory) {
  write_categories_file("女装|半身裙|123|1\r\n女装-上衣|T恤|77|2\r\n");
  platform.on_method(kClassify, [](const auto&) {
    return classify_answer({{"女装", 1}, {"上衣", 2}, {"T恤", 77}});
  });
  // Field names and values are paired by "*M*-*FG1*" and the pairs joined by "*M*-*FG0*", the
  // record form plan_product_intake reads.
  const char* const names[] = {"商品网址", "商品存在", "商品标题", "商品价格",
                               "商品原价", "商品主图", "平台编号"};
  const char* const values[] = {"https://item.example.com/1", "1", "纯棉T恤", "50", "60", "m1.jpg", "1"};
  std::string record;
  for (std::size_t i = 0; i < std::size(names); ++i)
    record += (i ? "*M*-*FG0*" : "") + std::string(names[i]) + "*M*-*FG1*" + values[i];
  IntakeSnapshot snapshot;
  snapshot.program_folder = rt::program_folder();
  snapshot.unix_ms = sessiontest::kNow * 1000;
  // Hands the images back unchanged, so no image work affects the plan.
  snapshot.process_images = [](std::string& images, const std::string&, int, const std::string&) {
    return images;
  };
  snapshot.defaults.category = {{"女装|半身裙|123|1", "女装-上衣|T恤|77|2"}, {}, 0};
  snapshot.categories = shop_category_services();
  const IntakePlan plan = plan_product_intake(0, record, {}, snapshot);
  ASSERT_EQ(plan.failure, "");
  // The plan's field at index 24 carries the whole file line of the category suggested for the
  // title.
  EXPECT_EQ(plan.fields.at(24), "女装-上衣|T恤|77|2");
}

// ---- freight templates

std::string templates_answer(int n, int empty_name_at = 0) {
  // Builds n entries with ids 700+i and names 模板i; the entry at empty_name_at gets an empty name,
  // and 0 blanks none since positions start at 1. For example, (5, 3) gives ids 701 to 705 with
  // 703 unnamed.
  std::string list;
  for (int i = 1; i <= n; ++i) {
    const std::string name = i == empty_name_at ? "" : "模板" + std::to_string(i);
    list += (i > 1 ? "," : "") + std::string("{\"template_id\":") + std::to_string(700 + i) +
            ",\"template_name\":\"" + name + "\"}";
  }
  return "{\"goods_logistics_template_get_response\":{\"logistics_template_list\":[" + list + "]}}";
}

TEST_F(CategorySearchTest, TemplateLinesKeepThePlatformsPositions) {
  platform.on_method(kTemplates, [](const auto&) { return templates_answer(5, 3); });
  TextArray lines;
  int count = 0;
  // With true every template is loaded. The blank-named one is skipped, so count is 4, and each
  // line is name|id|position with the platform's position kept.
  EXPECT_TRUE(merchant_session()->load_freight_templates(lines, count, rt::Combo(), true).found);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(lines[0], "模板1|701|1");
  EXPECT_EQ(lines[2], "模板4|704|4");  // the empty name at position 3 is skipped but counted
  const auto calls = platform.method_calls(kTemplates);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("page"), "1");

  lines.clear();
  // With false loading stops at the first template, whose id and name also come back in the
  // result.
  const MerchantSession::FreightTemplates first =
      merchant_session()->load_freight_templates(lines, count, rt::Combo(), false);
  EXPECT_TRUE(first.found);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(first.first_id, "701");
  EXPECT_EQ(first.first_name, "模板1");
}

TEST_F(CategorySearchTest, TwentyFiveTemplatesGiveTheFirstPageOfTwenty) {
  // The platform pages as asked; only the first page is read.
  platform.on_method(kTemplates, [](const auto& params) {
    // The answer is min(25 - (page - 1) * size, size): page 1 at size 20 gives 20, page 2 would
    // give 5. A count of 20 shows that only page 1 was read.
    const int page = std::stoi(params.at("page")), size = std::stoi(params.at("page_size"));
    return templates_answer(std::min(25 - (page - 1) * size, size));
  });
  TextArray lines;
  int count = 0;
  merchant_session()->load_freight_templates(lines, count, rt::Combo(), true);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(lines.back(), "模板20|720|20");
}

TEST(CountryList, TwoHundredFortyNineByPosition) {
  // Positions are 1-based over 249 names; 0 and 250 fall outside and give "".
  EXPECT_EQ(country_name(1), "安道尔");
  EXPECT_EQ(country_name(48), "中国");
  EXPECT_EQ(country_name(249), "津巴布韦");
  EXPECT_EQ(country_name(0), "");
  EXPECT_EQ(country_name(250), "");
}

// ---- the main window's units

class CategoryWindowTest : public CategorySearchTest {
 protected:
  void SetUp() override {
    CategorySearchTest::SetUp();
    // The main window is hooked in for session code. ShopAuthorisedFlag 1 lets the buttons run,
    // while EmptyKeyAndUnauthorisedShop sets 2 and expects a relogin instead.
    open_main_window();
    lark::SessionWindowHooks hooks;
    hooks.main_window = [this] { return window; };
    lark::set_session_window_hooks(hooks);
    ShopAuthorisedFlag = 1;
    fill_category_combo(window.combo(kCategoryCombo),
                        TextArray(std::begin(kCategoryLines), std::end(kCategoryLines)));
    pump();
  }
  // Waits until no session job runs, then pumps once more so updates the jobs posted to the window
  // are handled.
  void wait_jobs() {
    ASSERT_TRUE(pump_until([] { return running_session_jobs() == 0; }));
    pump();
  }
};

TEST_F(CategoryWindowTest, FormHasTheUnits) {
  using rt::UnitKind;
  // An empty list means every named unit exists on the form with the expected kind.
  EXPECT_EQ(rt::check_form_units("main_window", {{std::string(kCategoryKeywordBox), UnitKind::EditBox},
                                                 {std::string(kSearchCategoryButton), UnitKind::Button},
                                                 {std::string(kSearchNextCategoryButton), UnitKind::Button},
                                                 {std::string(kLoadTemplatesButton), UnitKind::Button},
                                                 {std::string(kSetTemplatesButton), UnitKind::Button},
                                                 {std::string(kCountryCombo), UnitKind::Combo},
                                                 {"图片框_主图预览", UnitKind::PictureBox}}),
            std::vector<std::string>{});
  EXPECT_EQ(window.button(kSearchCategoryButton).text(), "搜索");
  EXPECT_EQ(window.button(kSearchNextCategoryButton).text(), "搜下一个");
  EXPECT_EQ(window.button(kLoadTemplatesButton).text(), "加载模板");
  EXPECT_EQ(window.button(kSetTemplatesButton).text(), "设置模板");
}

TEST_F(CategoryWindowTest, KeywordSearchSelectsHitsAndRemembersThem) {
  rt::EditBox key = window.edit_box(kCategoryKeywordBox);
  rt::testing::type_text(key, "连 衣　裙");
  key.set_focus();
  rt::testing::press_key(window, 13);
  wait_jobs();
  EXPECT_EQ(window.combo(kCategoryCombo).current(), 0);
  EXPECT_EQ(read_choice("商品_商品分类"), "0");

  rt::testing::click(window.button(kSearchNextCategoryButton));  // from line 1: line 1 again
  wait_jobs();
  EXPECT_EQ(window.combo(kCategoryCombo).current(), 0);
  window.combo(kCategoryCombo).set_current(1);
  rt::testing::click(window.button(kSearchNextCategoryButton));
  wait_jobs();
  EXPECT_EQ(window.combo(kCategoryCombo).current(), 4);
  EXPECT_EQ(read_choice("商品_商品分类"), "4");

  rt::testing::type_text(key, "童装");  // no hit: the selection stays and is written again
  rt::testing::click(window.button(kSearchCategoryButton));
  wait_jobs();
  EXPECT_EQ(window.combo(kCategoryCombo).current(), 4);
  // A miss shows no dialog.
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
}

// The category a search lands on is remembered as the seller's choice: when
// the settings file cannot take it, that is told once, with what it means.
TEST_F(CategoryWindowTest, ASearchHitNotRememberedIsToldOnceWithTheAdvice) {
  const std::string config = lark::config_path();
  // A section header without its closing bracket leaves the file unreadable, and ini_unreadable
  // gives the reason.
  ASSERT_TRUE(rt::write_file(config, "[设置\r\n"));
  const std::string why = rt::ini_unreadable(config);
  ASSERT_FALSE(why.empty());
  rt::testing::type_text(window.edit_box(kCategoryKeywordBox), "连衣裙");
  // Two searches each fail to save, yet only one dialog is expected.
  for (int search = 0; search < 2; ++search) {
    rt::testing::click(window.button(kSearchCategoryButton));
    wait_jobs();
  }
  EXPECT_EQ(window.combo(kCategoryCombo).current(), 0);
  const auto boxes = rt::testing::shown_dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, lark::with_unreadable_settings_advice(why));
}

TEST_F(CategoryWindowTest, EmptyKeyAndUnauthorisedShop) {
  // Only an ASCII space and a full-width space, so the key counts as empty and a warning is shown.
  rt::testing::type_text(window.edit_box(kCategoryKeywordBox), " 　");
  rt::testing::click(window.button(kSearchCategoryButton));
  wait_jobs();
  ASSERT_TRUE(pump_until([] { return !rt::testing::shown_dialogs().empty(); }));
  const auto boxes = rt::testing::shown_dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "请填写搜索关键词！");
  EXPECT_EQ(boxes[0].icon, rt::Icon::Warning);

  ShopAuthorisedFlag = 2;
  // Each of the three buttons is expected to ask for a relogin without sending any request to the
  // platform.
  for (std::string_view button : {kSearchCategoryButton, kSearchNextCategoryButton, kLoadTemplatesButton}) {
    relogins = 0;
    rt::testing::click(window.button(button));
    ASSERT_TRUE(pump_until([&] { return relogins > 0; })) << button;
  }
  EXPECT_EQ(platform.router_requests(), 0);
}

TEST_F(CategoryWindowTest, TemplatesLoadAndTheSavedChoiceIsRestored) {
  platform.on_method(kTemplates, [](const auto&) { return templates_answer(3); });
  // A saved choice of 2 is written before the load, so the test sees it restored afterwards.
  EXPECT_TRUE(rt::ini_write(rt::join_path(rt::program_folder(), "Config.ini"), "设置", "商品_运费模板", "2"));
  rt::testing::click(window.button(kLoadTemplatesButton));
  wait_jobs();
  rt::Combo box = window.combo(kFreightCombo);
  ASSERT_EQ(box.count(), 3);
  EXPECT_EQ(box.item_text(2), "模板3|703|3");
  EXPECT_EQ(box.current(), 2);

  // Choosing an item writes its index as the new saved choice.
  rt::testing::choose(box, 1);
  EXPECT_EQ(read_choice("商品_运费模板"), "1");

  // A second load does not add to the first.
  load_freight_templates_thread();
  load_freight_templates_thread();
  wait_jobs();
  EXPECT_EQ(box.count(), 3);
  EXPECT_EQ(box.current(), 1);
  EXPECT_TRUE(rt::testing::shown_dialogs().empty());
  // The button and the two direct loads make three calls; the box still holds three items and
  // keeps the choice 1.
  EXPECT_EQ(platform.method_calls(kTemplates).size(), 3u);

  rt::testing::click(window.button(kSetTemplatesButton));
  EXPECT_EQ(rt::testing::opened_urls(), std::vector<std::string>{freight_template_page_url()});
  EXPECT_TRUE(freight_template_page_url().ends_with("/Pdd.html#/orders/carriage/list"));
  EXPECT_TRUE(freight_template_page_url().starts_with("https://"));
}

TEST_F(CategoryWindowTest, NoTemplatesEmptiesTheBoxAndSaysSo) {
  // A stale item, expected to be removed when the load finds no template.
  window.combo(kFreightCombo).add_item("旧模板|1|1");
  platform.on_method(kTemplates, [](const auto&) { return templates_answer(0); });
  rt::testing::click(window.button(kLoadTemplatesButton));
  wait_jobs();
  EXPECT_EQ(window.combo(kFreightCombo).count(), 0);
  const auto boxes = rt::testing::shown_dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "未加载到运费模板，请在店铺后台设置运费模板后再加载");
  EXPECT_EQ(boxes[0].title, "提示");
}

// A template load that found none ends its log line with what the seller was
// told, as every other job that fails does; "完成：加载运费模板" alone reads as
// a load that worked.
TEST_F(CategoryWindowTest, ATemplateLoadThatFoundNoneEndsItsLogLineWithWhy) {
  const testsupport::ProgramLogScope program_log("larkspan");
  platform.on_method(kTemplates, [](const auto&) { return templates_answer(0); });
  rt::testing::click(window.button(kLoadTemplatesButton));
  wait_jobs();
  std::string log;
  const bool ended = pump_until([&log] {
    // The log is read as UTF-8 and turned to GB so it compares with this file's literals.
    log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
    return log.find("完成：加载运费模板（") != std::string::npos;
  });
  ASSERT_TRUE(ended) << log;
  const std::size_t at = log.find("完成：加载运费模板（");
  // Cuts the line at its newline, so only this job's log line is checked.
  const std::string line = log.substr(at, log.find('\n', at) - at);
  // The line is expected to show the elapsed milliseconds, then the message the seller was shown.
  EXPECT_NE(line.find("毫秒）：未加载到运费模板"), std::string::npos) << line;
}

}  // namespace
