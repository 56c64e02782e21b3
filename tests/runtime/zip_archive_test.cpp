/*
 * Checks the rule that refuses zip entries able to land outside the extraction folder. Then checks
 * the whole path: writing an archive, listing its entries, extracting under a size cap, and
 * refusing the whole archive before anything is written when one entry is refused.
 */
#include "runtime/zip_archive.h"

#include <gtest/gtest.h>

#include "runtime/files.h"
#include "tests/support/test_home.h"

namespace {

TEST(ZipEntry, RefusedWhenItCouldLeaveTheFolder) {
  using K = rt::ZipEntryKind;
  // Each case gives an entry name and kind, and whether zip_entry_refusal must give a non-empty
  // reason. Parent steps in either slash style, absolute paths, empty names, links and other kinds
  // are all refused.
  struct Case {
    const char* name;
    K kind;
    bool refused;
  } cases[] = {
      {"patchrun", K::File, false},   {"lib/plugins/a.so", K::File, false},  // nested, still inside
      {"lib/", K::Folder, false},     {"../a", K::File, true},
      {"lib/../../a", K::File, true}, {"/etc/passwd", K::File, true},
      {"lib\\..\\a", K::File, true},  {"", K::File, true},
      {"link", K::Symlink, true},     {"fifo", K::Other, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!rt::zip_entry_refusal({c.name, c.kind, 1}).empty(), c.refused) << c.name;
}

TEST(ZipArchive, ExtractsNestedFilesAndRefusesAWholeArchiveForOneBadEntry) {
  const std::string good = testsupport::home_path("good.zip");
  ASSERT_TRUE(rt::write_zip(good, {{"a.txt", "A"}, {"sub/b.txt", "B"}}));
  const std::string out = testsupport::home_path("out");
  ASSERT_TRUE(rt::extract_zip(good, out, 100));
  EXPECT_EQ(rt::read_file(rt::join_path(out, "sub/b.txt")), "B");
  // The same archive that extracts under a cap of 100 must fail under a cap of 1.
  EXPECT_FALSE(rt::extract_zip(good, testsupport::home_path("small"), 1));  // over the size cap

  const std::string linked = testsupport::home_path("linked.zip");
  // The third element makes "evil" a link to /etc/passwd, which the listing must report as
  // Symlink.
  ASSERT_TRUE(rt::write_zip(linked, {{"a.txt", "A"}, {"evil", "/etc/passwd", true}}));
  const auto entries = rt::read_zip_entries(linked);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].kind, rt::ZipEntryKind::Symlink);
  const std::string refused = testsupport::home_path("refused");
  const rt::ZipExtracted extracted = rt::extract_zip(linked, refused, 100);
  EXPECT_FALSE(extracted);
  EXPECT_NE(extracted.failure.find("evil"), std::string::npos);
  EXPECT_FALSE(rt::file_exists(rt::join_path(refused, "a.txt")));  // checked before anything is written

  EXPECT_TRUE(rt::write_file(testsupport::home_path("not.zip"), "plain text"));
  // Plain text is not an archive, so the listing gives a false result.
  EXPECT_FALSE(rt::read_zip_entries(testsupport::home_path("not.zip")));
}

}  // namespace
