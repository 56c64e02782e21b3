// Starting, finding and ending programs of the suite (the companion, the
// updater's helper) and ending this process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Starts the program at argv[0] (a program-text path) with the other elements
// as its arguments, each passed as it is: no shell sees them. Returns at once;
// the program runs on its own, and nothing is left behind to reap when it
// ends. False when it could not be started (missing, not executable).
bool start_program(const std::vector<std::string>& argv);

// Lets its owner run the file (mode 0755); false when it cannot be changed.
bool make_executable(std::string_view path);

// Ids of the running processes of this user whose executable is `name` in
// `folder` (both program text); `exact` false compares the name ignoring the
// case of ASCII letters. This process is never among them. Ids come in
// ascending order.
std::vector<int> find_processes_by_name(std::string_view name, bool exact, std::string_view folder);

// Ends another process at once (it gets no chance to clean up); true when it
// was ended.
bool terminate_process(int pid);
// Ends this process at once with code 0: no exit routine, no destructors.
// Under the test seam it is recorded instead and returns.
void terminate_process();
int current_process_id();

namespace testing {
// While on, terminate_process() only counts; the window system's scripting
// turns it on and off with the scripted dialogs.
void record_self_termination(bool on);
int self_terminations();
void reset_self_terminations();
}  // namespace testing

}  // namespace rt
