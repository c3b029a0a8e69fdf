#pragma once

// How tests show that something does not wait, on a machine that may be busy
// with other work: the thing it must not wait for gets a long deadline, and
// the test accepts anything well under it. A program that waits needs the
// whole deadline; a busy machine slows an answer by a second or two, never by
// a quarter of a minute. Nothing here reads how fast the machine is.

#include <chrono>

namespace tw::test {

inline constexpr std::chrono::seconds kLongWait{30};
inline constexpr std::chrono::seconds kWellUnderLongWait{kLongWait / 2};

// For answers that come as soon as they are ready (a read that ends when the
// peer closes, a wait on a condition): long enough for the busiest machine.
inline constexpr std::chrono::seconds kPatience{20};

}  // namespace tw::test
