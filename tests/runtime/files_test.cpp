/*
 * Exercises the runtime file helpers inside the test home folder. Files with Chinese names are
 * written, appended, read, sized, copied, listed, deleted and moved. Privately written files get
 * owner-only permissions, the program folder follows the test home, and path joining handles the
 * slashes where the two parts meet.
 */
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_home.h"

namespace {

TEST(Files, ChineseFileNameRoundTrip) {
  const std::string dir = testsupport::home_path("商品/下载");
  ASSERT_TRUE(rt::ensure_dir(dir));
  const std::string a = rt::join_path(dir, "宝贝链接.txt");
  const std::string b = rt::join_path(dir, "副本.txt");
  ASSERT_TRUE(rt::write_file(a, "数据\r\n"));
  ASSERT_TRUE(rt::append_file(a, "more"));
  EXPECT_EQ(rt::read_file(a), "数据\r\nmore");
  EXPECT_EQ(rt::file_size(a), 10);

  ASSERT_TRUE(rt::copy_file(a, b, false));
  EXPECT_FALSE(rt::copy_file(a, b, false));  // exists, no overwrite
  EXPECT_TRUE(rt::copy_file(a, b, true));
  const auto entries = rt::list_dir(dir, "*.txt");
  ASSERT_EQ(entries.size(), 2u);
  // The two names are compared joined in one fixed order, so this holds only if the listing
  // returns 宝贝链接.txt before 副本.txt.
  EXPECT_EQ(entries[0].name + entries[1].name, std::string("宝贝链接.txt") + "副本.txt");

  EXPECT_TRUE(rt::delete_file(a));
  EXPECT_FALSE(rt::file_exists(a));
  EXPECT_EQ(rt::file_size(a), -1);
  EXPECT_TRUE(rt::move_file(b, a));
  EXPECT_TRUE(rt::file_exists(a));
  EXPECT_FALSE(rt::file_exists(b));
}

TEST(Files, PrivateFilesAreOwnerOnly) {
  const std::string p = testsupport::home_path("token.dat");
  ASSERT_TRUE(rt::write_private_file(p, "secret"));
  struct stat st {};
  ASSERT_EQ(::stat(rt::native_path(p).c_str(), &st), 0);
  // Only the permission bits are compared, so the file-type bits of st_mode play no part; 0600 is
  // read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, ProgramFolderFollowsEnvironment) {
  EXPECT_EQ(rt::program_folder(), testsupport::home());
  EXPECT_TRUE(rt::dir_exists(rt::program_folder()));
  EXPECT_FALSE(rt::executable_folder().empty());
}

TEST(Files, JoinPath) {
  // Slashes at the seam collapse to one, an empty left part adds no slash, and a root left part
  // keeps its single slash.
  EXPECT_EQ(rt::join_path("a/", "/b"), "a/b");
  EXPECT_EQ(rt::join_path("", "b"), "b");
  EXPECT_EQ(rt::join_path("/", "b"), "/b");
}

}  // namespace
