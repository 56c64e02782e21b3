#include <gtest/gtest.h>

#include <string>

#include "foundation/text_helpers.h"
#include "runtime/files.h"
#include "tests/support/http_environment.h"

namespace {

std::string file_bytes(const std::string& path) { return rt::read_file(rt::from_native_path(path)); }

// A program that does not hold a variable's name cannot read it: the shipped
// programs must not let their environment add a trusted CA or move a host.
TEST(ShippedPrograms, CarryNoTestOnlyHttpSettings) {
  const std::string self = file_bytes("/proc/self/exe");
  for (const char* name : {testsupport::kHttpConnectToVariable, testsupport::kHttpCaFileVariable}) {
    ASSERT_NE(self.find(name), std::string::npos) << "the check would prove nothing: " << name;
    for (const std::string& program : lark::split_text(LARKSPAN_SHIPPED_PROGRAMS, "|")) {
      const std::string bytes = file_bytes(program);
      ASSERT_GT(bytes.size(), 100000u) << program;
      EXPECT_EQ(bytes.find(name), std::string::npos) << program << " reads " << name;
    }
  }
}

}  // namespace
