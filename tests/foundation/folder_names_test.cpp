/*
 * Checks that clean_folder_name drops slashes, control bytes and bare "." or "..", cuts long names
 * on whole characters, and that child_folder joins only a cleaned name to its parent.
 */
#include "foundation/folder_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderNames, OutsideTextNamesOneFolderInsideItsParent) {
  struct Case {
    std::string name, clean;
  } cases[] = {
      {"a/b", "ab"},          {"..", ""},     {".", ""},   {"../..", "...."},
      {"a\x01\tb\x7f", "ab"}, {"...", "..."}, {"/..", ""}, {"春装", "春装"},
  };
  for (const Case& c : cases) EXPECT_EQ(lark::clean_folder_name(c.name), c.clean) << c.name;

  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "裙";
  const std::string cut = lark::clean_folder_name(long_name);
  // The cut is 120 bytes: with a one-byte "a" in front, the two-byte character that would end at
  // byte 121 is dropped, leaving 119.
  EXPECT_EQ(cut.size(), 120u);
  EXPECT_EQ(lark::clean_folder_name("a" + long_name).size(), 119u);  // never half a character

  EXPECT_EQ(lark::child_folder("/save/", ".."), "/save");
  EXPECT_EQ(lark::child_folder("/save", "x/../y"), "/save/x..y");
}

}  // namespace
