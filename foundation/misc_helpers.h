// Throw-away random values, the program's one way of pausing, and calls of
// functions known only by address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace lark {

// min + a 15-bit random value modulo (max - min + 1), both ends included; a max
// of 0 means 2147483647. Ranges wider than 32768 values yield their lowest 32768.
std::int32_t random_int_in_range(std::int32_t min = 0, std::int32_t max = 0);

// `length` random decimal digits: mode 0 any, mode 1 odd only, other modes even only.
std::string random_text(std::int32_t length, std::int32_t mode = 0);

// Waits `microseconds`, handling window events meanwhile on the window thread
// (so handlers may run inside the wait) and sleeping on other threads. Returns
// at once for 0 or less, and early when the running job is asked to stop
// (rt::job_pause, whose test seam records the pause instead).
void delay_us(std::int32_t microseconds);

// ---- calls by address ------------------------------------------------------------
// Only functions this program registered can be called: an address is a handle
// handed out by register_callable, never a raw code address, so no foreign
// code can run through it.

using CallArgs = std::array<std::intptr_t, 10>;
using CallTarget = std::function<std::intptr_t(const CallArgs&)>;

std::intptr_t register_callable(CallTarget target);
void unregister_callable(std::intptr_t address);

// Calls the registered function with ten arguments (missing ones 0) and
// returns its result; 0 without calling for 0 or an unknown address.
std::intptr_t call_function_pointer(std::intptr_t address, std::intptr_t a1 = 0, std::intptr_t a2 = 0,
                                    std::intptr_t a3 = 0, std::intptr_t a4 = 0, std::intptr_t a5 = 0,
                                    std::intptr_t a6 = 0, std::intptr_t a7 = 0, std::intptr_t a8 = 0,
                                    std::intptr_t a9 = 0, std::intptr_t a10 = 0);

}  // namespace lark
