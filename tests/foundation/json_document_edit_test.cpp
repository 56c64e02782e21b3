/*
 * Builds and edits JsonDocument trees. Handles from new_* or parse reach nodes by paths such as
 * "b.k" or "list[0]" and share the nodes they point at, so a write through one handle is seen
 * through all others. Setters replace a value in place and add missing members or null-padded
 * elements. set_member moves a node, while append_copy and set_at_copy copy it. A removed node
 * stays usable on its own, and merge folds parsed text into a subtree only when the whole merge is
 * allowed.
 */
#include <gtest/gtest.h>

#include "foundation/json_document.h"

namespace lark {
namespace {

// A parse failure is recorded and the test goes on; the texts use single quotes, which parse
// accepts.
JsonDocument parsed(const char* text) {
  JsonDocument d;
  EXPECT_TRUE(d.parse(text)) << text;
  return d;
}

TEST(JsonDocumentBuild, NewValues) {
  EXPECT_EQ(JsonDocument::new_double(0.1).text_form(), "0.1");
  // Doubles print with at most 13 digits after the point and no trailing zeros: 1/3 gives
  // 0.3333333333333, and 0.1 stays 0.1.
  EXPECT_EQ(JsonDocument::new_double(1.0 / 3).text_form(), "0.3333333333333");
  EXPECT_EQ(JsonDocument::new_int64(-9).text_form(), "-9");
  EXPECT_EQ(JsonDocument::new_null().text_form(), "null");
  EXPECT_EQ(JsonDocument::new_bool(false).to_text(), "false");
  EXPECT_EQ(JsonDocument::new_string("规格").to_text(), "\"规格\"");
  EXPECT_EQ(JsonDocument::new_array().node_kind(), kJsonArray);
  // A node built on its own has no parent, and a missing node reports kind -1.
  EXPECT_EQ(JsonDocument::new_object().parent().node_kind(), -1);
}

TEST(JsonDocumentEdit, SettersWriteInPlace) {
  auto d = parsed("{'a':1,'b':{'x':1,'y':2},'c':3}");
  JsonDocument b = d.node("b");
  // Replacing an object with a number keeps the same node, so the handle b taken earlier sees 7.
  EXPECT_TRUE(d.set_int64("b", 7));
  EXPECT_EQ(d.to_text(), "{\"a\":1,\"b\":7,\"c\":3}");
  EXPECT_EQ(b.get_int64(), 7);  // same node
  EXPECT_TRUE(b.set_string("", "s"));
  EXPECT_EQ(d.get_string("b"), "s");
  // text_form gives nothing for a string value.
  EXPECT_EQ(d.text_form("b"), "");

  // member on a string turns it into an object with the member as null.
  JsonDocument m = d.member("b", "k");
  EXPECT_EQ(d.to_text("b"), "{\"k\":null}");
  m.set_bool("", true);
  EXPECT_TRUE(d.get_bool("b.k"));

  // element pads with nulls.
  auto e = parsed("{'arr':[]}");
  // Index 3 on an empty array adds three null elements before the one returned.
  JsonDocument last = e.element("arr", 3);
  last.set_double("", 2.5);
  EXPECT_EQ(e.to_text("arr"), "[null,null,null,2.5]");
  EXPECT_EQ(e.element("arr", -1).node_kind(), -1);

  EXPECT_EQ(d.parent("b.k").to_text(), "{\"k\":true}");
  EXPECT_EQ(d.parent().node_kind(), -1);
}

TEST(JsonDocumentEdit, RemoveAndEmpty) {
  auto d = parsed("{'o':{'a':1,'b':2},'arr':[1,2,3]}");
  JsonDocument held = d.node("o.a");
  // Removing the same key a second time finds nothing and returns false.
  EXPECT_TRUE(d.remove_key("o", "a"));
  EXPECT_FALSE(d.remove_key("o", "a"));
  EXPECT_EQ(held.get_int64(), 1);  // lives on, free-standing
  EXPECT_EQ(held.parent().node_kind(), -1);
  // remove_key does not apply to arrays, even with a numeric name, and leaves the array as it was.
  EXPECT_FALSE(d.remove_key("arr", "0"));
  EXPECT_EQ(d.node_kind("arr"), kJsonArray);
  // Index 3 is one past the last of three elements.
  EXPECT_FALSE(d.remove_at("arr", 3));
  EXPECT_FALSE(d.remove_at("arr", -1));
  EXPECT_TRUE(d.remove_at("arr", 0));
  EXPECT_EQ(d.to_text(), "{\"o\":{\"b\":2},\"arr\":[2,3]}");
  // empty clears an array to [] and sets a number to 0.
  d.empty("arr");
  d.empty("o.b");
  EXPECT_EQ(d.to_text(), "{\"o\":{\"b\":0},\"arr\":[]}");
  EXPECT_EQ(d.text_form("o.b"), "");
}

TEST(JsonDocumentEdit, SetMemberSharesAppendCopyCopies) {
  auto d = JsonDocument::new_object();
  auto shared = JsonDocument::new_object();
  auto copied = JsonDocument::new_object();
  // set_member links the same node, so later writes to shared show in d. append_copy stores a
  // copy, so writes to copied do not.
  EXPECT_TRUE(d.set_member("", "s", shared));
  EXPECT_TRUE(d.append_copy("list", copied));
  shared.set_int64("v", 1);
  copied.set_int64("v", 1);
  EXPECT_EQ(d.to_text(), "{\"s\":{\"v\":1},\"list\":[{}]}");
  // An empty handle can be neither set nor appended.
  EXPECT_FALSE(d.set_member("", "x", JsonDocument()));
  EXPECT_FALSE(d.append_copy("", JsonDocument()));

  // A node moved elsewhere leaves its old place.
  EXPECT_TRUE(d.set_member("list[0]", "moved", shared));
  EXPECT_EQ(d.to_text(), "{\"list\":[{\"moved\":{\"v\":1}}]}");
  // Under itself or a descendant: refused, nothing changes.
  EXPECT_FALSE(shared.set_member("", "self", shared));
  // Placing a node under itself, or a list under its own descendant, would form a cycle; both are
  // refused.
  JsonDocument list = d.node("list");
  EXPECT_FALSE(d.set_member("list[0].moved", "loop", list));
  EXPECT_EQ(d.to_text(), "{\"list\":[{\"moved\":{\"v\":1}}]}");
}

TEST(JsonDocumentEdit, SetAtCopy) {
  auto d = parsed("{'a':[1,2]}");
  auto v = JsonDocument::new_string("v");
  // Index 5 in a two-element array pads positions 2 to 4 with null.
  EXPECT_TRUE(d.set_at_copy("a", 5, v));
  EXPECT_EQ(d.to_text("a"), "[1,2,null,null,null,\"v\"]");
  JsonDocument first = d.element("a", 0);
  // The replaced element keeps its value in first but no longer has a parent.
  EXPECT_TRUE(d.set_at_copy("a", 0, v));
  EXPECT_EQ(first.get_int64(), 1);
  EXPECT_EQ(first.parent().node_kind(), -1);
  EXPECT_FALSE(d.set_at_copy("a", -1, v));
  EXPECT_EQ(d.to_text("a"), "[\"v\",2,null,null,null,\"v\"]");
}

TEST(JsonDocumentEdit, ChildrenCloneAndSort) {
  auto d = parsed("{'b':1,'a':[true],'c':1.50,'e':{}}");
  std::vector<JsonDocument> kids{JsonDocument::new_null()};
  // An empty object returns 0 and leaves the vector untouched. The root then replaces its contents
  // with handles to its four children.
  EXPECT_EQ(d.children("e", kids), 0);
  EXPECT_EQ(kids.size(), 1u);
  EXPECT_EQ(d.children("", kids), 4);
  // The children are shared nodes, so setting kids[0] changes "b" in d.
  kids[0].set_int64("", 9);
  EXPECT_EQ(d.get_int64("b"), 9);

  // clone copies deeply, so edits to c do not reach d, and 1.50 is kept as the double 1.5.
  JsonDocument c = d.clone();
  EXPECT_EQ(c.text_form("c"), "1.5");
  c.set_int64("b", 0);
  EXPECT_EQ(d.get_int64("b"), 9);
  EXPECT_EQ(c.to_text(), "{\"b\":0,\"a\":[true],\"c\":1.5,\"e\":{}}");

  EXPECT_TRUE(d.sort_keys());
  EXPECT_EQ(d.to_text(), "{\"a\":[true],\"b\":9,\"c\":1.5,\"e\":{}}");
  // true sorts in descending order; sorting an array is refused and leaves it an array.
  EXPECT_TRUE(d.sort_keys("", true));
  std::vector<std::string> names;
  d.member_names("", names);
  EXPECT_EQ(names, (std::vector<std::string>{"e", "c", "b", "a"}));
  EXPECT_EQ(d.get_int64("b"), 9);
  EXPECT_FALSE(d.sort_keys("a"));
  EXPECT_EQ(d.node_kind("a"), kJsonArray);
}

TEST(JsonDocumentEdit, Merge) {
  // With add_new false, a merge that would add a key fails as a whole and changes nothing. An
  // array may replace an object member but not the root object. Nested objects merge key by key.
  // Text that does not parse, or an empty object, makes merge fail.
  struct Case {
    const char* target;
    const char* path;
    const char* text;
    bool add_new;
    bool result;
    const char* after;
  } cases[] = {
      {"{'a':1,'b':{'x':1}}", "", "{'b':{'y':2},'c':3}", true, true,
       "{\"a\":1,\"b\":{\"x\":1,\"y\":2},\"c\":3}"},
      {"{'a':1,'b':{'x':1}}", "", "{'b':{'y':2},'c':3}", false, false, "{\"a\":1,\"b\":{\"x\":1}}"},
      {"{'a':1,'m':{'k':1},'z':0}", "m", "[1,2]", true, true, "{\"a\":1,\"m\":[1,2],\"z\":0}"},
      {"{'a':1}", "", "[1,2]", true, false, "{\"a\":1}"},
      {"{'a':[1]}", "", "{'a':[2]}", false, true, "{\"a\":[2]}"},
      {"{'a':{'b':{'c':1}},'d':1}", "a", "{'b':{'c':2,'e':3}}", true, true,
       "{\"a\":{\"b\":{\"c\":2,\"e\":3}},\"d\":1}"},
      {"{'a':1}", "", "{'a':", true, false, "{\"a\":1}"},
      {"{'a':1}", "", "{}", true, false, "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    auto d = parsed(c.target);
    // The third argument is false in every case.
    EXPECT_EQ(d.merge(c.path, c.text, false, c.add_new), c.result) << c.target << " <- " << c.text;
    EXPECT_EQ(d.to_text(), c.after) << c.target << " <- " << c.text;
  }
}

}  // namespace
}  // namespace lark
