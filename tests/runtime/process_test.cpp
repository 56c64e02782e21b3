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
#include <thread>

#include "runtime/files.h"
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
  char self[PATH_MAX];
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  const std::string exe(self, std::size_t(len));
  rt::testing::set_executable_folder(rt::from_native_path(exe.substr(0, exe.rfind('/'))));
  const std::string lock = rt::native_path(testsupport::home_path("held.lock"));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);  // the worker inherits it
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    static std::atomic<bool> main_gone{false};
    std::thread([] {
      while (!main_gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::_exit(0);
    }).detach();
    (void)!::write(ready[1], "x", 1);
    int got = 0;
    ::sigwait(&term, &got);
    main_gone = true;
    ::syscall(SYS_exit, 0);  // this thread alone, with nothing unwound
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  EXPECT_TRUE(rt::end_program_process(child));
  const int fd = ::open(lock.c_str(), O_RDWR);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "told it had ended while its lock was still held";
  ::close(fd);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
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
    for (;;) ::pause();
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

}  // namespace
