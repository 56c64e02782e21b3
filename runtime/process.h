// Starting, finding and ending programs of the suite (the companion, the
// updater's helper) and ending this process.
//
// The suite's programs are the processes of this user whose executable lies
// in the running program's executable folder (where larkspan, tallyfold and
// patchrun live); a copy run from another folder is not one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Starts the program at argv[0] (a program-text path) with the other elements
// as its arguments, each passed as it is: no shell sees them. Returns at once;
// the program runs on its own, and nothing is left behind to reap when it
// ends. False when it could not be started (missing, not executable).
bool start_program(const std::vector<std::string>& argv);

// The first runnable file `name` (program text) in the absolute folders of
// PATH, as a program-text path; "" when there is none.
std::string find_program_on_path(std::string_view name);

// Lets its owner run the file (mode 0755); false when it cannot be changed.
bool make_executable(std::string_view path);

// Ids of the running processes of this user whose executable is `name` in
// `folder` (both program text); `exact` false compares the name ignoring the
// case of ASCII letters. This process is never among them. Ids come in
// ascending order.
std::vector<int> find_processes_by_name(std::string_view name, bool exact, std::string_view folder);

// Ends this process at once with code 0: no exit routine, no destructors.
// Under the test seam it is recorded instead and returns.
void terminate_process();
int current_process_id();

// What the kernel tells of a process (/proc/<pid>/stat).
struct ProcessStat {
  char state = 0;                      // 'R', 'S', 'T', 'Z', …
  long long cpu_ticks = 0;             // user and system time of all its threads, in clock ticks
  unsigned long long start_ticks = 0;  // its start, in clock ticks since boot
  // It holds nothing any more: a zombie whose threads have all ended has let
  // go of its files and locks, reaped by its parent or not. A zombie main
  // thread whose other threads still run holds everything still.
  bool ended = false;
};
// Nothing when there is no such process (or its line cannot be read).
std::optional<ProcessStat> process_stat(long pid);

// The name of process `pid` as its seller knows it, in program text: its
// program file's name, whole; "" when it cannot be told.
std::string process_name(long pid);

// Ids of the suite's running programs named `name` (this process excepted), in
// ascending order. A trailing ".exe" is dropped, as callers name programs the
// Windows way; `case_sensitive` false compares ASCII letters ignoring case.
std::vector<int> find_program_processes(std::string_view name, bool case_sensitive);
// Sends `signal` to one of the suite's programs; false for any other process.
bool signal_program_process(int pid, int signal);
// Ends one of the suite's programs: asks it to end, and ends it outright when
// it has not gone within a second. True once it is gone; false for any other
// process.
bool end_program_process(int pid);

// One running copy per folder: takes an advisory lock on the file at `path`
// (created when missing) and keeps it until release_program_lock or the end
// of the process, whichever comes first. False when someone else holds it,
// another handle of this process included.
bool take_program_lock(std::string_view path);
void release_program_lock(std::string_view path);

namespace testing {
// While on, terminate_process() only counts; the window system's scripting
// turns it on and off with the scripted dialogs.
void record_self_termination(bool on);
int self_terminations();
void reset_self_terminations();
}  // namespace testing

}  // namespace rt
