/*
 * Tests RegexMatcher, which runs a pattern over a subject in one execute call and then answers
 * queries about the stored matches until the next execute. Matches and groups are numbered from 1,
 * and numbers out of range give empty text. Optional arguments choose case sensitivity, multi-line
 * anchors, global search and a quote placeholder. Multi-byte characters are matched whole, while
 * reported positions are byte offsets into the subject.
 */
#include "foundation/regex_matcher.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

TEST(RegexMatcher, NumericEntitiesAsTheItemParserReadsThem) {
  RegexMatcher m;
  // The search is global by default, so both entities are found; submatch_count counts the groups
  // in the pattern, not the matches.
  ASSERT_TRUE(m.execute("&#(\\d+);", "x&#20320;y&#22909;"));
  EXPECT_EQ(m.match_count(), 2);
  EXPECT_EQ(m.match_text(1), "&#20320;");
  EXPECT_EQ(m.match_text(2), "&#22909;");
  EXPECT_EQ(m.submatch(2, 1), "22909");
  EXPECT_EQ(m.submatch_count(), 1);
  // Index 0, and indices past the last match or group, give empty text.
  EXPECT_EQ(m.match_text(0), "");
  EXPECT_EQ(m.match_text(3), "");
  EXPECT_EQ(m.submatch(1, 2), "");
}

TEST(RegexMatcher, ShopRecordPatternPicksEveryField) {
  const std::string pattern =
      R"j({"uid":"(.*?)","title":"(.*?)","nick":"(.*?)","provcity":"(.*?)","totalsold":(.*?),"procnt":(.*?),)j"
      R"j("encodeNick":"(.*?)","goodratePercent":"(.*?)","shopUrl":"(.*?)")j";
  const std::string page =
      R"j(g_page_config = {"shopItems":[{"uid":"11","title":"小店","nick":"卖家甲","provcity":"浙江 杭州",)j"
      R"j("totalsold":1200,"procnt":35,"encodeNick":"x","goodratePercent":"99.5%","shopUrl":"//shop1.example"},)j"
      R"j({"uid":"22","title":"T2","nick":"b","provcity":"","totalsold":0,"procnt":7,"encodeNick":"",)j"
      R"j("goodratePercent":"","shopUrl":"//shop2.example"}]})j";
  RegexMatcher m;
  // Each lazy group stops at the first delimiter that follows it, so each record yields its own
  // fields even where some are empty, as provcity is in the second.
  ASSERT_TRUE(m.execute(pattern, page));
  ASSERT_EQ(m.match_count(), 2);
  EXPECT_EQ(m.submatch(1, 3), "卖家甲");
  EXPECT_EQ(m.submatch(1, 4), "浙江 杭州");
  EXPECT_EQ(m.submatch(1, 5), "1200");
  EXPECT_EQ(m.submatch(1, 6), "35");
  EXPECT_EQ(m.submatch(1, 9), "//shop1.example");
  EXPECT_EQ(m.submatch(2, 3), "b");
  EXPECT_EQ(m.submatch(2, 9), "//shop2.example");
}

TEST(RegexMatcher, LinkPatternNeedsTheCarriageReturnAndStaysOnItsLine) {
  const std::string section =
      "所有分类 <a href=\"//a.example/x\" class=\"c\">\r\n"
      "<a href=\"//a.example/all\"\r\n"
      "<a href=\"//a.example/search?new=1\"\r\n"
      "<a href=\"//x\" y=\"z\"\r\n";
  RegexMatcher m;
  // Only an href whose closing quote is followed by CR matches; on the first line a space follows
  // instead.
  ASSERT_TRUE(m.execute("href=\"(.*?)\"\r", section));
  ASSERT_EQ(m.match_count(), 3);
  EXPECT_EQ(m.submatch(1, 1), "//a.example/all");
  EXPECT_EQ(m.submatch(2, 1), "//a.example/search?new=1");
  // "." does not cross the line end, so the first line's href cannot reach a later CR.
  EXPECT_EQ(m.submatch(3, 1), "//x\" y=\"z");
}

TEST(RegexMatcher, LineEndsAndCaseRules) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool case_sensitive, multi_line;
    int count;
  } cases[] = {
      {"abc", "ABC", false, true, 1},    {"abc", "ABC", true, true, 0},
      {"^b", "a\nb", false, true, 1},    {"^b", "a\r\nb", false, true, 1},
      {"^b", "a\nb", false, false, 0},   {"a$", "a\r\nb", false, true, 1},  // "$" is satisfied before CR LF
      {"a$", "a\rb", false, true, 1},                                       // and before a lone CR
      {"a$", "a\n", false, false, 0},   // without multi-line only at the very end
      {"a.b", "a\rb", false, true, 0},  // "." matches neither CR
      {"a.b", "a\nb", false, true, 0},  // nor LF
      {"a.b", "a中b", false, true, 1},  // but a whole two-byte character
      {"ｂ", "Ｂ", false, true, 1},     // case is ignored beyond ASCII too
      {"\\u4e2d", "中", false, true, 1}, {"\\d+", "１２3", false, true, 1},  // \d is ASCII only
  };
  for (const auto& c : cases) {
    RegexMatcher m;
    // The arguments after the subject are case sensitivity and multi-line mode.
    ASSERT_TRUE(m.execute(c.pattern, c.subject, c.case_sensitive, c.multi_line)) << c.pattern;
    EXPECT_EQ(m.match_count(), c.count) << c.pattern << " on " << c.subject;
  }
}

TEST(RegexMatcher, StartPositionIsTheTrueByteOffset) {
  RegexMatcher m;
  ASSERT_TRUE(m.execute("a", "aa"));
  int start = 99;
  // start receives the match's byte offset: the second a is at 1.
  EXPECT_EQ(m.match_text(2, start), "a");
  EXPECT_EQ(start, 1);
  // Two-byte characters before the match count as two bytes.
  ASSERT_TRUE(m.execute("价格(\\d+)", "中文价格12"));
  EXPECT_EQ(m.match_text(1, start), "价格12");
  // 中文 takes bytes 0 to 3, so 价格12 starts at 4, and its digits after 价格 start at 8.
  EXPECT_EQ(start, 4);
  EXPECT_EQ(m.submatch(1, 1, start), "12");
  EXPECT_EQ(start, 8);
  EXPECT_EQ(m.match_text(5, start), "");
  // There is no match 5, so the text is empty and start is -2.
  EXPECT_EQ(start, -2);
  // A group that took no part in the match has no text and no position.
  ASSERT_TRUE(m.execute("(x)|y", "y"));
  EXPECT_EQ(m.submatch(1, 1, start), "");
  EXPECT_EQ(start, -2);
}

TEST(RegexMatcher, GlobalFlagLimitsMatchesAndReplacement) {
  RegexMatcher m;
  // A fifth argument of false turns global search off: there is one match, and replace changes
  // only that one.
  ASSERT_TRUE(m.execute("o", "foo boo", false, true, false));
  EXPECT_EQ(m.match_count(), 1);
  EXPECT_EQ(m.replace("0"), "f0o boo");
  ASSERT_TRUE(m.execute("(\\w)o", "foo boo"));
  // $1 is group 1, $& is the whole match and $$ is a literal dollar; text between matches is kept.
  EXPECT_EQ(m.replace("[$1|$&|$$]"), "[f|fo|$]o [b|bo|$]o");
  EXPECT_EQ(m.replace("$9$"), "$9$o $9$o");  // no group 9, lone "$": both literal
}

TEST(RegexMatcher, EmptyMatchesAdvance) {
  RegexMatcher m;
  ASSERT_TRUE(m.execute("x*", "a中"));
  // Empty matches are taken before a, before 中 and at the end; 中 is stepped over whole, so no
  // empty match falls inside it.
  EXPECT_EQ(m.match_count(), 3);
  EXPECT_EQ(m.replace("-"), "-a-中-");
}

TEST(RegexMatcher, QuotePlaceholder) {
  RegexMatcher m;
  // With the sixth argument set, #引号 in the pattern stands for a double quote, and pattern()
  // returns the rewritten form.
  ASSERT_TRUE(m.execute("#引号(\\w+)#引号", "say \"hello\" now", false, true, true, true));
  EXPECT_EQ(m.submatch(1, 1), "hello");
  EXPECT_EQ(m.pattern(), "\"(\\w+)\"");
  ASSERT_TRUE(m.execute("#引号(\\w+)#引号", "say \"hello\" now"));
  // Without that argument the placeholder is literal, so it matches its own text but not quotes.
  EXPECT_EQ(m.match_count(), 0);
  ASSERT_TRUE(m.execute("#引号(\\w+)#引号", "#引号hi#引号"));
  EXPECT_EQ(m.submatch(1, 1), "hi");
}

TEST(RegexMatcher, FailuresAndStateAcrossSearches) {
  RegexMatcher m;
  EXPECT_EQ(m.pattern(), "");
  EXPECT_EQ(m.replace("x"), "");
  EXPECT_EQ(m.match_count(), 0);
  ASSERT_TRUE(m.execute("b", "abc"));
  EXPECT_EQ(m.match_count(), 1);
  RegexMatcher copy = m;
  // A pattern that fails to compile returns false and clears the previous results.
  EXPECT_FALSE(m.execute("(", "abc"));
  EXPECT_EQ(m.match_count(), 0);
  EXPECT_EQ(m.submatch_count(), 0);
  EXPECT_EQ(m.match_text(1), "");
  EXPECT_EQ(m.replace("x"), "");
  // The copy keeps the search it was taken from.
  EXPECT_EQ(copy.match_text(1), "b");
  EXPECT_EQ(copy.replace("x"), "axc");
  // Finding no match is not a failure: execute returns true with zero matches.
  ASSERT_TRUE(m.execute("z", "abc"));
  EXPECT_EQ(m.match_count(), 0);
}

TEST(RegexMatcher, MalformedBytesInTheSubjectKeepOffsets) {
  // A lone lead byte and an invalid byte pair must not shift what follows.
  const std::string subject = std::string("a\x81") + "&#65;" + "\xFF" + "&#66;";
  RegexMatcher m;
  ASSERT_TRUE(m.execute("&#(\\d+);", subject));
  ASSERT_EQ(m.match_count(), 2);
  int start = 0;
  EXPECT_EQ(m.match_text(2, start), "&#66;");
  // start indexes the raw subject, so the substring at that offset is the match itself.
  EXPECT_EQ(subject.substr(static_cast<std::size_t>(start), 5), "&#66;");
}

TEST(RegexMatcher, RunawayBacktrackingFailsInsteadOfHanging) {
  RegexMatcher m;
  // The nested quantifier against a trailing b backtracks exponentially, and execute gives up,
  // reporting failure with no matches.
  EXPECT_FALSE(m.execute("(a+)+$", std::string(40, 'a') + "b"));
  EXPECT_EQ(m.match_count(), 0);
}

}  // namespace
}  // namespace lark
