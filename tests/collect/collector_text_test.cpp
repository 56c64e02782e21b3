/*
 * Checks the collector's text helpers one at a time. They cut pieces out between markers, join
 * level parts with *M*-*FG<n>* separators, clean cell values, decode JSON fragments and numeric
 * entities, merge lists and strip file-name characters. Most helpers both return their result and
 * rewrite the string they are given, so the cases check both. Text is in the program's two-byte
 * encoding, and some cases check that a marker byte inside a two-byte character is never taken for
 * a marker.
 */
#include "collect/collector_text.h"

#include <gtest/gtest.h>

#include "runtime/text.h"

using namespace lark;

namespace {

// The same text level_separator(3) gives.
const std::string kFg3 = "*M*-*FG3*";

TEST(CollectorText, NearestExtractTakesTheInnermostStartBeforeEachEnd) {
  struct Case {
    const char* name;
    std::string text, start, end;
    NearestExtractOptions options;
    TextArray expected;
  };
  const Case cases[] = {
      {"two starts before one end", "<a>x<a> y </a>", "<a>", "</a>", {}, {"y"}},
      {"case of the markers ignored",
       "<SPAN>红</span><span>黑</SPAN>",
       "<span>",
       "</span>",
       {},
       {"红", "黑"}},
      {"blank pieces dropped, repeats kept", "[a][ ][a][]", "[", "]", {}, {"a", "a"}},
      {"prefix, suffix and raw",
       "<i> a </i>",
       "<i>",
       "</i>",
       {.suffix = "]", .prefix = "[", .raw = true},
       {"[ a ]"}},
      {"replace is case-sensitive",
       "(aAa)",
       "(",
       ")",
       {.replace = true, .sought = "a", .replacement = "b"},
       {"bAb"}},
      {"extension moves the end on",
       "<li>a</i>b</li><li>c</i>d</li>",
       "<li>",
       "</i>",
       {.extend = true, .extension_marker = "</li>"},
       {"a</i>b", "c</i>d"}},
      {"missing extension drops the piece",
       "<li>a</i>b",
       "<li>",
       "</i>",
       {.extend = true, .extension_marker = "</li>"},
       {}},
      {"no end after the start", "x</a><a>y", "<a>", "</a>", {}, {}},
      // A marker byte inside a two-byte character is no marker.
      {"never inside a character", "\x81[x]", "[", "]", {}, {}},
  };
  // Each call starts with "old" in the output; without append it is replaced, and the returned
  // count equals the pieces kept.
  for (const Case& c : cases) {
    TextArray out{"old"};
    int n = extract_all_between_nearest(c.text, c.start, c.end, out, c.options);
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
  }
  TextArray kept{"old"};
  extract_all_between_nearest("<b>n</b>", "<b>", "</b>", kept, {.append = true});
  EXPECT_EQ(kept, (TextArray{"old", "n"}));
}

// Parts are held until the last one arrives. Here "", "a", "" then "b" gives "a", FG3, "", FG3,
// "b", because only the leading "" is dropped. The list is then emptied for the next value.
TEST(CollectorText, AppendLevelPartDropsOnlyLeadingEmptyParts) {
  TextArray parts;
  std::string out = "untouched";
  for (const char* p : {"", "a", ""}) append_level_part(parts, p, false, 3, out);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(parts.size(), 3u);
  append_level_part(parts, "b", true, 3, out);
  EXPECT_EQ(out, "a" + kFg3 + kFg3 + "b");
  EXPECT_TRUE(parts.empty());

  append_level_part(parts, "", true, 2, out);
  EXPECT_EQ(out, "");
  // Blanks inside a part are kept, and a trailing empty part still adds its separator: " x " then
  // "" gives " x *M*-*FG0*".
  append_level_part(parts, " x ", false, 0, out);
  append_level_part(parts, "", true, 0, out);
  EXPECT_EQ(out, " x *M*-*FG0*");
  EXPECT_EQ(level_separator(12), "*M*-*FG12*");
}

// An empty or {null} cell returns "0" while the variable keeps the trimmed text; tabs and outer
// blanks go, and the full-width colon becomes ":".
TEST(CollectorText, CleanCellValue) {
  struct Case {
    std::string in, result, variable;
  } cases[] = {
      {"  {null} ", "0", "{null}"},
      {"\xA1\xA1", "0", ""},
      {"\t", "0", ""},
      {" 颜色\t分类：红 ", "颜色分类:红", "颜色分类:红"},
      {"a \t", "a", "a"},
      {"12.50", "12.50", "12.50"},
  };
  for (auto& c : cases) {
    std::string v = c.in;
    EXPECT_EQ(clean_cell_value(v), c.result) << c.in;
    EXPECT_EQ(v, c.variable) << c.in;
  }
}

TEST(CollectorText, DecodeJsonFragment) {
  std::string t = " \"url\":\"https:\\/\\/a.cn\\/x\",\r\n\"n\":\"\\u7ea2\\u8272\" ";
  EXPECT_EQ(decode_json_fragment(t), "url:https://a.cn/x,n:红色");
  EXPECT_EQ(t, "url:https://a.cn/x,n:红色");
  std::string q = "\"\\u9ed1\"\n";
  EXPECT_EQ(decode_json_fragment(q, true), "\"黑\"");
}

// The duplicate "c" is appended twice because each item is checked only against the target as it
// was before the call.
TEST(CollectorText, AppendMissingItemsComparesWithTheTargetAsItWas) {
  TextArray target{"a", "b"};
  append_missing_items({"b", "c", "c", "a", "d"}, target);
  EXPECT_EQ(target, (TextArray{"a", "b", "c", "c", "d"}));
}

// Decimal and hex entities, including ones beyond 16 bits, become characters. Zero, a surrogate, a
// value past the Unicode range, a number too long, empty entities and named ones stay as written.
TEST(CollectorText, DecodeNumericEntities) {
  const std::string grinning = rt::utf8_to_gb(u8"\U0001F600");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"&#20013;&#22269;", "中国"},
      {"&#128512; and &#x1F600;", grinning + " and " + grinning},
      {"&#x4e2D;", "中"},
      {"&#65;&#65;B", "AAB"},
      {"&#0;|&#55296;|&#1114112;|&#99999999999;", "&#0;|&#55296;|&#1114112;|&#99999999999;"},
      {"&#;&#x;&amp;", "&#;&#x;&amp;"},
      {"棉&#37;", "棉%"},
  };
  for (auto& c : cases) {
    std::string v = c.in;
    EXPECT_EQ(decode_numeric_entities(v), c.out) << c.in;
    EXPECT_EQ(v, c.out);
  }
}

TEST(CollectorText, MakeFileNameSafeDeletesTheNineCharacters) {
  std::string t = " 新款/女装:春?\\\"<>|*装 ";
  EXPECT_EQ(make_file_name_safe(t), " 新款女装春装 ");
  EXPECT_EQ(t, " 新款女装春装 ");
  // 0x5C as the second byte of a two-byte character is no backslash.
  std::string two_byte =
      "\x95\x5C"
      "a";
  EXPECT_EQ(make_file_name_safe(two_byte),
            "\x95\x5C"
            "a");
}

}  // namespace
