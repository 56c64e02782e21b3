#include "runtime/program_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/child_routine.h"
#include "tests/support/test_home.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

// The log as program text (it is written as UTF-8).
std::string log_text(const std::string& path) { return rt::utf8_to_gb(rt::read_file(path)); }

class ProgramLog : public ::testing::Test {
 protected:
  void TearDown() override {
    rt::end_program_log(0);
    rt::testing::set_log_size_limit(0);
  }
};

// A transfer refused for its certificate leaves its cause in the log, with
// host and path only: no query string, token or cookie of the request.
TEST_F(ProgramLog, AFailedCertificateIsLoggedWithItsCauseAndNoSecrets) {
  rt::start_program_log("larkspan");
  FakeHttpServer trusted(FakeHttpServer::Https);  // the trusted CA stays configured
  trusted.start();
  FakeHttpServer rogue(FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("GET", "pay.example.com", "/pay", FakeReply{.body = "x"});
  rogue.start();

  rt::WinHttpRequest request;
  request.open("GET", "https://user:pw@pay.example.com/pay?access_token=T0KEN&sign=S1GN");
  request.set_request_header("Cookie", "PASS_ID=C00KIE");
  EXPECT_FALSE(request.send(""));
  EXPECT_EQ(request.outcome().cause, "证书无效");

  const std::string log = log_text(rt::program_log_path());
  EXPECT_NE(log.find("程序启动：larkspan"), std::string::npos);
  EXPECT_NE(log.find("传输失败：https://pay.example.com/pay 证书无效（"), std::string::npos) << log;
  for (const char* secret : {"T0KEN", "S1GN", "C00KIE", "access_token", "pw@"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(ProgramLog, IsBoundedByMovingFullFilesAside) {
  rt::testing::set_log_size_limit(400);
  rt::start_program_log("larkspan");
  const std::string path = rt::program_log_path();
  for (int i = 0; i < 60; ++i) rt::log_line("第" + std::to_string(i) + "行：" + std::string(20, 'x'));
  for (const std::string& file : {path, path + ".1", path + ".2"}) {
    ASSERT_TRUE(rt::file_exists(file)) << file;
    EXPECT_LE(rt::file_size(file), 400) << file;
  }
  EXPECT_FALSE(rt::file_exists(path + ".3"));
  EXPECT_NE(log_text(path).find("第59行"), std::string::npos);
}

// Workers still logging as the program ends never put a line after the one
// that says it ended.
TEST_F(ProgramLog, TheEndIsTheLastLineWhileWorkersStillWrite) {
  for (int round = 0; round < 20; ++round) {
    rt::start_program_log("larkspan");
    const std::string path = rt::program_log_path();
    std::atomic<int> written{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
      workers.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          rt::log_line("作业 #" + std::to_string(i) + " 开始");
          ++written;
        }
      });
    while (written.load() < 50) std::this_thread::yield();
    rt::end_program_log(0);
    for (std::thread& t : workers) t.join();
    const std::string log = log_text(path);
    ASSERT_TRUE(log.ends_with("程序结束，退出码 0\n"))
        << "round " << round << ":\n"
        << log.substr(log.size() - std::min<std::size_t>(log.size(), 400));
    ASSERT_TRUE(rt::delete_file(path));
  }
}

// A crash writes its signal and a backtrace to the log, and the program
// still ends by the signal.
TEST_CHILD_ROUTINE(crash_with_log) {
  rt::start_program_log("crash");
  ::raise(SIGSEGV);
  return 0;
}

TEST_F(ProgramLog, AFatalSignalLeavesABacktrace) {
  testsupport::ChildProgram child = testsupport::start_child_routine("crash_with_log", {});
  EXPECT_EQ(testsupport::how_child_ended(child), "signal " + std::to_string(SIGSEGV));
  const std::string log = log_text(testsupport::home_path("log/crash.log"));
  const std::size_t at = log.find("致命信号 " + std::to_string(SIGSEGV));
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("runtime_tests", at), std::string::npos) << log;  // frames name the program
}

TEST(LoggableUrl, KeepsSchemeHostAndPathOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://gw-api.example.com/api/router?type=x&access_token=t",
       "https://gw-api.example.com/api/router"},
      {"http://u:p@h.example.com:8080/a/b#frag", "http://h.example.com:8080/a/b"},
      {"https://h.example.com", "https://h.example.com"},
      {"h.example.com/x?y", "h.example.com/x"},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(rt::loggable_url(url), logged) << url;
}

}  // namespace
