/*
 * Supplies small random values from a per-thread generator, forwards pauses to the job runtime,
 * and keeps one locked table that maps handed-out integer handles to callable targets.
 * register_callable adds a handle, call_function_pointer looks it up and runs its target, and
 * unregister_callable drops it; all three reach the table through registry().
 */
#include "foundation/misc_helpers.h"

#include <mutex>
#include <random>
#include <unordered_map>

#include "runtime/jobs.h"

namespace lark {
namespace {

// Each thread draws from its own generator: values taken in quick succession
// stay independent, and no lock is needed.
std::uint32_t random_15_bits() {
  thread_local std::mt19937 generator{std::random_device{}()};
  // Keeps bits 16 to 30 of the 32-bit draw, giving 0 to 32767.
  return (generator() >> 16) & 0x7FFF;
}

struct CallRegistry {
  std::mutex lock;
  std::unordered_map<std::intptr_t, CallTarget> targets;
  // The first handle is 0x10000, the next 0x10010, and so on.
  std::intptr_t next = 0x10000;
};

CallRegistry& registry() {
  static CallRegistry r;
  return r;
}

}  // namespace

std::int32_t random_int_in_range(std::int32_t min, std::int32_t max) {
  const std::uint32_t upper = static_cast<std::uint32_t>(max == 0 ? 2147483647 : max);
  // Example: min 1 and max 5 give a span of 5, so the result is 1 + v % 5, within 1..5.
  const std::uint32_t span = upper - static_cast<std::uint32_t>(min) + 1u;
  const std::uint32_t v = random_15_bits();
  // A span of 0 is the whole 32-bit range (or max one below min): v as it is.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) + (span == 0 ? v : v % span));
}

std::string random_text(std::int32_t length, std::int32_t mode) {
  std::string text;
  for (std::int32_t i = 0; i < length; ++i) {
    if (mode == 0) {
      text += static_cast<char>('0' + random_int_in_range(0, 9));
    } else {
      const int k = random_int_in_range(1, 5);
      // A k of 1..5 gives 1, 3, 5, 7, 9 for mode 1 and 0, 2, 4, 6, 8 for other modes.
      text += static_cast<char>('0' + (mode == 1 ? 2 * k - 1 : 2 * k - 2));
    }
  }
  return text;
}

void delay_us(std::int32_t microseconds) {
  if (microseconds <= 0) return;
  rt::job_pause(microseconds);
}

std::intptr_t register_callable(CallTarget target) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  const std::intptr_t address = r.next;
  r.next += 0x10;
  r.targets.emplace(address, std::move(target));
  return address;
}

void unregister_callable(std::intptr_t address) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  r.targets.erase(address);
}

std::intptr_t call_function_pointer(std::intptr_t address, std::intptr_t a1, std::intptr_t a2,
                                    std::intptr_t a3, std::intptr_t a4, std::intptr_t a5, std::intptr_t a6,
                                    std::intptr_t a7, std::intptr_t a8, std::intptr_t a9, std::intptr_t a10) {
  CallTarget target;
  {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    const auto it = r.targets.find(address);
    if (it == r.targets.end() || !it->second) return 0;
    // The target is copied and the lock is released before the call, so a target may itself
    // register or unregister handles without blocking on the lock.
    target = it->second;
  }
  return target(CallArgs{a1, a2, a3, a4, a5, a6, a7, a8, a9, a10});
}

}  // namespace lark
