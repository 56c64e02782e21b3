#include "runtime/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "tests/support/child_routine.h"
#include "tests/support/lock_holder.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

// A suite folder holding a copy of a harmless long-running program under a
// suite-like name, and a second folder holding another copy of it.
class SuiteFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    suite_ = testsupport::home_path("suite");
    elsewhere_ = testsupport::home_path("elsewhere");
    ASSERT_TRUE(rt::ensure_dir(suite_));
    ASSERT_TRUE(rt::ensure_dir(elsewhere_));
    for (const std::string& folder : {suite_, elsewhere_}) {
      const std::string copy = rt::join_path(folder, "sleeper");
      ASSERT_TRUE(rt::copy_file("/bin/sleep", copy, true));
      ASSERT_EQ(::chmod(rt::native_path(copy).c_str(), 0755), 0);
    }
    rt::testing::set_executable_folder(suite_);
  }
  void TearDown() override {
    // Both copies share the test runner's output: left running, they would hold it open.
    for (const std::string& folder : {suite_, elsewhere_}) {
      rt::testing::set_executable_folder(folder);
      for (int pid : rt::find_program_processes("sleeper", true)) ::kill(pid, SIGKILL);
    }
    rt::testing::set_executable_folder("");
  }

  std::string suite_, elsewhere_;
};

TEST_F(SuiteFolder, FindsOnlyThisFoldersProgramsAndEndsThem) {
  ASSERT_TRUE(rt::start_program({rt::join_path(elsewhere_, "sleeper"), "30"}));
  ASSERT_TRUE(rt::start_program({rt::join_path(suite_, "sleeper"), "30"}));
  std::vector<int> found;
  ASSERT_TRUE(testsupport::pump_until(
      [&] { return !(found = rt::find_program_processes("sleeper", true)).empty(); }));
  ASSERT_EQ(found.size(), 1u) << "the copy in the other folder is not one of ours";
  const int pid = found[0];

  struct Case {
    const char* name;
    bool case_sensitive;
    bool found;
  };
  for (const Case& c :
       {Case{"sleeper", true, true}, Case{"Sleeper.EXE", false, true}, Case{"sleeper.exe", true, true},
        Case{"Sleeper", true, false}, Case{"sleep", false, false}}) {
    EXPECT_EQ(rt::find_program_processes(c.name, c.case_sensitive) == std::vector<int>{pid}, c.found)
        << c.name;
  }

  // A process that is not one of ours is never signalled or ended.
  EXPECT_FALSE(rt::signal_program_process(::getppid(), 0));
  EXPECT_FALSE(rt::end_program_process(::getppid()));

  EXPECT_TRUE(rt::end_program_process(pid));
  EXPECT_TRUE(rt::find_program_processes("sleeper", true).empty());
}

// A program told to end whose main thread goes at once while another thread
// still holds its lock for a moment (finishing a write, say): it has ended
// only once the lock is free, so whoever ended it can take the lock at once.
TEST(ProgramEnd, EndedMeansItsLocksAreFree) {
  const std::string lock = rt::native_path(testsupport::home_path("held.lock"));
  const auto holder = testsupport::LockHolder::late_ender(lock);
  ASSERT_TRUE(holder->holding());
  // The holder is a program of the suite's: it lies beside this one.
  char exe[PATH_MAX];
  const ssize_t len =
      ::readlink(("/proc/" + std::to_string(holder->pid()) + "/exe").c_str(), exe, sizeof exe - 1);
  ASSERT_GT(len, 0);
  const std::string path(exe, std::size_t(len));
  rt::testing::set_executable_folder(rt::from_native_path(path.substr(0, path.rfind('/'))));

  EXPECT_TRUE(rt::end_program_process(holder->pid()));
  const int fd = ::open(lock.c_str(), O_RDWR);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "told it had ended while its lock was still held";
  ::close(fd);
  rt::testing::set_executable_folder("");
}

TEST(ProgramLock, OneHolderPerFile) {
  const std::string path = testsupport::home_path("one.lock");
  ASSERT_TRUE(rt::take_program_lock(path));
  EXPECT_FALSE(rt::take_program_lock(path));
  rt::release_program_lock(path);
  EXPECT_TRUE(rt::take_program_lock(path));
  rt::release_program_lock(path);
}

// One reading of a process's stat line and one rule for its end, for every
// caller (the holder's CPU time of a lock wait, the end of a suite program,
// a goods request's owner): a child at work has not ended; one that exited
// has, before its parent reaps it; a number no process has is none.
TEST(Process, StatTellsAChildAtWorkFromOneThatEnded) {
  const pid_t working = ::fork();
  if (working == 0) {
    ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const pid_t exited = ::fork();
  if (exited == 0) ::_exit(0);
  ASSERT_GT(working, 0);
  ASSERT_GT(exited, 0);
  const std::optional<rt::ProcessStat> at_work = rt::process_stat(working);
  ASSERT_TRUE(at_work.has_value());
  EXPECT_FALSE(at_work->ended);
  EXPECT_GT(at_work->start_ticks, 0u);
  EXPECT_TRUE(testsupport::pump_until([&] {
    const std::optional<rt::ProcessStat> stat = rt::process_stat(exited);
    return stat && stat->ended;
  })) << "an exited child not yet reaped still counted as holding what it held";
  const std::optional<rt::ProcessStat> self = rt::process_stat(::getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_FALSE(self->ended);
  EXPECT_FALSE(rt::process_stat(0).has_value());
  EXPECT_FALSE(rt::process_stat(INT_MAX).has_value());
  ::kill(working, SIGKILL);
  ::waitpid(working, nullptr, 0);
  ::waitpid(exited, nullptr, 0);
  EXPECT_FALSE(rt::process_stat(exited).has_value());
}

// args: a lock file, a program. Takes the lock, says so, and becomes the
// program in a process group of its own (the script's own child goes with
// it): the lock stays with the open file through the program's start.
TEST_CHILD_ROUTINE(hold_then_become) {
  ::setpgid(0, 0);
  const int fd = ::open(args.at(0).c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
  (void)!::write(STDOUT_FILENO, "held\n", 5);
  ::execl(args.at(1).c_str(), args.at(1).c_str(), "30", static_cast<char*>(nullptr));
  return 2;
}

// Another program holding a lock is named whole, however long its name: the
// kernel's own record of it keeps 15 bytes, which cut "A上货助手工具箱" inside
// its fifth character. A script is known by its file's name, cut or not,
// never by the interpreter that runs it, and never with half a character.
TEST(Process, AHolderIsNamedWholeAndNeverWithHalfACharacter) {
  const std::string folder = testsupport::home_path("programs");
  ASSERT_TRUE(rt::ensure_dir(folder));
  const std::string program = rt::join_path(folder, "A上货助手工具箱");
  ASSERT_EQ(::symlink("/bin/sleep", rt::native_path(program).c_str()), 0);
  const std::string script = rt::join_path(folder, "B商品整理工具脚本.sh");
  ASSERT_TRUE(rt::write_file(script, "#!/bin/sh\nsleep 30\nexit 0\n"));
  ASSERT_EQ(::chmod(rt::native_path(script).c_str(), 0755), 0);
  const std::string lock_file = rt::native_path(testsupport::home_path("held.lock"));
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(200 * testsupport::kCheckerSlowdown));
  const struct {
    std::string path, told;
  } cases[] = {
      {program, "A上货助手工具箱"},
      {script, "B商品整理"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const std::string native = rt::native_path(c.path);
    testsupport::ChildProgram child =
        testsupport::start_child_routine("hold_then_become", {lock_file, native});
    const pid_t holder = child.pid;
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(testsupport::read_child_line(child)) << testsupport::how_child_ended(child);
    // Named once the program has started: its start changes the names.
    EXPECT_TRUE(testsupport::pump_until([&] { return rt::process_name(holder) == c.told; }))
        << rt::process_name(holder);
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    const rt::LockOutcome waited = rt::lock_exclusive_bounded(fd);
    EXPECT_FALSE(waited);
    EXPECT_EQ(waited.gave_up_on, "其它程序（" + c.told + "，进程号 " + std::to_string(holder) + "）");
    ::close(fd);
    ::kill(-holder, SIGKILL);
    (void)testsupport::how_child_ended(child);
  }
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(rt::process_name(INT_MAX), "");
}

}  // namespace
