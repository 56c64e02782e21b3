// Runs a shipped program as a child of the test, the way a seller's desktop
// does, with bounded waits: a program that hangs fails the test instead.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

struct ProgramRun {
  bool finished = false;  // false: still running when the time was up (then killed)
  int exit_code = -1;     // -1 unless it exited normally
  std::string output;     // standard output
};

class Child {
 public:
  // Starts `argv` (native paths) with standard output (and standard error
  // too when `with_errors`) to a pipe.
  explicit Child(const std::vector<std::string>& argv, bool with_errors = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (with_errors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // True once the program catches `signal`: it has set up its handler, which
  // the programs do only when their windows are up and their loop is about to run.
  bool catches(int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigCgt:"))
        return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1;
    return false;
  }
  bool wait_until_catches(int signal, std::chrono::seconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!catches(signal)) {
      if (std::chrono::steady_clock::now() >= until || exited()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits for the end (killing the program when `timeout` passes first).
  // Reads the program's output until `text` has come (true), or until the
  // output ends or `timeout` passes (false); finish() still reports it all.
  bool wait_for_output(std::string_view text, std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (read_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      if (left <= 0 || out_ < 0) return false;
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      read_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  ProgramRun finish(std::chrono::seconds timeout) {
    ProgramRun run;
    run.output = std::exchange(read_, {});
    if (pid_ <= 0) return run;
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        run.finished = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reaped_ = true;
    if (run.finished && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) run.output.append(buffer, std::size_t(n));
    return run;
  }

 private:
  bool exited() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("State:")) return line.find("Z") != std::string::npos;
    return true;
  }

  pid_t pid_ = 0;
  int out_ = -1;
  std::string read_;  // output wait_for_output has read
  bool reaped_ = false;
};

// Runs `argv` to its end, at most `timeout`.
inline ProgramRun run_program(const std::vector<std::string>& argv,
                              std::chrono::seconds timeout = std::chrono::seconds(30),
                              bool with_errors = false) {
  return Child(argv, with_errors).finish(timeout);
}

// Starts the program offscreen, waits until its windows are up, asks it to
// end as a desktop session does, and reports how it ended.
inline ProgramRun start_and_end(const std::vector<std::string>& argv) {
  Child child(argv);
  if (!child.wait_until_catches(SIGTERM, std::chrono::seconds(60)))
    return child.finish(std::chrono::seconds(0));
  ::kill(child.pid(), SIGTERM);
  return child.finish(std::chrono::seconds(30));
}

}  // namespace testsupport
