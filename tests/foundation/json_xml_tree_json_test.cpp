/*
 * Checks JsonXmlTree's JSON reader. Scalars are kept as raw text, kind 1 for quoted strings and 2
 * for any other value, with escapes left undecoded. scan_json returns 0 or a positive code for
 * each kind of fault, and parse_json succeeds exactly when that code is 0, as the malformed-input
 * table checks row by row. Duplicates, unclosed documents, nodes read before a fault and the
 * 1024-level nesting limit are also pinned here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_xml_tree.h"

namespace lark {
namespace {

struct NodeView {
  int32_t kind;
  std::string value;
};

// The node at a path with its kind, or kind -1 when missing.
NodeView node_at(const JsonXmlTree& tree, const std::string& path) {
  // The path is normalised against an empty base and split into parent and key, the same two parts
  // find_node takes. A slot of 0 means no node was found.
  std::string parent = tree.normalise_path("", path), key;
  JsonXmlTree::parent_and_key(parent, key);
  const int32_t slot = tree.find_node(parent, key);
  return slot ? NodeView{tree.slot(slot).kind, tree.slot(slot).value} : NodeView{-1, {}};
}

TEST(JsonXmlTreeJson, ReadsScalarsRaw) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"a":"x","b":12,"c":true,"d":null,"e":"\u4e2d\n","f":'y"z'})"));
  struct Case {
    const char* path;
    int32_t kind;
    const char* value;
  } cases[] = {
      {"a", 1, "x"},    {"b", 2, "12"},          {"c", 2, "true"},
      {"d", 2, "null"}, {"e", 1, R"(\u4e2d\n)"}, {"f", 1, "y\"z"},
  };
  for (const Case& c : cases) {
    NodeView n = node_at(tree, c.path);
    EXPECT_EQ(n.kind, c.kind) << c.path;
    EXPECT_EQ(n.value, c.value) << c.path;
  }
}

TEST(JsonXmlTreeJson, HandlesQuotesEscapesAndDoubleByteText) {
  struct Case {
    std::string json, path, value;
  } cases[] = {
      {"{'a':'x'}", "a", "x"},
      {R"({"a":"q\"r"})", "a", R"(q\"r)"},
      // 0x5C ("\") as trail byte: it hides nothing, the quote after it ends the string.
      {"{\"a\":\"\x95\\\",\"b\":\"c\"}", "b", "c"},
      {"{\"a\": 1}", "a", " 1"},
      {"{\"a\":1\n,\"b\":2}", "a", "1"},
      {"{\"a\":\n\t1}", "a", "1"},
      {"{\"名\":\"值\"}", "名", "值"},
  };
  for (const Case& c : cases) {
    JsonXmlTree tree;
    EXPECT_TRUE(tree.parse_json(c.json)) << c.json;
    EXPECT_EQ(tree.get_text(c.path), c.value) << c.json;
  }
}

TEST(JsonXmlTreeJson, ReadsArraysAndTopLevelForms) {
  JsonXmlTree tree;
  // root_kind reports 5 for a top-level array, and its elements are addressed as bare indexes.
  ASSERT_TRUE(tree.parse_json("[1,2]"));
  EXPECT_EQ(tree.root_kind(), 5);
  EXPECT_EQ(tree.get_text("[0]"), "1");
  EXPECT_EQ(tree.get_text("[1]"), "2");

  ASSERT_TRUE(tree.parse_json(R"([{"b":1},{"b":2}])"));
  EXPECT_EQ(tree.get_text("[0].b"), "1");
  EXPECT_EQ(tree.get_text("[1].b"), "2");

  // The trailing comma in [1,] leaves one member, not two.
  ASSERT_TRUE(tree.parse_json(R"({"a":[[1,2],[3]],"e":[],"f":[1,]})"));
  EXPECT_EQ(tree.get_text("a[1][0]"), "3");
  EXPECT_EQ(tree.get_text("a[0][1]"), "2");
  std::vector<std::string> names;
  EXPECT_EQ(tree.member_names("e", names), 0);
  EXPECT_EQ(tree.member_names("f", names), 1);

  // A top-level string is stored at ".". A bare number still parses but leaves no nodes, so
  // used_count stays 0.
  ASSERT_TRUE(tree.parse_json(R"("top")"));
  EXPECT_EQ(tree.get_text("."), "top");
  ASSERT_TRUE(tree.parse_json("42"));
  EXPECT_EQ(tree.used_count(), 0);
}

TEST(JsonXmlTreeJson, KeepsDuplicateMembers) {
  JsonXmlTree tree;
  // Duplicate names are all kept. get_text answers with the first one, and to_json writes
  // duplicates next to each other, so the second "b" moves ahead of "a".
  ASSERT_TRUE(tree.parse_json(R"({"b":1,"a":2,"b":3})"));
  EXPECT_EQ(tree.get_text("b"), "1");
  std::vector<std::string> names;
  EXPECT_EQ(tree.member_names("", names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(tree.to_json(), R"({"b":1,"b":3,"a":2})");
}

TEST(JsonXmlTreeJson, RoundTripsCompactDocuments) {
  // Compact input must come back byte for byte. That only works because escapes and number text
  // are stored raw.
  for (const char* json : {
           "{}",
           "[]",
           R"({"a":"x","b":12,"c":{"d":[1,"2",{"e":true}],"f":{}},"g":[]})",
           R"([{"b":1},{"b":2},[3,[4]]])",
           R"({"s":"\"q\" \\ \u4e2d","n":-1.5e3})",
           "{\"中文\":\"值\\\"\"}",
       }) {
    JsonXmlTree tree;
    ASSERT_TRUE(tree.parse_json(json)) << json;
    EXPECT_EQ(tree.to_json(), json);
  }
}

TEST(JsonXmlTreeJson, AcceptsUnclosedDocuments) {
  JsonXmlTree tree;
  // An unclosed document still parses: members completed before the end are kept.
  EXPECT_TRUE(tree.parse_json(R"({"a":"x","b":1)"));
  EXPECT_EQ(tree.get_text("a"), "x");
  EXPECT_EQ(tree.get_text("b"), "{null}");  // a pending unquoted value at the end is dropped
  EXPECT_TRUE(tree.parse_json(R"({"a":{"b":[1,2)"));
  EXPECT_EQ(tree.get_text("a.b[0]"), "1");
}

TEST(JsonXmlTreeJson, RefusesMalformedInput) {
  // Each row gives the scan_json code for one fault. A trailing comma in an object is accepted
  // here (code 0), and any closing after the top level has closed is code 15.
  struct Case {
    std::string json;
    int32_t code;
  } cases[] = {
      {"{a:1}", 12},
      {R"({"a" 1})", 7},
      {R"({"a":1,})", 0},
      {R"({"a"{)", 2},
      {R"({"a"[)", 4},
      {R"({"a":1]})", 9},
      {R"("x",])", 8},
      {"[}", 6},
      {R"({"a":[1}]})", 6},
      {R"({"a":"x""y"})", 13},
      {R"({,})", 11},
      {"]", 9},
      // Closings after the top level has closed.
      {R"({"a":1}})", 15},
      {R"([1]])", 15},
      {R"({"a":"x"}])", 15},
      {"}", 15},
  };
  for (const Case& c : cases) {
    JsonXmlTree tree;
    std::string bytes = c.json;
    // scan_json is given a separate copy of the text, and parse_json runs on a fresh tree, so the
    // two results cannot affect each other.
    EXPECT_EQ(tree.scan_json(bytes), c.code) << c.json;
    EXPECT_EQ(JsonXmlTree().parse_json(c.json), c.code == 0) << c.json;
  }
  // Nodes read before the fault stay.
  JsonXmlTree tree;
  // Parsing fails at the extra brace, but the "a" read before it is still in the tree.
  EXPECT_FALSE(tree.parse_json(R"({"a":"x"}})"));
  EXPECT_EQ(tree.get_text("a"), "x");
}

TEST(JsonXmlTreeJson, RefusesNestingBeyondTheLevelArrays) {
  // For both array and object openers, 1024 levels parse and the 1025th is refused with scan code
  // 14. The 5000 mixed pairs make 10000 levels and must fail as well.
  for (const std::string& open : {std::string("["), std::string("{\"k\":")}) {
    std::string deep;
    for (int i = 0; i < 1024; ++i) deep += open;
    JsonXmlTree tree;
    EXPECT_TRUE(tree.parse_json(deep)) << "1024 levels are fine";
    EXPECT_FALSE(tree.parse_json(deep + open));
    std::string bytes = deep + open;
    EXPECT_EQ(tree.scan_json(bytes), 14);
  }
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "[{\"a\":";
  EXPECT_FALSE(JsonXmlTree().parse_json(mixed));
}

}  // namespace
}  // namespace lark
