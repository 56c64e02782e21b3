#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/recorddb.h"
#include "tests/support/test_home.h"

namespace {

const std::vector<rt::RecordField> kFields = {{"编号", true}, {"Name", false}, {"备注", false}};

// A file past 1 GiB spans the engine's lock-byte page, which it never writes:
// a healthy file that large must not be taken for a damaged one. Large
// records in one transaction make it as fast as the engine writes (tens of seconds);
// the test's folder, and the file with it, goes when the test ends.
TEST(RecordDbPages, AFileLargerThanOneGibibyteIsWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The checkers add nothing to a run of the engine's own code, only time.
  GTEST_SKIP() << "run by the plain build";
#endif
  const std::string path = testsupport::home_path("large.dat");
  ASSERT_TRUE(rt::RecordDb::create(path, kFields, "pw-1"));
  constexpr std::size_t kRecordBytes = 4u << 20;
  constexpr int kRecords = 260;  // 1040 MiB: the lock-byte page lies at 1024
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    std::string filler(kRecordBytes, 'x');
    ASSERT_TRUE(db.begin());
    for (int i = 1; i <= kRecords; ++i) {
      filler.replace(0, 3, std::to_string(100 + i));
      ASSERT_TRUE(db.append({std::to_string(i), "", filler}));
    }
    ASSERT_TRUE(db.commit());
  }
  ASSERT_GT(rt::file_size(path), std::int64_t{1} << 30);
  rt::recorddb_release_all();  // the next open checks the file afresh
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  EXPECT_FALSE(db.damaged());
  ASSERT_TRUE(db.go_to(kRecords));
  ASSERT_TRUE(db.write(2, "saved"));
  EXPECT_EQ(db.status(), rt::RecordDbStatus::ok);
  EXPECT_EQ(db.read(2), "saved");
  EXPECT_EQ(db.read(3).substr(0, 3), std::to_string(100 + kRecords));
}

}  // namespace
