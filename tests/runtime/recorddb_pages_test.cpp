#include <gtest/gtest.h>

#include <algorithm>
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

constexpr std::size_t kPage = 4096;

// `count` records of `bytes` bytes each (in their second field, ending in
// their number), numbered in the first; gives back the file's bytes.
std::string fill(const std::string& path, int count, std::size_t bytes) {
  EXPECT_TRUE(rt::RecordDb::create(path, kFields, "pw-1"));
  {
    rt::RecordDb db;
    EXPECT_TRUE(db.open(path, "pw-1"));
    EXPECT_TRUE(db.begin());
    for (int i = 1; i <= count; ++i) {
      const std::string number = std::to_string(i);
      EXPECT_TRUE(db.append({number, std::string(bytes - number.size(), 'n') + number}));
    }
    EXPECT_TRUE(db.commit());
  }
  rt::recorddb_release_all();
  return rt::read_file(path);
}

// Puts damaged bytes in place of a file, dropping what is cached of it.
bool put_back(const std::string& path, const std::string& bytes) {
  rt::recorddb_release_all();
  return rt::write_file(path, bytes);
}

// Zeroes every `step`th page from page `first` on (one page for a step of
// 0); gives back how many.
int zero_pages(std::string& bytes, std::size_t first, std::size_t step = 0) {
  int zeroed = 0;
  for (std::size_t pgno = first; pgno <= bytes.size() / kPage; pgno += step, ++zeroed) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((pgno - 1) * kPage), kPage, '\0');
    if (step == 0) return 1;
  }
  return zeroed;
}

// The table's records live in the leaves of a tree whose upper pages only
// point the way: damage to those pages must not hide the records below them.
// Every record of an intact leaf is handed, once and in order, whole even
// where it spans further pages; the positions missing are counted, and the
// end is unknown only where a page that may have held the last records
// could not be read.
TEST(RecordDbPages, AWalkReadsEveryIntactLeafWhateverThePagesAboveHold) {
  const std::string path = testsupport::home_path("表.dat");
  constexpr int kSmall = 1500, kLarge = 300;
  // One record a leaf, so that a page lost costs a record at most: a small
  // record fills most of its leaf, a large one its leaf and two more pages.
  const std::string small = fill(path, kSmall, 3000);
  ASSERT_TRUE(rt::delete_file(path));
  const std::string large = fill(path, kLarge, 11500);
  // The records' tree begins on the third page, after the engine's list of
  // tables and the field list.
  std::string small_root = small, small_every_50th = small, large_root = large, large_every_20th = large;
  const int root = zero_pages(small_root, 3);
  zero_pages(large_root, 3);
  const int small_zeroed = zero_pages(small_every_50th, 5, 50);
  std::string small_both = small_every_50th;
  zero_pages(small_both, 3);
  const int large_zeroed = zero_pages(large_every_20th, 5, 20);
  const struct {
    const char* what;
    const std::string& bytes;
    int count;
    std::size_t record_bytes;
    int zeroed;
    bool all_read, end_known;
  } cases[] = {
      {"small records, root zeroed", small_root, kSmall, 3000, root, true, true},
      {"small records, every 50th page zeroed", small_every_50th, kSmall, 3000, small_zeroed, false, true},
      {"small records, root and every 50th page zeroed", small_both, kSmall, 3000, small_zeroed + 1, false,
       false},
      {"large records, root zeroed", large_root, kLarge, 11500, root, true, true},
      {"large records, every 20th page zeroed", large_every_20th, kLarge, 11500, large_zeroed, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RecordDb db;
    ASSERT_TRUE(put_back(path, c.bytes));
    ASSERT_TRUE(db.open(path, "pw-1") && db.begin(false));
    std::vector<std::int64_t> seen;
    rt::RecordDb::Unread unread;
    EXPECT_TRUE(db.each_record(
        [&](std::int64_t position, bool deleted, std::vector<std::string>& fields) {
          const std::string number = std::to_string(position);
          EXPECT_FALSE(deleted);
          EXPECT_EQ(fields[0], number);
          EXPECT_EQ(fields[1].size(), c.record_bytes);
          EXPECT_TRUE(fields[1].ends_with("n" + number)) << position;
          EXPECT_TRUE(seen.empty() || seen.back() < position) << "out of order or twice: " << position;
          seen.push_back(position);
          return true;
        },
        &unread));
    EXPECT_EQ(db.status(), rt::RecordDbStatus::damaged);
    const auto listed = static_cast<std::int64_t>(seen.size());
    EXPECT_EQ(unread.end_unknown, !c.end_known);
    if (c.all_read) {
      // The top of the tree holds no record, and nothing else was lost.
      EXPECT_EQ(listed, c.count);
      EXPECT_EQ(unread.count, 0);
    } else {
      // A zeroed page cost one record at most.
      EXPECT_GE(listed, c.count - c.zeroed);
      EXPECT_LT(listed, c.count);
    }
    if (unread.end_unknown) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(listed + unread.count, seen.back());
    } else {
      EXPECT_EQ(listed + unread.count, c.count);
    }
  }
}

// Pages freed when records move may still hold them as they were: a walk
// past the tree hands each position once, as the file holds it now.
TEST(RecordDbPages, AWalkPastTheTreeTakesNoFreedPage) {
  const std::string path = testsupport::home_path("表.dat");
  fill(path, 400, 3000);
  std::vector<std::vector<std::string>> now;
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    // Every other record of the first half goes; the rest move up.
    for (std::int64_t position = 1; position <= 200; position += 2) {
      ASSERT_TRUE(db.go_to(position));
      ASSERT_TRUE(db.mark_deleted());
    }
    ASSERT_TRUE(db.purge());
    ASSERT_TRUE(db.each_record([&](std::int64_t, bool, std::vector<std::string>& fields) {
      now.push_back(fields);
      return true;
    }));
  }
  rt::recorddb_release_all();
  std::string bytes = rt::read_file(path);
  zero_pages(bytes, 3);
  ASSERT_TRUE(put_back(path, bytes));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  std::vector<std::vector<std::string>> read;
  rt::RecordDb::Unread unread;
  EXPECT_TRUE(db.each_record(
      [&](std::int64_t position, bool, std::vector<std::string>& fields) {
        EXPECT_EQ(position, static_cast<std::int64_t>(read.size()) + 1);
        read.push_back(fields);
        return true;
      },
      &unread));
  EXPECT_EQ(unread.count, 0);
  EXPECT_EQ(read, now);
}

// The field list has a page of its own: lost, it is known to the reader of
// a file of a known kind, and the records are read by it.
TEST(RecordDbPages, AFileWhoseFieldListIsLostIsReadByTheNamesItShouldHave) {
  const std::string path = testsupport::home_path("表.dat");
  std::string bytes = fill(path, 50, 3000);
  zero_pages(bytes, 2);
  ASSERT_TRUE(put_back(path, bytes));
  const std::vector<std::string> names = {"编号", "Name", "备注"};
  rt::RecordDb db;
  EXPECT_FALSE(db.open(path, "pw-1"));
  EXPECT_EQ(db.status(), rt::RecordDbStatus::damaged);
  EXPECT_FALSE(db.open_damaged_for_reading(path, "pw-1"));
  EXPECT_FALSE(db.open_damaged_for_reading(path, "pw-1", {"编号", "Name"}));  // another kind of file
  ASSERT_TRUE(db.open_damaged_for_reading(path, "pw-1", names));
  EXPECT_EQ(db.field_names(), names);
  int read = 0;
  EXPECT_TRUE(db.each_record([&](std::int64_t position, bool, std::vector<std::string>& fields) {
    EXPECT_EQ(fields[0], std::to_string(++read));
    return position > 0;
  }));
  EXPECT_EQ(read, 50);
}

// The first page holds the salt every page's keys come from and the engine's
// list of tables. With the salt kept, every leaf is found by reading every
// page; without it not one page can be read, and the file says so.
TEST(RecordDbPages, AFileWhoseFirstPageIsLostGivesWhatItsSaltStillUnlocks) {
  const std::string path = testsupport::home_path("表.dat");
  const std::string whole = fill(path, 50, 3000);
  std::string past_salt = whole, zeroed = whole;
  std::fill_n(past_salt.begin() + 16, kPage - 16, '\0');
  zero_pages(zeroed, 1);
  const std::vector<std::string> names = {"编号", "Name", "备注"};
  const struct {
    const char* what;
    const std::string& bytes;
    bool salt_lost;
  } cases[] = {{"damaged past the salt", past_salt, false}, {"zeroed", zeroed, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(put_back(path, c.bytes));
    EXPECT_EQ(rt::recorddb_salt_lost(path), c.salt_lost);
    rt::RecordDb db;
    EXPECT_FALSE(db.open(path, "pw-1"));
    EXPECT_FALSE(db.open_damaged_for_reading(path, "pw-1", {"编号", "Name"}));  // another kind of file
    if (c.salt_lost) {
      EXPECT_FALSE(db.open_damaged_for_reading(path, "pw-1", names));
      continue;
    }
    ASSERT_TRUE(db.open_damaged_for_reading(path, "pw-1", names));
    int read = 0;
    rt::RecordDb::Unread unread;
    EXPECT_TRUE(db.each_record(
        [&](std::int64_t position, bool, std::vector<std::string>& fields) {
          EXPECT_EQ(fields[0], std::to_string(++read));
          return position == read;
        },
        &unread));
    EXPECT_EQ(read, 50);
    EXPECT_EQ(unread.count, 0);
    // The page count in the lost head alone told whether the file was cut short.
    EXPECT_TRUE(unread.end_unknown);
    EXPECT_FALSE(db.each_record([](std::int64_t, bool, std::vector<std::string>&) { return true; }));
  }
  EXPECT_FALSE(rt::recorddb_salt_lost(path + ".none"));
  ASSERT_TRUE(put_back(path, whole));
  EXPECT_FALSE(rt::recorddb_salt_lost(path));
}

}  // namespace
