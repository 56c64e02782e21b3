/*
 * Forwards the suite's process helpers to runtime/process.h, using the own id when none is given.
 */
#include "foundation/process_helpers.h"

#include "runtime/process.h"

namespace lark {

int current_process_id() { return rt::current_process_id(); }

bool terminate_process(std::optional<int> process_id) {
  const int pid = process_id.value_or(rt::current_process_id());
  if (pid == rt::current_process_id()) {
    rt::end_own_process(0);
    return true;
  }
  return rt::end_program_process(pid);
}

int find_process_id(std::string_view name, bool case_sensitive) {
  const auto ids = rt::find_program_processes(name, case_sensitive);
  // Only the first id found is reported; no match gives 0.
  return ids.empty() ? 0 : ids.front();
}

}  // namespace lark
