/*
 * Tests build_food_properties and build_isbn_property, which return goods property items as
 * comma-joined JSON objects with no enclosing brackets. Food properties follow the category
 * template that PublishTest's fake platform serves through pdd.goods.mall.template.get. ISBN items
 * follow from the category id alone and send no request. The last test wraps an item in a JSON
 * string, as the goods request carries it, and parses the result twice to show that quotes and
 * backslashes survive as data.
 */
#include "publish/goods_properties.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/json_document.h"
#include "tests/publish/publish_test_support.h"

using namespace lark;
using publishtest::PublishTest;
using testsupport::PlatformAnswer;
using testsupport::TemplateModule;

namespace {

// The template method name, used both to script answers and to filter recorded requests.
const std::string kTemplate = "pdd.goods.mall.template.get";

using GoodsPropertiesTest = PublishTest;

// The 6001 template holds pids 1601 and 1602 in two modules and also 1700, which is left out. Each
// item takes template_pid from the property id and template_module_id from its module. The date
// goes into 1601 with an empty unit, and the shelf life into 1602 with the unit 天. The 6002
// template has only 1700, so it yields an empty string.
TEST_F(GoodsPropertiesTest, FoodPropertiesFollowTheCategoryTemplate) {
  platform_.set_template(
      "6001", {TemplateModule{.id = 31,
                              .properties = {{.id = 401, .pid = 1601, .name_alias = u8"生产日期"},
                                             {.id = 402, .pid = 1700, .name_alias = u8"产地"}}},
               TemplateModule{.id = 32, .properties = {{.id = 403, .pid = 1602, .name_alias = u8"保质期"}}}});
  platform_.set_template(
      "6002", {TemplateModule{.id = 33, .properties = {{.id = 404, .pid = 1700, .name_alias = u8"产地"}}}});
  struct Case {
    const char* cat_id;
    std::string expected;
  } cases[] = {
      {"6001",
       "{\"template_pid\":401,\"template_module_id\":31,\"pid\":1601,\"vid\":0,\"value\":\"2018-10-01\","
       "\"value_unit\":\"\"},{\"template_pid\":403,\"template_module_id\":32,\"pid\":1602,\"vid\":0,"
       "\"value\":\"180\",\"value_unit\":\"天\"}"},
      {"6002", ""},
      // A category without a template of its own gets the platform's usual one.
      {"7777",
       "{\"template_pid\":8001,\"template_module_id\":7001,\"pid\":1601,\"vid\":0,\"value\":\"2018-10-01\","
       "\"value_unit\":\"\"},{\"template_pid\":8002,\"template_module_id\":7001,\"pid\":1602,\"vid\":0,"
       "\"value\":\"180\",\"value_unit\":\"天\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cat_id);
    platform_.clear_requests();
    EXPECT_EQ(build_food_properties(c.cat_id, "2018-10-01", "180"), c.expected);
    // Each case sends exactly one template request, as form parameters rather than a JSON body,
    // carrying the category id it was given.
    const auto sent = platform_.requests(kTemplate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].json);
    EXPECT_EQ(sent[0].param("cat_id"), c.cat_id);
  }
}

// Every failing answer, including a success without modules, yields an empty string. An id that is
// empty or not all digits yields an empty string without any request being sent.
TEST_F(GoodsPropertiesTest, NoFoodPropertiesWithoutATemplate) {
  struct Case {
    const char* name;
    std::string cat_id;
    PlatformAnswer answer;
    std::size_t requests;
  } cases[] = {
      {"refused", "6001", PlatformAnswer::error(10000, u8"类目不存在"), 1},
      {"malformed", "6001", PlatformAnswer::malformed(), 1},
      {"closed", "6001", PlatformAnswer::closed(), 1},
      {"no modules", "6001", PlatformAnswer::success("{\"mall_template_get_response\":{}}"), 1},
      {"letters in the id", "6001&x=1", PlatformAnswer::own(), 0},
      {"empty id", "", PlatformAnswer::own(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.clear_requests();
    platform_.script(kTemplate, {c.answer});
    EXPECT_EQ(build_food_properties(c.cat_id, "2018-10-01", "365"), "");
    EXPECT_EQ(platform_.request_count(), c.requests);
  }
}

// Only 3238 and 3240 produce an item, each with its own template ids. A neighbouring number,
// letters, a trailing letter or an empty id all give an empty string.
TEST(IsbnProperty, FollowsFromTheCategoryId) {
  struct Case {
    std::string cat_id;
    std::string expected;
  } cases[] = {
      {"3238",
       "{\"template_pid\":4754,\"template_module_id\":750,\"pid\":61,\"vid\":0,\"value\":\"9787111213826\","
       "\"value_unit\":\"\"}"},
      {"3240",
       "{\"template_pid\":4756,\"template_module_id\":752,\"pid\":61,\"vid\":0,\"value\":\"9787111213826\","
       "\"value_unit\":\"\"}"},
      {"3237", ""},
      {"书籍", ""},
      {"3238a", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_isbn_property(c.cat_id, "9787111213826"), c.expected) << c.cat_id;
}

TEST(IsbnProperty, ValuesStayDataOnTheWire) {
  // The goods request carries the items inside a string value; the platform
  // reads that string and then the array inside it.
  const std::string isbn = "978\"7\\1";
  const std::string item = build_isbn_property("3238", isbn);
  // to_text's output goes through gbk_to_utf8 before nlohmann parses it. The outer parse yields
  // the string, and the inner parse yields the array inside it.
  const std::string wire = gbk_to_utf8(JsonDocument::new_string("[" + item + "]").to_text());
  const auto outer = nlohmann::json::parse(wire);
  const auto inner = nlohmann::json::parse(outer.get<std::string>());
  EXPECT_EQ(inner.at(0).at("value"), isbn);
  EXPECT_EQ(inner.at(0).at("pid"), 61);

  // Ordinary values travel exactly as the goods template writes them.
  EXPECT_EQ(JsonDocument::new_string("[" + build_isbn_property("3238", "9787111213826") + "]").to_text(),
            "\"[{\\\"template_pid\\\":4754,\\\"template_module_id\\\":750,\\\"pid\\\":61,\\\"vid\\\":0,"
            "\\\"value\\\":\\\"9787111213826\\\",\\\"value_unit\\\":\\\"\\\"}]\"");
}

}  // namespace
