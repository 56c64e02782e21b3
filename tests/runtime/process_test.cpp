#include "runtime/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "runtime/files.h"
#include "runtime/forms_testing.h"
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

TEST(OwnProcess, EndingItselfIsRecordedUnderTheTestSeam) {
  rt::testing::reset();
  rt::end_own_process(0);
  EXPECT_TRUE(rt::testing::end_requested());
  EXPECT_EQ(rt::testing::end_code(), 0);
  EXPECT_EQ(rt::testing::exit_routine_runs(), 0) << "ending at once skips the exit routine";
  rt::testing::reset();
}

TEST(ProgramLock, OneHolderPerFile) {
  const std::string path = testsupport::home_path("one.lock");
  ASSERT_TRUE(rt::take_program_lock(path));
  EXPECT_FALSE(rt::take_program_lock(path));
  rt::release_program_lock(path);
  EXPECT_TRUE(rt::take_program_lock(path));
  rt::release_program_lock(path);
}

}  // namespace
