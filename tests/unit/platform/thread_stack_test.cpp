// A thread hands back the pages of its stack below its frame and goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/ThreadStack.h"

namespace tw::platform {
namespace {

// Uses about `depth` × 4 KB of stack below the caller, each frame holding
// a pattern it checks on the way back: a page reset under a live frame, or
// a stack that cannot grow again over reset pages, shows as a wrong sum.
[[gnu::noinline]] std::uint64_t descend(int depth) {
  volatile std::uint8_t page[4000];
  for (int i = 0; i < 4000; ++i) page[i] = static_cast<std::uint8_t>(i * 7 + depth);
  const std::uint64_t below = depth > 0 ? descend(depth - 1) : 0;
  std::uint64_t sum = below;
  for (int i = 0; i < 4000; ++i)
    sum += page[i] == static_cast<std::uint8_t>(i * 7 + depth) ? 1 : 1000000;
  return sum;
}

TEST(ThreadStack, AThreadGoesOnOverItsReleasedPagesWithItsFramesIntact) {
  const std::uint64_t whole = 4000ull * 65;
  std::uint64_t first = 0, second = 0;
  bool kept = false;
  std::thread([&] {
    // What the thread holds in its own frame while its deeper pages go.
    volatile std::uint8_t mine[16384];
    for (int i = 0; i < 16384; ++i) mine[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    first = descend(64);
    releaseUnusedStack();
    kept = true;
    for (int i = 0; i < 16384; ++i) kept = kept && mine[i] == static_cast<std::uint8_t>(i ^ 0x5A);
    second = descend(64);
    releaseUnusedStack();
  }).join();
  EXPECT_EQ(first, whole);
  EXPECT_TRUE(kept);
  EXPECT_EQ(second, whole);
}

}  // namespace
}  // namespace tw::platform
