// Every test runs with a fresh, empty LARKSPAN_HOME that is removed afterwards
// (installed by the shared test main), so no test sees another's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Installs the fresh program folder around every test (the test mains call it).
void use_fresh_homes();

// The current test's program folder (program text, no trailing "/").
std::string home();
// A path inside it.
std::string home_path(std::string_view name);
// Directory of checked-in fixtures.
std::string fixture_path(std::string_view name);
// Whole bytes of a checked-in fixture.
std::string read_fixture(std::string_view name);

// Programs called `name` from the executable folder that run on this test's
// program folder: the copies this test started, never another test's.
std::vector<int> programs_on_this_home(std::string_view name);

}  // namespace testsupport
