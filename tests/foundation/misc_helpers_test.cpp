/*
 * Exercises small helpers. random_int_in_range and random_text are tested by sampling many draws
 * and checking the bounds and which values occur. delay_us is timed on a steady clock.
 * call_function_pointer is shown to call only lambdas added through register_callable, identified
 * by the handle it returns.
 */
#include "foundation/misc_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <set>
#include <thread>

namespace lark {
namespace {

TEST(RandomIntInRange, RangesAndBounds) {
  struct Case {
    std::int32_t min, max, lowest, highest;
    bool both_ends_seen;
  } cases[] = {
      {0, 9, 0, 9, true},          {5, 5, 5, 5, true},
      {97, 122, 97, 122, true},    {0, 0, 0, 32767, false},
      {5, 0, 5, 32772, false},     {INT_MIN, INT_MAX, INT_MIN, INT_MIN + 32767, false},
      {7, 6, 7, 7 + 32767, false},  // a span of 0
  };
  // A max of 0, or a span max - min + 1 that comes to zero in 32 bits (7..6, and INT_MIN..INT_MAX
  // wrapping), is expected to give values in min..min+32767, so 5..0 gives 5 to 32772. A real
  // range shows both of its ends within 5000 draws.
  for (const auto& c : cases) {
    std::set<std::int32_t> seen;
    for (int i = 0; i < 5000; ++i) {
      const std::int32_t v = random_int_in_range(c.min, c.max);
      ASSERT_GE(v, c.lowest) << c.min << ".." << c.max;
      ASSERT_LE(v, c.highest) << c.min << ".." << c.max;
      seen.insert(v);
    }
    if (c.both_ends_seen) {
      EXPECT_TRUE(seen.count(c.lowest) && seen.count(c.highest)) << c.min << ".." << c.max;
    } else {
      EXPECT_GT(seen.size(), 100u);  // drawn from the whole 15-bit span
    }
  }
  EXPECT_LE(random_int_in_range(), 32767);
}

TEST(RandomText, DigitsByMode) {
  struct Case {
    std::int32_t length, mode;
    std::size_t size;
    const char* allowed;
  } cases[] = {
      {6, 0, 6, "0123456789"}, {0, 0, 0, ""}, {-3, 0, 0, ""}, {200, 1, 200, "13579"}, {200, 2, 200, "02468"},
  };
  for (const auto& c : cases) {
    // Mode 0 draws any digit, mode 1 odd digits and mode 2 even digits; a length of 0 or below
    // gives an empty string.
    const std::string t = random_text(c.length, c.mode);
    EXPECT_EQ(t.size(), c.size);
    EXPECT_EQ(t.find_first_not_of(c.allowed), std::string::npos) << t;
  }
  // Every allowed digit does turn up.
  const std::string odd = random_text(400, 1);
  EXPECT_EQ(std::set<char>(odd.begin(), odd.end()).size(), 5u);
}

TEST(DelayUs, WaitsAtLeastTheTimeGiven) {
  using clock = std::chrono::steady_clock;
  std::thread worker([] {
    auto start = clock::now();
    // The steady clock keeps wall-clock changes out of the measurement; 0 and negative delays must
    // return well within a second.
    delay_us(20000);
    EXPECT_GE(clock::now() - start, std::chrono::microseconds(20000));
    start = clock::now();
    delay_us(0);
    delay_us(-5);
    EXPECT_LT(clock::now() - start, std::chrono::seconds(1));
  });
  worker.join();
}

TEST(CallFunctionPointer, CallsOnlyRegisteredFunctions) {
  CallArgs received{};
  // A registered callable receives its arguments as a CallArgs of ten values, zero-filled past
  // those given, and its result is returned.
  const std::intptr_t two = register_callable([&](const CallArgs& a) {
    received = a;
    return a[0] + a[1];
  });
  EXPECT_EQ(call_function_pointer(two, 40, 2), 42);
  EXPECT_EQ(received, (CallArgs{40, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(call_function_pointer(two, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 3);
  EXPECT_EQ(received[9], 10);

  const std::intptr_t none = register_callable([](const CallArgs&) { return std::intptr_t{7}; });
  EXPECT_NE(none, two);
  EXPECT_EQ(call_function_pointer(none), 7);

  // Once a handle is unregistered it calls nothing and yields 0, as do 0 and any address that was
  // never registered.
  unregister_callable(two);
  received = {};
  EXPECT_EQ(call_function_pointer(two, 1, 1), 0);
  EXPECT_EQ(received[0], 0);  // not called
  EXPECT_EQ(call_function_pointer(0, 1), 0);
  EXPECT_EQ(call_function_pointer(reinterpret_cast<std::intptr_t>(&received), 1), 0);
  unregister_callable(none);
}

}  // namespace
}  // namespace lark
