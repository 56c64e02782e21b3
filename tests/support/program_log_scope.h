// A test's own program log, ended with the test however it ends: a failed
// assertion that left it open would carry its lines into the next test.
#pragma once

#include <string_view>

#include "runtime/program_log.h"

namespace testsupport {

class ProgramLogScope {
 public:
  explicit ProgramLogScope(std::string_view program) { rt::start_program_log(program); }
  ~ProgramLogScope() { rt::end_program_log(0); }
  ProgramLogScope(const ProgramLogScope&) = delete;
  ProgramLogScope& operator=(const ProgramLogScope&) = delete;
};

}  // namespace testsupport
