// Starting other programs of the suite (the companion, the updater's helper).
#pragma once

#include <string>
#include <vector>

namespace rt {

// Starts the program at argv[0] (a program-text path) with the other elements
// as its arguments, each passed as it is: no shell sees them. Returns at once;
// the program runs on its own, and nothing is left behind to reap when it
// ends. False when it could not be started (missing, not executable).
bool start_program(const std::vector<std::string>& argv);

}  // namespace rt
