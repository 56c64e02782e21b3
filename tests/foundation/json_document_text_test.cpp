/*
 * Checks the JsonDocument text reader and writer. Parser cases go through parse_code, which gives
 * the document a fresh object root, widens the bytes with text_to_wide_bytes and passes the root
 * node to json_parse_text or json_parse_text_lenient. Each case then compares the returned code
 * and the compact text of the root. Later tests cover inputs with no container, UTF-16 text cut at
 * a zero unit, the kJsonMaxDepth bound, parsing into a root shared with another handle, escape
 * decoding, number classification, compact and pretty output, and agreement of the byte/UTF-16
 * conversions with the rt converter.
 */
#include "foundation/json_document_text.h"

#include <gtest/gtest.h>

#include "foundation/json_document.h"
#include "runtime/text.h"

namespace lark {
namespace {

// One table row: the input text, the code the parser must return (0 on success, a negative value
// per fault in these tables), and the compact text the root must hold afterwards, even when
// parsing failed.
struct ParseCase {
  const char* text;
  int32_t code;
  const char* written;  // compact form of the root afterwards
};

int32_t parse_code(const char* text, bool lenient, JsonDocument& d) {
  // Reassigning a new object for every call keeps one case's nodes out of the next, so an expected
  // "{}" really means nothing was read. An expected "[]" shows the parser turned the root into an
  // array before it failed.
  d = JsonDocument::new_object();
  const auto w = text_to_wide_bytes(text);
  return lenient ? json_parse_text_lenient(d.root().get(), w, false)
                 : json_parse_text(d.root().get(), w, false);
}

TEST(JsonDocumentParser, StrictAcceptance) {
  // The rows fix these rules. Single quotes read like double quotes. A repeated name keeps its
  // first position but takes the last value ('a':3 lands before 'b'). Spaces inside a quoted name
  // are trimmed before a scalar value but kept before a container. A leading comma in an array is
  // skipped. Unknown words such as tru and NULL stay raw. Numbers are rewritten, so 007 becomes 7
  // and 1e3 becomes 1000.
  const ParseCase cases[] = {
      {"{ 'a' : 1 }", 0, "{\"a\":1}"},
      {"{'a':'b\"c'}", 0, "{\"a\":\"b\\\"c\"}"},
      {"{\"a\":\"b'c\"}", 0, "{\"a\":\"b'c\"}"},
      {"{'a':1,'b':2,'a':3}", 0, "{\"a\":3,\"b\":2}"},
      {"{ ' a ' : 1 }", 0, "{\"a\":1}"},
      {"{ ' a ' : { } }", 0, "{\" a \":{}}"},
      {"[1,2,]", -7, "[]"},
      {"[1,2, ]", -7, "[]"},
      {"[,1]", 0, "[1]"},
      {"[]", 0, "[]"},
      {"[ ]", 0, "[]"},
      {"['x' ]", 0, "[\"x\"]"},
      {"[[],{},[1,[2]]]", 0, "[[],{},[1,[2]]]"},
      // no container at all: a cut or lost answer, never an empty object
      {"12345", -3, "{}"},
      {"true", -3, "{}"},
      {"null", -3, "{}"},
      {" \r\n ", -3, "{}"},
      {"'x'", -5, "{}"},
      {"{'a':1", -5, "{}"},
      {"{'a':1},", -5, "{}"},
      {"{'a':1}{'b':2}", 0, "{\"a\":1,\"b\":2}"},
      {"{'x': tru}", 0, "{\"x\":tru}"},
      {"{'x': NULL, 'y': 2E-3, 'z': 007, 'w': 1e3}", 0, "{\"x\":NULL,\"y\":0.002,\"z\":7,\"w\":1000}"},
      {"{'a':[1,2],'b':{'c':[{'d':true}]},'e':null}", 0,
       "{\"a\":[1,2],\"b\":{\"c\":[{\"d\":true}]},\"e\":null}"},
      {"{'a' 1}", 0, "{}"},
      {"[1:2]", -8, "[]"},
      {"{'a':1]", 0, "[1]"},  // a bracket closes the object as if it were an array
      {"[1}", -4, "[]"},
      {"{{}}", -4, "{}"},
      {"{a:1}", -4, "{}"},
      {"", 0, "{}"},
      // a trailing comma fails like the array's, never overwriting the member before it
      {"{\"id\":0,}", -7, "{}"},
      {"{\"id\":0, }", -7, "{}"},
      // a value that a container opening would drop
      {"[3[4]]", -1, "[]"},
      {"{'a':[\"x\"[1]]}", -1, "{}"},
      {"{'a':1,'b':[[1],[2]]}", 0, "{\"a\":1,\"b\":[[1],[2]]}"},
      // tokens that are no number stay raw text, never a different number
      {"[1+2,- 1,++1234,1 000.0,-,5-3]", 0, "[1+2,- 1,++1234,1 000.0,-,5-3]"},
      {"[-]", 0, "[-]"},
  };
  // Every row gets its own document, and the input is streamed into both expectations so a failing
  // row names itself.
  for (const auto& c : cases) {
    JsonDocument d;
    EXPECT_EQ(parse_code(c.text, false, d), c.code) << c.text;
    EXPECT_EQ(d.to_text(), c.written) << c.text;
  }
}

TEST(JsonDocumentParser, LenientAcceptsUnquotedNames) {
  // Lenient parsing adds unquoted names; an absent name before the colon ({:1}) reads as the empty
  // name, while nesting and separator faults return the same codes as the strict parser.
  const ParseCase cases[] = {
      {"{ a : 1, b : 'x' }", 0, "{\"a\":1,\"b\":\"x\"}"},
      {"{a:{b:[1,2]},c:true}", 0, "{\"a\":{\"b\":[1,2]},\"c\":true}"},
      {"{'q':'v', n : null}", 0, "{\"q\":\"v\",\"n\":null}"},
      {"{a:[{x:1},{y:2}]}", 0, "{\"a\":[{\"x\":1},{\"y\":2}]}"},
      {"{:1}", 0, "{\"\":1}"},
      {"[1:2]", -8, "[]"},
      {"{{}}", -4, "{}"},
  };
  for (const auto& c : cases) {
    JsonDocument d;
    EXPECT_EQ(parse_code(c.text, true, d), c.code) << c.text;
    EXPECT_EQ(d.to_text(), c.written) << c.text;
  }
  // An empty quoted name is the empty name, not the closing quote.
  {
    JsonDocument d;
    // The quoted "" and '' both read as the empty name, so the second value {} replaces the first
    // value 0, as the written text shows.
    EXPECT_TRUE(d.parse_lenient("{\"\":0, '':{}, b:1}"));
    EXPECT_EQ(d.to_text(), "{\"\":{},\"b\":1}");
    // A trailing comma in an object is refused by the lenient reader too.
    EXPECT_FALSE(d.parse_lenient("{a:1,}"));
  }
  // Strict parsing does not read unquoted names.
  JsonDocument d;
  // The same input returns 0 under parse_code(…, true, …) but a non-zero code here; the strict
  // table gives -4 for {a:1}.
  EXPECT_NE(parse_code("{ a : 1, b : 'x' }", false, d), 0);
}

TEST(JsonDocumentParser, DocumentWithoutAContainerFails) {
  JsonDocument d;
  // Empty text, blanks, a bare scalar and stray non-text bytes all return false, and the root is
  // left as an empty object each time.
  for (std::string_view text : {std::string_view(""), std::string_view("  \t"), std::string_view("\xFE\xFF"),
                                std::string_view("0"), std::string_view("false")}) {
    EXPECT_FALSE(d.parse(text)) << text;
    EXPECT_EQ(d.to_text(), "{}");
  }
  // A leading U+FEFF byte-order mark is skipped: on its own nothing remains and parsing fails, and
  // before an object the members are read.
  EXPECT_FALSE(d.parse_w(u"\uFEFF"));
  EXPECT_TRUE(d.parse_w(u"\uFEFF{\"a\":1}"));
  EXPECT_EQ(d.get_int64("a"), 1);
}

TEST(JsonDocumentParser, FailedParseLeavesEmptyContainer) {
  JsonDocument d;
  // A failed array parse leaves the root as an array with zero members rather than restoring an
  // object.
  EXPECT_FALSE(d.parse("[1,2,]"));
  EXPECT_EQ(d.node_kind(), kJsonArray);
  EXPECT_EQ(d.member_count(), 0);
  // parse with no text succeeds and resets the root to an empty object.
  EXPECT_TRUE(d.parse());
  EXPECT_EQ(d.to_text(), "{}");
}

TEST(JsonDocumentParser, NestingDepthIsBounded) {
  // Exactly kJsonMaxDepth nested arrays are accepted; one level more fails and leaves "[]". The
  // 200000 unclosed "{'a':" openers must also just return false.
  const std::string ok = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  const std::string deep = std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']');
  JsonDocument d;
  EXPECT_TRUE(d.parse(ok));
  EXPECT_FALSE(d.parse(deep));
  EXPECT_EQ(d.to_text(), "[]");
  std::string objects;
  for (int i = 0; i < 200000; ++i) objects += "{'a':";
  EXPECT_FALSE(d.parse(objects));
}

TEST(JsonDocumentParser, ParseIntoKeepsTheRoot) {
  auto d = JsonDocument::new_object();
  // The tree answers through other as well, so the handle from copy() shares the root with d, and
  // each parse below is checked through other.
  JsonDocument other = d.copy();
  EXPECT_TRUE(d.parse_into_w(u"{'a':1}"));
  EXPECT_EQ(other.get_int64("a"), 1);
  // Empty text succeeds under parse_into_w and leaves the existing member in place.
  EXPECT_TRUE(d.parse_into_w(u""));
  EXPECT_EQ(other.get_int64("a"), 1);
  // parse_lenient writes into the same shared root but clears what was there: other ends with only
  // b.
  EXPECT_TRUE(d.parse_lenient("{b:2}"));
  EXPECT_EQ(other.to_text(), "{\"b\":2}");
}

// UTF-16 text ends at its first zero unit, wherever that falls.
TEST(JsonDocumentParser, TextEndsAtTheFirstZeroUnit) {
  // Input, whether parse_w must succeed, and the compact text of the root afterwards.
  struct Case {
    std::u16string_view text;
    bool ok;
    const char* written;
  };
  using namespace std::string_view_literals;
  // A zero unit after a complete container just ends the text. One inside a string, inside an
  // escape, or before a closing bracket leaves the text unfinished, so the parse fails. A zero
  // unit first leaves nothing to read.
  const Case cases[] = {
      {u"{\"a\":1}\0{\"b\":2}"sv, true, "{\"a\":1}"},
      {u"[1,2]\0]"sv, true, "[1,2]"},
      {u"{\"a\":1\0}"sv, false, "{}"},
      {u"{\"a\":\"x\0y\"}"sv, false, "{}"},
      {u"{\"a\":\"x\\\0\"}"sv, false, "{}"},
      {u"\0{\"a\":1}"sv, false, "{}"},
  };
  for (const auto& c : cases) {
    JsonDocument d;
    EXPECT_EQ(d.parse_w(c.text), c.ok) << c.written;
    EXPECT_EQ(d.to_text(), c.written);
  }
  // Nothing before the zero unit leaves the root as it was.
  auto d = JsonDocument::new_object();
  d.set_int64("kept", 1);
  // Here the zero unit comes first, so parse_into_w sees empty text, reports success and keeps the
  // member set above.
  EXPECT_TRUE(d.parse_into_w(u"\0{\"a\":1}"sv));
  EXPECT_EQ(d.to_text(), "{\"kept\":1}");
}

TEST(JsonDocumentParser, DecodesEscapes) {
  struct Case {
    const char16_t* in;
    bool decode_u;
    const char16_t* out;
  } cases[] = {
      {u"plain", true, u"plain"},
      {u"a\\\\nb", false, u"a\\nb"},
      {u"\\\\\\\"x", false, u"\\\"x"},
      {u"\\/\\b\\t\\n\\r\\f", false, u"/\b\t\n\r\f"},
      {u"\\u4e2D", false, u"\\u4e2D"},
      {u"\\u4e2D", true, u"\u4e2d"},
      {u"\\ud83d\\ude00", true, u"\U0001F600"},
      {u"\\u12", true, u"\\u12"},
      {u"\\u12zz", true, u"\\u12zz"},
      {u"\\q\\", true, u"\\q\\"},
  };
  for (const auto& c : cases) {
    std::u16string s = c.in;
    json_decode_escapes(s, c.decode_u);
    EXPECT_EQ(s, c.out) << wide_to_text(c.in);
  }
  JsonDocument d;
  ASSERT_TRUE(d.parse("{\"k\":\"a\\\\\\\"x\",\"u\":\"\\u4e2d\"}", true));
  EXPECT_EQ(d.get_string("k"), "a\\\"x");
  EXPECT_EQ(d.get_string("u"), "中");
}

TEST(JsonDocumentParser, ClassifiesNumbers) {
  // json_classify_value is checked alone here. An optional sign, a leading or trailing dot,
  // leading zeros and one exponent are accepted. Anything with inner spaces, a second sign, a
  // second dot or exponent, hex or a bare sign stays kJsonRaw. Only lowercase null is kJsonNull.
  struct Case {
    const char16_t* v;
    int32_t kind;
  } cases[] = {
      {u"12", kJsonInt64},  {u"-12", kJsonInt64},  {u"+7", kJsonInt64},    {u"1.5", kJsonDouble},
      {u".5", kJsonDouble}, {u"1e5", kJsonDouble}, {u"2E-3", kJsonDouble}, {u"007", kJsonInt64},
      {u"1.2.3", kJsonRaw}, {u"1e5e6", kJsonRaw},  {u"0x10", kJsonRaw},    {u"NaN", kJsonRaw},
      {u"null", kJsonNull}, {u"Null", kJsonRaw},   {u"true", kJsonBool},   {u"false", kJsonBool},
      {u"", kJsonRaw},      {u"1 2", kJsonRaw},    {u"5-3", kJsonRaw},     {u"1+2", kJsonRaw},
      {u"- 1", kJsonRaw},   {u"++1234", kJsonRaw}, {u"-", kJsonRaw},       {u".", kJsonRaw},
      {u"1e", kJsonRaw},    {u"1.", kJsonDouble},
  };
  for (const auto& c : cases) EXPECT_EQ(json_classify_value(c.v), c.kind) << wide_to_text(c.v);
  EXPECT_DOUBLE_EQ(json_text_to_double(u"-2.5e2"), -250);
  EXPECT_DOUBLE_EQ(json_text_to_double(u"2E-3"), 0.002);
}

TEST(JsonDocumentWriter, CompactBytes) {
  auto d = JsonDocument::new_object();
  d.set_string("s", "a\"b\\c/d\x01\b\t\n\r\f");
  d.set_string("cn", "中文，规格");
  d.set_double("third", 1.0 / 3);
  d.set_double("tenth", 0.1);
  d.set_int64("neg", -42);
  d.set_bool("t", true);
  d.set_null("n");
  d.set_member("", "o", JsonDocument::new_object());
  d.set_member("", "a", JsonDocument::new_array());
  EXPECT_EQ(d.to_text(),
            "{\"s\":\"a\\\"b\\\\c/d\\u0001\\b\\t\\n\\r\\f\",\"cn\":\"中文，规格\",\"third\":0.3333333333333,"
            "\"tenth\":0.1,\"neg\":-42,\"t\":true,\"n\":null,\"o\":{},\"a\":[]}");
  // The expected text shows that with these two false flags the single member is written inside
  // quotes with no escaping at all.
  EXPECT_EQ(d.to_text("s", false, false), "\"a\"b\\c/d\x01\b\t\n\r\f\"");
}

TEST(JsonDocumentWriter, ControlCharactersAndNulAreEscaped) {
  auto d = JsonDocument::new_object();
  // Lengths are given explicitly so the embedded zero units survive in both the value and the key.
  d.set_string_w(u"s", std::u16string(u"a\x01\x1F\x7F", 4) + u'\0' + u"b\n");
  d.set_member_w(u"", std::u16string(u"k\0ey", 4), JsonDocument::new_int64(1));
  d.set_int64("after", 2);
  const std::string expected = "{\"s\":\"a\\u0001\\u001f\x7F\\u0000b\\n\",\"k\\u0000ey\":1,\"after\":2}";
  EXPECT_EQ(d.to_text(), expected);
  EXPECT_EQ(wide_to_text(d.to_json_w()), expected);
  // What was written reads back to the same values.
  JsonDocument back;
  // Reading the written text back, with escapes decoded, must give exactly the original wide
  // value, zero unit included.
  ASSERT_TRUE(back.parse(expected, true));
  EXPECT_EQ(back.get_string_w(u"s"), std::u16string(u"a\x01\x1F\x7F", 4) + u'\0' + u"b\n");
  // A path that does not exist writes as the empty string, not as null.
  EXPECT_EQ(d.to_text("missing"), "");
  EXPECT_FALSE(d.exists("missing"));
}

TEST(JsonDocumentWriter, PrettyBytes) {
  JsonDocument d;
  // Pretty output uses CRLF and one tab per level. An array of scalars stays on one line. An
  // object inside an array opens right after "[", with its members indented one level deeper than
  // the array's own line.
  ASSERT_TRUE(d.parse("{'a':1,'b':[1,2],'c':{'d':'x'},'e':[{'f':1}]}"));
  EXPECT_EQ(d.to_text("", true),
            "{\r\n\t\"a\":1,\r\n\t\"b\":[1,2],\r\n\t\"c\":{\r\n\t\t\"d\":\"x\"\r\n\t},\r\n"
            "\t\"e\":[{\r\n\t\t\t\"f\":1\r\n\t\t}]\r\n}");
  // An empty object written pretty still gets a line break between its braces.
  EXPECT_EQ(JsonDocument::new_object().to_text("", true), "{\r\n}");
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

TEST(JsonDocumentEdges, ConversionsAgreeWithTheCodePageConverter) {
  // The last two put characters with four-byte forms before two-byte ones.
  const char* samples[] = {
      "",
      "abc",
      "提示：颜色 L码",
      "\x95\x34\xB2\x35 four-byte",
      "€…—",
      "tail\xFF",
      "cut\x81",
      "®™中文",
      "®©™®©™ 手机壳磨砂防摔全包保护套男女款情侣",
      // Long ASCII runs, with other bytes inside a block of sixteen and after it.
      "https://img.example.com/goods/12.jpeg",
      "0123456789abcde颜色 0123456789abcdefghij尺码0123456789abcdef",
      "0123456789abcdefg\x95\x34\xB2\x35 0123456789abcdefgh\xFF",
  };
  for (const char* s : samples) {
    EXPECT_EQ(text_to_wide_bytes(s), rt::gb_to_utf16(s)) << s;
    EXPECT_EQ(wide_to_text(rt::gb_to_utf16(s)), rt::utf16_to_gb(rt::gb_to_utf16(s))) << s;
  }
  // Byte text ends at an embedded zero byte, so "a\0b" widens to just "a".
  EXPECT_EQ(text_to_wide_bytes(std::string_view("a\0b", 3)), u"a");
  // A code point outside the 16-bit range, held as a surrogate pair, must narrow the same way as
  // the rt converter.
  EXPECT_EQ(wide_to_text(u"\U0001F600"), rt::utf16_to_gb(u"\U0001F600"));
}

}  // namespace
}  // namespace lark
