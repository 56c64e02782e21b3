#include "runtime/recorddb.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "tests/support/child_routine.h"
#include "tests/support/hang_guard.h"
#include "tests/support/joining_thread.h"
#include "tests/support/lock_holder.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

const std::vector<rt::RecordField> kFields = {{"编号", true}, {"Name", false}, {"备注", false}};

std::string make_table(std::string_view name = "表.dat", std::string_view password = "pw-1") {
  const std::string path = testsupport::home_path(name);
  EXPECT_TRUE(rt::RecordDb::create(path, kFields, password));
  return path;
}

void append(rt::RecordDb& db, std::string_view number, std::string_view name) {
  ASSERT_TRUE(db.append_blank());
  ASSERT_TRUE(db.write(1, number));
  ASSERT_TRUE(db.write("name", name));
}

TEST(RecordDb, BytesSurviveCloseAndReopen) {
  const std::string path = make_table();
  // A blank and an empty text stay apart; GB18030, four-byte sequences and NUL bytes pass unchanged.
  const std::vector<std::string> values = {" ", "", std::string("a\0b\xFF", 4),
                                           "商品\x81\x30\x81\x30*M*-*FG2*"};
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    EXPECT_EQ(db.field_count(), 3);
    EXPECT_EQ(db.field_names()[0], "编号");
    for (const std::string& v : values) {
      ASSERT_TRUE(db.append_blank());
      ASSERT_TRUE(db.write(3, v));
    }
  }
  rt::recorddb_release_all();  // the next open reads the file itself
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  ASSERT_EQ(db.record_count(), 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(db.go_to(static_cast<std::int64_t>(i) + 1));
    EXPECT_EQ(db.read("备注"), values[i]) << i;
    EXPECT_EQ(db.read_all(), (std::vector<std::string>{"", "", values[i]}));
  }
  EXPECT_FALSE(db.go_to(5));
  EXPECT_TRUE(db.eof());
}

TEST(RecordDb, PasswordProtectsTheFile) {
  const std::string path = make_table();
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    append(db, "1", "UniqueMarkerValue");
  }
  EXPECT_EQ(rt::read_file(path).find("UniqueMarkerValue"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(rt::native_path(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the table file exists at rest: no journal is left behind.
  EXPECT_EQ(rt::list_dir(testsupport::home()).size(), 1u);

  rt::RecordDb db;
  EXPECT_FALSE(db.open(path, "wrong"));  // refused even while the right key is cached
  rt::recorddb_release_all();
  EXPECT_FALSE(db.open(path, "wrong"));
  EXPECT_FALSE(db.open(path, ""));
  ASSERT_TRUE(db.open(path, "pw-1"));
  ASSERT_TRUE(db.set_password("pw-2"));
  db.close();
  rt::recorddb_release_all();
  EXPECT_FALSE(db.open(path, "pw-1"));
  ASSERT_TRUE(db.open(path, "pw-2"));
  ASSERT_TRUE(db.first());
  EXPECT_EQ(db.read(2), "UniqueMarkerValue");
}

TEST(RecordDb, CreateAndOpenFailures) {
  const std::string path = make_table();
  EXPECT_FALSE(rt::RecordDb::create(path, kFields, "pw-1"));  // exists
  EXPECT_FALSE(rt::RecordDb::create(testsupport::home_path("missing/t.dat"), kFields, "pw-1"));
  EXPECT_FALSE(rt::RecordDb::create(testsupport::home_path("none.dat"), {}, "pw-1"));
  EXPECT_FALSE(rt::file_exists(testsupport::home_path("none.dat")));
  rt::RecordDb db;
  EXPECT_FALSE(db.open(testsupport::home_path("absent.dat"), "pw-1"));
  const std::string junk = testsupport::home_path("junk.dat");
  ASSERT_TRUE(rt::write_file(junk, std::string(4096, 'x')));
  EXPECT_FALSE(db.open(junk, "pw-1"));
  EXPECT_FALSE(db.is_open());
  EXPECT_FALSE(db.write(1, "x"));
  EXPECT_EQ(db.read(1), "");
}

TEST(RecordDb, FindStartsAtTheCurrentRecord) {
  const std::string path = make_table();
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  append(db, "5", "first five");
  append(db, "6", "six");
  append(db, "5", "second five");
  append(db, "", "empty number");

  ASSERT_TRUE(db.first());
  ASSERT_TRUE(db.find(1, "5"));
  EXPECT_EQ(db.position(), 1);
  ASSERT_TRUE(db.skip());
  ASSERT_TRUE(db.find("编号", "5"));
  EXPECT_EQ(db.read(2), "second five");
  EXPECT_FALSE(db.skip(2));  // past the end
  ASSERT_TRUE(db.first());
  EXPECT_FALSE(db.find(1, "50"));  // whole bytes, not a prefix
  ASSERT_TRUE(db.first());
  ASSERT_TRUE(db.find(1, ""));
  EXPECT_EQ(db.position(), 4);
  ASSERT_TRUE(db.first());
  ASSERT_TRUE(db.find("NAME", "six"));  // field names ignore ASCII case; unindexed field
  EXPECT_EQ(db.position(), 2);
  EXPECT_FALSE(db.find("nosuch", "six"));
}

TEST(RecordDb, PurgeKeepsPositionsWithoutGaps) {
  const std::string path = make_table();
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  for (const char* n : {"a", "b", "c", "d"}) append(db, n, n);
  ASSERT_TRUE(db.go_to(2));
  ASSERT_TRUE(db.mark_deleted());
  EXPECT_TRUE(db.is_deleted());
  ASSERT_TRUE(db.go_to(3));
  ASSERT_TRUE(db.mark_deleted());
  EXPECT_EQ(db.record_count(), 4);  // marked records stay until purged
  ASSERT_TRUE(db.purge());
  ASSERT_EQ(db.record_count(), 2);
  ASSERT_TRUE(db.go_to(2));
  EXPECT_EQ(db.read(1), "d");
  append(db, "e", "e");
  EXPECT_EQ(db.position(), 3);
}

TEST(RecordDb, EachRecordWalksTheFileOnceInOrder) {
  const std::string path = make_table();
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  for (const char* n : {"a", "b", "c"}) append(db, n, std::string(n) + "名");
  ASSERT_TRUE(db.go_to(2));
  ASSERT_TRUE(db.mark_deleted());
  struct Seen {
    std::int64_t position;
    bool deleted;
    std::vector<std::string> fields;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  EXPECT_TRUE(db.each_record([&](std::int64_t position, bool deleted, std::vector<std::string>& fields) {
    seen.push_back({position, deleted, fields});
    fields[0].clear();  // what a record was handed is its taker's; the next comes whole
    return true;
  }));
  EXPECT_EQ(seen,
            (std::vector<Seen>{
                {1, false, {"a", "a名", ""}}, {2, true, {"b", "b名", ""}}, {3, false, {"c", "c名", ""}}}));
  EXPECT_EQ(db.position(), 0);
  int handed = 0;
  EXPECT_TRUE(db.each_record([&](std::int64_t, bool, std::vector<std::string>&) { return ++handed < 2; }));
  EXPECT_EQ(handed, 2);
}

// Appends records 1..count, each numbered in its first field, in one transaction.
void fill_numbered(const std::string& path, int count) {
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  ASSERT_TRUE(db.begin(true));
  for (int i = 1; i <= count; ++i) ASSERT_TRUE(db.append({std::to_string(i), "n"}));
  ASSERT_TRUE(db.commit());
}

// A walk outside a transaction (an import's) keeps the file only while it
// reads a batch: a write and a read of the same file made while the walk is
// held at a record go through before it goes on. It still hands the records
// there when it began, each once and in order, the written one as written.
TEST(RecordDb, AWriteOfTheFileGoesThroughWhileAWalkIsUnderWay) {
  testsupport::HangGuard guard("a write beside a walk of the same file");
  constexpr int kCount = 1000;
  const std::string path = make_table();
  fill_numbered(path, kCount);
  std::atomic<bool> held{false}, go_on{false}, written{false};
  std::vector<std::int64_t> seen;
  std::string late_name;
  bool walked = false;
  // A handle keeps its file's lock on its own thread: each side opens its own there.
  testsupport::JoiningThread walk(
      [&] {
        rt::RecordDb db;
        if (!db.open(path, "pw-1")) return;
        walked = db.each_record([&](std::int64_t position, bool, std::vector<std::string>& fields) {
          seen.push_back(position);
          if (position == kCount - 100) late_name = fields[1];
          if (position == 300) {
            held = true;
            testsupport::pump_until([&] { return go_on.load(); });
          }
          return true;
        });
      },
      [&] { go_on = true; });
  ASSERT_TRUE(testsupport::pump_until([&] { return held.load(); }));
  std::string read_back;
  std::thread write([&] {
    rt::RecordDb db;
    if (!db.open(path, "pw-1") || !db.go_to(kCount - 100) || !db.write(2, "saved meanwhile")) return;
    read_back = db.read(2);
    if (db.append({"new", "appended meanwhile"})) written = true;
  });
  EXPECT_TRUE(testsupport::pump_until([&] { return written.load(); }))
      << "the write waited for the walk of the file to end";
  go_on = true;
  walk.join();
  write.join();
  EXPECT_TRUE(walked);
  EXPECT_EQ(read_back, "saved meanwhile");
  std::vector<std::int64_t> every(kCount);
  std::iota(every.begin(), every.end(), 1);
  EXPECT_EQ(seen, every);
  EXPECT_EQ(late_name, "saved meanwhile");
}

// A release while a walk has let go of its file (a backup copying the day
// file, the end of another import of it) closes the connection under the
// walk: the walk goes on over the same file opened again, and stops rather
// than go on into another file moved to its path meanwhile.
TEST(RecordDb, AWalkGoesOnOverAReleaseOfItsFile) {
  constexpr int kCount = 600;  // three batches: the release falls in the first
  struct Case {
    const char* road;
    bool all;           // recorddb_release_all instead of the file's release
    bool another_file;  // a file of other records moved to the path meanwhile
  };
  for (const Case& c : {Case{"release", false, false}, Case{"release_all", true, false},
                        Case{"another file moved in", false, true}}) {
    SCOPED_TRACE(c.road);
    const std::string path = make_table(std::string(c.road) + ".dat");
    fill_numbered(path, kCount);
    const std::string other = make_table(std::string(c.road) + " 另一个.dat");
    {
      rt::RecordDb db;
      ASSERT_TRUE(db.open(other, "pw-1"));
      ASSERT_TRUE(db.append({"other", "n"}));
    }
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    std::vector<std::string> seen;
    const bool walked = db.each_record([&](std::int64_t position, bool, std::vector<std::string>& fields) {
      seen.push_back(fields[0]);
      if (position == 10) {
        // Another thread's, as a backup's is: the walk holds no lock now.
        std::thread([&] {
          if (c.all) {
            rt::recorddb_release_all();
          } else {
            rt::recorddb_release(path);
          }
          if (c.another_file) {
            rt::recorddb_release(other);
            ASSERT_TRUE(rt::move_file(other, path));
          }
        }).join();
      }
      return true;
    });
    if (c.another_file) {
      EXPECT_FALSE(walked);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "other"), 0) << "records of another file were handed";
      continue;
    }
    EXPECT_TRUE(walked) << "the walk gave up at a release of its file";
    std::vector<std::string> every;
    for (int i = 1; i <= kCount; ++i) every.push_back(std::to_string(i));
    EXPECT_EQ(seen, every);
  }
}

// Fills the table with `count` records, one a page, so that each page lost is
// one record lost; gives back the file's bytes.
std::string fill_a_record_a_page(const std::string& path, int count) {
  {
    rt::RecordDb db;
    EXPECT_TRUE(db.open(path, "pw-1"));
    for (int i = 1; i <= count; ++i) EXPECT_TRUE(db.append({std::to_string(i), std::string(3000, 'n')}));
  }
  rt::recorddb_release_all();
  return rt::read_file(path);
}

// The positions a walk passing over damage hands over, in order; each
// record's first field must be its number.
std::vector<std::int64_t> numbered_walk(rt::RecordDb& db, rt::RecordDb::Unread& unread) {
  std::vector<std::int64_t> seen;
  EXPECT_TRUE(db.each_record(
      [&](std::int64_t position, bool, std::vector<std::string>& fields) {
        EXPECT_EQ(fields[0], std::to_string(position));
        seen.push_back(position);
        return true;
      },
      &unread));
  return seen;
}

// A damaged page costs a walk that asks for it only the records the page held,
// in a read transaction or none; a write transaction passes over nothing.
TEST(RecordDb, EachRecordPassesOverDamagedPagesWhenAsked) {
  constexpr int kCount = 40;
  const std::string path = make_table();
  const std::string pristine = fill_a_record_a_page(path, kCount);
  std::string one_page = pristine;
  for (std::size_t i = 0; i < 8; ++i) one_page[pristine.size() / 2 / 4096 * 4096 + 100 + i] ^= 0x5a;
  std::string last_page = pristine;
  for (std::size_t i = pristine.size() - 4096 + 100; i < pristine.size() - 4096 + 108; ++i)
    last_page[i] ^= 0x5a;

  enum class Txn { none, read, write };
  const struct {
    const char* what;
    const std::string& bytes;
    Txn txn;
    bool walked;
    bool end_unknown;
  } cases[] = {
      {"one page", one_page, Txn::none, true, false},
      {"one page, read", one_page, Txn::read, true, false},
      {"one page, write", one_page, Txn::write, false, false},
      {"last page", last_page, Txn::read, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::recorddb_release_all();
    ASSERT_TRUE(rt::write_file(path, c.bytes));
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    if (c.txn != Txn::none) {
      ASSERT_TRUE(db.begin(c.txn == Txn::write));
    }
    std::vector<std::int64_t> seen;
    const auto each = [&](std::int64_t position, bool, std::vector<std::string>& fields) {
      EXPECT_EQ(fields[0], std::to_string(position));
      seen.push_back(position);
      return true;
    };
    rt::RecordDb::Unread unread;
    EXPECT_EQ(db.each_record(each, &unread), c.walked);
    EXPECT_EQ(db.status(), rt::RecordDbStatus::damaged);
    if (!c.walked) continue;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(unread.end_unknown, c.end_unknown);
    if (c.end_unknown) {
      EXPECT_GT(seen.size(), 0u);
      EXPECT_EQ(unread.count + static_cast<std::int64_t>(seen.size()), seen.back());
    } else {
      EXPECT_EQ(unread.count, 1);
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount - 1));
    }
    // Without asking, the walk ends at the damage, as before.
    seen.clear();
    if (c.txn == Txn::read) {
      db.rollback();
      ASSERT_TRUE(db.begin(false));
    }
    EXPECT_FALSE(db.each_record(each));
    EXPECT_LT(seen.size(), static_cast<std::size_t>(kCount));
  }
}

// Past an unreadable end every position the file could hold is tried, some
// ten thousand here and millions in a seller's large file: a stop asked
// meanwhile ends the walk at once.
TEST(RecordDb, AWalkPastAnUnreadableEndStopsWhenAsked) {
  const std::string path = make_table();
  std::string bytes = fill_a_record_a_page(path, 40);
  for (std::size_t i = bytes.size() - 4096 + 100; i < bytes.size() - 4096 + 108; ++i) bytes[i] ^= 0x5a;
  rt::recorddb_release_all();
  ASSERT_TRUE(rt::write_file(path, bytes));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  int records = 0, asked = 0;
  rt::RecordDb::Unread unread;
  unread.go_on = [&] { return ++asked < 5; };
  EXPECT_TRUE(db.each_record([&](std::int64_t, bool, std::vector<std::string>&) { return ++records, true; },
                             &unread));
  EXPECT_TRUE(unread.end_unknown);
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(records, 39);
}

// A file of many small records cut short, and a stretch of
// damaged pages holding more records than the walk tries one by one before
// it leaps: every record after the stretch is still read and every position
// in it counted, and the unreadable end costs a few tries, not one for
// every position the file could hold.
TEST(RecordDb, AWalkLeapsOverAnUnreadableEndButNotOverRecords) {
  constexpr int kCount = 6000;
  const std::string path = make_table();
  fill_numbered(path, kCount);
  rt::recorddb_release_all();
  std::string bytes = rt::read_file(path);
  const std::size_t pages = bytes.size() / 4096;
  ASSERT_GE(pages, 40u);
  // A third of the pages from a quarter of the way in damaged, and the last
  // sixth cut off (a copy that did not finish).
  for (std::size_t page = pages / 4; page < pages / 4 + pages / 3; ++page)
    for (std::size_t i = 0; i < 8; ++i) bytes[page * 4096 + 100 + i] ^= 0x5a;
  bytes.resize((pages - pages / 6) * 4096);
  ASSERT_TRUE(rt::write_file(path, bytes));
  rt::RecordDb db;
  ASSERT_TRUE(db.open_damaged_for_reading(path, "pw-1"));
  int tries = 0;
  rt::RecordDb::Unread unread;
  unread.go_on = [&] { return ++tries, true; };
  const std::vector<std::int64_t> seen = numbered_walk(db, unread);
  EXPECT_TRUE(unread.end_unknown);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Every position up to the last record read was read or counted.
  EXPECT_EQ(unread.count + static_cast<std::int64_t>(seen.size()), seen.back());
  EXPECT_GT(unread.count, 1000) << "the damaged stretch holds fewer records than one leap";
  EXPECT_GT(seen.back(), kCount / 2) << "the records after the damaged stretch were leapt over";
  EXPECT_LT(tries, unread.count + 2000) << "the unreadable end was tried position by position";
}

// A file cut short (a copy that did not finish) cannot be opened; read as
// damaged, it gives up every record before the cut, and nothing is written.
TEST(RecordDb, AFileCutShortGivesUpWhatItHoldsAndTakesNoWrite) {
  constexpr int kCount = 40;
  const std::string path = make_table();
  const std::string pristine = fill_a_record_a_page(path, kCount);
  for (const std::size_t cut : {pristine.size() - 5 * 4096, pristine.size() - 5 * 4096 - 1000}) {
    SCOPED_TRACE(cut);
    rt::recorddb_release_all();
    const std::string bytes = pristine.substr(0, cut);
    ASSERT_TRUE(rt::write_file(path, bytes));
    rt::RecordDb db;
    EXPECT_FALSE(db.open(path, "pw-1"));
    EXPECT_EQ(db.status(), rt::RecordDbStatus::damaged);
    ASSERT_TRUE(db.open_damaged_for_reading(path, "pw-1"));
    rt::RecordDb::Unread unread;
    const std::vector<std::int64_t> seen = numbered_walk(db, unread);
    ASSERT_GT(seen.size(), static_cast<std::size_t>(kCount - 8));
    EXPECT_LT(seen.size(), static_cast<std::size_t>(kCount));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(unread.end_unknown || unread.count > 0);
    EXPECT_FALSE(db.append({"41", "x"}));
    EXPECT_FALSE(db.set_counter(7));
    db.close();
    EXPECT_EQ(rt::read_file(path), bytes);
    // The usual open still finds it damaged.
    EXPECT_FALSE(db.open(path, "pw-1"));
  }
}

TEST(RecordDb, RolledBackWritesLeaveNothing) {
  const std::string path = make_table();
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  append(db, "1", "kept");
  ASSERT_TRUE(db.begin());
  append(db, "2", "dropped");
  ASSERT_TRUE(db.first());
  ASSERT_TRUE(db.write(2, "changed"));
  db.close();  // an unfinished transaction is rolled back
  ASSERT_TRUE(db.open(path, "pw-1"));
  EXPECT_EQ(db.record_count(), 1);
  ASSERT_TRUE(db.first());
  EXPECT_EQ(db.read(2), "kept");
}

// Both handles on one thread: the second neither reads the first's records
// before they are committed nor joins its transaction.
TEST(RecordDb, ASecondHandleOfAFileOnOneThreadWaitsForTheFirstToClose) {
  const std::string path = make_table();
  rt::RecordDb first, second;
  ASSERT_TRUE(first.open(path, "pw-1"));
  ASSERT_TRUE(first.begin());
  append(first, "1", "uncommitted");
  EXPECT_FALSE(second.open(path, "pw-1"));
  EXPECT_EQ(second.status(), rt::RecordDbStatus::failed);
  EXPECT_FALSE(second.begin());
  ASSERT_TRUE(first.commit());
  first.close();
  ASSERT_TRUE(second.open(path, "pw-1"));
  EXPECT_EQ(second.record_count(), 1);
  ASSERT_TRUE(second.begin());
  EXPECT_TRUE(second.commit());
}

TEST(RecordDb, ReplacedFileIsNotServedFromTheCache) {
  const std::string path = make_table();
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(path, "pw-1"));
    append(db, "1", "old");
  }
  // Replaced behind the cache's back: the cached connection must not answer for the new file.
  const std::string other = make_table("other.dat");
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(other, "pw-1"));
    append(db, "1", "new");
  }
  ASSERT_TRUE(rt::move_file(other, path));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  ASSERT_TRUE(db.first());
  EXPECT_EQ(db.read(2), "new");
  db.close();
  rt::recorddb_release(path);
  ASSERT_TRUE(rt::delete_file(path));
  EXPECT_FALSE(db.open(path, "pw-1"));
}

// What a failed open met, as the stores must tell it apart.
TEST(RecordDb, OpenTellsWhyItFailed) {
  const std::string good = make_table();
  {
    rt::RecordDb db;
    ASSERT_TRUE(db.open(good, "pw-1"));
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(db.append({std::to_string(i), std::string(500, 'n')}));
  }
  rt::recorddb_release_all();
  std::string header_damaged = rt::read_file(good);
  for (std::size_t i = 40; i < 48; ++i) header_damaged[i] = static_cast<char>(header_damaged[i] ^ 0x5a);
  ASSERT_TRUE(rt::write_file(testsupport::home_path("damaged.dat"), header_damaged));
  ASSERT_TRUE(rt::write_file(testsupport::home_path("empty.dat"), ""));
  ASSERT_TRUE(rt::write_file(testsupport::home_path("junk.dat"), std::string(4096, 'x')));

  using S = rt::RecordDbStatus;
  const struct {
    const char* file;
    const char* password;
    S status;
  } cases[] = {
      {"absent.dat", "pw-1", S::missing},  {"empty.dat", "pw-1", S::unfinished},
      {"junk.dat", "pw-1", S::unreadable}, {"表.dat", "wrong", S::unreadable},
      {"damaged.dat", "pw-1", S::damaged}, {"表.dat", "pw-1", S::ok},
  };
  for (const auto& c : cases) {
    rt::recorddb_release_all();
    rt::RecordDb db;
    EXPECT_EQ(db.open(testsupport::home_path(c.file), c.password), c.status == S::ok) << c.file;
    EXPECT_EQ(db.status(), c.status) << c.file << " " << c.password;
    EXPECT_EQ(db.damaged(), c.status == S::damaged) << c.file;
  }
  // Replacing: an unfinished file is, a finished one never.
  EXPECT_TRUE(rt::RecordDb::create(testsupport::home_path("empty.dat"), kFields, "pw-1"));
  EXPECT_FALSE(rt::RecordDb::create(testsupport::home_path("damaged.dat"), kFields, "pw-1"));
  EXPECT_EQ(rt::read_file(testsupport::home_path("damaged.dat")), header_damaged);
  rt::RecordDb db;
  ASSERT_TRUE(db.open(testsupport::home_path("empty.dat"), "pw-1"));
  EXPECT_EQ(db.record_count(), 0);
}

TEST(RecordDb, CounterAndWholeRecordWrites) {
  const std::string path = make_table();
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  EXPECT_EQ(db.counter(), 0);
  ASSERT_TRUE(db.set_counter(41));
  ASSERT_TRUE(db.append({"7", "seven", "extra", "dropped"}));
  ASSERT_TRUE(db.append({" -12"}));
  EXPECT_EQ(db.position(), 2);
  EXPECT_EQ(db.read_all(), (std::vector<std::string>{" -12", "", ""}));
  ASSERT_TRUE(db.write({{3, "note"}, {2, "named"}}));
  EXPECT_FALSE(db.write({{4, "no such field"}}));
  EXPECT_EQ(db.read_all(), (std::vector<std::string>{" -12", "named", "note"}));
  // A few fields in the order asked; a field the table lacks reads nothing.
  EXPECT_EQ(db.read_fields({3, 1}), (std::vector<std::string>{"note", " -12"}));
  EXPECT_TRUE(db.read_fields({1, 4}).empty());
  EXPECT_EQ(db.highest_number(1), 7);
  db.close();
  rt::recorddb_release_all();
  ASSERT_TRUE(db.open(path, "pw-1"));
  EXPECT_EQ(db.counter(), 41);
}

// A creator stopped while it holds the folder's turn (Ctrl-Z) makes the next
// one give up after the bound instead of waiting for ever. The wait says
// whom it waits for while it lasts, takes that back at its end, and names
// the holder it gave up on.
TEST(RecordDb, CreateGivesUpWhenAnotherCreatorHoldsTheFolder) {
  // Named as the goods folder's day files are: the notice is program text,
  // whatever the file system's names are.
  const std::string folder = testsupport::home_path("商品");
  ASSERT_TRUE(rt::ensure_dir(folder));
  const std::string path = folder + "/20300317_商品数据.dat";
  auto holder = std::make_unique<testsupport::LockHolder>(rt::native_path(folder));
  ASSERT_TRUE(holder->holding());
  std::vector<std::string> said;  // said on this thread: the waiting one
  rt::set_lock_wait_notice([&said](const std::string& text) { said.push_back(text); });
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(1000));
  const rt::RecordDb::Created created = rt::RecordDb::create(path, kFields, "pw-1");
  EXPECT_FALSE(created);
  rt::set_lock_wait_notice({});
  EXPECT_FALSE(rt::file_exists(path));
  const std::string who = holder->as_told();
  EXPECT_EQ(said, (std::vector<std::string>{"正在等待" + who + "让出文件夹：" + folder, ""}));
  EXPECT_EQ(created.gave_up_on, who);
  holder.reset();
  rt::testing::set_lock_wait_bound({});
  EXPECT_TRUE(rt::RecordDb::create(path, kFields, "pw-1"));
}

// A creator at work keeps its turn for as long as it needs, however slow the
// machine: the next one waits beyond the bound instead of failing a product.
TEST(RecordDb, CreateWaitsForACreatorAtWorkBeyondTheBound) {
  // Busy all the time; mostly waiting for its disk (a little work now and
  // then, less in a whole bound than one clock tick of CPU time); and at work
  // on a worker thread while its main thread only waits, as a program's
  // window thread does.
  struct Holder {
    const char* what;
    std::chrono::microseconds work;
    std::chrono::microseconds pause;
    bool on_worker;
  };
  for (const Holder& h : {Holder{"busy", std::chrono::microseconds(1000000), {}, false},
                          Holder{"waiting for its disk", std::chrono::microseconds(150),
                                 std::chrono::microseconds(50000), false},
                          Holder{"at work on a worker", std::chrono::microseconds(1000000), {}, true}}) {
    SCOPED_TRACE(h.what);
    // At work for three bounds, then done: the turn goes with the process.
    testsupport::LockHolder holder(rt::native_path(testsupport::home()),
                                   {.busy = h.work,
                                    .idle = h.pause,
                                    .lasting = std::chrono::milliseconds(1500),
                                    .on_worker = h.on_worker});
    ASSERT_TRUE(holder.holding());
    rt::testing::set_lock_wait_bound(std::chrono::milliseconds(500));
    EXPECT_TRUE(rt::RecordDb::create(testsupport::home_path(std::string(h.what) + ".dat"), kFields, "pw-1"));
    rt::testing::set_lock_wait_bound({});
    EXPECT_TRUE(holder.worked_to_the_end()) << "the holder let go before its work was done";
  }
}

// The table's own lock, which another program's write holds, is waited for
// by the same rule: a writer at work beyond the bound keeps its turn (a
// crowded machine makes every write slow), one that does nothing loses it
// after the bound.
TEST(RecordDb, AWriteWaitsForAWriterAtWorkButNotForAStuckOne) {
  testsupport::HangGuard guard("a write behind another program's", std::chrono::seconds(60));
  const std::string path = testsupport::home_path("day.dat");
  ASSERT_TRUE(rt::RecordDb::create(path, kFields, "pw-1"));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  // A bound long enough that a writer at work shows work in every bound even
  // when a loaded machine leaves its process unscheduled for a second.
  rt::testing::set_lock_wait_bound(std::chrono::seconds(2));
  {
    // At work for two and a half bounds, then done.
    auto writer = testsupport::LockHolder::table_writer(
        rt::native_path(path),
        {.busy = std::chrono::milliseconds(1), .lasting = std::chrono::milliseconds(5000)});
    ASSERT_TRUE(writer->holding());
    EXPECT_TRUE(db.append({"1", "behind a writer at work", ""}));
  }
  {
    auto stuck = testsupport::LockHolder::table_writer(rt::native_path(path));
    ASSERT_TRUE(stuck->holding());
    EXPECT_FALSE(db.append({"2", "behind a stuck writer", ""}));
  }
  rt::testing::set_lock_wait_bound({});
  EXPECT_TRUE(db.append({"2", "after it", ""}));
}

// A write that waits for another program's write says whom it waits for
// while it lasts and takes that back when it ends, whether it got its turn
// or gave up; one that gave up names the holder.
// Two waits at once (a product save's on a worker, a settings write's on
// the window thread) share one place to say what they wait for: the first
// to end shows the other's notice again instead of taking every word back.
TEST(RecordDb, AWaitThatEndsLeavesTheNoticeOfOneStillGoingOn) {
  testsupport::HangGuard guard("two lock waits at once");
  rt::testing::set_lock_wait_bound(std::chrono::seconds(30));  // the holders let go first
  std::mutex mu;
  std::vector<std::string> said;
  rt::set_lock_wait_notice([&](const std::string& text) {
    std::lock_guard lock(mu);
    said.push_back(text);
  });
  const auto shown = [&] {
    std::lock_guard lock(mu);
    return said.empty() ? std::string() : said.back();
  };
  const auto was_said = [&](const std::string& text) {
    std::lock_guard lock(mu);
    return std::find(said.begin(), said.end(), text) != said.end();
  };
  struct Wait {
    std::string path;
    std::unique_ptr<testsupport::LockHolder> holder;
    std::string notice;
    std::atomic<bool> over{false};
    testsupport::JoiningThread thread;
  };
  Wait waits[2];
  for (int i = 0; i < 2; ++i) {
    Wait& w = waits[i];
    w.path = rt::native_path(testsupport::home_path("held " + std::to_string(i)));
    w.holder = std::make_unique<testsupport::LockHolder>(w.path);
    ASSERT_TRUE(w.holder->holding());
    w.notice = "正在等待" + w.holder->as_told() + "让出文件：" + w.path;
    w.thread = testsupport::JoiningThread(
        [&w] {
          const int fd = ::open(w.path.c_str(), O_RDONLY | O_CLOEXEC);
          EXPECT_TRUE(rt::lock_exclusive_bounded(fd, "文件：" + w.path));
          ::close(fd);
          w.over = true;
        },
        [&w] { w.holder.reset(); });
  }
  EXPECT_TRUE(
      testsupport::pump_until([&] { return was_said(waits[0].notice) && was_said(waits[1].notice); }));
  waits[0].holder.reset();
  EXPECT_TRUE(testsupport::pump_until([&] { return waits[0].over.load(); }));
  waits[0].thread.join();
  EXPECT_EQ(shown(), waits[1].notice) << "the wait still going on was left unsaid";
  waits[1].holder.reset();
  waits[1].thread.join();
  EXPECT_EQ(shown(), "");
  rt::set_lock_wait_notice({});
  rt::testing::set_lock_wait_bound({});
}

TEST(RecordDb, AWriteWaitingForAnotherProgramSaysWhichOne) {
  testsupport::HangGuard guard("a write behind another program's");
  const std::string path = testsupport::home_path("20300317_商品数据.dat");
  ASSERT_TRUE(rt::RecordDb::create(path, kFields, "pw-1"));
  const std::string native = rt::native_path(path);
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  // The writer at work lets go once the waiting side has said whom it waits for.
  const std::string notice_said = testsupport::home_path("notice said");
  // Longer than a wait goes unsaid, so that the stuck writer is waited for past it.
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(1000));
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "a stuck writer" : "a writer at work");
    rt::delete_file(notice_said);
    auto writer =
        stuck ? testsupport::LockHolder::table_writer(native)
              : testsupport::LockHolder::table_writer(native, {.busy = std::chrono::milliseconds(1),
                                                               .until_file = rt::native_path(notice_said)});
    ASSERT_TRUE(writer->holding());
    std::vector<std::string> said;  // said on this thread: the waiting one
    rt::set_lock_wait_notice([&](const std::string& text) {
      said.push_back(text);
      EXPECT_TRUE(rt::write_file(notice_said, ""));
    });
    EXPECT_EQ(db.append({"1", "behind another program", ""}), !stuck);
    rt::set_lock_wait_notice({});
    const std::string who = writer->as_told();
    EXPECT_EQ(said, (std::vector<std::string>{"正在等待" + who + "让出数据文件：" + path, ""}));
    EXPECT_EQ(db.gave_up_on(), stuck ? who : "");
  }
  rt::testing::set_lock_wait_bound({});
}

// A program stuck with the folder's turn while another of its threads still
// uses CPU time (a window's timers, or one spinning) is not at work on the
// turn: the next creator gives up after twelve bounds, not never.
TEST(RecordDb, CreateGivesUpOnAStuckHolderThatStillTicks) {
  testsupport::HangGuard guard("a creator behind a stuck holder with a ticking thread",
                               std::chrono::seconds(60));
  const std::string path = testsupport::home_path("day.dat");
  // It uses CPU time in every bound even on a crowded machine, so a waiter
  // that waits as long as its holder works would never give up.
  auto stuck = std::make_unique<testsupport::LockHolder>(
      rt::native_path(testsupport::home()),
      testsupport::HolderWork{.busy = std::chrono::milliseconds(1), .idle = std::chrono::milliseconds(1)});
  ASSERT_TRUE(stuck->holding());
  int looks = 0;
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(100));
  rt::testing::set_before_holder_look([&] {
    if (++looks > 12) stuck.reset();  // a wait past twelve bounds ends here, and fails below
  });
  EXPECT_FALSE(rt::RecordDb::create(path, kFields, "pw-1"));
  rt::testing::set_before_holder_look({});
  rt::testing::set_lock_wait_bound({});
  EXPECT_LE(looks, 12) << "waited past twelve bounds for a holder that never lets go";
  EXPECT_FALSE(rt::file_exists(path));
}

// A holder that lets go just as the bound runs out is gone from the kernel's
// list of locks by the time the waiter looks who holds it: that is a turn
// given up, not a holder that cannot be told.
TEST(RecordDb, CreateTakesTheTurnOfAHolderThatLetsGoAsTheBoundEnds) {
  const std::string folder = rt::native_path(testsupport::home());
  int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(100));
  rt::testing::set_before_holder_look([&held] {
    if (held >= 0) ::close(std::exchange(held, -1));
  });
  EXPECT_TRUE(rt::RecordDb::create(testsupport::home_path("day.dat"), kFields, "pw-1"));
  rt::testing::set_before_holder_look({});
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(held, -1) << "the bound never ran out";
}

}  // namespace

namespace {

// args: the table file. The other program of OrderedWriter: its orders come
// on its standard input, its answers go to its output.
TEST_CHILD_ROUTINE(ordered_writer) {
  const int fd = ::open(args.at(0).c_str(), O_RDWR | O_CLOEXEC);
  struct flock lk {};
  lk.l_whence = SEEK_SET;
  lk.l_start = 0x40000000;  // the engine's lock bytes: pending, reserved and shared
  lk.l_len = 512;
  const auto take = [&](short type) {
    lk.l_type = type;
    return fd >= 0 && ::fcntl(fd, F_SETLKW, &lk) == 0;
  };
  const auto answer = [] { (void)!::write(STDOUT_FILENO, "x", 1); };
  if (!take(F_WRLCK)) return 1;
  answer();
  for (char order = 0; ::read(STDIN_FILENO, &order, 1) == 1;) {
    if (!take(F_UNLCK) || (order == 'r' && !take(F_WRLCK))) return 1;
    answer();
  }
  return 0;
}

// Another program writing the table file at `native`, told by the test what
// to do next: it takes the write lock, and on each order lets go ('r' takes
// it again at once, as a program's next write does; 'g' does not). It
// answers each step, and ends when its orders end.
struct OrderedWriter {
  testsupport::ChildProgram child;
  int orders = -1;
  explicit OrderedWriter(const std::string& native) {
    int to_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return;
    child = testsupport::start_child_routine("ordered_writer", {native}, to_child[0]);
    ::close(to_child[0]);
    orders = to_child[1];
  }
  ~OrderedWriter() {
    if (orders >= 0) ::close(orders);
    if (child.pid > 0) ::kill(child.pid, SIGKILL);
    (void)testsupport::how_child_ended(child);
  }
  OrderedWriter(const OrderedWriter&) = delete;
  OrderedWriter& operator=(const OrderedWriter&) = delete;
  // One step answered; an order, when given, is sent first.
  bool step(char order = 0) {
    if (order && ::write(orders, &order, 1) != 1) return false;
    char ack = 0;
    return ::read(child.output, &ack, 1) == 1;
  }
};

}  // namespace

// A run of calls (a batch edit over the seller's products) gave up on
// another program that sat on its write. That program went on since: it
// let go, and now holds the file for a write of its own, one that ends as
// the bound runs out. The run's next write waits for that write as for any
// other; the old answer is of a hold that is over.
TEST(RecordDb, AWriteOfARunWaitsForANewHoldOfTheProgramItOnceGaveUpOn) {
  testsupport::HangGuard guard("a run's write behind a program it gave up on once");
  const std::string path = testsupport::home_path("day.dat");
  ASSERT_TRUE(rt::RecordDb::create(path, kFields, "pw-1"));
  rt::RecordDb db;
  ASSERT_TRUE(db.open(path, "pw-1"));
  OrderedWriter other(rt::native_path(path));
  ASSERT_GT(other.child.pid, 0);
  ASSERT_TRUE(other.step());
  // Stopped, it does nothing at all (a thread checker's own thread included).
  int status = 0;
  ASSERT_EQ(::kill(other.child.pid, SIGSTOP), 0);
  ASSERT_EQ(::waitpid(other.child.pid, &status, WUNTRACED), other.child.pid);
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(200) * testsupport::kCheckerSlowdown);
  rt::QueuedLockCall run(std::chrono::steady_clock::now());
  EXPECT_FALSE(db.append({"1", "behind a stuck writer", ""}));
  EXPECT_EQ(db.status(), rt::RecordDbStatus::busy);

  ASSERT_EQ(::kill(other.child.pid, SIGCONT), 0);
  ASSERT_TRUE(other.step('r'));  // let go, and holds the file again for its next write
  bool bound_ran_out = false;
  rt::testing::set_before_holder_look([&] {
    if (!std::exchange(bound_ran_out, true)) (void)other.step('g');
  });
  EXPECT_TRUE(db.append({"2", "behind the same program's next write", ""}))
      << "a new hold met the answer of one that is over";
  rt::testing::set_before_holder_look({});
  rt::testing::set_lock_wait_bound({});
  EXPECT_TRUE(bound_ran_out);
}
