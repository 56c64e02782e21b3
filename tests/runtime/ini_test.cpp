#include "runtime/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "tests/support/child_routine.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_home.h"

namespace {

// A write's outcome as an assertion: a failure shows why.
::testing::AssertionResult wrote(const rt::IniWritten& written) {
  if (written) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << written.failure;
}

TEST(Ini, MissingFileSectionOrKeyGivesDefault) {
  const std::string f = testsupport::home_path("Config.ini");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1", "0"), "0");
  EXPECT_TRUE(rt::write_file(f, "[其它]\r\n规格1=5\r\n"));
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1", "0"), "0");
  EXPECT_TRUE(rt::write_file(f, "[设置]\r\n别的=1\r\n"));
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1", "d"), "d");
}

TEST(Ini, ReadingRules) {
  const std::string f = testsupport::home_path("Config.ini");
  ASSERT_TRUE(
      rt::write_file(f,
                     "; comment\r\n[Main]\r\n  Key  =  value with blanks  \r\nq=\"quoted\"\r\nempty=\r\n"
                     "[设置]\r\n规格1=颜色\r\n"));
  EXPECT_EQ(rt::ini_read(f, "main", "KEY"), "value with blanks");
  EXPECT_EQ(rt::ini_read(f, "Main", "q"), "quoted");
  EXPECT_EQ(rt::ini_read(f, "Main", "empty", "x"), "");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1"), "颜色");
  EXPECT_EQ(rt::ini_keys(f, "Main"), (std::vector<std::string>{"Key", "q", "empty"}));
}

TEST(Ini, WritingOneKeyKeepsEveryOtherByte) {
  const std::string f = testsupport::home_path("Config.ini");
  const std::string before = "; top\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[设置]\r\n; note\r\n规格1=0\r\n价格=12.5\r\n";
  EXPECT_TRUE(rt::write_file(f, before));
  ASSERT_TRUE(rt::ini_write(f, "设置", "规格1", "3"));
  std::string expected = before;
  expected.replace(expected.find("规格1=0"), std::string("规格1=0").size(), "规格1=3");
  EXPECT_EQ(rt::read_file(f), expected);

  ASSERT_TRUE(rt::ini_write(f, "A", "z", "new\r\nline"));
  EXPECT_EQ(rt::read_file(f),
            "; top\r\n[A]\r\nx=1\r\ny=2\r\nz=newline\r\n\r\n[设置]\r\n; note\r\n规格1=3\r\n价格=12.5\r\n");

  ASSERT_TRUE(rt::ini_write(f, "服务", "主机", "h"));
  EXPECT_EQ(rt::ini_read(f, "服务", "主机"), "h");
  EXPECT_EQ(rt::ini_read(f, "A", "x"), "1");
  ASSERT_TRUE(rt::ini_delete_key(f, "A", "y"));
  EXPECT_EQ(rt::ini_read(f, "A", "y", "gone"), "gone");
}

TEST(Ini, CreatesFileAndSection) {
  const std::string f = testsupport::home_path("new.ini");
  ASSERT_TRUE(rt::ini_write(f, "设置", "k", "v"));
  EXPECT_EQ(rt::read_file(f), "[设置]\r\nk=v\r\n");
}

// args: the settings file, how many rounds. Says "ready" just before its
// first write; round i writes i to [设置] child<i>.
TEST_CHILD_ROUTINE(ini_write_rounds) {
  const std::string f = args.at(0);
  const int rounds = std::stoi(args.at(1));
  (void)!::write(STDOUT_FILENO, "ready\n", 6);
  bool ok = true;
  for (int i = 0; i < rounds; ++i)
    ok &= static_cast<bool>(rt::ini_write(f, "设置", "child" + std::to_string(i), std::to_string(i)));
  return ok ? 0 : 1;
}

// args: the settings file, a section, a key, its value.
TEST_CHILD_ROUTINE(ini_write_one) {
  return rt::ini_write(args.at(0), args.at(1), args.at(2), args.at(3)) ? 0 : 1;
}

TEST(Ini, TwoProcessesWritingDifferentKeysLoseNeither) {
  const std::string f = testsupport::home_path("Config.ini");
  EXPECT_TRUE(rt::write_file(f, "[设置]\r\n"));
  constexpr int kRounds = 200;
  testsupport::ChildProgram child =
      testsupport::start_child_routine("ini_write_rounds", {f, std::to_string(kRounds)});
  // Both write at once from here.
  ASSERT_TRUE(testsupport::read_child_line(child));
  for (int i = 0; i < kRounds; ++i)
    ASSERT_TRUE(rt::ini_write(f, "设置", "parent" + std::to_string(i), std::to_string(i)));
  ASSERT_EQ(testsupport::how_child_ended(child), "");
  // A key of its own each round: a write lost at any time shows.
  int lost = 0;
  for (const char* side : {"child", "parent"})
    for (int i = 0; i < kRounds; ++i)
      lost += rt::ini_read(f, "设置", side + std::to_string(i)) != std::to_string(i);
  EXPECT_EQ(lost, 0);
}

TEST(Ini, FirstSectionAndFirstKeyOfANameCount) {
  const std::string f = testsupport::home_path("Config.ini");
  EXPECT_TRUE(rt::write_file(f, "[A]\r\nx=1\r\nX=9\r\n[B]\r\nx=2\r\n[a]\r\nx=3\r\ny=4\r\n"));
  EXPECT_EQ(rt::ini_read(f, "a", "x"), "1");
  EXPECT_EQ(rt::ini_read(f, "A", "y", "none"), "none");  // only in the later [a]
  EXPECT_EQ(rt::ini_keys(f, "A"), (std::vector<std::string>{"x", "X"}));
  EXPECT_EQ(rt::ini_read(f, "B", "x"), "2");
  // Only the first counts, and the seller can be told which lines do not.
  EXPECT_EQ(rt::ini_repeats(f), "设置文件 " + f +
                                    " 中有重复的节或设置，程序只使用第一个：第3行的“X”与第2行重复，不被使用；"
                                    "第6行的节[a]与第1行重复，不被使用");
  EXPECT_TRUE(rt::write_file(f, "[A]\r\nx=1\r\n[B]\r\nx=2\r\n"));
  EXPECT_EQ(rt::ini_repeats(f), "");
}

// The file may hold secrets: every write leaves it owner-only.
TEST(Ini, WrittenFileIsOwnerOnlyWhateverItsOldMode) {
  const std::string f = testsupport::home_path("Config.ini");
  ASSERT_TRUE(rt::write_file(f, "[设置]\r\n"));
  ASSERT_EQ(::chmod(rt::native_path(f).c_str(), 0644), 0);
  ASSERT_TRUE(rt::ini_write(f, "服务", "店铺数据密码", "secret"));
  struct stat st {};
  ASSERT_EQ(::stat(rt::native_path(f).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Ini, CopiesOfDeadWritersAreRemovedBeforeFirstUse) {
  const std::string f = testsupport::home_path("Config.ini");
  EXPECT_TRUE(rt::write_file(f, "[设置]\r\nk=v\r\n"));
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string of_dead = f + ".tmp" + std::to_string(dead);
  const std::string of_live = f + ".tmp" + std::to_string(::getppid());
  const std::string other = f + ".tmpfile";
  for (const std::string& copy : {of_dead, of_live, other}) ASSERT_TRUE(rt::write_file(copy, "[设置]\r\n"));
  EXPECT_EQ(rt::ini_read(f, "设置", "k"), "v");
  EXPECT_FALSE(rt::file_exists(of_dead));
  EXPECT_TRUE(rt::file_exists(of_live));
  EXPECT_TRUE(rt::file_exists(other));
}

// Reading every setting after a change reads the file at most once, however
// large it is; a change by another program is still seen.
TEST(Ini, ReadsComeFromOneReadOfTheFile) {
  const std::string f = testsupport::home_path("Config.ini");
  std::string text = "[其它]\r\n";
  for (int i = 0; i < 20000; ++i) text += "填充" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  text += "[设置]\r\n";
  for (int i = 0; i < 33; ++i) text += "键" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(rt::write_file(f, text));
  const auto reads_of = [&](const std::function<void()>& work) {
    const std::uint64_t before = rt::ini_disk_reads();
    work();
    return rt::ini_disk_reads() - before;
  };
  const auto read_all = [&] {
    for (int i = 0; i < 33; ++i)
      EXPECT_EQ(rt::ini_read(f, "设置", "键" + std::to_string(i)), std::to_string(i));
  };
  EXPECT_EQ(reads_of(read_all), 1u);
  EXPECT_EQ(reads_of([&] {
              ASSERT_TRUE(rt::ini_write(f, "设置", "键0", "0"));  // unchanged: nothing written
              ASSERT_TRUE(rt::ini_write(f, "设置", "新", "1"));
              read_all();
            }),
            0u);

  testsupport::ChildProgram child =
      testsupport::start_child_routine("ini_write_one", {f, "设置", "键5", "五"});
  ASSERT_EQ(testsupport::how_child_ended(child), "");
  EXPECT_EQ(reads_of([&] { EXPECT_EQ(rt::ini_read(f, "设置", "键5"), "五"); }), 1u);
}

}  // namespace

namespace lock_and_damage {

// Both a write and a delete of the settings file `f` fail, saying that the
// file cannot be read and why, as ini_unreadable does.
bool changes_refused(const std::string& f) {
  const rt::IniWritten changes[] = {rt::ini_write(f, "设置", "规格2", "1"),
                                    rt::ini_delete_key(f, "服务", "店铺数据密码")};
  return std::all_of(std::begin(changes), std::end(changes), [&](const rt::IniWritten& change) {
    return !change && change.failure.starts_with("设置文件无法读取：" + f + "（") &&
           rt::ini_unreadable(f) == change.failure;
  });
}

// The exit of changes_refused_as_other_user when the file's mode does not keep
// it out.
constexpr int kFileStillReadable = 3;

// args: the settings file, which only its owner may write and nobody may
// read. changes_refused, as another user when this one is root (whom no file
// mode keeps out); a normal user stays who it is, the file's owner.
TEST_CHILD_ROUTINE(changes_refused_as_other_user) {
  if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kFileStillReadable;
  // A user that reads past file modes all the same (a capability given to
  // the test program) cannot show the refusal.
  const int readable = ::open(rt::native_path(args.at(0)).c_str(), O_RDONLY | O_CLOEXEC);
  if (readable >= 0) {
    ::close(readable);
    return kFileStillReadable;
  }
  return changes_refused(args.at(0)) ? 0 : 1;
}

// A settings file the reader cannot make full sense of is never replaced by
// one that holds only the key being written: the write fails and says which
// file and why, and every byte stays.
TEST(Ini, AFileThatCannotBeReadIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::string bytes;
    bool unreadable_by_mode;
  };
  const std::string keys = "[服务]\r\n店铺数据密码=k1\r\n商品数据密码=k2\r\n";
  const Case cases[] = {
      {"no permission to read", keys + "[设置]\r\n规格1=3\r\n", true},
      {"a section name without ]", keys + "[设置\r\n规格1=3\r\n", false},
      {"marked UTF-8 but not UTF-8", "\xEF\xBB\xBF" + keys + "[设置]\r\n规格1=\xFF\r\n", false},
  };
  // A folder any user may write, so that only the file's own mode is in the way.
  char folder_template[] = "/tmp/ini-unreadable-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  ASSERT_EQ(::chmod(folder_template, 0777), 0);
  const std::string f = rt::from_native_path(std::string(folder_template) + "/Config.ini");
  bool unreadable_row_not_run = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(rt::write_file(f, c.bytes));
    // Write-only keeps out its owner too, so that a normal user's run shows
    // the refusal as root's does.
    ASSERT_EQ(::chmod(rt::native_path(f).c_str(), c.unreadable_by_mode ? 0200 : 0666), 0);
    if (c.unreadable_by_mode) {
      testsupport::ChildProgram child =
          testsupport::start_child_routine("changes_refused_as_other_user", {f});
      const std::string ended = testsupport::how_child_ended(child);
      unreadable_row_not_run = ended == "exit " + std::to_string(kFileStillReadable);
      if (!unreadable_row_not_run) {
        EXPECT_EQ(ended, "");
      }
      ASSERT_EQ(::chmod(rt::native_path(f).c_str(), 0600), 0);
    } else {
      EXPECT_TRUE(changes_refused(f));
    }
    EXPECT_EQ(rt::read_file(f), c.bytes);
  }
  rt::remove_dir(rt::from_native_path(folder_template), true);
  if (unreadable_row_not_run) {
    GTEST_SKIP() << "the unreadable file's row did not run: this user reads a file nobody may read "
                    "(as root, it could not become user 65534)";
  }
}

TEST(Ini, Utf8FilesAreReadAndWrittenBackInTheirOwnEncoding) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string after;  // once 店铺数据密码 is set
  };
  const Case cases[] = {
      {"UTF-8", u8"[设置]\n规格1=颜色\n", u8"[设置]\n规格1=颜色\n[服务]\n店铺数据密码=新\n"},
      {"UTF-8 with BOM and LF", "\xEF\xBB\xBF" + std::string(u8"[设置]\n规格1=颜色\n[服务]\n"),
       "\xEF\xBB\xBF" + std::string(u8"[设置]\n规格1=颜色\n[服务]\n店铺数据密码=新\n")},
      {"code page 936", "[设置]\r\n规格1=颜色\r\n", "[设置]\r\n规格1=颜色\r\n[服务]\r\n店铺数据密码=新\r\n"},
      // One line does not decide against all the others, and keeps its bytes.
      {"UTF-8 with a note pasted from a code page 936 file",
       u8"[设置]\n规格1=颜色\n规格2=尺码\n" + std::string("; 备注：旧文件\n"),
       u8"[设置]\n规格1=颜色\n规格2=尺码\n" + std::string("; 备注：旧文件\n") +
           u8"[服务]\n店铺数据密码=新\n"},
      {"UTF-8 with BOM and a note pasted from a code page 936 file",
       "\xEF\xBB\xBF" + std::string(u8"[设置]\n规格1=颜色\n规格2=尺码\n") + "; 备注：旧文件\n",
       "\xEF\xBB\xBF" + std::string(u8"[设置]\n规格1=颜色\n规格2=尺码\n") + "; 备注：旧文件\n" +
           u8"[服务]\n店铺数据密码=新\n"},
      // A cut character is the file's end, never a line in its middle: it
      // stays where a write leaves its line last, and goes where a line
      // must follow it.
      {"UTF-8 whose last line is cut inside a character",
       u8"[设置]\n规格1=颜色\n备注=测" + std::string("\xE8\xAF"),
       u8"[设置]\n规格1=颜色\n备注=测\n[服务]\n店铺数据密码=新\n"},
      {"UTF-8 whose last line is cut inside a character, written above it",
       u8"[服务]\n[设置]\n规格1=颜色\n备注=测" + std::string("\xE8\xAF"),
       u8"[服务]\n店铺数据密码=新\n[设置]\n规格1=颜色\n备注=测" + std::string("\xE8\xAF")},
  };
  const std::string f = testsupport::home_path("Config.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(rt::write_file(f, c.bytes));
    EXPECT_EQ(rt::ini_read(f, "设置", "规格1"), "颜色");
    ASSERT_TRUE(rt::ini_write(f, "服务", "店铺数据密码", "新"));
    EXPECT_EQ(rt::read_file(f), c.after);
    EXPECT_EQ(rt::ini_read(f, "服务", "店铺数据密码"), "新");
  }
}

// A settings file kept elsewhere and linked in stays linked: writes go to
// the target, which becomes owner-only, and later edits to it are read.
TEST(Ini, ALinkedSettingsFileIsWrittenAtItsTarget) {
  const std::string target = testsupport::home_path("kept/Config.ini");
  const std::string link = testsupport::home_path("Config.ini");
  ASSERT_TRUE(rt::ensure_dir(testsupport::home_path("kept")));
  ASSERT_TRUE(rt::write_file(target, "[设置]\r\n规格1=1\r\n"));
  ASSERT_EQ(::chmod(rt::native_path(target).c_str(), 0644), 0);
  ASSERT_EQ(::symlink("kept/Config.ini", rt::native_path(link).c_str()), 0);
  ASSERT_TRUE(rt::ini_write(link, "服务", "店铺数据密码", "secret"));
  struct stat st {};
  ASSERT_EQ(::lstat(rt::native_path(link).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(rt::native_path(target).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rt::read_file(target), "[设置]\r\n规格1=1\r\n[服务]\r\n店铺数据密码=secret\r\n");
  ASSERT_TRUE(rt::write_file(target, "[设置]\r\n规格1=2\r\n"));
  EXPECT_EQ(rt::ini_read(link, "设置", "规格1"), "2");

  ASSERT_TRUE(rt::delete_file(target));
  const rt::IniWritten through_dangling_link = rt::ini_write(link, "设置", "规格1", "3");
  EXPECT_FALSE(through_dangling_link);
  EXPECT_FALSE(through_dangling_link.failure.empty());
}

// A writer stopped while it holds the settings lock (Ctrl-Z) must not hang
// the others: the wait ends after the bound with a message, pumping the
// window thread meanwhile, and the next write after the holder lets go works.
TEST(Ini, AHeldLockIsWaitedForOnlyUpToTheBound) {
  const std::string f = testsupport::home_path("Config.ini");
  ASSERT_TRUE(rt::write_file(f, "[设置]\r\nk=v\r\n"));
  auto holder = std::make_unique<testsupport::LockHolder>(rt::native_path(f + ".lock"));
  ASSERT_TRUE(holder->holding());
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(300));

  // Queued before the wait starts, so only a wait that pumps runs it. Posted
  // from another thread: on the window thread itself the post runs at once.
  bool returned = false, served_while_waiting = false;
  std::thread([&] { rt::post_to_window_thread([&] { served_while_waiting = !returned; }); }).join();
  const rt::IniWritten held = rt::ini_write(f, "设置", "k", "w");
  EXPECT_FALSE(held);
  returned = true;
  EXPECT_TRUE(served_while_waiting);
  rt::process_events();  // runs it while its captures live, had the wait not
  EXPECT_EQ(held.failure, "设置文件正被" + holder->as_told() + "占用，等待超时：" + f);
  EXPECT_EQ(rt::read_file(f), "[设置]\r\nk=v\r\n");

  holder.reset();
  rt::testing::set_lock_wait_bound({});
  EXPECT_TRUE(rt::ini_write(f, "设置", "k", "w"));
}

// A UTF-8 settings file with a line cut inside a character or holding a
// stray byte, whose bytes may happen to be GB18030 too: the line is never
// read as GB18030 garble. The file is named as unreadable at that line,
// the other settings read as written, and nothing is written over it.
TEST(Ini, AUtf8LineCutOrWithAStrayByteIsNeverReadAsGb18030) {
  const std::string f = testsupport::home_path("Config.ini");
  const auto utf8 = [](std::string_view text) { return rt::gb_to_utf8(text); };
  const std::string note = utf8("备注=新电脑的设置");
  const struct {
    const char* what;
    std::string line;
  } broken[] = {
      {"cut inside a character (the rest valid GB18030)", note.substr(0, note.size() - 2)},
      {"cut inside a character", note.substr(0, note.size() - 1)},
      {"a stray byte", utf8("备注=新电脑") + "\x80" + utf8("的设置")},
      {"a stray lead byte", utf8("备注=新电脑") + "\xE6" + utf8("的设置")},
  };
  for (const auto& b : broken) {
    for (const std::string eol : {"\r\n", "\n"}) {
      SCOPED_TRACE(b.what);
      const std::string bytes = utf8("[设置]") + eol + utf8("规格1=颜色") + eol + b.line + eol +
                                utf8("规格2=尺码") + eol + utf8("[服务]") + eol + utf8("店铺数据密码=乙") +
                                eol;
      ASSERT_TRUE(rt::write_file(f, bytes));
      EXPECT_EQ(rt::ini_read(f, "设置", "规格1"), "颜色");
      EXPECT_EQ(rt::ini_read(f, "设置", "规格2"), "尺码");
      EXPECT_EQ(rt::ini_read(f, "服务", "店铺数据密码"), "乙");
      EXPECT_TRUE(rt::ini_read(f, "设置", "备注").starts_with("新电脑")) << rt::ini_read(f, "设置", "备注");
      EXPECT_NE(rt::ini_unreadable(f).find("第3行含有无法识别的字符"), std::string::npos)
          << rt::ini_unreadable(f);
      EXPECT_FALSE(rt::ini_write(f, "设置", "规格3", "x"));
      EXPECT_EQ(rt::read_file(f), bytes);
    }
  }
}

// Keys pasted from an old GB18030 file below a section header the seller
// typed in UTF-8: the header reads by its own bytes, so the section's
// settings are found rather than silently taking their defaults.
TEST(Ini, AUtf8HeaderAboveGb18030KeysNamesItsSection) {
  const std::string f = testsupport::home_path("Config.ini");
  const char* const sections[] = {"设置", "服务", "其它", "店铺", "采集", "上传", "图片", "水印"};
  for (const char* section : sections) {
    const std::string bytes = rt::gb_to_utf8("[" + std::string(section) + "]\r\n") +
                              "采集后保存到本地=1\r\n保存路径=D:\\商品\r\n规格1=颜色\r\n";
    ASSERT_TRUE(rt::write_file(f, bytes));
    EXPECT_EQ(rt::ini_read(f, section, "保存路径"), "D:\\商品") << rt::gb_to_utf8(section);
    EXPECT_EQ(rt::ini_read(f, section, "规格1"), "颜色") << rt::gb_to_utf8(section);
  }
}

}  // namespace lock_and_damage

// A UTF-8 settings file with one line of another kind, in the three shapes a
// seller makes: the old computer's GB18030 [服务] block pasted below the
// file's own (its lines read the same as UTF-8 lines of the file), a
// GB18030 last line cut inside a character, and a byte no encoding has.
// With and without a byte-order mark, with CR LF and LF: each line reads
// as what it is, so 商品数据密码 keeps its value; a write changes only its
// own line, in UTF-8, and every other line keeps its bytes; the stray byte
// is named and the file is never written.
TEST(Ini, EachLineOfASettingsFileReadsInItsOwnEncoding) {
  const std::string f = testsupport::home_path("Config.ini");
  const auto utf8 = [](std::string_view text) { return rt::gb_to_utf8(text); };
  const std::vector<std::string> own = {utf8("[设置]"), utf8("规格1=颜色"), utf8("[服务]"),
                                        utf8("商品数据密码=密钥甲"), utf8("店铺数据密码=店铺乙")};
  const std::string cut_note = std::string("备注=旧文件").substr(0, std::string("备注=旧文件").size() - 1);
  const struct {
    const char* what;
    std::vector<std::string> added;  // GB18030 lines after the file's own
    bool last_line_ended;
    bool readable;
    std::string note;  // 其它/备注 as read
  } shapes[] = {
      {"a pasted GB18030 [服务] block",
       {"[服务]", "商品数据密码=密钥甲", "[其它]", "备注=旧电脑"},
       true,
       true,
       "旧电脑"},
      {"a GB18030 last line cut inside a character", {"[其它]", cut_note}, false, true, cut_note.substr(5)},
      {"a byte of no encoding", {"[其它]", "备注=abc\xFF"}, true, false, "abc?"},
  };
  for (const auto& shape : shapes) {
    for (const bool mark : {false, true}) {
      for (const std::string eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(std::string(shape.what) + (mark ? ", BOM" : "") + (eol == "\n" ? ", LF" : ", CR LF"));
        std::vector<std::string> lines = own;
        lines.insert(lines.end(), shape.added.begin(), shape.added.end());
        const auto file_of = [&](const std::vector<std::string>& ls) {
          std::string bytes = mark ? "\xEF\xBB\xBF" : "";
          for (std::size_t i = 0; i < ls.size(); ++i)
            bytes += ls[i] + (i + 1 < ls.size() || shape.last_line_ended ? eol : "");
          return bytes;
        };
        const std::string before = file_of(lines);
        ASSERT_TRUE(rt::write_file(f, before));

        EXPECT_EQ(rt::ini_read(f, "服务", "商品数据密码"), "密钥甲");
        EXPECT_EQ(rt::ini_read(f, "服务", "店铺数据密码"), "店铺乙");
        EXPECT_EQ(rt::ini_read(f, "设置", "规格1"), "颜色");
        EXPECT_EQ(rt::ini_read(f, "其它", "备注"), shape.note);
        EXPECT_EQ(rt::ini_unreadable(f).empty(), shape.readable) << rt::ini_unreadable(f);
        if (!shape.readable) {
          EXPECT_NE(rt::ini_unreadable(f).find("第7行含有无法识别的字符"), std::string::npos);
          EXPECT_FALSE(rt::ini_write(f, "设置", "规格2", "尺码"));
          EXPECT_EQ(rt::read_file(f), before);
          continue;
        }
        ASSERT_TRUE(wrote(rt::ini_write(f, "设置", "规格2", "尺码")));
        std::vector<std::string> after = lines;
        after.insert(after.begin() + 2, utf8("规格2=尺码"));
        EXPECT_EQ(rt::read_file(f), file_of(after));
        EXPECT_EQ(rt::ini_read(f, "设置", "规格2"), "尺码");
        EXPECT_EQ(rt::ini_read(f, "服务", "商品数据密码"), "密钥甲");
      }
    }
  }
}

namespace {

// The settings file of the programs' Windows years, written in code page
// 936, which writes the euro sign as the one byte 80: a value holding one
// reads as the euro sign, and the file is written as any other (its lines
// left as they were keep their bytes).
TEST(Ini, ACodePage936EuroSignIsReadAndTheFileStaysWritable) {
  const std::string f = testsupport::home_path("Config.ini");
  const std::string bytes =
      "[设置]\r\n运费说明=满\x80"
      "50包邮\r\n规格1=颜色\r\n";
  ASSERT_TRUE(rt::write_file(f, bytes));
  EXPECT_EQ(rt::ini_read(f, "设置", "运费说明"), "满€50包邮");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1"), "颜色");
  EXPECT_EQ(rt::ini_unreadable(f), "");
  EXPECT_TRUE(rt::ini_write(f, "设置", "规格1", "尺码"));
  EXPECT_EQ(rt::read_file(f),
            "[设置]\r\n运费说明=满\x80"
            "50包邮\r\n规格1=尺码\r\n");
}

}  // namespace

namespace {

// A last line cut inside a character is no fault only while it is the last
// thing in the file. A setting the program adds after it (a new section, or
// a key of the section that line ends) gives the cut line a line end, and the
// file the next start reads must still read: the settings as they were, the
// new one, and no line the reader names as broken, or every store stops.
TEST(Ini, ASettingAddedAfterACutLastLineLeavesAFileTheNextStartReads) {
  const auto utf8 = [](std::string_view text) { return rt::gb_to_utf8(text); };
  const std::string gb_note = "备注=旧文件";
  const std::string utf8_note = utf8("备注=旧文件");
  const struct {
    const char* what;
    std::string cut;  // the last line, cut inside its last character
  } shapes[] = {
      {"a UTF-8 last line", utf8_note.substr(0, utf8_note.size() - 1)},
      {"a GB18030 last line", gb_note.substr(0, gb_note.size() - 1)},
  };
  const struct {
    const char* what;
    const char* section;
  } writes[] = {{"into the section the cut line ends", "其它"}, {"into a section the file lacks", "服务"}};
  const std::string f = testsupport::home_path("Config.ini");
  const std::string next_start = testsupport::home_path("Config-next-start.ini");
  for (const auto& shape : shapes) {
    for (const auto& write : writes) {
      for (const bool mark : {false, true}) {
        for (const std::string eol : {"\r\n", "\n"}) {
          SCOPED_TRACE(std::string(shape.what) + ", " + write.what + (mark ? ", BOM" : "") +
                       (eol == "\n" ? ", LF" : ", CR LF"));
          const std::string kept = std::string(mark ? "\xEF\xBB\xBF" : "") + utf8("[设置]") + eol +
                                   utf8("规格1=颜色") + eol + utf8("[其它]") + eol;
          const std::string before = kept + shape.cut;
          ASSERT_TRUE(rt::write_file(f, before));
          ASSERT_EQ(rt::ini_unreadable(f), "");
          const std::string note = rt::ini_read(f, "其它", "备注");
          ASSERT_TRUE(note.starts_with("旧文")) << note;

          ASSERT_TRUE(wrote(rt::ini_write(f, write.section, "店铺数据现用密码", "新")));
          const std::string after = rt::read_file(f);
          EXPECT_TRUE(after.starts_with(kept));
          // The next start reads the file afresh, with no copy of this run's.
          ASSERT_TRUE(rt::write_file(next_start, after));
          EXPECT_EQ(rt::ini_unreadable(next_start), "");
          EXPECT_EQ(rt::ini_read(next_start, write.section, "店铺数据现用密码"), "新");
          EXPECT_EQ(rt::ini_read(next_start, "设置", "规格1"), "颜色");
          EXPECT_TRUE(rt::ini_read(next_start, "其它", "备注").starts_with("旧文"))
              << rt::ini_read(next_start, "其它", "备注");
          // And this run may still write it.
          EXPECT_TRUE(wrote(rt::ini_write(next_start, "设置", "规格2", "尺码")));
        }
      }
    }
  }
}

// A settings file saved as "Unicode" (UTF-16 with its mark) and cut short
// inside its last character, as a copy cut short leaves it, is read as one
// cut the same way in UTF-8 or GB18030 is: the settings read, the file is no
// malformed one that stops the stores, and a setting can still be written.
TEST(Ini, AUtf16SettingsFileCutInsideItsLastCharacterStaysUsable) {
  const std::string text = "[服务]\r\n商品数据密码=密钥甲\r\n[其它]\r\n备注=旧文件";
  const std::string emoji_text = "[服务]\r\n商品数据密码=密钥甲\r\n[其它]\r\n备注=旧文😀";
  const struct {
    const char* what;
    rt::TextFileEncoding encoding;
    const std::string& text;
    std::size_t cut;  // bytes cut from the end
  } shapes[] = {
      {"UTF-16LE cut inside a code unit", rt::TextFileEncoding::utf16le, text, 1},
      {"UTF-16BE cut inside a code unit", rt::TextFileEncoding::utf16be, text, 1},
      {"UTF-16LE cut inside a surrogate pair", rt::TextFileEncoding::utf16le, emoji_text, 2},
      {"UTF-16BE cut inside a surrogate pair", rt::TextFileEncoding::utf16be, emoji_text, 3},
  };
  const std::string f = testsupport::home_path("Config.ini");
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::string whole = rt::encode_text_file(shape.text, shape.encoding);
    ASSERT_TRUE(rt::write_file(f, whole.substr(0, whole.size() - shape.cut)));
    EXPECT_EQ(rt::ini_unreadable(f), "");
    EXPECT_EQ(rt::ini_read(f, "服务", "商品数据密码"), "密钥甲");
    EXPECT_TRUE(rt::ini_read(f, "其它", "备注").starts_with("旧文")) << rt::ini_read(f, "其它", "备注");
    EXPECT_TRUE(wrote(rt::ini_write(f, "服务", "店铺数据现用密码", "新")));
    EXPECT_EQ(rt::ini_read(f, "服务", "店铺数据现用密码"), "新");
    EXPECT_EQ(rt::ini_read(f, "服务", "商品数据密码"), "密钥甲");
  }
}

}  // namespace

namespace {

// Byte for byte: a write that leaves the cut line last gives its cut bytes
// back after it; one that adds a line after it drops them, and only them.
TEST(Ini, TheBytesOfACutLastCharacterStayOnlyAsTheFilesEnd) {
  const struct {
    rt::TextFileEncoding encoding;
    std::size_t cut;  // bytes cut from 件, the file's last character
  } shapes[] = {{rt::TextFileEncoding::utf8, 1},
                {rt::TextFileEncoding::utf8_bom, 2},
                {rt::TextFileEncoding::gb18030, 1},
                {rt::TextFileEncoding::utf16le, 1},
                {rt::TextFileEncoding::utf16be, 1}};
  const std::string f = testsupport::home_path("Config.ini");
  for (const auto& shape : shapes) {
    SCOPED_TRACE(rt::text_file_encoding_name(shape.encoding));
    const auto cut = [&](std::string_view text) {
      const std::string whole = rt::encode_text_file(text, shape.encoding);
      return whole.substr(0, whole.size() - shape.cut);
    };
    const std::string before = cut("[设置]\r\n[其它]\r\n备注=旧文件");

    ASSERT_TRUE(rt::write_file(f, before));
    ASSERT_TRUE(wrote(rt::ini_write(f, "设置", "规格1", "颜色")));
    EXPECT_EQ(rt::read_file(f), cut("[设置]\r\n规格1=颜色\r\n[其它]\r\n备注=旧文件"));

    ASSERT_TRUE(rt::write_file(f, before));
    ASSERT_TRUE(wrote(rt::ini_write(f, "其它", "规格1", "颜色")));
    EXPECT_EQ(rt::read_file(f),
              rt::encode_text_file("[设置]\r\n[其它]\r\n备注=旧文\r\n规格1=颜色\r\n", shape.encoding));
  }
}

}  // namespace
