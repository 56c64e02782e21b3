/*
 * Tests the text helpers that work on multibyte text: forward and backward search, trimming,
 * substrings, replacing, splitting, text between markers, list split and join, duplicate removal,
 * and small file and log writers. Fixed cases pin down edge behaviour. A seeded random test checks
 * find_text, find_text_backwards, find_each_text and trim_blanks against simple reference scans
 * (walking_find, walking_find_backwards, walking_trim). Those scans step through the text with
 * rt::gb_char_length, so no match ever begins inside a character. A property test checks that
 * keep_first_of_each and remove_duplicate_items keep the first row of each key, in order.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/files.h"
#include "runtime/text.h"
#include "tests/support/property.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

// "\x95\x5C" is one two-byte character whose second byte is a backslash;
// "\xB0\x41" one whose second byte is "A"; "\x95\x34\xB2\x35" a four-byte
// character whose second byte is the digit 4.
constexpr const char* kBackslashTail = "\x95\x5C";
constexpr const char* kLetterTail = "\xB0\x41";
constexpr const char* kFourByte = "\x95\x34\xB2\x35";

// Positions are 1-based byte offsets, and -1 means not found. In the first case the text is three
// bytes: the two-byte character, then a backslash. The backslash at byte 2 belongs to the
// character, so the match is at 3.
TEST(FindText, NeverMatchesInsideACharacter) {
  struct Case {
    std::string text, sought;
    int start;
    bool ignore_case;
    int expected;
  } cases[] = {
      {std::string(kBackslashTail) + "\\", "\\", 1, false, 3},
      {std::string(kLetterTail) + "a", "a", 1, true, 3},
      {std::string(kLetterTail), "\xB0\x61", 1, true, -1},  // only single ASCII bytes fold
      {std::string(kFourByte) + "4", "4", 1, false, 5},
      {"aXbx", "x", 1, true, 2},
      {"aXbx", "x", 1, false, 4},
      {"abc", "c", -5, false, 3},  // a start below 1 counts as 1
      {"abc", "", 3, false, 3},
      {"abc", "", 4, false, -1},
      {"", "", 1, false, -1},
      {"abc", "abcd", 1, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text(c.text, c.sought, c.start, c.ignore_case), c.expected) << c.text << " / " << c.sought;
  }
}

TEST(FindText, BackwardsFindsTheLastOccurrenceWhollyBeforeTheLimit) {
  // A match must end within the first limit-1 bytes, so limit 5 still admits the "ab" at bytes
  // 3..4.
  EXPECT_EQ(find_text_backwards("abab", "ab"), 3);
  EXPECT_EQ(find_text_backwards("abab", "ab", 4), 1);  // 3..4 does not lie within the first 3 bytes
  EXPECT_EQ(find_text_backwards("abab", "ab", 5), 3);
  // Limit 1 leaves no bytes before it, so nothing can match.
  EXPECT_EQ(find_text_backwards("abab", "ab", 1), -1);
  // With no limit the whole text is searched, and folding lets "aB" at byte 3 match.
  EXPECT_EQ(find_text_backwards("AbaB", "ab", std::nullopt, true), 3);
  // The backslash at byte 3 ends the two-byte character, so the last real match is the leading
  // one.
  EXPECT_EQ(find_text_backwards(std::string("\\") + kBackslashTail, "\\"), 1);
}

// The character-by-character scan the searches must agree with: every
// character start from `start` on is tried in turn.
int walking_find(std::string_view text, std::string_view sought, int start, bool ignore_case,
                 std::size_t end = std::string_view::npos) {
  // Only ASCII A-Z are lowered, which keeps to the rule that only single-byte characters fold.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // end caps where a match may finish, and only the backwards reference narrows it. Clamping turns
  // npos into the text length.
  end = std::min(end, text.size());
  // Converts the 1-based start to a 0-based offset, and any start below 1 becomes 0.
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  // Empty sought text matches at the start itself while that start lies inside the text: "abc"
  // from 3 gives 3, from 4 gives -1, and empty text always gives -1.
  if (sought.empty()) return from < text.size() ? static_cast<int>(from) + 1 : -1;
  // The scan advances by whole characters, so a candidate never starts mid-character. It stops
  // once the sought text would run past end.
  for (std::size_t pos = from; pos + sought.size() <= end; pos += rt::gb_char_length(text, pos)) {
    bool same = true;
    for (std::size_t j = 0; same && j < sought.size();) {
      const std::size_t n = rt::gb_char_length(sought, j);
      // Sought text is compared one of its own characters at a time. Folding applies only to
      // one-byte pieces, so a multibyte piece must match byte for byte.
      same = ignore_case && n == 1 ? fold(text[pos + j]) == fold(sought[j])
                                   : text.substr(pos + j, n) == sought.substr(j, n);
      j += n;
    }
    if (same) return static_cast<int>(pos) + 1;
  }
  return -1;
}

int walking_find_backwards(std::string_view text, std::string_view sought, int limit, bool ignore_case) {
  if (sought.empty()) return -1;
  // Callers pass a limit above 1, because limit 1 or less would wrap this subtraction. With limit
  // 4 on "abab", a match must finish by byte 3, so only the one at 1 fits.
  const std::size_t end = static_cast<std::size_t>(limit - 1);
  int found = -1;
  // Each retry starts one character past the previous match's start, so overlapping matches are
  // found too; the last one seen wins. p - 1 turns the 1-based result back into an offset.
  for (int p = walking_find(text, sought, 1, ignore_case, end); p != -1;
       p = walking_find(text, sought, p + static_cast<int>(rt::gb_char_length(text, p - 1)), ignore_case,
                        end))
    found = p;
  return found;
}

std::string walking_trim(std::string_view text) {
  // begin stays npos until the first non-blank character; end is one past the last non-blank one.
  std::size_t begin = std::string_view::npos, end = 0;
  for (std::size_t pos = 0, n; pos < text.size(); pos += n) {
    n = rt::gb_char_length(text, pos);
    // Only an ASCII space and the two-byte full-width space count as blank. Tab, CR and LF do not.
    const bool blank = (n == 1 && text[pos] == ' ') || (n == 2 && text.substr(pos, 2) == "\xA1\xA1");
    if (blank) continue;
    if (begin == std::string_view::npos) begin = pos;
    end = pos + n;
  }
  // Empty or all-blank text gives an empty string.
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin));
}

// Random program text built from pieces whose inner bytes look like what is
// sought: letters and a backslash ending two-byte characters, digits inside
// four-byte ones, full-width spaces, and broken sequences a lone lead byte
// leaves behind.
TEST(FindText, FamilyAgreesWithTheCharacterWalkOnRandomText) {
  // Lone lead bytes and half sequences are included so that the random text often holds broken
  // characters.
  const std::vector<std::string> pieces = {
      "a",       "A",        "b",        "B",         "4",        "\\",
      ";",       " ",        "<",        kLetterTail, "\xB0\x61", kBackslashTail,
      kFourByte, "\xA1\xA1", "\xA1",     "\xB0\xA1",  "\x81",     "\x80",
      "\xFF",    "\x95\x34", "\xB2\x35", "\xC4\xE3",  "\x81\x30", "\x7F",
  };
  // The fixed seed keeps every run the same; failures print the text that caused them.
  std::mt19937 random(22);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Up to 39 pieces are joined, and the text may come out empty.
    for (std::size_t n = pick(40); n > 0; --n) text += pieces[pick(pieces.size())];
    TextArray sought_list;
    for (int k = 0; k < 4; ++k) {
      std::string sought;
      // Three times in four, when there is text, the sought text is a slice of 0 to 5 bytes from
      // any offset. It may start mid-character, be empty, or be cut short at the end of the text.
      if (!text.empty() && pick(4) != 0) {
        // Often a piece of the text itself, cut at any byte.
        const std::size_t at = pick(text.size());
        sought = text.substr(at, pick(6));
      } else {
        for (std::size_t n = 1 + pick(3); n > 0; --n) sought += pieces[pick(pieces.size())];
      }
      sought_list.push_back(sought);
    }
    ASSERT_EQ(trim_blanks(text), walking_trim(text)) << ::testing::PrintToString(text);
    std::vector<bool> expected_each;
    // find_each_text reports, for each sought text, whether it occurs anywhere. That equals a
    // case-sensitive forward search from 1.
    for (const std::string& s : sought_list) expected_each.push_back(walking_find(text, s, 1, false) != -1);
    ASSERT_EQ(find_each_text(text, sought_list), expected_each) << ::testing::PrintToString(text);
    const std::string& sought = sought_list[0];
    // start runs from -1 to size+1, covering starts below 1 and past the end. limit runs from 0 to
    // size+2.
    const int start = static_cast<int>(pick(text.size() + 3)) - 1;
    const int limit = static_cast<int>(pick(text.size() + 3));
    for (bool ignore_case : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "text " << ::testing::PrintToString(text) << " sought "
                                        << ::testing::PrintToString(sought) << " start " << start << " limit "
                                        << limit << " ignore case " << ignore_case);
      ASSERT_EQ(find_text(text, sought, start, ignore_case), walking_find(text, sought, start, ignore_case));
      ASSERT_EQ(find_text_backwards(text, sought, limit, ignore_case),
                limit <= 1 ? -1 : walking_find_backwards(text, sought, limit, ignore_case));
      // Omitting the limit must act like a limit of size+1, which admits matches ending at the
      // last byte.
      ASSERT_EQ(find_text_backwards(text, sought, std::nullopt, ignore_case),
                walking_find_backwards(text, sought, static_cast<int>(text.size()) + 1, ignore_case));
    }
  }
}

TEST(TextPrimitives, TrimMiddleReplaceSplit) {
  // Both ASCII and full-width spaces are trimmed from each end, but blanks inside the text stay.
  EXPECT_EQ(trim_blanks("\xA1\xA1 x y \xA1\xA1 "), "x y");
  EXPECT_EQ(trim_blanks("\tx\r\n"), "\tx\r\n");  // tab, CR and LF are not blanks
  // The last two bytes look like a full-width space but end a character.
  EXPECT_EQ(trim_blanks("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
  EXPECT_EQ(trim_blanks(" \xA1\xA1 "), "");

  // middle_text takes a 1-based start and a length; lengths past the end are clipped.
  EXPECT_EQ(middle_text("abcdef", 2, 3), "bcd");
  EXPECT_EQ(middle_text("abcdef", 5, 10), "ef");
  EXPECT_EQ(middle_text("abcdef", 7, 1), "");
  // Start 0 yields nothing; it is not treated as 1.
  EXPECT_EQ(middle_text("abcdef", 0, 1), "");
  EXPECT_EQ(middle_text("abcdef", 1, 0), "");

  // Replacement goes left to right without overlap: the first "aa" becomes "b" and the leftover
  // "a" stays.
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  // Only the standalone backslash is doubled; the one inside the two-byte character is left alone.
  EXPECT_EQ(replace_all(std::string(kBackslashTail) + "\\", "\\", "\\\\"),
            std::string(kBackslashTail) + "\\\\");

  // split_text keeps leading and inner empty pieces but drops one trailing empty piece. Empty text
  // gives no items, and an empty separator gives the whole text as one item.
  struct Case {
    std::string text, sep;
    TextArray expected;
  } cases[] = {
      {"a|b||c|", "|", {"a", "b", "", "c"}},
      {"|a", "|", {"", "a"}},
      {"", "|", {}},
      {"a|b", "", {"a|b"}},
      {"a*M*-*FG2*b", "*M*-*FG2*", {"a", "b"}},
      {std::string("x") + kBackslashTail + "y", "\\", {std::string("x") + kBackslashTail + "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text(c.text, c.sep), c.expected) << c.text;
}

// By default the start marker nearest the end marker opens the body, so "<b><b>x</b>" gives "x";
// from_first_start uses the first one instead. Markers match regardless of case, and the body is
// trimmed of both kinds of blank.
TEST(TextBetween, Cases) {
  struct Case {
    std::string text, start, end, prefix, suffix;
    bool from_first_start;
    std::string expected;
  } cases[] = {
      {"<a>1</a><a>2</a>", "<a>", "</a>", "", "", false, "1"},
      {"<A>  1 \xA1\xA1</A>", "<a>", "</a>", "", "", false, "1"},
      {"<b><b>x</b>", "<b>", "</b>", "", "", false, "x"},
      {"<b><b>x</b>", "<b>", "</b>", "", "", true, "<b>x"},
      {"k=v;", "k=", ";", "[", "]", false, "[v]"},
      {"v;k=", "k=", ";", "[", "]", false, "[]"},
      {"k=v", "k=", ";", "[", "]", false, ""},
      {"", "k=", ";", "[", "]", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_between(c.text, c.start, c.end, c.prefix, c.suffix, false, 0, {}, c.from_first_start),
              c.expected)
        << c.text;
  }
  // A sixth argument of true keeps the blanks inside the body.
  EXPECT_EQ(text_between("<a> 1 </a>", "<a>", "</a>", "", "", true), " 1 ");
  // With 1 and "|" as the extra arguments, the body runs past ";" up to "|".
  EXPECT_EQ(text_between("s=1;2|", "s=", ";", "", "", false, 1, "|"), "1;2");
  EXPECT_EQ(text_between_v2("<a>1</a>", "<a>", "</a>"), "1");
}

TEST(TextBetween, FirstUsesQuoteStandIn) {
  // The result shows that the marker "#引号" matches a double quote, and that this function keeps
  // blanks.
  EXPECT_EQ(text_between_first("id=\" v \" x=\"w\"", "#引号", "#引号"), " v ");
  EXPECT_EQ(text_between_first("a=1;b=2;", "b=", ";"), "2");
  // With true, "A=" matches "a=", so the first occurrence wins. At 210, the number 2 picks the
  // second occurrence.
  EXPECT_EQ(text_between_first("A=1;a=2;", "a=", ";", 1, true), "1");
  EXPECT_EQ(text_between_first("a=1;a=2;", "a=", ";", 2), "2");
  EXPECT_EQ(text_between_first("a=1", "a=", ";"), "");
}

// images_only keeps only bodies is_image_url accepts, and the list is replaced, not appended to.
TEST(ExtractAllBetween, Options) {
  TextArray items{"old"};
  EXPECT_EQ(extract_all_between("<i>a</i><i> </i><i>b.JPG</i>", "<i>", "</i>", items, {.images_only = true}),
            1);
  EXPECT_EQ(items, TextArray{"b.JPG"});

  // "<I>" matches regardless of case, and bodies are trimmed before being wrapped. The return
  // value counts the whole list after appending (4), not the 3 items added.
  EXPECT_EQ(extract_all_between("<i>a</i><I>a</I><i> b </i>", "<i>", "</i>", items,
                                {.append = true, .suffix = ")", .prefix = "("}),
            4);
  EXPECT_EQ(items, (TextArray{"b.JPG", "(a)", "(a)", "(b)"}));

  // The body begins after the start marker nearest to its end marker.
  extract_all_between("<i><i>x</i>", "<i>", "</i>", items);
  EXPECT_EQ(items, TextArray{"x"});

  // Each body is cut at "?" before "-" is replaced. "[?c]" then holds nothing and yields no item.
  extract_all_between(
      "[a-1?z][b?][?c]", "[", "]", items,
      {.replace = true, .sought = "-", .replacement = "+", .cut_at_stop_marker = true, .stop_marker = "?"});
  EXPECT_EQ(items, (TextArray{"a+1", "b"}));

  extract_all_between("<i> a </i>", "<i>", "</i>", items, {.keep_blanks = true});
  EXPECT_EQ(items, TextArray{" a "});

  // An empty start marker yields no items, and so does a start marker with no end marker after it.
  EXPECT_EQ(extract_all_between("<i>a</i>", "", "</i>", items), 0);
  EXPECT_EQ(extract_all_between("<i>a", "<i>", "</i>", items), 0);
  // Markers that overlap each other still end.
  EXPECT_EQ(extract_all_between("\"a\",\"b\"", "\"", "\"", items), 2);
  EXPECT_EQ(items, (TextArray{"a", "b"}));
}

// Extensions are found anywhere in the trimmed text, in any case. ".webp" is not one of them, and
// empty text is refused.
TEST(IsImageUrl, ExtensionsAnywhereInAnyCase) {
  EXPECT_TRUE(is_image_url(" http://x/a.PNG?x=1 "));
  EXPECT_TRUE(is_image_url("a.jpeg_400x400"));
  EXPECT_FALSE(is_image_url("http://x/a.webp"));
  EXPECT_FALSE(is_image_url(""));
}

// By default each piece loses its CR and LF and is trimmed, pieces left with no text are dropped,
// and the return value equals the item count.
TEST(SplitTextToList, Cases) {
  struct Case {
    std::string text;
    SplitOptions options;
    TextArray expected;
  } cases[] = {
      {"a|b||c|", {}, {"a", "b", "", "c"}},
      {"  \xA1\xA1 ", {}, {}},
      {" x\r\n| y ", {}, {"x", "y"}},
      // Stripping CR and LF trims as well, so raw pieces keep blanks only with their line breaks.
      {" x\r\n| y ", {.raw_items = true}, {"x", "y"}},
      {" x\r\n| y ", {.raw_items = true, .keep_line_breaks = true}, {"x\r\n", " y"}},
      {"x\r\n| y ", {.keep_line_breaks = true}, {"x\r\n", "y"}},
      {"a|b|a|c|b", {.drop_duplicates = true}, {"a", "b", "c"}},
      {"a-1|b-2", {.replace = true, .sought = "-", .replacement = "="}, {"a=1", "b=2"}},
  };
  for (const auto& c : cases) {
    // "stale" shows that without append the list is replaced.
    TextArray items{"stale"};
    EXPECT_EQ(split_text_to_list(std::string_view(c.text), "", "|", items, c.options),
              static_cast<int>(c.expected.size()));
    EXPECT_EQ(items, c.expected) << c.text;
  }
}

TEST(SplitTextToList, TrimsCallersTextAndHonoursEmptyMarkerAndAppend) {
  std::string text = " a|b ";
  TextArray items{"z"};
  EXPECT_EQ(split_text_to_list(text, "", "|", items, {.append = true}), 3);
  // Given a std::string rather than a view, the caller's text is trimmed in place.
  EXPECT_EQ(text, "a|b");
  EXPECT_EQ(items, (TextArray{"z", "a", "b"}));
  // With text "0" and a second argument of "0", nothing is read and the list is cleared, even with
  // append.
  EXPECT_EQ(split_text_to_list(std::string_view("0"), "0", "|", items, {.append = true}), 0);
  EXPECT_TRUE(items.empty());
}

TEST(RemoveDuplicateItems, KeepsFirstOccurrences) {
  TextArray items{"a", "b", "a", "c", "b"};
  // The count returned is the number of items left.
  EXPECT_EQ(remove_duplicate_items(items), 3);
  EXPECT_EQ(items, (TextArray{"a", "b", "c"}));
}

// Rows keyed by one cell, each row told apart by its number: the first row
// of each key stays, in order, whatever follows it.
LARKSPAN_PROPERTY(KeepFirstOfEach, IsTheFirstRowOfEachKeyInOrder, 300, (std::vector<int> picks)) {
  // Long keys too, held outside the short-text buffer, which a move would carry away.
  const std::string keys[] = {"", "a", "连衣裙", std::string(40, 'x'), std::string(40, 'y') + "连衣裙"};
  // Each row is {index, key}. The index makes every row distinct, so the check covers which rows
  // survive and not only their keys.
  std::vector<std::vector<std::string>> rows;
  // Masking to non-negative before the modulo keeps the key index in range for negative picks.
  for (std::size_t i = 0; i < picks.size(); ++i)
    rows.push_back(
        {std::to_string(i), keys[static_cast<std::size_t>(picks[i] & 0x7fffffff) % std::size(keys)]});
  // The reference keeps a row only if no kept row has its key yet.
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : rows)
    if (std::none_of(expected.begin(), expected.end(), [&](const auto& kept) { return kept[1] == row[1]; }))
      expected.push_back(row);
  std::vector<std::vector<std::string>> got = rows;
  RC_ASSERT(keep_first_of_each(got, [](const std::vector<std::string>& row) -> const std::string& {
              return row[1];
            }) == expected.size());
  RC_ASSERT(got == expected);
  // remove_duplicate_items on the keys alone must agree with the row version.
  TextArray texts;
  for (const auto& row : rows) texts.push_back(row[1]);
  TextArray expected_texts;
  for (const auto& row : expected) expected_texts.push_back(row[1]);
  RC_ASSERT(remove_duplicate_items(texts) == static_cast<int>(expected_texts.size()));
  RC_ASSERT(texts == expected_texts);
}

// A separator goes before each item once the output is non-empty, so leading empty items vanish
// while later ones still leave separators. Items are trimmed and lose their CR and LF unless both
// raw_items and keep_line_breaks are set.
TEST(JoinListToText, Cases) {
  struct Case {
    TextArray items;
    std::string sep;
    JoinOptions options;
    std::string expected;
  } cases[] = {
      {{"", "a"}, ",", {}, "a"},
      {{"a", ""}, ",", {}, "a,"},
      {{"", "a", "", "b"}, "|", {}, "a||b"},
      {{" a\r\n", "b "}, ",", {}, "a,b"},
      {{" a", "b "}, ",", {.raw_items = true}, "a,b"},
      {{" a", "b "}, ",", {.raw_items = true, .keep_line_breaks = true}, " a,b "},
      {{"a\r\n", "b"}, ",", {.keep_line_breaks = true}, "a\r\n,b"},
      {{"a-b_c", "d"}, ",", {.replace = true, .sought_list = {"-", "_"}, .replacement = " "}, "a b c,d"},
      {{}, ",", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_list_to_text(c.items, c.sep, c.options), c.expected);

  TextArray items{"a", "b", "a"};
  // drop_duplicates also removes the duplicates from the caller's list.
  EXPECT_EQ(join_list_to_text(items, ",", {.drop_duplicates = true}), "a,b");
  EXPECT_EQ(items, (TextArray{"a", "b"}));
}

TEST(StripCrlf, TrailingBlankBeforeCrLfRemains) {
  std::string text = "a \r\n";
  // Blanks are trimmed first, then CR and LF are removed. The space is not at the end before the
  // removal, so it stays; " \xA1\xA1x\ny\r " trims to "x\ny\r" and then becomes "xy".
  EXPECT_EQ(strip_crlf(text), "a ");
  EXPECT_EQ(text, "a ");
  EXPECT_EQ(strip_crlf(std::string_view(" \xA1\xA1x\ny\r ")), "xy");
}

TEST(FindTextInArray, ExactAndCaseSensitive) {
  int index = -1;
  // The match is exact and case-sensitive, and index is written even when nothing is found.
  EXPECT_FALSE(find_text_in_array({"a"}, "A", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(find_text_in_array({"x", "a", "a"}, "a", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(find_text_in_array({}, "", index));
}

TEST(WriteTextFile, AppendsLinesOrOverwrites) {
  const std::string path = testsupport::home_path("log.txt");
  EXPECT_TRUE(write_text_file(path, "一"));
  // Each write appends the text plus CRLF. At 362, true overwrites the file instead.
  EXPECT_TRUE(write_text_file(path, "b"));
  EXPECT_EQ(rt::read_file(path), "一\r\nb\r\n");
  EXPECT_TRUE(write_text_file(path, "c", true));
  EXPECT_EQ(rt::read_file(path), "c\r\n");
  // A missing parent directory is not created, and the write fails.
  EXPECT_FALSE(write_text_file(testsupport::home_path("missing/x.txt"), "c"));
}

TEST(AppendLogLine, AddsCrLf) {
  std::string box = "old\r\n";
  // The box receives the text followed by CRLF; an empty LogBox is skipped.
  append_log_line([&](std::string_view t) { box += t; }, "new");
  EXPECT_EQ(box, "old\r\nnew\r\n");
  append_log_line(LogBox{}, "ignored");  // no box, no crash
}

}  // namespace
}  // namespace lark
