/*
 * Reads JsonDocument trees and checks the handle model behind them. json_parse_path splits a path
 * into named and indexed segments, and the typed getters read a node by kind without converting
 * strings. Reads through missing or ill-formed paths change nothing. Member names keep
 * first-insertion order even when a key repeats, and JsonKey holds names of any length. Handles
 * share one tree until parse rebinds them; nodes keep working after their parse is gone, after
 * moving between trees and after passing between threads.
 */
#include "foundation/json_document.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace lark {
namespace {

JsonDocument parsed(const char* text) {
  JsonDocument d;
  EXPECT_TRUE(d.parse(text)) << text;
  return d;
}

TEST(JsonDocumentPaths, ParsesSegments) {
  // A leading [2] makes a segment with no name, and only the first bracket after a name counts, so
  // "a[1][2]" keeps 1. An unclosed bracket still gives its number, and an empty name between dots
  // is its own segment. A backslash escapes a dot or a backslash and is kept before any other
  // character. A negative index is kept, a non-numeric one reads as 0, and spaces stay in names.
  struct Case {
    const char16_t* path;
    // Each expected segment is has_name, name, has_index, index; the index is compared only when
    // has_index is set.
    std::vector<std::tuple<bool, std::u16string, bool, int>> segments;
  } cases[] = {
      {u"a.b[0].c", {{true, u"a", false, 0}, {true, u"b", true, 0}, {true, u"c", false, 0}}},
      {u"[2].name", {{false, u"", true, 2}, {true, u"name", false, 0}}},
      {u"a[1][2]", {{true, u"a", true, 1}}},
      {u"a[3", {{true, u"a", true, 3}}},
      {u"a..b", {{true, u"a", false, 0}, {true, u"", false, 0}, {true, u"b", false, 0}}},
      {u"a\\.b", {{true, u"a.b", false, 0}}},
      {u"a\\\\b", {{true, u"a\\b", false, 0}}},
      {u"a\\qb", {{true, u"a\\qb", false, 0}}},
      {u"x[-4]", {{true, u"x", true, -4}}},
      {u"x[z]", {{true, u"x", true, 0}}},
      {u" a b ", {{true, u" a b ", false, 0}}},
  };
  for (const auto& c : cases) {
    const auto segs = json_parse_path(c.path);
    ASSERT_EQ(segs.size(), c.segments.size()) << wide_to_text(c.path);
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const auto& [has_name, name, has_index, index] = c.segments[i];
      EXPECT_EQ(segs[i].has_name, has_name) << wide_to_text(c.path) << " #" << i;
      EXPECT_EQ(segs[i].name, name) << wide_to_text(c.path) << " #" << i;
      EXPECT_EQ(segs[i].has_index, has_index) << wide_to_text(c.path) << " #" << i;
      if (has_index) {
        EXPECT_EQ(segs[i].index, index) << wide_to_text(c.path) << " #" << i;
      }
    }
  }
  // An empty path has no segments.
  EXPECT_TRUE(json_parse_path(u"").empty());
}

TEST(JsonDocumentValues, ReadsByKind) {
  auto d = parsed(
      "{'s':'x','i':12,'neg':-7.99,'d':7.99,'t':true,'f':false,'n':null,'digits':'12','word':'true',"
      "'big':9223372036854775807,'o':{'k':[10,20]}}");
  // get_int64 truncates doubles toward zero, so -7.99 gives -7. Strings never convert, so "12"
  // reads 0 and "true" reads false. get_string is empty for anything but a string, and get_double
  // widens integers.
  struct Case {
    const char* path;
    int kind;
    std::string str;
    int64_t i;
    bool b;
    double dbl;
  } cases[] = {
      {"s", kJsonString, "x", 0, false, 0},
      {"i", kJsonInt64, "", 12, false, 12},
      {"neg", kJsonDouble, "", -7, false, -7.99},
      {"d", kJsonDouble, "", 7, false, 7.99},
      {"t", kJsonBool, "", 0, true, 0},
      {"f", kJsonBool, "", 0, false, 0},
      {"n", kJsonNull, "", 0, false, 0},
      {"digits", kJsonString, "12", 0, false, 0},
      {"word", kJsonString, "true", 0, false, 0},
      {"big", kJsonInt64, "", INT64_MAX, false, 9223372036854775807.0},
      {"o.k[1]", kJsonInt64, "", 20, false, 20},
      {"o", kJsonObject, "", 0, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.node_kind(c.path), c.kind) << c.path;
    EXPECT_EQ(d.get_string(c.path), c.str) << c.path;
    EXPECT_EQ(d.get_int64(c.path), c.i) << c.path;
    EXPECT_EQ(d.get_bool(c.path), c.b) << c.path;
    EXPECT_DOUBLE_EQ(d.get_double(c.path), c.dbl) << c.path;
  }
  // member_count counts an object's members or an array's elements and gives 0 for a scalar.
  EXPECT_EQ(d.member_count("o"), 1);
  EXPECT_EQ(d.member_count("o.k"), 2);
  EXPECT_EQ(d.member_count("s"), 0);
  EXPECT_EQ(d.text_form("d"), "7.99");
  EXPECT_EQ(d.text_form("n"), "null");
  EXPECT_EQ(d.text_form("s"), "");
}

TEST(JsonDocumentValues, IntegersAreExactInTheWholeRange) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading it back exactly shows
  // integers are not routed through double. A value past INT64_MAX saturates, and -1e2 reads as
  // -100.
  auto d = parsed("{'a':9007199254740993,'b':-9223372036854775808,'c':99999999999999999999,'d':-1e2}");
  EXPECT_EQ(d.get_int64("a"), 9007199254740993);
  EXPECT_EQ(d.get_int64("b"), INT64_MIN);
  EXPECT_EQ(d.get_int64("c"), INT64_MAX);  // beyond the range: saturates
  EXPECT_EQ(d.get_int64("d"), -100);
}

TEST(JsonDocumentValues, ReadingAMissingPathLeavesTheTreeAsItWas) {
  const std::string text = "{\"a\":\"x\",\"list\":[1],\"k\":{}}";
  auto d = parsed(text.c_str());
  // Paths as an answer's data could name them: past the end, through a
  // scalar, negative, on a root of the other kind.
  struct Row {
    const char* path;
  } rows[] = {{"a.b"},   {"list[2]"}, {"list[88000000]"}, {"a[88000000]"}, {"gone[3].x"},
              {"a[-1]"}, {"[0]"},     {"k.z[1]"},         {"list.x"}};
  // Every reader returns its empty answer and the serialized text stays identical, so no read
  // creates members or elements along the way.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(d.get_string(row.path), "");
    EXPECT_EQ(d.node_kind(row.path), -1);
    EXPECT_EQ(d.to_text(row.path), "");
    EXPECT_EQ(d.text_form(row.path), "");
    EXPECT_EQ(d.get_int64(row.path), 0);
    EXPECT_EQ(d.member_count(row.path), 0);
    EXPECT_FALSE(d.exists(row.path));
    EXPECT_EQ(d.to_text(), text);
  }
  // The empty path names the root, yet exists reports false for it.
  EXPECT_FALSE(d.exists(""));
  EXPECT_EQ(d.get_int64("list[0]"), 1);

  // Edits still add what the path lacks.
  EXPECT_TRUE(d.set_int64("list[2]", 5));
  // Unlike a read, the setter filled list[1] with null to reach index 2.
  EXPECT_EQ(d.to_text("list"), "[1,null,5]");
  JsonDocument none;
  // A default handle holds no node.
  EXPECT_EQ(none.node_kind(), -1);
}

TEST(JsonDocumentValues, ExistsLooksWithoutAdding) {
  auto d = parsed("{'a':{'b':[1,{'c':2}]}}");
  const char* yes[] = {"a", "a.b", "a.b[1]", "a.b[1].c"};
  // Index -1, an index past the end, an index into an object and a member of a number all count as
  // absent.
  const char* no[] = {"x", "a.x", "a.b[2]", "a.b[-1]", "a.b[0].c", "a[0]", "[0]"};
  for (auto p : yes) EXPECT_TRUE(d.exists(p)) << p;
  for (auto p : no) EXPECT_FALSE(d.exists(p)) << p;
  EXPECT_EQ(d.to_text(), "{\"a\":{\"b\":[1,{\"c\":2}]}}");
}

TEST(JsonDocumentValues, MemberNamesInInsertionOrder) {
  // The repeated 'z' keeps its first position and takes the later value 3.
  auto d = parsed("{'z':1,'a':2,'z':3,'m':{},'arr':[]}");
  std::vector<std::string> names{"kept"};
  // An array has no member names: the call returns 0 and leaves the vector as given, while an
  // empty object clears it.
  EXPECT_EQ(d.member_names("arr", names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_EQ(d.member_names("m", names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(d.member_names("", names), 4);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m", "arr"}));
  EXPECT_EQ(d.get_int64("z"), 3);

  // Many keys (hash index in use); replacing the first keeps it first.
  JsonDocument big;
  big.parse("{}");
  for (int i = 0; i < 40; ++i) big.set_int64("k" + std::to_string(i), i);
  // Replacing k0 after 39 more keys keeps it first, and removing k5 leaves k6 still found.
  big.set_string("k0", "again");
  ASSERT_EQ(big.member_names("", names), 40);
  EXPECT_EQ(names.front(), "k0");
  EXPECT_EQ(names.back(), "k39");
  EXPECT_EQ(big.get_int64("k27"), 27);
  EXPECT_EQ(big.get_string("k0"), "again");
  EXPECT_TRUE(big.remove_key("", "k5"));
  EXPECT_FALSE(big.exists("k5"));
  EXPECT_EQ(big.get_int64("k6"), 6);

  // A repeated key in a large parsed object, long names included.
  std::string text = "{";
  for (int i = 0; i < 20; ++i)
    text += "'member_name_longer_than_usual_" + std::to_string(i) + "':" + std::to_string(i) + ",";
  text += "'member_name_longer_than_usual_3':[7],'tail':1}";
  // 20 distinct names plus tail make 21. The repeated name stays at its first index 3 and holds
  // the later value [7].
  ASSERT_TRUE(big.parse(text));
  ASSERT_EQ(big.member_names("", names), 21);
  EXPECT_EQ(names[3], "member_name_longer_than_usual_3");
  EXPECT_EQ(big.to_text("member_name_longer_than_usual_3"), "[7]");
  EXPECT_EQ(big.get_int64("member_name_longer_than_usual_19"), 19);
}

// Names up to the node's own room and past it, written over in either direction,
// also from a part of themselves.
TEST(JsonDocumentValues, MemberNamesOfEveryLength) {
  // Lengths 0, 1, 18, 19 and 33, so names fall on both sides of 18 and 19.
  const std::u16string lengths[] = {u"", u"k", std::u16string(18, u'a'), std::u16string(19, u'b'),
                                    u"goods_list_get_response_with_more"};
  JsonKey key;
  for (const auto& first : lengths)
    for (const auto& second : lengths) {
      key.assign(first);
      EXPECT_EQ(key.view(), first);
      key.assign(second);
      EXPECT_EQ(key.view(), second);
      const std::u16string tail(key.view().substr(key.view().size() / 2));
      // The source is a view into the key's own storage; the expected tail was copied out
      // beforehand.
      key.assign(key.view().substr(key.view().size() / 2));
      EXPECT_EQ(key.view(), tail);
    }
  std::string text = "{";
  for (const auto& name : lengths)
    text += "'" + wide_to_text(name) + "x':" + std::to_string(name.size()) + ",";
  // Turns the trailing comma into the closing brace.
  text.back() = '}';
  auto d = parsed(text.c_str());
  // Each key has 'x' appended, so the empty name becomes "x", and its value is the name's length.
  for (const auto& name : lengths) EXPECT_EQ(d.get_int64_w(name + u"x"), static_cast<int64_t>(name.size()));
}

TEST(JsonDocumentValues, ChineseAtTheEdges) {
  auto d = parsed("{'商品':'红色 L码','k':'\\u4e2d'}");
  EXPECT_EQ(d.get_string("商品"), "红色 L码");
  EXPECT_EQ(d.get_string_w(u"商品"), u"红色 L码");
  std::vector<std::string> names;
  d.member_names("", names);
  EXPECT_EQ(names[0], "商品");
  // A lone surrogate has no form in the code page.
  d.set_string_w(u"bad", std::u16string(1, char16_t(0xD800)) + u"x");
  // The narrow reader turns the unpaired surrogate into '?' and keeps the rest.
  EXPECT_EQ(d.get_string("bad"), "?x");
}

TEST(JsonDocumentHandles, CopiesShareTheTree) {
  auto a = parsed("{'x':1}");
  // copy gives a second handle to the same tree, so writes through b show in a.
  JsonDocument b = a.copy();
  b.set_int64("x", 2);
  EXPECT_EQ(a.get_int64("x"), 2);
  // Parsing into b gives b a new tree and leaves a on the old one.
  EXPECT_TRUE(b.parse("{'x':3}"));
  EXPECT_EQ(a.get_int64("x"), 2);
  EXPECT_EQ(b.get_int64("x"), 3);
  // clear empties the handle, so it no longer holds a node.
  a.clear();
  EXPECT_EQ(a.node_kind(), -1);
}

// Nodes of one parse share memory; a node must stay whole wherever it goes
// after the tree it came from is gone.
TEST(JsonDocumentHandles, NodesOutliveTheirParse) {
  JsonDocument kept;
  {
    auto d = parsed("{'a':{'b':[1,{'c':'x'}]},'z':2}");
    // kept survives d going out of scope. The node stays whole, but no parent is reachable from
    // it.
    kept = d.node("a.b[1]");
  }
  EXPECT_EQ(kept.to_text(), "{\"c\":\"x\"}");
  EXPECT_EQ(kept.parent().node_kind(), -1);

  auto a = parsed("{'x':{'y':1}}");
  auto b = parsed("{'k':{'v':[1,2,3]},'m':'s'}");
  // k moves under a.x, m is copied into a new list, and the rest of b is merged into x. After b is
  // destroyed, the child handle in kids still reads "s".
  EXPECT_TRUE(a.set_member("x", "moved", b.node("k")));
  EXPECT_TRUE(a.append_copy("list", b.node("m")));
  EXPECT_TRUE(a.merge("x", b.to_text(), false, true));
  std::vector<JsonDocument> kids;
  EXPECT_EQ(b.children("", kids), 1);
  b.destroy();
  EXPECT_EQ(kids[0].get_string(), "s");
  EXPECT_EQ(a.to_text(), "{\"x\":{\"y\":1,\"moved\":{\"v\":[1,2,3]},\"m\":\"s\"},\"list\":[\"s\"]}");

  // A parse into an inner node of another parse's tree.
  JsonDocument inner = a.node("x.moved");
  // parse_into_w puts a new parse in place of an inner node of a's tree. w, taken from that parse,
  // stays whole after both a and inner are cleared.
  ASSERT_TRUE(inner.parse_into_w(u"{'w':[1,{'e':2}]}"));
  JsonDocument w = a.node("x.moved.w[1]");
  a.clear();
  inner.clear();
  EXPECT_EQ(w.to_text(), "{\"e\":2}");

  // Nodes handed between threads, each parsing its own answers meanwhile.
  std::string answer = "{'goods_list':[";
  for (int i = 0; i < 50; ++i)
    answer += "{'goods_id':" + std::to_string(i) + ",'skus':[{'sku':1},{'sku':2}]},";
  answer += "{}]}";
  std::mutex mutex;
  std::vector<JsonDocument> passed;
  std::vector<std::thread> threads;
  // Four threads each parse 30 answers, detach one skus array and trade it through passed. Nodes
  // parsed on one thread are thus attached or released on another.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 30; ++k) {
        JsonDocument d;
        EXPECT_TRUE(d.parse(answer));
        JsonDocument skus = d.node("goods_list[" + std::to_string((k * 7 + t) % 50) + "].skus");
        skus.detach();
        JsonDocument foreign;
        {
          std::lock_guard<std::mutex> lock(mutex);
          // Once more than eight are queued, the oldest is taken before the new one is added, so
          // passed never holds more than nine.
          if (passed.size() > 8) {
            foreign = passed.front();
            passed.erase(passed.begin());
          }
          passed.push_back(skus);
        }
        if (foreign.root()) {
          // The foreign node is linked into this thread's tree, whose handle goes out of scope at
          // the end of the iteration.
          EXPECT_TRUE(d.set_member("", "foreign", foreign));
        }
      }
    });
  for (auto& t : threads) t.join();
  // Each node left in the queue still serializes to its two skus after every thread and its trees
  // are gone.
  for (auto& p : passed) EXPECT_EQ(p.to_text(), "[{\"sku\":1},{\"sku\":2}]");
}

// Each factory makes a free-standing node, and doubles print with up to 13 fractional digits.
TEST(JsonDocumentBuild, NewValues) {
  EXPECT_EQ(JsonDocument::new_double(0.1).text_form(), "0.1");
  EXPECT_EQ(JsonDocument::new_double(1.0 / 3).text_form(), "0.3333333333333");
  EXPECT_EQ(JsonDocument::new_int64(-9).text_form(), "-9");
  EXPECT_EQ(JsonDocument::new_null().text_form(), "null");
  EXPECT_EQ(JsonDocument::new_bool(false).to_text(), "false");
  EXPECT_EQ(JsonDocument::new_string("规格").to_text(), "\"规格\"");
  EXPECT_EQ(JsonDocument::new_array().node_kind(), kJsonArray);
  EXPECT_EQ(JsonDocument::new_object().parent().node_kind(), -1);
}

TEST(JsonDocumentEdit, SettersWriteInPlace) {
  auto d = parsed("{'a':1,'b':{'x':1,'y':2},'c':3}");
  JsonDocument b = d.node("b");
  EXPECT_TRUE(d.set_int64("b", 7));
  EXPECT_EQ(d.to_text(), "{\"a\":1,\"b\":7,\"c\":3}");
  EXPECT_EQ(b.get_int64(), 7);  // same node
  EXPECT_TRUE(b.set_string("", "s"));
  EXPECT_EQ(d.get_string("b"), "s");
  EXPECT_EQ(d.text_form("b"), "");

  // member on a string turns it into an object with the member as null.
  JsonDocument m = d.member("b", "k");
  // The returned handle is the new member, so setting it through m writes b.k.
  EXPECT_EQ(d.to_text("b"), "{\"k\":null}");
  m.set_bool("", true);
  EXPECT_TRUE(d.get_bool("b.k"));

  // element pads with nulls.
  auto e = parsed("{'arr':[]}");
  JsonDocument last = e.element("arr", 3);
  last.set_double("", 2.5);
  EXPECT_EQ(e.to_text("arr"), "[null,null,null,2.5]");
  EXPECT_EQ(e.element("arr", -1).node_kind(), -1);

  // parent goes up one level; the root has none.
  EXPECT_EQ(d.parent("b.k").to_text(), "{\"k\":true}");
  EXPECT_EQ(d.parent().node_kind(), -1);
}

TEST(JsonDocumentEdit, RemoveAndEmpty) {
  auto d = parsed("{'o':{'a':1,'b':2},'arr':[1,2,3]}");
  JsonDocument held = d.node("o.a");
  EXPECT_TRUE(d.remove_key("o", "a"));
  EXPECT_FALSE(d.remove_key("o", "a"));
  EXPECT_EQ(held.get_int64(), 1);  // lives on, free-standing
  EXPECT_EQ(held.parent().node_kind(), -1);
  // The array survives remove_key untouched.
  EXPECT_FALSE(d.remove_key("arr", "0"));
  EXPECT_EQ(d.node_kind("arr"), kJsonArray);
  EXPECT_FALSE(d.remove_at("arr", 3));
  EXPECT_FALSE(d.remove_at("arr", -1));
  EXPECT_TRUE(d.remove_at("arr", 0));
  EXPECT_EQ(d.to_text(), "{\"o\":{\"b\":2},\"arr\":[2,3]}");
  d.empty("arr");
  d.empty("o.b");
  EXPECT_EQ(d.to_text(), "{\"o\":{\"b\":0},\"arr\":[]}");
  EXPECT_EQ(d.text_form("o.b"), "");
}

TEST(JsonDocumentEdit, SetMemberSharesAppendCopyCopies) {
  auto d = JsonDocument::new_object();
  auto shared = JsonDocument::new_object();
  auto copied = JsonDocument::new_object();
  // set_member shares the node while append_copy copies it, as the text after both writes shows.
  EXPECT_TRUE(d.set_member("", "s", shared));
  EXPECT_TRUE(d.append_copy("list", copied));
  shared.set_int64("v", 1);
  copied.set_int64("v", 1);
  EXPECT_EQ(d.to_text(), "{\"s\":{\"v\":1},\"list\":[{}]}");
  EXPECT_FALSE(d.set_member("", "x", JsonDocument()));
  EXPECT_FALSE(d.append_copy("", JsonDocument()));

  // A node moved elsewhere leaves its old place.
  EXPECT_TRUE(d.set_member("list[0]", "moved", shared));
  // Moving shared under list[0] removes the "s" member it held before.
  EXPECT_EQ(d.to_text(), "{\"list\":[{\"moved\":{\"v\":1}}]}");
  // Under itself or a descendant: refused, nothing changes.
  EXPECT_FALSE(shared.set_member("", "self", shared));
  JsonDocument list = d.node("list");
  EXPECT_FALSE(d.set_member("list[0].moved", "loop", list));
  EXPECT_EQ(d.to_text(), "{\"list\":[{\"moved\":{\"v\":1}}]}");
}

TEST(JsonDocumentEdit, SetAtCopy) {
  auto d = parsed("{'a':[1,2]}");
  auto v = JsonDocument::new_string("v");
  // Padding with nulls reaches index 5, while index -1 is refused below.
  EXPECT_TRUE(d.set_at_copy("a", 5, v));
  EXPECT_EQ(d.to_text("a"), "[1,2,null,null,null,\"v\"]");
  JsonDocument first = d.element("a", 0);
  EXPECT_TRUE(d.set_at_copy("a", 0, v));
  EXPECT_EQ(first.get_int64(), 1);
  EXPECT_EQ(first.parent().node_kind(), -1);
  EXPECT_FALSE(d.set_at_copy("a", -1, v));
  EXPECT_EQ(d.to_text("a"), "[\"v\",2,null,null,null,\"v\"]");
}

TEST(JsonDocumentEdit, ChildrenCloneAndSort) {
  auto d = parsed("{'b':1,'a':[true],'c':1.50,'e':{}}");
  std::vector<JsonDocument> kids{JsonDocument::new_null()};
  EXPECT_EQ(d.children("e", kids), 0);
  EXPECT_EQ(kids.size(), 1u);
  // children replaces the vector's contents, and the handles share the tree's nodes.
  EXPECT_EQ(d.children("", kids), 4);
  kids[0].set_int64("", 9);
  EXPECT_EQ(d.get_int64("b"), 9);

  JsonDocument c = d.clone();
  EXPECT_EQ(c.text_form("c"), "1.5");
  c.set_int64("b", 0);
  EXPECT_EQ(d.get_int64("b"), 9);
  EXPECT_EQ(c.to_text(), "{\"b\":0,\"a\":[true],\"c\":1.5,\"e\":{}}");

  EXPECT_TRUE(d.sort_keys());
  EXPECT_EQ(d.to_text(), "{\"a\":[true],\"b\":9,\"c\":1.5,\"e\":{}}");
  // true gives descending order.
  EXPECT_TRUE(d.sort_keys("", true));
  std::vector<std::string> names;
  d.member_names("", names);
  EXPECT_EQ(names, (std::vector<std::string>{"e", "c", "b", "a"}));
  EXPECT_EQ(d.get_int64("b"), 9);
  EXPECT_FALSE(d.sort_keys("a"));
  EXPECT_EQ(d.node_kind("a"), kJsonArray);
}

TEST(JsonDocumentEdit, Merge) {
  // Each rejected merge leaves the target exactly as it was.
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
    EXPECT_EQ(d.merge(c.path, c.text, false, c.add_new), c.result) << c.target << " <- " << c.text;
    EXPECT_EQ(d.to_text(), c.after) << c.target << " <- " << c.text;
  }
}

}  // namespace
}  // namespace lark
