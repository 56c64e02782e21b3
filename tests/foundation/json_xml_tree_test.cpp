/*
 * Checks JsonXmlTree's path handling and node table. normalise_path turns any path into a dotted
 * form rooted at ".", with each index as its own segment, and parent_and_key and split_path take
 * such paths apart. set_text, set_number, set_bool and get_text write and read nodes while keeping
 * objects and arrays apart. The model tests cover slot reuse, reset, deep copy, and agreement
 * between find_node's index and scan_for_node's walk after random edits.
 */
#include "foundation/json_xml_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace lark {
namespace {

// Live nodes in slot order as "parent|key|kind|value", to check table layout.
std::vector<std::string> layout(const JsonXmlTree& tree) {
  // Slots count from 1. The loop stops at the smaller of used_count and table_size, so a table
  // shrunk below used_count is not read past its end.
  std::vector<std::string> out;
  for (int32_t i = 1; i <= std::min(tree.used_count(), tree.table_size()); ++i) {
    const JsonXmlNode& n = tree.slot(i);
    if (n.in_use) out.push_back(n.parent + "|" + n.key + "|" + std::to_string(n.kind) + "|" + n.value);
  }
  return out;
}

TEST(JsonXmlTreePaths, NormalisesPaths) {
  JsonXmlTree tree;
  struct Case {
    std::string base, path, expected;
  } cases[] = {
      {"", "a.b[0].c", ".a.b.[0].c"},
      {"", ".a.b[0].c", ".a.b.[0].c"},
      {"", "a..b[0]..c.", ".a.b.[0].c"},
      {"", "a.b.[0].c", ".a.b.[0].c"},
      {"", "..a..b.", ".a.b"},
      {"", "", "."},
      {"", ".", "."},
      {".x", "y", ".x.y"},
      {"", "[2].name", ".[2].name"},
      {"", "a[0][1]", ".a.[0].[1]"},
      // A stray high byte before ".." must not stall the collapse.
      {"", "\xFF..a", ".\xFF.a"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree.normalise_path(c.base, c.path), c.expected) << c.path;
}

TEST(JsonXmlTreePaths, SplitsParentAndKey) {
  struct Case {
    std::string path, parent, key;
  } cases[] = {
      {".a.b.[0]", ".a.b", "[0]"}, {".a", ".", "a"}, {".", "", "."}, {"", "", "."}, {"abc", "", "."}};
  for (const Case& c : cases) {
    std::string p = c.path, k;
    JsonXmlTree::parent_and_key(p, k);
    EXPECT_EQ(p, c.parent) << c.path;
    EXPECT_EQ(k, c.key) << c.path;
  }
}

TEST(JsonXmlTreePaths, ListsPrefixesDeepestFirst) {
  JsonXmlTree tree;
  std::vector<std::string> prefixes;
  // The return value is the number of prefixes. The root "." is not among them.
  EXPECT_EQ(tree.split_path(".a.b.[0]", prefixes), 3);
  EXPECT_EQ(prefixes, (std::vector<std::string>{".a.b.[0]", ".a.b", ".a"}));
}

TEST(JsonXmlTreePaths, TrailByteThatLooksLikeBracketIsNoIndex) {
  // 0x5B ("[") as the trail byte of a two-byte character.
  const std::string name = "x\x81[y";
  JsonXmlTree tree;
  // The bracket byte here is part of a two-byte character, so the name stays one segment and is
  // stored and read back under the same path.
  EXPECT_EQ(tree.normalise_path("", name), "." + name);
  EXPECT_TRUE(tree.set_text(name, "v"));
  EXPECT_EQ(tree.get_text(name), "v");
}

TEST(JsonXmlTreeValues, AddressesOneNodeByEquivalentPaths) {
  JsonXmlTree tree;
  // The node is written through one spelling, and each equivalent spelling must read it back.
  ASSERT_TRUE(tree.set_text("a.b[0].c", "x"));
  for (const char* path : {"a.b[0].c", ".a.b[0].c", "a..b[0]..c.", "a.b.[0].c"})
    EXPECT_EQ(tree.get_text(path), "x");
}

TEST(JsonXmlTreeValues, SetTextCreatesContainers) {
  JsonXmlTree tree;
  // Missing parents are created as an object for a name and an array for an index. root_kind stays
  // 0 for a tree built this way, yet to_json writes it as an object.
  ASSERT_TRUE(tree.set_text("a.b[0]", "x"));
  EXPECT_EQ(tree.get_text("a"), "{object}");
  EXPECT_EQ(tree.get_text("a.b"), "[array]");
  EXPECT_EQ(tree.get_text("a.b[0]"), "x");
  EXPECT_EQ(tree.root_kind(), 0);
  EXPECT_EQ(tree.to_json(), R"({"a":{"b":["x"]}})");
}

TEST(JsonXmlTreeValues, ReadsMissingAndSpecialValues) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"data":{"list":[{"id":7},{"id":9}]},"p":"1。5","n":null})"));
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"data.list[1].id", "9"},
      {"data.list", "[array]"},
      {"data", "{object}"},
      {"data.list[5].id", "{null}"},
      {"p", "1.5"},
      {"n", "null"},
      {"", "{null}"},
      {".", "{null}"},
      {"data.list[1].id.x", "{null}"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree.get_text(c.path), c.expected) << c.path;
}

TEST(JsonXmlTreeValues, AppendsWithEmptyIndex) {
  JsonXmlTree tree;
  // An empty index appends at the next free index. Normalising "list[]" after three appends
  // resolves to [3].
  for (const char* v : {"a", "b", "c"}) ASSERT_TRUE(tree.set_text("list[]", v));
  std::vector<std::string> names;
  EXPECT_EQ(tree.member_names("list", names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"[0]", "[1]", "[2]"}));
  EXPECT_EQ(tree.get_text("list[2]"), "c");
  EXPECT_EQ(tree.normalise_path("", "list[]"), ".list.[3]");
}

TEST(JsonXmlTreeValues, KeepsKindsApart) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.set_number("a", 1));
  // A number node refuses text and keeps its value, while a text node can be overwritten with
  // text.
  EXPECT_FALSE(tree.set_text("a", "x"));
  EXPECT_EQ(tree.get_text("a"), "1");
  ASSERT_TRUE(tree.set_text("t", "x"));
  ASSERT_TRUE(tree.set_text("t", "y"));
  EXPECT_EQ(tree.get_text("t"), "y");

  ASSERT_TRUE(tree.set_text("o.k", "v"));
  // Writes into the wrong kind of container fail and create nothing, so "arr.k" still reads as
  // missing.
  EXPECT_FALSE(tree.set_text("o[0]", "x"));  // an object takes no index
  ASSERT_TRUE(tree.set_text("arr[0]", "v"));
  EXPECT_FALSE(tree.set_text("arr.k", "x"));  // an array takes indexes only
  EXPECT_EQ(tree.get_text("arr.k"), "{null}");
}

TEST(JsonXmlTreeValues, PrintsNumbersAndBools) {
  JsonXmlTree tree;
  struct Case {
    double n;
    const char* text;
  } cases[] = {{3.0, "3"}, {0.5, "0.5"}, {1234567.125, "1234567.125"}, {1.0 / 3, "0.3333333333333"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(tree.set_number("n", c.n));
    EXPECT_EQ(tree.get_text("n"), c.text);
  }
  ASSERT_TRUE(tree.set_bool("b", true));
  EXPECT_EQ(tree.get_text("b"), "true");
  EXPECT_EQ(tree.to_json(), R"({"n":0.3333333333333,"b":true})");
}

TEST(JsonXmlTreeValues, ArrayElementMayBeAnArray) {
  JsonXmlTree tree;
  // An array element can itself be an array or an object, but once it is an object it refuses an
  // index.
  ASSERT_TRUE(tree.set_text("a[0][1]", "x"));
  EXPECT_EQ(tree.get_text("a[0]"), "[array]");
  EXPECT_EQ(tree.get_text("a[0][1]"), "x");
  ASSERT_TRUE(tree.set_text("b[0].x", "y"));
  EXPECT_EQ(tree.get_text("b[0]"), "{object}");
  EXPECT_FALSE(tree.set_text("b[0][0]", "z"));  // already an object
}

TEST(JsonXmlTreeValues, NextIndexFollowsHighestIndex) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.set_text("a[0]", "x"));
  ASSERT_TRUE(tree.set_text("a[7]", "y"));
  std::string path = ".a";
  // The next index follows the highest index present, not the number of elements: [0] and [7] give
  // [8].
  EXPECT_EQ(tree.next_index(path), "[8]");
  path = ".none";
  // A path with no elements yet starts at [0].
  EXPECT_EQ(tree.next_index(path), "[0]");
  path.clear();
  // The empty path is normalised in place to ".".
  EXPECT_EQ(tree.next_index(path), "");  // the root holds only ".a": no index to follow
  EXPECT_EQ(path, ".");
}

TEST(JsonXmlTreeModel, AddNodeReusesLowestFreeSlot) {
  JsonXmlTree tree;
  // Slots fill in order 1, 2, 3. Removing "a" frees slot 1, and "d" takes that slot rather than a
  // new one at the end.
  ASSERT_TRUE(tree.set_text("a", "1"));
  ASSERT_TRUE(tree.set_text("b", "2"));
  ASSERT_TRUE(tree.set_text("c", "3"));
  tree.remove("a");
  ASSERT_TRUE(tree.set_text("d", "4"));
  EXPECT_EQ(layout(tree), (std::vector<std::string>{".|d|1|4", ".|b|1|2", ".|c|1|3"}));
  EXPECT_EQ(tree.used_count(), 3);
}

TEST(JsonXmlTreeModel, ResetRefusesNegativeAndStaysUsable) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.set_text("a.b.c", "1"));
  // A negative size is ignored and the tree keeps its nodes.
  tree.reset(-1);
  EXPECT_EQ(tree.get_text("a.b.c"), "1");
  // A table shorter than used_count must not be read past its end.
  tree.reset(1);
  EXPECT_EQ(tree.get_text("a.b.c"), "{null}");
  ASSERT_TRUE(tree.set_text("x.y", "2"));
  EXPECT_EQ(tree.get_text("x.y"), "2");
  tree.clear();
  EXPECT_EQ(tree.used_count(), 0);
  EXPECT_EQ(tree.get_text("x.y"), "{null}");
}

// Reads by path go through an index that every write must keep in step: after
// each of a random run of edits, every place answers as a walk of the table
// does, duplicates (first slot wins) and freed places included.
TEST(JsonXmlTreeModel, PathIndexStaysInStepWithEveryEdit) {
  // One path has non-ASCII bytes in its name, and the list mixes names, indexes and nested paths
  // so edits collide.
  const std::vector<std::string> paths = {"a",    "a.b",    "a.c",          "a.b.d", "x[0]",
                                          "x[1]", "x[1].y", "a.b\xA1\xA3z", "k"};
  // A fixed seed makes any failing step repeat on every run.
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  JsonXmlTree tree;
  for (int step = 0; step < 600; ++step) {
    const std::string& path = paths[pick(paths.size())];
    // Ten branches, with the default (7 to 9) writing text, so writes are the most frequent edit.
    switch (pick(10)) {
      case 0:
        tree.remove(path);
        break;
      case 1:
        tree.sort_by_key(pick(2) ? "a" : ".", pick(2) == 0);
        break;
      case 2:
        tree.sort_by_value(pick(2) ? "x" : "a.b", pick(2) == 0);
        break;
      case 3:
        // Both documents carry duplicate names, so parsing refills the index with places that hold
        // more than one slot.
        tree.parse_json(pick(2) ? R"({"a":{"b":1,"b":{"d":"2"},"c":[3,4]},"k":"v","k":"w"})"
                                : R"({"x":[{"y":1},2],"a":{"c":"n"}})");
        break;
      case 4: {
        // A duplicate placed in a lower free slot than the first one.
        JsonXmlNode n;
        n.in_use = 1;
        n.kind = JsonXmlTree::kText;
        n.parent = ".";
        n.key = "k";
        n.value = std::to_string(step);
        tree.add_node(n);
        break;
      }
      case 5: {
        JsonXmlNodeList nodes;
        tree.export_nodes(nodes);
        // Reversing before import puts nodes in the opposite slot order from the one they had,
        // which the index must follow.
        std::reverse(nodes.begin(), nodes.end());
        tree.import_nodes(nodes, JsonXmlTree::kObject);
        break;
      }
      case 6:
        // Now and then the table is reset to 0 to 3 slots. Otherwise a subtree of the tree itself
        // is grafted back under "a".
        if (pick(4) == 0)
          tree.reset(static_cast<int32_t>(pick(4)));
        else
          tree.put_tree("a", tree.get_subtree("a.b"));
        break;
      default:
        tree.set_text(path, std::to_string(step));
        break;
    }
    // Besides every live slot's own place, fixed places cover an existing duplicate name, a name
    // never written and the root.
    std::vector<std::pair<std::string, std::string>> places = {{".", "k"}, {".a", "zz"}, {"", "."}};
    for (int32_t i = 1; i <= std::min(tree.used_count(), tree.table_size()); ++i)
      places.emplace_back(tree.slot(i).parent, tree.slot(i).key);
    for (const auto& [parent, key] : places)
      ASSERT_EQ(tree.find_node(parent, key), tree.scan_for_node(parent, key))
          << "step " << step << " at " << parent << " | " << key;
  }
}

TEST(JsonXmlTreeModel, CopiesDeeply) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.set_text("a", "1"));
  // The copy owns its own nodes: writing to it leaves the source alone, and destroying the source
  // empties its table without touching the copy.
  JsonXmlTree other = tree.copy();
  ASSERT_TRUE(other.set_text("a", "2"));
  EXPECT_EQ(tree.get_text("a"), "1");
  tree.destroy();
  EXPECT_EQ(tree.table_size(), 0);
  EXPECT_EQ(other.get_text("a"), "2");
}

TEST(JsonXmlTreeModel, BetweenAndAddUnique) {
  int32_t end = 0;
  // between returns the text between the first start marker and the end marker after it, and sets
  // end to one past the end marker (5 for "a[12]b"). If either marker is missing it returns "".
  EXPECT_EQ(JsonXmlTree::between("a[12]b", "[", "]", &end), "12");
  EXPECT_EQ(end, 5);
  EXPECT_EQ(JsonXmlTree::between("a[12", "[", "]"), "");
  EXPECT_EQ(JsonXmlTree::between("abc", "x", "c"), "");
  std::vector<std::string> list;
  // Without the third argument nothing is added and the result is false. With true, the first call
  // adds "a" and returns false, and the second finds it and returns true without adding a
  // duplicate.
  EXPECT_FALSE(JsonXmlTree::add_unique(list, "a"));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(JsonXmlTree::add_unique(list, "a", true));
  EXPECT_TRUE(JsonXmlTree::add_unique(list, "a", true));
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
}  // namespace lark
