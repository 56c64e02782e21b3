// A part of a test run as another program: the test program started afresh
// with the routine's name on its command line. It starts out with one thread
// and shares only files and the environment (LARKSPAN_HOME among it) with the
// test, as another copy of the seller's program would; a fork would copy the
// test program's threads and state instead.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Answers the program's exit status.
using ChildRoutine = int (*)(const std::vector<std::string>& args);

// Defines a routine a test starts by `name`; its arguments are `args`.
#define TEST_CHILD_ROUTINE(name)                               \
  int name##_routine(const std::vector<std::string>& args);    \
  [[maybe_unused]] const bool name##_routine_added =           \
      ::testsupport::add_child_routine(#name, name##_routine); \
  int name##_routine([[maybe_unused]] const std::vector<std::string>& args)

bool add_child_routine(const char* name, ChildRoutine routine);

// For the test mains, first thing: where the command line names a routine,
// runs it and ends the program with its answer; else returns.
void run_child_routine_if_named(int argc, char** argv);

// A started routine: its process, and the reading end of its standard output.
struct ChildProgram {
  pid_t pid = -1;
  int output = -1;
};

// Starts the routine `name`; `input`, when not -1, becomes its standard
// input. It dies with the thread that started it.
ChildProgram start_child_routine(const std::string& name, const std::vector<std::string>& args,
                                 int input = -1);

// Reads a line the routine wrote (without its end); false once it wrote no more.
bool read_child_line(const ChildProgram& child, std::string* line = nullptr);

// Empty when the program ended with 0; else how it ended. Closes its output.
std::string how_child_ended(ChildProgram& child);

}  // namespace testsupport
