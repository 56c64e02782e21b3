// The suite's own programs as processes: the own id, finding a companion by
// its program name and ending it. Only programs of this user that run from
// the suite's executable folder are ever found or ended (runtime/process.h).
#pragma once

#include <optional>
#include <string_view>

namespace lark {

int current_process_id();

// Ends the process with exit code 0; true when it was ended. Without an id
// (or with the own id) it is the own process, ended at once without the exit
// routine. Another process is ended only when it is one of the suite's
// programs.
bool terminate_process(std::optional<int> process_id = std::nullopt);

// The id of the first running program named `name` (a trailing ".exe" is
// dropped; case_sensitive false compares letters without regard to case), or 0.
int find_process_id(std::string_view name, bool case_sensitive);

}  // namespace lark
