// What a program of the suite tells the desktop about itself: its name,
// version and help on the command line; its desktop entry, window icon and
// Qt's own texts in Chinese once the window system is up; and a clean end
// when the session asks it to stop.
#pragma once

#include <string>

namespace rt {

struct ProgramIdentity {
  std::string name;     // "larkspan": the executable, its desktop entry and its icon
  std::string version;  // "4.8.5"
  std::string help;     // program text printed for --help
};

// Answers "--help" (or "-h") and "--version" by printing to standard output, and names any other option but
// Qt's window options on standard error with a pointer to --help (exit code 2). Returns the exit code then,
// -1 when the program should start. Runs before the window system, so it needs no display.
int answer_program_options(int argc, char** argv, const ProgramIdentity& identity);

// After init_forms: the application's name and version, its desktop entry and
// window icon, and Qt's own Chinese texts.
void apply_program_identity(const ProgramIdentity& identity);

// Loads Qt's Chinese texts (OK, Cancel, Copy, Paste … of standard buttons and
// menus). False when the system has none (qt6-translations-l10n missing).
bool load_qt_chinese_texts();

// From the program's first step: SIGTERM, SIGINT and SIGHUP wait until
// end_on_termination_signals instead of ending the program at once, before
// its log could say that it ended (the log would look like a crash).
void hold_termination_signals();

// From now on SIGTERM, SIGINT and SIGHUP end the program through the end
// command, so its exit routine runs, as when the seller closes it; one held
// since hold_termination_signals does so now.
void end_on_termination_signals();

}  // namespace rt
