// How GoogleTest shows a std::string in a failure message. Program text is
// GB18030, which the terminal cannot show: next to the usual escaped bytes a
// failure also shows the text itself, converted to UTF-8. Every test source
// gets this header first (a forced include set by tests/CMakeLists.txt), so
// all of them print strings the same way.
#pragma once

#include <gtest/gtest-printers.h>

#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

// Appends `"…"` (the text as UTF-8) after gtest's own rendering when the
// bytes hold anything beyond ASCII and are not UTF-8 already.
void print_program_text(std::string_view text, std::ostream* os);

}  // namespace testsupport

namespace testing::internal {

template <>
class UniversalPrinter<std::string> {
 public:
  static void Print(const std::string& value, std::ostream* os) {
    testsupport::print_program_text(value, os);
  }
};

template <>
class UniversalPrinter<std::string_view> {
 public:
  static void Print(const std::string_view& value, std::ostream* os) {
    testsupport::print_program_text(value, os);
  }
};

}  // namespace testing::internal
