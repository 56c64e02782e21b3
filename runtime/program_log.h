// The program log a seller can send in: "<program folder>/log/<program>.log",
// UTF-8 lines with the time and the process id. It holds start and end, jobs,
// failed transfers with their cause, store messages and fatal signals with a
// backtrace. It is bounded: past the size limit the file moves to ".1" (the
// ".1" before it to ".2", the oldest goes), so it never holds more than three
// files' worth.
//
// What goes in is for a helper to read: addresses are written as scheme, host
// and path only (never a query string, which carries tokens and signatures),
// and no token, cookie, password or secret is ever handed to log_line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// Opens the log of `program` ("larkspan", "tallyfold") in the program
// folder, writes the start line and makes fatal signals write a backtrace
// there before the program ends as it would have. Nothing is logged before.
void start_program_log(std::string_view program);
// Writes the end line and closes the log.
void end_program_log(int exit_code);
// Adds one line (program text); nothing when no log is open.
void log_line(std::string_view text);

// The log file in use; empty when none is open.
std::string program_log_path();

// An address as it may be logged: scheme, host (and port) and path; the
// user part, query string and fragment are cut off.
std::string loggable_url(std::string_view url);

namespace testing {
// The size at which the log moves aside (default 1 MiB); 0 restores it.
void set_log_size_limit(std::size_t bytes);
}  // namespace testing

}  // namespace rt
