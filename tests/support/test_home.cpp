/*
 * Gives each test its own temporary program folder: a gtest listener makes a fresh directory
 * before every test, points LARKSPAN_HOME at it and records it in g_home, then deletes it
 * afterwards unless LARKSPAN_KEEP_TEST_HOME is set. The path helpers and the process lookup all
 * read g_home, so they refer to the running test's folder.
 */
#include "tests/support/test_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "runtime/files.h"
#include "runtime/process.h"

namespace {

std::string g_home;

class FreshHome : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "larkspan-test-XXXXXX").string();
    // mkdtemp fills in the six trailing X characters in place, so it needs the string's writable
    // buffer; on failure neither g_home nor LARKSPAN_HOME is changed.
    if (char* made = ::mkdtemp(tmpl.data())) {
      g_home = made;
      ::setenv("LARKSPAN_HOME", made, 1);
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!g_home.empty() && !::getenv("LARKSPAN_KEEP_TEST_HOME")) {
      std::error_code ec;
      std::filesystem::remove_all(g_home, ec);
    }
  }
};

}  // namespace

namespace testsupport {

void use_fresh_homes() {
  // Keys go to the desktop's keyring where a session bus names one: tests
  // never reach the developer's, only a bus a test starts itself.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
}

std::string home() { return rt::from_native_path(g_home); }
std::string home_path(std::string_view name) { return rt::join_path(home(), name); }
std::string fixture_path(std::string_view name) { return rt::join_path(LARKSPAN_FIXTURES, name); }
std::string read_fixture(std::string_view name) { return rt::read_file(fixture_path(name)); }

std::vector<int> programs_on_this_home(std::string_view name) {
  const std::string wanted = std::string("LARKSPAN_HOME=") + g_home;
  std::vector<int> ours;
  for (const int pid : rt::find_program_processes(name, true)) {
    const std::string env = rt::read_file("/proc/" + std::to_string(pid) + "/environ");
    std::size_t at = 0;
    while (at < env.size()) {
      // Entries in environ are NUL-separated; for a final entry without a NUL, find gives npos and
      // min clamps it to the size. Only a whole entry of exactly the same length matches, so one
      // home being a prefix of another's is not mistaken for it.
      const std::size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, wanted) == 0) {
        ours.push_back(pid);
        break;
      }
      at = end + 1;
    }
  }
  return ours;
}

}  // namespace testsupport
