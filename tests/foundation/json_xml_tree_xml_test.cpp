/*
 * Checks how JsonXmlTree reads XML into its node tree and writes it back out. parse_xml fills the
 * tree, get_text and the slot lookup read nodes by dotted path, and to_xml and to_json serialise
 * the tree. Each parse replaces the previous tree, and repeated sibling elements become arrays. A
 * document element named xml, in upper or lower case, is dropped, so its children sit at the top
 * level. scan_xml reports a numbered code for broken input, and a failed parse_xml leaves no slots
 * in use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_xml_tree.h"

namespace lark {
namespace {

// Returns the node's cdata flag, or -1 when no node exists: the path is normalised and split into
// its parent and last key, and a slot index of 0 from find_node means absent.
int32_t cdata_at(const JsonXmlTree& tree, const std::string& path) {
  std::string parent = tree.normalise_path("", path), key;
  JsonXmlTree::parent_and_key(parent, key);
  const int32_t slot = tree.find_node(parent, key);
  return slot ? tree.slot(slot).cdata : -1;
}

TEST(JsonXmlTreeXml, ReadsTextAndCdataAndWritesThemBack) {
  const std::string xml = "<?xml version=\"1.0\"?><xml><a>1</a><b><![CDATA[x<y]]></b></xml>";
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_xml(xml));
  EXPECT_EQ(tree.get_text("a"), "1");
  EXPECT_EQ(cdata_at(tree, "a"), 0);
  EXPECT_EQ(tree.get_text("b"), "x<y");
  EXPECT_EQ(cdata_at(tree, "b"), 1);
  // With default arguments the output is wrapped in an xml element, with a CRLF between elements,
  // and the XML declaration is not written back; an empty separator gives the compact form.
  EXPECT_EQ(tree.to_xml(), "<xml>\r\n<a>1</a>\r\n<b><![CDATA[x<y]]></b>\r\n</xml>");
  EXPECT_EQ(tree.to_xml("", "", std::string()), "<xml><a>1</a><b><![CDATA[x<y]]></b></xml>");
}

TEST(JsonXmlTreeXml, ElementAfterCdataStaysInItsParent) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_xml("<r><b><![CDATA[x]]></b><c>1</c></r>"));
  // Container nodes read as {object} and absent paths as {null}, so c must be found under r, not
  // at the top.
  EXPECT_EQ(tree.get_text("r"), "{object}");
  EXPECT_EQ(tree.get_text("r.b"), "x");
  EXPECT_EQ(tree.get_text("r.c"), "1");
  EXPECT_EQ(tree.get_text("c"), "{null}");
}

TEST(JsonXmlTreeXml, RepeatedSiblingsBecomeArrays) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_xml("<r id=\"5\"><id>1</id><i>a</i><i>b</i><itemx>z</itemx></r>"));
  // Arrays read as [array], and the id attribute on r does not clash with the child element id.
  EXPECT_EQ(tree.get_text("r.i"), "[array]");
  EXPECT_EQ(tree.get_text("r.i[0]"), "a");
  EXPECT_EQ(tree.get_text("r.i[1]"), "b");
  EXPECT_EQ(tree.get_text("r.id"), "1");
  EXPECT_EQ(tree.get_text("r.itemx"), "z");
  EXPECT_EQ(tree.to_json(), R"({"r":{"i":["a","b"],"id":"1","itemx":"z"}})");

  // Parsing again replaces the tree, so a lone i is a plain value, not an array.
  ASSERT_TRUE(tree.parse_xml("<r><i>a</i></r>"));
  EXPECT_EQ(tree.get_text("r.i"), "a");
}

TEST(JsonXmlTreeXml, RepetitionIsFoundPerParentOccurrence) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_xml(
      "<r><item><n>1</n><n>2</n></item><item><n>3</n></item><itemx><n>4</n><n>5</n></itemx></r>"));
  EXPECT_EQ(tree.get_text("r.item[0].n[1]"), "2");
  EXPECT_EQ(tree.get_text("r.item[1].n"), "3");
  // A sibling whose name only extends the repeated one keeps its own name.
  EXPECT_EQ(tree.get_text("r.itemx.n[1]"), "5");
}

TEST(JsonXmlTreeXml, OnlyTheDocumentElementXmlIsDropped) {
  JsonXmlTree tree;
  // Both xml and XML as document element are dropped, but a longer name such as xmldata is kept as
  // a node.
  ASSERT_TRUE(tree.parse_xml("<XML><a>1</a></XML>"));
  EXPECT_EQ(tree.get_text("a"), "1");
  ASSERT_TRUE(tree.parse_xml("<xmldata><a>1</a></xmldata>"));
  EXPECT_EQ(tree.get_text("xmldata.a"), "1");
  EXPECT_EQ(tree.get_text("a"), "{null}");
}

TEST(JsonXmlTreeXml, LenientAboutTagsAndEmptyElements) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_xml("<r><a>1</b><e/><f /><g></g></r>"));
  EXPECT_EQ(tree.get_text("r.a"), "1");  // a closing tag closes the open element whatever its name
  EXPECT_EQ(tree.get_text("r.e"), "");
  EXPECT_EQ(tree.get_text("r.f"), "");
  EXPECT_EQ(tree.get_text("r.g"), "");
  // Entities are kept as written, not decoded.
  ASSERT_TRUE(tree.parse_xml("<r><a>&lt;1 2&gt;</a></r>"));
  EXPECT_EQ(tree.get_text("r.a"), "&lt;1 2&gt;");
  ASSERT_TRUE(tree.parse_xml("<r><名>值</名></r>"));
  EXPECT_EQ(tree.get_text("r.名"), "值");
}

TEST(JsonXmlTreeXml, WritesJsonTreesAsXml) {
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_json(R"({"items":[{"a":1}]})"));
  // An empty root name gives xml. Array elements carry their index as an id attribute, and scalar
  // values, numbers included, are written as CDATA.
  EXPECT_EQ(tree.to_xml("", "", std::string()), R"(<xml><items id="0"><a><![CDATA[1]]></a></items></xml>)");
  ASSERT_TRUE(tree.parse_json(R"([{"a":"x"},{"a":"y"}])"));
  // A top-level array has no key, so its elements are named Array; the second argument is written
  // into the root start tag.
  EXPECT_EQ(tree.to_xml("doc", "v=\"1\"", std::string("\n")),
            "<doc v=\"1\">\n<Array id=\"0\">\n<a><![CDATA[x]]></a>\n</Array>\n<Array id=\"1\">\n"
            "<a><![CDATA[y]]></a>\n</Array>\n</doc>");
}

TEST(JsonXmlTreeXml, RoundTripsXml) {
  const std::string xml = "<xml>\r\n<a>1</a>\r\n<o>\r\n<k>v</k>\r\n</o>\r\n<i>x</i>\r\n<i>y</i>\r\n</xml>";
  JsonXmlTree tree;
  ASSERT_TRUE(tree.parse_xml(xml));
  // Arrays come first among their parent's members.
  EXPECT_EQ(tree.to_json(), R"({"i":["x","y"],"a":"1","o":{"k":"v"}})");
  JsonXmlTree again;
  ASSERT_TRUE(again.parse_xml(tree.to_xml()));
  EXPECT_EQ(again.to_json(), tree.to_json());
}

TEST(JsonXmlTreeXml, RefusesBrokenInputCleanly) {
  struct Case {
    std::string xml;
    int32_t code;
  } cases[] = {
      {"<a><b/></a", 1}, {"<a>x</a", 2}, {"<a><![CDATA[x]]></a", 3}, {"<a>1</a></b>", 4}, {"</a>", 4},
  };
  for (const Case& c : cases) {
    JsonXmlTree tree;
    // An unterminated closing tag after a child element, after text or after CDATA gives 1, 2 or
    // 3, and a closing tag with nothing open gives 4.
    EXPECT_EQ(tree.scan_xml(c.xml), c.code) << c.xml;
    JsonXmlTree fresh;
    EXPECT_FALSE(fresh.parse_xml(c.xml)) << c.xml;
    EXPECT_EQ(fresh.used_count(), 0) << c.xml;
  }
  std::string deep;
  for (int i = 0; i < 1024; ++i) deep += "<a>";
  // Elements still open at the end are accepted and 1024 levels still parse; a 1025th open element
  // gives code 5.
  EXPECT_TRUE(JsonXmlTree().parse_xml(deep));
  JsonXmlTree tree;
  EXPECT_EQ(tree.scan_xml(deep + "<a>"), 5);
}

}  // namespace
}  // namespace lark
