// Properties over generated inputs inside the gtest programs. A rule stated
// over a reader's whole input space is checked on `cases` generated inputs;
// the cases an issue or a seller named stay rows of a table beside it.
//
// The seed is the test's own (a hash of its name), so a red run repeats as
// it was and a green one stays green on the same commit; RC_PARAMS="seed=N"
// tries another, RC_PARAMS="max_success=N" runs N cases instead of the
// test's own count, and a failure prints the RC_PARAMS that reproduces it.
#pragma once

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace lark::test {

inline std::uint64_t property_seed(std::string_view id) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return hash;
}

// Under the address and thread checkers the product code runs ten to fifty
// times slower; there a property runs a twentieth of its cases (at least
// 200), enough for the memory and thread faults those builds are for, while
// the plain build runs them all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kCheckerCaseShare = 20;
#else
inline constexpr int kCheckerCaseShare = 1;
#endif

// The run of a property of `cases` cases named `id`: what RC_PARAMS (`given`,
// already read into `configured`) names wins over the test's own choice, so
// a developer searching further (max_success=50000) or elsewhere (seed=N)
// gets it.
inline rc::detail::TestParams property_params(rc::detail::TestParams configured, int cases,
                                              std::string_view id, std::string_view given) {
  if (given.find("max_success") == std::string_view::npos) configured.maxSuccess = cases;
  if (given.find("seed") == std::string_view::npos) configured.seed = property_seed(id);
  return configured;
}

template <typename Testable>
void check_property(int cases, Testable&& testable) {
  if (kCheckerCaseShare > 1) cases = std::max(std::min(cases, 200), cases / kCheckerCaseShare);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  rc::detail::TestMetadata metadata;
  metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
  metadata.description = info->name();
  const char* given = std::getenv("RC_PARAMS");
  const rc::detail::TestParams params =
      property_params(rc::detail::configuration().testParams, cases, metadata.id, given ? given : "");
  const rc::detail::TestResult result =
      rc::detail::checkTestable(std::forward<Testable>(testable), metadata, params);
  if (!result.template is<rc::detail::SuccessResult>()) {
    std::ostringstream text;
    rc::detail::printResultMessage(result, text);
    ADD_FAILURE() << text.str() << "\nseed " << params.seed << " (RC_PARAMS=\"seed=" << params.seed
                  << "\" repeats it)";
  }
}

}  // namespace lark::test

// A property of `cases` generated inputs as a test of its own.
#define LARKSPAN_PROPERTY(Suite, Name, cases, ArgList)                                            \
  void larkspan_property_##Suite##_##Name ArgList;                                                \
  TEST(Suite, Name) { ::lark::test::check_property(cases, &larkspan_property_##Suite##_##Name); } \
  void larkspan_property_##Suite##_##Name ArgList
