/*
 * Checks JsonXmlTree operations on parts of a tree. These cover sorting members by value or key
 * and renumbering array members, and the static qsort_key and qsort_value on long ordered lists
 * run on a thread with a small stack. They also cover query output, creating containers, cutting
 * out, removing and grafting subtrees, and export and import of node lists. names_at wraps
 * member_names so the order of members can be compared directly.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json_xml_tree.h"

namespace lark {
namespace {

std::vector<std::string> names_at(const JsonXmlTree& tree, const std::string& path) {
  std::vector<std::string> names;
  tree.member_names(path, names);
  return names;
}

TEST(JsonXmlTreeSubtree, SortsByValueAndRenumbers) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"a":["b","a","c"]})"));
  // With no flag the sort is ascending and with true descending. Array members are renumbered
  // afterwards, so [0] always names the first value in the new order.
  tree.sort_by_value("a");
  EXPECT_EQ(tree.to_json(), R"({"a":["a","b","c"]})");
  EXPECT_EQ(names_at(tree, "a"), (std::vector<std::string>{"[0]", "[1]", "[2]"}));
  tree.sort_by_value("a", true);
  EXPECT_EQ(tree.to_json(), R"({"a":["c","b","a"]})");
  EXPECT_EQ(tree.get_text("a[0]"), "c");
}

TEST(JsonXmlTreeSubtree, SortByValueLeavesContainersReachable) {
  JsonXmlTree tree;
  // After sorting, the object lands at [1] and its child k is still reached through the renumbered
  // path.
  ASSERT_TRUE(tree.parse_json(R"(["b",{"k":1},"a"])"));
  tree.sort_by_value("");
  EXPECT_EQ(tree.get_text("[1].k"), "1");
  EXPECT_EQ(tree.get_text("[1]"), "{object}");
  EXPECT_EQ(tree.get_text("[0]"), "a");
  EXPECT_EQ(tree.get_text("[2]"), "b");
}

TEST(JsonXmlTreeSubtree, SortsByKeyInByteOrder) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"b":1,"a":{"x":2},"10":3,"9":4})"));
  // Keys compare as bytes, so "10" comes before "9" and digits before letters. "" and "." both
  // address the root.
  tree.sort_by_key("");
  EXPECT_EQ(names_at(tree, ""), (std::vector<std::string>{"10", "9", "a", "b"}));
  EXPECT_EQ(tree.get_text("a.x"), "2");
  tree.sort_by_key(".", true);
  EXPECT_EQ(names_at(tree, ""), (std::vector<std::string>{"b", "a", "9", "10"}));
}

// Runs `body` on a thread with a small stack, so unbounded recursion shows
// as a crash without needing a list large enough to be slow.
template <class F>
void run_on_small_stack(F body) {
  // The lambda captures nothing, so it converts to the function pointer pthread_create needs. body
  // is passed by address, and that address stays valid because the thread is joined before this
  // function returns.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JsonXmlTreeSubtree, QuicksortHandlesLongOrderedLists) {
  // Ordered input is the quicksort's worst case: 20,000 levels of recursion
  // would not fit in 256 KiB.
  JsonXmlNodeList nodes(20000);
  // Keys rise with the index while values fall, so the list is already ordered for a key sort and
  // reversed for a value sort.
  for (size_t i = 0; i < nodes.size(); ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%08zu", i);
    nodes[i].key = key;
    nodes[i].value = std::to_string(nodes.size() - i);
  }
  // With false the keys come out from highest to lowest.
  run_on_small_stack([&] { JsonXmlTree::qsort_key(nodes, false); });
  EXPECT_EQ(nodes.front().key, "00019999");
  EXPECT_EQ(nodes.back().key, "00000000");
  // With true and bounds 1 and 3, only the first three nodes (counted from 1) are put in rising
  // order; nodes[3] is left alone.
  run_on_small_stack([&] { JsonXmlTree::qsort_key(nodes, true, 1, 3); });
  EXPECT_EQ(nodes[0].key, "00019997");
  EXPECT_EQ(nodes[3].key, "00019996");
  // Bounds beyond the list are accepted, and the whole list ends in rising order of the value
  // text, compared as strings.
  run_on_small_stack([&] { JsonXmlTree::qsort_value(nodes, true, -5, 1000000); });
  EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end(),
                             [](const JsonXmlNode& a, const JsonXmlNode& b) { return a.value < b.value; }));
}

TEST(JsonXmlTreeSubtree, WritesQueries) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.set_text("a", "1"));
  ASSERT_TRUE(tree.set_number("b", 2));
  ASSERT_TRUE(tree.set_text("c.d", "3"));
  // Only the scalar members of the addressed container are written, so the object c is left out.
  // The two optional arguments are the key/value separator and the pair separator.
  EXPECT_EQ(tree.to_query(), "a=1&b=2");
  EXPECT_EQ(tree.to_query("", ":", ";"), "a:1;b:2");
  EXPECT_EQ(tree.to_query("c"), "d=3");
  EXPECT_EQ(tree.to_query("missing"), "");
}

TEST(JsonXmlTreeSubtree, MakesContainers) {
  JsonXmlTree tree;
  // true makes an array. Making a container where a node already exists fails, and missing parents
  // on a dotted path are created.
  EXPECT_TRUE(tree.make_container("x", true));
  EXPECT_EQ(tree.get_text("x"), "[array]");
  EXPECT_FALSE(tree.make_container("x"));
  EXPECT_TRUE(tree.make_container("y.z"));
  EXPECT_EQ(tree.get_text("y.z"), "{object}");
  // The root can be turned into an array even with members present, but a second call on it fails.
  EXPECT_TRUE(tree.make_container("", true));
  EXPECT_EQ(tree.root_kind(), 5);
  EXPECT_FALSE(tree.make_container(""));
}

TEST(JsonXmlTreeSubtree, CutsSubtreesBySegment) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(
      R"({"data":{"a":1,"b":[2]},"datax":{"q":1},"l":[{"v":1},{"v":2},2,3,4,5,6,7,8,9,{"v":10}]})"));
  // Paths match whole segments, so "data" does not pick up the members of "datax", and "l[1]" does
  // not pick up "l[10]". A missing path gives an empty object, and "" gives the whole tree.
  JsonXmlTree sub = tree.get_subtree("data");
  EXPECT_EQ(sub.root_kind(), 4);
  EXPECT_EQ(names_at(sub, ""), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sub.get_text("b[0]"), "2");
  EXPECT_EQ(sub.to_json(), R"({"a":1,"b":[2]})");
  EXPECT_EQ(tree.get_subtree("data.b").root_kind(), 5);
  EXPECT_EQ(tree.get_subtree("l[1]").to_json(), R"({"v":2})");
  EXPECT_EQ(tree.get_subtree("missing").to_json(), "{}");
  EXPECT_EQ(tree.get_subtree("").to_json(), tree.to_json());
}

TEST(JsonXmlTreeSubtree, RemovesBySegment) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"a":{"b":1},"ab":2,"l":[0,1,2,3,4,5,6,7,8,9,10]})"));
  const int32_t used = tree.used_count();
  // Removing "a" also removes its child, but leaves "ab", whose name only starts the same.
  tree.remove("a");
  EXPECT_EQ(tree.get_text("a"), "{null}");
  EXPECT_EQ(tree.get_text("a.b"), "{null}");
  EXPECT_EQ(tree.get_text("ab"), "2");
  tree.remove("l[1]");
  EXPECT_EQ(tree.get_text("l[1]"), "{null}");
  EXPECT_EQ(tree.get_text("l[10]"), "10");
  // used_count is unchanged after three nodes were freed, so it does not fall as single nodes are
  // removed. Removing "." does bring it to 0.
  EXPECT_EQ(tree.used_count(), used);
  ASSERT_TRUE(tree.set_text("n", "x"));
  EXPECT_EQ(tree.slot(1).key, "n");  // freed slots are reused
  tree.remove(".");
  EXPECT_EQ(tree.used_count(), 0);
}

TEST(JsonXmlTreeSubtree, GraftsTrees) {
  JsonXmlTree other;
  ASSERT_TRUE(other.parse_json(R"({"k":"v","o":{"p":[1]}})"));
  JsonXmlTree tree;
  // The other tree's nodes are placed under "x". With no path they are placed at the root.
  EXPECT_TRUE(tree.put_tree("x", other));
  EXPECT_EQ(tree.get_text("x.k"), "v");
  EXPECT_EQ(tree.get_text("x.o.p[0]"), "1");
  EXPECT_TRUE(tree.put_tree(other));
  EXPECT_EQ(tree.get_text("k"), "v");
  JsonXmlTree clash;
  ASSERT_TRUE(clash.set_text("x", "scalar"));
  // "x" is a scalar here, so the grafted children are refused one by one. The call still reports
  // success and the scalar is untouched.
  EXPECT_TRUE(clash.put_tree("x", other));  // refused nodes are passed over
  EXPECT_EQ(clash.get_text("x"), "scalar");
}

TEST(JsonXmlTreeSubtree, ExportsAndImportsNodeLists) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"a":1,"b":{"c":2},"d":3})"));
  tree.remove("a");
  JsonXmlNodeList nodes;
  // The freed slot of "a" is not exported, leaving the three live nodes b, c and d. Importing them
  // with the source root kind rebuilds the same JSON.
  tree.export_nodes(nodes);
  EXPECT_EQ(nodes.size(), 3u);
  JsonXmlTree copy;
  copy.import_nodes(nodes, tree.root_kind());
  EXPECT_EQ(copy.used_count(), 3);
  EXPECT_EQ(copy.to_json(), tree.to_json());
}

}  // namespace
}  // namespace lark
