/*
 * Runs a named routine inside a fresh copy of the test program and lets the test talk to it. The
 * header's macro fills a process-wide map of names to routines from static initialisers. A test
 * main calls run_child_routine_if_named first; given the routine argument, it runs the routine and
 * exits with its status. start_child_routine respawns the program's own executable with that
 * argument and pipes the child's standard output back. read_child_line reads that pipe, and
 * how_child_ended closes it and reaps the child.
 */
#include "tests/support/child_routine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string_view>

extern char** environ;

namespace testsupport {
namespace {

constexpr std::string_view kRoutineArgument = "--child-routine=";

// A function-local static is built on first use, so it exists whenever another file's initialiser
// registers into it.
std::map<std::string, ChildRoutine>& routines() {
  static std::map<std::string, ChildRoutine> all;
  return all;
}

}  // namespace

bool add_child_routine(const char* name, ChildRoutine routine) {
  routines()[name] = routine;
  return true;
}

void run_child_routine_if_named(int argc, char** argv) {
  if (argc < 2 || !std::string_view(argv[1]).starts_with(kRoutineArgument)) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto found = routines().find(std::string(std::string_view(argv[1]).substr(kRoutineArgument.size())));
  if (found == routines().end()) std::_Exit(127);
  const int status = found->second(std::vector<std::string>(argv + 2, argv + argc));
  // Nothing of the test program's own end (its statics, its checker's
  // reports of them) belongs to the routine.
  std::_Exit(status);
}

ChildProgram start_child_routine(const std::string& name, const std::vector<std::string>& args, int input) {
  char self[4096];
  // readlink adds no terminator; the count it returns sizes the string instead.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::vector<std::string> words = {std::string(self, std::size_t(n)), std::string(kRoutineArgument) + name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int output[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the write end duplicated onto its
  // standard output.
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  ChildProgram child;
  if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  child.output = output[0];
  return child;
}

bool read_child_line(const ChildProgram& child, std::string* line) {
  std::string got;
  char c = 0;
  // Reads one byte at a time, so nothing past the newline is taken; an unfinished last line gives
  // false.
  while (::read(child.output, &c, 1) == 1) {
    if (c == '\n') {
      if (line) *line = got;
      return true;
    }
    got += c;
  }
  return false;
}

std::string how_child_ended(ChildProgram& child) {
  if (child.output >= 0) ::close(child.output);
  child.output = -1;
  int status = 0;
  if (child.pid <= 0 || ::waitpid(child.pid, &status, 0) != child.pid) return "not started or not waited for";
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? "" : "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace testsupport
