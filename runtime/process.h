// Starting, finding and ending programs of the suite (the companion, the
// updater's helper) and ending this process.
//
// Only programs of this suite are ever found or ended: processes of this user
// whose executable lies in the running program's executable folder (where
// larkspan, tallyfold and patchrun live), or in the folder the caller names.
// A copy run from another folder, or another user's process of the same
// name, is invisible here.
#pragma once

#include <functional>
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

// Ids of the suite's running programs named `name`, in ascending id order.
// A trailing ".exe" of the name is dropped (callers name programs the Windows
// way); `case_sensitive` false compares ASCII letters without regard to case.
// The own process is included when it matches.
std::vector<int> find_program_processes(std::string_view name, bool case_sensitive);

// Sends `signal` to a program of the suite (see above); false for any other
// process, or when the signal could not be sent.
bool signal_program_process(int pid, int signal);

// Ends a program of the suite: asks it to end, and ends it outright when it
// has not gone within a second. True once it is gone. The own process goes
// through end_own_process.
bool end_program_process(int pid);

// Ends the own process at once with `code`, without the exit routine. The
// window system installs its end command here, so that under its test seam
// the end is recorded instead of ending the test; with nothing installed the
// process ends.
void end_own_process(int code = 0);
void set_own_process_ender(std::function<void(int code)> ender);

// One running copy per folder: takes an advisory lock on the file at `path`
// (created when missing) and keeps it until release_program_lock or the end
// of the process, whichever comes first. False when someone else holds it,
// another handle of this process included.
bool take_program_lock(std::string_view path);
void release_program_lock(std::string_view path);

}  // namespace rt
