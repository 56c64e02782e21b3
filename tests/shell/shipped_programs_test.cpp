#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "program_info.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "tests/shell/program_runs.h"
#include "tests/support/http_environment.h"
#include "tests/support/test_home.h"

namespace {

std::string file_bytes(const std::string& path) { return rt::read_file(rt::from_native_path(path)); }

std::vector<std::string> shipped_programs() { return lark::split_text(LARKSPAN_SHIPPED_PROGRAMS, "|"); }

std::string name_of(const std::string& program) { return std::filesystem::path(program).filename().string(); }

// A program that does not hold a variable's name cannot read it: the shipped
// programs must not let their environment add a trusted CA or move a host.
TEST(ShippedPrograms, CarryNoTestOnlyHttpSettings) {
  const std::string self = file_bytes("/proc/self/exe");
  for (const char* name : {testsupport::kHttpConnectToVariable, testsupport::kHttpCaFileVariable}) {
    ASSERT_NE(self.find(name), std::string::npos) << "the check would prove nothing: " << name;
    for (const std::string& program : shipped_programs()) {
      const std::string bytes = file_bytes(program);
      ASSERT_GT(bytes.size(), 100000u) << program;
      EXPECT_EQ(bytes.find(name), std::string::npos) << program << " reads " << name;
    }
  }
}

// --version answers the version each program shows in its title (the
// companion has its own); an unknown option is named on standard error with
// a pointer to --help instead of starting the program as if not given.
TEST(ShippedPrograms, AnswerHelpAndVersionAndEnd) {
  for (const std::string& program : shipped_programs()) {
    const std::string name = name_of(program);
    const std::string version = name == "tallyfold" ? "1.0.9" : lark::kProgramVersion;
    struct Case {
      std::vector<std::string> options;
      int exit_code;
      std::string output_starts;
    } cases[] = {
        {{"--version"}, 0, name + " " + version + "\n"},
        {{"--help"}, 0, std::string(u8"用法：") + name},
        {{"-h"}, 0, std::string(u8"用法：") + name},
        {{"--bogus"}, 2, name + u8"：未知的选项“--bogus”\n请用“" + name + u8" --help”查看可用的选项。\n"},
        {{"-platform", "offscreen", "-x"}, 2, name + u8"：未知的选项“-x”"},
    };
    for (const Case& c : cases) {
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      const testsupport::ProgramRun run = testsupport::run_program(argv, std::chrono::seconds(10), true);
      EXPECT_TRUE(run.finished) << name << " " << c.options.back() << " opened its windows instead";
      EXPECT_EQ(run.exit_code, c.exit_code) << name << " " << c.options.back();
      EXPECT_TRUE(run.output.starts_with(c.output_starts))
          << name << " " << c.options.back() << ": " << run.output;
    }
  }
}

// The two programs keep their data in one folder: their --help names it
// alike, with every place it is looked for in turn.
TEST(ShippedPrograms, HelpNamesTheSharedDataFolderAlike) {
  std::set<std::string> told;
  for (const std::string& program : shipped_programs()) {
    const testsupport::ProgramRun run =
        testsupport::run_program({program, "--help"}, std::chrono::seconds(10), true);
    const std::size_t from = run.output.find("$LARKSPAN_HOME");
    ASSERT_NE(from, std::string::npos) << program << ": " << run.output;
    const std::size_t to = run.output.find(std::string(u8"）"), from);
    told.insert(run.output.substr(from, to == std::string::npos ? to : to - from));
  }
  EXPECT_EQ(told, (std::set<std::string>{
                      u8"$LARKSPAN_HOME，未设置时为 $XDG_DATA_HOME/larkspan（~/.local/share/larkspan"}));
}

// Started from the build as a seller's desktop starts them (offscreen here),
// each comes up and ends cleanly when the session asks it to.
TEST(ShippedPrograms, StartAndEndWhenAsked) {
  for (const std::string& program : shipped_programs()) {
    std::vector<std::string> argv = {program};
    if (name_of(program) == "tallyfold") argv.push_back("Larkspan");
    const testsupport::ProgramRun run = testsupport::start_and_end(argv);
    EXPECT_TRUE(run.finished) << program;
    EXPECT_EQ(run.exit_code, 0) << program;
    // The log tells a support reader the program ended as asked, not that it vanished.
    const std::string log =
        rt::utf8_to_gb(rt::read_file(testsupport::home_path("log/" + name_of(program) + ".log")));
    EXPECT_TRUE(log.ends_with("程序结束，退出码 0\n")) << program << ":\n" << log;
  }
  // Larkspan's start window made the working folders in this test's data folder.
  EXPECT_TRUE(rt::dir_exists(testsupport::home_path("goods")));
}

// Asked to end the moment its log has begun, before any window is up: the
// program ends as asked once it can, and its log says so, not that it
// vanished.
TEST(ShippedPrograms, EndWhenAskedAsSoonAsTheyStart) {
  for (const std::string& program : shipped_programs()) {
    std::vector<std::string> argv = {program};
    if (name_of(program) == "tallyfold") argv.push_back("Larkspan");
    const std::string log_path = testsupport::home_path("log/" + name_of(program) + ".log");
    rt::delete_file(log_path);
    testsupport::Child child(argv);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rt::utf8_to_gb(rt::read_file(log_path)).find("程序启动") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(child.pid(), SIGTERM);
    const testsupport::ProgramRun run = child.finish(std::chrono::seconds(60));
    EXPECT_TRUE(run.finished) << program;
    EXPECT_EQ(run.exit_code, 0) << program;
    const std::string log = rt::utf8_to_gb(rt::read_file(log_path));
    EXPECT_TRUE(log.ends_with("程序结束，退出码 0\n")) << program << ":\n" << log;
  }
}

// Asked to end while the window system is still starting, before the
// program's log has begun: the program ends as asked once it can, its log
// begun and saying so, rather than vanishing at once. Qt tells of the
// missing runtime folder from inside that start, which is the moment.
TEST(ShippedPrograms, EndWhenAskedWhileTheWindowSystemStarts) {
  struct RuntimeFolderUnset {
    const char* const value = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = value ? value : "";
    RuntimeFolderUnset() { ::unsetenv("XDG_RUNTIME_DIR"); }
    ~RuntimeFolderUnset() {
      if (value) ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    }
  } unset;
  for (const std::string& program : shipped_programs()) {
    std::vector<std::string> argv = {program};
    if (name_of(program) == "tallyfold") argv.push_back("Larkspan");
    const std::string log_path = testsupport::home_path("log/" + name_of(program) + ".log");
    rt::delete_file(log_path);
    testsupport::Child child(argv, true);
    ASSERT_TRUE(child.wait_for_output("XDG_RUNTIME_DIR", std::chrono::seconds(60))) << program;
    ::kill(child.pid(), SIGTERM);
    const testsupport::ProgramRun run = child.finish(std::chrono::seconds(60));
    EXPECT_TRUE(run.finished) << program;
    EXPECT_EQ(run.exit_code, 0) << program;
    const std::string log = rt::utf8_to_gb(rt::read_file(log_path));
    EXPECT_NE(log.find("程序启动"), std::string::npos) << program << ":\n" << log;
    EXPECT_TRUE(log.ends_with("程序结束，退出码 0\n")) << program << ":\n" << log;
  }
}

// A session that ends while the start window still waits for the vendor's
// page (a host that takes the connection and never answers) ends Larkspan as
// asked: the log's last line says so, as it does from the main window.
TEST(ShippedPrograms, EndWhenAskedWhileTheStartWindowWaits) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_TRUE(rt::ini_write(testsupport::home_path("Config.ini"), "服务", "厂商服务主机",
                            "127.0.0.1:" + std::to_string(ntohs(address.sin_port))));
  std::string program;
  for (const std::string& p : shipped_programs())
    if (name_of(p) == "larkspan") program = p;
  const testsupport::ProgramRun run = testsupport::start_and_end({program});
  ::close(listener);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  const std::string log = rt::utf8_to_gb(rt::read_file(testsupport::home_path("log/larkspan.log")));
  EXPECT_TRUE(log.ends_with("程序结束，退出码 0\n")) << log;
}

}  // namespace
