// How a property's run is chosen: its own case count and seed unless
// RC_PARAMS names others.
#include "../support/property.h"

namespace {

TEST(PropertyParams, WhatRcParamsNamesWinsOverTheTestsOwn) {
  const std::uint64_t own_seed = lark::test::property_seed("Suite/Name");
  const struct {
    const char* given;
    int max_success;  // RapidCheck's reading of `given`
    std::uint64_t seed;
    int want_cases;
    std::uint64_t want_seed;
  } cases[] = {
      {"", 100, 0, 10000, own_seed},
      {"max_success=50000", 50000, 0, 50000, own_seed},
      {"seed=13 max_success=50000", 50000, 13, 50000, 13},
      {"seed=13", 100, 13, 10000, 13},
      {"verbose_progress=1", 100, 0, 10000, own_seed},
  };
  for (const auto& c : cases) {
    rc::detail::TestParams configured;
    configured.maxSuccess = c.max_success;
    configured.seed = c.seed;
    const rc::detail::TestParams run = lark::test::property_params(configured, 10000, "Suite/Name", c.given);
    EXPECT_EQ(run.maxSuccess, c.want_cases) << c.given;
    EXPECT_EQ(run.seed, c.want_seed) << c.given;
  }
}

}  // namespace
