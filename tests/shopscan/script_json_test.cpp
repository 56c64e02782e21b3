/*
 * Tests ScriptJson, a JSON value that is read and changed by path. Each test gets a value from
 * lark::make_script_json and then parses or builds it. The readers get_text, get_number, count and
 * type_of take dotted or bracketed paths. The writers set, set_number, push, set_element and
 * remove change the tree in place. A child from child or element is a copy, while copy() shares
 * its value. Parsing accepts only strict JSON and leaves nothing behind when it fails.
 */
#include "shopscan/script_json.h"

#include <gtest/gtest.h>

namespace {

using lark::ScriptJson;

// The check reports the failing text but still returns the value, so the test goes on.
ScriptJson parsed(std::string_view text) {
  ScriptJson json = lark::make_script_json();
  EXPECT_TRUE(json.parse(text)) << text;
  return json;
}

// Holds a numeric id too long for a double, prices as string and number, an empty object, a
// number, a boolean and a null, so each kind of value has a path to read.
constexpr const char* kPage =
    R"({"total_results":"24","items":[{"item_id":1234567890123456789,"title":"连衣裙","price":"19.90","sold":12},)"
    R"({"item_id":"42","title":"半身裙","price":9.5,"sold":0}],"empty":{},"n":12,"flag":true,"nothing":null})";

TEST(ScriptJson, ReadsByPath) {
  const ScriptJson json = parsed(kPage);
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"items[0].title", "连衣裙"},
      {"['total_results']", "24"},
      {"total_results", "24"},
      {"items[0].item_id", "1234567890123456789"},  // every digit of a long id
      {"items[1].price", "9.5"},
      {"items[0]['price']", "19.90"},
      {"flag", "true"},
      {"nothing", ""},
      {"missing", ""},
      {"missing.deeper", ""},
      {"items[9].title", ""},
      {"items.[0]", ""},  // not a path
      {"", ""},
  };
  // Missing, out-of-range, null and malformed paths all read as empty text, not as an error.
  for (const Case& c : cases) EXPECT_EQ(json.get_text(c.path), c.text) << c.path;

  EXPECT_EQ(json.count("items"), 2);
  EXPECT_EQ(json.count("empty"), 0);
  EXPECT_EQ(json.count("n"), 0) << "a plain value has no members";
  EXPECT_EQ(json.count("missing"), 0);
  // With no path, count gives kPage's top-level members: total_results, items, empty, n, flag and
  // nothing, which is 6.
  EXPECT_EQ(json.count(), 6);
  // The string "24" is converted to a number.
  EXPECT_DOUBLE_EQ(json.get_number("total_results"), 24);
  EXPECT_DOUBLE_EQ(json.get_number("n"), 12);
  // Passing true returns the value as JSON text, not as plain text.
  EXPECT_EQ(json.get_text("items[1]", true), R"({"item_id":"42","title":"半身裙","price":9.5,"sold":0})");

  const int types[] = {json.type_of("items"),         json.type_of("empty"),   json.type_of("n"),
                       json.type_of("total_results"), json.type_of("missing"), json.type_of("nothing"),
                       json.type_of("flag")};
  // A missing path and a null both give kScriptJsonNull, and a boolean gives kScriptJsonOther.
  const int expected[] = {lark::kScriptJsonArray,  lark::kScriptJsonObject, lark::kScriptJsonNumber,
                          lark::kScriptJsonString, lark::kScriptJsonNull,   lark::kScriptJsonNull,
                          lark::kScriptJsonOther};
  EXPECT_TRUE(std::equal(std::begin(types), std::end(types), std::begin(expected)));
}

TEST(ScriptJson, ChildrenAreCopiesAndCopiesShare) {
  const ScriptJson json = parsed(kPage);
  EXPECT_EQ(json.child("items[0].item_id").to_json(), "1234567890123456789");
  EXPECT_EQ(json.child("items[0].title").to_json(), "\"连衣裙\"");
  EXPECT_EQ(json.count("['items']"), 2);

  // Changing this element must leave json's items untouched.
  ScriptJson item = json.element(0, "items");
  item.set("title", "改过");
  EXPECT_EQ(json.get_text("items[0].title"), "连衣裙") << "a child is a copy";

  // Unlike element, copy() hands back the same value, so a change through either is seen by both.
  ScriptJson same = item.copy();
  same.set("title", "再改");
  EXPECT_EQ(item.get_text("title"), "再改") << "a copy shares its value";
}

TEST(ScriptJson, RefusesAnythingButJson) {
  // Covers expressions, JSONP, single quotes, a trailing comma, trailing text, a raw control
  // character, a leading zero, empty text and a bare null.
  for (const char* text : {"1+2", "alert(1)", "", "null", "{'a':1}", "[1,]", "{\"a\":1} x",
                           "jsonp_1({\"a\":1})", "\"\x01\"", "01"}) {
    ScriptJson json = lark::make_script_json();
    EXPECT_FALSE(json.parse(text)) << text;
    EXPECT_EQ(json.count(), 0);
  }
  // 1100 opening and 1100 closing brackets make valid JSON that is nested deeper than the parser
  // allows.
  std::string deep(1100, '[');
  deep += std::string(1100, ']');
  EXPECT_FALSE(lark::make_script_json().parse(deep)) << "nesting is capped";
  // A bare top-level number is accepted, although a bare null is not.
  EXPECT_TRUE(lark::make_script_json().parse("12"));
}

TEST(ScriptJson, StoresValuesExactly) {
  ScriptJson json = lark::make_script_json();
  json.set("a", "it's a \\ path");
  EXPECT_EQ(json.get_text("a"), "it's a \\ path");
  EXPECT_EQ(json.to_json(), R"({"a":"it's a \\ path"})");
  // With true, the text is stored as parsed JSON rather than as a string.
  json.set("b", "[1,{\"c\":2}]", true);
  json.set("bad", "alert(1)", true);  // not JSON: nothing is stored
  json.set_number("n", 0.1);
  json.push("x", "list");
  json.push("{\"y\":1}", "list", true);
  EXPECT_EQ(json.to_json(), R"({"a":"it's a \\ path","b":[1,{"c":2}],"n":0.1,"list":["x",{"y":1}]})");
  EXPECT_TRUE(json.exists("b"));
  EXPECT_FALSE(json.exists("bad"));
  // On success, remove answers with the text "true".
  EXPECT_EQ(json.remove("b"), "true");
  EXPECT_FALSE(json.exists("b"));

  lark::TextArray names;
  ScriptJson keys = parsed(R"({"a":1,"b,c":2,"2":3})");
  EXPECT_EQ(keys.member_names(names), 3);
  EXPECT_EQ(names, (lark::TextArray{"2", "a", "b,c"})) << "index keys first, as a script walks them";

  ScriptJson list = parsed("[1,2,3]");
  list.set_element(1, "二");
  list.remove_at(0);
  // Setting index 3 on the two-element list fills index 2 with null.
  list.set_element(3, "{}", true);
  EXPECT_EQ(list.to_json(), R"(["二",3,null,{}])");
  // Index -1 removes the last element.
  list.remove_at(-1);
  EXPECT_EQ(list.to_json(), R"(["二",3,null])");
}

TEST(ScriptJson, StringsAreReadByWholeCharacters) {
  // A character whose trail byte is a backslash (88 5C) must not start an escape.
  const std::string text = "{\"t\":\"\x88\x5C\",\"u\":\"\\u8fde\\u8863\\u88d9\"}";
  const ScriptJson json = parsed(text);
  EXPECT_EQ(json.get_text("t"), "\x88\x5C");
  EXPECT_EQ(json.get_text("u"), "连衣裙");
  EXPECT_EQ(json.to_json(), "{\"t\":\"\x88\x5C\",\"u\":\"连衣裙\"}");
  EXPECT_EQ(parsed(R"(["\u2028\n\u007f"])").to_json(), R"(["\u2028\n\u007f"])")
      << "the classic writer's escapes";
}

TEST(ScriptJson, NumbersReadAsAScriptWritesThem) {
  // Numbers are written in their shortest form: 1.50 becomes 1.5, 1e21 becomes 1e+21, -0 becomes 0
  // and 2.5e3 becomes 2500.
  const ScriptJson json = parsed(R"([1.50, 1e21, 1e-7, 123456789012, -0, 2.5e3])");
  EXPECT_EQ(json.to_json(), "[1.5,1e+21,1e-7,123456789012,0,2500]");
}

}  // namespace
